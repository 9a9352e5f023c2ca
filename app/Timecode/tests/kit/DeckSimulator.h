#pragma once
// A 9-pin deck on a pty: parses every frame the client sends, rejects a bad checksum, records the
// frames and answers from a table, with faults to switch on.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class SimulatedPort;

class DeckSimulator {
public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Fault {
        None,
        Silence,        // answers nothing
        Late,           // answers the time sense after 400 ms
        WrongGroup,     // sense replies with the group 8 instead of 7
        ShortReply,     // the time sense answered with two data bytes only
        BadChecksum,    // replies with a wrong checksum
        StopsReading,   // reads nothing more
    };

    explicit DeckSimulator(SimulatedPort& port);
    ~DeckSimulator();  // stops and joins
    void stop();

    void setFault(Fault fault) { mFault = fault; }
    // The time the deck answers (binary fields; sent in BCD with the given flag bits).
    void setTime(int hours, int minutes, int seconds, int frames);
    void setTimerMode(std::uint8_t t) { mTimerMode = t; }
    void setStatusByte(int index, std::uint8_t value);
    void setDeviceType(std::uint8_t d0, std::uint8_t d1) {
        mDevice0 = d0;
        mDevice1 = d1;
    }

    // Every whole frame received (checksum included), and the count of those rejected.
    std::vector<Bytes> frames() const;
    int rejectedFrames() const { return mRejected; }
    void clearFrames();
    // Waits (generously) until at least count frames have arrived.
    bool waitForFrames(std::size_t count) const;

    static Bytes withChecksum(Bytes bytes);

private:
    void run();
    void answer(const Bytes& frame);
    void reply(Bytes bytes);

    SimulatedPort& mPort;
    std::atomic<Fault> mFault{Fault::None};
    std::atomic<std::uint32_t> mTime{0};  // BCD f, s, m, h from the low byte
    std::atomic<std::uint8_t> mTimerMode{0};
    std::atomic<std::uint8_t> mDevice0{0x20}, mDevice1{0x25};
    std::atomic<std::uint8_t> mStatus[16] = {};
    mutable std::mutex mFramesLock;
    std::vector<Bytes> mFrames;
    std::atomic<int> mRejected{0};
    std::atomic<bool> mRun{true};
    std::thread mThread;
};
