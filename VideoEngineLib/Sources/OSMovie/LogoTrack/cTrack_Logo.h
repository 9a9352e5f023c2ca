#pragma once
// The logo track (kind 1): pulls one logo clip per video clip (its path is the logo image file,
// empty for no logo). It never leads a synchronised group and the engine never waits for it.
#include "cTrack_Class.h"

class cTrack_Logo : public cTrack_Class {
public:
    cTrack_Logo(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL, OS_Movie_ReleasedURLProc releasedURL,
                void* referenceValue);
    ~cTrack_Logo() override;

    using cTrack_Class::LogStatus;

    void LogStatus() override;
    bool TrackHasFinishedProcessing() override;
    // The logo node, made by the first call and the same afterwards.
    int32_t CreateTrackNode(cNode_Graph** node) override;
    cDataSource* CreateDataSource() override;
    void InitDataSource(cDataSource* source) override;
};
