// The previews' stereo stream: frames played at the positions they were queued for, late and
// doubly queued frames dropped, gaps and cleared sound played as silence, the volume, a feeder
// thread beside the playing side, and the silent stream of a machine without a default output.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/audioout/PreviewStream.h"

using platform::audioout::PreviewStream;

namespace {

// Frame k of the sound tagged t: left t + k / 4096, right its negative.
std::vector<float> tagged(int tag, std::size_t frames) {
    std::vector<float> s(2 * frames);
    for (std::size_t k = 0; k < frames; ++k) {
        // Neighbouring frames differ by 1/4096, so a shift by a single frame shows in the
        // comparison: frame 0 of sound 1 is 1.0, frame 1 is 1 + 1/4096.
        s[2 * k] = static_cast<float>(tag) + static_cast<float>(k) / 4096.0f;
        // The opposite sign tells the channels apart: swapped channels, or one copied to both,
        // would not match.
        s[2 * k + 1] = -s[2 * k];
    }
    return s;
}

std::vector<float> play(PreviewStream& stream, std::uint32_t frames) {
    // Prefilled with 99 so that a sample step() leaves unwritten does not pass for silence.
    std::vector<float> out(2 * static_cast<std::size_t>(frames), 99.0f);
    EXPECT_TRUE(stream.step(out.data(), frames));
    return out;
}

// One call in a case's script. The fields are given in order, so a Step puts 0 in the unused
// position before its frame count: {Op::Step, 0, 80} plays 80 frames.
struct Op {
    enum Kind { Write, Step, Clear } kind;
    std::uint64_t at = 0;      // Write: the position
    std::uint32_t frames = 0;  // Write and Step
    int tag = 0;               // Write: the sound
    // Frames dropped as late or already queued count as taken too: once 50 frames have played,
    // writing 100 at position 0 answers 100, though just the last 50 are heard.
    std::size_t taken = 0;     // Write: the frames it answers taken
};

// What the steps play, in order: `frames` frames of sound `tag` from its frame `from`, or
// silence (tag 0).
struct Played {
    std::uint32_t frames;
    int tag;
    // Above 0 when the start of a sound was dropped: {50, 1, 50} expects frames 50 to 99 of sound
    // 1.
    std::uint32_t from = 0;
};

}  // namespace

// Each case runs its script on a stream of its own and joins the output of its steps, then
// compares that with the expected runs laid end to end. How the steps split the output does not
// matter: in the clear case, steps of 20 and 130 frames are checked against runs of 20, 80 and 50.
TEST(PreviewStream, FramesPlayAtTheirPositionsAndLateOrQueuedOnesAreDropped) {
    // The full-queue cases are built from the capacity and follow it if it changes. Of kCap + 100
    // frames written at 0, kCap are taken; the next write gets 0 until a step of 100 makes room
    // for 100 more.
    constexpr std::uint32_t kCap = PreviewStream::kCapacityFrames;
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<Played> played;
    } cases[] = {
        {"queued then played", {{Op::Write, 0, 100, 1, 100}, {Op::Step, 0, 100}}, {{100, 1}}},
        {"nothing queued plays silence", {{Op::Step, 0, 64}}, {{64, 0}}},
        {"an underrun: silence, then the rest",
         {{Op::Write, 0, 50, 1, 50}, {Op::Step, 0, 80}}, {{50, 1}, {30, 0}}},
        {"frames whose time has passed are dropped",
         {{Op::Step, 0, 50}, {Op::Write, 0, 100, 1, 100}, {Op::Step, 0, 50}}, {{50, 0}, {50, 1, 50}}},
        {"a gap before the position plays silence",
         {{Op::Write, 0, 10, 1, 10}, {Op::Write, 30, 10, 2, 10}, {Op::Step, 0, 40}}, {{10, 1}, {20, 0}, {10, 2}}},
        {"positions already queued keep their sound",
         {{Op::Write, 0, 100, 1, 100}, {Op::Write, 50, 100, 2, 100}, {Op::Step, 0, 150}}, {{100, 1}, {50, 2, 50}}},
        {"cleared sound never plays, what follows does",
         {{Op::Write, 0, 100, 1, 100}, {Op::Step, 0, 20}, {Op::Clear}, {Op::Write, 100, 50, 2, 50},
          {Op::Step, 0, 130}},
         {{20, 1}, {80, 0}, {50, 2}}},
        {"a full queue takes what fits, the rest after some is played",
         {{Op::Write, 0, kCap + 100, 1, kCap}, {Op::Write, kCap, 100, 1, 0}, {Op::Step, 0, 100},
          {Op::Write, kCap, 100, 2, 100}, {Op::Step, 0, kCap}},
         {{kCap, 1}, {100, 2}}},
        {"a position past the queue's reach takes nothing", {{Op::Write, kCap + 5, 10, 1, 0}, {Op::Step, 0, 10}},
         {{10, 0}}},
        {"across the end of the ring",
         {{Op::Step, 0, kCap - 10}, {Op::Write, kCap - 10, 40, 1, 40}, {Op::Step, 0, 40}}, {{kCap - 10, 0}, {40, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = PreviewStream::openStepped();
        ASSERT_TRUE(stream->audible());
        std::vector<float> out;
        for (const Op& op : c.ops) {
            if (op.kind == Op::Write) {
                const auto sound = tagged(op.tag, op.frames);
                EXPECT_EQ(stream->write(op.at, sound.data(), op.frames), op.taken) << "write at " << op.at;
            } else if (op.kind == Op::Clear) {
                // Clearing does not move the play position: frames 20 to 99 turn silent, and the
                // sound written at 100 still starts at 100.
                stream->clear();
            } else {
                const auto part = play(*stream, op.frames);
                out.insert(out.end(), part.begin(), part.end());
            }
        }
        std::size_t frame = 0;
        for (const Played& run : c.played) {
            for (std::uint32_t k = 0; k < run.frames; ++k, ++frame) {
                // Keeps the reads below inside the buffer when less was played than the runs
                // expect; the size check after the loop catches the opposite.
                ASSERT_LT(2 * frame + 1, out.size());
                const float left = run.tag == 0 ? 0.0f : static_cast<float>(run.tag) + (run.from + k) / 4096.0f;
                ASSERT_FLOAT_EQ(out[2 * frame], left) << "frame " << frame;
                ASSERT_FLOAT_EQ(out[2 * frame + 1], -left) << "frame " << frame;
            }
        }
        EXPECT_EQ(2 * frame, out.size());
        // Silence counts as played time, so the position equals the frames stepped, gaps and
        // underruns included.
        EXPECT_EQ(stream->position(), frame);
    }
}

TEST(PreviewStream, TheVolumeScalesWhatPlaysFromThenOn) {
    auto stream = PreviewStream::openStepped();
    const auto sound = std::vector<float>(2 * 40, 0.5f);
    // The six volumes play 5 frames each, 30 of these 40, so a zero heard below comes from the
    // volume and not from an underrun.
    ASSERT_EQ(stream->write(0, sound.data(), 40), 40u);
    // Values above 1 amplify without a limit at unity, while negative and NaN volumes play
    // silence.
    struct Case {
        float volume;
        float heard;
    } cases[] = {{1.0f, 0.5f}, {0.5f, 0.25f}, {1.5f, 0.75f}, {0.0f, 0.0f}, {-1.0f, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        stream->setVolume(c.volume);
        for (float v : play(*stream, 5)) EXPECT_FLOAT_EQ(std::fabs(v), c.heard);
    }
}

TEST(PreviewStream, AFeederThreadBesideThePlayingSideLosesNoFrame) {
    auto stream = PreviewStream::openStepped();
    // Five times the capacity, so the feeder has to wait for room and the ring is reused while
    // both threads run.
    constexpr std::uint64_t kFrames = 5 * PreviewStream::kCapacityFrames;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        std::vector<float> chunk(2 * 700);
        for (std::uint64_t at = 0; at < kFrames;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(700, kFrames - at));
            for (std::size_t k = 0; k < n; ++k) chunk[2 * k] = chunk[2 * k + 1] = static_cast<float>((at + k) % 8000);
            for (std::size_t taken = 0; taken < n;) {
                // A full queue may take part of a chunk. Position and source pointer advance
                // together by what was taken, the pointer by two floats per frame.
                taken += stream->write(at + taken, chunk.data() + 2 * taken, n - taken);
                if (taken < n) std::this_thread::yield();
            }
            at += n;
        }
        done = true;
    });
    // Played only once queued, so that nothing is late: every frame in order.
    std::uint64_t next = 0;
    while (next < kFrames) {
        // This thread alone moves the position, so the feeder can only make the real amount larger
        // than the one computed here.
        const std::uint64_t queued = stream->queuedUntil() - stream->position();
        if (queued == 0) {
            std::this_thread::yield();
            continue;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(queued, 333));
        const auto out = play(*stream, n);
        for (std::uint32_t k = 0; k < n; ++k, ++next)
            ASSERT_EQ(out[2 * k], static_cast<float>(next % 8000)) << "frame " << next;
    }
    feeder.join();
    EXPECT_TRUE(done);
}

TEST(PreviewStream, WithoutADefaultOutputTheStreamIsSilentAndTakesEverything) {
    // Starts non-empty so that the check for an audible stream proves the open call cleared it.
    std::string why = "not told";
    auto stream = PreviewStream::openDefaultOutput(&why);
    ASSERT_NE(stream, nullptr);
    float out[8];
    EXPECT_FALSE(stream->step(out, 4));  // a device's stream is never stepped by hand
    if (stream->audible()) {
        EXPECT_TRUE(why.empty()) << why;
        GTEST_SKIP() << "this machine has a default output";
    }
    EXPECT_FALSE(why.empty());
    const auto sound = tagged(1, 100);
    // The silent stream answers that all was taken while its position stays at 0, so a feeder is
    // not held up waiting for room.
    EXPECT_EQ(stream->write(0, sound.data(), 100), 100u);
    EXPECT_EQ(stream->position(), 0u);
}
