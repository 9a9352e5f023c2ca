// Audio layers: the device hub's render time per period with eight pairs, and sound decoding
// throughput for PCM, AAC and IMA 4:1, next to the ffmpeg command decoding the same files.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "SoundFixture.h"
#include "platform/audioout/AudioOutput.h"
#include "platform/movie/SoundDecoder.h"
#include "platform/system/HostTime.h"

// The counting operator new below pairs with free() by design.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Allocations made while the render path runs (must stay 0).
thread_local bool tCounting = false;
// The flag is per thread, so only allocations by the thread that calls step are counted. The
// counter is atomic because this operator new serves every thread in the program.
std::atomic<std::uint64_t> gRenderAllocations{0};

}  // namespace

// Replaces the global allocator for the whole program. The default array form forwards here, so
// containers and strings are counted as well.
void* operator new(std::size_t n) {
    if (tCounting) gRenderAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for running out of memory, so a request
    // for 0 bytes asks for 1.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace platform;

// A pair's source: copies from decoded sound already in memory, like the ring reader.
struct RingSource {
    // One second of stereo at 48 kHz: 96000 interleaved floats.
    std::vector<float> sound = std::vector<float>(2 * 48000, 0.25f);
    std::size_t pos = 0;
};

// The context is the RingSource given when the pair was opened. It allocates nothing, so it adds
// nothing to the count being measured.
void renderFromMemory(void* context, float* stereo, std::uint32_t frames) {
    auto* s = static_cast<RingSource*>(context);
    std::size_t want = 2 * static_cast<std::size_t>(frames);
    while (want > 0) {
        // Copies up to the end of the sound, then goes round for the rest. With 1024 frames, 2048
        // floats are wanted; after 46 periods pos is 94208, so the next call copies 1792, wraps to
        // 0 and copies 256. With 480 frames, 960 divides 96000 exactly and one copy is enough.
        const std::size_t n = std::min(want, s->sound.size() - s->pos);
        std::memcpy(stereo, s->sound.data() + s->pos, n * sizeof(float));
        stereo += n;
        want -= n;
        s->pos = (s->pos + n) % s->sound.size();
    }
}

void BM_HubRenderPeriod_8Pairs(benchmark::State& state) {
    audioout::setSteppedClock(true);
    int err = 0;
    auto dev = audioout::OutputDevice::open(audioout::kVirtualDeviceName, &err);
    if (!dev) {
        state.SkipWithError("no virtual device");
        return;
    }
    // Sized once and never grown, because the pairs hold pointers to its elements. Declared before
    // the pairs so that it outlives them.
    std::vector<RingSource> sources(8);
    std::vector<std::unique_ptr<audioout::OutputPair>> pairs;
    for (int p = 0; p < 8; ++p) {
        pairs.push_back(audioout::OutputPair::open(dev, p + 1, renderFromMemory, &sources[p], &err));
        pairs.back()->setVolume(0.5f);
        pairs.back()->start();
    }
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    // Cleared after the setup, whose own allocations don't matter here.
    gRenderAllocations = 0;
    double worst = 0.0;
    for (auto _ : state) {
        const std::uint64_t t0 = system::hostTimeNanos();
        tCounting = true;
        dev->step(frames);
        tCounting = false;
        // Nanoseconds to microseconds; the largest single period is kept, since an average would
        // hide one slow period.
        worst = std::max(worst, (system::hostTimeNanos() - t0) * 1e-3);
    }
    state.counters["worst_us"] = worst;
    state.counters["render_allocations"] = static_cast<double>(gRenderAllocations.load());
    // 48 frames last a millisecond at 48 kHz, so 480 frames give 10 ms and 1024 about 21.3 ms: the
    // time that worst_us has to stay below.
    state.counters["period_ms"] = frames / 48.0;
    state.SetItemsProcessed(state.iterations() * frames);
    pairs.clear();
}
BENCHMARK(BM_HubRenderPeriod_8Pairs)->Arg(480)->Arg(1024);

// An empty path marks a clip that could not be made or read.
struct Clip {
    std::string path;
    soundfixture::SoundTrack track;
};

// Makes each kind once and keeps it, failures included, because the library may call a benchmark
// several times while choosing its iteration count. The returned reference holds until a new kind
// is added, which can move the vector's elements.
const Clip& clip(const std::string& kind) {
    static std::vector<std::pair<std::string, Clip>> clips;
    for (auto& [k, c] : clips)
        if (k == kind) return c;
    // Ten seconds of a different tone in each channel, 480000 frames in all. The inner quotes keep
    // the shell from taking the bar and brackets as its own.
    const std::string source =
        "-f lavfi -i 'aevalsrc=exprs=0.4*sin(2*PI*(300+1500*t)*t)|0.3*sin(2*PI*(900-600*t)*t):s=48000:d=10'";
    const std::string codec = kind == "pcm" ? "-c:a pcm_s16be" : kind == "aac" ? "-c:a aac -b:a 192k"
                                                                               : "-c:a adpcm_ima_qt";
    Clip c;
    c.path = soundfixture::makeMedia("bench-" + kind + ".mov", source + " " + codec);
    std::string why;
    if (c.path.empty() || !soundfixture::readSoundTrack(c.path, &c.track, &why)) c.path.clear();
    clips.emplace_back(kind, std::move(c));
    return clips.back().second;
}

// A reading position over packets it does not own; a new one starts again at the first packet.
struct Feed {
    const soundfixture::SoundTrack* track;
    std::size_t next = 0;
};

// Hands out pointers into the cached track without copying, and answers false once the packets run
// out.
bool feed(void* context, movie::SoundInputFrame* f) {
    auto* s = static_cast<Feed*>(context);
    if (s->next >= s->track->packets.size()) return false;
    const auto& p = s->track->packets[s->next++];
    f->data = p.data();
    f->size = p.size();
    return true;
}

// Every iteration opens a new decoder and decodes the whole clip, so the opening is part of the
// measured time.
void decodeBench(benchmark::State& state, const std::string& kind) {
    const Clip& c = clip(kind);
    if (c.path.empty()) {
        state.SkipWithError("fixture could not be made (ffmpeg missing?)");
        return;
    }
    std::vector<float> out(2 * 3000);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        int err = 0;
        auto d = movie::SoundDecoder::open(c.track.params, movie::SoundOutputFormat{}, &err);
        Feed f{&c.track};
        // If opening fails, the loop is skipped and no frames are added. A 480000-frame clip takes
        // 160 fills when each one is full.
        while (d && !d->finished()) {
            const auto r = d->fillBuffer(feed, &f, out.data(), 3000);  // 1/16 s per fill
            frames += r.framesWritten;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    // Seconds of sound divided by elapsed time: 100 seconds decoded in half a second reads as 200.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
}

// The ffmpeg command doing the same decode to float stereo at 48 kHz, as user CPU time per run
// (its demuxing included; ours starts from packets in memory).
void ffmpegBench(benchmark::State& state, const std::string& kind) {
    const Clip& c = clip(kind);
    if (c.path.empty()) {
        state.SkipWithError("fixture could not be made (ffmpeg missing?)");
        return;
    }
    for (auto _ : state) {
        // ffmpeg writes its timings to the error stream, hence the redirection; the decoded sound
        // itself is discarded.
        const std::string out = soundfixture::capture(
            "ffmpeg -nostdin -hide_banner -nostats -benchmark -i '" + c.path +
            "' -ar 48000 -ac 2 -c:a pcm_f32le -f null - 2>&1");
        // The 6 skips "utime=", and atof stops at the unit, so "utime=0.042s" gives 0.042.
        double utime = 0.0;
        if (const auto at = out.find("utime="); at != std::string::npos)
            utime = std::atof(out.c_str() + at + 6);
        // A time that is absent or rounds to zero becomes a microsecond, which keeps the rates
        // from dividing by zero.
        state.SetIterationTime(utime > 0 ? utime : 1e-6);
    }
    state.SetItemsProcessed(state.iterations() * 480000);
    state.counters["x_realtime"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(decodeBench, pcm, std::string("pcm"))->Unit(benchmark::kMillisecond);
// Manual time makes the reported figure the CPU time read from ffmpeg instead of the time spent
// launching it. The fixed 5 iterations bound how many processes are started.
BENCHMARK_CAPTURE(ffmpegBench, pcm, std::string("pcm"))->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, aac, std::string("aac"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ffmpegBench, aac, std::string("aac"))->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, ima4, std::string("ima4"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ffmpegBench, ima4, std::string("ima4"))->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
