// Engine threads ask a document for the next clip while the main thread edits the playlist and its
// settings: every answer is a clip of the playlist that may play, and nothing races (the
// ThreadSanitizer build runs this too).
#include "DocumentFixture.h"

#include <atomic>
#include <set>
#include <chrono>
#include <thread>

using namespace playout;
using namespace documenttest;

TEST_F(DocumentTest, EngineThreadSearchesRunAgainstMainThreadEdits) {
    set("Generate Logs", false);
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, std::vector<double>(40, 1.0));
    d.setChain(true);
    d.setLoop(true);
    std::set<const CPlaylistItem*> everClip;
    for (const auto& c : clips) everClip.insert(c.get());
    std::vector<CPlaylistItemPtr> extra;
    for (int i = 0; i < 40; ++i) {
        extra.push_back(clip("extra" + std::to_string(i), 1.0));
        everClip.insert(extra.back().get());
    }

    std::atomic<bool> done{false};
    std::atomic<int> searches{0}, answers{0}, strangers{0}, unplayable{0};
    std::vector<std::thread> engineThreads;
    for (int t = 0; t < 3; ++t)
        engineThreads.emplace_back([&, t] {
            std::size_t i = static_cast<std::size_t>(t);
            while (!done.load()) {
                const CPlaylistItemPtr& asking = (i % 2 == 0 ? clips : extra)[i % clips.size()];
                ++searches;
                if (const CPlaylistItemPtr next = d.nextItem(asking.get(), (i % 3) != 0, (i % 5) != 0)) {
                    ++answers;
                    if (everClip.count(next.get()) == 0) ++strangers;
                    if (!next->isValid()) ++unplayable;
                }
                i += 7;
            }
        });

    // Edits go on until the searches have run alongside many of them, however the threads are scheduled.
    for (int round = 0; round < 300 || searches.load() < 3000; ++round) {
        const std::size_t k = static_cast<std::size_t>(round) % extra.size();
        d.addClipToPlaylist(extra[k], round % (d.numberOfRowsInTableView() + 1));
        clips[k % clips.size()]->setIsOffline(round % 3 == 0);
        if (round % 7 == 0) d.setLoop(!d.loop());
        if (round % 11 == 0) d.setChain(!d.chain());
        d.removeClipAtIndex((round * 13) % d.numberOfRowsInTableView());
        extra[k]->setIsOffline(false);
    }
    done = true;
    for (std::thread& t : engineThreads) t.join();
    EXPECT_GT(answers.load(), 0);
    EXPECT_EQ(strangers.load(), 0);
    EXPECT_EQ(unplayable.load(), 0);
}

TEST_F(DocumentTest, ADocumentGoesOnlyOnceNoEngineThreadHoldsIt) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {1, 2});
    d.setChain(true);
    d.setEdited(false);
    std::atomic<bool> holding{false}, release{false};
    CPlaylistItemPtr answer = clips[1];
    std::thread engineThread([&] {
        std::shared_ptr<ClipDocument> held = clips[0]->clipDocument();
        holding = true;
        while (!release.load()) std::this_thread::yield();
        // The document was closed meanwhile: still there to answer, and it answers no clip.
        answer = dynamic_cast<CVideoPlaylistDocument&>(*held).nextItem(clips[0].get(), true, true);
    });
    while (!holding.load()) std::this_thread::yield();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    documents->closeDocument(&d);  // waits for the engine thread's hold to end
    engineThread.join();
    releaser.join();
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(clips[0]->clipDocument(), nullptr);
}
