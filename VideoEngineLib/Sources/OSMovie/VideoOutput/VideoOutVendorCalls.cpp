/*
 * Forwards keyer, timecode and frame-time calls to an open output card and turns the card's result
 * into a plain integer. Each wrapper tests the instance first, so a null card yields an error code
 * instead of a dereference. The two functions at the end choose wrappers by vendor and drop their
 * results, so a failed step does not stop the ones after it. Nothing is kept here between calls;
 * the settings live in the card.
 */
#include "VideoOutVendorCalls.h"

#include "cDevice_VideoOutput.h"
#include "platform/videoout/VideoOut.h"

namespace vo = platform::videoout;

namespace {
// Returned without touching the card or any output parameter, so callers must initialise what they
// pass for reading.
constexpr int32_t kNoInstance = -2005;
}

int32_t VideoOutGetEchoPortParams(OS_VideoOutComponentInstance i, uint32_t* out) {
    return i ? vo::toInt(i->getEchoPortParams(out)) : kNoInstance;
}
int32_t VideoOutSetTimeCode(OS_VideoOutComponentInstance i, uint32_t a, uint32_t b) {
    return i ? vo::toInt(i->setTimeCode(a, b)) : kNoInstance;
}
int32_t VideoOutSetDownstreamKeyerMode(OS_VideoOutComponentInstance i, uint32_t mode, uint32_t level, uint32_t third) {
    return i ? vo::toInt(i->setDownstreamKeyerMode(mode, level, third)) : kNoInstance;
}
int32_t VideoOutGetDownstreamKeyerMode(OS_VideoOutComponentInstance i, uint32_t* mode, uint32_t* level,
                                       uint32_t* third) {
    return i ? vo::toInt(i->getDownstreamKeyerMode(mode, level, third)) : kNoInstance;
}
int32_t VideoOutSetDownstreamKeyerAudioMode(OS_VideoOutComponentInstance i, uint32_t audioMode) {
    return i ? vo::toInt(i->setDownstreamKeyerAudioMode(audioMode)) : kNoInstance;
}
int32_t VideoOutGetDownstreamKeyerAudioMode(OS_VideoOutComponentInstance i, uint32_t* audioMode) {
    return i ? vo::toInt(i->getDownstreamKeyerAudioMode(audioMode)) : kNoInstance;
}
int32_t VideoOutGetCurrentFrameTime(OS_VideoOutComponentInstance i, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return i ? vo::toInt(i->getCurrentFrameTime(a, b, c, d)) : kNoInstance;
}
int32_t BlackmagicDeckLinkKeyerOn(OS_VideoOutComponentInstance i, uint8_t external) {
    return i ? vo::toInt(i->keyerOn(external)) : kNoInstance;
}
int32_t BlackmagicDeckLinkKeyerOff(OS_VideoOutComponentInstance i) { return i ? vo::toInt(i->keyerOff()) : kNoInstance; }
int32_t BlackmagicDeckLinkKeyerSetBlendValue(OS_VideoOutComponentInstance i, uint8_t blend) {
    return i ? vo::toInt(i->keyerSetBlendValue(blend)) : kNoInstance;
}

void VideoOut_ApplyAlphaKeyingMode(OS_VideoOutComponentInstance instance, int32_t vendor,
                                   OS_Video_AlphaKeyingMode mode) {
    // Both values mean no keying; mode 3 gives false here and later selects external keying with
    // 1, while mode 2 would pass 0.
    const bool off = mode == 0 || mode == -1;
    if (vendor == kDevice_VideoOutput_Vendor_Blackmagic) {
        // Runs for every mode, so a change between two keying modes also passes through off before
        // the new one is set.
        BlackmagicDeckLinkKeyerOff(instance);
        if (!off) {
            BlackmagicDeckLinkKeyerOn(instance, mode == 3 ? 1 : 0);
            BlackmagicDeckLinkKeyerSetBlendValue(instance, 255);
        }
    } else if (vendor == kDevice_VideoOutput_Vendor_AJA) {
        // The setter takes all three values at once, so the third must be read first to survive
        // the change. It stays 0 if the read leaves it unwritten.
        uint32_t currentMode = 0, currentLevel = 0, third = 0;
        VideoOutGetDownstreamKeyerMode(instance, &currentMode, &currentLevel, &third);
        if (off) VideoOutSetDownstreamKeyerMode(instance, 0, 65536, third);
        else VideoOutSetDownstreamKeyerMode(instance, 2, 0, third);
    }
}

void VideoOut_ApplyKeyerAudioSource(OS_VideoOutComponentInstance instance, int32_t vendor, bool fromClip) {
    if (vendor == kDevice_VideoOutput_Vendor_AJA) VideoOutSetDownstreamKeyerAudioMode(instance, fromClip ? 0 : 1);
}
