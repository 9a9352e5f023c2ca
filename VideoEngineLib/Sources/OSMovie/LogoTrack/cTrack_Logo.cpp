/*
 * Joins the logo clips to the node that draws them: the track creates the data sources and a
 * single cNode_LogoTrack, which asks the track for its next clip. The node holds a plain pointer
 * back, so the destructor has to cut that link.
 */
#include "cTrack_Logo.h"

#include "OS_Debug.h"
#include "cLogoDataSource.h"
#include "cNode_LogoTrack.h"

cTrack_Logo::cTrack_Logo(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL,
                         OS_Movie_ReleasedURLProc releasedURL, void* referenceValue)
    : cTrack_Class(movie, 1, getNextURL, releasedURL, referenceValue) {
    setName("Logo Track");
}

cTrack_Logo::~cTrack_Logo() {
    // The node may outlive the track (the compositor holds it): it lets go of the track's clip.
    if (auto* node = dynamic_cast<cNode_LogoTrack*>(fNode)) node->DetachFromTrack();
}

void cTrack_Logo::LogStatus() {
    OS_Debug_Log(">>--  Logo Track start logging status\n");
    cTrack_Class::LogStatus();
    OS_Debug_Log("<<--  Logo Track End logging status\n");
}

bool cTrack_Logo::TrackHasFinishedProcessing() { return true; }

int32_t cTrack_Logo::CreateTrackNode(cNode_Graph** node) {
    if (fNode == nullptr) fNode = new cNode_LogoTrack(this);
    // No reference is added for the caller; one that keeps the node must attach it, as AddSource
    // of the compositor does.
    if (node != nullptr) *node = fNode;
    return 0;
}

cDataSource* cTrack_Logo::CreateDataSource() { return new cLogoDataSource(); }

void cTrack_Logo::InitDataSource(cDataSource* source) { cTrack_Class::InitDataSource(source); }
