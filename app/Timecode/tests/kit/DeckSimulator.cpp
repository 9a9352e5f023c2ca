/*
 * Plays the device end of a serial link on a thread of its own, which runs from construction until
 * stop(). run() cuts the bytes from the port's master side into frames and records them, answer()
 * checks the checksum and picks a reply, and reply() applies the fault in force and sends it. The
 * test's thread steers this loop through atomics and reads the recorded frames under a mutex. The
 * port is held by reference and must outlive that thread.
 */
#include "DeckSimulator.h"

#include "SimulatedPort.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {

// Tens go in the high nibble, units in the low: 25 becomes 0x25. Holds for 0 to 99.
std::uint8_t bcd(int value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }

}  // namespace

// mThread is the last member declared, so the others are ready when run() starts.
DeckSimulator::DeckSimulator(SimulatedPort& port) : mPort(port), mThread([this] { run(); }) {}

DeckSimulator::~DeckSimulator() { stop(); }

void DeckSimulator::stop() {
    mRun = false;
    // run() sees mRun after at most one poll or sleep; the check lets the destructor follow an
    // explicit stop().
    if (mThread.joinable()) mThread.join();
}

void DeckSimulator::setTime(int hours, int minutes, int seconds, int frames) {
    // One atomic store, so a reply never mixes two times: 01:02:03:04 is kept as 0x01020304.
    mTime = static_cast<std::uint32_t>(bcd(frames)) | static_cast<std::uint32_t>(bcd(seconds)) << 8 |
            static_cast<std::uint32_t>(bcd(minutes)) << 16 | static_cast<std::uint32_t>(bcd(hours)) << 24;
}

void DeckSimulator::setStatusByte(int index, std::uint8_t value) { mStatus[index & 15] = value; }

std::vector<DeckSimulator::Bytes> DeckSimulator::frames() const {
    std::lock_guard lock(mFramesLock);
    return mFrames;
}

void DeckSimulator::clearFrames() {
    std::lock_guard lock(mFramesLock);
    mFrames.clear();
}

bool DeckSimulator::waitForFrames(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The lock ends before the sleep, or run() could not add the frame awaited.
            std::lock_guard lock(mFramesLock);
            if (mFrames.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

DeckSimulator::Bytes DeckSimulator::withChecksum(Bytes bytes) {
    unsigned sum = 0;
    for (const std::uint8_t b : bytes) sum += b;
    bytes.push_back(static_cast<std::uint8_t>(sum));
    return bytes;
}

void DeckSimulator::run() {
    Bytes pending;
    while (mRun) {
        if (mFault == Fault::StopsReading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd p{mPort.master(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
        std::uint8_t chunk[64];
        const ssize_t n = ::read(mPort.master(), chunk, sizeof chunk);
        if (n <= 0) continue;
        pending.insert(pending.end(), chunk, chunk + n);
        while (pending.size() >= 2) {
            // The low nibble of the first byte counts the data bytes; two command bytes and the
            // checksum make three more, so 0x61 starts a frame of four.
            const std::size_t length = static_cast<std::size_t>(pending[0] & 0x0F) + 3;
            if (pending.size() < length) break;
            const Bytes frame(pending.begin(), pending.begin() + static_cast<long>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
            {
                std::lock_guard lock(mFramesLock);
                mFrames.push_back(frame);
            }
            answer(frame);
        }
    }
}

void DeckSimulator::reply(Bytes bytes) {
    const Fault fault = mFault;
    if (fault == Fault::Silence) return;
    // Changed before the checksum is added, so that only the group is wrong: 0x74 goes out as
    // 0x84.
    if (fault == Fault::WrongGroup && (bytes[0] & 0xF0) == 0x70) bytes[0] = static_cast<std::uint8_t>(0x80 | (bytes[0] & 0x0F));
    bytes = withChecksum(std::move(bytes));
    if (fault == Fault::BadChecksum) bytes.back() ^= 0x5A;
    if (fault == Fault::Late && bytes[0] == 0x74) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // An exception leaving the thread's function would end the whole test program.
    try {
        mPort.send(bytes);
    } catch (...) {
    }
}

void DeckSimulator::answer(const Bytes& frame) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) sum += frame[i];
    if (static_cast<std::uint8_t>(sum) != frame.back()) {
        ++mRejected;
        reply({0x11, 0x12, 0x04});  // NAK: checksum error
        return;
    }
    const std::uint8_t cmd1 = frame[0], cmd2 = frame[1];
    if (cmd1 == 0x60 && cmd2 == 0x36) return reply({0x71, 0x36, mTimerMode});
    if (cmd1 == 0x61 && cmd2 == 0x0C) {
        const std::uint32_t t = mTime;
        const auto f = static_cast<std::uint8_t>(t), s = static_cast<std::uint8_t>(t >> 8),
                   m = static_cast<std::uint8_t>(t >> 16), h = static_cast<std::uint8_t>(t >> 24);
        if (mFault == Fault::ShortReply) return reply({0x72, 0x04, f, s});
        return reply({0x74, 0x04, f, s, m, h});
    }
    // The high nibble of the data byte picks the status byte: 0x30 answers mStatus[3].
    if (cmd1 == 0x61 && cmd2 == 0x20) return reply({0x71, 0x20, mStatus[(frame[2] >> 4) & 15]});
    if (cmd1 == 0x00 && cmd2 == 0x11) return reply({0x12, 0x11, mDevice0, mDevice1});
    if ((cmd1 & 0xF0) == 0x20 || (cmd1 == 0x40 && cmd2 == 0x08)) return reply({0x10, 0x01});
    reply({0x11, 0x12, 0x00});  // NAK: unknown command
}
