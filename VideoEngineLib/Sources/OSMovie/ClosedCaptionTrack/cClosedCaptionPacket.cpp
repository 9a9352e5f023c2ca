#include "cClosedCaptionPacket.h"

#include <cstring>

namespace {

constexpr size_t kAtomHeader = 8;
// A caption distribution packet is taken only where at least this many bytes are left.
constexpr size_t kMinimumPacketRoom = 12;

uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Calls visit(type, payload, payloadSize) for each whole atom of the sample; the walk ends on
// an atom whose size is below its header or runs past the sample.
template <class Visit>
void walkAtoms(const uint8_t* bytes, size_t size, Visit&& visit) {
    if (bytes == nullptr) return;
    size_t position = 0;
    while (size - position > kAtomHeader) {
        const uint32_t atomSize = readBE32(bytes + position);
        if (atomSize < kAtomHeader || atomSize > size - position) break;
        if (!visit(readBE32(bytes + position + 4), bytes + position + kAtomHeader, size_t(atomSize) - kAtomHeader))
            break;
        position += atomSize;
    }
}

// The length of the packet at the offset (its third byte), or 0 when no whole packet starts
// there: too little room, a zero length, or a length running past the atom.
size_t packetLengthAt(const uint8_t* payload, size_t payloadSize, size_t offset) {
    if (offset > payloadSize || payloadSize - offset < kMinimumPacketRoom) return 0;
    const size_t length = payload[offset + 2];
    if (length == 0 || length > payloadSize - offset) return 0;
    return length;
}

}  // namespace

bool outputCCpacket(const uint8_t* bytes, size_t size, CCParams* record, int64_t frameIndex) {
    if (bytes == nullptr || record == nullptr || size <= kAtomHeader || frameIndex < 0) return false;
    const uint64_t index = uint64_t(frameIndex);
    uint8_t buffer608[4] = {0x80, 0x80, 0x80, 0x80};
    int32_t length608 = 0;
    const uint8_t* packet = nullptr;
    size_t packetLength = 0;
    bool packetWalkFailed = false;

    walkAtoms(bytes, size, [&](uint32_t type, const uint8_t* payload, size_t payloadSize) {
        const bool pairInside = index < payloadSize / 2;
        if (type == kCCAtom_Field2) {
            length608 = 4;
            if (pairInside) std::memcpy(buffer608 + 2, payload + 2 * index, 2);
        } else if (type == kCCAtom_Field1) {
            if (pairInside) std::memcpy(buffer608, payload + 2 * index, 2);
            length608 = length608 == 4 ? 4 : 2;
        } else if (type == kCCAtom_CDP && length608 == 0 && packet == nullptr) {
            size_t offset = 0;
            for (uint64_t step = 0; step < index; ++step) {
                const size_t length = packetLengthAt(payload, payloadSize, offset);
                if (length == 0) {
                    packetWalkFailed = true;
                    return false;
                }
                offset += length;
            }
            const size_t length = packetLengthAt(payload, payloadSize, offset);
            if (length == 0) {
                // Too little left, or a packet whose length runs past its atom: dropped.
                if (payloadSize - offset < kMinimumPacketRoom) {
                    packetWalkFailed = true;
                    return false;
                }
            } else {
                packet = payload + offset;
                packetLength = length;
            }
        }
        return true;
    });
    if (packetWalkFailed) return false;

    bool written = false;
    if (length608 == 2 || length608 == 4) {
        record->bUseCC = 1;
        record->ccType = kCCType_608;
        record->ccDataSize = length608;
        std::memcpy(record->data, buffer608, size_t(length608));
        written = true;
    }
    if (packet != nullptr && packetLength > 0) {
        record->bUseCC = 1;
        record->ccType = kCCType_708;
        record->ccDataSize = int32_t(packetLength);
        std::memcpy(record->data, packet, packetLength);
        written = true;
    }
    return written;
}

int64_t CaptionSampleEntryCount(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size <= kAtomHeader) return 0;
    int64_t pairs = 0;
    bool has608 = false;
    int64_t packets = -1;
    walkAtoms(bytes, size, [&](uint32_t type, const uint8_t* payload, size_t payloadSize) {
        if (type == kCCAtom_Field1 || type == kCCAtom_Field2) {
            has608 = true;
            const int64_t here = int64_t(payloadSize / 2);
            if (here > pairs) pairs = here;
        } else if (type == kCCAtom_CDP && !has608 && packets < 0) {
            packets = 0;
            size_t offset = 0;
            while (size_t length = packetLengthAt(payload, payloadSize, offset)) {
                ++packets;
                offset += length;
            }
        }
        return true;
    });
    const int64_t from608 = has608 ? (pairs > 0 ? pairs : 1) : 0;
    return packets > from608 ? packets : from608;
}
