#pragma once
// The video track: reads its clips through movie data sources and owns their read heap and
// compressed frame queues; its node decodes and serves the pictures.
#include "cTrack_Class.h"

class cTrack_OSVideo : public cTrack_Class {
public:
    cTrack_OSVideo(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL, OS_Movie_ReleasedURLProc releasedURL,
                   void* referenceValue);
    ~cTrack_OSVideo() override;

    using cTrack_Class::LogStatus;
    // Read heap of video bytes per second x (maximum read-ahead + 3 s) in 128 blocks and the
    // compressed frame queue pair with the engine's queue-entry count for both types; raises -41
    // when either cannot be made.
    void Allocate() override;
    void Free() override;
    int32_t CreateTrackNode(cNode_Graph** node) override;
    // A movie clip reading into this track's frame queue pair.
    cDataSource* CreateDataSource() override;
    void LogStatus() override;
};
