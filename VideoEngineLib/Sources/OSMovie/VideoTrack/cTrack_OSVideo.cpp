/*
 * Supplies the video-specific parts of a track: a movie data source for each clip, one decoding
 * node made on first request and reused, and a read heap and frame queue sized from the movie's
 * data rate.
 */
#include "cTrack_OSVideo.h"

#include "OSMovieReadAhead.h"
#include "OS_Debug.h"
#include "cNode_VideoTrack.h"
#include "cOSMovieDataSource.h"
#include "cOSMovie_Class.h"

cTrack_OSVideo::cTrack_OSVideo(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL,
                               OS_Movie_ReleasedURLProc releasedURL, void* referenceValue)
    : cTrack_Class(movie, 0, getNextURL, releasedURL, referenceValue) {
    setSubclassByte(1);
    setName("Video Track");
}

cTrack_OSVideo::~cTrack_OSVideo() {
    // Stopping comes before Free, which drops the frame queue that the clips read into.
    cTrack_Class::Stop();
    cTrack_OSVideo::Free();
}

void cTrack_OSVideo::Allocate() {
    const double rate = getMovie() != nullptr ? static_cast<double>(getMovie()->getVideoDataRate()) : 0.0;
    // At 10,000,000 bytes per second and 5 s of read-ahead this gives 80,000,000 bytes.
    AllocateHeapAndFrameQueue(rate * (gMaximumReadaHeadTime.load() + 3.0));
    cTrack_Class::Allocate();
}

void cTrack_OSVideo::Free() {
    FreeHeapAndFrameQueue();
    cTrack_Class::Free();
}

int32_t cTrack_OSVideo::CreateTrackNode(cNode_Graph** node) {
    if (fNode == nullptr) fNode = new cNode_VideoTrack(this);
    if (node != nullptr) *node = fNode;
    return 0;
}

cDataSource* cTrack_OSVideo::CreateDataSource() { return new cOSMovieDataSource(fFrameQueue); }

void cTrack_OSVideo::LogStatus() {
    OS_Debug_Log(">>--  Video Track start logging status\n");
    cTrack_Class::LogStatus();
    OS_Debug_Log("<<--  Video Track End logging status\n");
}
