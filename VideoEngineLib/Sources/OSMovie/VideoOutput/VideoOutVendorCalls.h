#pragma once
// The vendors' private calls on an open card, and the keyer settings the engine makes with
// them. Results are the card's status codes (0 = done; the engine ignores them).
#include <stdint.h>

#include "OS_VideoTypes.h"

namespace platform::videoout {
class Output;
}

// An open card instance.
typedef platform::videoout::Output* OS_VideoOutComponentInstance;

// Each makes the card's private call of that name (its selector: platform::videoout::VendorSelector).
int32_t VideoOutGetEchoPortParams(OS_VideoOutComponentInstance instance, uint32_t* out);
int32_t VideoOutSetTimeCode(OS_VideoOutComponentInstance instance, uint32_t a, uint32_t b);
int32_t VideoOutSetDownstreamKeyerMode(OS_VideoOutComponentInstance instance, uint32_t mode, uint32_t level,
                                       uint32_t third);
int32_t VideoOutGetDownstreamKeyerMode(OS_VideoOutComponentInstance instance, uint32_t* mode, uint32_t* level,
                                       uint32_t* third);
int32_t VideoOutSetDownstreamKeyerAudioMode(OS_VideoOutComponentInstance instance, uint32_t audioMode);
int32_t VideoOutGetDownstreamKeyerAudioMode(OS_VideoOutComponentInstance instance, uint32_t* audioMode);
int32_t VideoOutGetCurrentFrameTime(OS_VideoOutComponentInstance instance, uint32_t a, uint32_t b, uint32_t c,
                                    uint32_t d);
int32_t BlackmagicDeckLinkKeyerOn(OS_VideoOutComponentInstance instance, uint8_t external);
int32_t BlackmagicDeckLinkKeyerOff(OS_VideoOutComponentInstance instance);
int32_t BlackmagicDeckLinkKeyerSetBlendValue(OS_VideoOutComponentInstance instance, uint8_t blend);

// The keyer for a keying mode, by vendor (kDevice_VideoOutput_Vendor_...):
//  Blackmagic: keyer off; unless the mode is 0 or -1, keyer on (external exactly for mode 3)
//              and blend 255.
//  AJA: read the three keyer values, then mode 0 with level 1.0 (16.16) for modes 0 and -1,
//       otherwise mode 2 with level 0; the third value is given back as read.
//  Other vendors: no call.
void VideoOut_ApplyAlphaKeyingMode(OS_VideoOutComponentInstance instance, int32_t vendor, OS_Video_AlphaKeyingMode mode);
// The keyer's audio on an AJA card: 0 from the clip, 1 otherwise. Other vendors: no call.
void VideoOut_ApplyKeyerAudioSource(OS_VideoOutComponentInstance instance, int32_t vendor, bool fromClip);
