// What the input callback queues from each packet list, what it dumps, and the note-on ring
// between an input thread and the main thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "MIDIInput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Calls the input callback directly on the calling thread, so no client, port or backend is
// needed. The packets point into the bytes of `list`, which stays alive until the call returns.
void deliver(const std::vector<Bytes>& list, std::uintptr_t source, std::uint64_t stamp = 0) {
    std::vector<platform::midi::Packet> packets;
    for (const Bytes& b : list) packets.push_back({stamp, static_cast<std::uint16_t>(b.size()), b.data()});
    midiInputCallback(packets.data(), packets.size(), nullptr, source);
}

struct Note {
    int note, channel, source;
    bool operator==(const Note&) const = default;
};

// Empties the ring, oldest note first, so whatever a test delivers next starts from an empty ring.
std::vector<Note> drain() {
    std::vector<Note> out;
    Note n{};
    while (NextMIDINote(&n.note, &n.channel, &n.source)) out.push_back(n);
    return out;
}

// The ring is global and outlives a test, so both indexes go back to 0 (equal means empty) and the
// lost count with them.
class MIDIInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMIDIReadIndex.store(0);
        gMIDIWriteIndex.store(0);
        gMIDILostNotes.store(0);
    }
};

// Each case differs from a valid note-on in one respect, or mixes one with another message; what
// is not a usable note-on is dropped without a trace in the queue.
TEST_F(MIDIInputTest, OnlyCompleteNoteOnsWithAVelocityAndANoteAreQueued) {
    struct Case {
        const char* what;
        std::vector<Bytes> list;
        std::vector<Note> queued;
    };
    const std::vector<Case> cases = {
        {"note-on", {{0x93, 0x3C, 0x40}}, {{60, 3, 2}}},
        {"velocity 0", {{0x93, 0x3C, 0x00}}, {}},
        {"note-off", {{0x83, 0x3C, 0x40}}, {}},
        {"two bytes", {{0x93, 0x3C}}, {}},
        {"note 0", {{0x93, 0x00, 0x40}}, {}},
        {"four bytes", {{0x93, 0x3C, 0x40, 0x00}}, {}},
        {"controller then note-on", {{0xB3, 0x07, 0x64}, {0x9F, 0x7F, 0x01}}, {{127, 15, 2}}},
        {"active sensing", {{0xFE}}, {}},
    };
    // Every list is delivered as source 2, which is why the expected notes end in 2. For example
    // 0x9F 0x7F 0x01 gives note 127, channel 15, source 2.
    for (const Case& c : cases) {
        deliver(c.list, 2);
        EXPECT_EQ(drain(), c.queued) << c.what;
    }
    // Messages passed over by the filter are not lost notes; the count is for a full ring alone.
    EXPECT_EQ(gMIDILostNotes.load(), 0u);
}

// The dump is wider than the queue: the one-byte 0xF8 is printed although it is no note-on, and
// 0xFE is left out. The time stamp is padded to 16 hex digits.
TEST_F(MIDIInputTest, EveryPacketButActiveSensingIsDumped) {
    testing::internal::CaptureStdout();
    deliver({{0xFE}, {0x93, 0x3C, 0x40}, {0xF8}}, 0, 0x1234ABCDull);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "--> Received MIDI Event at 000000001234abcd: length = 3 -  93 3c 40 \n"
              "--> Received MIDI Event at 000000001234abcd: length = 1 -  f8 \n");
}

// The source number counts the notes, so it shows which were kept. The note is 1 + i % 127, from 1
// to 127, because a note 0 would be filtered out and not reach the ring.
TEST_F(MIDIInputTest, AFullRingKeepsTheOldest255AndCountsTheRest) {
    for (int i = 0; i < 300; ++i) deliver({{0x90, static_cast<std::uint8_t>(1 + i % 127), 0x40}}, static_cast<std::uintptr_t>(i));
    const std::vector<Note> kept = drain();
    ASSERT_EQ(kept.size(), 255u);
    // The sources run from 0 to 254: a full ring refuses the new note and does not overwrite the
    // oldest.
    for (int i = 0; i < 255; ++i) EXPECT_EQ(kept[static_cast<std::size_t>(i)].source, i);
    EXPECT_EQ(gMIDILostNotes.load(), 45u);
    deliver({{0x90, 5, 0x40}}, 999);  // room again once read
    EXPECT_EQ(drain(), (std::vector<Note>{{5, 0, 999}}));
}

// 5000 notes go round the 256 entries more than 19 times, so the wrap of both indexes is tested
// under two threads.
TEST_F(MIDIInputTest, AnInputThreadAndAReaderLoseNothingWhileTheRingHasRoomAndKeepTheOrder) {
    constexpr int kNotes = 5000;
    // Only this thread writes the write index, so a relaxed load is enough for it; the read index
    // is loaded with acquire, to pair with the reader's release.
    std::thread producer([] {
        for (int i = 0; i < kNotes; ++i) {
            // The sender waits for room, as a source slower than the reader would.
            while ((gMIDIWriteIndex.load(std::memory_order_relaxed) + 1) % kMIDIRingSize ==
                   gMIDIReadIndex.load(std::memory_order_acquire))
                std::this_thread::yield();
            deliver({{static_cast<std::uint8_t>(0x90 | (i & 0x0F)), static_cast<std::uint8_t>(1 + i % 127), 0x40}},
                    static_cast<std::uintptr_t>(i));
        }
    });
    int expected = 0;
    while (expected < kNotes) {
        Note n{};
        // An empty ring is normal here, as the reader may be ahead of the sender; it yields and
        // tries again.
        if (!NextMIDINote(&n.note, &n.channel, &n.source)) {
            std::this_thread::yield();
            continue;
        }
        // Source, note and channel all derive from the same counter, so a lost, repeated,
        // reordered or half-written entry shows as a mismatch.
        ASSERT_EQ(n.source, expected);
        ASSERT_EQ(n.note, 1 + expected % 127);
        ASSERT_EQ(n.channel, expected & 0x0F);
        ++expected;
    }
    producer.join();
    EXPECT_EQ(gMIDILostNotes.load(), 0u);
    EXPECT_TRUE(drain().empty());
}

}  // namespace
