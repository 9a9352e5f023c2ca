/*
 * Supplies the defaults for a node that is no frame source: each call returns at once with nothing
 * to show, so the output can poll it like any other video node.
 */
#include "cNode_Video.h"

cNode_Video::~cNode_Video() = default;

int32_t cNode_Video::SetVideoOutputInfo(cOS_VideoOutputOptionInfo*) { return 0; }

cVideoFrame* cNode_Video::GetPreviewFrame() { return nullptr; }

bool cNode_Video::GetVideoFrame(cVideoFrame** frame, int32_t* framesReady, bool* waitingToStart,
                                bool* sourceStarted) {
    // Each result pointer is optional; one that is given is overwritten.
    if (frame != nullptr) *frame = nullptr;
    if (framesReady != nullptr) *framesReady = 0;
    if (waitingToStart != nullptr) *waitingToStart = false;
    if (sourceStarted != nullptr) *sourceStarted = false;
    return true;
}

void cNode_Video::ReleaseVideoFrame(cVideoFrame*) {}

uint64_t cNode_Video::GetFramesMadeCount() { return 0; }

void cNode_Video::WaitForFrameAfter(uint64_t, uint64_t) {}

void cNode_Video::SetSlotStart(double hostSeconds) { fSlotStart.store(hostSeconds, std::memory_order_relaxed); }
