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
