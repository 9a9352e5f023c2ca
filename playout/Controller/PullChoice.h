#pragma once
// The choice a pull makes when it starts a new clip, as plain functions of what the controller
// and the documents held at the moment of the pull: which clip goes next, whether the output
// holds its last frame when playback stops on it, and the in and out points of the airing. The
// next-clip callback gathers the snapshot, asks a document only when the plan says so, and puts
// the result into the engine's clip description.
#include <cstdint>

#include "PlayoutClip.h"

namespace playout {

// What the pull saw. The document settings are those of the document of the clip concerned;
// a clip without a document (none, or closed) has no settings.
struct PullSnapshot {
    int32_t status = 0;          // the controller's state
    PlayoutClipPtr starting;     // the clip the next pull must hand out first
    PlayoutClipPtr reading;      // the clip last handed out
    PlayoutClipPtr loadedNext;   // the next playlist's first clip
    bool startingDocumentCues = false;
    bool readingHasDocument = false;
    bool readingDocumentCues = false;
    bool readingDocumentChains = false;
};

struct PullPlan {
    enum class Take {
        nothing,       // no clip of its own: the loaded next clip, if any
        starting,      // the starting clip (which the pull then clears)
        reading,       // the reading clip again
        documentNext   // the reading clip's document's answer to nextItem(reading, force, loop)
    };
    Take take = Take::nothing;
    bool force = false;
    bool loop = false;
    // The output holds the last frame when playback stops on the clip handed out.
    bool hold = false;
};

PullPlan planNewClip(const PullSnapshot& snapshot);

// The clip of the plan given the document's answer (asked only for Take::documentNext); when it
// is null the loaded next clip stands in, and `takesLoadedNext` says the pull clears it.
struct PullChoice {
    PlayoutClipPtr clip;
    bool hold = false;
    bool takesStarting = false;
    bool takesLoadedNext = false;
};
PullChoice chooseNewClip(const PullSnapshot& snapshot, const PullPlan& plan, const PlayoutClipPtr& documentAnswer);

// 0: the output shows the stop colour when playback stops on the clip; 1: it holds the last frame.
int32_t stopTypeForNewClip(int32_t endBehaviour, bool hold);
int32_t stopTypeForSameClip(int32_t endBehaviour);

// The in point, out point and offset of an airing: a resumed start begins `startOffset` past the
// in point; every other start at the in point.
struct AiringPoints {
    double inPoint = 0, outPoint = 0, offset = 0;
};
AiringPoints airingPoints(double inPoint, double outPoint, double startOffset, bool resuming);

// The picture is placed and sized only when both sizes are given.
bool scalesPicture(int32_t width, int32_t height);

}  // namespace playout
