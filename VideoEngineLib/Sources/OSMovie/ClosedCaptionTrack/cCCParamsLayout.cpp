// The caption record handed to the video output device is the device layer's caption record,
// byte for byte: the output node copies one into the other.
#include <cstddef>

#include <platform/videoout/VideoOut.h>

#include "cClosedCaptionPacket.h"

using platform::videoout::CaptionRecord;
static_assert(sizeof(CCParams) == sizeof(CaptionRecord), "caption record size");
static_assert(offsetof(CCParams, bUseCC) == offsetof(CaptionRecord, use), "caption record use flag");
static_assert(offsetof(CCParams, ccType) == offsetof(CaptionRecord, type), "caption record type");
static_assert(offsetof(CCParams, ccDataSize) == offsetof(CaptionRecord, dataSize), "caption record size field");
static_assert(offsetof(CCParams, data) == offsetof(CaptionRecord, data), "caption record data");
static_assert(sizeof(CCParams::data) == sizeof(CaptionRecord::data), "caption record data size");
static_assert(kCCType_608 == platform::videoout::kCaption608 && kCCType_708 == platform::videoout::kCaption708,
              "caption record types");
