// A playlist document played through the program's engine callbacks, the playout controller and
// the real engine onto "Movie File Output" and "WAV File Output", with clips made and read back by
// the engine's end-to-end clip maker and stamp reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DocumentEngineFixture.h"

using namespace playout;
using documenttest::Strings;

namespace {

// Every slot and sample is checked: the output devices run on the tests' slowed clock.
class DocumentOnTheEngine : public documenttest::DocumentEngineFixture {
protected:
    DocumentOnTheEngine() : DocumentEngineFixture("com.example.document-engine-tests") {}
    static void SetUpTestSuite() { e2e::ClockScale(); }
};

}  // namespace

TEST_F(DocumentOnTheEngine, TwoChainedClipsPlayInOrderWithNothingLostOrRepeatedAtTheJunction) {
    const std::string a = e2e::MakeClip(folder, 0, 40, 500), b = e2e::MakeClip(folder, 1, 30, 1000);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    CVideoPlaylistDocument& d = open("Chained");
    const CPlaylistItemPtr first = clipOf(a), second = clipOf(b);
    ASSERT_TRUE(first->isValid() && !first->isOffline());
    ASSERT_TRUE(second->isValid() && !second->isOffline());
    d.setPlaylistArray({first, second});
    d.setChain(true);
    d.startPlayback(0, 0, false, false);
    ASSERT_EQ(d.status(), kDocumentPlaying);
    ASSERT_TRUE(RunUntil([&] { return d.status() == kDocumentStopped && player->status() == 0; }, 60))
        << "the playlist never ended";
    EXPECT_TRUE(alerts.alerts().empty());

    // Both clips went to air, each once, in order.
    const Strings messages = asRunMessages();
    const auto starts = std::count_if(messages.begin(), messages.end(),
                                      [](const std::string& m) { return m.find("|CLIP START|") != std::string::npos; });
    EXPECT_EQ(starts, 2) << ::testing::PrintToString(messages);

    player->endVideoOutput();
    EXPECT_EQ(first->lockedCount(), 0);
    EXPECT_EQ(second->lockedCount(), 0);
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    const long junction = e2e::FirstSlotOf(stamps, 1);
    ASSERT_GT(junction, 0) << "the second clip never went to air";
    // From the first frame of the first clip to the last of the second, every frame once.
    const long start = e2e::FirstSlotOf(stamps, 0);
    ASSERT_GE(start, 0);
    ASSERT_LE(static_cast<size_t>(junction + 30), stamps.size());
    std::vector<e2e::Stamp> aired(stamps.begin() + start, stamps.begin() + junction + 30);
    std::vector<e2e::Stamp> expected;
    for (int f = 0; f < 40; ++f) expected.push_back({0, f});
    for (int f = 0; f < 30; ++f) expected.push_back({1, f});
    ASSERT_EQ(aired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(aired[i] == expected[i]) << "slot " << i << ": clip " << aired[i].clip << " frame " << aired[i].frame
                                             << ", expected clip " << expected[i].clip << " frame "
                                             << expected[i].frame;
}

namespace {

// One clip of a playlist row: which stamped movie it plays, its in and out points in frames, its
// end behaviour, and whether its file is missing from the start or vanishes once the playlist is
// loaded.
struct RowClip {
    int movie;
    int inFrame = 0, outFrame = 0;  // out 0: the movie's end
    int32_t mode = kClipEndFollowPlaylist;
    bool offline = false, vanishes = false;
};

enum class After { Black, Held, Playing };

struct PlaylistRow {
    const char* name;
    bool chain, loop, cue;
    std::vector<RowClip> clips;
    std::vector<e2e::Piece> aired;  // what goes to air, back to back (paths filled in by the test)
    After after;
    // Rows that would play on for ever are stopped once this many clips went on air: two more
    // than those checked, as a stop drops the sound still on its way to the output.
    int stopAtStart = 0;
};

constexpr int kFrames[] = {12, 10, 10, 10};
constexpr int kTones[] = {500, 1000, 1500, 750};

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

TEST_F(DocumentOnTheEngine, PlaylistsAirEveryClipOnceInOrderAndEndAsTheirSettingsSay) {
    std::string movies[4];
    for (int m = 0; m < 4; ++m) {
        movies[m] = e2e::MakeClip(folder, m, kFrames[m], kTones[m]);
        ASSERT_FALSE(movies[m].empty());
    }
    const std::vector<PlaylistRow> rows = {
        {"chained", true, false, false, {{0}, {1}}, {{0, 0, 12, ""}, {1, 0, 10, ""}}, After::Black},
        {"in and out points around an offline and a vanished clip", true, false, false,
         {{0, 2, 10}, {2, 0, 0, 0, true}, {3, 0, 0, 0, false, true}, {1, 3}},
         {{0, 2, 8, ""}, {1, 3, 7, ""}}, After::Black},
        {"stop at the end", true, false, false, {{0, 0, 0, kClipEndStop}, {1}}, {{0, 0, 12, ""}}, After::Black},
        {"hold the last frame", true, false, false, {{0, 0, 0, kClipEndHoldLastFrame}, {1}}, {{0, 0, 12, ""}},
         After::Held},
        {"go to the next clip, chain off", false, false, false, {{0, 0, 0, kClipEndNextClip}, {1}},
         {{0, 0, 12, ""}, {1, 0, 10, ""}}, After::Black},
        {"loop the clip", true, false, false, {{0, 0, 0, kClipEndLoop}, {1}}, {{0, 0, 12, ""}, {0, 0, 12, ""}},
         After::Playing, 4},
        {"loop the playlist", true, true, false, {{0}, {1}}, {{0, 0, 12, ""}, {1, 0, 10, ""}, {0, 0, 12, ""}},
         After::Playing, 5},
        // Play cues the first clip, which shows its first frame until the second Play; with chain
        // off the playlist stops after it, on its last frame, which the next Play replaces.
        {"cue, then play", false, false, true, {{0}, {1}}, {{0, 1, 11, ""}}, After::Held},
    };
    int rowNumber = 0;
    for (PlaylistRow row : rows) {
        SCOPED_TRACE(row.name);
        const std::string recordings = folder + "/row" + std::to_string(rowNumber);
        QDir().mkpath(QString::fromStdString(recordings));
        setenv("CORVANE_RECORDING_FOLDER", recordings.c_str(), 1);
        for (e2e::Piece& p : row.aired) p.path = movies[p.clip];

        std::vector<CPlaylistItemPtr> clips;
        std::vector<std::string> vanishing;
        for (const RowClip& c : row.clips) {
            std::string path = movies[c.movie];
            if (c.offline) path = folder + "/nowhere.mov";
            if (c.vanishes) {
                path = recordings + "/vanishing.mov";
                e2e::Run("cp '" + movies[c.movie] + "' '" + path + "'");
                vanishing.push_back(path);
            }
            CPlaylistItemPtr clip = clipOf(path);
            if (c.offline) {
                // A clip whose file is missing when the playlist is read is checked and found offline.
                EXPECT_FALSE(clip->verifyClip());
                ASSERT_TRUE(clip->isOffline());
            } else {
                ASSERT_TRUE(clip->isValid() && !clip->isOffline());
            }
            if (c.inFrame > 0) clip->setInPoint(c.inFrame / 25.0);
            if (c.outFrame > 0) clip->setOutPoint(c.outFrame / 25.0);
            clip->setPlaybackMode(c.mode);
            clips.push_back(clip);
        }
        ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
        CVideoPlaylistDocument& d = open("Row" + std::to_string(rowNumber++));
        d.setPlaylistArray(clips);
        d.setChain(row.chain);
        d.setLoop(row.loop);
        d.setCue(row.cue);
        for (const std::string& path : vanishing) std::remove(path.c_str());
        const size_t logged = asRunMessages().size();
        auto starts = [&] {
            Strings names;
            const Strings messages = asRunMessages();
            for (size_t i = logged; i < messages.size(); ++i)
                if (const size_t at = messages[i].find("|CLIP START|"); at != std::string::npos)
                    names.push_back(messages[i].substr(at + 12));
            return names;
        };

        d.playButtonPushed();
        if (row.cue) {
            ASSERT_TRUE(RunUntil([&] { return player->status() == 3; }, 10)) << "the first clip was never cued";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            d.playButtonPushed();
        }
        ASSERT_EQ(d.status() == kDocumentStopped, false);
        if (row.stopAtStart > 0) {
            ASSERT_TRUE(RunUntil([&] { return static_cast<int>(starts().size()) >= row.stopAtStart; }, 30));
            d.stopPlayback();
        }
        ASSERT_TRUE(RunUntil([&] { return d.status() == kDocumentStopped && player->status() == 0; }, 30))
            << "the playlist never ended";
        player->endVideoOutput();
        EXPECT_TRUE(alerts.alerts().empty());
        for (const CPlaylistItemPtr& c : clips) EXPECT_EQ(c->lockedCount(), 0);

        // One clip-start line per airing, in the order they aired.
        const Strings names = starts();
        ASSERT_GE(names.size(), row.aired.size()) << ::testing::PrintToString(names);
        if (row.after != After::Playing) {
            EXPECT_EQ(names.size(), row.aired.size()) << ::testing::PrintToString(names);
        }
        for (size_t i = 0; i < row.aired.size(); ++i)
            EXPECT_EQ(names[i].substr(0, names[i].find('|')), fileNameOf(row.aired[i].path));

        // Every frame once, in order, each airing's sound under its picture.
        const e2e::JunctionReport report = e2e::CheckJunctions(recordings, row.aired, true);
        EXPECT_TRUE(report.clean()) << report.first;

        const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(recordings, ".mov"));
        const e2e::Piece& last = row.aired.back();
        const e2e::Stamp lastFrame{last.clip, last.firstFrame + last.frames - 1};
        if (row.cue) {
            const long first = e2e::FirstSlotOf(stamps, 0);
            ASSERT_GE(first, 0);
            EXPECT_TRUE(stamps[static_cast<size_t>(first)] == (e2e::Stamp{0, 0})) << "the cued frame was not on air";
        }
        if (row.after == After::Playing) continue;
        const auto end = std::find(stamps.begin(), stamps.end(), lastFrame);
        ASSERT_NE(end, stamps.end());
        const long endSlot = end - stamps.begin();
        // The file output records while the playout runs: what the end leaves on air shows in the
        // slot after the last frame, the stop colour (black) or the last frame again.
        if (row.after == After::Black) {
            ASSERT_GT(stamps.size(), static_cast<size_t>(endSlot) + 1) << "nothing after the last frame";
        }
        for (size_t s = static_cast<size_t>(endSlot) + 1; s < stamps.size(); ++s) {
            if (row.after == After::Held)
                EXPECT_TRUE(stamps[s] == lastFrame) << "slot " << s << " shows clip " << stamps[s].clip << " frame "
                                                    << stamps[s].frame << " where the last frame was held";
            else
                EXPECT_EQ(stamps[s].clip, -1) << "slot " << s << " shows clip " << stamps[s].clip << " frame "
                                              << stamps[s].frame << " after the end";
        }
    }
}

// The scheduler's cueing: a second playlist loaded as the next one follows the first on air with
// no slot and no sample between them, and its start counts as a scheduled one.
TEST_F(DocumentOnTheEngine, APlaylistLoadedAsNextFollowsTheOneOnAirWithoutAGapAndStartsAsScheduled) {
    const std::string a = e2e::MakeClip(folder, 0, 12, 500), b = e2e::MakeClip(folder, 1, 10, 1000);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    CVideoPlaylistDocument& first = open("First");
    CVideoPlaylistDocument& second = open("Second");
    first.setPlaylistArray({clipOf(a)});
    first.setChain(true);
    second.setPlaylistArray({clipOf(b)});
    second.setChain(true);
    QObject observer;
    int started = 0;
    notifications->addObserver(&observer, QStringLiteral("PlaylistDocumentStarted"),
                               [&](const platform::notify::Notification&) { ++started; });

    // Loaded before the first starts, so that it is there whenever the engine asks for what follows.
    ASSERT_TRUE(second.loadAsNextPlaylist());
    EXPECT_TRUE(second.isLoadedAsNext());
    first.startPlayback(0, 0, false, false);
    ASSERT_EQ(first.status(), kDocumentPlaying);
    ASSERT_TRUE(RunUntil([&] { return !second.isLoadedAsNext() || second.status() != kDocumentStopped; }, 30));
    ASSERT_TRUE(RunUntil(
        [&] { return first.status() == kDocumentStopped && second.status() == kDocumentStopped && player->status() == 0; },
        30))
        << "the playlists never ended";
    player->endVideoOutput();
    EXPECT_TRUE(alerts.alerts().empty());

    Strings startLines;
    for (const std::string& m : asRunMessages())
        if (m.find("START|") != std::string::npos) startLines.push_back(m);
    ASSERT_EQ(startLines.size(), 4u) << ::testing::PrintToString(startLines);
    EXPECT_NE(startLines[0].find("MANUAL START|First"), std::string::npos) << startLines[0];
    EXPECT_NE(startLines[1].find("CLIP START|clip0.mov"), std::string::npos) << startLines[1];
    EXPECT_NE(startLines[2].find("SCHEDULED START|Second"), std::string::npos) << startLines[2];
    EXPECT_NE(startLines[3].find("CLIP START|clip1.mov"), std::string::npos) << startLines[3];
    EXPECT_EQ(started, 1);

    const e2e::JunctionReport report = e2e::CheckJunctions(folder, {{0, 0, 12, a}, {1, 0, 10, b}}, true);
    EXPECT_TRUE(report.clean()) << report.first;
}

namespace {

// A stretch of consecutive frames of one clip on air.
struct Stretch {
    int clip, first, last;
    bool operator==(const Stretch& o) const { return clip == o.clip && first == o.first && last == o.last; }
};

// What went to air as stretches of consecutive frames: black slots and frames held for more than
// one slot (as a cut may leave them) are left out; a frame that does not follow the one before
// starts a new stretch.
std::vector<Stretch> runsOf(const std::vector<e2e::Stamp>& stamps) {
    std::vector<Stretch> runs;
    for (const e2e::Stamp& s : e2e::Distinct(stamps)) {
        if (s.clip < 0) continue;
        if (!runs.empty() && runs.back().clip == s.clip && runs.back().last + 1 == s.frame)
            runs.back().last = s.frame;
        else
            runs.push_back({s.clip, s.frame, s.frame});
    }
    return runs;
}

std::string print(const std::vector<Stretch>& runs) {
    std::string out;
    for (const Stretch& r : runs)
        out += " [clip " + std::to_string(r.clip) + " " + std::to_string(r.first) + "-" + std::to_string(r.last) + "]";
    return out;
}

}  // namespace

// Next and Previous cut the clip on air at once to the start of another; a playlist resumed part
// way into a looping clip starts there once and loops from the clip's in point.
TEST_F(DocumentOnTheEngine, NextAndPreviousCutToAClipsFirstFrameAndAResumedLoopRestartsAtItsInPoint) {
    const std::string a = e2e::MakeClip(folder, 0, 25, 500), b = e2e::MakeClip(folder, 1, 25, 1000),
                      c = e2e::MakeClip(folder, 2, 20, 1500);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(c.empty());

    {
        SCOPED_TRACE("next, then previous");
        const std::string recordings = folder + "/transport";
        QDir().mkpath(QString::fromStdString(recordings));
        setenv("CORVANE_RECORDING_FOLDER", recordings.c_str(), 1);
        ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
        CVideoPlaylistDocument& d = open("Transport");
        const CPlaylistItemPtr first = clipOf(a), second = clipOf(b);
        ASSERT_TRUE(first->isValid() && !first->isOffline());
        ASSERT_TRUE(second->isValid() && !second->isOffline());
        d.setPlaylistArray({first, second});
        d.setChain(true);
        const size_t logged = asRunMessages().size();
        d.startPlayback(0, 0, false, false);
        ASSERT_EQ(d.status(), kDocumentPlaying);
        // Each cut waits for the clip on air to report its own position: until then the document
        // still holds the position of the clip before.
        ASSERT_TRUE(RunUntil([&] { return clipStarts(logged).size() == 1 && d.itemPosition() > 0.3; }, 20));
        d.skipToNextButtonPushed();
        EXPECT_EQ(d.currentItemIndex(), 1);
        ASSERT_TRUE(RunUntil([&] { return clipStarts(logged).size() == 2 && d.itemPosition() > 0.3; }, 20));
        d.skipToPreviousButtonPushed();
        EXPECT_EQ(d.currentItemIndex(), 0);
        ASSERT_TRUE(RunUntil([&] { return d.status() == kDocumentStopped && player->status() == 0; }, 30))
            << "the playlist never ended";
        player->endVideoOutput();
        EXPECT_TRUE(alerts.alerts().empty());
        EXPECT_EQ(first->lockedCount(), 0);
        EXPECT_EQ(second->lockedCount(), 0);

        // Each airing has its own start line, the first clip's second airing too.
        EXPECT_EQ(clipStarts(logged), (Strings{"clip0.mov", "clip1.mov", "clip0.mov", "clip1.mov"}));

        // The first clip up to the cut, the second from its first frame up to the next cut, then
        // the first again from its first frame and, chained, the second whole.
        const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(recordings, ".mov"));
        const std::vector<Stretch> runs = runsOf(stamps);
        ASSERT_EQ(runs.size(), 4u) << print(runs);
        EXPECT_TRUE((runs[0] == Stretch{0, 0, runs[0].last}) && runs[0].last < 24) << print(runs);
        EXPECT_TRUE((runs[1] == Stretch{1, 0, runs[1].last}) && runs[1].last < 24) << print(runs);
        EXPECT_TRUE((runs[2] == Stretch{0, 0, 24})) << print(runs);
        EXPECT_TRUE((runs[3] == Stretch{1, 0, 24})) << print(runs);

        // One play, one sound recording, through both cuts; at each cut, sample by sample, the
        // cut clip's sound runs up to the slot of the new clip's first frame and the new clip's
        // first sample goes out with that frame: no silence, no overlap.
        EXPECT_EQ(e2e::RecordingCount(recordings, ".wav"), 1);
        const long next = e2e::FirstSlotOf(stamps, 1);
        ASSERT_GT(next, 0);
        const long previous = e2e::FirstSlotOf(stamps, 0, static_cast<size_t>(next));
        ASSERT_GT(previous, next);
        const std::vector<float> wav = e2e::RecordedSound(recordings);
        const std::vector<float> soundA = e2e::LeftChannel(a), soundB = e2e::LeftChannel(b);
        struct Cut {
            const char* name;
            const std::vector<float>& before;
            const std::vector<float>& after;
            long from, to;  // the slots of the cut clip's first frame and of the new clip's
        } cuts[] = {{"next", soundA, soundB, 0, next}, {"previous", soundB, soundA, next, previous}};
        long origin = -1;
        for (const Cut& c : cuts) {
            SCOPED_TRACE(c.name);
            const e2e::CutSound cut = e2e::MeasureCut(wav, c.before, 0, c.after);
            ASSERT_GE(cut.origin, 0) << "the cut clip's sound is not in the recording";
            if (origin < 0) origin = cut.origin;
            EXPECT_NEAR(cut.origin, origin + c.from * e2e::kSamplesPerFrame, 1)
                << "the cut clip's first sample goes out with its first frame";
            EXPECT_NEAR(cut.oldRun, (c.to - c.from) * e2e::kSamplesPerFrame, 1)
                << "the cut clip's sound must run up to slot " << c.to << ", then " << cut.quiet
                << " samples of silence";
            EXPECT_NEAR(cut.newAt, origin + c.to * e2e::kSamplesPerFrame, 1)
                << "the new clip's first sample goes out with its first frame (slot " << c.to << ")";
        }
    }
    {
        SCOPED_TRACE("resumed in a looping clip");
        const std::string recordings = folder + "/resumed";
        QDir().mkpath(QString::fromStdString(recordings));
        setenv("CORVANE_RECORDING_FOLDER", recordings.c_str(), 1);
        ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
        CVideoPlaylistDocument& d = open("Resumed");
        const CPlaylistItemPtr looping = clipOf(c);
        ASSERT_TRUE(looping->isValid() && !looping->isOffline());
        looping->setInPoint(4 / 25.0);
        looping->setPlaybackMode(kClipEndLoop);
        d.setPlaylistArray({looping});
        d.setChain(true);
        const size_t logged = asRunMessages().size();
        // Six frames past the in point, as a restart resumes a clip that was on air.
        d.startPlayback(0, 6 / 25.0, false, false);
        ASSERT_EQ(d.status(), kDocumentPlaying);
        // Stopped once the loop started twice: a stop cuts the airing on air short.
        ASSERT_TRUE(RunUntil([&] { return clipStarts(logged).size() >= 3; }, 30)) << "the clip did not loop";
        d.stopPlayback();
        ASSERT_TRUE(RunUntil([&] { return d.status() == kDocumentStopped && player->status() == 0; }, 30));
        player->endVideoOutput();
        EXPECT_TRUE(alerts.alerts().empty());
        EXPECT_EQ(looping->lockedCount(), 0);

        const Strings names = clipStarts(logged);
        ASSERT_GE(names.size(), 3u);
        for (const std::string& name : names) EXPECT_EQ(name, "clip2.mov");

        const std::vector<Stretch> runs = runsOf(e2e::ReadStamps(e2e::Recording(recordings, ".mov")));
        ASSERT_GE(runs.size(), 2u) << print(runs);
        EXPECT_TRUE((runs[0] == Stretch{2, 10, 19})) << print(runs);
        EXPECT_TRUE((runs[1] == Stretch{2, 4, 19})) << print(runs);
    }
}
