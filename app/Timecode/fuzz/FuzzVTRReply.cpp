// Deck replies from memory through the deck client's reading and decoding: never past the frame
// buffer, and every decoded field within its mask.
#include "CSerialVTR.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class MemoryLine final : public VTRLine {
public:
    MemoryLine(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    void flushInput() override {}
    bool writeAll(const std::uint8_t*, std::size_t) override { return true; }
    bool readExactly(int count, std::uint8_t* buffer) override {
        if (count < 0 || static_cast<std::size_t>(count) > mSize - mAt) {
            mAt = mSize;
            return false;
        }
        std::memcpy(buffer, mData + mAt, static_cast<std::size_t>(count));
        mAt += static_cast<std::size_t>(count);
        return true;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    CSerialVTR vtr(std::make_unique<MemoryLine>(data + 1, size - 1));
    // An exact-size heap buffer: the sanitizer catches any byte read or written past it.
    auto buffer = std::make_unique<std::uint8_t[]>(CSerialVTR::kFrameBufferSize);
    switch (choice % 6) {
    case 0:
        while (vtr.getVTRData(buffer.get())) {
        }
        break;
    case 1:
    case 2: {
        TimeCodeTime time{1, 1, 1, 1};
        const bool ok = choice % 6 == 1 ? vtr.VTRCurrentTimeCode(&time, choice & 0x80)
                                        : vtr.VTRCurrentSelectTimeCode(choice >> 5, &time);
        if (!ok && (time.hours | time.minutes | time.seconds | time.frames) != 0) std::abort();
        // Tens of 2, 3 bits, units of 4 bits: 0x3F gives 3 x 10 + 15, 0x7F 7 x 10 + 15.
        if (time.hours > 45 || time.minutes > 85 || time.seconds > 85 || time.frames > 45) std::abort();
        break;
    }
    case 3: {
        std::uint16_t device = 0;
        int standard = -1;
        if (vtr.VTRInfo(&device, &standard) && (device > 165 || standard < 0 || standard > 15)) std::abort();
        break;
    }
    case 4:
        vtr.VTRIsInRemoteMode();
        vtr.VTRHasTape();
        vtr.VTRIsPlaying();
        vtr.VTRAtEndOfTape();
        break;
    default:
        vtr.VTRPlay();
        vtr.VTRStepForward();
        vtr.VTRRecord();
        break;
    }
    return 0;
}
