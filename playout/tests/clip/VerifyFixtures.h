#pragma once
// Small movies for the checks of clip files, made with the ffmpeg command on first use (and
// patched where ffmpeg writes no such file), each dated 2021-03-04 05:06:07 UTC so that a check's
// "now" never equals a file's date.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "MovieBoxBuilder.h"
#include "MovieFixtures.h"
#include "platform/movie/MovieBoxes.h"
#include "platform/movie/MovieErrors.h"

namespace cliptest {

namespace pmt = platform::movie::testing;

enum class Movie {
    ProRes,          // 'apcn' 64x48, 10 frames at 25 fps, 'twos' mono
    Dv,              // 'dvcp' 720x576, 4 frames, no sound
    H264,            // 'avc1' without B-frames, a sync sample every 4th frame, 10 frames, AAC
    H264BFrames,     // 'avc1' with B-frames
    Mp4vUpper,       // MPEG-4 video tagged "MP4V"
    AudioOnly,       // 'twos' mono, no video
    Yuvu,            // '2vuy' retagged "yuvu"
    TwoVideo,        // two '2vuy' video tracks
    Captions,        // '2vuy' video with a 'c608' caption track
    ExternalSound,   // its sound track's data reference is external and names no file
    ExternalVideo,   // its video track's data reference names another existing movie
    ZeroDuration,    // ProRes whose movie header gives a duration of 0
    Alias,           // '2vuy' + 'twos' whose self-contained references are 'alis' entries
    HighRate,        // '2vuy' video with 96 kHz 24-bit sound (a version 2 description)
    French,          // '2vuy' video with one sound track in French ("fra")
    Longer,          // ProRes as above but 20 frames
    // The two H.264 movies with a timecode ('tmcd') or caption ('c608') track placed before
    // or after the video track.
    H264TimecodeFirst,
    H264TimecodeAfter,
    H264CaptionsFirst,
    H264CaptionsAfter,
    H264BFramesTimecodeFirst,
    H264BFramesTimecodeAfter,
    H264BFramesCaptionsFirst,
    H264BFramesCaptionsAfter,
};

inline const char* movieName(Movie m) {
    switch (m) {
    case Movie::ProRes: return "prores";
    case Movie::Dv: return "dv";
    case Movie::H264: return "h264";
    case Movie::H264BFrames: return "h264-bframes";
    case Movie::Mp4vUpper: return "mp4v-upper";
    case Movie::AudioOnly: return "audio-only";
    case Movie::Yuvu: return "yuvu";
    case Movie::TwoVideo: return "two-video";
    case Movie::Captions: return "captions";
    case Movie::ExternalSound: return "external-sound";
    case Movie::ExternalVideo: return "external-video";
    case Movie::ZeroDuration: return "zero-duration";
    case Movie::Alias: return "alias";
    case Movie::HighRate: return "high-rate";
    case Movie::French: return "french";
    case Movie::Longer: return "longer";
    case Movie::H264TimecodeFirst: return "h264-timecode-first";
    case Movie::H264TimecodeAfter: return "h264-timecode-after";
    case Movie::H264CaptionsFirst: return "h264-captions-first";
    case Movie::H264CaptionsAfter: return "h264-captions-after";
    case Movie::H264BFramesTimecodeFirst: return "h264-bframes-timecode-first";
    case Movie::H264BFramesTimecodeAfter: return "h264-bframes-timecode-after";
    case Movie::H264BFramesCaptionsFirst: return "h264-bframes-captions-first";
    case Movie::H264BFramesCaptionsAfter: return "h264-bframes-captions-after";
    }
    return "unknown";
}

inline constexpr std::time_t kFixtureTime = 1614834367;  // 2021-03-04 05:06:07 UTC

class VerifyFixtures {
public:
    static VerifyFixtures& shared() {
        static VerifyFixtures f(std::string(CORVANE_TEST_BINARY_DIR) + "/verify-fixtures");
        return f;
    }

    std::string path(Movie m) {
        const std::string target = dir_ + "/" + movieName(m) + ".mov";
        struct stat sb{};
        if (::stat(target.c_str(), &sb) == 0 && sb.st_size > 0) return target;
        const std::string temp = target + ".tmp" + std::to_string(::getpid()) + ".mov";
        make(m, temp);
        struct timespec times[2] = {{kFixtureTime, 0}, {kFixtureTime, 0}};
        ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
        std::filesystem::rename(temp, target);
        return target;
    }

private:
    explicit VerifyFixtures(std::string dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }

    // The ffmpeg command; "-frames:v" may stand anywhere in `args` and is moved in front of the
    // output file (the last argument).
    static std::vector<std::string> ffmpeg(std::vector<std::string> args) {
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        std::vector<std::string> outputOptions;
        for (std::size_t i = 0; i + 1 < args.size();) {
            if (args[i] == "-frames:v") {
                outputOptions = {args[i], args[i + 1]};
                args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            } else {
                ++i;
            }
        }
        argv.insert(argv.end(), args.begin(), args.end() - 1);
        argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
        argv.push_back(args.back());
        return argv;
    }
    // The source ends by itself half a frame after the last frame kept: ffmpeg never waits on an
    // endless input to stop (with two such inputs it could hang at the end).
    static std::vector<std::string> picture(const std::string& size, int frames) {
        return {"-f", "lavfi", "-i",
                "nullsrc=s=" + size + ":r=25:d=" + std::to_string((frames + 0.5) / 25.0) +
                    ",format=yuv444p,geq=lum='40+N*16+X/4':cb='128+Y/2':cr='160-X/4'",
                "-frames:v", std::to_string(frames)};
    }
    static std::vector<std::string> tone(double seconds, int rate = 48000) {
        return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" +
                                         std::to_string(seconds)};
    }
    static std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // Every occurrence of `from` inside the movie header becomes `to` (same length).
    static void retag(std::vector<std::uint8_t>& bytes, const char* from, const char* to) {
        platform::movie::MovieBoxes boxes;
        if (platform::movie::walkMovieBoxes(bytes.data(), bytes.size(), boxes) != platform::movie::kMovieOk)
            throw std::runtime_error("fixture does not walk");
        for (std::size_t i = boxes.movieHeaderOffset; i + 4 <= bytes.size(); ++i) {
            if (std::memcmp(bytes.data() + i, from, 4) == 0) std::memcpy(bytes.data() + i, to, 4);
        }
    }

    static std::size_t find(const std::vector<std::uint8_t>& bytes, const char* type, std::size_t from) {
        for (std::size_t i = from; i + 4 <= bytes.size(); ++i) {
            if (std::memcmp(bytes.data() + i, type, 4) == 0) return i;
        }
        throw std::runtime_error(std::string("no ") + type);
    }

    static std::uint32_t be32At(const std::vector<std::uint8_t>& b, std::size_t at) {
        return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
    }
    static void putBe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }

    // Replaces the box at `at` by `replacement` and grows every box around it (moov, trak,
    // mdia, minf, dinf, dref) by the difference. The movie header must follow the media data.
    static void replaceBox(std::vector<std::uint8_t>& bytes, std::size_t at, const pmt::Bytes& replacement) {
        const std::uint32_t oldSize = be32At(bytes, at);
        const auto delta = static_cast<std::int64_t>(replacement.size()) - oldSize;
        // The parents: every box that starts before `at` and ends after it, found from the top.
        std::vector<std::size_t> parents;
        auto walk = [&](auto&& self, std::size_t begin, std::size_t end) -> void {
            std::size_t p = begin;
            while (p + 8 <= end) {
                const std::uint32_t size = be32At(bytes, p);
                if (size < 8) return;
                const std::string type(reinterpret_cast<const char*>(bytes.data() + p + 4), 4);
                if (p < at && at < p + size) {
                    parents.push_back(p);
                    std::size_t inner = p + 8;
                    if (type == "dref") inner += 8;
                    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "dinf" ||
                        type == "dref") {
                        self(self, inner, p + size);
                    }
                    return;
                }
                p += size;
            }
        };
        walk(walk, 0, bytes.size());
        for (std::size_t p : parents) putBe32(bytes, p, static_cast<std::uint32_t>(be32At(bytes, p) + delta));
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + oldSize));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), replacement.begin(), replacement.end());
    }

    // The movie header's last track box moves in front of its first one; the media data stays
    // where it is, so every sample offset still holds.
    static void moveLastTrackFirst(std::vector<std::uint8_t>& bytes) {
        const std::size_t moov = find(bytes, "moov", 0) - 4;
        const std::size_t end = moov + be32At(bytes, moov);
        std::vector<std::size_t> tracks;
        for (std::size_t p = moov + 8; p + 8 <= end;) {
            const std::uint32_t size = be32At(bytes, p);
            if (size < 8) throw std::runtime_error("bad box in moov");
            if (std::memcmp(bytes.data() + p + 4, "trak", 4) == 0) tracks.push_back(p);
            p += size;
        }
        if (tracks.size() < 2) throw std::runtime_error("fewer than two tracks");
        const std::size_t last = tracks.back();
        const std::vector<std::uint8_t> box(bytes.begin() + static_cast<std::ptrdiff_t>(last),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(last + be32At(bytes, last)));
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(last),
                    bytes.begin() + static_cast<std::ptrdiff_t>(last + box.size()));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(tracks.front()), box.begin(), box.end());
    }

    // The H.264 movie `source` with a timecode or a caption track before or after its tracks.
    void withSideTrack(const std::string& source, bool timecode, bool first, const std::string& out) {
        if (timecode) {
            pmt::runProgram(ffmpeg({"-i", source, "-map", "0", "-c", "copy", "-timecode", "01:00:00:00", out}));
            if (first) {
                auto bytes = pmt::readFileBytes(out);
                moveLastTrackFirst(bytes);
                pmt::writeFileBytes(out, bytes);
            }
            return;
        }
        const std::string scc = out + ".scc";
        const std::string text =
            "Scenarist_SCC V1.0\n\n00:00:00:00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c845 d3d4 80\n\n"
            "00:00:00:10\t942c 942c\n";
        pmt::writeFileBytes(scc, std::vector<std::uint8_t>(text.begin(), text.end()));
        const std::vector<std::string> movie = {"-i", source};
        const std::vector<std::string> captions = {"-f", "scc", "-i", scc};
        pmt::runProgram(ffmpeg(cat({first ? captions : movie, first ? movie : captions,
                                    {"-map", "0", "-map", "1", "-c", "copy", out}})));
        ::unlink(scc.c_str());
    }

    void make(Movie m, const std::string& out) {
        const std::vector<std::string> twoVuy = {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"};
        switch (m) {
        case Movie::ProRes:
        case Movie::Longer:
            pmt::runProgram(ffmpeg(cat({picture("64x48", m == Movie::Longer ? 20 : 10), tone(m == Movie::Longer ? 0.8 : 0.4),
                                        {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s16be", "-ac", "1", out}})));
            break;
        case Movie::Dv:
            pmt::runProgram(ffmpeg(cat({picture("720x576", 4), {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", out}})));
            break;
        case Movie::H264:
        case Movie::H264BFrames:
            pmt::runProgram(ffmpeg(cat({picture("64x48", m == Movie::H264 ? 10 : 25), tone(0.4),
                                        {"-c:v", "libx264", "-bf", m == Movie::H264 ? "0" : "2", "-g", m == Movie::H264 ? "4" : "12",
                                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", out}})));
            break;
        case Movie::Mp4vUpper:
            pmt::runProgram(ffmpeg(cat({picture("64x48", 10), {"-c:v", "mpeg4", "-tag:v", "MP4V", out}})));
            break;
        case Movie::AudioOnly:
            pmt::runProgram(ffmpeg(cat({tone(0.4), {"-c:a", "pcm_s16be", "-ac", "1", out}})));
            break;
        case Movie::Yuvu: {
            const std::string source = out + ".src.mov";
            pmt::runProgram(ffmpeg(cat({picture("64x48", 5), twoVuy, {source}})));
            auto bytes = pmt::readFileBytes(source);
            ::unlink(source.c_str());
            retag(bytes, "2vuy", "yuvu");
            pmt::writeFileBytes(out, bytes);
            break;
        }
        case Movie::TwoVideo:
            pmt::runProgram(ffmpeg(cat({picture("64x48", 5), picture("64x48", 5), {"-map", "0", "-map", "1"}, twoVuy, {out}})));
            break;
        case Movie::Captions:
            pmt::writeFileBytes(out, pmt::readFileBytes(movieFixtures().path(pmt::Fixture::Captions)));
            break;
        case Movie::ExternalSound:
            pmt::writeFileBytes(out, pmt::readFileBytes(movieFixtures().path(pmt::Fixture::ExternalData)));
            break;
        case Movie::ExternalVideo: {
            const std::string source = out + ".src.mov";
            pmt::runProgram(ffmpeg(cat({picture("64x48", 5), tone(0.2), twoVuy, {"-c:a", "pcm_s16be", "-ac", "1", source}})));
            auto bytes = pmt::readFileBytes(source);
            ::unlink(source.c_str());
            // The video track's one reference: an external 'url ' naming the ProRes movie.
            const std::size_t stsd = find(bytes, "vide", find(bytes, "moov", 0));
            const std::size_t entry = find(bytes, "url ", find(bytes, "dref", stsd)) - 4;
            const std::string location = "file://" + path(Movie::ProRes);
            replaceBox(bytes, entry, pmt::fullBox("url ", 0, 0, pmt::join({pmt::str(location), pmt::u8(0)})));
            pmt::writeFileBytes(out, bytes);
            break;
        }
        case Movie::ZeroDuration: {
            auto bytes = pmt::readFileBytes(path(Movie::ProRes));
            const std::size_t mvhd = find(bytes, "mvhd", find(bytes, "moov", 0));
            if (bytes[mvhd + 4] != 0) throw std::runtime_error("version 1 movie header");
            putBe32(bytes, mvhd + 4 + 4 + 4 + 4 + 4, 0);  // version/flags, created, modified, scale, duration
            pmt::writeFileBytes(out, bytes);
            break;
        }
        case Movie::Alias: {
            const std::string source = out + ".src.mov";
            pmt::runProgram(ffmpeg(cat({picture("64x48", 5), tone(0.2), twoVuy, {"-c:a", "pcm_s16be", "-ac", "1", source}})));
            auto bytes = pmt::readFileBytes(source);
            ::unlink(source.c_str());
            platform::movie::MovieBoxes boxes;
            platform::movie::walkMovieBoxes(bytes.data(), bytes.size(), boxes);
            for (const auto& t : boxes.tracks) {
                for (const auto& d : t.dataReferences) std::memcpy(bytes.data() + d.fileOffset + 4, "alis", 4);
            }
            pmt::writeFileBytes(out, bytes);
            break;
        }
        case Movie::HighRate:
            pmt::runProgram(ffmpeg(cat({picture("64x48", 5), tone(0.2, 96000), twoVuy, {"-c:a", "pcm_s24le", "-ac", "1", out}})));
            break;
        case Movie::H264TimecodeFirst: withSideTrack(path(Movie::H264), true, true, out); break;
        case Movie::H264TimecodeAfter: withSideTrack(path(Movie::H264), true, false, out); break;
        case Movie::H264CaptionsFirst: withSideTrack(path(Movie::H264), false, true, out); break;
        case Movie::H264CaptionsAfter: withSideTrack(path(Movie::H264), false, false, out); break;
        case Movie::H264BFramesTimecodeFirst: withSideTrack(path(Movie::H264BFrames), true, true, out); break;
        case Movie::H264BFramesTimecodeAfter: withSideTrack(path(Movie::H264BFrames), true, false, out); break;
        case Movie::H264BFramesCaptionsFirst: withSideTrack(path(Movie::H264BFrames), false, true, out); break;
        case Movie::H264BFramesCaptionsAfter: withSideTrack(path(Movie::H264BFrames), false, false, out); break;
        case Movie::French:
            pmt::runProgram(ffmpeg(cat({picture("64x48", 5), tone(0.2), twoVuy,
                                        {"-c:a", "pcm_s16be", "-ac", "1", "-metadata:s:a:0", "language=fra", out}})));
            break;
        }
    }

    static pmt::MovieFixtures& movieFixtures() {
        static pmt::MovieFixtures f(std::string(CORVANE_TEST_BINARY_DIR) + "/movie-fixtures");
        return f;
    }

    std::string dir_;
};

}  // namespace cliptest
