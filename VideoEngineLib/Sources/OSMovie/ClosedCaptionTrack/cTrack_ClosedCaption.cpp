/*
 * Sizes the heap and frame queue that a movie's caption clips are read through, and makes the node
 * and the sources that work on them. Allocate has to come before CreateDataSource, because each
 * source is handed the frame queue. The destructor takes things down from the consuming end: the
 * node first, then the base track, then heap and queue.
 */
#include "cTrack_ClosedCaption.h"

#include "OSMovieReadAhead.h"
#include "OS_Debug.h"
#include "cClosedCaptionDataSource.h"
#include "cNode_ClosedCaptionTrack.h"
#include "cOSMovie_Class.h"

namespace {
constexpr double kHeapExtraSeconds = 3.0;
}  // namespace

cTrack_ClosedCaption::cTrack_ClosedCaption(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL,
                                           OS_Movie_ReleasedURLProc releasedURL, void* referenceValue)
    : cTrack_Class(movie, 3, getNextURL, releasedURL, referenceValue) {
    setName("ClosedCaption Track");
}

cTrack_ClosedCaption::~cTrack_ClosedCaption() {
    // The node's thread works on this track's sources and queue: it ends first, and the clips
    // its records hold go before the track does (the output may keep the node a while longer).
    if (fNode != nullptr) {
        fNode->Stop();
        getCaptionNode()->DetachFromTrack();
    }
    cTrack_Class::Stop();
    cTrack_ClosedCaption::Free();
}

void cTrack_ClosedCaption::Allocate() {
    cTrack_Class::Allocate();
    const cOSMovie_Class* movie = getMovie();
    const double rate = movie != nullptr ? double(movie->getAudioDataRate()) : 0.0;
    // At 192000 bytes/s and a 2 s maximum this is 192000 x (2 + 3) = 960000 bytes; a null movie
    // gives 0, raised to 65536 below.
    double bytes = rate * (gMaximumReadaHeadTime.load() + kHeapExtraSeconds);
    if (bytes < 64.0 * 1024.0) bytes = 64.0 * 1024.0;
    if (bytes > double(UINT32_MAX / 2)) bytes = double(UINT32_MAX / 2);
    AllocateHeapAndFrameQueue(bytes);
}

void cTrack_ClosedCaption::Free() {
    FreeHeapAndFrameQueue();
    cTrack_Class::Free();
}

void cTrack_ClosedCaption::LogStatus() {
    OS_Debug_Log(">>--  ClosedCaption Track start logging status\n");
    cTrack_Class::LogStatus();
    OS_Debug_Log("<<--  ClosedCaption Track End logging status\n");
}

int32_t cTrack_ClosedCaption::CreateTrackNode(cNode_Graph** node) {
    if (fNode == nullptr) {
        const cOSMovie_Class* movie = getMovie();
        // A null movie counts as 0 buffers, which still makes a ring of 2 x 0 + 2 = 2 records.
        fNode = new cNode_ClosedCaptionTrack(this, movie != nullptr ? int32_t(movie->getVideoFrameBuffers()) : 0);
    }
    if (node != nullptr) *node = fNode;
    return 0;
}

cNode_ClosedCaptionTrack* cTrack_ClosedCaption::getCaptionNode() const {
    // The unchecked cast holds because CreateTrackNode stores this type; null until it has run.
    return static_cast<cNode_ClosedCaptionTrack*>(fNode);
}

cDataSource* cTrack_ClosedCaption::CreateDataSource() { return new cClosedCaptionDataSource(fFrameQueue); }
