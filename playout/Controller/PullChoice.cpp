#include "PullChoice.h"

namespace playout {

PullPlan planNewClip(const PullSnapshot& s) {
    PullPlan plan;
    if (s.status == 0) return plan;  // stopped: only the loaded next clip
    if (s.starting != nullptr) {
        plan.take = PullPlan::Take::starting;
        plan.hold = s.startingDocumentCues;
        return plan;
    }
    // A clip whose document has closed is not pulled again: nothing could report or stop it.
    if (s.reading == nullptr || !s.readingHasDocument) return plan;
    // The playlist loops only while no next playlist waits.
    const bool loop = s.loadedNext == nullptr;
    switch (s.reading->playbackMode()) {
    case kEndLoopThisClip:
        plan.take = PullPlan::Take::reading;
        break;
    case kEndGoToNextClip:
        plan.take = PullPlan::Take::documentNext;
        plan.force = true;
        plan.loop = loop;
        plan.hold = s.readingDocumentCues;
        break;
    case kEndFollowPlaylist:
        if (s.readingDocumentCues && !s.readingDocumentChains) {
            plan.hold = true;  // the cued clip ends the run, on its last frame
        } else {
            plan.take = PullPlan::Take::documentNext;
            plan.loop = loop;
        }
        break;
    default:  // stop, hold the last frame, or a mode unknown here
        break;
    }
    return plan;
}

PullChoice chooseNewClip(const PullSnapshot& s, const PullPlan& plan, const PlayoutClipPtr& documentAnswer) {
    PullChoice choice;
    choice.hold = plan.hold;
    switch (plan.take) {
    case PullPlan::Take::starting:
        choice.clip = s.starting;
        choice.takesStarting = true;
        break;
    case PullPlan::Take::reading:
        choice.clip = s.reading;
        break;
    case PullPlan::Take::documentNext:
        choice.clip = documentAnswer;
        break;
    case PullPlan::Take::nothing:
        break;
    }
    if (choice.clip == nullptr && s.loadedNext != nullptr) {
        choice.clip = s.loadedNext;
        choice.takesLoadedNext = true;
    }
    return choice;
}

int32_t stopTypeForNewClip(int32_t endBehaviour, bool hold) {
    if (endBehaviour == kEndStop) return 0;
    return endBehaviour == kEndHoldLastFrame || hold ? 1 : 0;
}

int32_t stopTypeForSameClip(int32_t endBehaviour) { return endBehaviour == kEndHoldLastFrame ? 1 : 0; }

AiringPoints airingPoints(double inPoint, double outPoint, double startOffset, bool resuming) {
    const double offset = resuming ? startOffset : 0.0;
    return {inPoint + offset, outPoint, offset};
}

bool scalesPicture(int32_t width, int32_t height) { return width != 0 && height != 0; }

}  // namespace playout
