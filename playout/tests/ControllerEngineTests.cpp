// The playout controller on the real engine: "Movie File Output" in its first mode for
// "SD 50Hz (PAL)" and "WAV File Output", two audio pairs and the logo, clips made with the ffmpeg
// command by the engine's end-to-end clip maker and read back by its stamp reader. The devices'
// clock is slowed (e2e::ClockScale) so that a busy host makes no frame late: every slot and sample
// is checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "CVideoPlayer.h"
#include "EndToEndFixture.h"
#include "QtTestApplication.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

using namespace playout;
using playouttest::StandInClip;
using Strings = std::vector<std::string>;

namespace {

// The clip maker's clip with a second stereo tone track (for the second pair) of `secondHz`.
std::string MakeTwoToneClip(const std::string& folder, int clip, int frames, int firstHz, int secondHz) {
    const std::string one = e2e::MakeClip(folder, clip, frames, firstHz);
    if (one.empty()) return "";
    const std::string two = folder + "/clip" + std::to_string(clip) + "-two.mov";
    const bool made = e2e::Run("ffmpeg -nostdin -y -loglevel error -i '" + one +
                               "' -f lavfi -i sine=frequency=" + std::to_string(secondHz) +
                               ":sample_rate=48000:duration=" + std::to_string(frames / 25.0) +
                               " -map 0:v -map 0:a -map 1:a -c:v copy -c:a pcm_s16le -ac 2 -disposition:a:0 default"
                               " -disposition:a:1 default -f mov '" + two + "'");
    return made ? two : "";
}

// The samples of a WAV recording, once its writer has closed it (its header then counts them).
bool WaitForSamples(const std::string& wav, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        const std::string raw = e2e::Capture("ffmpeg -nostdin -loglevel error -i '" + wav +
                                             "' -af 'pan=mono|c0=c0' -f f32le -acodec pcm_f32le -");
        if (!raw.empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The tone of one channel of a recording, in hertz, from its zero crossings between its first and
// last sample that is not silence.
double ToneOfChannel(const std::string& wav, int channel) {
    const std::string raw = e2e::Capture("ffmpeg -nostdin -loglevel error -i '" + wav + "' -af 'pan=mono|c0=c" +
                                         std::to_string(channel) + "' -f f32le -acodec pcm_f32le -");
    std::vector<float> s(raw.size() / sizeof(float));
    if (!s.empty()) std::memcpy(s.data(), raw.data(), s.size() * sizeof(float));
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > 0.01f) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last) return 0.0;
    size_t crossings = 0;
    for (size_t i = first + 1; i <= last; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return crossings / 2.0 / ((last - first) / 48000.0);
}

class ControllerOnTheEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { e2e::ClockScale(); }

    void SetUp() override {
        playouttest::application<QCoreApplication>();
        // A few playouts at a time, also when the test runner starts more (it names each test's
        // lock in CORVANE_PLAYOUT_LOCK_FILE).
        const char* lockFile = std::getenv("CORVANE_PLAYOUT_LOCK_FILE");
        lockFd = ::open(lockFile != nullptr ? lockFile : CORVANE_TEST_BINARY_DIR "/controller-playout.lock",
                        O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
        folder = e2e::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
        defaults = std::make_unique<platform::defaults::Defaults>("com.example.controller-engine-tests",
                                                                  QString::fromStdString(folder + "/prefs.plist"));
        set("Video Standard Name", "SD 50Hz (PAL)");
        set("Video Output", "Movie File Output");
        set("Audio Output", "WAV File Output");
        // The logs folder exists, as the as-run log makes it.
        e2e::Run("mkdir -p '" + folder + "/Logs'");
        set("As Run Logs Folder Path", folder + "/Logs");
        set("VideoBuffer", 5.0);
        player = std::make_unique<CVideoPlayer>(
            false, true,
            CVideoPlayer::Services{RealEngineApi::instance(), playouttest::startingClipCallbacks(), *defaults, alerts,
                                   {}});
        // E2E_PROGRESS=1 turns on the engine's progress log, to see why a playout went wrong.
        if (std::getenv("E2E_PROGRESS")) player->togglePerformanceLog_Progress();
        const QStringList modes = player->videoOutputModesForVideoOutput("Movie File Output", "SD 50Hz (PAL)", 0);
        ASSERT_FALSE(modes.isEmpty());
        set("Video Output Mode", modes.first().toStdString());
    }
    void TearDown() override {
        player.reset();
        if (!HasFailure() && std::getenv("E2E_KEEP") == nullptr) e2e::Run("rm -rf '" + folder + "'");
        if (lockFd >= 0) ::close(lockFd);
    }

    void set(const char* key, platform::plist::Value value) { defaults->set(QString::fromLatin1(key), std::move(value)); }

    std::shared_ptr<StandInClip> clip(const std::string& name, const std::string& path, double out) {
        auto c = std::make_shared<StandInClip>(name, path, 0.0, out);
        c->owner = &document;
        return c;
    }

    // Runs the event loop (and with it the controller's timer) until `done` or `seconds` of the
    // output's clock pass.
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        return playouttest::runEventsUntil(done, e2e::WallSeconds(seconds));
    }
    bool RunToStop(double seconds) {
        return RunUntil([&] { return player->status() == kVideoPlayerStatusStopped; }, seconds);
    }
    int Count(const Strings& reports, const std::string& what) {
        return static_cast<int>(std::count(reports.begin(), reports.end(), what));
    }
    // The frame numbers of `clip` on air, in order, with repeats folded.
    std::vector<int> FramesOf(const std::vector<e2e::Stamp>& stamps, int clip) {
        std::vector<int> frames;
        for (const e2e::Stamp& s : e2e::Distinct(stamps))
            if (s.clip == clip) frames.push_back(s.frame);
        return frames;
    }
    static std::vector<int> Range(int n) {
        std::vector<int> r;
        for (int i = 0; i < n; ++i) r.push_back(i);
        return r;
    }
    // The stamps of the recording, read once the engine is gone.
    std::vector<e2e::Stamp> Stamps() {
        player->endVideoOutput();
        return e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    }

    int lockFd = -1;
    std::string folder;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    platform::alerts::RecordingPresenter alerts;
    playouttest::RecordingDocument document;
    std::unique_ptr<CVideoPlayer> player;
};

}  // namespace

TEST_F(ControllerOnTheEngine, AStartedClipPlaysWholeWithEachPairsToneAndTheTimerEndsIt) {
    const std::string path = MakeTwoToneClip(folder, 0, 30, 500, 1500);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(2));
    auto first = clip("first", path, 30 / 25.0);
    ASSERT_TRUE(player->startPlayingItem(first, false, false));
    ASSERT_TRUE(RunToStop(30)) << "the timer never saw the video track stop";
    const Strings reports = document.reports();
    EXPECT_EQ(Count(reports, "started first"), 1);
    EXPECT_EQ(Count(reports, "finished first"), 1);
    EXPECT_EQ(Count(reports, "playback finished"), 1);
    EXPECT_FALSE(document.positions().empty());
    EXPECT_TRUE(alerts.alerts().empty());

    EXPECT_EQ(FramesOf(Stamps(), 0), Range(30));
    const std::string wav = e2e::Recording(folder, ".wav");
    ASSERT_FALSE(wav.empty());
    ASSERT_TRUE(WaitForSamples(wav, 10));
    EXPECT_NEAR(ToneOfChannel(wav, 0), 500, 25) << "pair 1 on channels 1 and 2";
    EXPECT_NEAR(ToneOfChannel(wav, 1), 500, 25);
    EXPECT_NEAR(ToneOfChannel(wav, 2), 1500, 50) << "pair 2 on channels 3 and 4";
    EXPECT_NEAR(ToneOfChannel(wav, 3), 1500, 50);

    // The engine's log holds the controller's banner and its counters line.
    const std::string log = e2e::Capture("cat '" + folder + "/Logs/'Kiro_LOG_* 2>/dev/null");
    EXPECT_NE(log.find("---------------------------------- New Playback Engine Started"), std::string::npos);
    EXPECT_NE(log.find("Pointer Count: "), std::string::npos);
}

TEST_F(ControllerOnTheEngine, AStartWhilePlayingCutsToTheSecondClip) {
    const std::string a = e2e::MakeClip(folder, 0, 150, 500), b = e2e::MakeClip(folder, 1, 25, 1000);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(2));
    auto first = clip("first", a, 150 / 25.0), second = clip("second", b, 25 / 25.0);
    ASSERT_TRUE(player->startPlayingItem(first, false, false));
    ASSERT_TRUE(RunUntil([&] { return player->currentPosition() > 1.0; }, 20));
    ASSERT_TRUE(player->startPlayingItem(second, false, false));
    EXPECT_EQ(player->status(), kVideoPlayerStatusPlaying);
    ASSERT_TRUE(RunToStop(30));
    const Strings reports = document.reports();
    EXPECT_EQ(Count(reports, "started second"), 1);
    EXPECT_EQ(Count(reports, "finished first"), 1);

    const std::vector<e2e::Stamp> stamps = Stamps();
    const long cut = e2e::FirstSlotOf(stamps, 1);
    ASSERT_GE(cut, 0) << "the second clip never went to air";
    EXPECT_LT(e2e::FirstSlotOf(stamps, 0, static_cast<size_t>(cut)), 0) << "a frame of the first clip after the cut";
    EXPECT_EQ(FramesOf(stamps, 1), Range(25));
    EXPECT_LT(FramesOf(stamps, 0).size(), 150u);

    // The sound of pair 1: one recording for the play, the first clip's own sound from its first
    // sample up to the cut slot, sample by sample, the second clip's from its first sample with
    // its first frame, whole: no silence between them, no overlap.
    EXPECT_EQ(e2e::RecordingCount(folder, ".wav"), 1);
    const std::vector<float> wav = e2e::RecordedSound(folder);
    const e2e::CutSound sound = e2e::MeasureCut(wav, e2e::LeftChannel(a), 0, e2e::LeftChannel(b));
    ASSERT_GE(sound.origin, 0) << "the first clip's sound is not in the recording";
    ASSERT_GE(sound.newAt, 0) << "the second clip's sound is not in the recording";
    EXPECT_GE(sound.newRun, 25 * e2e::kSamplesPerFrame) << "the second clip's sound runs whole";
    EXPECT_NEAR(sound.oldRun, cut * e2e::kSamplesPerFrame, 1)
        << "the first clip's sound must run up to the cut (slot " << cut << "), then " << sound.quiet
        << " samples of silence";
    EXPECT_NEAR(sound.newAt, sound.origin + cut * e2e::kSamplesPerFrame, 1)
        << "the second clip's first sample goes out with its first frame";
}

TEST_F(ControllerOnTheEngine, ACuedClipPlaysFromItsFirstFrameAndPausesAndResumes) {
    const std::string path = e2e::MakeClip(folder, 0, 60, 500);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(2));
    auto cued = clip("cued", path, 60 / 25.0);
    ASSERT_TRUE(player->startPlayingItem(cued, true, false));
    EXPECT_EQ(player->status(), kVideoPlayerStatusCued);
    EXPECT_TRUE(player->isPaused());
    RunUntil([] { return false; }, 0.5);
    player->pause();  // plays the cued clip
    EXPECT_EQ(player->status(), kVideoPlayerStatusPlaying);
    ASSERT_TRUE(RunUntil([&] { return player->currentPosition() > 0.6; }, 20));
    player->pause();
    EXPECT_EQ(player->status(), kVideoPlayerStatusPaused);
    RunUntil([] { return false; }, 0.5);
    player->pause();
    EXPECT_EQ(player->status(), kVideoPlayerStatusPlaying);
    ASSERT_TRUE(RunToStop(30));
    EXPECT_EQ(Count(document.reports(), "playback finished"), 1);

    const std::vector<e2e::Stamp> stamps = Stamps();
    EXPECT_EQ(FramesOf(stamps, 0), Range(60)) << "from the first frame, every frame once, in order";
}

TEST_F(ControllerOnTheEngine, BeginEndAndBeginAgainWithOtherPairs) {
    const std::string path = e2e::MakeClip(folder, 0, 12, 500);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(2));
    player->endVideoOutput();
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    ASSERT_TRUE(player->startPlayingItem(clip("only", path, 12 / 25.0), false, false));
    ASSERT_TRUE(RunToStop(30));
    player->endVideoOutput();
    EXPECT_FALSE(player->hasVideoDevice());
    EXPECT_EQ(Count(document.reports(), "finished only"), 1);
}
