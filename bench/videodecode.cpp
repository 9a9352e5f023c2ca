// Video decoding layer: decode + placement per frame for each codec family at SD and 1080, next to
// the ffmpeg command decoding the same file (CPU seconds per frame, as a ratio), and the '2vuy'
// pack alone next to libswscale converting the same pictures.
//
// Media are generated with the ffmpeg command into the build tree on first use.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/movie/UyvyPack.h"
#include "platform/movie/VideoDecoder.h"
#include "platform/movie/VideoTestKit.h"

extern char** environ;

namespace {

using namespace platform::movie;

struct ClipSpec {
    const char* name;
    const char* size;
    const char* encode;  // ffmpeg output options
    int frames;
};

// testsrc2 with temporal noise so that the coders work about as hard as on camera pictures.
const ClipSpec kClips[] = {
    {"prores_apcn_sd", "720x576", "-c:v prores_ks -profile:v 2", 25},
    {"prores_apcn_1080", "1920x1080", "-c:v prores_ks -profile:v 2", 25},
    {"prores_apch_sd", "720x576", "-c:v prores_ks -profile:v 3", 25},
    {"prores_apch_1080", "1920x1080", "-c:v prores_ks -profile:v 3", 25},
    {"dv_pal_sd", "720x576", "-pix_fmt yuv420p -c:v dvvideo", 25},
    {"dv_ntsc_sd", "720x480", "-pix_fmt yuv411p -c:v dvvideo -r 30000/1001", 25},
    {"dvcprohd_1080", "1440x1080", "-pix_fmt yuv422p -c:v dvvideo -tag:v dvh5", 25},
    {"h264_sd", "720x576", "-c:v libx264 -preset fast -bf 0 -g 25 -pix_fmt yuv420p", 25},
    {"h264_1080", "1920x1080", "-c:v libx264 -preset fast -bf 0 -g 25 -pix_fmt yuv420p", 25},
    {"uncompressed_sd", "720x576", "-pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy", 25},
    {"uncompressed_1080", "1920x1080", "-pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy", 10},
};

std::string mediaPath(const ClipSpec& c) {
    const std::string dir = std::string(CORVANE_BENCH_DIR) + "/videodecode-media";
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + c.name + ".mov";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    const std::string tmp = path + ".part";
    const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=") + c.size +
                            ":r=25,noise=alls=12:allf=t -frames:v " + std::to_string(c.frames) + " " +
                            c.encode + " -f mov '" + tmp + "'";
    if (std::system(cmd.c_str()) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

using LoadedClip = testkit::VideoPackets;

LoadedClip load(const std::string& path) {
    LoadedClip clip;
    std::string why;
    if (!testkit::readVideoPackets(path, &clip, &why)) std::fprintf(stderr, "%s\n", why.c_str());
    return clip;
}

const LoadedClip& loaded(const ClipSpec& c) {
    static std::map<std::string, LoadedClip> cache;
    auto it = cache.find(c.name);
    if (it == cache.end()) it = cache.emplace(c.name, load(mediaPath(c))).first;
    return it->second;
}

double processCpuSeconds() {
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

// CPU seconds (user + system) of one ffmpeg run decoding the clip loops + 1 times.
// sliceOnly: -thread_type slice, the layer's threading, to tell the threading model from the rest.
double ffmpegRunCpu(const std::string& path, int threads, int loops, bool sliceOnly) {
    const std::string t = std::to_string(threads), l = std::to_string(loops);
    std::vector<const char*> argv = {"ffmpeg", "-nostdin", "-v", "error", "-threads", t.c_str()};
    if (sliceOnly) argv.insert(argv.end(), {"-thread_type", "slice"});
    argv.insert(argv.end(), {"-stream_loop", l.c_str(), "-i", path.c_str(), "-an", "-f", "null", "-", nullptr});
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) return -1;
    int status = 0;
    rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

// ffmpeg's decoding CPU per frame: the difference between decoding the clip 10 times and once
// leaves out process start and probing. Best of five (the machine may be busy).
double ffmpegCpuPerFrame(const ClipSpec& c, int threads, bool sliceOnly) {
    static std::map<std::string, double> cache;
    const std::string key = std::string(c.name) + "/" + std::to_string(threads) + (sliceOnly ? "/slice" : "");
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const std::string path = mediaPath(c);
    // Enough loops that the decoding outweighs the process's start by far (cheap formats loop more).
    const double once = ffmpegRunCpu(path, threads, 0, sliceOnly);
    int loops = 9;
    if (once >= 0) {
        const double ten = ffmpegRunCpu(path, threads, 9, sliceOnly);
        const double perLoop = (ten - once) / 9.0;
        if (perLoop > 0) loops = std::clamp(static_cast<int>(1.0 / perLoop), 9, 400);
        else loops = 400;
    }
    double best = -1;
    for (int i = 0; i < 5; ++i) {
        const double one = ffmpegRunCpu(path, threads, 0, sliceOnly);
        const double many = ffmpegRunCpu(path, threads, loops, sliceOnly);
        if (one < 0 || many < 0) continue;
        const double perFrame = (many - one) / (static_cast<double>(loops) * c.frames);
        if (perFrame > 0 && (best < 0 || perFrame < best)) best = perFrame;
    }
    cache[key] = best;
    return best;
}

struct Buffer {
    std::vector<std::uint8_t> memory;
    SurfaceTarget target;
    Buffer(int w, int h, SurfaceFormat f) {
        const int bpp = f == SurfaceFormat::Argb ? 4 : 2;
        const int rowPixels = (w + 15) & ~15;
        memory.assign(static_cast<std::size_t>(rowPixels) * bpp * h + 256, 0);
        target = {memory.data(), w, h, static_cast<std::ptrdiff_t>(rowPixels) * bpp, f};
    }
};

// CPU seconds per frame over whole passes through the clip: the mean, and the best pass (the
// ffmpeg side is the best of five runs, so a busy machine weighs on both sides alike).
struct PassMeter {
    std::size_t framesPerPass;
    std::size_t frames = 0;
    double start = processCpuSeconds();
    double passStart = start;
    double bestPass = -1;
    void frameDone() {
        if (++frames % framesPerPass != 0) return;
        const double now = processCpuSeconds();
        const double pass = (now - passStart) / static_cast<double>(framesPerPass);
        if (bestPass < 0 || pass < bestPass) bestPass = pass;
        passStart = now;
    }
    double mean() const { return (processCpuSeconds() - start) / std::max<double>(1, static_cast<double>(frames)); }
    double best() const { return bestPass >= 0 ? bestPass : mean(); }
};

int envThreads(const char* name, int fallback) {
    const char* env = std::getenv(name);
    return env && std::atoi(env) > 0 ? std::atoi(env) : fallback;
}

void report(benchmark::State& state, const ClipSpec& clipSpec, const PassMeter& meter, int threads, double worst) {
    const double ours = meter.best();
    const double theirs = ffmpegCpuPerFrame(clipSpec, threads, false);
    const double theirsSliced = ffmpegCpuPerFrame(clipSpec, threads, true);
    state.counters["cpu_ms_per_frame"] = 1e3 * ours;
    state.counters["cpu_ms_per_frame_mean"] = 1e3 * meter.mean();
    state.counters["ffmpeg_cpu_ms_per_frame"] = 1e3 * theirs;
    state.counters["cpu_ratio_vs_ffmpeg"] = theirs > 0 ? ours / theirs : 0;
    state.counters["cpu_ratio_vs_ffmpeg_slice_threads"] = theirsSliced > 0 ? ours / theirsSliced : 0;
    state.counters["worst_frame_ms"] = 1e3 * worst;
    state.counters["threads"] = threads;
}

// Decode + placement of every frame in turn; the surface has the picture's own size unless a
// display width is given (then the picture is scaled to it, as 'dvh5' shows 1440 as 1920).
void BM_DecodeAndPlace(benchmark::State& state, const ClipSpec* clipSpec, SurfaceFormat format, int displayWidth) {
    const LoadedClip& clip = loaded(*clipSpec);
    if (clip.packets.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    // CORVANE_BENCH_THREADS overrides the layer's default thread count (for both sides).
    const int threads = envThreads("CORVANE_BENCH_THREADS", defaultDecodeThreads(clip.params.width, clip.params.height));
    VideoDecoderOptions options;
    options.threads = threads;
    const int w = displayWidth > 0 ? displayWidth : clip.params.width;
    const int h = clip.params.height;
    Buffer surface(w, h, format);
    auto decoder = VideoDecoder::create(clip.params, options);
    // A display width below 0 places the picture outside the surface: decoding alone.
    const PixelRect shown = displayWidth < 0 ? PixelRect{-2 * h, 0, -h, w} : PixelRect{0, 0, h, w};
    auto seq = decoder->beginSequence(surface.target, rectMatrix({0, 0, h, clip.params.width}, shown));
    std::size_t i = 0;
    double worst = 0;
    PassMeter meter{clip.packets.size()};
    for (auto _ : state) {
        const auto& p = clip.packets[i++ % clip.packets.size()];
        const auto t0 = std::chrono::steady_clock::now();
        if (seq->frame(p.data(), p.size()) != 0) {
            state.SkipWithError(decoder->lastErrorText().c_str());
            break;
        }
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(surface.memory.data());
        meter.frameDone();
    }
    report(state, *clipSpec, meter, threads, worst);
    state.SetLabel(std::string(decoder->lastPath()) + " " + decoder->codecName());
}

// Frame threads as the engine would drive them: one decoder per pass through the clip (a clip on
// air), the frames from the one drawn on given ahead until framesAhead() follow it, the rest
// drained at the clip's end. worst_frame_ms leaves out each clip's first frame (the decoder's
// pipeline filling, which the engine's decode-ahead covers); first_frame_ms is the worst of those.
// paced: one frame() call per 40 ms at most, as the output frees slots at 25 frames a second once
// the engine's decode-ahead is full (the worst call then shows what the output may wait for).
void BM_DecodeFrameThreads(benchmark::State& state, const ClipSpec* clipSpec, DecodeThreading threading, bool paced) {
    const LoadedClip& clip = loaded(*clipSpec);
    if (clip.packets.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    const bool frames = threading == DecodeThreading::Frames;
    const int threads = frames ? envThreads("CORVANE_BENCH_FRAME_THREADS", defaultFrameThreads(clip.params.width, clip.params.height))
                               : envThreads("CORVANE_BENCH_THREADS", defaultDecodeThreads(clip.params.width, clip.params.height));
    VideoDecoderOptions options;
    options.threads = threads;
    options.threading = threading;
    const auto period = std::chrono::milliseconds(40);
    auto tick = std::chrono::steady_clock::now();
    Buffer surface(clip.params.width, clip.params.height, SurfaceFormat::TwoVuy);
    std::unique_ptr<VideoDecoder> decoder;
    std::unique_ptr<VideoDecodeSequence> seq;
    std::size_t i = 0, next = 0;
    double worst = 0, first = 0;
    PassMeter meter{clip.packets.size()};
    const std::size_t n = clip.packets.size();
    for (auto _ : state) {
        if (i % n == 0) {
            seq.reset();
            decoder = VideoDecoder::create(clip.params, options);
            seq = decoder->beginSequence(surface.target, PlacementMatrix{});
            next = i;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t end = (i / n + 1) * n;
        while (next < end && decoder->framesGivenAhead() <= decoder->framesAhead()) {
            const auto& a = clip.packets[next++ % n];
            decoder->sendAhead(a.data(), a.size());
        }
        const auto& p = clip.packets[i % n];
        if (seq->frame(p.data(), p.size()) != 0) {
            state.SkipWithError(decoder->lastErrorText().c_str());
            break;
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double& slot = i % n == 0 ? first : worst;
        slot = std::max(slot, took);
        ++i;
        benchmark::DoNotOptimize(surface.memory.data());
        meter.frameDone();
        if (paced) {
            tick += period;
            if (tick > std::chrono::steady_clock::now()) std::this_thread::sleep_until(tick);
            else tick = std::chrono::steady_clock::now();
        }
    }
    report(state, *clipSpec, meter, threads, worst);
    state.counters["first_frame_ms"] = 1e3 * first;
    state.counters["frames_ahead"] = decoder ? decoder->framesAhead() : 0;
    state.SetLabel(std::string(decoder && decoder->frameThreaded() ? "frame-threads " : "slices ") +
                   (decoder ? decoder->lastPath() : ""));
}

// One picture of the clip decoded by FFmpeg alone, for the conversion benchmarks.
struct DecodedPicture : testkit::ReferencePicture {
    explicit DecodedPicture(const ClipSpec& c) : ReferencePicture(loaded(c)) {}
};

void BM_Pack(benchmark::State& state, const ClipSpec* clipSpec, pack::Isa isa) {
    DecodedPicture pic(*clipSpec);
    const pack::Kernels* k = pack::kernelsFor(isa);
    if (!pic.valid() || !k) {
        state.SkipWithError("no picture or kernels");
        return;
    }
    const pack::PlanarPicture p = pic.planar();
    Buffer out(p.width, p.height, SurfaceFormat::TwoVuy);
    for (auto _ : state) {
        pack::packPicture(p, 0, 0, p.width, p.height, out.memory.data(), out.target.rowBytes, *k);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.target.rowBytes) * p.height);
    state.SetLabel(std::string(k->name) + " " + pic.pixelFormatName());
}

// The same conversion by libswscale: the decoder layer's flags, and ffmpeg's default flags.
void BM_Scaler(benchmark::State& state, const ClipSpec* clipSpec, testkit::ScalerFlags flags) {
    DecodedPicture pic(*clipSpec);
    testkit::ReferenceScaler scaler(pic, flags);
    if (!pic.valid() || !scaler.valid()) {
        state.SkipWithError("no picture");
        return;
    }
    Buffer out(pic.width(), pic.height(), SurfaceFormat::TwoVuy);
    for (auto _ : state) {
        scaler.convert(out.memory.data(), out.target.rowBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.target.rowBytes) * pic.height());
    state.SetLabel(pic.pixelFormatName());
}

const ClipSpec* clip(const char* name) {
    for (const ClipSpec& c : kClips) {
        if (std::string(c.name) == name) return &c;
    }
    return nullptr;
}

int registerAll() {
    for (const ClipSpec& c : kClips) {
        benchmark::RegisterBenchmark((std::string("DecodeAndPlace/2vuy/") + c.name).c_str(), BM_DecodeAndPlace, &c,
                                     SurfaceFormat::TwoVuy, 0)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const ClipSpec& c : kClips) {
        benchmark::RegisterBenchmark((std::string("DecodeOnly/") + c.name).c_str(), BM_DecodeAndPlace, &c,
                                     SurfaceFormat::TwoVuy, -1)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const ClipSpec& c : kClips) {
        benchmark::RegisterBenchmark((std::string("DecodeFrameThreads/2vuy/") + c.name).c_str(), BM_DecodeFrameThreads, &c,
                                     DecodeThreading::Frames, false)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    // At the output's pace (3 clips of 25 frames each), both threadings.
    for (const char* name : {"h264_1080", "prores_apch_1080", "dvcprohd_1080"}) {
        for (auto [threading, what] : {std::pair{DecodeThreading::Frames, "frame_threads"},
                                       std::pair{DecodeThreading::Slices, "slice_threads"}}) {
            benchmark::RegisterBenchmark((std::string("Paced25/") + what + "/" + name).c_str(), BM_DecodeFrameThreads,
                                         clip(name), threading, true)
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->Iterations(75)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("DecodeAndPlace/2vuy/dvcprohd_1080_shown_1920", BM_DecodeAndPlace,
                                 clip("dvcprohd_1080"), SurfaceFormat::TwoVuy, 1920)
        ->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DecodeAndPlace/argb/prores_apcn_1080", BM_DecodeAndPlace, clip("prores_apcn_1080"),
                                 SurfaceFormat::Argb, 0)
        ->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

    for (const char* name : {"prores_apcn_1080", "dvcprohd_1080", "h264_1080", "dv_ntsc_sd", "dv_pal_sd", "uncompressed_1080"}) {
        for (auto [isa, isaName] : {std::pair{pack::Isa::Scalar, "scalar"}, std::pair{pack::Isa::Sse2, "sse2"},
                                    std::pair{pack::Isa::Avx2, "avx2"}}) {
            benchmark::RegisterBenchmark((std::string("Pack/") + isaName + "/" + name).c_str(), BM_Pack, clip(name), isa)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark((std::string("Scaler/layer_flags/") + name).c_str(), BM_Scaler, clip(name),
                                     testkit::ScalerFlags::layer)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("Scaler/ffmpeg_default/") + name).c_str(), BM_Scaler, clip(name),
                                     testkit::ScalerFlags::ffmpegDefault)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}

[[maybe_unused]] const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
