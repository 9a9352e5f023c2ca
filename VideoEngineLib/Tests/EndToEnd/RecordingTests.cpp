// The as-aired recordings ("Movie File Output" and "WAV File Output") through the faults of a
// real machine: a process held up (as by SIGSTOP and SIGCONT) keeps picture and sound in step
// on the output's clock, and a process killed with SIGKILL leaves both files readable to within
// about a second of the kill, every frame in them exact.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "EndToEndFixture.h"

extern char** environ;

using namespace e2e;

namespace {

constexpr const char* kChildFolder = "E2E_RECORDING_CHILD_FOLDER";
constexpr const char* kChildClip = "E2E_RECORDING_CHILD_CLIP";

void SleepSeconds(double seconds) {  // async-signal-safe: used in a forked child
    timespec t{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    while (::nanosleep(&t, &t) != 0) {
    }
}

// Slots [from, to) of the clip show the frames of the output's clock: the slot n slots after the
// live frame 0's shows frame n (false when one does not, and the first such slot in `where`).
bool InStep(const std::vector<Stamp>& stamps, size_t from, size_t to, long origin, std::string* where) {
    for (size_t s = from; s < to && s < stamps.size(); ++s) {
        if (stamps[s].clip != 0) continue;
        if (stamps[s].frame != static_cast<long>(s) - origin) {
            *where = "slot " + std::to_string(s) + " shows frame " + std::to_string(stamps[s].frame) + ", frame " +
                     std::to_string(static_cast<long>(s) - origin) + " was due";
            return false;
        }
    }
    return true;
}

// The slot of the live frame 0: the slot before the first that shows frame 1 (before it the cued
// picture, frame 0, may stand for a while).
long LiveOrigin(const std::vector<Stamp>& stamps) {
    for (size_t s = 0; s < stamps.size(); ++s)
        if (stamps[s].clip == 0 && stamps[s].frame == 1) return static_cast<long>(s) - 1;
    return -1;
}

struct Killed {
    bool started = false;
    std::string output;
};

// This test program again on the child test, killed with SIGKILL `seconds` after it printed
// `marker`.
Killed RunChildAndKill(const std::vector<std::string>& extra, const std::string& marker, double seconds) {
    Killed child;
    // This process's environment with the variables of `extra` replaced (the test runner sets a
    // lock file of its own, which the parent holds).
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || entry.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    int fds[2];
    if (::pipe(fds) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=EndToEnd.RecordingChild";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return child;
    }
    child.started = true;
    // Reads what the child writes; false at its end, or when `until` passes first.
    auto readSome = [&](std::chrono::steady_clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) child.output.append(buffer, static_cast<size_t>(n));
        return n > 0;
    };
    const auto bound = std::chrono::steady_clock::now() + std::chrono::duration<double>(WallSeconds(60.0));
    const auto deadline = std::chrono::time_point_cast<std::chrono::steady_clock::duration>(bound);
    while (child.output.find(marker) == std::string::npos && readSome(deadline)) {
    }
    SleepSeconds(seconds);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    while (readSome(std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
    }
    ::close(fds[0]);
    return child;
}

}  // namespace

// Two hold-ups of the whole process (a tenth and three tenths of an output second, as SIGSTOP and
// SIGCONT give them) while a clip plays: the output is late, shows a frame again and drops
// frames to catch up; the recording shows that on the output's clock, so that once caught up the
// picture is where the clock is, and the sound (made up at once by the audio clock) has no gap:
// picture and sound stay in step.
TEST_F(EndToEnd, HoldUpsOfTheProcessLeavePictureAndSoundInStep) {
#if defined(__SANITIZE_THREAD__)
    // The catch-up after a hold-up is a race against the clock that the race detector's slowness
    // loses by itself; the catch-up is checked in the other builds.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    constexpr int kFrames = 250;
    playlist = {{MakeClip(folder, 0, kFrames, 750)}};
    ASSERT_FALSE(playlist[0].path.empty());
    ControllerSettings();
    Build();
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);
    double onAir = 0;
    ASSERT_TRUE(WaitOnAir(0, 0.2, 20.0, &onAir));
    const pid_t parent = ::getpid();
    const double first = WallSeconds(1.5), second = WallSeconds(2.5);
    const double shortHold = WallSeconds(0.1), longHold = WallSeconds(0.3);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        SleepSeconds(first);
        ::kill(parent, SIGSTOP);
        SleepSeconds(shortHold);
        ::kill(parent, SIGCONT);
        SleepSeconds(second);
        ::kill(parent, SIGSTOP);
        SleepSeconds(longHold);
        ::kill(parent, SIGCONT);
        ::_exit(0);
    }
    IdleToEnd(kFrames / 25.0 + 20.0);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(endedByItself);

    const std::vector<Stamp> stamps = ReadStamps(Recording(folder, ".mov"));
    const long origin = LiveOrigin(stamps);
    ASSERT_GE(origin, 0) << "the clip never played";
    // Held up, the output fell behind its clock: slots repeated the frame before.
    int repeats = 0;
    for (size_t s = static_cast<size_t>(origin) + 1; s < stamps.size(); ++s)
        if (stamps[s].clip == 0 && stamps[s] == stamps[s - 1]) ++repeats;
    EXPECT_GT(repeats, 0) << "the hold-ups made no frame late";
    // Caught up: the last second of the clip is on the clock, its last frame in the slot of its
    // number.
    long lastAt = -1;
    for (size_t s = static_cast<size_t>(origin); s < stamps.size() && lastAt < 0; ++s)
        if (stamps[s].clip == 0 && stamps[s].frame == kFrames - 1) lastAt = static_cast<long>(s);
    ASSERT_GE(lastAt, 0) << "the clip's last frame never went to air";
    EXPECT_EQ(lastAt - origin, kFrames - 1) << "the picture ends off the output's clock";
    std::string where;
    EXPECT_TRUE(InStep(stamps, static_cast<size_t>(std::max(origin, lastAt - 25)), static_cast<size_t>(lastAt) + 1,
                       origin, &where))
        << where;

    // The sound: the clip's own samples from its first one on (but for periods passed over at its
    // start), every one of them, no gap.
    const std::vector<float> wav = RecordedSound(folder);
    const std::vector<float> own = LeftChannel(playlist[0].path);
    ASSERT_GE(own.size(), static_cast<size_t>(kFrames * kSamplesPerFrame));
    size_t passedOver = 0;
    const long at = FindSoundStart(wav, own, 0, 0, &passedOver);
    ASSERT_GE(at, 0) << "the clip's sound is not in the recording";
    size_t wrong = 0, firstWrong = 0;
    for (size_t i = passedOver; i < static_cast<size_t>(kFrames * kSamplesPerFrame); ++i) {
        const size_t w = static_cast<size_t>(at) + i;
        if (w >= wav.size() || std::fabs(wav[w] - own[i]) >= 1e-6f) {
            if (wrong++ == 0) firstWrong = i;
        }
    }
    EXPECT_EQ(wrong, 0u) << "the sound differs from the clip's from its sample " << firstWrong;
}

// The killed program: plays one clip into the folder it is given and says when it is on air.
TEST_F(EndToEnd, RecordingChild) {
    const char* into = std::getenv(kChildFolder);
    const char* clip = std::getenv(kChildClip);
    if (into == nullptr || clip == nullptr) GTEST_SKIP() << "runs only as the killed program";
    setenv("CORVANE_RECORDING_FOLDER", into, 1);
    playlist = {{clip}};
    ControllerSettings();
    Build();
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);
    double onAir = 0;
    ASSERT_TRUE(WaitOnAir(0, 0.0, 20.0, &onAir));
    std::printf("ON AIR\n");
    std::fflush(stdout);
    IdleToEnd(60.0);
}

// A playout killed with SIGKILL at several moments: each movie reads back with its frames to
// within about a second (a fragment) of the kill, every one of them the clip's frame of its
// slot, and the WAV reads back as long.
TEST_F(EndToEnd, ARecordingKilledWithTheProgramReadsBackToAboutItsLastSecond) {
    const std::string clip = MakeClip(folder, 0, 300, 440);
    ASSERT_FALSE(clip.empty());
    for (const double moment : {0.5, 2.5, 5.0}) {  // output seconds after the clip went on air
        SCOPED_TRACE("killed " + std::to_string(moment) + " s into the clip");
        const std::string into = folder + "/killed-" + std::to_string(static_cast<int>(moment * 10));
        ASSERT_TRUE(e2e::Run("mkdir -p '" + into + "'"));
        const Killed child = RunChildAndKill({std::string(kChildFolder) + "=" + into, std::string(kChildClip) + "=" + clip,
                                              "CORVANE_PLAYOUT_LOCK_FILE=" + into + "/child.lock"},
                                             "ON AIR", WallSeconds(moment));
        ASSERT_TRUE(child.started);
        ASSERT_NE(child.output.find("ON AIR"), std::string::npos) << child.output;
        const std::string recording = Recording(into, ".mov");
        ASSERT_FALSE(recording.empty()) << "no movie in " << into;
        const std::string probe = Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=nb_read_frames -of csv=p=0 '" + recording + "' 2>&1");
        // "N/A": a movie of no fragment yet (killed within its first second) has no frame.
        const int frames = probe == "N/A\n" ? 0 : std::atoi(probe.c_str());
        EXPECT_TRUE(probe == "N/A\n" || (!probe.empty() && probe.find_first_not_of("0123456789\n") == std::string::npos))
            << "ffprobe: " << probe;
        // What was on air before the last second and a half is in the movie.
        const int least = static_cast<int>(25.0 * (moment - 1.5));
        EXPECT_GE(frames, least);
        const std::vector<Stamp> stamps = ReadStamps(recording);
        EXPECT_EQ(stamps.size(), static_cast<size_t>(frames));
        if (frames > 0) {
            EXPECT_EQ(stamps[0].clip, 0);
            EXPECT_EQ(stamps[0].frame, 0);
        }
        const long origin = LiveOrigin(stamps);
        if (least > 2) {
            ASSERT_GE(origin, 0) << "the clip's frames are not in the movie";
            std::string where;
            EXPECT_TRUE(InStep(stamps, static_cast<size_t>(origin), stamps.size(), origin, &where)) << where;
        }
        const std::string wav = Recording(into, ".wav");
        ASSERT_FALSE(wav.empty());
        const double seconds = std::atof(
            Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + wav + "' 2>&1").c_str());
        EXPECT_GE(seconds, moment - 1.5) << "the WAV's header does not cover its sound";
    }
}
