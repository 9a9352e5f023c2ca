#pragma once
// The closed-caption track (kind 3): pulls the same clips as the video group, makes one
// caption source per clip (the clip's closed-caption track, read on a reader thread of its
// own) and owns its read heap, its frame queue pair (captions travel as track type 0) and its
// caption node.
#include "cTrack_Class.h"

class cNode_ClosedCaptionTrack;

class cTrack_ClosedCaption : public cTrack_Class {
public:
    cTrack_ClosedCaption(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL,
                         OS_Movie_ReleasedURLProc releasedURL, void* referenceValue);
    ~cTrack_ClosedCaption() override;

    using cTrack_Class::LogStatus;

    // Makes the heap (audio data rate x (maximum read-ahead + 3 s), at most 128 blocks) and the
    // frame queue pair; throws -41 when either cannot be made.
    void Allocate() override;
    void Free() override;
    void LogStatus() override;
    // The caption node, made by the first call with the engine's video frame-buffer count.
    int32_t CreateTrackNode(cNode_Graph** node) override;
    cDataSource* CreateDataSource() override;

    cNode_ClosedCaptionTrack* getCaptionNode() const;
};
