// The engine's video path per frame: a clip's compressed frames decoded and placed into the pool
// of output frames through its decompression context (the work of the decode thread), for the
// common codec families at SD and 1080. Media are made with the ffmpeg command on first use.
// The engine's video path, measured in one run:
//  - decode + placement per frame through the engine's decompression context (the decode
//    thread's work) for the common codec families at SD and 1080, next to the ffmpeg command
//    decoding the same file, as a ratio of CPU seconds per frame, with the worst frame;
//  - the clocked output thread on the test recorder and on "Virtual Output" at 1080i50 and
//    2160p25, with SCHED_FIFO and without: transfer time and wake-up lateness per frame.
// Media are made with the ffmpeg command (into bench_media/ of the working folder) on first use.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cDataSource.h"
#include "cDecompressionContext.h"
#include "cNode_VideoOutput.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cVideoDevices_List.h"
#include "cVideoFrameBuffer.h"
#include "cVideoFrameQueue.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/VideoDecoder.h"
#include "platform/system/ThreadScheduling.h"
#include "platform/videoout/TestRecorder.h"
#include "platform/videoout/VideoOut.h"

extern char** environ;

namespace {

namespace pm = platform::movie;

FILE* gReport = stdout;  // where the tables go

struct Clip {
    pm::CodecParameters params;
    std::vector<std::vector<uint8_t>> frames;
    bool nonSync = false;
};

// Makes a short clip with the ffmpeg command (testsrc2 with temporal noise, so that the coders
// work about as hard as on camera pictures), once per build tree.
std::string Make(const std::string& name, const char* size, const char* encode, int frames) {
    const std::string dir = "bench_media";
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name + ".mov";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    const std::string tmp = path + ".part";
    const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=") + size +
                            ":r=25,noise=alls=12:allf=t -frames:v " + std::to_string(frames) + " " + encode +
                            " -f mov '" + tmp + "'";
    if (std::system(cmd.c_str()) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) return "";
    return path;
}

Clip Read(const std::string& path) {
    Clip clip;
    std::unique_ptr<pm::MovieFile> movie;
    if (path.empty() || pm::MovieFile::open(path, movie) != 0) return clip;
    const pm::MovieTrack* track = movie->indexedTrack(1, pm::fourcc("vide"), pm::TrackSelection::All);
    if (track == nullptr) return clip;
    clip.params = track->codecParameters();
    clip.nonSync = track->hasNonSyncSamples();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return clip;
    std::int64_t time = 0;
    for (;;) {
        std::vector<pm::SampleReference> refs;
        std::int64_t first = 0;
        track->sampleReferences(time, pm::kMaxSampleReferences, refs, first);
        if (refs.empty()) break;
        for (const pm::SampleReference& r : refs) {
            const std::uint32_t each = r.size / (r.sampleCount > 0 ? r.sampleCount : 1);
            for (std::uint32_t i = 0; i < r.sampleCount; ++i) {
                std::vector<uint8_t> bytes(each);
                if (::pread(fd, bytes.data(), each, static_cast<off_t>(r.offset + i * each)) < 0) break;
                clip.frames.push_back(std::move(bytes));
            }
            first += static_cast<std::int64_t>(r.durationPerSample) * r.sampleCount;
        }
        time = first;
    }
    ::close(fd);
    return clip;
}

// Serves the clip's frames round and round.
class LoopFeed : public cCompressedVideoFeed {
public:
    explicit LoopFeed(const Clip* clip) : fClip(clip) {}
    bool NextFrame(cNode_Thread*, cDataSource*, cCompressedVideoFrame* frame) override {
        const auto& bytes = fClip->frames[fNext % fClip->frames.size()];
        *frame = cCompressedVideoFrame{const_cast<std::vector<uint8_t>*>(&bytes), bytes.data(),
                                       static_cast<uint32_t>(bytes.size()), 0.04, false,
                                       static_cast<int32_t>(fNext + 1)};
        return false;
    }
    void MarkDecompressed(const cCompressedVideoFrame&) override { ++fNext; }
    void Release(void*) override {}
    void WantToStop() override {}

private:
    const Clip* fClip;
    size_t fNext = 0;
};

double ProcessCpuSeconds() {
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU seconds (user + system) of one ffmpeg run decoding the clip loops + 1 times, or -1.
double FfmpegRunCpu(const std::string& path, int threads, int loops) {
    const std::string t = std::to_string(threads), l = std::to_string(loops);
    std::vector<const char*> argv = {"ffmpeg", "-nostdin", "-v", "error", "-threads", t.c_str(), "-stream_loop",
                                     l.c_str(), "-i", path.c_str(), "-an", "-f", "null", "-", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) return -1;
    int status = 0;
    rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

// ffmpeg's decoding CPU per frame: decoding the clip over and over (at least 100 frames more)
// less decoding it once leaves out process start and probing. Best of three (the machine may be
// busy); -1 when no run gave a usable figure.
double FfmpegCpuPerFrame(const std::string& path, int threads, size_t frames) {
    const int loops = std::max<int>(4, static_cast<int>(100 / std::max<size_t>(frames, 1)));
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const double once = FfmpegRunCpu(path, threads, 0);
        const double more = FfmpegRunCpu(path, threads, loops);
        if (once < 0 || more <= once) continue;
        const double perFrame = (more - once) / (loops * static_cast<double>(frames));
        if (best < 0 || perFrame < best) best = perFrame;
    }
    return best;
}

struct DecodeCase {
    const char* name;
    const char* size;
    const char* encode;
    int frames;
    int16_t width, height;  // the output standard the frames are placed into
};

const DecodeCase kDecodeCases[] = {
    {"prores422_sd", "720x576", "-c:v prores_ks -profile:v 2", 25, 720, 576},
    {"prores422_1080", "1920x1080", "-c:v prores_ks -profile:v 2", 25, 1920, 1080},
    {"prores422hq_sd", "720x576", "-c:v prores_ks -profile:v 3", 25, 720, 576},
    {"prores422hq_1080", "1920x1080", "-c:v prores_ks -profile:v 3", 25, 1920, 1080},
    {"dv_sd", "720x576", "-pix_fmt yuv420p -c:v dvvideo", 25, 720, 576},
    {"dvcprohd_1080", "1440x1080", "-pix_fmt yuv422p -c:v dvvideo -tag:v dvh5", 25, 1920, 1080},
    {"h264_sd", "720x576", "-c:v libx264 -preset fast -bf 0 -g 25 -pix_fmt yuv420p", 25, 720, 576},
    {"h264_1080", "1920x1080", "-c:v libx264 -preset fast -bf 0 -g 25 -pix_fmt yuv420p", 25, 1920, 1080},
    {"uncompressed_sd", "720x576", "-pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy", 25, 720, 576},
    {"uncompressed_1080", "1920x1080", "-pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy", 10, 1920, 1080},
};

constexpr double kRatioGoal = 1.15;
constexpr double kHalfPeriod1080i50 = 0.02;

// Decode + placement of each frame in turn through the engine's decompression context (the decode
// thread's work), for at least 100 frames and 0.7 s; CPU of the whole process per frame.
bool DecodeRow(const DecodeCase& c) {
    const std::string path = Make(c.name, c.size, c.encode, c.frames);
    const Clip clip = Read(path);
    if (clip.frames.empty()) {
        std::fprintf(gReport, "%-18s  no media (ffmpeg or the movie reader failed)\n", c.name);
        return false;
    }
    auto* standard = new cOS_VideoOutputOptionInfo("Bench", c.width, c.height, 1, 25000, 25000, 1);
    standard->AddPlaybackBufferInfo(new cOS_VideoOutputFrameBufferOptionInfo{c.width, c.height, 2, 1, 0, 1.0});
    auto* pool = new cVideoFrameQueue(6, standard, 1, 2);
    bool ok = true;
    double ours = 0, worst = 0;
    try {
        auto* context = new cQT6VideoDecompressionContext(nullptr, pool, 1, c.width, c.height, clip.params.width,
                                                          clip.params.height, nullptr, clip.params, clip.nonSync,
                                                          false, std::make_unique<LoopFeed>(&clip));
        // One pass untimed: the decoder's threads and buffers are made.
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            if (pool->GetInUse() >= pool->GetCapacity() - pool->GetReserve()) pool->ReleaseOldest();
            context->DecompressNextFrame(nullptr, nullptr, nullptr, nullptr);
        }
        const double cpu0 = ProcessCpuSeconds();
        const double wall0 = Now();
        size_t n = 0;
        while (n < 100 || Now() - wall0 < 0.7) {
            if (pool->GetInUse() >= pool->GetCapacity() - pool->GetReserve()) pool->ReleaseOldest();
            const double t0 = Now();
            context->DecompressNextFrame(nullptr, nullptr, nullptr, nullptr);
            worst = std::max(worst, Now() - t0);
            ++n;
        }
        ours = (ProcessCpuSeconds() - cpu0) / static_cast<double>(n);
        context->ReleaseVideoFrameQueue(pool);
        cBasicClass::Detach(context);
    } catch (const OS_EngineError&) {
        std::fprintf(gReport, "%-18s  the clip cannot be decoded by the engine\n", c.name);
        ok = false;
    }
    cBasicClass::Detach(pool);
    cBasicClass::Detach(standard);
    if (!ok) return false;
    const int threads = platform::movie::defaultDecodeThreads(clip.params.width, clip.params.height);
    const double theirs = FfmpegCpuPerFrame(path, threads, clip.frames.size());
    const double ratio = theirs > 0 ? ours / theirs : 0;
    const bool ratioOk = theirs > 0 && ratio <= kRatioGoal;
    const bool worstOk = worst < kHalfPeriod1080i50;
    std::fprintf(gReport, "%-18s %3d %5dx%-5d %9.3f %11.3f %7.2f %-4s %9.2f %-4s\n", c.name, threads, clip.params.width,
                clip.params.height, 1e3 * ours, 1e3 * theirs, ratio, ratioOk ? "ok" : "OVER", 1e3 * worst,
                worstOk ? "ok" : "OVER");
    return ratioOk && worstOk;
}

void DecodeTable() {
    std::fprintf(gReport, "== Decode + placement per frame (engine decompression context) vs ffmpeg -threads N -i clip -f null -\n");
    std::fprintf(gReport, "   N: decoding threads on both sides; goal: CPU ratio <= %.2f; worst frame < %.1f ms (half a "
                "frame period at 1080i50)\n", kRatioGoal,
                1e3 * kHalfPeriod1080i50);
    std::fprintf(gReport, "%-18s %3s %-11s %9s %11s %7s %-4s %9s\n", "clip", "N", "size", "cpu_ms/f", "ffmpeg_ms/f", "ratio",
                "", "worst_ms");
    int met = 0, rows = 0;
    for (const DecodeCase& c : kDecodeCases) {
        ++rows;
        if (DecodeRow(c)) ++met;
    }
    std::fprintf(gReport, "   %d of %d clips meet both goals\n\n", met, rows);
}

// A source that shows one picture for ever, at the output's rate.
class StillSource : public cNode_Video {
public:
    StillSource() { setPriority(0, false); }
    ~StillSource() override { cBasicClass::Detach(fFrame.fFrameBuffer); }
    int32_t Check(cNode_Graph**) override { return 0; }
    int32_t SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) override {
        fFrame.fFrameBuffer = new cVideoFrameBuffer(standard, getSurfaceFormat() == 2, false);
        fFrame.fFrameBuffer->SelectCurrentSurface(1);
        fFrame.fFrameBuffer->ClearAll(OS_Color{0x8000, 0x8000, 0x8000}, 0xffff);
        return 0;
    }
    bool GetVideoFrame(cVideoFrame** frame, int32_t* ready, bool* waiting, bool* started) override {
        fFrame.fDuration = duration;
        *frame = &fFrame;
        *ready = 5;
        *waiting = false;
        *started = false;
        return false;
    }
    void ReleaseVideoFrame(cVideoFrame*) override {}
    double duration = 0.04;

private:
    cVideoFrame fFrame{};
};

class CountingOutput : public cNode_VideoOutput {
public:
    using cNode_VideoOutput::cNode_VideoOutput;
    std::atomic<int> late{0}, missing{0};

protected:
    void ReportError(OS_Movie_ErrorType, OS_Movie_Error_ID id, double, const char*, ...) override {
        if (id == -20005) late.fetch_add(1);
        if (id == -20006) missing.fetch_add(1);
    }
};

namespace vo = platform::videoout;

// Per-transfer timing, kept in a fixed ring so that the output thread never allocates.
struct TransferTimes {
    static constexpr size_t kCapacity = 1 << 14;
    std::vector<double> start = std::vector<double>(kCapacity), took = std::vector<double>(kCapacity);
    std::atomic<size_t> count{0};
    std::atomic<int> policy{-1};  // scheduling policy of the output thread at its first transfer
};

// A card standing in front of another: the same name, modes and clock, with each transfer timed.
class TimedOutput final : public vo::Output {
public:
    TimedOutput(std::shared_ptr<vo::Driver> driver, std::unique_ptr<vo::Output> inner, TransferTimes* times)
        : vo::Output(std::move(driver)), fInner(std::move(inner)), fTimes(times) {}
    ~TimedOutput() override { endIfBegun(); }
    bool hasClock() const override { return fInner->hasClock(); }
    vo::Status readClock(vo::ClockReading* reading) override { return fInner->readClock(reading); }
    vo::Status frameBuffer(vo::FrameBufferInfo* info) override { return fInner->frameBuffer(info); }
    vo::Status transfer(const vo::Surface& frame) override {
        const double t0 = Now();
        const vo::Status result = fInner->transfer(frame);
        const double t1 = Now();
        const size_t i = fTimes->count.load(std::memory_order_relaxed);
        if (i == 0) fTimes->policy.store(sched_getscheduler(0));
        if (i < TransferTimes::kCapacity) {
            fTimes->start[i] = t0;
            fTimes->took[i] = t1 - t0;
            fTimes->count.store(i + 1, std::memory_order_release);
        }
        return result;
    }
    vo::Status setCaptionCallback(vo::CaptionCallback callback, void* reference) override {
        return fInner->setCaptionCallback(callback, reference);
    }
    vo::OutputStatistics statistics() const override { return fInner->statistics(); }

protected:
    vo::Status onSetDisplayMode(int modeNumber) override { return fInner->setDisplayMode(modeNumber); }
    vo::Status onBegin() override { return fInner->begin(); }
    vo::Status onEnd() override { return fInner->end(); }

private:
    std::unique_ptr<vo::Output> fInner;
    TransferTimes* fTimes;
};

class TimedDriver final : public vo::Driver {
public:
    TimedDriver(std::shared_ptr<vo::Driver> inner, TransferTimes* times)
        : vo::Driver(inner->identity(), inner->modes()), fInner(std::move(inner)), fTimes(times) {}
    vo::Status displayModeList(std::vector<std::uint8_t>* atoms) const override {
        return fInner->displayModeList(atoms);
    }

protected:
    std::unique_ptr<vo::Output> createOutput() override {
        std::unique_ptr<vo::Output> inner;
        if (fInner->open(&inner) != vo::Status::ok) return nullptr;
        return std::make_unique<TimedOutput>(shared_from_this(), std::move(inner), fTimes);
    }

private:
    std::shared_ptr<vo::Driver> fInner;
    TransferTimes* fTimes;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// Whether this process may run a thread at SCHED_FIFO, and why not.
bool FifoAllowed(std::string* why) {
    bool allowed = false;
    std::thread probe([&] {
        allowed = platform::system::applyToCallingThread(platform::system::planForPriority(98, true), why);
    });
    probe.join();
    return allowed;
}

constexpr double kSecondsPerConfiguration = 3.0;

// The clocked output thread for a few seconds of air on one card, mode and scheduling: transfer
// time and wake-up lateness (the start of each transfer against its slot on the frame grid, taken
// from the earliest transfer) against a quarter of the frame period.
void OutputRow(const char* cardName, bool recorder, int32_t code, const char* modeName, double period, bool fifo) {
    auto times = std::make_unique<TransferTimes>();
    std::shared_ptr<vo::Driver> inner;
    if (recorder) {
        vo::RecorderConfig config;
        config.knobs.clock = vo::RecorderClock::frameLocked;
        inner = vo::TestRecorderDriver::create(config);
    } else {
        inner = vo::makeVirtualOutputDriver();
    }
    cVideoDevices_List::Release();
    vo::Registry::shared().clear();
    vo::Registry::shared().add(std::make_shared<TimedDriver>(inner, times.get()));
    const char* standardName = cOS_VideoOutputOptionInfo::NameForStandardCode(code);
    cVideoDevices_List::RegisterStandardCode(standardName, 1, code);
    cVideoDevices_List::Build();

    auto* node = new CountingOutput(nullptr, standardName, cardName, modeName, 1, 0);
    if (!fifo) node->setPriority(31, false);
    auto* source = new StillSource();
    source->duration = period;
    node->AddSource(source);
    const bool opened = node->Setup(true) == 0;
    double airSeconds = 0;
    size_t onGrid = 0;  // transfers before the stop (the stop picture comes off the frame grid)
    if (opened) {
        node->PrepareStart();
        const double t0 = Now();
        node->StartOutput();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSecondsPerConfiguration));
        onGrid = times->count.load(std::memory_order_acquire);
        airSeconds = Now() - t0;
        node->WantToStop();
        node->Stop();
    }
    const int lateWarnings = node->late.load(), missing = node->missing.load();
    cBasicClass::Detach(node);
    cBasicClass::Detach(source);
    cVideoDevices_List::Release();
    vo::Registry::shared().clear();
    vo::Registry::shared().addBuiltInDrivers();

    char label[96];
    std::snprintf(label, sizeof label, "%s %s %s", cardName, modeName, fifo ? "FIFO" : "other");
    if (!opened) {
        std::fprintf(gReport, "%-44s  the card did not open\n", label);
        return;
    }
    // The first two transfers come before the loop has its reference, the last one may be under
    // way at the stop: left out.
    const size_t n = onGrid > 0 ? onGrid - 1 : 0;
    const size_t skip = std::min<size_t>(n, 2);
    std::vector<double> took(times->took.begin() + static_cast<std::ptrdiff_t>(skip),
                             times->took.begin() + static_cast<std::ptrdiff_t>(n));
    // Each transfer's start against the frame grid, folded into one period around the median:
    // a slot the loop gave up while catching up shows as a late frame (and as its warning), not
    // as a shift of every later frame.
    std::vector<double> phase;
    for (size_t i = skip; i < n; ++i) phase.push_back(times->start[i] - static_cast<double>(i) * period);
    const double middle = Percentile(phase, 0.5);
    for (double& p : phase) p -= middle + period * std::floor((p - middle) / period + 0.5);
    const double earliest = phase.empty() ? 0 : *std::min_element(phase.begin(), phase.end());
    std::vector<double> lateness;
    for (double p : phase) lateness.push_back(p - earliest);
    const double quarter = period / 4.0;
    int late = 0;
    for (size_t i = 0; i < lateness.size(); ++i)
        if (lateness[i] + took[i] > quarter) ++late;
    const double perHour = airSeconds > 0 ? 3600.0 / airSeconds : 0;
    const int policy = times->policy.load();
    std::fprintf(gReport, "%-44s %-5s %5zu %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %6.1f %5d %8.0f %6d %6d\n", label,
                policy == SCHED_FIFO ? "FIFO" : (policy < 0 ? "?" : "OTHER"), took.size(), 1e3 * Percentile(took, 0.5),
                1e3 * Percentile(took, 0.99), 1e3 * Percentile(took, 1.0), 1e3 * Percentile(lateness, 0.5),
                1e3 * Percentile(lateness, 0.99), 1e3 * Percentile(lateness, 1.0), 1e3 * quarter, late,
                late * perHour, lateWarnings, missing);
}

void OutputTable() {
    std::fprintf(gReport, "== Output thread: transfer time and wake-up lateness (ms), %.0f s of air per row\n",
                kSecondsPerConfiguration);
    std::fprintf(gReport, "   goal: p99 and max under a quarter of the frame period; late = lateness + transfer over it\n");
    std::string why;
    const bool fifo = FifoAllowed(&why);
    if (!fifo) std::fprintf(gReport, "   SCHED_FIFO refused (%s): measured without it only\n", why.c_str());
    std::fprintf(gReport, "%-44s %-5s %5s %7s %7s %7s %7s %7s %7s %6s %5s %8s %6s %6s\n", "card / mode / asked", "got", "n",
                "xf_p50", "xf_p99", "xf_max", "wk_p50", "wk_p99", "wk_max", "1/4", "late", "late/h", "w20005",
                "w20006");
    struct Mode {
        int32_t code;
        const char* name;
        double period;
    };
    const Mode modes[] = {{3, "1080i50 YUV 4:2:2", 0.04}, {19, "2160p25 YUV 4:2:2", 0.04}};
    for (const bool recorder : {true, false}) {
        for (const Mode& m : modes) {
            for (const bool f : {true, false}) {
                if (f && !fifo) continue;
                OutputRow(recorder ? "Test Recorder" : "Virtual Output", recorder, m.code, m.name, m.period, f);
            }
        }
    }
    std::fprintf(gReport, "   w20005/w20006: the loop's own late (-20005) and missing-frame (-20006) warnings\n\n");
}

}  // namespace

// The engine's log lines go to videopath.log in the working folder; the tables to standard output.
int main() {
    const int report = ::dup(1);
    const int log = ::open("videopath.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (report < 0 || log < 0 || ::dup2(log, 1) < 0) {
        std::fprintf(stderr, "cannot redirect the engine's log to videopath.log\n");
        return 1;
    }
    ::close(log);
    gReport = ::fdopen(report, "w");
    std::setvbuf(gReport, nullptr, _IOLBF, 0);
    const char* only = std::getenv("CORVANE_BENCH_ONLY");  // "decode" or "output": one table
    if (only == nullptr || std::strcmp(only, "output") != 0) DecodeTable();
    if (only == nullptr || std::strcmp(only, "decode") != 0) OutputTable();
    std::fflush(stdout);
    std::fclose(gReport);
    return 0;
}
