// Engine threads ask for the next clip while the main thread shuffles the playlist and re-sorts it
// by start timecode: every answer is a clip of the playlist, and nothing races (the
// ThreadSanitizer build runs this too).
#include "DocumentFixture.h"

#include <atomic>
#include <set>
#include <thread>

using namespace playout;
using namespace documenttest;

TEST_F(DocumentTest, NextClipSearchesRunAgainstShufflesAndSorts) {
    set("Generate Logs", false);
    CVideoPlaylistDocument& d = open();
    const std::vector<CPlaylistItemPtr> clips = fill(d, std::vector<double>(30, 1.0));
    for (std::size_t i = 0; i < clips.size(); ++i) clips[i]->setStartTimeCode(static_cast<double>((i * 7) % 30));
    d.setChain(true);
    d.setLoop(true);
    std::set<const CPlaylistItem*> ours;
    for (const CPlaylistItemPtr& c : clips) ours.insert(c.get());

    std::atomic<bool> done{false};
    std::atomic<int> searches{0}, answers{0}, strangers{0};
    std::vector<std::thread> engine;
    for (int t = 0; t < 2; ++t)
        engine.emplace_back([&, t] {
            std::size_t i = static_cast<std::size_t>(t);
            while (!done.load()) {
                ++searches;
                if (const CPlaylistItemPtr next = d.nextItem(clips[i % clips.size()].get(), true, true)) {
                    ++answers;
                    if (ours.count(next.get()) == 0) ++strangers;
                }
                i += 5;
            }
        });

    unsigned seed = 1;
    for (int round = 0; round < 200 || searches.load() < 2000; ++round) {
        d.randomize([&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 4;
        });
        if (round % 5 == 0) d.sortByStartTimeCode();
    }
    done = true;
    for (std::thread& t : engine) t.join();
    EXPECT_GT(answers.load(), 0);
    EXPECT_EQ(strangers.load(), 0);
    EXPECT_EQ(d.numberOfRowsInTableView(), 30);
}
