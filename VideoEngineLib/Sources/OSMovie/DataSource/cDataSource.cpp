/*
 * Keeps the stage flags of one clip and answers from them how far its sound and picture have come.
 * Flags are raised through the setters and polled through the question methods, both reaching the
 * record of a track type through State, which the concrete source supplies. Questions about
 * starting in step, and reports of late or stopped output, go on to the synchroniser when there is
 * one. CopyDescription fills in the clip's settings first, and FinishIfDone later turns the end
 * flags of both types into a single finished mark and release notice. Operations that need real
 * media are left empty or neutral here for concrete sources to override.
 */
#include "cDataSource.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "OS_Debug.h"
#include "OS_Memory.h"
#include "cSynchronizer.h"
#include "cTrack_Class.h"

// fetch_add returns the value before the addition, hence the 1 added in the constructor: with the
// counter at 0 the first source gets 1, the next 2. Relaxed order is enough, because only the
// uniqueness of the number matters and no other data is published through it.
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
        // A type that is used but has not begun reading is passed over, so it does not hold the
        // answer back. With audio done and video used but never opened, the result is true; with
        // neither opened, anyStarted stays false and so does the result.
        if (!isUsingTrackType(type) || !isTrackOpen(type)) continue;
        anyStarted = true;
        if (!(isReadingFinished(type) && isDecompressingFinished(type) && isOutputFinished(type))) return false;
    }
    return anyStarted;
}

bool cDataSource::isUsingTrackType(uint8_t type) { return State(type).used.load(); }
// True from MarkGoingToOpenTrack on, so it says that opening was announced, not that OpenTrack
// succeeded.
bool cDataSource::isTrackOpen(uint8_t type) { return State(type).readingStarted.load(); }
bool cDataSource::isOnAir(uint8_t type) {
    cDataSourceTrackState& state = State(type);
    return state.used.load() && state.outputStarted.load() && !state.outputFinished.load();
}
bool cDataSource::isOutputStarted(uint8_t type) { return State(type).outputStarted.load(); }
bool cDataSource::canDecompressingStart(uint8_t type) {
    cDataSourceTrackState& state = State(type);
    return state.used.load() && state.decompressCanStart.load();
}
// True only between setDecompressingCanStart and setDecompressingStarted. Neither flag is lowered
// here, so the answer does not become true again once decoding has started.
bool cDataSource::isWaitingToDecompress(uint8_t type) {
    cDataSourceTrackState& state = State(type);
    return state.used.load() && state.decompressCanStart.load() && !state.decompressStarted.load();
}
bool cDataSource::isDecompressedLastFrame(uint8_t type) {
    cDataSourceTrackState& state = State(type);
    return state.used.load() && state.decompressedLastFrame.load();
}
bool cDataSource::isDecompressingFinished(uint8_t type) {
    cDataSourceTrackState& state = State(type);
    return state.used.load() && state.decompressingFinished.load();
}
bool cDataSource::isOutputFinished(uint8_t type) {
    cDataSourceTrackState& state = State(type);
    return state.used.load() && state.outputFinished.load();
}
bool cDataSource::isReadingFinished(uint8_t type) {
    cDataSourceTrackState& state = State(type);
    return state.used.load() && state.readingFinished.load();
}
bool cDataSource::ignoreWhenWrong(uint8_t type) { return State(type).ignoreWhenWrong.load(); }

bool cDataSource::canStartOutput(uint8_t type, bool hadPlaybackIssue) {
    // A clip without a synchroniser has nothing to keep step with, so its output may start at
    // once.
    if (fSynchronizer == nullptr) return true;
    return fSynchronizer->canStartOutput(this, getTrackIndex(type), hadPlaybackIssue);
}

bool cDataSource::canFollowOutput(uint8_t type, bool hadPlaybackIssue) {
    if (fSynchronizer == nullptr) return true;
    return fSynchronizer->canFollowOutput(this, getTrackIndex(type), hadPlaybackIssue);
}

bool cDataSource::DontWaitForMeToStart(uint8_t type) { return State(type).dontWaitForMeToStart.load(); }
void cDataSource::Inc_DecompressFrameCount(uint8_t) {}
void cDataSource::Inc_OutputFrameCount(uint8_t) {}
void cDataSource::Increase_WrongTimeFrameCounter(uint8_t) {}
void cDataSource::Increase_SkipFrameCounter(uint8_t) {}
int32_t cDataSource::getReadFrameCount(uint8_t) { return 0; }
int32_t cDataSource::getDecompressFrameCount(uint8_t) { return 0; }
cAVFrameQueue* cDataSource::getAVFrameQueue() { return nullptr; }
double cDataSource::getMediaOutputTime(uint8_t) { return 0.0; }
void cDataSource::setDeviceStartOutputTime(uint8_t, double) {}
void cDataSource::setDeviceFinishedOutputTime(uint8_t, double) {}
void cDataSource::setIgnoreWhenWrong(uint8_t type) { State(type).ignoreWhenWrong.store(true); }
void cDataSource::setCutAudioWhenVideoTracksEnds(uint8_t type, bool cut) {
    State(type).cutAudioWhenVideoTracksEnds.store(cut);
}
void cDataSource::setDontWaitForMeToStart(uint8_t type) { State(type).dontWaitForMeToStart.store(true); }
void cDataSource::setDecompressingCanStart(uint8_t type) { State(type).decompressCanStart.store(true); }

// The old path is freed before the new one is read, so the argument must not be the pointer that
// getPath() returns. After a null path, an overlong one or a failed allocation, the source has no
// path and nothing is reported.
void cDataSource::setPath(const char* path) {
    if (fPath != nullptr) OS_Pointer_Free(fPath);
    fPath = nullptr;
    if (path == nullptr) return;
    const size_t length = std::strlen(path);
    // The allocator takes a signed 32-bit size and the terminator needs one byte more. The longest
    // accepted path has 2147483646 characters, which makes a size of 2147483647, still in range.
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

void cDataSource::setDecompressingStarted(uint8_t type, cNode_Thread*) { State(type).decompressStarted.store(true); }

void cDataSource::setOutputIsWaitingToStart(uint8_t type) {
    if (fSynchronizer != nullptr) fSynchronizer->SendOutputIsWaitingToStart(this, getTrackIndex(type));
}

void cDataSource::setOutputWentOnWithout(uint8_t type, double hostSeconds) {
    if (fSynchronizer != nullptr) fSynchronizer->SendOutputWentOnWithout(getTrackIndex(type), hostSeconds);
}

OS_Video_FieldOrder cDataSource::getVideoFieldOrder() { return fFieldOrder; }
bool cDataSource::Requested_StopReading(uint8_t type) { return State(type).requestStopReading.load(); }
bool cDataSource::Requested_StopDecompressing(uint8_t type) { return State(type).requestStopDecompress.load(); }
bool cDataSource::Requested_StopOutput(uint8_t type) { return State(type).requestStopOutput.load(); }

// The type is ignored, since both types of a clip stop being read together. Where a source gives
// one record for both types, the same flag is simply set twice.
void cDataSource::setRequest_StopReading(uint8_t) {
    State(kOS_TrackType_Audio).requestStopReading.store(true);
    State(kOS_TrackType_Video).requestStopReading.store(true);
}

void cDataSource::setRequest_StopDecompressing(uint8_t type) { State(type).requestStopDecompress.store(true); }

// Without a track the index is 0, which the synchroniser holds no entry for.
void cDataSource::setRequest_StopOutput(uint8_t type) {
    // Raised before the synchroniser is told, so that whoever reacts to that call already finds
    // Requested_StopOutput true.
    State(type).requestStopOutput.store(true);
    if (fSynchronizer != nullptr) fSynchronizer->setOutputStopped(getTrackIndex(type));
}

void cDataSource::setReadingFinished(uint8_t type) { State(type).readingFinished.store(true); }
void cDataSource::setDecompressedLastFrame(uint8_t type) { State(type).decompressedLastFrame.store(true); }

void cDataSource::signalPlaybackIssues(uint8_t type) {
    if (fSynchronizer != nullptr) fSynchronizer->signalSyncronisationIssues(this, getTrackIndex(type));
}

bool cDataSource::hadPlaybackIssues(uint8_t) { return false; }
int32_t cDataSource::AddMoreFramesInfo(uint8_t) { return 0; }
bool cDataSource::NoMoreReadBufferSpaceGoingToSleep() { return true; }
bool cDataSource::ReadEnoughDataGoingToSleep() { return true; }
void cDataSource::MarkGoingToOpenTrack(uint8_t type) { State(type).readingStarted.store(true); }

int32_t cDataSource::PrepareStartTrack(uint8_t) {
    setPrepared(true);
    return 0;
}

void cDataSource::RemoveRemainingToReadFrames(uint8_t) {}
void cDataSource::RemoveRemainingToDecompressFrames(uint8_t) {}

void cDataSource::LogStateLine(uint8_t type) {
    cDataSourceTrackState& s = State(type);
    // Each flag is loaded on its own while other threads may be raising them, so the line is not a
    // snapshot of one moment. The arguments must stay in the order of the labels in the format.
    OS_Debug_Log(
        "\t\tStatus [ Reading Started: %d, Reading Added Last Frame: %d, Reading Finished: %d, Request Stop Reading: "
        "%d, Decompress Can Start:  %d, Decompress Started : %d, Decompressed Last Frame : %d, Decompressing Finished "
        ": %d, Request Stop Decompress: %d, Output Started: %d, Output Finished: %d, Request Stop Output: %d ]\n",
        s.readingStarted.load() ? 1 : 0, s.readingAddedLastFrame.load() ? 1 : 0, s.readingFinished.load() ? 1 : 0,
        s.requestStopReading.load() ? 1 : 0, s.decompressCanStart.load() ? 1 : 0, s.decompressStarted.load() ? 1 : 0,
        s.decompressedLastFrame.load() ? 1 : 0, s.decompressingFinished.load() ? 1 : 0,
        s.requestStopDecompress.load() ? 1 : 0, s.outputStarted.load() ? 1 : 0, s.outputFinished.load() ? 1 : 0,
        s.requestStopOutput.load() ? 1 : 0);
}

void cDataSource::setReadError(int32_t error) {
    int32_t expected = 0;
    // The exchange succeeds only while the stored value is still 0. If -5 is reported and then -7,
    // the second call finds -5 and changes nothing; passing 0 never clears an error.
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
        // Longer messages are cut to 1023 characters plus the terminator.
        std::vsnprintf(text, sizeof text, format, arguments);
        // The finished text goes through "%s", so a percent sign in it, from a path for instance,
        // is not taken as a format directive.
        syslog(LOG_INFO, "%s", text);
    }
    va_end(arguments);
}

// The media type selects only whose record gets the ignore and don't-wait options; everything else
// is set whichever track makes the call. With two tracks on one source, the later call therefore
// overwrites the shared settings.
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
    // Video has a single track choice, so -1 stands in the place of the second index.
    setTrackIndex(kOS_TrackType_Video, description.GetVideoTrackIndex(), -1);
    setCutAudioWhenVideoTracksEnds(kOS_TrackType_Video, description.GetCutAudioWhenVideoTracksEnds());
    // These options are only ever switched on: a false in the description leaves an earlier true
    // standing.
    if (description.GetIgnoreWhenWrong()) setIgnoreWhenWrong(mediaType);
    if (description.GetDontWaitForMeToStart()) setDontWaitForMeToStart(mediaType);
    // Without scaling no rectangle is stored, and hasPictureRect() keeps its former answer.
    if (description.GetScaleVideo()) setPictureRect(description.GetPictureRect());
    setVideoFieldOrder(description.GetVideoFieldOrder());
}

bool cDataSource::FinishIfDone(uint8_t type, cTrack_Class* track) {
    const uint8_t other = type == kOS_TrackType_Audio ? kOS_TrackType_Video : kOS_TrackType_Audio;
    // Marked only once this type is wholly done, so that the one notification it sends comes
    // when the release thread can really collect the source.
    const bool thisDone = isReadingFinished(type) && isDecompressingFinished(type) && isOutputFinished(type);
    // Unlike isFinished, this does not pass over a type that is used but not yet opened: a video
    // track that holds the source without having started keeps a finished audio side from
    // releasing it.
    const bool otherDone = !isUsingTrackType(other) ||
                           (isReadingFinished(other) && isDecompressingFinished(other) && isOutputFinished(other));
    // The finished flag stops repeats. If audio ends first, its call returns false; the call after
    // video ends marks the source, and a further call returns false again.
    if (!thisDone || !otherDone || getFinishedFlag()) return false;
    // Marked before the notice is sent, so the flag is already up when the release is handled.
    // Without a track the source is still marked, but no notice goes out.
    setFinished(true);
    if (track != nullptr) track->SendReleaseDataSource();
    return true;
}

// The position comes from the caller because this class's own destructor could not ask for it:
// getTrackIndex is pure virtual, and the concrete part is gone by then.
void cDataSource::ReleaseFromSynchronizer(int32_t position) {
    if (fSynchronizer != nullptr) fSynchronizer->ReleaseDataSource(this, position);
}
