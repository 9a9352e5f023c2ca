/*
 * Supplies the neutral defaults of an audio node: no ring to play, waiting to start and nothing
 * more to give, with null accepted for each of GetAudioRingBuffer's out-pointers.
 */
#include "cNode_Audio.h"

cNode_Audio::cNode_Audio() = default;
cNode_Audio::~cNode_Audio() = default;

void cNode_Audio::SetAudioOutputInfo(const OS_SoundDescription&) {}

bool cNode_Audio::GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted) {
    if (ring != nullptr) *ring = nullptr;
    if (waitingToStart != nullptr) *waitingToStart = true;
    if (sourceStarted != nullptr) *sourceStarted = false;
    return true;
}

bool cNode_Audio::FinishedUsingAudioData(cVirtualRingBuffer*, uint32_t) { return true; }

void cNode_Audio::DeliverRealTimeHandOffs() {}
