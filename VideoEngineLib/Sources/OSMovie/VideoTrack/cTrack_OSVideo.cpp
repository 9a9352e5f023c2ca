#include "cTrack_OSVideo.h"

#include "OSMovieGlobals.h"
#include "OS_Debug.h"
#include "OS_Types.h"
#include "cAVFrameQueue.h"
#include "cBigChunkMemoryHeap.h"
#include "cNode_VideoTrack.h"
#include "cDataSource.h"
#include "cOSMovieDataSource.h"
#include "cOSMovie_Class.h"

cTrack_OSVideo::cTrack_OSVideo(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL,
                               OS_Movie_ReleasedURLProc releasedURL, void* referenceValue)
    : cTrack_Class(movie, 0, getNextURL, releasedURL, referenceValue) {
    setSubclassByte(1);
    setName("Video Track");
}

cTrack_OSVideo::~cTrack_OSVideo() {
    cTrack_Class::Stop();
    cTrack_OSVideo::Free();
}

void cTrack_OSVideo::Allocate() {
    if (fMemoryHeap == nullptr) {
        const double rate = getMovie() != nullptr ? static_cast<double>(getMovie()->getVideoDataRate()) : 0.0;
        const double bytes = rate * (gMaximumReadaHeadTime.load() + 3.0);
        if (bytes < 1.0 || bytes > 4294967295.0) OS_ThrowEngineError(kOS_MemoryFullError);
        try {
            fMemoryHeap = new cBigChunkMemoryHeap(static_cast<uint32_t>(bytes), 128);
        } catch (const OS_EngineError&) {
            OS_ThrowEngineError(kOS_MemoryFullError);
        }
    }
    if (fFrameQueue == nullptr) {
        const int32_t entries = getMovie() != nullptr ? static_cast<int32_t>(getMovie()->getQueueEntries()) : 0;
        try {
            fFrameQueue = new cAVFrameQueue(this, fMemoryHeap, entries, entries);
        } catch (const OS_EngineError&) {
            OS_ThrowEngineError(kOS_MemoryFullError);
        }
    }
    cTrack_Class::Allocate();
}

void cTrack_OSVideo::Free() {
    OS_DetachAndClear(fFrameQueue);
    OS_DetachAndClear(fMemoryHeap);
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

void cTrack_OSVideo::FrameQueueWantToStop() {
    if (fFrameQueue != nullptr) fFrameQueue->WantToStop();
}

void cTrack_OSVideo::FrameQueueReset() {
    if (fFrameQueue != nullptr) fFrameQueue->Reset();
}

void cTrack_OSVideo::FrameQueueWakeUp() {
    // A stop of the reading: the reader and the decoder waiting for its frames both look again.
    if (fFrameQueue == nullptr) return;
    fFrameQueue->WakeUpReader();
    fFrameQueue->WakeUpDecompressors();
}

void cTrack_OSVideo::LogHeapAndFrameQueueStatus() {
    if (fMemoryHeap != nullptr)
        fMemoryHeap->LogStatus();
    else
        OS_Debug_Log("      No Big Chunk Frame Heap\n");
    if (fFrameQueue != nullptr) {
        fFrameQueue->LogGeneralStatus();
        fFrameQueue->LogStatus(kOS_TrackType_Video);
    } else {
        OS_Debug_Log("      No Audio Video Frame Queue\n");
    }
}
