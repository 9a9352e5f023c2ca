#include "cDataSource.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "OS_Memory.h"
#include "cSynchronizer.h"
#include "cTrack_Class.h"

std::atomic<int32_t> cDataSource::fUniqueID_Counter{0};

cDataSource::cDataSource() : fUniqueID(fUniqueID_Counter.fetch_add(1, std::memory_order_relaxed) + 1) {
    setIsOutputSupported(true);
}

cDataSource::~cDataSource() {
    if (fPath != nullptr) OS_Pointer_Free(fPath);
}

bool cDataSource::isFinished() {
    bool anyStarted = false;
    for (uint8_t type : {kOS_TrackType_Audio, kOS_TrackType_Video}) {
        if (!isUsingTrackType(type) || !isTrackOpen(type)) continue;
        anyStarted = true;
        if (!(isReadingFinished(type) && isDecompressingFinished(type) && isOutputFinished(type))) return false;
    }
    return anyStarted;
}

bool cDataSource::isUsingTrackType(uint8_t) { return false; }
bool cDataSource::isDecompressedLastFrame(uint8_t) { return true; }

bool cDataSource::canStartOutput(uint8_t type, bool hadPlaybackIssue) {
    if (fSynchronizer == nullptr) return true;
    return fSynchronizer->canStartOutput(this, getTrackIndex(type), hadPlaybackIssue);
}

bool cDataSource::canFollowOutput(uint8_t type, bool hadPlaybackIssue) {
    if (fSynchronizer == nullptr) return true;
    return fSynchronizer->canFollowOutput(this, getTrackIndex(type), hadPlaybackIssue);
}

void cDataSource::Inc_DecompressFrameCount(uint8_t) {}
void cDataSource::Inc_OutputFrameCount(uint8_t) {}
void cDataSource::Increase_WrongTimeFrameCounter(uint8_t) {}
void cDataSource::Increase_SkipFrameCounter(uint8_t) {}
int32_t cDataSource::getReadFrameCount(uint8_t) { return 0; }
cAVFrameQueue* cDataSource::getAVFrameQueue() { return nullptr; }
double cDataSource::getMediaOutputTime(uint8_t) { return 0.0; }
void cDataSource::setDeviceStartOutputTime(uint8_t, double) {}
void cDataSource::setDeviceFinishedOutputTime(uint8_t, double) {}
void cDataSource::setCutAudioWhenVideoTracksEnds(uint8_t, bool) {}

void cDataSource::setPath(const char* path) {
    if (fPath != nullptr) OS_Pointer_Free(fPath);
    fPath = nullptr;
    if (path == nullptr) return;
    const size_t length = std::strlen(path);
    if (length >= static_cast<size_t>(INT32_MAX)) return;
    fPath = static_cast<char*>(OS_Pointer_Allocate(static_cast<int32_t>(length + 1)));
    if (fPath != nullptr) std::memcpy(fPath, path, length + 1);
}

void cDataSource::setTrackIndex(uint8_t, int32_t, int32_t) {}
void cDataSource::setTrackByLanguage(uint8_t, OS_Language_ID, OS_Language_ID) {}

void cDataSource::setInOut(double inPoint, double outPoint) {
    fInPoint = inPoint;
    fOutPoint = outPoint;
}

void cDataSource::setOutputIsWaitingToStart(uint8_t type) {
    if (fSynchronizer != nullptr) fSynchronizer->SendOutputIsWaitingToStart(this, getTrackIndex(type));
}

OS_Video_FieldOrder cDataSource::getVideoFieldOrder() { return fFieldOrder; }
bool cDataSource::hadPlaybackIssues(uint8_t) { return false; }
bool cDataSource::NoMoreReadBufferSpaceGoingToSleep() { return true; }
bool cDataSource::ReadEnoughDataGoingToSleep() { return true; }
void cDataSource::RemoveRemainingToReadFrames(uint8_t) {}
void cDataSource::RemoveRemainingToDecompressFrames(uint8_t) {}

void cDataSource::setReadError(int32_t error) {
    int32_t expected = 0;
    fReadError.compare_exchange_strong(expected, error, std::memory_order_acq_rel);
}

void cDataSource::SendError(cTrack_Class* track, OS_Movie_ErrorType kind, OS_Movie_Error_ID errorID, double delay,
                            const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (track != nullptr) {
        track->SendErrorArgs(GetClipReference(), kind, errorID, delay, format, arguments);
    } else if (format != nullptr) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, arguments);
        syslog(LOG_INFO, "%s", text);
    }
    va_end(arguments);
}

void cDataSource::CopyDescription(const cURLInfo& description, uint8_t mediaType, cSynchronizer* synchronizer) {
    setPath(description.GetPath());
    setInOut(description.GetInPoint(), description.GetOutPoint());
    SetClipReference(description.GetReference());
    setVolume(description.GetVolume());
    setStopType(description.GetStopType());
    setStopColor(description.GetStopColor());
    setBackgroundColor(description.GetBackgroundColor());
    setSynchronizer(synchronizer);
    setTrackByLanguage(kOS_TrackType_Audio, description.GetAudioLanguage1(), description.GetAudioLanguage2());
    setTrackIndex(kOS_TrackType_Audio, description.GetAudioTrackIndex1(), description.GetAudioTrackIndex2());
    setTrackIndex(kOS_TrackType_Video, description.GetVideoTrackIndex(), -1);
    setCutAudioWhenVideoTracksEnds(kOS_TrackType_Video, description.GetCutAudioWhenVideoTracksEnds());
    if (description.GetIgnoreWhenWrong()) setIgnoreWhenWrong(mediaType);
    if (description.GetDontWaitForMeToStart()) setDontWaitForMeToStart(mediaType);
    if (description.GetScaleVideo()) setPictureRect(description.GetPictureRect());
    setVideoFieldOrder(description.GetVideoFieldOrder());
}

bool cDataSource::FinishIfDone(uint8_t type, cTrack_Class* track) {
    const uint8_t other = type == kOS_TrackType_Audio ? kOS_TrackType_Video : kOS_TrackType_Audio;
    // Marked only once this type is wholly done, so that the one notification it sends comes
    // when the release thread can really collect the source.
    const bool thisDone = isReadingFinished(type) && isDecompressingFinished(type) && isOutputFinished(type);
    const bool otherDone = !isUsingTrackType(other) ||
                           (isReadingFinished(other) && isDecompressingFinished(other) && isOutputFinished(other));
    if (!thisDone || !otherDone || getFinishedFlag()) return false;
    setFinished(true);
    if (track != nullptr) track->SendReleaseDataSource();
    return true;
}

void cDataSource::ReleaseFromSynchronizer(int32_t position) {
    if (fSynchronizer != nullptr) fSynchronizer->ReleaseDataSource(this, position);
}
