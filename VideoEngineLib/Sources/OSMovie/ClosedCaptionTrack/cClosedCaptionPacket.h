#pragma once
// The caption record of one output frame and its extraction from a movie caption sample.
//
// A caption sample is a run of atoms (32-bit big-endian size covering its 8-byte header, then a
// four-character type): 'cdat' holds CEA-608 field-1 byte pairs, 'cdt2' field-2 pairs, 'ccdp'
// CEA-708 caption distribution packets. A sample may carry the data of several frames: pair i
// (or packet i) belongs to the i-th frame the sample covers.
//
// Needs no engine header beyond the kernel's basic types, so the fuzz target builds it on its own.
#include <cstddef>
#include <cstdint>

#include "OS_Types.h"

constexpr uint32_t kCCType_608 = OS_FourCC("c608");
constexpr uint32_t kCCType_708 = OS_FourCC("c708");
constexpr uint32_t kCCAtom_Field1 = OS_FourCC("cdat");
constexpr uint32_t kCCAtom_Field2 = OS_FourCC("cdt2");
constexpr uint32_t kCCAtom_CDP = OS_FourCC("ccdp");

// The layout the video output device takes (268 bytes).
struct CCParams {
    uint8_t bUseCC;       // 1 = the record carries caption data
    uint8_t padding[3];
    uint32_t ccType;      // kCCType_608 (2 or 4 bytes of pairs) or kCCType_708 (one packet)
    int32_t ccDataSize;   // valid bytes in data
    uint8_t data[256];
};
static_assert(sizeof(CCParams) == 268, "caption record layout");
static_assert(offsetof(CCParams, ccType) == 4 && offsetof(CCParams, ccDataSize) == 8 && offsetof(CCParams, data) == 12,
              "caption record layout");

// Extracts the caption data of the frameIndex-th frame of the sample into the record. The record
// is written only when caption data is found: 608 pairs (field 1 in bytes 0-1, field 2 in bytes
// 2-3; a byte not found is 0x80) or, while no 608 atom has come before it, a 708 packet. True
// when the record was written. Never reads outside [bytes, bytes + size).
bool outputCCpacket(const uint8_t* bytes, size_t size, CCParams* record, int64_t frameIndex);

// How many frames' worth of caption data the sample holds: the largest number of pairs in a
// 'cdat' or 'cdt2' atom, or, without 608 atoms, the number of whole packets in the first 'ccdp'
// atom; 0 for a sample without caption data.
int64_t CaptionSampleEntryCount(const uint8_t* bytes, size_t size);
