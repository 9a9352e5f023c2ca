// Playout benchmark of the whole engine, through its C interface, on a 20-second 1080i50 ProRes 422
// clip with stereo sound (made with the ffmpeg command into the build tree on the first run):
//   - playout CPU: CPU seconds per minute of real-time playout onto "Virtual Output" and "Virtual
//     Audio Output", against the ffmpeg command and melt playing the same clip;
//   - throughput ceiling: the same playout with the Virtual Output's clock free-running, against
//     the ffmpeg command decoding as fast as it can. The output loop then never waits and is
//     always behind its clock, so it reports lateness all the time and skips the frames that
//     queue up: the figure is how fast the clip gets through reading and decoding;
//   - cue-to-air latency: from OS_Movie_Play to the first frame on the output, after a
//     OS_Movie_PrepareStart and from stopped;
//   - take-to-air latency: from OS_Track_StartForceSwitch to the new clip's first frame on the
//     output, taken while a clip plays, as the controller's take does;
//   - peak resident memory with the controller's engine sizes and with small ones.
// Every engine measurement runs in a fresh process (this program again, with --engine), so that
// each has its own peak memory and engine globals. In that process "Virtual Output" is the
// built-in card behind a thin layer that counts the clip frames it is given (every frame of the
// clip is a different picture; a flat picture is black or the stop colour). Run by hand:
// bench_playout [--runs N].
//
// bench_playout --busy-soak [--runs N] [--busy K] is the real-time soak instead: the clip N times
// back to back (3 by default: a minute) onto "Virtual Output" and "Virtual Audio Output" in real
// time with K busy processes beside it (15 by default, one spinning loop each), and what it cost
// on air: frames held and dropped, and the slots of the card's clock that got no frame in time.
//
// bench_playout --table [--runs N] prints the throughput table instead: real-time CPU against
// `ffmpeg -re`, free-running speed against `ffmpeg -i clip -f null -` and peak resident memory
// against the configured media memory, for 1080i50 ProRes 422, 2160p25 ProRes 422 HQ and 1080i50
// DVCPRO HD (each made once with the ffmpeg command), over N rounds (3 by default).
//
// bench_playout --soak [--minutes M] plays the 1080i50 ProRes clip over and over for M minutes
// (10.5 by default) in real time and prints the resident memory every 30 s against the configured
// media memory, with what the allocator holds: the bound is the media memory + 100 MiB at any time.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OSMovie.h"
#include "PlayoutGraph.h"
#include "platform/videoout/VideoOut.h"
#include "platform/videoout/VirtualOutput.h"

namespace {

constexpr const char* kStandard = "HD 1080i/50 (PAL)";
std::string gStandard = kStandard;  // the output standard of an engine process (--standard)
uint32_t gVideoDataRate = 0;        // its video data rate in bytes per second (--video-rate; 0: the controller's)
double gSoakMinutes = 10.5;         // length of the memory soak (--minutes)
constexpr double kClipSeconds = 20.0;
constexpr double kFrameSeconds = 0.04;
constexpr int kClipFrames = 500;
constexpr int kResultFd = 3;  // an engine process writes its results here

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double CpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// A "Key:  value kB" line of /proc/self/status in KiB (0 when /proc has none).
long StatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return 0;
}

// VmHWM of this process in KiB.
long PeakResidentKiB() { return StatusKiB("VmHWM"); }

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ---------------------------------------------------------------- child processes

struct ChildRun {
    bool ran = false;       // started and ended with status 0
    double wall = 0;        // seconds
    double cpu = 0;         // user + system seconds of the process and its threads
    long maxResidentKiB = 0;
    std::string output;     // what it wrote on the result descriptor
};

// Runs `argv` with stdin from /dev/null and stdout/stderr into `log`; measures it with wait4.
// With `results`, the child's descriptor 3 is a pipe whose contents come back in output.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& log, bool results = false) {
    ChildRun run;
    int pipeFds[2] = {-1, -1};
    if (results && pipe(pipeFds) != 0) return run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        if (results) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        return run;
    }
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (in > 2) close(in);
        if (out > 2) close(out);
        if (results) {
            // The pipe's own descriptors may be 3 or 4: move the writing end out of the way first.
            const int writer = fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 10);
            close(pipeFds[0]);
            close(pipeFds[1]);
            dup2(writer, kResultFd);
            close(writer);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (results) {
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
        close(pipeFds[0]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.wall = SecondsSince(start);
    run.cpu = CpuSeconds(usage);
    run.maxResidentKiB = usage.ru_maxrss;
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// "key value" lines; a key given more than once keeps every value.
std::map<std::string, std::vector<double>> ParseResults(const std::string& text) {
    std::map<std::string, std::vector<double>> values;
    std::istringstream in(text);
    std::string key;
    double value;
    while (in >> key >> value) values[key].push_back(value);
    return values;
}

// ---------------------------------------------------------------- counting what goes to air

namespace vo = platform::videoout;

// What the output thread was given, counted by the card layer below.
std::atomic<uint64_t> gClipFrames{0};   // transfers of a picture other than the one before it
std::atomic<uint64_t> gFlatFrames{0};   // transfers of a flat picture (black, stop colour)
std::atomic<uint64_t> gFlatAfterClip{0};  // flat transfers once a clip frame went out
std::atomic<uint64_t> gHeldTransfers{0};  // transfers of the clip picture before them again
std::atomic<uint64_t> gMissedSlots{0};    // slots of the card's clock that got no transfer

// A few bytes spread over the picture: equal for a repeat, different for the next frame of
// the (noisy) clip; all the same for a flat picture.
struct Fingerprint {
    uint64_t hash = 0;
    bool flat = true;
};
Fingerprint FingerprintOf(const vo::Surface& frame) {
    Fingerprint f;
    f.hash = 1469598103934665603ULL;
    const int bpp = vo::bytesPerPixel(frame.pixelFormat);
    if (frame.pixels == nullptr || bpp == 0 || frame.width < 2 || frame.height < 1) return f;
    const auto* base = static_cast<const uint8_t*>(frame.pixels);
    uint32_t first = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t y = static_cast<int32_t>((static_cast<int64_t>(frame.height) * (2 * i + 1)) / 128);
        const int32_t x = static_cast<int32_t>((static_cast<int64_t>(frame.width / 2) * ((37 * i) % 64)) / 64) * 2;
        uint32_t pixel = 0;
        std::memcpy(&pixel, base + static_cast<ptrdiff_t>(y) * frame.rowBytes + x * bpp, sizeof pixel);
        if (i == 0) first = pixel;
        else if (pixel != first) f.flat = false;
        for (int b = 0; b < 4; ++b) {
            f.hash ^= (pixel >> (8 * b)) & 0xff;
            f.hash *= 1099511628211ULL;
        }
    }
    return f;
}

// The built-in "Virtual Output" with a counter on its transfers; everything else is the card's.
class CountingOutput final : public vo::Output {
public:
    CountingOutput(std::shared_ptr<vo::Driver> driver, std::unique_ptr<vo::Output> card)
        : Output(std::move(driver)), card_(std::move(card)) {}
    ~CountingOutput() override { endIfBegun(); }

    bool hasClock() const override { return card_->hasClock(); }
    vo::Status readClock(vo::ClockReading* reading) override { return card_->readClock(reading); }
    vo::Status frameBuffer(vo::FrameBufferInfo* info) override { return card_->frameBuffer(info); }
    vo::Status transfer(const vo::Surface& frame) override {
        const vo::Status status = card_->transfer(frame);
        if (status != vo::Status::ok) return status;
        // The slot of the card's clock (1000 units a frame): slots between two transfers went
        // by without a frame, the card showing the one before again.
        vo::ClockReading now;
        if (card_->readClock(&now) == vo::Status::ok) {
            const int64_t slot = now.value / 1000;
            if (haveSlot_ && slot > lastSlot_ + 1) gMissedSlots.fetch_add(static_cast<uint64_t>(slot - lastSlot_ - 1));
            haveSlot_ = true;
            lastSlot_ = slot;
        }
        const Fingerprint f = FingerprintOf(frame);
        if (f.flat) {
            gFlatFrames.fetch_add(1, std::memory_order_relaxed);
            if (gClipFrames.load(std::memory_order_relaxed) > 0) gFlatAfterClip.fetch_add(1, std::memory_order_relaxed);
        } else if (!havePrevious_ || f.hash != previous_) {
            gClipFrames.fetch_add(1, std::memory_order_relaxed);
        } else {
            gHeldTransfers.fetch_add(1, std::memory_order_relaxed);
        }
        havePrevious_ = !f.flat;
        previous_ = f.hash;
        return status;
    }
    vo::Status setCaptionCallback(vo::CaptionCallback callback, void* reference) override {
        return card_->setCaptionCallback(callback, reference);
    }
    vo::OutputStatistics statistics() const override { return card_->statistics(); }

protected:
    vo::Status onSetDisplayMode(int modeNumber) override { return card_->setDisplayMode(modeNumber); }
    vo::Status onBegin() override {
        havePrevious_ = false;
        haveSlot_ = false;
        return card_->begin();
    }
    vo::Status onEnd() override { return card_->end(); }

private:
    std::unique_ptr<vo::Output> card_;
    bool havePrevious_ = false;  // output thread
    uint64_t previous_ = 0;
    bool haveSlot_ = false;
    int64_t lastSlot_ = 0;
};

class CountingDriver final : public vo::Driver {
public:
    explicit CountingDriver(std::shared_ptr<vo::Driver> card)
        : Driver(card->identity(), card->modes()), card_(std::move(card)) {}

protected:
    std::unique_ptr<vo::Output> createOutput() override {
        std::unique_ptr<vo::Output> card;
        if (card_->open(&card) != vo::Status::ok) return nullptr;
        return std::make_unique<CountingOutput>(shared_from_this(), std::move(card));
    }

private:
    std::shared_ptr<vo::Driver> card_;
};

// Puts the counting layer in front of "Virtual Output" (before the engine lists the outputs).
bool CountVirtualOutputFrames() {
    vo::Registry& registry = vo::Registry::shared();
    std::shared_ptr<vo::Driver> card = registry.findBySubtype(vo::kSubtypeVirtualOutput);
    if (card == nullptr) return false;
    std::vector<std::shared_ptr<vo::Driver>> drivers;
    for (size_t i = 0; i < registry.count(); ++i) drivers.push_back(registry.driverAt(i));
    registry.clear();
    for (auto& d : drivers) registry.add(d == card ? std::make_shared<CountingDriver>(card) : d);
    return true;
}

// ---------------------------------------------------------------- the engine process

std::atomic<int> gWarnings{0}, gErrors{0};
std::string gFirstError;
std::mutex gFirstErrorMutex;

void CountReport(OS_MovieRecord, OS_TrackRecord, OS_Movie_ClipReference, OS_Movie_ErrorType kind, OS_Movie_Error_ID id,
                 double, const char* format, va_list arguments) {
    if (kind == kOS_Movie_ErrorType_Warning) {
        gWarnings.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (gErrors.fetch_add(1) == 0) {
        char text[512];
        std::vsnprintf(text, sizeof text, format != nullptr ? format : "", arguments);
        std::lock_guard<std::mutex> lock(gFirstErrorMutex);
        gFirstError = std::to_string(id) + " " + text;
    }
}

struct EngineSetup {
    char output[256] = {}, mode[256] = {};
};

int EngineFail(const std::string& what, int32_t status) {
    std::fprintf(stderr, "bench_playout engine: %s failed (status %d)\n", what.c_str(), static_cast<int>(status));
    return 1;
}

void Result(const char* key, double value) { dprintf(kResultFd, "%s %.6f\n", key, value); }

playout::EngineSizes SmallSizes() {
    playout::EngineSizes z;
    z.synchronizers = 8;
    z.minimumReadAhead = 0.2;
    z.maximumReadAhead = 1.0;
    z.audioDataRate = 1048576;
    z.videoDataRate = 8388608;
    z.videoFrameBuffers = 4;
    z.audioBuffer = 0.5;
    z.queueEntries = 1024;
    return z;
}

// One engine object with the controller's graph on the Virtual outputs, deleted with this.
struct Session {
    OS_MovieRecord movie = nullptr;
    playout::Playlist list;

    // The playlist is `clip` `count` times (clip n has the reference ReferenceFor(n)).
    int32_t Open(const playout::EngineSizes& sizes, const EngineSetup& setup, const std::string& clip, int count = 1) {
        list.clips.assign(static_cast<size_t>(count), clip);
        if (int32_t s = playout::CreateMovie(sizes, &CountReport, &movie); s != 0) return EngineFail("OS_Movie_Create", s);
        std::string step;
        if (int32_t s = playout::BuildGraph(movie, list, gStandard.c_str(), setup.output, setup.mode, "Virtual Audio Output", &step);
            s != 0)
            return EngineFail(step, s);
        return 0;
    }
    ~Session() {
        if (movie != nullptr) {
            OS_Movie_Stop(movie);
            OS_Movie_Delete(&movie);
        }
    }
    // Seconds of clip `clip` on air so far (0 before its first frame); `onAir` tells whether the
    // video track shows it.
    double OnAir(bool* playing = nullptr, bool* onAir = nullptr, int clip = 0) {
        bool p = false;
        void* reference = nullptr;
        double time = 0;
        OS_Track_GetInfo(list.video, &p, &reference, &time);
        if (playing != nullptr) *playing = p;
        if (onAir != nullptr) *onAir = reference == playout::ReferenceFor(clip);
        return reference == playout::ReferenceFor(clip) ? time : 0.0;
    }
    // The clip on air (-1 for none) and its seconds on air.
    int ClipOnAir(double* time) {
        bool p = false;
        void* reference = nullptr;
        *time = 0;
        OS_Track_GetInfo(list.video, &p, &reference, time);
        return reference != nullptr ? static_cast<int>(reinterpret_cast<intptr_t>(reference)) - 1 : -1;
    }
};

// Plays the clip once to its end from PrepareStart, idling every 0.04 s as the controller does.
// The end is when the video track stops or no longer shows the clip after it did (the track
// does not always stop after the last clip, see the report of the run). Results: the CPU and
// wall seconds from PrepareStart to the end, the frames that went to air, the reports and the
// peak resident memory. This thread looks at the track every `look`: in real time at the
// controller's own tick (the CPU is the figure, and a look every 2 ms would add the bench's own
// wake-ups to it); free-running every 2 ms (the wall time is the figure).
int PlayOnce(const playout::EngineSizes& sizes, const EngineSetup& setup, const std::string& clip, int count = 1,
             std::chrono::milliseconds look = std::chrono::milliseconds(40)) {
    Session session;
    if (int32_t s = session.Open(sizes, setup, clip, count); s != 0) return s;
    const double cpu0 = ProcessCpuSeconds();
    const auto start = Clock::now();
    if (int32_t s = OS_Movie_PrepareStart(session.movie, false, true); s != 0) return EngineFail("OS_Movie_PrepareStart", s);
    if (int32_t s = OS_Movie_Play(session.movie, true); s != 0) return EngineFail("OS_Movie_Play", s);
    double onAir = 0, firstFrame = -1, wall = -1, cpu = 0;
    int stoppedByItself = 0;
    auto nextIdle = Clock::now();
    auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kClipSeconds * 2 * count + 20));
    while (Clock::now() < deadline) {
        if (Clock::now() >= nextIdle) {
            OS_Movie_DoIdle(session.movie);
            nextIdle += std::chrono::milliseconds(40);
        }
        bool playing = false, showing = false;
        // The playlist's last clip (the only one but in a soak) on air, or the first before.
        const double t = session.OnAir(&playing, &showing, count - 1);
        double any = 0;
        const int onClip = session.ClipOnAir(&any);
        if (onClip >= 0 && any > 0 && firstFrame < 0) firstFrame = SecondsSince(start);
        if (onClip >= 0 && onClip < count - 1) showing = true;
        onAir = std::max(onAir, t);
        if (!playing) {
            stoppedByItself = 1;
            break;
        }
        // The clip's time ends when it leaves the air; the engine then ends the playout by
        // itself within a few idle calls (given 2 s here).
        if (!showing && firstFrame >= 0 && wall < 0) {
            wall = SecondsSince(start);
            cpu = ProcessCpuSeconds() - cpu0;
            const auto grace = Clock::now() + std::chrono::seconds(2);
            if (grace < deadline) deadline = grace;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(look, std::max<Clock::duration>(nextIdle - Clock::now(), {})));
    }
    if (wall < 0) {
        wall = SecondsSince(start);
        cpu = ProcessCpuSeconds() - cpu0;
    }
    if (int32_t s = OS_Movie_Stop(session.movie); s != 0) return EngineFail("OS_Movie_Stop", s);
    Result("wall", wall);
    Result("cpu", cpu);
    Result("frames", static_cast<double>(gClipFrames.load()));
    Result("held", static_cast<double>(gHeldTransfers.load()));
    Result("missed_slots", static_cast<double>(gMissedSlots.load()));
    Result("on_air_seconds", onAir);
    Result("first_frame", firstFrame);
    Result("track_stopped", stoppedByItself);
    Result("warnings", gWarnings.load());
    Result("errors", gErrors.load());
    Result("peak_kib", static_cast<double>(PeakResidentKiB()));
    return 0;
}

// Cue-to-air: from OS_Movie_Play to the first frame on the output (the clip's time on air
// leaves 0), with the idle loop running from the Play on, every `idle` (the controller: 40 ms).
// A prepared start first lets the engine cue the clip for two seconds.
int CueRuns(bool prepared, std::chrono::microseconds idle, int runs, const EngineSetup& setup, const std::string& clip) {
    for (int run = 0; run < runs; ++run) {
        Session session;
        if (int32_t s = session.Open(playout::EngineSizes{}, setup, clip); s != 0) return s;
        if (prepared) {
            if (int32_t s = OS_Movie_PrepareStart(session.movie, false, true); s != 0)
                return EngineFail("OS_Movie_PrepareStart", s);
            const auto cued = Clock::now() + std::chrono::seconds(2);
            while (Clock::now() < cued) {
                OS_Movie_DoIdle(session.movie);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        }
        const auto start = Clock::now();
        if (int32_t s = OS_Movie_Play(session.movie, true); s != 0) return EngineFail("OS_Movie_Play", s);
        auto nextIdle = start;
        double latency = -1;
        while (SecondsSince(start) < 10.0) {
            if (Clock::now() >= nextIdle) {
                OS_Movie_DoIdle(session.movie);
                nextIdle += idle;
            }
            if (session.OnAir() > 0) {
                latency = SecondsSince(start);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        Result("latency", latency);
    }
    Result("errors", gErrors.load());
    return 0;
}

// Take-to-air: a playout of the clip over and over, with a take every 2 s of air time: from
// OS_Track_StartForceSwitch (the controller then names the next clip, and OS_Track_ForceSwitch
// cuts to it) to that clip's first frame on the output (its time on air leaves 0), measured the
// way cue-to-air is, with the idle loop every 0.04 s. Also the flat (black) frames that went to
// air between the first clip frame and the end.
int TakeRuns(int runs, const EngineSetup& setup, const std::string& clip) {
    Session session;
    if (int32_t s = session.Open(playout::EngineSizes{}, setup, clip, runs + 1); s != 0) return s;
    if (int32_t s = OS_Movie_PrepareStart(session.movie, false, true); s != 0) return EngineFail("OS_Movie_PrepareStart", s);
    if (int32_t s = OS_Movie_Play(session.movie, true); s != 0) return EngineFail("OS_Movie_Play", s);
    auto nextIdle = Clock::now();
    auto idle = [&] {
        if (Clock::now() >= nextIdle) {
            OS_Movie_DoIdle(session.movie);
            nextIdle += std::chrono::milliseconds(40);
        }
    };
    // Waits up to `bound` seconds for a clip other than `old` to be on air; the seconds waited
    // (-1 when none came) and that clip in `shown`.
    auto waitOnAir = [&](int old, Clock::time_point from, double bound, int* shown) {
        while (SecondsSince(from) < bound) {
            idle();
            double time = 0;
            const int clipIndex = session.ClipOnAir(&time);
            if (clipIndex >= 0 && clipIndex != old && time > 0) {
                *shown = clipIndex;
                return SecondsSince(from);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return -1.0;
    };
    int current = -1;
    if (waitOnAir(-1, Clock::now(), 10.0, &current) < 0) return EngineFail("the first clip going to air", -1);
    int wrong = 0;
    for (int take = 1; take <= runs; ++take) {
        const auto onAirSince = Clock::now();
        while (SecondsSince(onAirSince) < 2.0) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto start = Clock::now();
        if (int32_t s = OS_Track_StartForceSwitch(session.list.video); s != 0)
            return EngineFail("OS_Track_StartForceSwitch", s);
        {
            std::lock_guard<std::mutex> lock(session.list.mutex);
            session.list.next = take;
        }
        if (int32_t s = OS_Track_ForceSwitch(session.list.video, true); s != 0) return EngineFail("OS_Track_ForceSwitch", s);
        int shown = -1;
        const double latency = waitOnAir(current, start, 10.0, &shown);
        if (latency < 0) {
            Result("take", -1);
            break;
        }
        // Another clip than the one named is a wrong take, not a latency.
        if (shown == take) Result("take", latency);
        else ++wrong;
        current = shown;
    }
    Result("wrong_clip", wrong);
    Result("flat_after_clip", static_cast<double>(gFlatAfterClip.load()));
    Result("errors", gErrors.load());
    return 0;
}

// Memory soak: the clip gSoakMinutes long over and over (one playlist), from PrepareStart in real
// time, idling every 0.04 s as the controller does; every 30 s of playout a sample of the resident
// memory, its peak, and what the allocator has taken from the system (arenas and mapped blocks)
// and holds free in its arenas.
int SoakRun(const EngineSetup& setup, const std::string& clip) {
    const int count = static_cast<int>(gSoakMinutes * 60.0 / kClipSeconds) + 1;
    Session session;
    if (int32_t s = session.Open(playout::EngineSizes{}, setup, clip, count); s != 0) return s;
    if (int32_t s = OS_Movie_PrepareStart(session.movie, false, true); s != 0) return EngineFail("OS_Movie_PrepareStart", s);
    if (int32_t s = OS_Movie_Play(session.movie, true); s != 0) return EngineFail("OS_Movie_Play", s);
    const auto start = Clock::now();
    auto nextIdle = start;
    double nextSample = 0;
    auto sample = [&](double t) {
        const struct mallinfo2 m = mallinfo2();
        const double mib = 1.0 / 1024.0;
        Result("soak_t", t);
        Result("soak_rss", static_cast<double>(StatusKiB("VmRSS")) * mib);
        Result("soak_hwm", static_cast<double>(StatusKiB("VmHWM")) * mib);
        Result("soak_malloc", static_cast<double>(m.arena + m.hblkhd) * mib * mib);
        Result("soak_malloc_free", static_cast<double>(m.fordblks) * mib * mib);
        double clipTime = 0;
        Result("soak_clip", session.ClipOnAir(&clipTime));
        std::printf("%6.0f s  RSS %7.1f MiB  peak %7.1f MiB  malloc %7.1f MiB (free in arenas %7.1f MiB)\n", SecondsSince(start),
                    static_cast<double>(StatusKiB("VmRSS")) * mib, static_cast<double>(StatusKiB("VmHWM")) * mib,
                    static_cast<double>(m.arena + m.hblkhd) * mib * mib, static_cast<double>(m.fordblks) * mib * mib);
        std::fflush(stdout);
    };
    while (SecondsSince(start) < gSoakMinutes * 60.0) {
        const double t = SecondsSince(start);
        if (t >= nextSample) {
            sample(t);
            nextSample += 30.0;
        }
        if (Clock::now() >= nextIdle) {
            OS_Movie_DoIdle(session.movie);
            nextIdle += std::chrono::milliseconds(40);
        }
        bool playing = false;
        session.OnAir(&playing);
        if (!playing) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sample(SecondsSince(start));
    Result("frames", static_cast<double>(gClipFrames.load()));
    Result("errors", gErrors.load());
    return 0;
}

int EngineMain(const std::string& what, const std::string& clip, const std::string& folder, int runs) {
    if (what == "free") platform::videoout::setVirtualOutputClock(platform::videoout::VirtualClock::freeRunning);
    if (!CountVirtualOutputFrames()) return EngineFail("finding \"Virtual Output\" among the drivers", -1);
    std::string failed;
    if (int32_t s = playout::RegisterStandards(&failed); s != 0) return EngineFail("registering " + failed, s);
    const std::string logs = folder + "/Logs-" + what;
    if (int32_t s = OS_Debug_Init("bench", logs.c_str(), "Playout_LOG_", "Playout_ERR_", true); s != 0)
        return EngineFail("OS_Debug_Init", s);
    if (int32_t s = OS_Output_BuildVideoInfo(); s != 0) return EngineFail("OS_Output_BuildVideoInfo", s);
    if (int32_t s = OS_Output_BuildAudioInfo(); s != 0) return EngineFail("OS_Output_BuildAudioInfo", s);
    EngineSetup setup;
    if (!playout::FindVideoOutput(gStandard.c_str(), "Virtual Output", setup.output, setup.mode))
        return EngineFail("finding \"Virtual Output\" for " + gStandard, -1);
    int status = 0;
    playout::EngineSizes sizes;
    if (gVideoDataRate > 0) sizes.videoDataRate = gVideoDataRate;
    if (what == "realtime")
        status = PlayOnce(sizes, setup, clip);
    else if (what == "free")
        status = PlayOnce(sizes, setup, clip, 1, std::chrono::milliseconds(2));
    else if (what == "busy-soak")
        status = PlayOnce(sizes, setup, clip, runs);
    else if (what == "small")
        status = PlayOnce(SmallSizes(), setup, clip);
    else if (what == "cue-prepared")
        status = CueRuns(true, std::chrono::milliseconds(40), runs, setup, clip);
    else if (what == "cue-stopped")
        status = CueRuns(false, std::chrono::milliseconds(40), runs, setup, clip);
    else if (what == "cue-stopped-busy-idle")
        status = CueRuns(false, std::chrono::milliseconds(1), runs, setup, clip);
    else if (what == "take")
        status = TakeRuns(runs, setup, clip);
    else if (what == "soak")
        status = SoakRun(setup, clip);
    else
        status = EngineFail("unknown engine run " + what, -1);
    {
        std::lock_guard<std::mutex> lock(gFirstErrorMutex);
        if (!gFirstError.empty()) std::fprintf(stderr, "first engine error: %s\n", gFirstError.c_str());
    }
    OS_Movie_Delete_Globals();
    OS_Output_ReleaseAudioInfo();
    OS_Output_ReleaseVideoInfo();
    return status;
}

// ---------------------------------------------------------------- the benchmark

bool MakeClip(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::printf("Making the clip (once; about two minutes): %s\n", path.c_str());
    std::fflush(stdout);
    const std::string part = path + ".part.mov";
    // Noise keeps the picture near ProRes 422's nominal data rate (about 120 Mb/s at 1080i50).
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
        "'testsrc2=s=1920x1080:r=25:d=20,noise=alls=12:allf=t,format=yuv422p10le' "
        "-f lavfi -i 'sine=frequency=1000:sample_rate=48000:duration=20' -map 0:v -map 1:a "
        "-c:v prores_ks -profile:v 2 -flags +ildct+ilme -field_order tt -vendor apl0 "
        "-c:a pcm_s16le -ac 2 -f mov " +
        Quote(part);
    return std::system(command.c_str()) == 0 && std::rename(part.c_str(), path.c_str()) == 0;
}

bool OnPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double First(const std::map<std::string, std::vector<double>>& r, const char* key) {
    auto it = r.find(key);
    return it == r.end() || it->second.empty() ? -1 : it->second.front();
}

double PerMinute(double cpu) { return cpu * 60.0 / kClipSeconds; }


// ---------------------------------------------------------------- the throughput table

// One clip of the throughput table: made once with the ffmpeg command (20 s with stereo sound)
// and played on the output standard of its own picture.
struct TableClip {
    const char* label;
    const char* file;
    const char* standard;
    int width, height;   // of the output standard
    uint32_t videoDataRate;  // the engine's size for it: the controller's 25 MiB/s, or enough for the clip
    const char* source;  // the lavfi picture
    const char* coding;  // ffmpeg's video coding options
};

// Noise keeps each picture near its coding's nominal data rate. ProRes 422 HQ at 2160p25 is about
// 92 MB/s: the controller's 25 MiB/s heap holds too little of it to cue both tracks, so that
// clip plays with a video heap sized for 100 MiB/s.
const TableClip kTableClips[] = {
    {"1080i50 ProRes 422", "clip-1080i50-prores422-20s.mov", "HD 1080i/50 (PAL)", 1920, 1080, 26214400,
     "testsrc2=s=1920x1080:r=25:d=20,noise=alls=12:allf=t,format=yuv422p10le",
     "-c:v prores_ks -profile:v 2 -flags +ildct+ilme -field_order tt -vendor apl0"},
    {"2160p25 ProRes 422 HQ", "clip-2160p25-prores422hq-20s.mov", "4K 2160p25", 3840, 2160, 104857600,
     "testsrc2=s=3840x2160:r=25:d=20,noise=alls=12:allf=t,format=yuv422p10le",
     "-c:v prores_ks -profile:v 3 -vendor apl0"},
    {"1080i50 DVCPRO HD", "clip-1080i50-dvcprohd-20s.mov", "HD 1080i/50 (PAL)", 1920, 1080, 26214400,
     "testsrc2=s=1440x1080:r=25:d=20,noise=alls=12:allf=t,format=yuv422p",
     "-c:v dvvideo -tag:v dvh5 -flags +ildct+ilme -field_order tt"},
};

bool MakeTableClip(const TableClip& c, const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::printf("Making the clip (once): %s\n", path.c_str());
    std::fflush(stdout);
    const std::string part = path + ".part.mov";
    const std::string command = std::string("ffmpeg -nostdin -y -loglevel error -f lavfi -i ") + Quote(c.source) +
                                " -f lavfi -i 'sine=frequency=1000:sample_rate=48000:duration=20' -map 0:v -map 1:a " +
                                c.coding + " -c:a pcm_s16le -ac 2 -f mov " + Quote(part);
    return std::system(command.c_str()) == 0 && std::rename(part.c_str(), path.c_str()) == 0;
}

// The media memory the controller's sizes give an engine playing on `c`'s standard: the video and
// audio heaps (each its data rate over the maximum read-ahead plus 3 s, touched when they are
// made), the video track's frame buffers (the configured ones and 2 in reserve, '2vuy' at the
// output's size) and the audio track's 30 rings of the audio buffer's seconds of float32 stereo
// at 48 kHz. A ring is one memory mapped twice, and the kernel counts its pages in the resident
// size once for each view, so the rings are counted twice here too.
double ConfiguredMediaMiB(const TableClip& c) {
    playout::EngineSizes z;
    z.videoDataRate = c.videoDataRate;
    const double heaps = (static_cast<double>(z.videoDataRate) + z.audioDataRate) * (z.maximumReadAhead + 3.0);
    const double frames = (z.videoFrameBuffers + 2.0) * c.width * c.height * 2.0;
    const double rings = 2.0 * 30 * 48000.0 * 2 * 4 * z.audioBuffer;
    return (heaps + frames + rings) / (1024.0 * 1024.0);
}

// For every clip, `repeats` rounds of: ffmpeg -re and the engine in real time, ffmpeg decoding
// as fast as it can and the engine free-running. Each ratio is taken within one round (both sides
// on the same machine load), and the table shows the median of the rounds.
int ThroughputTable(const std::string& self, const std::string& folder, int repeats) {
    struct Row {
        std::vector<double> realTime, freeRunning, engineCpu, ffmpegCpu, engineWall, ffmpegWall, peakMiB, frames, errors;
        double configured = 0;
        bool ran = true;
    };
    std::vector<Row> rows(std::size(kTableClips));
    for (size_t i = 0; i < std::size(kTableClips); ++i) {
        const TableClip& c = kTableClips[i];
        const std::string clip = folder + "/" + c.file;
        if (!MakeTableClip(c, clip)) {
            std::fprintf(stderr, "bench_playout: the ffmpeg command could not make %s\n", clip.c_str());
            return 1;
        }
        rows[i].configured = ConfiguredMediaMiB(c);
    }
    auto engine = [&](const TableClip& c, const std::string& what, Row& row) {
        const std::string clip = folder + "/" + c.file;
        ChildRun r = RunChild({self, "--engine", what, clip, "--standard", c.standard, "--video-rate",
                               std::to_string(c.videoDataRate), "--folder", folder},
                              folder + "/table-engine-" + what + ".log", true);
        if (!r.ran) {
            row.ran = false;
            std::printf("  ** engine run %s of %s failed: see %s/table-engine-%s.log\n", what.c_str(), c.label,
                        folder.c_str(), what.c_str());
        }
        return ParseResults(r.output);
    };
    auto tool = [&](const std::vector<std::string>& argv, Row& row) {
        ChildRun r = RunChild(argv, folder + "/table-ffmpeg.log");
        if (!r.ran) row.ran = false;
        return r;
    };
    for (int round = 1; round <= repeats; ++round) {
        for (size_t i = 0; i < std::size(kTableClips); ++i) {
            const TableClip& c = kTableClips[i];
            Row& row = rows[i];
            const std::string clip = folder + "/" + c.file;
            std::printf("  round %d of %d: %s\n", round, repeats, c.label);
            std::fflush(stdout);
            const ChildRun re = tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", clip, "-f", "null", "-"}, row);
            const auto rt = engine(c, "realtime", row);
            const ChildRun fast = tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", clip, "-f", "null", "-"}, row);
            const auto free = engine(c, "free", row);
            const double cpu = First(rt, "cpu"), wall = First(free, "wall");
            if (re.cpu > 0 && cpu > 0) row.realTime.push_back(cpu / re.cpu);
            if (wall > 0 && fast.wall > 0) row.freeRunning.push_back(fast.wall / wall);
            row.engineCpu.push_back(cpu);
            row.ffmpegCpu.push_back(re.cpu);
            row.engineWall.push_back(wall);
            row.ffmpegWall.push_back(fast.wall);
            row.peakMiB.push_back(First(rt, "peak_kib") / 1024.0);
            row.frames.push_back(First(rt, "frames"));
            row.errors.push_back(First(rt, "errors") + First(free, "errors"));
        }
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nThroughput, medians of %d rounds (each ratio within one round; load average %.1f at the end, the\n"
                "machine is shared, so only the ratios mean anything)\n",
                repeats, load[0]);
    std::printf("  %-24s %10s %10s %10s %10s %10s %10s %8s\n", "clip", "real-time", "free-run", "peak RSS", "media",
                "excess", "engine", "frames");
    std::printf("  %-24s %10s %10s %10s %10s %10s %10s %8s\n", "", "CPU/ffmpeg", "ffmpeg/us", "MiB", "MiB", "MiB",
                "CPU-s/20s", "on air");
    for (size_t i = 0; i < std::size(kTableClips); ++i) {
        const Row& row = rows[i];
        const double peak = Median(row.peakMiB);
        std::printf("  %-24s %10.2f %10.2f %10.1f %10.1f %10.1f %10.1f %8.0f%s\n", kTableClips[i].label,
                    Median(row.realTime), Median(row.freeRunning), peak, row.configured, peak - row.configured,
                    Median(row.engineCpu), Median(row.frames), row.ran ? "" : "  (a run failed)");
    }
    std::printf("\n  %-24s %10s %10s %10s %10s\n", "clip", "engine s", "ffmpeg s", "eng CPU-s", "ffm -re CPU");
    for (size_t i = 0; i < std::size(kTableClips); ++i) {
        const Row& row = rows[i];
        std::printf("  %-24s %10.2f %10.2f %10.1f %10.1f   (free-running wall; real-time CPU)\n", kTableClips[i].label,
                    Median(row.engineWall), Median(row.ffmpegWall), Median(row.engineCpu), Median(row.ffmpegCpu));
    }
    std::printf("\n  every round, real-time CPU ratio / free-running speed ratio:\n");
    for (size_t i = 0; i < std::size(kTableClips); ++i) {
        std::printf("  %-24s", kTableClips[i].label);
        for (size_t k = 0; k < rows[i].realTime.size() && k < rows[i].freeRunning.size(); ++k)
            std::printf("  %.2f/%.2f", rows[i].realTime[k], rows[i].freeRunning[k]);
        std::printf("\n");
    }
    std::printf("  goals: real-time CPU at most 1.2 x ffmpeg -re; free-running at least 0.9 x ffmpeg's speed; peak\n"
                "  RSS at most the media memory (heaps + frame buffers + audio rings as counted) + 100 MiB\n");
    bool ran = true;
    for (const Row& row : rows) ran = ran && row.ran;
    return ran ? 0 : 1;
}

// The memory soak: one engine process playing for gSoakMinutes; its samples against the media
// memory of the controller's sizes on 1080i50.
int MemorySoak(const std::string& self, const std::string& folder) {
    const TableClip& c = kTableClips[0];
    const std::string clip = folder + "/" + c.file;
    if (!MakeTableClip(c, clip)) {
        std::fprintf(stderr, "bench_playout: the ffmpeg command could not make %s\n", clip.c_str());
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("Memory soak: %s over and over for %.1f minutes in real time (load average %.1f at the start)\n",
                c.label, gSoakMinutes, load[0]);
    std::fflush(stdout);
    char minutes[32];
    std::snprintf(minutes, sizeof minutes, "%.3f", gSoakMinutes);
    const ChildRun r = RunChild({self, "--engine", "soak", clip, "--standard", c.standard, "--video-rate",
                                 std::to_string(c.videoDataRate), "--folder", folder, "--minutes", minutes},
                                folder + "/soak-engine.log", true);
    const auto v = ParseResults(r.output);
    const double media = ConfiguredMediaMiB(c);
    auto at = [&](const char* key, size_t i) {
        auto it = v.find(key);
        return it != v.end() && i < it->second.size() ? it->second[i] : -1.0;
    };
    const size_t n = v.count("soak_t") ? v.at("soak_t").size() : 0;
    std::printf("  %8s %10s %10s %10s %10s %12s %6s\n", "minute", "RSS MiB", "peak MiB", "excess", "malloc", "malloc free", "clip");
    double worst = 0;
    for (size_t i = 0; i < n; ++i) {
        const double peak = at("soak_hwm", i);
        worst = std::max(worst, peak);
        std::printf("  %8.1f %10.1f %10.1f %10.1f %10.1f %12.1f %6.0f\n", at("soak_t", i) / 60.0, at("soak_rss", i), peak,
                    peak - media, at("soak_malloc", i), at("soak_malloc_free", i), at("soak_clip", i));
    }
    getloadavg(load, 3);
    std::printf("  media memory (heaps + frame buffers + audio rings) %.1f MiB; peak RSS %.1f MiB = media + %.1f MiB "
                "(bound: + 100 MiB); frames on air %.0f, errors %.0f; load average %.1f at the end\n",
                media, worst, worst - media, First(v, "frames"), First(v, "errors"), load[0]);
    if (!r.ran) std::printf("  ** the engine run failed: see %s/soak-engine.log\n", folder.c_str());
    return r.ran && n > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = std::string(CORVANE_BENCH_DIR) + "/playout-media";
    int runs = 7;
    bool runsGiven = false;
    bool takesOnly = false, table = false, soak = false, busySoak = false;
    int busy = 15;
    std::string engine, clip;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--engine" && i + 2 < argc) {
            engine = argv[++i];
            clip = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            runsGiven = true;
        } else if (a == "--folder" && i + 1 < argc) {
            folder = argv[++i];
        } else if (a == "--takes") {
            takesOnly = true;
        } else if (a == "--table") {
            table = true;
        } else if (a == "--soak") {
            soak = true;
        } else if (a == "--minutes" && i + 1 < argc) {
            gSoakMinutes = std::max(0.5, std::atof(argv[++i]));
        } else if (a == "--busy-soak") {
            busySoak = true;
        } else if (a == "--busy" && i + 1 < argc) {
            busy = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--standard" && i + 1 < argc) {
            gStandard = argv[++i];
        } else if (a == "--video-rate" && i + 1 < argc) {
            gVideoDataRate = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--folder DIR] [--takes (take-to-air only)] [--table (throughput of three "
                         "clips, N rounds; default 3)] [--soak [--minutes M] (memory over M minutes; default 10.5)] "
                         "[--busy-soak (the clip N times in real time; default 3) [--busy K (busy processes beside it; "
                         "default 15)]]\n", argv[0]);
            return 2;
        }
    }
    if (!engine.empty()) return EngineMain(engine, clip, folder, runs);

    if (std::system(("mkdir -p " + Quote(folder)).c_str()) != 0) return 1;
    if (table || soak) {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        return table ? ThroughputTable(self, folder, runsGiven ? runs : 3) : MemorySoak(self, folder);
    }
    clip = folder + "/clip-1080i50-prores422-20s.mov";
    if (!MakeClip(clip)) {
        std::fprintf(stderr, "bench_playout: the ffmpeg command could not make %s\n", clip.c_str());
        return 1;
    }
    std::printf("Clip: %s\n      1920x1080 interlaced (top field first) 25 fps, ProRes 422, 20 s, stereo PCM\n",
                clip.c_str());
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("Host: %ld processors online, load average %.1f at the start\n", sysconf(_SC_NPROCESSORS_ONLN), load[0]);
    std::fflush(stdout);

    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    auto engineRun = [&](const std::string& what) {
        std::printf("  running the engine: %s\n", what.c_str());
        std::fflush(stdout);
        ChildRun r = RunChild({self, "--engine", what, clip, "--runs", std::to_string(runs), "--folder", folder},
                              folder + "/engine-" + what + ".log", true);
        if (!r.ran) std::printf("  ** engine run %s failed: see %s/engine-%s.log\n", what.c_str(), folder.c_str(), what.c_str());
        return std::make_pair(r, ParseResults(r.output));
    };
    auto toolRun = [&](const char* label, const std::vector<std::string>& argv) {
        std::printf("  running %s\n", label);
        std::fflush(stdout);
        ChildRun r = RunChild(argv, folder + "/" + label + ".log");
        if (!r.ran) std::printf("  ** %s failed: see %s/%s.log\n", label, folder.c_str(), label);
        return r;
    };

    // Take-to-air, in milliseconds and frames, against the goal of 3 frames.
    auto printTakes = [&](const std::map<std::string, std::vector<double>>& results) {
        std::printf("\nTake-to-air latency (OS_Track_StartForceSwitch, the next clip named, OS_Track_ForceSwitch, to\n"
                    "that clip's first frame on Virtual Output; a take every 2 s of air, idle every 0.04 s), %d takes\n",
                    runs);
        std::printf("  %-58s %8s %8s %8s\n", "", "median ms", "max ms", "frames");
        auto it = results.find("take");
        std::vector<double> ms;
        int missed = 0;
        if (it != results.end())
            for (double v : it->second) {
                if (v < 0) ++missed;
                else ms.push_back(v * 1000);
            }
        const double worst = ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end());
        std::printf("  %-58s %8.1f %8.1f %8.2f\n", "take while a clip plays (median, worst in frames)", Median(ms), worst,
                    worst / (kFrameSeconds * 1000));
        std::printf("  every take (ms):");
        for (double v : ms) std::printf(" %.1f", v);
        const double wrong = First(results, "wrong_clip");
        std::printf("\n  worst take %.2f frames (goal at most 3: %s)%s; takes that put another clip on air than the one "
                    "named: %.0f; flat (black) frames on air after the first clip frame: %.0f; %.0f errors\n",
                    worst / (kFrameSeconds * 1000),
                    !ms.empty() && missed == 0 && wrong == 0 && worst <= 3 * kFrameSeconds * 1000 ? "met" : "MISSED",
                    missed > 0 ? (", " + std::to_string(missed) + " take(s) never showed a new clip").c_str() : "",
                    wrong, First(results, "flat_after_clip"), First(results, "errors"));
    };
    if (busySoak) {
        const int rounds = runsGiven ? runs : 3;
        std::vector<pid_t> spinners;
        for (int i = 0; i < busy; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                std::atomic<uint64_t> spin{0};
                for (;;) spin.fetch_add(1, std::memory_order_relaxed);
            }
            if (pid > 0) spinners.push_back(pid);
        }
        std::printf("Soak: the clip %d times in real time, %zu busy processes beside it\n", rounds, spinners.size());
        std::fflush(stdout);
        ChildRun r = RunChild({self, "--engine", "busy-soak", clip, "--runs", std::to_string(rounds), "--folder", folder},
                              folder + "/engine-busy-soak.log", true);
        double during[3] = {};
        getloadavg(during, 3);
        for (pid_t pid : spinners) kill(pid, SIGKILL);
        for (pid_t pid : spinners) waitpid(pid, nullptr, 0);
        const auto results = ParseResults(r.output);
        const double frames = First(results, "frames");
        const int due = kClipFrames * rounds;
        std::printf("\nReal-time soak, %d busy processes, load average %.1f at the end (%.0f s of air, %.1f s wall)\n",
                    busy, during[0], First(results, "on_air_seconds") + kClipSeconds * (rounds - 1), First(results, "wall"));
        std::printf("  %-58s %8.0f of %d\n", "clip frames on air", frames, due);
        std::printf("  %-58s %8.0f\n", "frames dropped (never on air)", frames >= 0 ? due - frames : -1.0);
        std::printf("  %-58s %8.0f\n", "frames held (given to the card again)", First(results, "held"));
        std::printf("  %-58s %8.0f\n", "late periods (card slots without a frame in time)", First(results, "missed_slots"));
        std::printf("  %-58s %8.0f\n", "engine warnings (lateness among them)", First(results, "warnings"));
        std::printf("  %-58s %8.0f\n", "engine errors", First(results, "errors"));
        std::printf("\nLog of the run: %s/engine-busy-soak.log\n", folder.c_str());
        return r.ran ? 0 : 1;
    }
    if (takesOnly) {
        std::printf("Measuring:\n");
        const auto [takes, takeResults] = engineRun("take");
        printTakes(takeResults);
        std::printf("\nLogs of every run: %s\n", folder.c_str());
        return takes.ran ? 0 : 1;
    }

    std::printf("Measuring:\n");
    const ChildRun ffmpegRealTime = toolRun("ffmpeg-re", {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", clip, "-f", "null", "-"});
    const bool haveMelt = OnPath("melt");
    ChildRun melt;
    if (haveMelt)
        melt = toolRun("melt", {"melt", clip, "-consumer", "null", "real_time=1", "terminate_on_pause=1"});
    const auto [realTime, realTimeResults] = engineRun("realtime");
    const ChildRun ffmpegFree = toolRun("ffmpeg", {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", clip, "-f", "null", "-"});
    const auto [freeRun, freeResults] = engineRun("free");
    const auto [cuePrepared, cuePreparedResults] = engineRun("cue-prepared");
    const auto [cueStopped, cueStoppedResults] = engineRun("cue-stopped");
    const auto [cueBusy, cueBusyResults] = engineRun("cue-stopped-busy-idle");
    const auto [small, smallResults] = engineRun("small");
    const auto [takes, takeResults] = engineRun("take");

    std::printf("\nPlayout CPU, real time (CPU seconds per minute of 1080i50 ProRes 422)\n");
    std::printf("  %-58s %8s %8s %8s\n", "", "CPU-s/min", "wall s", "ratio");
    const double ffmpegMinute = PerMinute(ffmpegRealTime.cpu);
    const double engineMinute = PerMinute(First(realTimeResults, "cpu"));
    std::printf("  %-58s %8.1f %8.1f %8.2f\n", "engine, Virtual Output + Virtual Audio Output", engineMinute,
                First(realTimeResults, "wall"), ffmpegMinute > 0 ? engineMinute / ffmpegMinute : 0.0);
    std::printf("  %-58s %8.1f %8.1f %8.2f\n", "ffmpeg -re -i clip -f null -", ffmpegMinute, ffmpegRealTime.wall, 1.0);
    if (haveMelt)
        std::printf("  %-58s %8.1f %8.1f %8.2f\n", "melt clip -consumer null real_time=1 terminate_on_pause=1",
                    PerMinute(melt.cpu), melt.wall, ffmpegMinute > 0 ? PerMinute(melt.cpu) / ffmpegMinute : 0.0);
    else
        std::printf("  %-58s %8s\n", "melt (not installed: scripts/setup installs it)", "-");
    const double goal = 1.2;
    std::printf("  engine / ffmpeg = %.2f (goal at most %.2f: %s)", ffmpegMinute > 0 ? engineMinute / ffmpegMinute : 0.0,
                goal, ffmpegMinute > 0 && engineMinute / ffmpegMinute <= goal ? "met" : "MISSED");
    if (haveMelt && melt.cpu > 0) std::printf(", engine / melt = %.2f", engineMinute / PerMinute(melt.cpu));
    std::printf("\n  engine: %.0f of %d clip frames on air (counted at the output), %.0f warnings, %.0f errors; the "
                "video track %s\n",
                First(realTimeResults, "frames"), kClipFrames, First(realTimeResults, "warnings"),
                First(realTimeResults, "errors"),
                First(realTimeResults, "track_stopped") > 0 ? "stopped after the clip"
                                                            : "went on playing after the clip (it had to be stopped)");

    std::printf("\nThroughput ceiling (Virtual Output clock free-running; as fast as it goes)\n");
    std::printf("  %-58s %8s %8s %8s\n", "", "wall s", "x real", "CPU s");
    const double engineFree = First(freeResults, "wall");
    std::printf("  %-58s %8.2f %8.1f %8.1f\n", "engine, clip from PrepareStart to its end", engineFree,
                engineFree > 0 ? kClipSeconds / engineFree : 0.0, First(freeResults, "cpu"));
    std::printf("  %-58s %8.2f %8.1f %8.1f\n", "ffmpeg -i clip -f null -", ffmpegFree.wall,
                ffmpegFree.wall > 0 ? kClipSeconds / ffmpegFree.wall : 0.0, ffmpegFree.cpu);
    std::printf("  engine / ffmpeg speed = %.2f; engine: %.0f of %d frames on air (the rest skipped to catch up), %.0f "
                "warnings, %.0f errors\n",
                engineFree > 0 && ffmpegFree.wall > 0 ? ffmpegFree.wall / engineFree : 0.0, First(freeResults, "frames"),
                kClipFrames, First(freeResults, "warnings"), First(freeResults, "errors"));

    std::printf("\nCue-to-air latency (OS_Movie_Play to the first frame on Virtual Output; idle at the Play, then\n"
                "every 0.04 s as the controller does), %d runs\n",
                runs);
    std::printf("  %-58s %8s %8s\n", "", "median ms", "max ms");
    for (const auto& [label, results] : {std::make_pair("Play after PrepareStart (cued 2 s before)", &cuePreparedResults),
                                         std::make_pair("Play from stopped (no PrepareStart)", &cueStoppedResults),
                                         std::make_pair("Play from stopped, idle every 1 ms instead", &cueBusyResults)}) {
        auto it = results->find("latency");
        std::vector<double> ms;
        bool missed = false;
        if (it != results->end())
            for (double v : it->second) {
                if (v < 0) missed = true;
                else ms.push_back(v * 1000);
            }
        std::printf("  %-58s %8.1f %8.1f%s\n", label, Median(ms), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()),
                    missed ? "  (some runs never showed a frame)" : "");
    }

    printTakes(takeResults);

    std::printf("\nPeak resident memory (VmHWM of the engine process over a whole playout)\n");
    std::printf("  %-58s %8s %8s\n", "", "MiB", "frames");
    std::printf("  %-58s %8.1f %8.0f\n", "engine, the controller's sizes (100,0.4,5,4M,25M,15,2,8192)",
                First(realTimeResults, "peak_kib") / 1024.0, First(realTimeResults, "frames"));
    std::printf("  %-58s %8.1f %8.0f\n", "engine, small sizes (8,0.2,1,1M,8M,4,0.5,1024)",
                First(smallResults, "peak_kib") / 1024.0, First(smallResults, "frames"));
    std::printf("  %-58s %8.1f\n", "ffmpeg -re (ru_maxrss)", static_cast<double>(ffmpegRealTime.maxResidentKiB) / 1024.0);
    if (haveMelt) std::printf("  %-58s %8.1f\n", "melt (ru_maxrss)", static_cast<double>(melt.maxResidentKiB) / 1024.0);
    std::printf("\nLogs of every run: %s\n", folder.c_str());
    const bool allRan = ffmpegRealTime.ran && ffmpegFree.ran && realTime.ran && freeRun.ran && cuePrepared.ran &&
                        cueStopped.ran && cueBusy.ran && small.ran && takes.ran && (!haveMelt || melt.ran);
    return allRan ? 0 : 1;
}
