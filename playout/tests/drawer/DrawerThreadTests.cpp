// The drawer's edits of a clip on air while an engine-like thread reads what the next-clip search
// and the pull take from it (end behaviour, volume, field order, logo, position and size).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ClipDrawerLogic.h"
#include "ClipTestKit.h"

using namespace playout;
using namespace playout::drawer;

namespace {
// Edits two clips for 500 rounds while a second thread keeps reading the same properties, then
// checks the values of the last round. The test takes no lock around the clips, so any
// synchronisation has to come from their accessors.
class DrawerThread : public cliptest::ClipTest {};
}  // namespace

TEST_F(DrawerThread, EditsOfAClipOnAirWhileTheEngineReadsIt) {
    setPreference("Logos Folder Path", "/Logos");
    const QStringList logos{QStringLiteral("None"), QStringLiteral("Default"), QString(), QStringLiteral("a.png")};
    const Selection clips{newClip(), newClip()};
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread engine([&] {
        while (!done.load()) {
            std::size_t sum = 0;
            for (const auto& c : clips) {
                sum += static_cast<std::size_t>(c->playbackMode()) + static_cast<std::size_t>(c->reverseFieldOrder());
                sum += static_cast<std::size_t>(c->volume() * 10) + static_cast<std::size_t>(c->logoPath().size());
                sum += static_cast<std::size_t>(c->horizontalPosition() + c->verticalPosition() + c->horizontalSize() +
                                                c->verticalSize());
            }
            reads.fetch_add(1);
            // Testing the sum gives the values read a use, so they are not simply discarded.
            if (sum == static_cast<std::size_t>(-1)) break;
        }
    });
    for (int round = 0; round < 500; ++round) {
        applyPlaybackMode(clips, round % 5);
        applyVolume(clips, (round % 10) / 10.0);
        // Odd rounds click On and get Off, even rounds click Mixed and get On, so the flag flips
        // each round.
        applyFieldOrder(clips, fieldOrderAfterClick(round % 2 ? Tristate::On : Tristate::Mixed) == Tristate::On);
        applyLogoChoice(clips, round % 4, logos);
        applyPositionAndSize(clips, round, -round, round % 7, round % 3);
    }
    while (reads.load() == 0) std::this_thread::yield();
    // Set only after one full read pass, and before join(), which would otherwise wait forever.
    done = true;
    engine.join();
    // Round 499 comes last: 499 % 5 is mode 4 and 499 % 4 is logo index 3, "a.png".
    EXPECT_EQ(clips[1]->playbackMode(), 499 % 5);
    EXPECT_EQ(clips[1]->overlayLogoFilename(), QStringLiteral("a.png"));
}
