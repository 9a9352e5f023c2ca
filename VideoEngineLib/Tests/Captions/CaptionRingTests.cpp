// The ring of caption records: its size, the reserve the caption thread leaves free, the
// force-switch exception, and a release with nothing in use.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "cClosedCaptionFrameQueue.h"

using namespace enginetest;

namespace {

TEST(CaptionRing, ReserveIsLeftFreeExceptForAForceSwitchedClip) {
    CallLog log;
    cClosedCaptionFrameQueue ring(16, 2);
    EXPECT_EQ(ring.Capacity(), 18);
    auto* source = new FakeDataSource(&log);
    // Entries are taken while at least the reserve is free: 17 of 18.
    for (int i = 0; i < 17; ++i) {
        cClosedCaptionFrameInfo* entry = ring.GetFirstFree(nullptr, source);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->index, i);
        EXPECT_EQ(ring.PeekOldest() == nullptr, i == 0) << "an entry is handed out only once published";
        ring.Publish(entry, source, false);
    }
    EXPECT_EQ(ring.Used(), 17);

    // The 18th waits until one is given back.
    std::atomic<bool> got{false};
    std::thread filler([&] {
        cClosedCaptionFrameInfo* entry = ring.GetFirstFree(nullptr, source);
        if (entry != nullptr) ring.Publish(entry, source, false);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(got.load());
    EXPECT_EQ(ring.ReleaseOldest(), 0);
    filler.join();
    EXPECT_TRUE(got.load());

    // A clip started by a force switch that has decoded fewer frames than the reserve may fill
    // every entry; a stop of its decompression ends the wait for a full ring.
    auto* forced = new FakeDataSource(&log);
    forced->setStartedByForceSwitch(true);
    for (int i = 0; i < 1; ++i) {
        cClosedCaptionFrameInfo* entry = ring.GetFirstFree(nullptr, forced);
        ASSERT_NE(entry, nullptr);
        ring.Publish(entry, forced, false);
    }
    EXPECT_EQ(ring.FreeCount(), 0);
    forced->State(0).requestStopDecompress.store(true);
    EXPECT_EQ(ring.GetFirstFree(nullptr, forced), nullptr);

    // Given back in order, then one too many: a status, no exception.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(ring.ReleaseOldest(), 0);
    EXPECT_EQ(ring.ReleaseOldest(), kClosedCaption_EmptyError);
    EXPECT_EQ(ring.PeekOldest(), nullptr);
    ring.Reset();
    EXPECT_EQ(source->GetReferenceCount(), 1) << "the ring's references are all given back";
    cBasicClass::Detach(source);
    cBasicClass::Detach(forced);
}

}  // namespace
