// What the output shows when a playout ends and when a force switch cuts the clip on air, through
// the C interface only, checked slot by slot on the "Movie File Output" recording.
#include "EndToEndFixture.h"

using namespace e2e;

// "Clear on stop" decides what a clip of the default stop type leaves on the card: the stop
// colour (black here) or its last frame. The value given to play is the one that holds.
TEST_F(EndToEnd, ClearOnStopDecidesBetweenTheStopColourAndTheLastFrame) {
    struct Case {
        const char* name;
        bool prepare;       // cue first
        bool prepareClear;  // clear on stop given to the cue
        bool playClear;     // clear on stop given to play
    } cases[] = {{"cue and play, clear", true, true, true},
                 {"cue and play, keep", true, false, false},
                 {"cue clear, play keep", true, true, false},
                 {"play alone, keep", false, false, false}};
    const std::string clip = MakeClip(folder, 0, 10, 500);
    ASSERT_FALSE(clip.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recordings = folder + "/" + std::to_string(&c - cases);
        ASSERT_TRUE(e2e::Run("mkdir -p '" + recordings + "'"));
        setenv("CORVANE_RECORDING_FOLDER", recordings.c_str(), 1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            playlist = {{clip}};
            next = 0;
            current = -1;
        }
        Build();
        if (c.prepare) {
            ASSERT_EQ(OS_Movie_PrepareStart(movie, false, c.prepareClear), 0);
        }
        ASSERT_EQ(OS_Movie_Play(movie, c.playClear), 0);
        IdleToEnd(8.0);
        const std::vector<Stamp> stamps = ReadStamps(Recording(recordings, ".mov"));
        ASSERT_GE(stamps.size(), 10u);
        const std::vector<Stamp> order = Distinct(stamps);
        std::vector<Stamp> expected;
        for (int f = 0; f < 10; ++f) expected.push_back({0, f});
        if (c.playClear) expected.push_back({-1, 0});  // the stop colour, after the last frame
        EXPECT_EQ(order.size(), expected.size());
        for (size_t i = 0; i < order.size() && i < expected.size(); ++i)
            EXPECT_TRUE(order[i] == expected[i]) << "change " << i << ": clip " << order[i].clip << " frame "
                                                 << order[i].frame;
    }
}

namespace {

// How many slots after the switch the new clip's first frame may come, on any machine that plays
// in real time: the slot in progress when the switch is made, the new clip's decode-ahead (two
// frames, each decoded within a frame period as every frame of a playout is), and the output
// period that takes the frame. A restart (the playlist seemed to have ended) also stops and
// starts every engine thread (each stop wait is bounded by a control wait shorter than a frame)
// and waits for the idle tick that starts the outputs again.
constexpr long kSlotInProgress = 1, kDecodeAhead = 2, kTakingPeriod = 1, kThreadRestart = 1, kRestartTick = 1;
constexpr long kSwitchBound = kSlotInProgress + kDecodeAhead + kTakingPeriod;
constexpr long kRestartBound = kSwitchBound + kThreadRestart + kRestartTick;

}  // namespace

// A force switch cuts the clip on air: the output holds the cut clip's last frame until the new
// clip's first frame is ready, then plays the new clip from its first frame. Both ways of the
// switch: clips already queued after the cut one (they are dropped), and a playlist that seemed
// to have ended (the decoders had run out of clips and start again with the new clip).
TEST_F(EndToEnd, AForceSwitchHoldsTheCutClipUntilTheNewClipsFirstFrame) {
    struct Case {
        const char* name;
        bool playlistSeemsToEnd;
    } cases[] = {{"clips queued after the cut one", false}, {"the playlist seemed to have ended", true}};
    const std::vector<std::string> clips = {MakeClip(folder, 0, 100, 500), MakeClip(folder, 1, 10, 1000),
                                            MakeClip(folder, 2, 10, 1200), MakeClip(folder, 3, 15, 1500)};
    for (const std::string& c : clips) ASSERT_FALSE(c.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recordings = folder + "/" + std::to_string(&c - cases);
        ASSERT_TRUE(e2e::Run("mkdir -p '" + recordings + "'"));
        setenv("CORVANE_RECORDING_FOLDER", recordings.c_str(), 1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Eight seconds of short clips after clip 0: some of them are queued when the switch
            // comes, and the end of the list is beyond the read-ahead. Or the list seems to end
            // after clip 2: the tracks have been told there is nothing more.
            playlist = {{clips[0]}};
            for (int i = 0; i < (c.playlistSeemsToEnd ? 1 : 10); ++i) {
                playlist.push_back({clips[1]});
                playlist.push_back({clips[2]});
            }
            playlist.push_back({clips[3]});
            next = 0;
            current = -1;
            holdBack = c.playlistSeemsToEnd ? 3 : -1;
            released.clear();
        }
        withSound = true;
        Build();
        ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
        ASSERT_EQ(OS_Movie_Play(movie, true), 0);
        double onAirTime = 0;
        ASSERT_TRUE(WaitOnAir(0, 1.0, 6.0, &onAirTime)) << "clip 0 never played a second";
        ASSERT_EQ(OS_Track_StartForceSwitch(video), 0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            holdBack = -1;
            next = static_cast<int>(playlist.size()) - 1;  // the operator's choice: clip 3, the last of the list
        }
        ASSERT_EQ(OS_Track_ForceSwitch(video, true), 0);
        IdleToEnd(8.0);

        const std::vector<Stamp> stamps = ReadStamps(Recording(recordings, ".mov"));
        const long switched = FirstSlotOf(stamps, 3);
        ASSERT_GE(switched, 0) << "the clip switched to never showed";
        const long switchSlot = static_cast<long>(std::lround(onAirTime * 25));
        // Up to the new clip: clip 0 from its first frame, in order, its last frame held; no black,
        // nothing of another clip.
        int expected = 0;
        for (long i = 0; i < switched; ++i) {
            const Stamp s = stamps[static_cast<size_t>(i)];
            if (s.clip == 0 && s.frame == expected) {
                ++expected;
                continue;
            }
            EXPECT_TRUE(s.clip == 0 && s.frame == expected - 1)
                << "slot " << i << ": clip " << s.clip << " frame " << s.frame << " before the new clip";
        }
        EXPECT_GE(expected, 25) << "clip 0 played its first second";
        // From the switch on: the new clip's first frames slot by slot, then the rest of it in order
        // (a frame late on a loaded machine may be held a slot), every frame shown; then the stop
        // colour (clear on stop), and nothing else.
        std::vector<Stamp> after(stamps.begin() + switched, stamps.end());
        ASSERT_GE(after.size(), 15u);
        for (int f = 0; f < 3; ++f)
            EXPECT_TRUE(after[static_cast<size_t>(f)] == (Stamp{3, f}))
                << "slot " << switched + f << ": clip " << after[static_cast<size_t>(f)].clip << " frame "
                << after[static_cast<size_t>(f)].frame;
        std::vector<Stamp> shown = Distinct(after);
        if (!shown.empty() && shown.back() == (Stamp{-1, 0})) shown.pop_back();
        EXPECT_EQ(shown.size(), 15u);
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i] == (Stamp{3, static_cast<int>(i)}))
                << "change " << i << " after the switch: clip " << shown[i].clip << " frame " << shown[i].frame;
        EXPECT_GE(switched, switchSlot - 1);
#if !defined(__SANITIZE_THREAD__)
        // How soon the new clip airs is a matter of decoding speed, which the race detector slows
        // beyond what the slowed clock makes up for (take-to-air is measured by bench_playout);
        // what airs in which slot, and the sound, are checked in every build.
        EXPECT_LE(switched - switchSlot, c.playlistSeemsToEnd ? kRestartBound : kSwitchBound)
            << "the switch came at slot " << switchSlot;
#endif
        // The sound, all of it in one recording: clip 0's own sound from its first sample, and
        // clip 3's from its first sample on for its whole picture.
        EXPECT_EQ(RecordingCount(recordings, ".wav"), 1) << "one play, one sound recording";
        const std::vector<float> wav = RecordedSound(recordings);
        const CutSound cut = MeasureCut(wav, LeftChannel(clips[0]), 0, LeftChannel(clips[3]));
        ASSERT_GE(cut.origin, 0) << "clip 0's sound is not in the recording";
        ASSERT_GE(cut.newAt, 0) << "clip 3's sound is not in the recording";
        EXPECT_GE(cut.newRun, 15 * kSamplesPerFrame) << "clip 3's sound runs whole";
        // Sample by sample at the cut, both ways: clip 0's sound runs up to the cut slot, clip 3's
        // follows straight after it, with its first frame: no silence between them, nothing of
        // another clip.
        const long cutSample = cut.origin + switched * kSamplesPerFrame;
        EXPECT_NEAR(cut.oldRun, switched * kSamplesPerFrame, 1)
            << "clip 0's sound must run up to the cut frame (slot " << switched << "), then " << cut.quiet
            << " samples of silence";
        EXPECT_NEAR(cut.newAt, cutSample, 1) << "clip 3's first sample goes out with its first frame";
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

// A switch that comes just as the clip on air shows its last frame, the playlist having seemed
// to end (the decoders ran out of clips and the output has taken its last frame): the switch
// cuts as any other, within the one play. The cut clip's picture and sound play whole; after
// them the output shows nothing of another clip until the new clip's first frame, and the new
// clip's first sample goes out with that frame.
TEST_F(EndToEnd, ASwitchAsTheClipOnAirShowsItsLastFrameCutsWithinThePlay) {
    const std::vector<std::string> clips = {MakeClip(folder, 0, 25, 523), MakeClip(folder, 1, 15, 1500)};
    for (const std::string& c : clips) ASSERT_FALSE(c.empty());
    {
        std::lock_guard<std::mutex> lock(mutex);
        playlist = {{clips[0]}, {clips[1]}};
        holdBack = 1;  // the list seems to end after clip 0
    }
    withSound = true;
    Build();
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);
    double onAirTime = 0;
    ASSERT_TRUE(WaitOnAir(0, 0.5, 6.0, &onAirTime)) << "clip 0 never played half a second";
    // From here on no idle call, as between two ticks of the controller's timer: the output takes
    // clip 0's last frame, and the switch comes as that frame is on air.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WallSeconds(2.0));
    bool lastFrame = false;
    while (!lastFrame && std::chrono::steady_clock::now() < deadline) {
        bool playing = false;
        void* onAir = nullptr;
        double time = 0;
        OS_Track_GetInfo(video, &playing, &onAir, &time);
        lastFrame = onAir != ReferenceFor(0) || time >= 1.0 - 1e-6;
        if (!lastFrame) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(lastFrame) << "clip 0's last frame never went to air";
    ASSERT_EQ(OS_Track_StartForceSwitch(video), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdBack = -1;
        next = 1;  // the operator's choice: clip 1
    }
    ASSERT_EQ(OS_Track_ForceSwitch(video, true), 0);
    IdleToEnd(8.0);
    if (HasFatalFailure()) return;

    EXPECT_EQ(RecordingCount(folder, ".wav"), 1) << "one play, one sound recording";
    EXPECT_EQ(RecordingCount(folder, ".mov"), 1) << "one play, one picture recording";
    // The picture: clip 0 whole and in order, then only the stop colour or clip 0's last frame,
    // then clip 1 whole and in order.
    const std::vector<Stamp> stamps = ReadStamps(Recording(folder, ".mov"));
    const long first = FirstSlotOf(stamps, 0), switched = FirstSlotOf(stamps, 1);
    ASSERT_GE(first, 0);
    ASSERT_GT(switched, first) << "clip 1 never showed";
    for (long s = first; s < first + 25; ++s)
        EXPECT_TRUE(stamps[static_cast<size_t>(s)] == (Stamp{0, static_cast<int>(s - first)}))
            << "slot " << s << ": clip " << stamps[static_cast<size_t>(s)].clip << " frame "
            << stamps[static_cast<size_t>(s)].frame;
    for (long s = first + 25; s < switched; ++s)
        EXPECT_TRUE(stamps[static_cast<size_t>(s)] == (Stamp{0, 24}) || stamps[static_cast<size_t>(s)].clip == -1)
            << "slot " << s << " between the clips: clip " << stamps[static_cast<size_t>(s)].clip;
    ASSERT_LE(static_cast<size_t>(switched + 15), stamps.size());
    for (long s = switched; s < switched + 15; ++s)
        EXPECT_TRUE(stamps[static_cast<size_t>(s)] == (Stamp{1, static_cast<int>(s - switched)}))
            << "slot " << s << ": clip " << stamps[static_cast<size_t>(s)].clip << " frame "
            << stamps[static_cast<size_t>(s)].frame;
    // The sound, sample by sample: clip 0's whole under its picture, digital silence while
    // nothing plays, clip 1's from its first sample with its first frame, whole.
    const std::vector<float> wav = RecordedSound(folder);
    const CutSound cut = MeasureCut(wav, LeftChannel(clips[0]), 0, LeftChannel(clips[1]));
    ASSERT_GE(cut.origin, 0) << "clip 0's sound is not in the recording";
    EXPECT_NEAR(cut.oldRun, 25 * kSamplesPerFrame, 1) << "clip 0's sound must play whole, under its last frame too";
    EXPECT_NEAR(cut.oldRun + cut.quiet, (switched - first) * kSamplesPerFrame, 1)
        << "silence from clip 0's end up to clip 1's first frame";
    EXPECT_NEAR(cut.newAt, cut.origin + (switched - first) * kSamplesPerFrame, 1)
        << "clip 1's first sample goes out with its first frame (slot " << switched << ")";
    EXPECT_GE(cut.newRun, 15 * kSamplesPerFrame) << "clip 1's sound runs whole";
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(errors.empty()) << errors.front();
}
