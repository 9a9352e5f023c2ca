/*
 * Opens a movie clip, picks its video and audio tracks, turns the in and out points into media
 * times and carries the clip's state from opening to teardown. Per-type state sits in a two-entry
 * array, audio at 0 and video at 1, built largely of atomics because the reader, decoding and
 * output sides touch it from different threads. OpenQT loads the tracks, and SetMediaInOut then
 * needs the time scales OpenQT stored. Stops are requests: a flag is raised, then sleeping threads
 * are woken. Decompression and output each end in FinishType, which has the track collect the
 * source once every used type is done.
 */
#include "cOSMovieDataSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <platform/movie/MovieErrors.h>
#include <platform/movie/MovieFile.h>

#include "OSMovieReadAhead.h"
#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "OS_Memory.h"
#include "cAVFrameQueue.h"
#include "cNoCachedFile.h"
#include "cNode_Graph.h"
#include "cOS_Mutex.h"
#include "cOS_Thread.h"
#include "cSynchronizer.h"
#include "cTrack_Class.h"

namespace pm = platform::movie;

// Null until the first source is constructed, so code that locks it must run after that.
cOS_Semaphore* gQuickTimeReadAPIMutex = nullptr;

namespace {
const uint32_t kVide = pm::fourcc("vide");
const uint32_t kSoun = pm::fourcc("soun");

// Unpacks the code from the highest byte down, so 0x61766331 gives "avc1". Bytes outside printable
// ASCII become '?', which keeps the result at exactly four characters that can go into a log.
std::string fourccText(uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        text[static_cast<size_t>(i)] = (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}
}  // namespace

// The source holds its own reference to the queue and gives it back in the destructor. A null
// queue is tolerated: the methods here test for it before use.
cOSMovieDataSource::cOSMovieDataSource(cAVFrameQueue* frameQueue)
    : fFile(new cNoCachedFile()), fFrameQueue(cBasicClass::AttachAs(frameQueue)) {
    // Sources may be constructed on several threads at once. call_once keeps them from making two
    // semaphores, which would let two movie calls run side by side.
    static std::once_flag once;
    std::call_once(once, [] { gQuickTimeReadAPIMutex = new cOS_Semaphore("QuickTimeReadAPIMutex Mutex"); });
    // A type not used counts as finished for output; setTrack clears it for a type in use.
    for (auto& info : fInfo) info.fState.outputFinished.store(true);
}

// The order matters: the reader is joined first, because it works on the file, the queue and the
// movie that are released further down.
cOSMovieDataSource::~cOSMovieDataSource() {
    const double started = OS_HostTimeBase::GetCurrentTimeInSeconds();
    if (isUsingTrackType(0) && isUsingTrackType(1)) {
        OS_ProgressLog(
            "cOSMovieDataSource deleted (File Callback Ref: %p, File Unique ID: %d, Synchro ID: %d) %s: Audio "
            "(read %d, decompressed %d, output %d), Video (read %d, decompressed %d, output %d), Audio - Video "
            "output finished: %f\n",
            GetClipReference(), static_cast<int>(getUniqueID()),
            getSynchronizer() != nullptr ? static_cast<int>(getSynchronizer()->getSynchroID()) : 0,
            getPath() != nullptr ? getPath() : "", static_cast<int>(fInfo[0].fReadCount.load()),
            static_cast<int>(fInfo[0].fDecompressedCount.load()), static_cast<int>(fInfo[0].fOutputCount.load()),
            static_cast<int>(fInfo[1].fReadCount.load()), static_cast<int>(fInfo[1].fDecompressedCount.load()),
            static_cast<int>(fInfo[1].fOutputCount.load()),
            fInfo[0].fOutputFinishedAt.load() - fInfo[1].fOutputFinishedAt.load());
    } else {
        OS_ProgressLog("cOSMovieDataSource deleted %s\n", getPath() != nullptr ? getPath() : "");
    }
    // Stop and join the reader. No lock of this source is held here.
    if (cOS_Thread* reader = fReadingThread.load(std::memory_order_acquire)) {
        // The request is raised before the queue is told to stop, so a reader that comes out of a
        // wait in the queue already finds it.
        reader->RequestStop();
        if (fFrameQueue != nullptr) fFrameQueue->WantToStop();
        // A thread that waits for its own end would hang for good, so this case is logged and the
        // join is left out.
        if (reader->IsCallingThread())
            OS_Debug_Error("#### cOSMovieDataSource deleted on its own reader thread ####\n");
        else if (reader->HasThread())
            reader->WaitToFinish();
        // The pointer is cleared before the reference is dropped, so that getReadingThread does
        // not hand out a thread this source no longer holds.
        fReadingThread.store(nullptr, std::memory_order_release);
        cBasicClass::Detach(reader);
    }
    // The figure is in milliseconds and covers the time spent stopping and joining the reader.
    if (gLog_Release_Performance_On.load(std::memory_order_relaxed))
        OS_Debug_Log("Delete fReadingThread Release Frame: %d\n",
                     static_cast<int>((OS_HostTimeBase::GetCurrentTimeInSeconds() - started) * 1000.0));
    for (uint8_t type : {kOS_TrackType_Audio, kOS_TrackType_Video})
        if (cTrack_Class* track = TrackOf(type)) ReleaseFromSynchronizer(track->getPosition());
    // The exchange takes the pointer out in one step, so the reference is given back once even if
    // setDecompressor swaps the same slot.
    for (auto& info : fInfo)
        if (cBasicClass* decompressor = info.fDecompressor.exchange(nullptr)) cBasicClass::Detach(decompressor);
    OS_DetachAndClear(fFrameQueue);
    fMovie.reset();
    OS_DetachAndClear(fFile);
}

// ---------------------------------------------------------------------------------------------
// Flags, counters and options

void cOSMovieDataSource::Inc_DecompressFrameCount(uint8_t t) { fInfo[t & 1].fDecompressedCount.fetch_add(1); }
// Masking with t & 1 keeps the index inside the two-entry array whatever type is passed: 0 and 2
// reach audio, 1 and 3 reach video.
void cOSMovieDataSource::Inc_OutputFrameCount(uint8_t t) { fInfo[t & 1].fOutputCount.fetch_add(1); }
void cOSMovieDataSource::Increase_WrongTimeFrameCounter(uint8_t t) { fInfo[t & 1].fWrongTimeCount.fetch_add(1); }
void cOSMovieDataSource::Increase_SkipFrameCounter(uint8_t t) { fInfo[t & 1].fSkippedCount.fetch_add(1); }
int32_t cOSMovieDataSource::getReadFrameCount(uint8_t t) { return fInfo[t & 1].fReadCount.load(); }
int32_t cOSMovieDataSource::getDecompressFrameCount(uint8_t t) { return fInfo[t & 1].fDecompressedCount.load(); }
// Gives 0 when the type has no track, so a result of 0 does not by itself prove that a track
// exists.
int32_t cOSMovieDataSource::getTrackIndex(uint8_t t) {
    cTrack_Class* track = TrackOf(t);
    return track != nullptr ? track->getPosition() : 0;
}
void cOSMovieDataSource::addToMediaOutputTime(uint8_t t, double seconds) {
    fInfo[t & 1].fMediaOutputTime.fetch_add(seconds);
}
cAVFrameQueue* cOSMovieDataSource::getAVFrameQueue() { return fFrameQueue; }
double cOSMovieDataSource::getMediaOutputTime(uint8_t t) { return fInfo[t & 1].fMediaOutputTime.load(); }
void cOSMovieDataSource::setDeviceStartOutputTime(uint8_t t, double s) { fInfo[t & 1].fDeviceStartOutputTime = s; }
void cOSMovieDataSource::setDeviceFinishedOutputTime(uint8_t t, double s) {
    fInfo[t & 1].fDeviceFinishedOutputTime = s;
}
bool cOSMovieDataSource::cutAudioWhenVideoTracksEnds(uint8_t t) { return State(t).cutAudioWhenVideoTracksEnds.load(); }
// The numbers are read while the movie is being opened, so they must be set before that. Video
// uses index1 alone; audio tries index2 when index1 finds nothing.
void cOSMovieDataSource::setTrackIndex(uint8_t t, int32_t index1, int32_t index2) {
    fInfo[t & 1].fTrackIndex1 = index1;
    fInfo[t & 1].fTrackIndex2 = index2;
}
// Used by LoadAudioTrack, where language1 of -1 switches the language search off altogether,
// language2 included.
void cOSMovieDataSource::setTrackByLanguage(uint8_t t, OS_Language_ID language1, OS_Language_ID language2) {
    fInfo[t & 1].fLanguage1 = language1;
    fInfo[t & 1].fLanguage2 = language2;
}
// A null thread leaves the stored one in place. The thread is stored before the flag, so whoever
// sees decompression started can also reach the thread to stop it.
void cOSMovieDataSource::setDecompressingStarted(uint8_t t, cNode_Thread* thread) {
    if (thread != nullptr) fInfo[t & 1].fDecodingThread.store(thread);
    State(t).decompressStarted.store(true);
}
// The flag is raised before the synchronizer and the track are told, so whatever they trigger in
// response already finds it set.
void cOSMovieDataSource::setOutputCanStart(uint8_t t) {
    State(t).outputCanStart.store(true);
    if (getSynchronizer() != nullptr) getSynchronizer()->setOutputCanStart(getTrackIndex(t));
    if (cTrack_Class* track = TrackOf(t)) track->SendReadyToOutput(this);
}
// Later calls return at once, so the first start time stands. A planned start above 0 is preferred
// to the clock: with outputStartsAt at 12.5, 12.5 is recorded even if the call comes a little
// later. The time is stored before the flag, so a reader that sees output started also finds its
// time.
void cOSMovieDataSource::setOutputStarted(uint8_t t, bool logStart) {
    if (State(t).outputStarted.load()) return;
    const double startsAt = State(t).outputStartsAt.load();
    fInfo[t & 1].fOutputStartedAt.store(startsAt > 0.0 ? startsAt : OS_HostTimeBase::GetCurrentTimeInSeconds());
    State(t).outputStarted.store(true);
    if (getSynchronizer() != nullptr)
        getSynchronizer()->SendOutputStarted(this, logStart, getTrackIndex(t), fInfo[t & 1].fOutputStartedAt.load());
}
// The type is marked used last: whoever finds it used finds its track and its output unfinished.
void cOSMovieDataSource::setTrack(uint8_t t, cTrack_Class* track) {
    // The release store pairs with the acquire load in TrackOf, so a thread that gets the pointer
    // also sees what was written to the track before it was set here.
    fInfo[t & 1].fTrack.store(track, std::memory_order_release);
    if (track != nullptr) State(t).outputFinished.store(false);
    State(t).used.store(track != nullptr);
}
// The base class records the request first; the reader woken afterwards then finds it instead of
// going back to sleep.
void cOSMovieDataSource::setRequest_StopReading(uint8_t type) {
    cDataSource::setRequest_StopReading(type);
    if (fFrameQueue != nullptr) fFrameQueue->WakeUpReader();
}

// Raises the flag before any waking, then reaches the decoding side wherever it may be held up:
// waiting for working space, waiting in the frame queue, or inside the decompressor. Another order
// could let a woken thread miss the request and wait again.
void cOSMovieDataSource::setRequest_StopDecompressing(uint8_t t) {
    State(t).requestStopDecompress.store(true);
    if (cNode_Thread* thread = fInfo[t & 1].fDecodingThread.load()) thread->StopWaitingForWorkingSpace();
    if (fFrameQueue != nullptr) fFrameQueue->WakeUpDecompressors();
    CallDecompressor(t, fInfo[t & 1].fStopDecompressor);
}

// Forgetting the decoding thread first means a later stop request no longer calls into a thread
// that has done its work and may be ending.
void cOSMovieDataSource::setDecompressedLastFrame(uint8_t t) {
    fInfo[t & 1].fDecodingThread.store(nullptr);
    State(t).decompressedLastFrame.store(true);
    fInfo[t & 1].fLastFrameDecodedAt.store(OS_HostTimeBase::GetCurrentTimeInSeconds());
}

// Frames still undecoded are dropped only after a stop request. FinishType must come last, because
// the source may be deleted once it returns.
void cOSMovieDataSource::setDecompressingFinished(uint8_t t) {
    if (State(t).requestStopDecompress.load()) {
        OS_ProgressLog("cOSMovieDataSource::setDecompressingFinished %s drops its undecoded frames (File Unique ID: %d)\n",
                       TypeName(t), static_cast<int>(getUniqueID()));
        RemoveRemainingToDecompressFrames(t);
    }
    State(t).decompressedLastFrame.store(true);
    // 0.0 means no time was recorded yet. A time already set by setDecompressedLastFrame is kept,
    // since it is closer to the real last frame.
    if (fInfo[t & 1].fLastFrameDecodedAt.load() == 0.0)
        fInfo[t & 1].fLastFrameDecodedAt.store(OS_HostTimeBase::GetCurrentTimeInSeconds());
    FinishType(t, State(t).decompressingFinished);
}

// Raises a type's last finishing flag and, when that finishes the whole source, has the track
// collect it. While this runs the source does not count as finished, so the URL-release thread
// cannot delete it under the caller: a pass that finds it so looks again shortly (isFinishing),
// since the call that sees the source done may be another one. Of two types finishing at once,
// the later to raise its flag sees both.
void cOSMovieDataSource::FinishType(uint8_t t, std::atomic<bool>& flag) {
    // The count goes up before the flag does. Otherwise another thread could see every flag
    // raised, take the source as finished and delete it while this call still uses it.
    fFinishing.fetch_add(1);
    flag.store(true);
    const uint8_t other = t == 0 ? 1 : 0;
    auto done = [&](uint8_t type) {
        return State(type).readingFinished.load() && State(type).decompressingFinished.load() &&
               State(type).outputFinished.load();
    };
    // A type that is not used does not hold the source back: with video unused, audio alone
    // decides. With both used, each needs reading, decompressing and output finished. If t itself
    // is unused the result is false and nothing is collected from here.
    const bool whole = isUsingTrackType(t) && done(t) && (!isUsingTrackType(other) || done(other));
    // Fetched while the source is sure to exist; after the count drops below, only locals such as
    // this pointer and whole may be touched.
    cTrack_Class* track = TrackOf(t);
    if (whole && !getFinishedFlag()) {
        setFinished(true);
        OS_ProgressLog("cOSMovieDataSource (File Unique ID: %d) sends ReleaseDataSource\n",
                       static_cast<int>(getUniqueID()));
    }
    fFinishing.fetch_sub(1);  // from here the source may be gone
    if (whole && track != nullptr) track->SendReleaseDataSource();
}

bool cOSMovieDataSource::isFinished() { return cDataSource::isFinished() && fFinishing.load() == 0; }
// True in the short span where the finished flag is set but a finishing call is still running;
// isFinished answers false in that span.
bool cOSMovieDataSource::isFinishing() { return fFinishing.load() > 0 && cDataSource::isFinished(); }

// The finish time is stored first because the log below subtracts the start time from it. The log
// must also come before FinishType, after which the members may be gone. A media out time of 60000
// at a time scale of 600 is logged as 100 seconds, and a scale of 0 gives 0.0 instead of a
// division by zero.
void cOSMovieDataSource::setOutputFinished(uint8_t t) {
    cMediaTrackInfo& info = fInfo[t & 1];
    info.fOutputFinishedAt.store(OS_HostTimeBase::GetCurrentTimeInSeconds());
    if (getSynchronizer() != nullptr) getSynchronizer()->SendOutputIsFinished(this, getTrackIndex(t));
    OS_ProgressLog(
        "cOSMovieDataSource::setOutputFinished %s (File Unique ID: %d) QT Duration: %f, Media Output Time: %f, Host "
        "Duration: %f, Device Duration: %f\n",
        TypeName(t), static_cast<int>(getUniqueID()),
        info.fMediaTimeScale > 0 ? static_cast<double>(info.fMediaOutTime) / info.fMediaTimeScale : 0.0,
        info.fMediaOutputTime.load(), info.fOutputFinishedAt.load() - info.fOutputStartedAt.load(),
        info.fDeviceFinishedOutputTime.load() - info.fDeviceStartOutputTime.load());
    FinishType(t, State(t).outputFinished);
}

// The answer concerns the synchronizer as a whole, so the type is ignored; without a synchronizer
// it is false.
bool cOSMovieDataSource::hadPlaybackIssues(uint8_t) {
    return getSynchronizer() != nullptr && getSynchronizer()->hadSynchronizationIssuesDuringPlayback();
}
bool cOSMovieDataSource::isRealTrackFound(uint8_t t) { return fInfo[t & 1].fRealTrackFound.load(); }

void cOSMovieDataSource::RemoveRemainingToReadFrames(uint8_t t) {
    if (fFrameQueue != nullptr) fFrameQueue->RemoveRemainingToReadFrames(this, t);
}
void cOSMovieDataSource::RemoveRemainingToDecompressFrames(uint8_t t) {
    if (fFrameQueue != nullptr) fFrameQueue->RemoveRemainingToDecompressFrames(this, t);
}
void cOSMovieDataSource::Close() {
    // While the reader runs the movie is its own: it is asked to stop and closes it itself.
    cOS_Thread* reader = fReadingThread.load(std::memory_order_acquire);
    if (reader != nullptr && reader->HasThread() && !reader->IsFinished()) {
        WantToStop();
        return;
    }
    // No reader is running at this point, so the movie can be closed by the caller, under the lock
    // that keeps it apart from other sources' movie calls.
    cOS_MutexReentry lock(gQuickTimeReadAPIMutex);
    CloseQT();
}

// Asks and returns without waiting for the reader to end; the destructor does the joining. Both
// types are flagged before the thread and the queue are told, so the reader finds no type still
// wanted.
void cOSMovieDataSource::WantToStop() {
    OS_Debug_Log("**** cOSMovieDataSource::WantToStop ****\n");
    setRequest_StopReading(kOS_TrackType_Video);
    setRequest_StopReading(kOS_TrackType_Audio);
    if (cOS_Thread* reader = fReadingThread.load(std::memory_order_acquire)) reader->RequestStop();
    if (fFrameQueue != nullptr) fFrameQueue->WantToStop();
}

int32_t cOSMovieDataSource::Stop() {
    WantToStop();
    return 0;
}

// The two operations are stored before the context is swapped in. CallDecompressor loads in the
// opposite order, so once it sees a first context, that context's operations are there too.
void cOSMovieDataSource::setDecompressor(uint8_t type, cBasicClass* decompressor, void (*stop)(cBasicClass*),
                                         void (*log)(cBasicClass*)) {
    cMediaTrackInfo& info = fInfo[type & 1];
    info.fStopDecompressor.store(stop);
    info.fLogDecompressor.store(log);
    // The new context is attached before the old one is detached, so passing the same one again
    // does not drop its last reference in between.
    if (cBasicClass* old = info.fDecompressor.exchange(cBasicClass::Attach(decompressor))) cBasicClass::Detach(old);
}

void cOSMovieDataSource::CallDecompressor(uint8_t type, const std::atomic<void (*)(cBasicClass*)>& operation) {
    cBasicClass* decompressor = fInfo[type & 1].fDecompressor.load();
    void (*call)(cBasicClass*) = operation.load();
    if (decompressor != nullptr && call != nullptr) call(decompressor);
}

// Points into this source's own copy, so it stays valid after CloseQT but not beyond the source's
// life.
const pm::CodecParameters* cOSMovieDataSource::getVideoCodecParameters() const {
    return fInfo[1].fRealTrackFound.load() ? &fInfo[1].fCodec : nullptr;
}
const pm::CodecParameters* cOSMovieDataSource::getSoundCodecParameters() const {
    return fInfo[0].fRealTrackFound.load() ? &fInfo[0].fCodec : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Opening and track choice

int32_t cOSMovieDataSource::OpenQT() {
    // An open movie is kept as it is, so a second call succeeds without choosing the tracks again.
    if (fMovie) return 0;
    const char* path = getPath();
    int32_t error = pm::MovieFile::open(path != nullptr ? path : "", fMovie);
    // Covers an open that reports success yet delivers no movie; the steps below rely on fMovie
    // being set.
    if (error == 0 && !fMovie) error = kOSMovie_OpenFailedError;
    // Each step runs only while no error has occurred, so a missing video track ends the opening
    // before audio is looked at.
    if (error == 0 && isUsingTrackType(kOS_TrackType_Video)) error = LoadVideoTrack();
    if (error == 0 && isUsingTrackType(kOS_TrackType_Audio)) error = LoadAudioTrack();
    if (error == 0) {
        // The 64-bit duration is capped at INT32_MAX, since a plain cast of a longer one would
        // give a wrong, possibly negative value.
        setMediaDuration(static_cast<int32_t>(std::min<int64_t>(fMovie->duration(), INT32_MAX)));
        fMovieTimeScale = fMovie->timeScale();
        const double duration = fMovieTimeScale > 0 ? static_cast<double>(fMovie->duration()) / fMovieTimeScale : 0.0;
        // Both points are in seconds. For a 10-second clip an in point of 10.0 is accepted and
        // 10.5 is refused. An out point of 0 or less means none was set, so it is not compared.
        if (getInPoint() > duration) {
            OS_Debug_Log("____DataSource Time Out (%f) after Media Duration (%f) (File Unique ID: %d).____\n",
                         getInPoint(), duration, static_cast<int>(getUniqueID()));
            error = kOSMovie_InAfterDurationError;
        } else if (getOutPoint() > 0.0 && getInPoint() > getOutPoint()) {
            OS_Debug_Log("____DataSource Time Out (%f) after Time Out (%f) (File Unique ID: %d).____\n", getInPoint(),
                         getOutPoint(), static_cast<int>(getUniqueID()));
            error = kOSMovie_InAfterOutError;
        }
    }
    // After an error the movie is closed again, which leaves fMovie null and lets a later call
    // start afresh.
    if (error != 0 && fMovie) CloseQT();
    return error;
}

// The track pointers refer to records of the open movie, so they are cleared before it is
// released. Codec parameters, format and size are copies and stay. No lock is taken here; Close
// takes it around the call.
int32_t cOSMovieDataSource::CloseQT() {
    for (auto& info : fInfo) {
        info.fMedia = nullptr;
        info.fQTTrack = nullptr;
    }
    fMovie.reset();
    return 0;
}

int32_t cOSMovieDataSource::LoadVideoTrack() {
    if (!fMovie) return 0;
    cMediaTrackInfo& info = fInfo[1];
    // Track numbers start at 1, so 0 is read as the first track.
    if (info.fTrackIndex1 == 0) info.fTrackIndex1 = 1;
    const pm::MovieTrack* track = fMovie->indexedTrack(info.fTrackIndex1, kVide, pm::TrackSelection::EnabledOnly);
    // A number that matches no enabled video track falls back to the first one; the clip is
    // refused only if that is missing too.
    if (track == nullptr) track = fMovie->indexedTrack(1, kVide, pm::TrackSelection::EnabledOnly);
    if (track == nullptr) return kOSMovie_NoVideoTrackError;
    info.fMedia = info.fQTTrack = track;
    info.fCodec = track->codecParameters();
    info.fRealTrackFound.store(true);
    info.fMediaTimeScale = track->mediaTimeScale();
    const pm::ImageDescription* image = track->imageDescription();
    // The image description is preferred for format and size; without one, the track's own sample
    // format and codec parameters stand in.
    fVideoFormat = image != nullptr ? image->format : track->sampleFormat();
    fVideoWidth = static_cast<int16_t>(image != nullptr ? image->width : track->codecParameters().width);
    fVideoHeight = static_cast<int16_t>(image != nullptr ? image->height : track->codecParameters().height);
    fPixelAspectH = fPixelAspectV = 1;
    const std::string format = fourccText(fVideoFormat);
    OS_Debug_Log("     QT Video Track Info (File Unique ID: %d) Video Format: %.4s Pixel H: %d, Pixel V: %d\n",
                 static_cast<int>(getUniqueID()), format.c_str(), static_cast<int>(fVideoWidth),
                 static_cast<int>(fVideoHeight));
    return 0;
}

int32_t cOSMovieDataSource::LoadAudioTrack() {
    if (!fMovie) return 0;
    cMediaTrackInfo& info = fInfo[0];
    const pm::MovieTrack* chosen = nullptr;
    // The first track in language 1 ends the search. A track in language 2 is only remembered, and
    // a later one replaces it: if 5 and then 7 are wanted, tracks in 7, 3, 7 give track 3, while
    // 7, 5, 7 give track 2.
    if (info.fLanguage1 != -1) {
        for (int n = 1;; ++n) {
            const pm::MovieTrack* track = fMovie->indexedTrack(n, kSoun, pm::TrackSelection::EnabledOnly);
            if (track == nullptr) break;
            if (track->language() == info.fLanguage1) {
                chosen = track;
                break;
            }
            if (info.fLanguage2 != -1 && track->language() == info.fLanguage2) chosen = track;
        }
    }
    // Track numbers count only when the language search found nothing, and -1 marks a number as
    // not set.
    if (chosen == nullptr && info.fTrackIndex1 != -1) {
        chosen = fMovie->indexedTrack(info.fTrackIndex1, kSoun, pm::TrackSelection::EnabledOnly);
        if (chosen == nullptr && info.fTrackIndex2 != -1)
            chosen = fMovie->indexedTrack(info.fTrackIndex2, kSoun, pm::TrackSelection::EnabledOnly);
    }
    const pm::SoundDescription* sound = chosen != nullptr ? chosen->soundDescription() : nullptr;
    if (chosen != nullptr && sound != nullptr && sound->channels > 2) {
        // More than two channels: only the audio type is refused. The clip's video plays and
        // this audio pair plays silence; the application is told with a warning.
        SendError(TrackOf(kOS_TrackType_Audio), kOS_Movie_ErrorType_Warning, kOSMovie_TooManyChannelsError, 0.0,
                  "**** Audio track with %d channels refused, the audio plays silence (File Unique ID: %d) ****",
                  sound->channels, static_cast<int>(getUniqueID()));
        chosen = nullptr;
    }
    // Silence is not an error. The reading flags are raised here because no reading will happen
    // for this type, and FinishType would otherwise wait for it and the source would not be
    // collected. fRealTrackFound is not set, so on a first opening getSoundCodecParameters gives
    // null.
    if (chosen == nullptr || sound == nullptr) {
        State(0).readingStarted.store(true);
        State(0).readingAddedLastFrame.store(true);
        State(0).readingFinished.store(true);
        OS_Debug_Log("     No Audio track found will play silence (File Unique ID: %d) \n",
                     static_cast<int>(getUniqueID()));
        return 0;
    }
    info.fMedia = info.fQTTrack = chosen;
    info.fCodec = chosen->codecParameters();
    info.fRealTrackFound.store(true);
    info.fMediaTimeScale = chosen->mediaTimeScale();
    info.fAudioFormat = sound->format;
    info.fSampleRate = sound->sampleRate;
    info.fSampleSize = sound->sampleSize;
    info.fChannels = static_cast<int16_t>(sound->channels);
    // Constant-rate sound is described one reference (many samples) per frame.
    info.fVariableBitRate = !chosen->constantRateSound();
    info.fSoundExtension.clear();
    if (sound->hasWaveExtension) {
        info.fSoundExtension = sound->waveExtension;
        // An extension of exactly 22 bytes grows to 30; other sizes are kept as they come.
        if (info.fSoundExtension.size() == 22) {
            // completed with an empty terminator atom (size 8, type 0)
            const uint8_t terminator[8] = {0, 0, 0, 8, 0, 0, 0, 0};
            info.fSoundExtension.insert(info.fSoundExtension.end(), terminator, terminator + 8);
        }
    }
    const std::string format = fourccText(info.fAudioFormat);
    OS_Debug_Log(
        "     QT Audio Track Info (File Unique ID: %d) Audio Format: %.4s Channels: %d, Sample Size: %d, Sample Rate: "
        "%f, VBR: %d\n",
        static_cast<int>(getUniqueID()), format.c_str(), static_cast<int>(info.fChannels),
        static_cast<int>(info.fSampleSize), info.fSampleRate, info.fVariableBitRate ? 1 : 0);
    return 0;
}

void cOSMovieDataSource::SetMediaInOut(cMediaTrackInfo* info) {
    if (info == nullptr || info->fMedia == nullptr) return;
    const pm::MovieTrack* track = info->fMedia;
    const int64_t inMovie = static_cast<int64_t>(static_cast<double>(fMovieTimeScale) * getInPoint());
    int64_t mediaIn = track->nextSampleFromTrackTime(inMovie, fMovieTimeScale);
    if (mediaIn < 0) mediaIn = track->mediaDuration();  // nothing plays from there on
    const int64_t expected = static_cast<int64_t>(static_cast<double>(info->fMediaTimeScale) * getInPoint());
    if (mediaIn != expected)
        OS_Debug_Log(
            "     QT Open Video Correction (File Unique ID: %d) Video (Media Time In: %d != Track Time In: %d)",
            static_cast<int>(getUniqueID()), static_cast<int>(mediaIn), static_cast<int>(expected));
    // Frame description starts at the corrected in time, so both fields begin equal.
    info->fMediaInTime = info->fNextInfoTime = mediaIn;
    info->fMediaOutTime = track->mediaDuration();
    if (getOutPoint() > 0.0) {
        const int64_t candidate =
            (mediaIn - expected) + static_cast<int64_t>(getOutPoint() * static_cast<double>(info->fMediaTimeScale));
        // The out time can only be moved forward from the end of the media, so an out point past
        // the end has no effect.
        if (candidate < info->fMediaOutTime) info->fMediaOutTime = candidate;
    }
}

// A fixed order set on the source wins. Otherwise the listed formats give lower field first at any
// size, as does any format at 720 by 486, and the rest give upper.
OS_Video_FieldOrder cOSMovieDataSource::getVideoFieldOrder() {
    const OS_Video_FieldOrder override = cDataSource::getVideoFieldOrder();
    if (override != kOS_Video_FieldOrder_Automatic && override != kOS_Video_FieldOrder_AutomaticReversed)
        return override;
    static const uint32_t kLowerFirst[] = {pm::fourcc("dv1n"), pm::fourcc("dv1p"), pm::fourcc("dv5n"),
                                           pm::fourcc("dv5p"), pm::fourcc("dvc "), pm::fourcc("dvcp"),
                                           pm::fourcc("dvpp")};
    OS_Video_FieldOrder order = kOS_Video_FieldOrder_UpperFieldFirst;
    if (std::find(std::begin(kLowerFirst), std::end(kLowerFirst), fVideoFormat) != std::end(kLowerFirst))
        order = kOS_Video_FieldOrder_LowerFieldFirst;
    else if (fVideoWidth == 720 && fVideoHeight == 486)
        order = kOS_Video_FieldOrder_LowerFieldFirst;
    // The reversal is applied to the detected result: a 720 by 486 picture ends as upper field
    // first, and a 1920 by 1080 one in an unlisted format as lower.
    if (override == kOS_Video_FieldOrder_AutomaticReversed)
        order = order == kOS_Video_FieldOrder_UpperFieldFirst ? kOS_Video_FieldOrder_LowerFieldFirst
                                                              : kOS_Video_FieldOrder_UpperFieldFirst;
    return order;
}
