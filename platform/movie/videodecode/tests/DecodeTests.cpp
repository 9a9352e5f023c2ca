// Decoding clips of every codec family into surfaces, checked against the ffmpeg command's own
// decoding and conversion of the same file. The reference is made the same way on every machine:
// one decoding thread, one filter thread and no vector code (the command's scaler cuts a picture
// into one slice per core plus one, and some conversions give other bytes at slice edges), and
// our side is run as on machines with less of the instruction set than this one.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <sched.h>
#include <mutex>
#include <thread>

#include "TestClip.h"
#include "platform/movie/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libswscale/swscale.h>
}

using namespace platform::movie;
using testclip::makeMedia;
using testclip::readClip;
using testclip::readFile;

namespace {

const char* kLavfi = "-f lavfi -i testsrc2=s=";
const char* kScaleFlags = "bicubic+accurate_rnd+full_chroma_int+bitexact";

struct Fixture {
    const char* name;
    std::string args;
};

// The test clips: small, a few frames, one per codec family.
const Fixture kRaw2vuy{"raw2vuy.mov", std::string(kLavfi) + "64x48:r=25 -frames:v 3 -pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy -f mov"};
const Fixture kV210{"v210.mov", std::string(kLavfi) + "64x48:r=25 -frames:v 2 -pix_fmt yuv422p10le -c:v v210 -f mov"};
const Fixture kApcn{"apcn.mov", std::string(kLavfi) + "96x64:r=25 -frames:v 2 -c:v prores_ks -profile:v 2 -f mov"};
const Fixture kApch{"apch.mov", std::string(kLavfi) + "96x64:r=25 -frames:v 2 -c:v prores_ks -profile:v 3 -f mov"};
const Fixture kDvPal{"dvpal.mov", std::string(kLavfi) + "720x576:r=25 -frames:v 2 -pix_fmt yuv420p -c:v dvvideo -f mov"};
const Fixture kDvNtsc{"dvntsc.mov", std::string(kLavfi) + "720x480:r=30000/1001 -frames:v 2 -pix_fmt yuv411p -c:v dvvideo -f mov"};
const Fixture kDvh5{"dvh5.mov", std::string(kLavfi) + "1440x1080:r=25 -frames:v 2 -pix_fmt yuv422p -c:v dvvideo -tag:v dvh5 -f mov"};
const Fixture kDvh5i{"dvh5i.mov", std::string(kLavfi) + "1440x1080:r=25 -frames:v 2 -pix_fmt yuv422p -c:v dvvideo -tag:v dvh5 -flags +ildct+ilme -field_order tt -f mov"};
const Fixture kH264P{"h264p.mov", std::string(kLavfi) + "64x48:r=25 -frames:v 4 -c:v libx264 -preset ultrafast -bf 0 -g 2 -pix_fmt yuv420p -f mov"};
const Fixture kH264B{"h264b.mov", std::string(kLavfi) + "64x48:r=25 -frames:v 8 -c:v libx264 -preset medium -bf 2 -g 10 -pix_fmt yuv420p -f mov"};

std::string media(const Fixture& f) { return makeMedia(f.name, f.args); }

// What libavcodec says at warning level or worse while the object lives (from any of its threads).
class LibavWarnings {
public:
    LibavWarnings() { av_log_set_callback(&LibavWarnings::take); }
    ~LibavWarnings() { av_log_set_callback(av_log_default_callback); }
    std::string text() const {
        std::lock_guard lock(mutex());
        return said();
    }

private:
    static void take(void*, int level, const char* format, va_list args) {
        if (level > AV_LOG_WARNING) return;
        char line[1024];
        std::vsnprintf(line, sizeof line, format, args);
        std::lock_guard lock(mutex());
        said() += line;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& said() {
        static std::string s;
        return s;
    }
};

// Every frame of the clip as the ffmpeg command gives it, concatenated; the same bytes whatever the
// machine's cores and instruction set.
std::vector<std::uint8_t> ffmpegFrames(const Fixture& f, const std::string& tag, const std::string& conversion) {
    const std::string in = media(f);
    const std::string out = makeMedia(std::string(f.name) + "." + tag + ".raw",
                                      "-cpuflags 0 -filter_threads 1 -threads 1 -i '" + in + "' " + conversion +
                                          " -f rawvideo");
    return readFile(out);
}

// Runs `body` once for each instruction-set level libavcodec and libswscale may pick on a machine
// of our kind that this machine can stand in for: none, the x86-64 baseline, all but AVX-512, all
// (levels this machine does not reach are left out, and so are repeats). The decoders and scalers
// pick their code when they are made, so everything made inside `body` runs at that level.
void forEachCpuLevel(const std::function<void()>& body) {
    av_force_cpu_flags(-1);
    const int detected = av_get_cpu_flags();
    const int baseline = AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_SSE | AV_CPU_FLAG_SSE2 | AV_CPU_FLAG_CMOV;
    struct Level {
        const char* name;
        int flags;
    };
    const Level levels[] = {
        {"no vector code", 0},
        {"x86-64 baseline (SSE2)", detected & baseline},
        {"without AVX-512", detected & ~(AV_CPU_FLAG_AVX512 | AV_CPU_FLAG_AVX512ICL)},
        {"this machine", detected},
    };
    std::vector<int> done;
    for (const Level& l : levels) {
        if (std::find(done.begin(), done.end(), l.flags) != done.end()) continue;
        done.push_back(l.flags);
        SCOPED_TRACE(l.name);
        av_force_cpu_flags(l.flags == detected ? -1 : l.flags);
        body();
        av_force_cpu_flags(-1);
    }
}

struct Surface {
    std::vector<std::uint8_t> memory;
    SurfaceTarget target;
    Surface(int w, int h, SurfaceFormat fmt, std::uint8_t fill = 0x77) {
        const int bpp = fmt == SurfaceFormat::Argb ? 4 : 2;
        memory.assign(static_cast<std::size_t>(w) * bpp * h, fill);  // exact size: overruns show
        target = {memory.data(), w, h, static_cast<std::ptrdiff_t>(w) * bpp, fmt};
    }
};

PlacementMatrix identity() { return {}; }

struct Expected {
    std::vector<std::uint8_t> bytes;  // all frames
    std::size_t frameBytes;
};

// Decodes every packet through one sequence; calls check(frame index, surface) after each.
void decodeAll(const testclip::Clip& clip, Surface& s, const PlacementMatrix& m, unsigned flags,
               const std::function<void(std::size_t, const Surface&, const VideoDecoder&)>& check,
               VideoDecoderOptions options = {}) {
    auto decoder = VideoDecoder::create(clip.params, options);
    auto seq = decoder->beginSequence(s.target, m, flags);
    ASSERT_FALSE(clip.packets.empty());
    for (std::size_t i = 0; i < clip.packets.size(); ++i) {
        // The bytes are the caller's and gone after the call: the decoder may not keep them.
        std::vector<std::uint8_t> bytes = clip.packets[i];
        ASSERT_EQ(seq->frame(bytes.data(), bytes.size()), 0) << decoder->lastErrorText();
        bytes.assign(bytes.size(), 0xAB);
        check(i, s, *decoder);
    }
}

void expectFramesEqual(const Fixture& f, const std::vector<std::uint8_t>& expected, int w, int h,
                       SurfaceFormat fmt, const PlacementMatrix& m, unsigned flags, const char* path,
                       VideoDecoderOptions options = {}) {
    const testclip::Clip clip = readClip(media(f));
    Surface s(w, h, fmt);
    const std::size_t frameBytes = s.memory.size();
    ASSERT_EQ(expected.size(), frameBytes * clip.packets.size());
    decodeAll(clip, s, m, flags, [&](std::size_t i, const Surface& sf, const VideoDecoder& d) {
        EXPECT_STREQ(d.lastPath(), path);
        const std::uint8_t* want = expected.data() + i * frameBytes;
        std::size_t diffs = 0, first = 0;
        for (std::size_t b = 0; b < frameBytes; ++b) {
            if (sf.memory[b] != want[b] && diffs++ == 0) first = b;
        }
        EXPECT_EQ(diffs, 0u) << "frame " << i << ": first difference at byte " << first << " (row "
                             << first / sf.target.rowBytes << ")";
    }, options);
}

// 4:2:0 into '2vuy' by the documented rule, from ffmpeg's own 4:2:0 planes.
std::vector<std::uint8_t> rule420(const std::vector<std::uint8_t>& planes, int w, int h, bool interlaced) {
    const std::size_t ySize = static_cast<std::size_t>(w) * h;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const std::size_t cSize = static_cast<std::size_t>(cw) * ch;
    const std::size_t frame = ySize + 2 * cSize;
    std::vector<std::uint8_t> out;
    for (std::size_t f = 0; f + frame <= planes.size(); f += frame) {
        const std::uint8_t* y = planes.data() + f;
        const std::uint8_t* u = y + ySize;
        const std::uint8_t* v = u + cSize;
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * 2 * h);
        for (int row = 0; row < h; ++row) {
            // Line k of a field (rows 2k and 2k + 1 of the picture belong to fields 0 and 1) takes
            // that field's chroma line k / 2; a progressive line pair 2k, 2k + 1 takes line k.
            const int field = row % 2, fieldLine = row / 2;
            const int c = interlaced ? 2 * (fieldLine / 2) + field : row / 2;
            std::uint8_t* o = picture.data() + static_cast<std::size_t>(row) * w * 2;
            for (int x = 0; x < w; ++x) {
                o[2 * x] = (x % 2 == 0 ? u : v)[c * cw + x / 2];
                o[2 * x + 1] = y[row * w + x];
            }
        }
        out.insert(out.end(), picture.begin(), picture.end());
    }
    return out;
}


// A P-only H.264 clip with a sync frame every 5 frames, and an intra clip, long enough to keep
// several frame threads busy.
const Fixture kH264Long{"h264long.mov", std::string(kLavfi) + "160x96:r=25 -frames:v 13 -c:v libx264 -preset ultrafast "
                                                              "-bf 0 -g 5 -keyint_min 5 -sc_threshold 0 -pix_fmt yuv420p -f mov"};
const Fixture kApcnLong{"apcnlong.mov", std::string(kLavfi) + "96x64:r=25 -frames:v 7 -c:v prores_ks -profile:v 2 -f mov"};
// 1080i ProRes 422 with more frames than an HD decoder has frame threads and quick-start frames.
const Fixture kApcnHd{"apcnhd.mov", std::string(kLavfi) + "1920x1080:r=25 -frames:v 16 -c:v prores_ks -profile:v 2 "
                                                          "-flags +ildct+ilme -field_order tt -f mov"};

struct Played {
    std::vector<int> statuses;
    std::vector<std::vector<std::uint8_t>> pictures;
};

// Plays packets [first, end) as the engine's decode thread does: before each frame() call the
// frames from this one on are given until framesAhead() follow it or the range ends (a decoder
// with slice threads wants none after it, and gets the one it draws). Every byte handed over is a
// copy destroyed right after the call.
Played playRange(const testclip::Clip& clip, VideoDecoder& decoder, VideoDecodeSequence& seq, Surface& s,
                 std::size_t first, std::size_t end) {
    Played out;
    std::size_t next = first;  // the next packet to give
    for (std::size_t i = first; i < end; ++i) {
        while (next < end && decoder.framesGivenAhead() <= decoder.framesAhead()) {
            std::vector<std::uint8_t> bytes = clip.packets[next++];
            EXPECT_EQ(decoder.sendAhead(bytes.data(), bytes.size()), 0) << decoder.lastErrorText();
            bytes.assign(bytes.size(), 0xAB);
        }
        std::vector<std::uint8_t> bytes = clip.packets[i];
        std::fill(s.memory.begin(), s.memory.end(), 0x77);
        out.statuses.push_back(seq.frame(bytes.data(), bytes.size()));
        bytes.assign(bytes.size(), 0xAB);
        out.pictures.push_back(s.memory);
    }
    return out;
}

// Plays the whole clip onto a '2vuy' surface of its size as the engine does: every frame draws
// the clip's own picture (`expected`: the pictures one after another), in order, without an error,
// and nothing is left given ahead.
void PlayTheWholeClipExactly(const testclip::Clip& clip, VideoDecoder& decoder, const std::vector<std::uint8_t>& expected) {
    const int w = clip.params.width, h = clip.params.height;
    const std::size_t frameBytes = static_cast<std::size_t>(w) * 2 * h;
    ASSERT_EQ(expected.size(), frameBytes * clip.packets.size());
    Surface s(w, h, SurfaceFormat::TwoVuy);
    auto seq = decoder.beginSequence(s.target, identity());
    const Played played = playRange(clip, decoder, *seq, s, 0, clip.packets.size());
    ASSERT_EQ(played.pictures.size(), clip.packets.size());
    for (std::size_t i = 0; i < clip.packets.size(); ++i) {
        EXPECT_EQ(played.statuses[i], 0) << "frame " << i << ": " << decoder.lastErrorText();
        EXPECT_TRUE(std::equal(played.pictures[i].begin(), played.pictures[i].end(),
                               expected.begin() + static_cast<std::ptrdiff_t>(i * frameBytes)))
            << "frame " << i << " is not the clip's picture " << i;
    }
    EXPECT_EQ(decoder.framesGivenAhead(), 0);
    EXPECT_STREQ(decoder.lastPath(), "pack");
}

}  // namespace

TEST(VideoDecodeSameSize, UncompressedTwoVuyComesOutAsItsOwnBytes) {
    const testclip::Clip clip = readClip(media(kRaw2vuy));
    Surface s(64, 48, SurfaceFormat::TwoVuy);
    decodeAll(clip, s, identity(), 0, [&](std::size_t i, const Surface& sf, const VideoDecoder& d) {
        EXPECT_STREQ(d.lastPath(), "pack");
        EXPECT_EQ(sf.memory, clip.packets[i]) << "frame " << i;
    });
}

TEST(VideoDecodeSameSize, EachCodecFamilyEqualsTheFfmpegConversion) {
    struct Case {
        const char* what;
        const Fixture* fixture;
        int w, h;
        std::string conversion;  // how ffmpeg makes '2vuy' along the same path
    };
    const std::string exact = std::string("-sws_flags ") + kScaleFlags + " -pix_fmt uyvy422";
    const Case cases[] = {
        {"uncompressed v210 (10 bit)", &kV210, 64, 48, exact},
        {"ProRes 422 'apcn'", &kApcn, 96, 64, exact},
        {"ProRes 422 HQ 'apch'", &kApch, 96, 64, exact},
        {"DVCPRO HD 'dvh5'", &kDvh5, 1440, 1080, exact},
        // 4:1:1: centre-sited linear chroma, which is the scaler's bilinear mode
        {"DV NTSC (4:1:1)", &kDvNtsc, 720, 480, "-sws_flags bilinear+accurate_rnd+bitexact -pix_fmt uyvy422"},
    };
    forEachCpuLevel([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string tag = std::to_string(std::hash<std::string>{}(c.conversion) % 100000);
            expectFramesEqual(*c.fixture, ffmpegFrames(*c.fixture, tag, c.conversion), c.w, c.h,
                              SurfaceFormat::TwoVuy, identity(), 0, "pack");
        }
        // Interlaced 4:2:0: each field's chroma line serves that field's two lines, checked on the
        // decoder's own planes (the scaler's nearest mode restarts its line pairs at each slice).
        SCOPED_TRACE("DV PAL (4:2:0 interlaced)");
        const std::vector<std::uint8_t> planes = ffmpegFrames(kDvPal, "yuv420p", "-pix_fmt yuv420p");
        expectFramesEqual(kDvPal, rule420(planes, 720, 576, true), 720, 576, SurfaceFormat::TwoVuy, identity(), 0,
                          "pack");
    });
}

TEST(VideoDecodeSameSize, ProgressiveH264ChromaLinesServeLinePairs) {
    // ffmpeg's scaler interpolates 4:2:0 chroma vertically, our pack repeats each line for its
    // pair by definition; the reference is ffmpeg's decoded planes under that rule.
    const std::vector<std::uint8_t> planes = ffmpegFrames(kH264P, "yuv420p", "-pix_fmt yuv420p");
    forEachCpuLevel([&] {
        expectFramesEqual(kH264P, rule420(planes, 64, 48, false), 64, 48, SurfaceFormat::TwoVuy, identity(), 0,
                          "pack");
    });
}

TEST(VideoDecodeScaled, ScaledFieldsAndArgbEqualTheFfmpegScaler) {
    struct Case {
        const char* what;
        const Fixture* fixture;
        int w, h;
        SurfaceFormat format;
        PlacementMatrix matrix;
        unsigned flags;
        std::string conversion;
        const char* path;
    };
    const std::string f = kScaleFlags;
    const Case cases[] = {
        {"'dvh5' shown as 1920x1080", &kDvh5, 1920, 1080, SurfaceFormat::TwoVuy,
         rectMatrix({0, 0, 1080, 1440}, {0, 0, 1080, 1920}), 0,
         "-vf scale=1920:1080:flags=" + f + ",format=uyvy422", "scale-rows"},
        {"DV PAL to half size, field by field", &kDvPal, 360, 288, SurfaceFormat::TwoVuy,
         rectMatrix({0, 0, 576, 720}, {0, 0, 288, 360}), 0,
         "-vf scale=360:288:interl=1:flags=" + f + ",format=uyvy422", "scale-fields"},
        {"DV PAL deinterlaced: one field scaled", &kDvPal, 720, 576, SurfaceFormat::TwoVuy, identity(),
         kDecodeDeinterlace, "-vf field=top,scale=720:576:in_v_chr_pos=64:flags=" + f + ",format=uyvy422",
         "scale-field"},
        {"H.264 to ARGB", &kH264P, 64, 48, SurfaceFormat::Argb, identity(), 0,
         "-vf scale=flags=" + f + ",format=argb", "scale"},
        {"uncompressed 2vuy to ARGB", &kRaw2vuy, 64, 48, SurfaceFormat::Argb, identity(), 0,
         "-vf scale=flags=" + f + ",format=argb", "scale"},
        {"DV NTSC to ARGB", &kDvNtsc, 720, 480, SurfaceFormat::Argb, identity(), 0,
         "-vf scale=flags=" + f + ",format=argb", "scale"},
    };
    VideoDecoderOptions options;
    options.bitExactScaling = true;
    forEachCpuLevel([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string tag = std::to_string(std::hash<std::string>{}(c.conversion) % 100000);
            expectFramesEqual(*c.fixture, ffmpegFrames(*c.fixture, tag, c.conversion), c.w, c.h, c.format,
                              c.matrix, c.flags, c.path, options);
        }
    });
}

// The scale cut into row bands on worker threads: every byte of every picture is the one the scale
// on the decode thread alone gives, on every path (whole picture, field by field, one field) and
// both surface formats, with the product's scaler settings at each instruction-set level.
TEST(VideoDecodeScaled, RowBandsOnSeveralThreadsGiveTheOneThreadPicture) {
    struct Case {
        const char* what;
        const Fixture* fixture;
        int w, h;
        SurfaceFormat format;
        PlacementMatrix matrix;
        unsigned flags;
        const char* path;
    };
    const Case cases[] = {
        {"interlaced 'dvh5' shown as 1920x1080", &kDvh5i, 1920, 1080, SurfaceFormat::TwoVuy,
         rectMatrix({0, 0, 1080, 1440}, {0, 0, 1080, 1920}), 0, "scale-rows"},
        {"interlaced 'dvh5' to 1280x720, field by field", &kDvh5i, 1280, 720, SurfaceFormat::TwoVuy,
         rectMatrix({0, 0, 1080, 1440}, {0, 0, 720, 1280}), 0, "scale-fields"},
        {"interlaced 'dvh5' as 1920x1080 ARGB", &kDvh5i, 1920, 1080, SurfaceFormat::Argb,
         rectMatrix({0, 0, 1080, 1440}, {0, 0, 1080, 1920}), 0, "scale"},
        {"progressive 'dvh5' shown as 1920x1080", &kDvh5, 1920, 1080, SurfaceFormat::TwoVuy,
         rectMatrix({0, 0, 1080, 1440}, {0, 0, 1080, 1920}), 0, "scale-rows"},
        {"DV PAL to half size ARGB, field by field", &kDvPal, 360, 288, SurfaceFormat::Argb,
         rectMatrix({0, 0, 576, 720}, {0, 0, 288, 360}), 0, "scale-fields"},
        {"DV PAL to 1920x1080, field by field", &kDvPal, 1920, 1080, SurfaceFormat::TwoVuy,
         rectMatrix({0, 0, 576, 720}, {0, 0, 1080, 1920}), 0, "scale-fields"},
        {"DV PAL deinterlaced: one field scaled", &kDvPal, 720, 576, SurfaceFormat::TwoVuy, identity(),
         kDecodeDeinterlace, "scale-field"},
        {"interlaced 'dvh5' deinterlaced to ARGB", &kDvh5i, 1920, 1080, SurfaceFormat::Argb,
         rectMatrix({0, 0, 1080, 1440}, {0, 0, 1080, 1920}), kDecodeDeinterlace, "scale-field"},
        {"'dvh5' partly outside a smaller surface", &kDvh5i, 1280, 720, SurfaceFormat::TwoVuy,
         rectMatrix({0, 0, 1080, 1440}, {-100, -50, 620, 1230}), 0, "scale-fields"},
    };
    forEachCpuLevel([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const testclip::Clip clip = readClip(media(*c.fixture));
            auto picturesWith = [&](int threads) {
                VideoDecoderOptions options;
                options.scaleThreads = threads;
                Surface s(c.w, c.h, c.format);
                std::vector<std::uint8_t> all;
                decodeAll(clip, s, c.matrix, c.flags, [&](std::size_t, const Surface& sf, const VideoDecoder& d) {
                    EXPECT_STREQ(d.lastPath(), c.path);
                    all.insert(all.end(), sf.memory.begin(), sf.memory.end());
                }, options);
                return all;
            };
            const std::vector<std::uint8_t> one = picturesWith(1);
            ASSERT_FALSE(one.empty());
            for (int threads : {2, 3, 8}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                const std::vector<std::uint8_t> banded = picturesWith(threads);
                ASSERT_EQ(banded.size(), one.size());
                const auto diff = std::mismatch(one.begin(), one.end(), banded.begin());
                EXPECT_TRUE(diff.first == one.end())
                    << "first difference at byte " << (diff.first - one.begin()) << " of " << one.size();
            }
        }
    });
}

// Every picture of the clip decoded by libavcodec on one thread and converted by libswscale
// straight to '2vuy' at w x h with the decoder's scaler settings (not bit-exact: as the product).
std::vector<std::uint8_t> directTwoVuy(const testclip::Clip& clip, int w, int h) {
    std::vector<std::uint8_t> all;
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(clip.params.codecId));
    EXPECT_NE(codec, nullptr);
    if (!codec) return all;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = clip.params.width;
    ctx->height = clip.params.height;
    ctx->codec_tag = clip.params.fourcc;
    ctx->thread_count = 1;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * 2 * h);
    for (const auto& bytes : clip.packets) {
        std::vector<std::uint8_t> padded(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(bytes.begin(), bytes.end(), padded.begin());
        pkt->data = padded.data();
        pkt->size = static_cast<int>(bytes.size());
        EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
        EXPECT_EQ(avcodec_receive_frame(ctx, f), 0);
        SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_UYVY422,
                                         SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        EXPECT_NE(sws, nullptr);
        std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {w * 2, 0, 0, 0};
        EXPECT_EQ(sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride), h);
        sws_freeContext(sws);
        all.insert(all.end(), out.begin(), out.end());
        av_frame_unref(f);
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return all;
}

// A picture scaled to '2vuy' at its own height goes through the scaler's planar output and our
// packing: the bytes are the ones the scaler's own '2vuy' output gives, on one thread or several.
TEST(VideoDecodeScaled, PlanarScaleThenPackGivesTheScalersOwnTwoVuy) {
    struct Case {
        const char* what;
        const Fixture* fixture;
        int w, h;
        const char* path;
    };
    const Case cases[] = {
        {"interlaced 'dvh5' (4:2:2) shown as 1920x1080", &kDvh5i, 1920, 1080, "scale-rows"},
        {"progressive 'dvh5' shown as 1920x1080", &kDvh5, 1920, 1080, "scale-rows"},
        {"DV NTSC (4:1:1) to 640x480", &kDvNtsc, 640, 480, "scale"},
        {"DV NTSC (4:1:1) to 962x480", &kDvNtsc, 962, 480, "scale"},
    };
    forEachCpuLevel([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const testclip::Clip clip = readClip(media(*c.fixture));
            const std::vector<std::uint8_t> want = directTwoVuy(clip, c.w, c.h);
            for (int threads : {1, 4}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                VideoDecoderOptions options;
                options.scaleThreads = threads;
                Surface s(c.w, c.h, SurfaceFormat::TwoVuy);
                std::vector<std::uint8_t> got;
                decodeAll(clip, s, rectMatrix({0, 0, clip.params.height, clip.params.width}, {0, 0, c.h, c.w}), 0,
                          [&](std::size_t, const Surface& sf, const VideoDecoder& d) {
                              EXPECT_STREQ(d.lastPath(), c.path);
                              got.insert(got.end(), sf.memory.begin(), sf.memory.end());
                          }, options);
                ASSERT_EQ(got.size(), want.size());
                const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
                EXPECT_TRUE(diff.first == want.end())
                    << "first difference at byte " << (diff.first - want.begin()) << " of " << want.size();
            }
        }
    });
}

// The whole picture placed at (0, 0) in a surface of its size is the reference; a placement at
// (left, top) in another surface must show exactly the shifted part of it and nothing else.
TEST(VideoDecodeClipping, PlacementsPartlyOutsideTheSurfaceShowTheirVisiblePart) {
    struct Case {
        const char* what;
        const Fixture* fixture;
        int pictureW, pictureH;
        SurfaceFormat format;
        int surfaceW, surfaceH;
        double left, top;  // placement offset
        std::optional<PixelRect> mask;
        int shownLeft;  // where the picture's left edge lands ('2vuy' keeps pixel pairs)
    };
    const Case cases[] = {
        {"pack, negative top and left", &kRaw2vuy, 64, 48, SurfaceFormat::TwoVuy, 48, 40, -5, -3, std::nullopt, -6},
        {"pack, top of -1", &kRaw2vuy, 64, 48, SurfaceFormat::TwoVuy, 64, 48, 0, -1, std::nullopt, 0},
        {"pack, past right and bottom", &kRaw2vuy, 64, 48, SurfaceFormat::TwoVuy, 48, 40, 40, 30, std::nullopt, 40},
        {"pack, entirely outside", &kRaw2vuy, 64, 48, SurfaceFormat::TwoVuy, 48, 40, -70, 0, std::nullopt, -70},
        {"pack, with a mask", &kRaw2vuy, 64, 48, SurfaceFormat::TwoVuy, 64, 48, 0, 0, PixelRect{5, 8, 20, 31}, 0},
        {"pack 4:1:1, negative left", &kDvNtsc, 720, 480, SurfaceFormat::TwoVuy, 320, 240, -9, -2, std::nullopt, -10},
        {"scaler ARGB, negative top and left", &kDvNtsc, 720, 480, SurfaceFormat::Argb, 320, 240, -7, -5, std::nullopt, -7},
        {"scaler ARGB, past right and bottom", &kDvNtsc, 720, 480, SurfaceFormat::Argb, 320, 240, 100, 200, std::nullopt, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testclip::Clip clip = readClip(media(*c.fixture));
        Surface full(c.pictureW, c.pictureH, c.format);
        Surface part(c.surfaceW, c.surfaceH, c.format);
        auto decoder = VideoDecoder::create(clip.params);
        auto whole = decoder->beginSequence(full.target, identity());
        PlacementMatrix m;
        m.offsetX = c.left;
        m.offsetY = c.top;
        auto placed = decoder->beginSequence(part.target, m);
        placed->setMask(c.mask);
        ASSERT_EQ(whole->frame(clip.packets[0].data(), clip.packets[0].size()), 0);
        ASSERT_EQ(placed->frame(clip.packets[0].data(), clip.packets[0].size()), 0) << decoder->lastErrorText();

        const int bpp = c.format == SurfaceFormat::Argb ? 4 : 2;
        const int top = static_cast<int>(c.top);
        std::size_t wrong = 0;
        for (int y = 0; y < c.surfaceH; ++y) {
            for (int x = 0; x < c.surfaceW; ++x) {
                const int sx = x - c.shownLeft, sy = y - top;
                bool inside = sx >= 0 && sx < c.pictureW && sy >= 0 && sy < c.pictureH;
                if (c.mask) inside = inside && y >= c.mask->top && y < c.mask->bottom && x >= c.mask->left && x < c.mask->right;
                for (int b = 0; b < bpp; ++b) {
                    const std::uint8_t got = part.memory[static_cast<std::size_t>(y) * c.surfaceW * bpp + x * bpp + b];
                    const std::uint8_t want = inside ? full.memory[static_cast<std::size_t>(sy) * c.pictureW * bpp + sx * bpp + b] : 0x77;
                    wrong += got != want;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(VideoDecodeRefusal, StreamsWithBFramesAreRefusedWithAClearError) {
    testclip::Clip clip = readClip(media(kH264B));
    EXPECT_GT(clip.params.videoDelay, 0) << "the container declares the reordering";
    const int declared = clip.params.videoDelay;
    for (const auto threading : {DecodeThreading::Slices, DecodeThreading::Frames})
    for (bool trustContainer : {true, false}) {
        SCOPED_TRACE(std::string(trustContainer ? "declared by the container" : "found by the decoder") +
                     (threading == DecodeThreading::Frames ? ", frame threads" : ", slice threads"));
        clip.params.videoDelay = trustContainer ? declared : 0;
        Surface s(64, 48, SurfaceFormat::TwoVuy);
        std::unique_ptr<VideoDecoder> decoder;
        std::unique_ptr<VideoDecodeSequence> seq;
        try {
            VideoDecoderOptions options;
            options.threading = threading;
            options.threads = 3;
            decoder = VideoDecoder::create(clip.params, options);
            seq = decoder->beginSequence(s.target, identity());
            playRange(clip, *decoder, *seq, s, 0, clip.packets.size());
            ADD_FAILURE() << "a stream with B-frames was decoded";
        } catch (const VideoDecodeError& e) {
            if (seq) {  // once refused, the decoder refuses every later frame
                EXPECT_THROW(seq->frame(clip.packets[0].data(), clip.packets[0].size()), VideoDecodeError);
            }
            EXPECT_EQ(e.code(), kVideoDecodeReordering);
            EXPECT_NE(std::string(e.what()).find("B-frames"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("avc1"), std::string::npos) << e.what();
        }
    }
}

TEST(VideoDecodeRefusal, POnlyH264StartingAfterItsKeyFrameIsNotRefused) {
    // A picture that cannot be made before its reference is a frame error, not reordering.
    const testclip::Clip clip = readClip(media(kH264P));
    ASSERT_EQ(clip.packets.size(), 4u);
    Surface s(64, 48, SurfaceFormat::TwoVuy);
    auto decoder = VideoDecoder::create(clip.params);
    auto seq = decoder->beginSequence(s.target, identity());
    EXPECT_NO_THROW(seq->frame(clip.packets[1].data(), clip.packets[1].size()));
    EXPECT_EQ(seq->frame(clip.packets[2].data(), clip.packets[2].size()), 0) << decoder->lastErrorText();
    EXPECT_EQ(seq->frame(clip.packets[3].data(), clip.packets[3].size()), 0) << decoder->lastErrorText();
}

TEST(VideoDecodeRefusal, FormatsWithoutDecoderAreRefused) {
    struct Case {
        const char* what;
        MediaKind kind;
        std::uint32_t fourcc;
        int codecId;
    };
    const Case cases[] = {
        {"unknown format", MediaKind::Video, fourcc("zzzz"), 0},
        {"sound codec on a video track", MediaKind::Video, fourcc("sowt"), AV_CODEC_ID_PCM_S16LE},
        {"not a video track", MediaKind::Sound, fourcc("apcn"), AV_CODEC_ID_PRORES},
        {"unassigned codec id", MediaKind::Video, fourcc("qqqq"), 0x7FFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodecParameters p;
        p.kind = c.kind;
        p.fourcc = c.fourcc;
        p.codecId = c.codecId;
        p.width = 64;
        p.height = 48;
        try {
            VideoDecoder::create(p);
            ADD_FAILURE() << "created";
        } catch (const VideoDecodeError& e) {
            EXPECT_EQ(e.code(), kVideoDecodeNoDecoder);
            const char name[5] = {static_cast<char>(c.fourcc >> 24), static_cast<char>(c.fourcc >> 16),
                                  static_cast<char>(c.fourcc >> 8), static_cast<char>(c.fourcc), 0};
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST(VideoDecodeErrors, ABadFrameIsReportedAndTheNextOneDecodes) {
    const testclip::Clip clip = readClip(media(kDvPal));
    Surface s(720, 576, SurfaceFormat::TwoVuy);
    auto decoder = VideoDecoder::create(clip.params);
    auto seq = decoder->beginSequence(s.target, identity());
    ASSERT_EQ(seq->frame(clip.packets[0].data(), clip.packets[0].size()), 0);
    const std::vector<std::uint8_t> garbage(1000, 0x42);
    EXPECT_NE(seq->frame(garbage.data(), garbage.size()), 0);
    EXPECT_FALSE(decoder->lastErrorText().empty());
    EXPECT_NE(seq->frame(nullptr, 0), 0);
    EXPECT_EQ(seq->frame(clip.packets[1].data(), clip.packets[1].size()), 0) << decoder->lastErrorText();
    EXPECT_STREQ(decoder->lastPath(), "pack");

    SurfaceTarget bad = s.target;
    bad.rowBytes = 10;
    EXPECT_THROW(decoder->beginSequence(bad, identity()), VideoDecodeError);
}

TEST(VideoDecodeThreads, SliceFrameAndScaleThreadsAreBounded) {
    const testclip::Clip clip = readClip(media(kApcn));
    VideoDecoderOptions options;
    options.threads = 3;
    EXPECT_EQ(VideoDecoder::create(clip.params, options)->threadCount(), 3);
    EXPECT_EQ(VideoDecoder::create(clip.params)->threadCount(), 1) << "a small picture needs one";
    const int most = defaultDecodeThreads();
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 8);
    EXPECT_EQ(defaultDecodeThreads(720, 576), 1);
    EXPECT_EQ(defaultDecodeThreads(1920, 1080), std::min(5, most));
    EXPECT_EQ(defaultDecodeThreads(3840, 2160), most);

    EXPECT_EQ(defaultScaleThreads(), most);
    EXPECT_EQ(defaultScaleThreads(720, 576), 1);
    EXPECT_EQ(defaultScaleThreads(1920, 1080), std::min(3, most));
    EXPECT_EQ(defaultScaleThreads(3840, 2160), most);

    const int mostFrames = defaultFrameThreads();
    EXPECT_GE(mostFrames, most);
    EXPECT_LE(mostFrames, 12);
    EXPECT_EQ(defaultFrameThreads(720, 576), std::min(2, mostFrames));
    EXPECT_EQ(defaultFrameThreads(1920, 1080), mostFrames);
    EXPECT_EQ(defaultFrameThreads(3840, 2160), std::min(4, mostFrames));
    options.threading = DecodeThreading::Frames;
    options.threads = 0;
    const auto framed = VideoDecoder::create(clip.params, options);
    EXPECT_EQ(framed->threadCount(), std::min(2, mostFrames));
    EXPECT_EQ(framed->framesAhead(), framed->frameThreaded() ? framed->threadCount() - 1 : 0);
}

// The defaults share out the cores the process may run on, not the machine's: on a station
// limited to some of its cores (a cpuset, `taskset`) an HD clip with a thread per core of the
// machine would have more frame threads than cores, each holding a picture of its own.
TEST(VideoDecodeThreads, TheDefaultsFollowTheCoresTheProcessMayRunOn) {
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &own)) allowed.push_back(cpu);
    }
    EXPECT_EQ(usableCores(), static_cast<int>(allowed.size()));
    struct Case {
        int cores;
        int frameThreads, sliceThreads, scaleThreads;  // for 1080 lines
    };
    const Case cases[] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {4, 3, 2, 2}, {8, 7, 4, 3}, {15, 12, 5, 3}};
    const testclip::Clip clip = readClip(media(kApcnHd));
    int tried = 0;
    // On a thread of its own, whose affinity is its own: the test's thread keeps its cores.
    std::thread([&] {
        for (const Case& c : cases) {
            if (c.cores > static_cast<int>(allowed.size())) continue;
            SCOPED_TRACE(std::to_string(c.cores) + " cores");
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int i = 0; i < c.cores; ++i) CPU_SET(allowed[static_cast<std::size_t>(i)], &set);
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            EXPECT_EQ(usableCores(), c.cores);
            EXPECT_EQ(defaultFrameThreads(1920, 1080), c.frameThreads);
            EXPECT_EQ(defaultDecodeThreads(1920, 1080), c.sliceThreads);
            EXPECT_EQ(defaultScaleThreads(1920, 1080), c.scaleThreads);
            VideoDecoderOptions options;
            options.threading = DecodeThreading::Frames;
            EXPECT_EQ(VideoDecoder::create(clip.params, options)->threadCount(),
                      c.frameThreads > 1 ? c.frameThreads : c.sliceThreads);
            ++tried;
        }
    }).join();
    EXPECT_GE(tried, 2);
}

// ---- frame threads ----------------------------------------------------------------------------

TEST(VideoDecodeFrameThreads, EveryPictureComesOutOnceAndInOrderUpToTheLast) {
    struct Case {
        const char* what;
        const Fixture* fixture;
        DecodeThreading threading;
        int threads;
        bool frameThreaded;
        int quickStartAsked = 0;
        int quickStart = 0;  // what the decoder does of it
    };
    const Case cases[] = {
        {"H.264, 2 frame threads", &kH264Long, DecodeThreading::Frames, 2, true},
        {"H.264, 3 frame threads", &kH264Long, DecodeThreading::Frames, 3, true},
        {"H.264, 5 frame threads", &kH264Long, DecodeThreading::Frames, 5, true},
        {"H.264, slice threads, each frame given before its call", &kH264Long, DecodeThreading::Slices, 2, false},
        {"H.264 has no quick start: its frames depend on the ones before", &kH264Long, DecodeThreading::Frames, 3,
         true, 2, 0},
        {"ProRes 'apcn', 3 frame threads", &kApcnLong, DecodeThreading::Frames, 3, true},
        {"ProRes 'apcn', 3 frame threads after the first 2 frames on slices", &kApcnLong, DecodeThreading::Frames, 3,
         true, 2, 2},
        {"ProRes 'apcn', 2 frame threads after the first frame on slices", &kApcnLong, DecodeThreading::Frames, 2,
         true, 1, 1},
        {"uncompressed '2vuy' has no frame threads", &kRaw2vuy, DecodeThreading::Frames, 3, false},
        {"slice threads have no quick start", &kApcnLong, DecodeThreading::Slices, 3, false, 2, 0},
    };
    const std::string exact = std::string("-sws_flags ") + kScaleFlags + " -pix_fmt uyvy422";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testclip::Clip clip = readClip(media(*c.fixture));
        const int w = clip.params.width, h = clip.params.height;
        const std::vector<std::uint8_t> expected =
            c.fixture == &kH264Long ? rule420(ffmpegFrames(kH264Long, "yuv420p", "-pix_fmt yuv420p"), w, h, false)
                                    : ffmpegFrames(*c.fixture, "exact", exact);

        VideoDecoderOptions options;
        options.threading = c.threading;
        options.threads = c.threads;
        options.quickStartFrames = c.quickStartAsked;
        auto decoder = VideoDecoder::create(clip.params, options);
        EXPECT_EQ(decoder->frameThreaded(), c.frameThreaded);
        EXPECT_EQ(decoder->quickStart(), c.quickStart);
        EXPECT_EQ(decoder->framesAhead(), c.frameThreaded ? c.threads - 1 : 0);
        PlayTheWholeClipExactly(clip, *decoder, expected);
    }
}

// An HD picture takes a frame thread a whole frame's time on one core, so a clip decoding as fast
// as it goes comes out only as fast as its frame threads share the cores: by default an HD clip
// gets all the cores but the decode thread's (at least half, at most 12), which on a machine of
// 8 cores or more is more than half of them. Its pictures stay exact and in order with
// that many frames in flight after the quick start, up to the drain at the clip's end.
TEST(VideoDecodeFrameThreads, AnHdClipGetsAllTheCoresButOneAndItsPicturesStayExact) {
    const testclip::Clip clip = readClip(media(kApcnHd));
    const int w = clip.params.width, h = clip.params.height;
    const int cores = usableCores();
    VideoDecoderOptions options;
    options.threading = DecodeThreading::Frames;
    options.quickStartFrames = 2;
    const LibavWarnings warnings;
    auto decoder = VideoDecoder::create(clip.params, options);
    ASSERT_TRUE(decoder->frameThreaded());
    const int threads = decoder->threadCount();
    EXPECT_EQ(threads, defaultFrameThreads(w, h));
    EXPECT_LE(threads, 12);
    EXPECT_LE(threads, std::max(cores - 1, defaultDecodeThreads()));
    if (cores >= 8) {
        EXPECT_GT(threads, cores / 2) << "an HD clip decoding as fast as it goes leaves cores idle";
    }
    ASSERT_GT(clip.packets.size(), static_cast<std::size_t>(threads + decoder->quickStart()));

    const std::string exact = std::string("-sws_flags ") + kScaleFlags + " -pix_fmt uyvy422";
    const std::vector<std::uint8_t> expected = ffmpegFrames(kApcnHd, "exact", exact);
    PlayTheWholeClipExactly(clip, *decoder, expected);
    // The frame threads take their pictures from the decoder's pool themselves: libavcodec would
    // otherwise hand each request to this thread, and say so.
    EXPECT_EQ(warnings.text(), "");
}

// A clip cut while its decoder's threads still decode frames given ahead (or while a quick start
// still holds them): the decoder is closed on the closing thread while the next clip's decoder
// plays, whose pictures stay exact; the closed ones are all freed (the leak checker of the
// sanitizer build sees the rest at exit).
TEST(VideoDecodeFrameThreads, DecodersClosedInTheBackgroundLeaveTheNextDecodersPicturesExact) {
    const testclip::Clip clip = readClip(media(kApcnLong));
    const int w = clip.params.width, h = clip.params.height;
    const std::string exact = std::string("-sws_flags ") + kScaleFlags + " -pix_fmt uyvy422";
    const std::vector<std::uint8_t> expected = ffmpegFrames(kApcnLong, "exact", exact);
    const std::size_t frameBytes = static_cast<std::size_t>(w) * 2 * h;
    ASSERT_EQ(expected.size(), frameBytes * clip.packets.size());
    VideoDecoderOptions options;
    options.threading = DecodeThreading::Frames;
    options.threads = 3;
    Surface s(w, h, SurfaceFormat::TwoVuy);
    std::unique_ptr<VideoDecoder> cut;
    // Each round cuts the clip after `shown` of its pictures, the frames after them given ahead,
    // with the first `quick` on slice threads; the last round plays it whole.
    const std::pair<std::size_t, int> rounds[] = {{1, 0}, {1, 2}, {3, 2}, {clip.packets.size(), 2}};
    for (const auto& [shown, quick] : rounds) {
        SCOPED_TRACE("cut after " + std::to_string(shown) + " pictures, quick start " + std::to_string(quick));
        options.quickStartFrames = quick;
        auto decoder = VideoDecoder::create(clip.params, options);
        ASSERT_TRUE(decoder->frameThreaded());
        auto seq = decoder->beginSequence(s.target, identity());
        // The decoder before it, with frames still in its threads, closes meanwhile.
        closeInBackground(std::move(cut));
        std::size_t next = 0;  // the next frame to give ahead
        for (std::size_t i = 0; i < shown; ++i) {
            for (; next < clip.packets.size() && decoder->framesGivenAhead() <= decoder->framesAhead(); ++next)
                ASSERT_EQ(decoder->sendAhead(clip.packets[next].data(), clip.packets[next].size()), 0);
            std::fill(s.memory.begin(), s.memory.end(), 0x77);
            EXPECT_EQ(seq->frame(clip.packets[i].data(), clip.packets[i].size()), 0)
                << "frame " << i << ": " << decoder->lastErrorText();
            EXPECT_TRUE(std::equal(s.memory.begin(), s.memory.end(),
                                   expected.begin() + static_cast<std::ptrdiff_t>(i * frameBytes)))
                << "frame " << i << " is not the clip's picture " << i;
        }
        EXPECT_EQ(decoder->framesGivenAhead(), static_cast<int>(next - shown));
        seq.reset();
        cut = std::move(decoder);
    }
    closeInBackground(std::move(cut));
}

// The engine gives a clip's frames from the sync frame at or before its in point up to its out
// point; a decoder that was drained at an out point starts afresh at the next sync frame.
TEST(VideoDecodeFrameThreads, InAndOutPointsGiveTheirOwnFirstAndLastPictures) {
    const testclip::Clip clip = readClip(media(kH264Long));
    ASSERT_EQ(clip.packets.size(), 13u);
    const int w = clip.params.width, h = clip.params.height;
    const std::vector<std::uint8_t> expected = rule420(ffmpegFrames(kH264Long, "yuv420p", "-pix_fmt yuv420p"), w, h, false);
    const std::size_t frameBytes = static_cast<std::size_t>(w) * 2 * h;
    VideoDecoderOptions options;
    options.threading = DecodeThreading::Frames;
    options.threads = 4;
    auto decoder = VideoDecoder::create(clip.params, options);
    ASSERT_TRUE(decoder->frameThreaded());
    Surface s(w, h, SurfaceFormat::TwoVuy);
    auto seq = decoder->beginSequence(s.target, identity());
    // sync frames are 0, 5 and 10
    const std::pair<std::size_t, std::size_t> ranges[] = {{5, 8}, {10, 13}, {0, 2}, {5, 12}, {10, 11}};
    for (const auto& [first, end] : ranges) {
        SCOPED_TRACE("frames " + std::to_string(first) + " to " + std::to_string(end - 1));
        const Played played = playRange(clip, *decoder, *seq, s, first, end);
        ASSERT_EQ(played.pictures.size(), end - first);
        for (std::size_t k = 0; k < played.pictures.size(); ++k) {
            EXPECT_EQ(played.statuses[k], 0) << decoder->lastErrorText();
            EXPECT_TRUE(std::equal(played.pictures[k].begin(), played.pictures[k].end(),
                                   expected.begin() + static_cast<std::ptrdiff_t>((first + k) * frameBytes)))
                << "picture " << k << " is not the clip's picture " << first + k;
        }
    }
}

TEST(VideoDecodeFrameThreads, ABadFrameCostsItsOwnPictureAndKeepsTheOrder) {
    testclip::Clip clip = readClip(media(kH264Long));
    const int w = clip.params.width, h = clip.params.height;
    const std::vector<std::uint8_t> expected = rule420(ffmpegFrames(kH264Long, "yuv420p", "-pix_fmt yuv420p"), w, h, false);
    const std::size_t frameBytes = static_cast<std::size_t>(w) * 2 * h;
    clip.packets[7].assign(1000, 0x42);
    VideoDecoderOptions options;
    options.threading = DecodeThreading::Frames;
    options.threads = 3;
    auto decoder = VideoDecoder::create(clip.params, options);
    Surface s(w, h, SurfaceFormat::TwoVuy);
    auto seq = decoder->beginSequence(s.target, identity());
    const Played played = playRange(clip, *decoder, *seq, s, 0, clip.packets.size());
    ASSERT_EQ(played.statuses.size(), clip.packets.size());
    EXPECT_EQ(played.statuses[7], kVideoDecodeBadFrame);
    // Frames 8 and 9 refer to the lost one and may show errors; from the sync frame 10 on, and
    // before the bad frame, every picture is the clip's own.
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 10u, 11u, 12u}) {
        EXPECT_EQ(played.statuses[i], 0) << "frame " << i;
        EXPECT_TRUE(std::equal(played.pictures[i].begin(), played.pictures[i].end(),
                               expected.begin() + static_cast<std::ptrdiff_t>(i * frameBytes)))
            << "frame " << i;
    }

    // ProRes, every frame its own: a bad frame among the quick start's and one among the frame
    // threads' cost only their own pictures.
    testclip::Clip prores = readClip(media(kApcnLong));
    const std::vector<std::uint8_t> proresExpected =
        ffmpegFrames(kApcnLong, "exact", std::string("-sws_flags ") + kScaleFlags + " -pix_fmt uyvy422");
    const std::size_t proresBytes = static_cast<std::size_t>(prores.params.width) * 2 * prores.params.height;
    prores.packets[1].assign(1000, 0x42);
    prores.packets[4].assign(1000, 0x42);
    options.quickStartFrames = 2;
    auto quick = VideoDecoder::create(prores.params, options);
    ASSERT_EQ(quick->quickStart(), 2);
    Surface ps(prores.params.width, prores.params.height, SurfaceFormat::TwoVuy);
    auto quickSeq = quick->beginSequence(ps.target, identity());
    const Played quickPlayed = playRange(prores, *quick, *quickSeq, ps, 0, prores.packets.size());
    ASSERT_EQ(quickPlayed.statuses.size(), prores.packets.size());
    for (std::size_t i = 0; i < prores.packets.size(); ++i) {
        if (i == 1 || i == 4) {
            EXPECT_EQ(quickPlayed.statuses[i], kVideoDecodeBadFrame) << "frame " << i;
            continue;
        }
        EXPECT_EQ(quickPlayed.statuses[i], 0) << "frame " << i << ": " << quick->lastErrorText();
        EXPECT_TRUE(std::equal(quickPlayed.pictures[i].begin(), quickPlayed.pictures[i].end(),
                               proresExpected.begin() + static_cast<std::ptrdiff_t>(i * proresBytes)))
            << "frame " << i;
    }
    options.quickStartFrames = 0;

    // A frame() call whose bytes are not the frame given for its turn is refused.
    auto other = VideoDecoder::create(clip.params, options);
    auto otherSeq = other->beginSequence(s.target, identity());
    ASSERT_EQ(other->sendAhead(clip.packets[0].data(), clip.packets[0].size()), 0);
    EXPECT_EQ(otherSeq->frame(clip.packets[1].data(), clip.packets[1].size()), kVideoDecodeBadFrame);
    EXPECT_EQ(other->framesGivenAhead(), 0);
}
