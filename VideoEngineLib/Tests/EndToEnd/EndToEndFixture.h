// The fixture of the end-to-end tests: whole playouts through the C interface only, onto
// "Movie File Output" and "WAV File Output", checked by reading the recordings back with the
// ffmpeg command. Every clip's frames carry their clip and frame number as a row of black and
// white blocks at the top of the picture.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OSMovie.h"

namespace e2e {

constexpr int kWidth = 720, kHeight = 576;
constexpr int kBits = 14, kBlock = 48, kStampRows = 24;
constexpr int kSamplesPerFrame = 1920;  // 48 kHz at 25 fps

// A frame rate of the output and of its clips; the sound runs at 48 kHz under it.
struct FrameRate {
    int num = 25, den = 1;
    double fps() const { return static_cast<double>(num) / den; }
    // The samples of 48 kHz sound before `frame` (at 29.97 fps the frames carry 1600 and 1602
    // samples, 8008 in five frames: exact at every fifth frame).
    size_t SamplesBefore(long frame) const {
        return static_cast<size_t>(frame * 48000L * den / num);
    }
};
inline constexpr FrameRate kPalRate{25, 1};

inline constexpr const char* kScc =
    "Scenarist_SCC V1.0\n\n00:00:00;00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c8e5 ecec ef80 942f 942f\n\n"
    "00:00:00;20\t942c 942c\n\n";

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline std::string Folder(const std::string& name) {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const std::string folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/e2e-" + name + "-" +
                               std::to_string(::getpid());
    Run("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
    return folder;
}

// The ffmpeg command's options for the picture of the test clips.
inline constexpr const char* kProRes422 = "-c:v prores_ks -profile:v 2";
inline constexpr const char* kUncompressed2vuy = "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy";

// The ffmpeg command's input of a test clip's sound: a tone at `toneHz` rising by a hertz a
// second, so that no stretch of it repeats itself a device period (or any whole number of them)
// later, as a steady tone of a whole number of hertz does: where a clip's samples lie in a
// recording is then told by the samples themselves.
inline std::string ToneInput(int toneHz, double seconds) {
    return "-f lavfi -i \"aevalsrc=exprs='0.125*sin(2*PI*(" + std::to_string(toneHz) +
           "*t+0.5*t*t))':sample_rate=48000:duration=" + std::to_string(seconds) + "\"";
}

// A stamped clip of `frames` frames (ProRes 422 unless `coding` says otherwise) with a stereo
// tone; with captions from an SCC file when given; its tone runs `extraAudio` seconds longer than
// its picture.
inline std::string MakeClip(const std::string& folder, int clip, int frames, int toneHz, const std::string& scc = "",
                            double extraAudio = 0.0, const char* coding = kProRes422) {
    const std::string path = folder + "/clip" + std::to_string(clip) + ".mov";
    const double seconds = frames / 25.0 + extraAudio;
    std::string command =
        "ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt uyvy422 -s 720x576 -r 25 -i - " + ToneInput(toneHz, seconds);
    if (!scc.empty()) command += " -i '" + scc + "'";
    command += " -map 0:v -map 1:a";
    if (!scc.empty()) command += " -map 2:s -c:s copy";
    command += std::string(" ") + coding + " -c:a pcm_s16le -ac 2 -f mov '" + path + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) return "";
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth * kHeight * 2));
    for (int f = 0; f < frames; ++f) {
        const int value = (clip + 1) * 512 + f;  // never 0, which a black picture would read as
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t luma = static_cast<uint8_t>(60 + (clip % 8) * 20);
                if (y < kStampRows && x < kBits * kBlock) luma = ((value >> (x / kBlock)) & 1) != 0 ? 235 : 16;
                uint8_t* p = &frame[static_cast<size_t>((y * kWidth + x) * 2)];
                p[0] = 128;  // chroma of the pair
                p[1] = luma;
            }
        std::fwrite(frame.data(), 1, frame.size(), pipe);
    }
    return pclose(pipe) == 0 ? path : "";
}

struct Stamp {
    int clip, frame;
    bool operator==(const Stamp& o) const { return clip == o.clip && frame == o.frame; }
};

inline std::vector<Stamp> ReadStamps(const std::string& movie) {
    const std::string raw = Capture("ffmpeg -nostdin -loglevel error -i '" + movie + "' -map 0:v -vf crop=" +
                                    std::to_string(kBits * kBlock) + ":" + std::to_string(kStampRows) +
                                    ":0:0 -f rawvideo -pix_fmt gray -");
    const size_t size = static_cast<size_t>(kBits * kBlock * kStampRows);
    std::vector<Stamp> stamps;
    for (size_t at = 0; at + size <= raw.size(); at += size) {
        int v = 0;
        for (int b = 0; b < kBits; ++b)
            if (static_cast<uint8_t>(raw[at + static_cast<size_t>((kStampRows / 2) * kBits * kBlock + b * kBlock + kBlock / 2)]) > 128)
                v |= 1 << b;
        stamps.push_back({(v >> 9) - 1, v & 511});
    }
    return stamps;
}

inline std::string Recording(const std::string& folder, const std::string& suffix) {
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("Output ", 0) == 0 && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                found = folder + "/" + name;
        }
        closedir(dir);
    }
    return found;
}

// The left channel of a recording or of a clip's sound as 32-bit float samples (16-bit PCM reads
// as value / 32768, as the engine converts it).
inline std::vector<float> LeftChannel(const std::string& path) {
    const std::string raw = Capture("ffmpeg -nostdin -loglevel error -i '" + path +
                                    "' -map 0:a:0 -af 'pan=mono|c0=c0' -f f32le -acodec pcm_f32le -");
    std::vector<float> samples(raw.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// Where `clip` (from its sample `from` on) first starts in `wav` at or after `start`: the first
// position whose next `length` samples are the clip's own; -1 when nowhere.
inline long FindSamples(const std::vector<float>& wav, const std::vector<float>& clip, size_t from, size_t length,
                        size_t start = 0) {
    if (from + length > clip.size() || length == 0) return -1;
    for (size_t at = start; at + length <= wav.size(); ++at) {
        size_t i = 0;
        while (i < length && std::fabs(wav[at + i] - clip[from + i]) < 1e-6f) ++i;
        if (i == length) return static_cast<long>(at);
    }
    return -1;
}

// A sound that starts after a pause in the sound, or a play's first, and comes late to its step
// with its picture (the picture went on air after the device period it was due in had gone out)
// passes over the device periods it missed, at most 0.1 s of them: its sample `from` is then
// where it would have been, and the samples before the first that went out are passed over.
constexpr size_t kDevicePeriodSamples = 480;  // the recording device's period
constexpr size_t kMostPeriodsPassedOver = 10;

// Where `clip`'s sample `from` goes out, or would have, at the first start of its sound at or
// after `start`, allowing for the periods passed over (how many samples, in *passedOver); -1
// when nowhere. (A clip played again later may have its whole sound there.)
inline long FindSoundStart(const std::vector<float>& wav, const std::vector<float>& clip, size_t from, size_t start = 0,
                           size_t* passedOver = nullptr) {
    long first = -1;
    size_t firstShift = 0;
    for (size_t k = 0; k <= kMostPeriodsPassedOver; ++k) {
        const size_t shift = k * kDevicePeriodSamples;
        const long at = FindSamples(wav, clip, from + shift, 960, start + shift);
        if (at >= 0 && (first < 0 || at < first)) {
            first = at;
            firstShift = shift;
        }
    }
    if (first < 0) return -1;
    if (passedOver != nullptr) *passedOver = firstShift;
    return first - static_cast<long>(firstShift);
}

// The left channel of the sound recording in `folder` (empty when there is none), after a lead-in
// of silence as long as the most periods a sound passes over: a play's first sound that passed
// over periods in the recording's first period has the place of its first sample (where it would
// have gone out) in the recording then.
inline std::vector<float> RecordedSound(const std::string& folder) {
    const std::vector<float> recorded = LeftChannel(Recording(folder, ".wav"));
    if (recorded.empty()) return {};
    std::vector<float> wav(kMostPeriodsPassedOver * kDevicePeriodSamples, 0.0f);
    wav.insert(wav.end(), recorded.begin(), recorded.end());
    return wav;
}

// The first movie slot at or after `start` that shows `clip`; -1 when none does.
inline long FirstSlotOf(const std::vector<Stamp>& stamps, int clip, size_t start = 0) {
    for (size_t i = start; i < stamps.size(); ++i)
        if (stamps[i].clip == clip) return static_cast<long>(i);
    return -1;
}

inline void* ReferenceFor(int clip) { return reinterpret_cast<void*>(static_cast<intptr_t>(clip + 1)); }
inline int ClipOf(void* reference) { return static_cast<int>(reinterpret_cast<intptr_t>(reference)) - 1; }

struct Entry {
    Entry(std::string p, double i = -1, double o = -1) : path(std::move(p)), in(i), out(o) {}
    std::string path;
    double in, out;
    std::string logo;
};

// The output devices' clock runs this many times slower than the host's (the build's test
// clock scale, more under the sanitizers; CORVANE_DEVICE_CLOCK_SCALE set outside wins): every
// frame and sample goes out in the same slot as in real time, with room for a busy host. Set
// before the first device opens; bounds of waits on the playout are in output seconds, times it.
inline double CurrentClockScale() {
    const char* text = std::getenv("CORVANE_DEVICE_CLOCK_SCALE");
    const double scale = text != nullptr ? std::atof(text) : 1.0;
    return scale >= 1.0 ? scale : 1.0;
}
inline double ClockScale() {
    setenv("CORVANE_DEVICE_CLOCK_SCALE", CORVANE_TEST_CLOCK_SCALE, 0);
    return CurrentClockScale();
}
inline double WallSeconds(double outputSeconds) { return outputSeconds * CurrentClockScale(); }

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ClockScale();
        static const char* const kStandards[21] = {
            "SD 50Hz (PAL)",       "SD 60Hz (NTSC)",   "HD 1080i/50 (PAL)", "HD 1080i/60 (NTSC)", "HD 720p50 (PAL)",
            "HD 720p59.94 (NTSC)", "HD 720p60 (NTSC)", "HD 1080p23.976",    "HD 1080p24",         "HD 1080p50",
            "HD 1080p59.94",       "HD 1080p60",       "HD 1080p25",        "2K 23.98",           "2K 24",
            "2K 25",               "4K 2160p23.98",    "4K 2160p24",        "4K 2160p25",         "4K 2160p29.97",
            "4K 2160p30"};
        for (int code = 1; code <= 21; ++code)
            for (OS_Video_PixelFormat pf : {1, 2}) OS_Output_AddOutputVideoStandard(kStandards[code - 1], pf, code);
        OS_Debug_Init("e2e", (Folder("logs") + "/Logs").c_str(), "E2E_LOG_", "E2E_ERR_", true);
        // E2E_PROGRESS=1 turns on the engine's progress log, to see why a playout went wrong.
        if (std::getenv("E2E_PROGRESS")) OS_Movie_Log_Performance(true, false, false, false, false);
    }

    void SetUp() override {
        // Whole playouts queue on a lock, also when the test runner starts several at once: on
        // the slowed clock a few may run side by side (the test runner spreads them over as many
        // locks as the clock is slowed, CORVANE_PLAYOUT_LOCK_FILE naming each test's), never so
        // many that they take the host's whole time.
        const char* lockFile = std::getenv("CORVANE_PLAYOUT_LOCK_FILE");
        lockFd = ::open(lockFile != nullptr ? lockFile : CORVANE_TEST_BINARY_DIR "/e2e-playout.lock",
                        O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
        folder = Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
        gSelf = this;
    }
    void TearDown() override {
        if (movie != nullptr) OS_Movie_Delete(&movie);
        gSelf = nullptr;
        // The recordings are large (uncompressed picture): a passing test leaves nothing behind, a
        // failing one keeps its folder to look at (E2E_KEEP=1 keeps every folder).
        if (!HasFailure() && !folder.empty() && std::getenv("E2E_KEEP") == nullptr) e2e::Run("rm -rf '" + folder + "'");
        if (lockFd >= 0) ::close(lockFd);  // lets the next playout run
    }

    // The controller's graph: video, captions, one audio pair sharing the video's reader, logo
    // (without the logo track and the compositor when withLogo is false), every track asking
    // `next` for its clips.
    void Build(OS_Movie_GetNextURLProc next = &Next, bool withLogo = true) {
        ASSERT_EQ(OS_Output_BuildVideoInfo(), 0);
        ASSERT_EQ(OS_Output_BuildAudioInfo(), 0);
        char output[256] = {}, mode[256] = {};
        bool found = false;
        for (int32_t n = 1; n < 64 && !found; ++n) {
            if (OS_Output_GetVideoInfo(n, standard.c_str(), output, mode, 1, sizeof output) != 0) break;
            found = std::strcmp(output, "Movie File Output") == 0;
        }
        ASSERT_TRUE(found);
        ASSERT_EQ(OS_Movie_Create(&movie, synchronizers, 0.4, 5.0, 4194304, videoDataRate, 15, 2.0, 8192, &Error), 0);
        auto add = [&](int32_t type, OS_TrackRecord with) {
            OS_TrackRecord t = nullptr;
            EXPECT_EQ(OS_Movie_AddTrack(movie, type, next, &Released, this, 1, with, &t), 0);
            return t;
        };
        video = add(kOS_Movie_TrackType_Video, nullptr);
        captions = add(kOS_Movie_TrackType_ClosedCaptions, video);
        audio = add(kOS_Movie_TrackType_Audio, video);
        if (withLogo) logo = add(kOS_Movie_TrackType_Logo, video);
        OS_GraphNodeRecord vn = nullptr, cn = nullptr, an = nullptr, ln = nullptr, ao = nullptr, vo = nullptr, comp = nullptr;
        ASSERT_EQ(OS_Track_CreateNode(captions, &cn), 0);
        ASSERT_EQ(OS_Track_CreateNode(audio, &an), 0);
        ASSERT_EQ(OS_Output_CreateAudioNode(movie, "WAV File Output", 1, &ao), 0);
        ASSERT_EQ(OS_GraphNode_AddSource(ao, an), 0);
        ASSERT_EQ(OS_Track_CreateNode(video, &vn), 0);
        ASSERT_EQ(OS_Output_CreateVideoNode(movie, standard.c_str(), output, mode, 1, 0, &vo), 0);
        if (withLogo) {
            ASSERT_EQ(OS_Track_CreateNode(logo, &ln), 0);
            ASSERT_EQ(OS_GraphNode_CreateAlphaCompose(movie, &comp), 0);
            ASSERT_EQ(OS_GraphNode_AddSource(comp, vn), 0);
            ASSERT_EQ(OS_GraphNode_AddSource(comp, ln), 0);
            ASSERT_EQ(OS_GraphNode_AddSource(vo, comp), 0);
        } else {
            ASSERT_EQ(OS_GraphNode_AddSource(vo, vn), 0);
        }
        ASSERT_EQ(OS_GraphNode_AddSource(vo, cn), 0);
        ASSERT_EQ(OS_Movie_CheckGraphNodes(movie, nullptr), 0);
    }

    // Plays the playlist to its end (the last clip's reference on air to its last frame, or the
    // track stopped), idling every 0.04 s.
    void PlayToEnd(double bound) {
        ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
        ASSERT_EQ(OS_Movie_Play(movie, true), 0);
        IdleToEnd(bound);
    }

    // Idles until `clip` has been on air for `seconds`, or `bound` seconds pass; whether it got
    // there, with the clip's time on air when it did in `onAirTime`.
    bool WaitOnAir(int clip, double seconds, double bound, double* onAirTime) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WallSeconds(bound));
        while (std::chrono::steady_clock::now() < deadline) {
            OS_Movie_DoIdle(movie);
            bool playing = false;
            void* onAir = nullptr;
            double time = 0;
            OS_Track_GetInfo(video, &playing, &onAir, &time);
            if (onAir == ReferenceFor(clip) && time >= seconds) {
                *onAirTime = time;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Idles every 0.04 s until the engine ends the playout by itself (or `bound` seconds pass;
    // endedByItself tells which), then stops and deletes the engine.
    void IdleToEnd(double bound) {
        endedByItself = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WallSeconds(bound));
        while (std::chrono::steady_clock::now() < deadline) {
            OS_Movie_DoIdle(movie);
            bool playing = false;
            void* onAir = nullptr;
            double time = 0;
            OS_Track_GetInfo(video, &playing, &onAir, &time);
            if (!playing) {
                endedByItself = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        ASSERT_EQ(OS_Movie_Stop(movie), 0);
        ASSERT_EQ(OS_Movie_Delete(&movie), 0);
    }

    // The clip settings the playout controller gives every clip: each starts on all its outputs
    // together, and the video's reader also serves the first audio track (index 1, fallback 1).
    void ControllerSettings() {
        withSound = true;
        forceSync = true;
        audioFallback = 1;
    }

    // Makes the fixture ready for another playout of the same playlist, recorded into a folder
    // of its own; returns that folder.
    std::string NewPlayout(int number) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            next = 0;
            current = -1;
            released.clear();
            errors.clear();
            failed.clear();
        }
        const std::string recordings = folder + "/playout-" + std::to_string(number);
        ::e2e::Run("rm -rf '" + recordings + "' && mkdir -p '" + recordings + "'");
        setenv("CORVANE_RECORDING_FOLDER", recordings.c_str(), 1);
        return recordings;
    }

    static int32_t Next(OS_TrackRecord track, void* value, OS_Movie_URLInfoRecord info) {
        auto* self = static_cast<EndToEnd*>(value);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (track == self->video)
            self->current = self->next < static_cast<int>(self->playlist.size()) && self->next != self->holdBack ? self->next++ : -1;
        if (self->current < 0) {
            OS_Movie_URLProperty_SetNoMoreURLs(info);
            return 0;
        }
        const Entry& e = self->playlist[static_cast<size_t>(self->current)];
        // The clip's file vanishes while the clip before it plays, just as the engine asks for it.
        if (track == self->video && self->current == self->deleteWhile.first + 1 && !self->deleteWhile.second.empty())
            ::unlink(self->deleteWhile.second.c_str());
        OS_Movie_URLProperty_SetPath(info, (track == self->logo ? e.logo : e.path).c_str());
        OS_Movie_URLProperty_SetReference(info, ReferenceFor(self->current));
        if (track == self->video) {
            OS_Movie_URLProperty_SetSharedTrack(info, self->audio);
            if (self->withSound) OS_Movie_URLProperty_SetAudioTrackIndex(info, 1, self->audioFallback);
            if (self->cutAudio) OS_Movie_URLProperty_SetCutAudioWhenVideoTracksEnds(info, true);
            if (self->forceSync) OS_Movie_URLProperty_SetForceSynchronizationAtStart(info, true);
            if (e.in >= 0) OS_Movie_URLProperty_SetInOut(info, e.in, e.out);
        }
        return 0;
    }
    static void Released(OS_Movie_ClipReference reference) {
        if (gSelf == nullptr) return;
        std::lock_guard<std::mutex> lock(gSelf->mutex);
        ++gSelf->released[ClipOf(reference)];
    }
    static void Error(OS_MovieRecord, OS_TrackRecord, OS_Movie_ClipReference reference, OS_Movie_ErrorType kind, OS_Movie_Error_ID id,
                      double, const char* format, va_list arguments) {
        char text[512];
        std::vsnprintf(text, sizeof text, format != nullptr ? format : "", arguments);
        if (gSelf == nullptr) return;
        std::lock_guard<std::mutex> lock(gSelf->mutex);
        if (kind == kOS_Movie_ErrorType_Error) {
            gSelf->errors.push_back(std::to_string(id) + " " + text);
            if (reference != nullptr) gSelf->failed.insert(ClipOf(reference));
        }
    }

    static inline EndToEnd* gSelf = nullptr;
    int lockFd = -1;
    std::string folder;
    std::mutex mutex;
    std::vector<Entry> playlist;
    std::string standard = "SD 50Hz (PAL)";  // the output's video standard
    int next = 0, current = -1;
    bool withSound = false;
    bool cutAudio = false;   // cut each clip's audio when its video ends
    bool forceSync = false;  // each clip starts on all its outputs together, as the controller asks
    uint32_t synchronizers = 100;  // the engine's pool, one per clip in flight (the controller's count)
    uint32_t videoDataRate = 26214400;  // bytes per second the video heap is sized for (the controller's)
    bool endedByItself = false;    // the last IdleToEnd saw the playout end before its bound
    int audioFallback = -1;  // second audio track index of the video's clips
    std::map<int, int> released;
    std::vector<std::string> errors;
    std::set<int> failed;  // clips named by an error report
    int holdBack = -1;     // the playlist seems to end before this clip (the target of a force switch)
    std::pair<int, std::string> deleteWhile{-2, ""};  // this file is deleted while that clip plays
    OS_MovieRecord movie = nullptr;
    OS_TrackRecord video = nullptr, captions = nullptr, audio = nullptr, logo = nullptr;
};

// What one clip of a playlist must put on air: `frames` frames of `clip` from `firstFrame` on, and
// with sound, its own samples from `firstFrame`'s time on, as long as its picture.
struct Piece {
    int clip, firstFrame, frames;
    std::string path;
    bool sound = true;  // false: a clip without sound, silence for as long as its picture
};

// How far the sound after a clip without sound may start from its picture: the sound idles
// while the picture of the silent clip plays and starts with the first device period after its
// own picture went on air (10 ms on the recording device), the period before when that period
// and the picture's start come at the same moment: never earlier than that; later by as much as the picture
// went on air late on a loaded machine (less than a frame).
constexpr size_t kStartAfterPauseSlack = 480;
constexpr size_t kStartAfterPauseLate = kSamplesPerFrame;

// What went wrong at the junctions of one playout.
struct JunctionReport {
    int heldFrames = 0;      // slots that showed the slot before them again
    int droppedFrames = 0;   // frames due that never showed, the next one showing instead
    int pictureFaults = 0;   // slots that showed anything else than the frame due
    int soundFaults = 0;     // clips whose sound did not follow the one before sample for sample
    std::string first;       // what the first faults were, and where
    int framesDue = 0;
    // Every frame once, in order, every sound in place, in every build: the devices run on a
    // slowed clock (ClockScale), so a busy host or a sanitizer makes no frame late.
    bool clean() const { return pictureFaults == 0 && soundFaults == 0 && heldFrames == 0 && droppedFrames == 0; }
};

// Checks every slot of a playout against `pieces`, played back to back: the picture from the
// first clip's first frame on shows each frame due once, in order, with no slot between clips;
// with `sound`, the recording from the first clip's first sample on holds each clip's own samples,
// one clip straight after the other, sample for sample. Both being gapless, each clip's sound
// starts exactly where its picture does.
inline JunctionReport CheckJunctions(const std::string& recordings, const std::vector<Piece>& pieces, bool sound,
                                     FrameRate rate = kPalRate) {
    JunctionReport report;
    int noted = 0;
    auto note = [&](const std::string& what) {
        if (++noted <= 4) report.first += (report.first.empty() ? "" : "; ") + what;
    };
    std::vector<Stamp> due;
    for (const Piece& p : pieces)
        for (int f = 0; f < p.frames; ++f) due.push_back({p.clip, p.firstFrame + f});
    report.framesDue = static_cast<int>(due.size());
    const std::vector<Stamp> stamps = ReadStamps(Recording(recordings, ".mov"));
    long at = -1;
    for (size_t i = 0; i < stamps.size() && at < 0; ++i)
        if (stamps[i] == due.front()) at = static_cast<long>(i);
    if (at < 0) {
        ++report.pictureFaults;
        note("the first clip's first frame never went to air");
        return report;
    }
    size_t slot = static_cast<size_t>(at);
    for (size_t i = 0; i < due.size(); ++slot) {
        if (slot >= stamps.size()) {
            ++report.pictureFaults;
            note("the recording ends before clip " + std::to_string(due[i].clip) + " frame " + std::to_string(due[i].frame));
            break;
        }
        if (stamps[slot] == due[i]) {
            ++i;
            continue;
        }
        const std::string where = " at slot " + std::to_string(slot) + " where clip " + std::to_string(due[i].clip) +
                                  " frame " + std::to_string(due[i].frame) + " was due";
        // A frame a little later than the one due: the ones between were dropped.
        size_t later = i + 1;
        while (later < due.size() && later <= i + 5 && !(stamps[slot] == due[later])) ++later;
        const bool skipped = later < due.size() && later <= i + 5;
        if (slot > 0 && stamps[slot] == stamps[slot - 1]) {
            ++report.heldFrames;
            note("clip " + std::to_string(stamps[slot].clip) + " frame " + std::to_string(stamps[slot].frame) +
                 " held" + where);
        } else if (skipped) {
            report.droppedFrames += static_cast<int>(later - i);
            note("clip " + std::to_string(due[i].clip) + " frame " + std::to_string(due[i].frame) + " and " +
                 std::to_string(later - i - 1) + " more dropped" + where);
            i = later;  // the slot shows that later frame, matched next
            --slot;
        } else {
            ++report.pictureFaults;
            note("clip " + std::to_string(stamps[slot].clip) + " frame " + std::to_string(stamps[slot].frame) + where);
            ++i;  // counts it as the frame due, to go on with the next
        }
    }
    if (!sound) return report;

    const std::vector<float> wav = RecordedSound(recordings);
    std::map<std::string, std::vector<float>> sounds;
    std::vector<const std::vector<float>*> own;
    for (const Piece& p : pieces) {
        auto found = sounds.find(p.path);
        if (found == sounds.end()) found = sounds.emplace(p.path, LeftChannel(p.path)).first;
        own.push_back(&found->second);
    }
    const size_t first0 = rate.SamplesBefore(pieces.front().firstFrame);
    size_t passedOver = 0;  // of the sound piece next compared, at its start
    const long origin = FindSoundStart(wav, *own.front(), first0, 0, &passedOver);
    if (origin < 0) {
        ++report.soundFaults;
        note("the first clip's sound is not in the recording");
        return report;
    }
    size_t pos = static_cast<size_t>(origin);
    for (size_t k = 0; k < pieces.size(); ++k) {
        const size_t first = rate.SamplesBefore(pieces[k].firstFrame);
        const size_t span = rate.SamplesBefore(pieces[k].firstFrame + pieces[k].frames) - first;
        if (!pieces[k].sound) {
            // Silence under its picture, then the next clip's own sound, starting by its picture.
            size_t quiet = 0;
            while (quiet < span - kStartAfterPauseSlack && pos + quiet < wav.size() && wav[pos + quiet] == 0.0f) ++quiet;
            if (quiet < span - kStartAfterPauseSlack) {
                ++report.soundFaults;
                note("clip " + std::to_string(pieces[k].clip) + " has no sound, yet the recording holds some " +
                     std::to_string(quiet) + " samples into its picture");
            }
            pos += span;
            if (k + 1 < pieces.size()) {
                const size_t nextFirst = rate.SamplesBefore(pieces[k + 1].firstFrame);
                const long found = FindSoundStart(wav, *own[k + 1], nextFirst, pos - kStartAfterPauseSlack, &passedOver);
                if (found < 0 || static_cast<size_t>(found) > pos + kStartAfterPauseLate) {
                    ++report.soundFaults;
                    note("clip " + std::to_string(pieces[k + 1].clip) + ": its sound does not start with its picture after the silent clip");
                } else {
                    pos = static_cast<size_t>(found);
                }
            }
            continue;
        }
        size_t same = passedOver;
        passedOver = 0;
        const std::vector<float>& mine = *own[k];
        while (same < span && first + same < mine.size() && pos + same < wav.size() &&
               std::fabs(wav[pos + same] - mine[first + same]) < 1e-6f)
            ++same;
        if (same < span) {
            ++report.soundFaults;
            size_t quiet = 0;
            while (pos + same + quiet < wav.size() && wav[pos + same + quiet] == 0.0f) ++quiet;
            note("clip " + std::to_string(pieces[k].clip) + ": its sound leaves its own samples after " +
                 std::to_string(same) + " of " + std::to_string(span) +
                 (quiet > 48 ? " for " + std::to_string(quiet) + " samples of silence" : std::string(" for other sound")));
        }
        pos += span;
    }
    return report;
}

// The sound at a cut from one clip to another, measured on the recording: from the old clip's
// first sample on (the common origin of sound and picture), how far the old clip's own samples
// run on, and where the new clip's first sample is; both against the cut's slot in the picture.
// (Periods a sound passed over at its start count as its own samples.)
struct CutSound {
    long origin = -1;       // the old clip's sample `oldFrom` in the WAV
    long oldRun = 0;        // the old clip's own samples from there on, without a break
    long newAt = -1;        // where the new clip's sound (from its first sample) starts
    long newRun = 0;        // its own samples from there on, without a break
    long quiet = 0;         // digital silence between the end of the old run and the new clip
};
// How far `clip`'s own samples run on in `wav` from `at` (its sample `from`), the first
// `passedOver` of them counted as run.
inline long RunOf(const std::vector<float>& wav, size_t at, const std::vector<float>& clip, size_t from, size_t passedOver) {
    size_t run = passedOver;
    while (at + run < wav.size() && from + run < clip.size() && std::fabs(wav[at + run] - clip[from + run]) < 1e-6f) ++run;
    return static_cast<long>(run);
}
inline CutSound MeasureCut(const std::vector<float>& wav, const std::vector<float>& before, size_t oldFrom,
                           const std::vector<float>& after) {
    CutSound cut;
    size_t passedOver = 0;
    cut.origin = FindSoundStart(wav, before, oldFrom, 0, &passedOver);
    if (cut.origin < 0) return cut;
    cut.oldRun = RunOf(wav, static_cast<size_t>(cut.origin), before, oldFrom, passedOver);
    const size_t end = static_cast<size_t>(cut.origin + cut.oldRun);
    while (end + static_cast<size_t>(cut.quiet) < wav.size() && wav[end + static_cast<size_t>(cut.quiet)] == 0.0f) ++cut.quiet;
    cut.newAt = FindSoundStart(wav, after, 0, end > 960 ? end - 960 : 0, &passedOver);
    if (cut.newAt < 0) return cut;
    if (cut.newAt >= static_cast<long>(end)) cut.quiet = std::min(cut.quiet, cut.newAt - static_cast<long>(end));
    cut.newRun = RunOf(wav, static_cast<size_t>(cut.newAt), after, 0, passedOver);
    return cut;
}

// The recordings of one kind (".wav", ".mov") in a folder: one play is one recording session.
inline int RecordingCount(const std::string& folder, const std::string& suffix) {
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                name.rfind("Output", 0) == 0)
                ++count;
        }
        closedir(dir);
    }
    return count;
}

// Busy processes on half the machine's cores for as long as it lives: the load other work puts
// on a playout station.
class BackgroundLoad {
public:
    BackgroundLoad() {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned count = cores >= 4 ? cores / 2 : 2;
        for (unsigned i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (child > 0) children.push_back(child);
        }
    }
    ~BackgroundLoad() {
        for (pid_t child : children) ::kill(child, SIGKILL);
        for (pid_t child : children) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;
    size_t size() const { return children.size(); }

private:
    std::vector<pid_t> children;
};

// The stamps with repeats of one frame folded, so that the order of what went to air shows.
inline std::vector<Stamp> Distinct(const std::vector<Stamp>& stamps) {
    std::vector<Stamp> out;
    for (const Stamp& s : stamps)
        if (out.empty() || !(out.back() == s)) out.push_back(s);
    return out;
}

}  // namespace e2e
