// Cuts made as an operator makes them, onto the real engine, "Movie File Output" and "WAV File
// Output": the playlist window's own Next and Previous buttons, and a clip's StartPlayback called
// over the session bus (gdbus on a private bus of the test) while another clip plays. Every slot
// and every sample of the recordings is checked at each cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "CVideoPlaylistWindow.h"
#include "DocumentEngineFixture.h"
#include "PlaylistScripting.h"
#include "PrivateSessionBus.h"

using namespace playout;
using documenttest::Strings;

namespace {

const QString kService = QStringLiteral("com.example.CorvaneVideoTransportEngineTest");

// The slots at which each airing of a playout starts, the airings being of `clips` in that order.
std::vector<long> airingStarts(const std::vector<e2e::Stamp>& stamps, const std::vector<int>& clips) {
    std::vector<long> starts;
    size_t from = 0;
    for (int clip : clips) {
        long at = -1;
        for (size_t s = from; s < stamps.size() && at < 0; ++s)
            if (stamps[s].clip == clip && stamps[s].frame == 0 && (s == 0 || !(stamps[s - 1] == stamps[s]))) at = static_cast<long>(s);
        starts.push_back(at);
        if (at < 0) break;
        from = static_cast<size_t>(at) + 1;
    }
    return starts;
}

class TransportOnTheEngine : public documenttest::DocumentEngineFixture {
protected:
    TransportOnTheEngine() : DocumentEngineFixture("com.example.transport-engine-tests") {}
    static void SetUpTestSuite() { e2e::ClockScale(); }

    void SetUp() override {
        DocumentEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        a = e2e::MakeClip(folder, 0, 25, 500);
        b = e2e::MakeClip(folder, 1, 25, 1000);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    }

    // A new playlist document of the two clips, chained, without a window.
    CVideoPlaylistDocument& twoClips(const std::string& name) {
        const QString path = playlistPath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<plist version=\"1.0\"><dict/></plist>\n");
        f.close();
        auto* d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path));
        EXPECT_NE(d, nullptr);
        first = clipOf(a);
        second = clipOf(b);
        EXPECT_TRUE(first->isValid() && !first->isOffline());
        EXPECT_TRUE(second->isValid() && !second->isOffline());
        d->setPlaylistArray({first, second});
        d->setChain(true);
        return *d;
    }

    // Plays until the document and the controller stopped, then ends the output.
    void playToTheEnd(CVideoPlaylistDocument& d) {
        ASSERT_TRUE(RunUntil([&] { return d.status() == kDocumentStopped && player->status() == 0; }, 30))
            << "the playlist never ended";
        player->endVideoOutput();
        EXPECT_TRUE(alerts.alerts().empty());
        EXPECT_EQ(first->lockedCount(), 0);
        EXPECT_EQ(second->lockedCount(), 0);
    }

    // The recordings of a play whose airings were of `clips` (0: the first clip, 1: the second),
    // the first `cuts` of them cut short by the next, the others played whole: every airing from
    // its first frame on; one sound recording for the play; at each cut, sample by sample, the
    // cut clip's sound runs up to the slot of the new clip's first frame, without digital
    // silence, and the new clip's first sample goes out with that frame (at most one sample
    // period off). (Each cut clip's airing must be its clip's first.)
    void checkCuts(const std::vector<int>& clips, size_t cuts) {
        EXPECT_EQ(e2e::RecordingCount(folder, ".wav"), 1) << "one play, one sound recording";
        EXPECT_EQ(e2e::RecordingCount(folder, ".mov"), 1) << "one play, one picture recording";
        const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
        const std::vector<long> starts = airingStarts(stamps, clips);
        ASSERT_EQ(starts.size(), clips.size());
        for (size_t k = 0; k < starts.size(); ++k) ASSERT_GE(starts[k], 0) << "airing " << k << " never started";
        // Each airing shows its frames in order from its first one up to the cut.
        for (size_t k = 0; k < starts.size(); ++k) {
            const size_t end = k + 1 < starts.size() ? static_cast<size_t>(starts[k + 1]) : stamps.size();
            int frame = 0;
            for (size_t s = static_cast<size_t>(starts[k]); s < end; ++s) {
                if (k + 1 == starts.size() && stamps[s].clip != clips[k]) break;  // the end of the play
                ASSERT_EQ(stamps[s].clip, clips[k]) << "slot " << s << " of airing " << k;
                ASSERT_EQ(stamps[s].frame, frame) << "slot " << s << " of airing " << k;
                ++frame;
            }
            if (k >= cuts) {
                EXPECT_EQ(frame, 25) << "airing " << k << " plays whole";
            } else {
                EXPECT_GT(frame, 0);
                EXPECT_LT(frame, 25) << "airing " << k << " was not cut";
            }
        }
        const std::vector<float> wav = e2e::RecordedSound(folder);
        const std::vector<float> sounds[2] = {e2e::LeftChannel(a), e2e::LeftChannel(b)};
        long origin = -1;
        for (size_t k = 0; k < cuts; ++k) {
            SCOPED_TRACE("cut " + std::to_string(k + 1));
            const e2e::CutSound cut = e2e::MeasureCut(wav, sounds[clips[k]], 0, sounds[clips[k + 1]]);
            ASSERT_GE(cut.origin, 0) << "the cut clip's sound is not in the recording";
            if (origin < 0) origin = cut.origin;
            EXPECT_NEAR(cut.origin, origin + (starts[k] - starts[0]) * e2e::kSamplesPerFrame, 1)
                << "the cut clip's first sample goes out with its first frame";
            EXPECT_NEAR(cut.oldRun, (starts[k + 1] - starts[k]) * e2e::kSamplesPerFrame, 1)
                << "the cut clip's sound must run up to slot " << starts[k + 1] << ", then " << cut.quiet
                << " samples of silence";
            EXPECT_LE(cut.quiet, 1) << "digital silence at the cut";
            EXPECT_NEAR(cut.newAt, origin + (starts[k + 1] - starts[0]) * e2e::kSamplesPerFrame, 1)
                << "the new clip's first sample goes out with its first frame (slot " << starts[k + 1] << ")";
        }
    }

    std::string a, b;
    CPlaylistItemPtr first, second;
};

}  // namespace

// The window's Next button cuts the first clip to the second, its Previous button the second
// back to the first, which then chains to the second and the playlist ends.
TEST_F(TransportOnTheEngine, TheWindowsNextAndPreviousButtonsCutPictureAndSoundAtOneFrame) {
    CVideoPlaylistDocument& d = twoClips("Window");
    auto* window = new CVideoPlaylistWindow(d, [this](CVideoPlaylistDocument* doc) { documents->closeDocument(doc); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(window->skipToNextButton->isEnabled());
    ASSERT_TRUE(window->skipToPreviousButton->isEnabled());
    const size_t logged = asRunMessages().size();
    QTest::mouseClick(window->playButton, Qt::LeftButton);
    ASSERT_EQ(d.status(), kDocumentPlaying);
    // Each cut waits for the clip on air to have been on a while.
    ASSERT_TRUE(RunUntil([&] { return clipStarts(logged).size() == 1 && d.itemPosition() > 0.3; }, 20));
    QTest::mouseClick(window->skipToNextButton, Qt::LeftButton);
    EXPECT_EQ(d.currentItemIndex(), 1);
    ASSERT_TRUE(RunUntil([&] { return clipStarts(logged).size() == 2 && d.itemPosition() > 0.3; }, 20));
    QTest::mouseClick(window->skipToPreviousButton, Qt::LeftButton);
    EXPECT_EQ(d.currentItemIndex(), 0);
    playToTheEnd(d);
    if (HasFatalFailure()) return;
    EXPECT_EQ(clipStarts(logged), (Strings{"clip0.mov", "clip1.mov", "clip0.mov", "clip1.mov"}));
    checkCuts({0, 1, 0, 1}, 2);
}

// A script starts the second clip while the first plays, then the first again while the second
// plays: each start cuts at once, as Next does.
TEST_F(TransportOnTheEngine, AClipsStartPlaybackOverTheBusCutsPictureAndSoundAtOneFrame) {
    ASSERT_FALSE(playouttest::privateBus().address.isEmpty()) << "no private bus daemon";
    CVideoPlaylistDocument& d = twoClips("Scripted");
    PlaylistScripting scripting(
        [this] {
            std::vector<CVideoPlaylistDocument*> out;
            for (auto* doc : documents->documents())
                if (auto* p = qobject_cast<CVideoPlaylistDocument*>(doc)) out.push_back(p);
            return out;
        },
        [](const QString&) {});
    ASSERT_TRUE(scripting.start(kService));
    // A clip's own start, called from outside with the event loop running until it is answered.
    auto start = [&](const CPlaylistItemPtr& clip) {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), kService,
                     QStringLiteral("--object-path"), scripting.objectSpecifier(&d, clip.get()), QStringLiteral("--method"),
                     QStringLiteral("com.plenwickmedia.CorvaneVideo.Clip.StartPlayback")});
        EXPECT_TRUE(gdbus.waitForStarted(10000));
        EXPECT_TRUE(playouttest::runEventsUntil([&] { return gdbus.state() == QProcess::NotRunning; }, 20));
        EXPECT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
    };
    const size_t logged = asRunMessages().size();
    d.startPlayback(0, 0, false, false);
    ASSERT_EQ(d.status(), kDocumentPlaying);
    ASSERT_TRUE(RunUntil([&] { return clipStarts(logged).size() == 1 && d.itemPosition() > 0.3; }, 20));
    start(second);
    EXPECT_EQ(d.currentItemIndex(), 1);
    ASSERT_TRUE(RunUntil([&] { return clipStarts(logged).size() == 2 && d.itemPosition() > 0.3; }, 20));
    start(first);
    EXPECT_EQ(d.currentItemIndex(), 0);
    playToTheEnd(d);
    if (HasFatalFailure()) return;
    EXPECT_EQ(clipStarts(logged), (Strings{"clip0.mov", "clip1.mov", "clip0.mov", "clip1.mov"}));
    checkCuts({0, 1, 0, 1}, 2);
}
