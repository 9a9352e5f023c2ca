/*
 * Reads the closed caption samples of one movie clip on a thread of its own and feeds them to a
 * shared frame queue. OpenTrack starts that thread; DoReadingAction opens the file and calls the
 * queue's ReadNextBlock until a stop, an error or the end, while AddMoreFramesInfo describes the
 * samples to fetch and ReadData brings in their bytes. Reading, decoding and output meet in the
 * flags of fInfo, and each stage reports its end through its own call. When all three are done the
 * track is told to release the source, so nothing may touch the object after such a call. One lock
 * shared by all caption sources covers opening, closing and sample lookups.
 */
#include "cClosedCaptionDataSource.h"

#include <platform/movie/MovieFile.h>
#include <platform/system/ProcessMemory.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "OSMovieReadAhead.h"
#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "cAVFrameQueue.h"
#include "cClosedCaptionPacket.h"
#include "cNoCachedFile.h"
#include "cOSMovieDataSource.h"
#include "cNode_Graph.h"
#include "cOS_Mutex.h"
#include "cOS_Thread.h"
#include "cSynchronizer.h"
#include "cTrack_Class.h"

// Filled by readLock() when the first caption source is made and null before that. It is not
// deleted here, so it outlasts the sources.
std::atomic<cOS_Semaphore*> gQuickTimeReadAPIMutex2{nullptr};

namespace {

// One source holds one track, so the type parameters below are either compared with this value or
// ignored.
constexpr uint8_t kType = kOS_TrackType_Audio;  // captions travel as track type 0
constexpr uint32_t kClosedCaptionMedia = OS_FourCC("clcp");
constexpr int32_t kReaderPriority = 48;
// Compared with what AddFramesToRead returns: from 20 on, AddMoreFramesInfo stops for this call
// without marking the description complete, and a later call carries on from there.
constexpr double kQueuedUnreadLimit = 20.0;
constexpr OS_Movie_Error_ID kErrorReaderFailed = -20000;
constexpr OS_Movie_Error_ID kErrorFetch = -20001;
constexpr OS_Movie_Error_ID kWarningNoCapacity = -20007;
constexpr OS_Movie_Error_ID kWarningSlowRead = -20008;

double hostSeconds() { return OS_HostTimeBase::GetCurrentTimeInSeconds(); }

enum class MemoryMoment { BeforeOpen, AfterOpen, AfterClose };

void logMemory(MemoryMoment moment, int32_t id) {
    uint64_t virtualBytes = 0, residentBytes = 0;
    platform::system::processMemory(&virtualBytes, &residentBytes);
    const auto v = static_cast<unsigned>(virtualBytes), r = static_cast<unsigned>(residentBytes);
    const int i = static_cast<int>(id);
    switch (moment) {
        case MemoryMoment::BeforeOpen:
            OS_Debug_Log(">>>> Memory Usage Before Open CloseCaption movie: (File Unique ID: %d) virtual size: %u "
                         "residence size: %u \n",
                         i, v, r);
            break;
        case MemoryMoment::AfterOpen:
            OS_Debug_Log(">>>> Memory Usage After Open CloseCaption movie: (File Unique ID: %d) virtual size: %u "
                         "residence size: %u \n",
                         i, v, r);
            break;
        case MemoryMoment::AfterClose:
            OS_Debug_Log(">>>> Memory Usage After Closing CloseCaption movie: (File Unique ID: %d) virtual size: %u "
                         "residence size: %u \n",
                         i, v, r);
            break;
    }
}

// Makes the lock on first use; call_once lets several first callers end up with the same object.
// The constructor calls it too, so the lock exists before a reader thread runs.
cOS_Semaphore* readLock() {
    static std::once_flag once;
    std::call_once(once, [] { gQuickTimeReadAPIMutex2.store(new cOS_Semaphore("QuickTimeReadAPIMutex Mutex")); });
    return gQuickTimeReadAPIMutex2.load();
}

// Adds by compare and swap. When another thread has changed the value in between, the exchange
// fails and reloads now, so no addition is lost: adding 0.5 to 1.0 while another thread moves it
// to 1.2 ends at 1.7.
void addSeconds(std::atomic<double>& value, double seconds) {
    double now = value.load();
    while (!value.compare_exchange_weak(now, now + seconds)) {
    }
}

}  // namespace

cClosedCaptionDataSource::cClosedCaptionDataSource(cAVFrameQueue* frameQueue) {
    readLock();
    fFile = new cNoCachedFile();
    // Without a track there is no output to wait for. setTrack lowers the flag again.
    fInfo.state.outputFinished.store(true);
    // The source holds its own reference to the queue and gives it back in the destructor.
    fFrameQueue = cBasicClass::AttachAs(frameQueue);
}

// The order matters: the reader uses this object, the file, the movie and the queue, so it is
// stopped and waited for before any of them is let go.
cClosedCaptionDataSource::~cClosedCaptionDataSource() {
    const double started = hostSeconds();
    const char* path = getPath() != nullptr ? getPath() : "";
    if (used()) {
        OS_ProgressLog(">>>> Release ClosedCaptionDataSource (File Callback Ref: %d), (File Unique ID: %d), (Synchro ID: "
                       "%d), name %s \n",
                       static_cast<int>(reinterpret_cast<intptr_t>(GetClipReference())), static_cast<int>(getUniqueID()),
                       synchronizer() != nullptr ? static_cast<int>(synchronizer()->getSynchroID()) : 0, path);
        OS_ProgressLog("     ClosedCaption Frames [ Info: %d, Read: %d, Decompressed: %d, Output: %d, Wrong Time: %d, "
                       "Skipped: %d ]\n",
                       static_cast<int>(fInfo.infoFrames.load()), static_cast<int>(fInfo.readFrames.load()),
                       static_cast<int>(fInfo.decompressedFrames.load()), static_cast<int>(fInfo.outputFrames.load()),
                       static_cast<int>(fInfo.wrongTimeFrames.load()), static_cast<int>(fInfo.skippedFrames.load()));
        OS_ProgressLog("<<<< Release ClosedCaptionDataSource (File Unique ID: %d) \n", static_cast<int>(getUniqueID()));
    } else {
        OS_ProgressLog("~cClosedCaptionDataSource release %s \n", path);
    }
    if (cOS_Thread* reader = fReaderThread.load(std::memory_order_acquire)) {
        reader->RequestStop();
        // ReadNextBlock may be holding the reader inside the queue, so the queue is told to stop
        // as well before the wait below.
        if (fFrameQueue != nullptr) fFrameQueue->WantToStop();
        // A reader whose thread did not come into being has nothing to wait for.
        if (reader->HasThread()) reader->WaitToFinish();
        fReaderThread.store(nullptr, std::memory_order_release);
        cBasicClass::Detach(reader);
    } else if (fFrameQueue != nullptr) {
        fFrameQueue->WantToStop();
    }
    // Done once the reader has ended, since DoReadingAction still uses the synchronizer, and while
    // the track is there to give its position.
    if (used()) ReleaseFromSynchronizer(fInfo.track->getPosition());
    fMovie.reset();
    OS_DetachAndClear(fFrameQueue);
    OS_DetachAndClear(fFile);
    if (gLog_Release_Performance_On.load())
        OS_Debug_Log("Delete fReadingThread Release Frame: %d\n", static_cast<int>((hostSeconds() - started) * 1000.0));
}

// ---- state queries (type 0 only) ----

bool cClosedCaptionDataSource::AllStagesDone() {
    // Having a track and having started are part of the test. outputFinished is already true from
    // the constructor, so the finished flags alone would not show that the source was ever in use.
    const auto& s = fInfo.state;
    return used() && s.readingStarted.load() && s.readingFinished.load() && s.decompressingFinished.load() &&
           s.outputFinished.load();
}

// A finishing call still running keeps this false even with all stages done, so whoever waits for
// it does not delete the source under a thread that is inside such a call.
bool cClosedCaptionDataSource::isFinished() { return AllStagesDone() && fFinishing.load() == 0; }

namespace {
// Counts one finishing call for as long as it runs.
class FinishingCall {
public:
    explicit FinishingCall(std::atomic<int32_t>& count) : fCount(count) { fCount.fetch_add(1); }
    ~FinishingCall() { fCount.fetch_sub(1); }
    FinishingCall(const FinishingCall&) = delete;
    FinishingCall& operator=(const FinishingCall&) = delete;

private:
    // A reference to the source's own counter, so the source must outlive this guard.
    std::atomic<int32_t>& fCount;
};
}  // namespace

// Asks for the stop and returns at once; waiting for the reader is left to the destructor.
int32_t cClosedCaptionDataSource::Stop() {
    WantToStop();
    return 0;
}

void cClosedCaptionDataSource::WantToStop() {
    OS_Debug_Log("**** cClosedCaptionDataSource::WantToStop ****\n");
    // Raised before the thread is looked up: a reader that is not stored yet still finds the flag,
    // because DoReadingAction checks it before it opens the file and again on each pass of its
    // loop.
    fInfo.state.requestStopReading.store(true);
    if (cOS_Thread* reader = fReaderThread.load(std::memory_order_acquire)) reader->RequestStop();
}

bool cClosedCaptionDataSource::isUsingTrackType(uint8_t type) { return type == kType && used(); }
bool cClosedCaptionDataSource::isTrackOpen(uint8_t type) {
    return type == kType && fInfo.state.readingStarted.load();
}
// True only while the movie is open: CloseQT clears the media pointer when the reader is through,
// and the answer goes back to false.
bool cClosedCaptionDataSource::isRealTrackFound(uint8_t type) { return type == kType && fInfo.media != nullptr; }

void cClosedCaptionDataSource::Inc_DecompressFrameCount(uint8_t) { fInfo.decompressedFrames.fetch_add(1); }
void cClosedCaptionDataSource::Inc_OutputFrameCount(uint8_t) { fInfo.outputFrames.fetch_add(1); }
void cClosedCaptionDataSource::Increase_WrongTimeFrameCounter(uint8_t) { fInfo.wrongTimeFrames.fetch_add(1); }
void cClosedCaptionDataSource::Increase_SkipFrameCounter(uint8_t) { fInfo.skippedFrames.fetch_add(1); }
int32_t cClosedCaptionDataSource::getReadFrameCount(uint8_t) { return fInfo.readFrames.load(); }
int32_t cClosedCaptionDataSource::getDecompressFrameCount(uint8_t) { return fInfo.decompressedFrames.load(); }
int32_t cClosedCaptionDataSource::getTrackIndex(uint8_t) { return used() ? fInfo.track->getPosition() : 0; }
void cClosedCaptionDataSource::addToMediaOutputTime(uint8_t, double seconds) {
    addSeconds(fInfo.mediaOutputTime, seconds);
}
cAVFrameQueue* cClosedCaptionDataSource::getAVFrameQueue() { return fFrameQueue; }
double cClosedCaptionDataSource::getMediaOutputTime(uint8_t) { return fInfo.mediaOutputTime.load(); }
void cClosedCaptionDataSource::setDeviceStartOutputTime(uint8_t, double seconds) {
    fInfo.deviceStartOutputTime.store(seconds);
}
void cClosedCaptionDataSource::setDeviceFinishedOutputTime(uint8_t, double seconds) {
    fInfo.deviceFinishedOutputTime.store(seconds);
}
void cClosedCaptionDataSource::setTrackByLanguage(uint8_t, OS_Language_ID language1, OS_Language_ID language2) {
    fInfo.language1 = language1;
    fInfo.language2 = language2;
}

void cClosedCaptionDataSource::setTrackIndex(uint8_t, uint8_t index1, uint8_t index2) {
    fInfo.trackIndex1 = index1;
    fInfo.trackIndex2 = index2;
}

// Keeps the thread so that setRequest_StopDecompressing can wake it. A null thread marks the start
// but leaves the stored one as it is.
void cClosedCaptionDataSource::setDecompressingStarted(uint8_t, cNode_Thread* thread) {
    fInfo.state.decompressStarted.store(true);
    if (thread != nullptr) fInfo.decodingThread.store(thread);
}

void cClosedCaptionDataSource::setOutputCanStart(uint8_t) {
    fInfo.state.outputCanStart.store(true);
    if (used()) fInfo.track->SendReadyToOutput(this);
    if (synchronizer() != nullptr && used()) synchronizer()->setOutputCanStart(fInfo.track->getPosition());
}

// A repeated call returns before touching the start time, so the duration logged by OutputFinished
// counts from the first start.
void cClosedCaptionDataSource::setOutputStarted(uint8_t, bool logStart) {
    if (fInfo.state.outputStarted.load()) return;
    fInfo.outputStartedAt.store(hostSeconds());
    fInfo.state.outputStarted.store(true);
    if (synchronizer() != nullptr && used())
        synchronizer()->SendOutputStarted(this, logStart, fInfo.track->getPosition());
}

// A null track puts the source back to unused. Lowering outputFinished makes the release wait for
// the output stage, which the constructor had marked as done.
void cClosedCaptionDataSource::setTrack(uint8_t type, cTrack_Class* track) {
    if (type != kType) return;
    fInfo.track = track;
    fInfo.state.used.store(track != nullptr);
    fInfo.state.outputFinished.store(false);
}

void cClosedCaptionDataSource::setRequest_StopDecompressing(uint8_t) {
    // The flag goes up before the decoder is woken, so a decoder that was waiting for working
    // space finds the request when it goes on.
    fInfo.state.requestStopDecompress.store(true);
    if (cNode_Thread* thread = fInfo.decodingThread.load()) thread->StopWaitingForWorkingSpace();
}

void cClosedCaptionDataSource::setReadingFinished(uint8_t) {
    // The track is copied into a local because the source may be deleted as soon as the release is
    // sent; after the block no member is read.
    cTrack_Class* release = nullptr;
    {
        // The block ends the guard before the release is sent. Inside the block isFinished() stays
        // false, and the guard must not lower a counter in an object that is already gone.
        FinishingCall call(fFinishing);
        fInfo.state.readingFinished.store(true);
        release = FinishWhenAllDone(FinishedBy::Reading);
    }
    if (release != nullptr) release->SendReleaseDataSource();  // the source may be gone from here on
}

void cClosedCaptionDataSource::setDecompressedLastFrame(uint8_t) {
    // Forgotten here so that a later stop request does not call into a decoder that is through
    // with this source.
    fInfo.decodingThread.store(nullptr);
    fInfo.state.decompressedLastFrame.store(true);
    fInfo.lastFrameDecodedAt.store(hostSeconds());
}

void cClosedCaptionDataSource::setDecompressingFinished(uint8_t) {
    cTrack_Class* release = nullptr;
    {
        FinishingCall call(fFinishing);
        release = DecompressingFinished();
    }
    if (release != nullptr) release->SendReleaseDataSource();  // the source may be gone from here on
}

// Runs inside the caller's FinishingCall. Returns the track that must be sent the release, or null
// when another stage is still open.
cTrack_Class* cClosedCaptionDataSource::DecompressingFinished() {
    auto& s = fInfo.state;
    // After a requested stop the queue may still hold frames of this source that nobody will
    // decode. They are removed before decompressingFinished goes up, because from then on the
    // source can be released.
    if (s.requestStopDecompress.load()) {
        OS_ProgressLog(
            "cClosedCaptionDataSource::setDecompressingFinished RemoveRemainingToDecompressFrames (Track: %d),(File "
            "Unique ID: %d) \n",
            static_cast<int>(getTrackIndex(kType)), static_cast<int>(getUniqueID()));
        if (fFrameQueue != nullptr) fFrameQueue->RemoveRemainingToDecompressFrames(this, kType);
    }
    s.decompressedLastFrame.store(true);
    // 0.0 means that setDecompressedLastFrame has not noted a time; a time already noted is kept.
    if (fInfo.lastFrameDecodedAt.load() == 0.0) fInfo.lastFrameDecodedAt.store(hostSeconds());
    s.decompressingFinished.store(true);
    return FinishWhenAllDone(FinishedBy::Decompressing);
}

void cClosedCaptionDataSource::setOutputFinished(uint8_t) {
    cTrack_Class* release = nullptr;
    {
        FinishingCall call(fFinishing);
        release = OutputFinished();
    }
    if (release != nullptr) release->SendReleaseDataSource();  // the source may be gone from here on
}

// Runs inside the caller's FinishingCall, like DecompressingFinished, and returns the track to
// send the release to or null.
cTrack_Class* cClosedCaptionDataSource::OutputFinished() {
    auto& s = fInfo.state;
    fInfo.outputFinishedAt.store(hostSeconds());
    // The exchange lets only the first call go on, so the synchronizer hears of the end once. From
    // here another thread may see all stages done, but the caller's guard keeps isFinished() false
    // while the track and synchronizer are still used below.
    const bool wasFinished = s.outputFinished.exchange(true);
    if (wasFinished) return nullptr;
    if (synchronizer() != nullptr && used()) synchronizer()->SendOutputIsFinished(this, fInfo.track->getPosition());
    OS_ProgressLog(
        "Datasource OutputFinished ClosedCaption (File Unique ID: %d) (QT duration: %f, Media duration: %f, CPU Timing "
        "Duration: %f, Device Timing Duration: %f)\n",
        static_cast<int>(getUniqueID()),
        fInfo.mediaTimeScale > 0 ? double(fInfo.mediaOutTime) / fInfo.mediaTimeScale : 0.0,
        fInfo.mediaOutputTime.load(), fInfo.outputFinishedAt.load() - fInfo.outputStartedAt.load(),
        fInfo.deviceFinishedOutputTime.load() - fInfo.deviceStartOutputTime.load());
    return FinishWhenAllDone(FinishedBy::Output);
}

// Reading, decoding and output finish on three threads: each raises its flag first and then
// looks at all three, so the last of them always sees the source done; the release is sent once.
cTrack_Class* cClosedCaptionDataSource::FinishWhenAllDone(FinishedBy by) {
    // Null tells the caller to send nothing: a stage is still open, and the call that closes it
    // will come through here too.
    if (!AllStagesDone()) return nullptr;
    // Every call that sees the source done tells the track once it is out: the release thread
    // may have looked while another finishing call was still inside.
    if (fReleaseSent.exchange(true)) return fInfo.track;
    // Reached by one call only, whichever exchanged the flag first; the parameter merely picks the
    // log text naming that stage.
    setFinished(true);
    const int id = static_cast<int>(getUniqueID());
    switch (by) {
        case FinishedBy::Reading:
            OS_ProgressLog(
                "cClosedCaptionDataSource::setReadingFinishedAllTracks ClosedCaption send ReleaseDataSource (File "
                "Unique ID: %d)\n",
                id);
            break;
        case FinishedBy::Decompressing:
            OS_ProgressLog(
                "cClosedCaptionDataSource::setDecompressingFinished ClosedCaption send ReleaseDataSource (File Unique "
                "ID: %d)\n",
                id);
            break;
        case FinishedBy::Output:
            OS_ProgressLog(
                "cClosedCaptionDataSource::setOutputFinished ClosedCaption send ReleaseDataSource (File Unique ID: "
                "%d)\n",
                id);
            break;
    }
    return fInfo.track;
}

bool cClosedCaptionDataSource::hadPlaybackIssues(uint8_t) {
    return synchronizer() != nullptr && synchronizer()->hadSynchronizationIssuesDuringPlayback();
}

void cClosedCaptionDataSource::RemoveRemainingToReadFrames(uint8_t) {
    if (fFrameQueue != nullptr) fFrameQueue->RemoveRemainingToReadFrames(this, kType);
}

void cClosedCaptionDataSource::Close() { CloseQT(); }

// Gives 0 before a caption track is chosen and again after CloseQT.
uint32_t cClosedCaptionDataSource::getChosenTrackID() const {
    return fInfo.media != nullptr ? fInfo.media->trackId() : 0;
}

// ---- opening ----

int32_t cClosedCaptionDataSource::OpenTrack(uint8_t) {
    Setup(isPrepared());
    // If reading is not marked as started after Setup, a source with a track gets no reader yet
    // and the caller still sees 0, so OpenTrack has to be called again. A source without a track
    // goes on.
    if (used() && !fInfo.state.readingStarted.load()) return 0;
    // The exchange gives the source one reader even when two calls arrive together. The flag is
    // not lowered again, not even when the start below throws.
    if (fReaderStarted.exchange(true)) return 0;
    // A stop (on another thread) may look at the reader at any time.
    auto* reader = new cOS_Thread(&cClosedCaptionDataSource::DoReadThread, this, kReaderPriority, false);
    // Stored before Start because the new thread looks itself up through this pointer, for its
    // priority and for the stop test in its loop.
    fReaderThread.store(reader, std::memory_order_release);
    try {
        reader->Start();
    } catch (...) {
        // Cleared so that the destructor neither waits for nor detaches a reader that failed to
        // start.
        fReaderThread.store(nullptr, std::memory_order_release);
        cBasicClass::Detach(reader);
        throw;
    }
    return 0;
}

void* cClosedCaptionDataSource::DoReadThread(void* parameter) {
    auto* self = static_cast<cClosedCaptionDataSource*>(parameter);
    if (cOS_Thread* reader = self->fReaderThread.load(std::memory_order_acquire)) reader->UpdatePriority();
    self->DoReadingAction();
    return nullptr;
}

// Picks the caption track of the open movie. Finding none is not an error: the result is 0 and the
// flags tell the rest of the pipeline.
int32_t cClosedCaptionDataSource::LoadTrack() {
    if (!fMovie) return 0;
    const platform::movie::MovieTrack* chosen = nullptr;
    // Track indexes start at 1, and the first index without a track ends the search.
    for (int index = 1;; ++index) {
        const platform::movie::MovieTrack* track =
            fMovie->indexedTrack(index, kClosedCaptionMedia, platform::movie::TrackSelection::EnabledOnly);
        if (track == nullptr) break;
        // Every enabled caption track with media replaces the one before: the last one wins.
        if (track->sampleCount() > 0 && track->mediaTimeScale() > 0) chosen = track;
    }
    if (chosen != nullptr) {
        // Points into fMovie and is not owned, so it is valid only until CloseQT.
        fInfo.media = chosen;
        fInfo.mediaTimeScale = chosen->mediaTimeScale();
        fSampleFormat = chosen->sampleFormat();
    } else {
        // With no captions the reading stage is marked as started and done without a single frame.
        // DoReadingAction can then let decoding start although readFrames stays at 0, and the
        // source can still come to its end.
        fInfo.state.readingStarted.store(true);
        fInfo.state.readingAddedLastFrame.store(true);
        fInfo.state.readingFinished.store(true);
        OS_ProgressLog("cClosedCaptionDataSource::LoadTrack (File Unique ID: %d) the movie has no closed caption track\n",
                       static_cast<int>(getUniqueID()));
    }
    return 0;
}

// Called by DoReadingAction with the read lock held. Opens the movie, picks the track and checks
// the in and out points; on a failed check the movie is closed again before the error is returned.
int32_t cClosedCaptionDataSource::OpenQT() {
    const char* path = getPath() != nullptr ? getPath() : "";
    std::unique_ptr<platform::movie::MovieFile> movie;
    int32_t status = platform::movie::MovieFile::open(path, movie);
    if (status != 0) return status;
    fMovie = std::move(movie);
    if (used()) LoadTrack();
    fMovieTimeScale = fMovie->timeScale();
    // In units of the movie's time scale, cut to what 32 bits hold: a duration of 3000000000 units
    // is stored as 2147483647.
    setMediaDuration(static_cast<int32_t>(std::min<int64_t>(fMovie->duration(), INT32_MAX)));
    const double duration = fMovie->durationSeconds();
    // An in point exactly at the end passes: with a duration of 10.0 s, 10.0 is accepted and 10.5
    // refused. An out point of 0 or less means none is set, so the second check is skipped.
    if (getInPoint() > duration) {
        OS_Debug_Log("____DataSource Time Out (%f) after Media Duration (%f) (File Unique ID: %d).____\n", getInPoint(),
                     duration, static_cast<int>(getUniqueID()));
        status = kOS_Movie_InPointAfterEndError;
    } else if (getOutPoint() > 0.0 && getInPoint() > getOutPoint()) {
        OS_Debug_Log("____DataSource Time Out (%f) after Time Out (%f) (File Unique ID: %d).____\n", getInPoint(),
                     getOutPoint(), static_cast<int>(getUniqueID()));
        status = kOS_Movie_InPointAfterOutPointError;
    }
    if (status != 0) CloseQT();
    return status;
}

void cClosedCaptionDataSource::CloseQT() {
    // Cleared first because it points into the movie that the next line destroys.
    fInfo.media = nullptr;
    fMovie.reset();
}

// Turns the in and out points from seconds into media time. Two scales are in play: the movie's
// for the lookup by track time, and the track's own for the values kept in info.
void cClosedCaptionDataSource::SetMediaInOut(cClosedCaptionTrackInfo* info) {
    if (info == nullptr || info->media == nullptr || info->mediaTimeScale <= 0) return;
    const platform::movie::MovieTrack* track = info->media;
    // With a movie scale of 600, a media scale of 30000 and an in point of 2.0 s this is 1200,
    // while expectedIn is 60000. If the next caption comes at 2.5 s, mediaIn is 75000 and
    // leadingTime 15000, half a second.
    const int64_t trackTimeIn = static_cast<int64_t>(double(fMovieTimeScale) * getInPoint());
    int64_t mediaIn = track->nextSampleFromTrackTime(trackTimeIn, fMovieTimeScale);
    // No caption starts at or after the in point; beginning at the media's end leaves nothing to
    // describe.
    if (mediaIn < 0) mediaIn = track->mediaDuration();
    info->mediaInTime = mediaIn;
    // The read position of AddMoreFramesInfo, which moves it forward with each batch it queues.
    info->nextInfoTime = mediaIn;
    const int64_t expectedIn = static_cast<int64_t>(double(info->mediaTimeScale) * getInPoint());
    if (mediaIn != expectedIn)
        OS_ProgressLog("     QT Open ClosedCaption Correction (File Unique ID: %d) (Media Time In: %d != Track Time In: %d)\n",
                       static_cast<int>(getUniqueID()), static_cast<int>(mediaIn), static_cast<int>(expectedIn));
    // A caption sample lasts until the next caption (seconds, as the ffmpeg command writes
    // them), so the first sample at or after the in point may begin well after it: the time
    // between is kept, and the out point stays where the picture's is, not moved by it.
    info->leadingTime = std::max<int64_t>(mediaIn - expectedIn, 0);
    info->mediaOutTime = track->mediaDuration();
    // A caption sample that starts right at the media's end (the clear of the last caption, as
    // the ffmpeg command writes it: no duration of its own) still belongs to the clip: the
    // media ends with it.
    const int64_t end = info->mediaOutTime;
    // A sample at the end with a duration of 0 moves the out time by one unit, say from 90000 to
    // 90001. Without it AddMoreFramesInfo, which stops once its position reaches the out time,
    // would leave that sample out.
    if (end >= 0 && track->nextSampleTime(end) == end) {
        std::vector<platform::movie::SampleReference> last;
        int64_t lastTime = 0;
        if (track->sampleReferences(end, 1, last, lastTime) == platform::movie::kMovieOk && !last.empty() &&
            lastTime == end)
            info->mediaOutTime = end + std::max<int64_t>(int64_t(last[0].durationPerSample), 1);
    }
    // The out point can only shorten the clip. With the bracket at 0, as it is when the first
    // caption starts at or after the in point, 5.0 s at scale 30000 gives 150000; a media end of
    // 120000 would stay.
    if (getOutPoint() > 0.0) {
        // The bracket is 0 unless the media starts before the expected time. Then leadingTime is 0
        // and the out time moves back by the same amount: 59990 against 60000 turns 150000 into
        // 149990.
        const int64_t candidate = (mediaIn - expectedIn - info->leadingTime) +
                                  static_cast<int64_t>(getOutPoint() * double(info->mediaTimeScale));
        if (candidate < info->mediaOutTime) info->mediaOutTime = candidate;
    }
}

// The gap between the in point and the first caption, 0.5 for 15000 units at scale 30000. Gives 0
// while no track has been chosen, which also avoids a division by 0.
double cClosedCaptionDataSource::getLeadingSeconds() const {
    return fInfo.mediaTimeScale > 0 ? double(fInfo.leadingTime) / double(fInfo.mediaTimeScale) : 0.0;
}

// The path is opened twice, once for the bytes and once for the movie's sample tables, and could
// name another file the second time. Device and inode together identify a file, so they are
// compared; a failing fstat counts as a different file.
bool cClosedCaptionDataSource::OpenedTheSameFile() const {
    struct stat info {};
    return fMovie != nullptr && fFile != nullptr && fstat(fFile->GetFileDescriptor(), &info) == 0 &&
           static_cast<uint64_t>(info.st_dev) == fMovie->device() && static_cast<uint64_t>(info.st_ino) == fMovie->inode();
}

// ---- reading ----

void cClosedCaptionDataSource::DoReadingAction() {
    const char* path = getPath() != nullptr ? getPath() : "";
    const int32_t id = getUniqueID();
    OS_ProgressLog(">>>> Closed Caption DoReadingAction Open (Trying) (File Unique ID: %d) Time In: %f, Time Out: %f. \n",
                   static_cast<int>(id), getInPoint(), getOutPoint());
    // A progress mark that LogStatus prints: 0 on entry, 1 with the lock held, 3 just before
    // opening, 4 with the in and out points set, 5 when the reading loop begins. A stuck source
    // shows how far it got.
    fOpeningStatus.store(0);
    cOS_Semaphore* lock = readLock();
    int32_t error = 0;
    if (fInfo.state.requestStopReading.load()) {
        if (cOS_Thread* reader = fReaderThread.load(std::memory_order_acquire)) reader->RequestStop();
    } else {
        {
            // Held for opening only and dropped before the loop, because AddMoreFramesInfo takes
            // the same lock on each call and other sources need it too.
            cOS_MutexLocker locked(lock);
            fOpeningStatus.store(1);
            logMemory(MemoryMoment::BeforeOpen, id);
            fOpeningStatus.store(3);
            error = fFile->Open(path);
            if (error == 0) error = OpenQT();
            if (error == 0 && !OpenedTheSameFile()) {
                // The sample offsets of one file would be read from another (one replaced in
                // between): refused, as the movie reader does.
                OS_Debug_Error("**** DoReadingAction File %s: the movie and the reader opened different files ****\n",
                               path);
                error = kOSMovie_FileChangedError;
            }
            logMemory(MemoryMoment::AfterOpen, id);
        }
        if (error == 0) {
            if (used()) SetMediaInOut(&fInfo);
            OS_ProgressLog("     CloseCaption Open (File Unique ID: %d) ClosedCaption (Scale: %d, Media Out Time: %d).\n",
                           static_cast<int>(id), static_cast<int>(fInfo.mediaTimeScale),
                           static_cast<int>(fInfo.mediaOutTime));
            fOpeningStatus.store(4);
            // A movie without captions has nothing more to add.
            if (fInfo.media != nullptr) fInfo.state.readingAddedLastFrame.store(false);
            fOpeningStatus.store(5);
            // Looked at on the next pass rather than at once, so the check that lets decoding
            // start still runs after the last block.
            bool stopNext = false;
            cOS_Thread* const reader = fReaderThread.load(std::memory_order_acquire);
            while (reader == nullptr || !reader->IsStopRequested()) {
                if (stopNext || getReadError() != 0 || fInfo.state.requestStopReading.load()) {
                    if (reader != nullptr) reader->RequestStop();
                    break;
                }
                stopNext = fFrameQueue == nullptr ||
                           fFrameQueue->ReadNextBlock(reader, this, gMinimumReadaHeadTime.load());
                if (getReadError() != 0) stopNext = true;
                // Decoding is let loose once: after the first frames are in, or when it is known
                // that none will follow. A source without a track only gets the flag, as there is
                // no track to tell.
                if (!fInfo.state.decompressCanStart.load()) {
                    if (!used()) {
                        fInfo.state.decompressCanStart.store(true);
                    } else if ((fInfo.readFrames.load() > 0 || fInfo.state.readingAddedLastFrame.load()) &&
                               fInfo.state.readingStarted.load()) {
                        fInfo.state.decompressCanStart.store(true);
                        fInfo.track->SendReadyToDecompress(this);
                    }
                }
            }
        }
        fFile->Close();
        if (error != 0 || getReadError() != 0) {
            // An opening error is kept as the read error too, so the message below and LogStatus
            // show one value for both kinds of failure.
            if (error != 0) setReadError(error);
            SendError(fInfo.track, kOS_Movie_ErrorType_Error, kErrorReaderFailed, 0.0,
                      "**** DoReadingAction File %s, Error: %d ****", path, static_cast<int>(getReadError()));
            // Raises requestStopReading, which sends a failed source through the clean-up for
            // stopped ones below.
            WantToStop();
            if (synchronizer() != nullptr && used()) synchronizer()->setFailed(fInfo.track->getPosition());
        }
        {
            // Closing takes the lock again, just as opening did.
            cOS_MutexLocker locked(lock);
            CloseQT();
        }
        logMemory(MemoryMoment::AfterClose, id);
    }
    if (fInfo.state.requestStopReading.load()) {
        OS_ProgressLog("<<<< Stopped by Request_StopReading (File Unique ID: %d), (Synchro ID: %d), name %s, Read Count "
                       "%d. \n",
                       static_cast<int>(id),
                       synchronizer() != nullptr ? static_cast<int>(synchronizer()->getSynchroID()) : 0, path,
                       static_cast<int>(fReadCount.load()));
        OS_ProgressLog("<<<< Stopped by Request_StopReading (File Unique ID:  %d), name %s (ClosedCaption Frames %d\n",
                       static_cast<int>(id), path, static_cast<int>(fInfo.readFrames.load()));
        if (fFrameQueue != nullptr) {
            // Descriptions still waiting to be read would refer to a file that is now closed, so
            // they are taken out of the queue.
            fFrameQueue->RemoveRemainingToReadFrames(this, kType);
            // Frames already read are removed here only when the decoder has reported its last
            // frame; before that it may still be taking them.
            if (fInfo.state.decompressedLastFrame.load()) fFrameQueue->RemoveRemainingToDecompressFrames(this, kType);
        }
        // A reader stopped early may not have let decoding start. The track is told now, because a
        // decoder that does not start cannot report its end, and the source would then not count
        // as done.
        if (!fInfo.state.decompressCanStart.exchange(true) && used() && fInfo.state.readingStarted.load())
            fInfo.track->SendReadyToDecompress(this);
    }
    // The track hears of the closed file and may open the next clip before the finishing call
    // below, after which this object may no longer exist.
    if (used() && fInfo.state.readingStarted.load()) {
        fInfo.track->SendDataSourceClosed();
        fInfo.track->TryOpenNextURL();
    }
    OS_ProgressLog(">>>> DoReadingAction Close File (File Unique ID: %d), (Synchro ID: %d), (Opening Status: %d), name %s \n",
                   static_cast<int>(id), synchronizer() != nullptr ? static_cast<int>(synchronizer()->getSynchroID()) : 0,
                   static_cast<int>(fOpeningStatus.load()), path);
    // Has to stay the last statement: the release it may send can lead to the source being
    // deleted.
    setReadingFinishedAllTracks();
}

// The reader's own way to finish. Unlike setReadingFinished it also wakes the decoders.
void cClosedCaptionDataSource::setReadingFinishedAllTracks() {
    cTrack_Class* release = nullptr;
    {
        FinishingCall call(fFinishing);
        fInfo.state.readingFinished.store(true);
        // After the flag, so that a decoder waiting for more frames wakes up and sees that reading
        // has ended.
        if (fFrameQueue != nullptr) fFrameQueue->WakeUpDecompressors();
        release = FinishWhenAllDone(FinishedBy::Reading);
    }
    if (release != nullptr) release->SendReleaseDataSource();  // the source may be gone from here on
}

// Describes the next samples to the queue without reading their bytes. The loop ends with done,
// when the clip has no more samples, or with stop, when it is enough for now; after a stop the
// next call resumes at nextInfoTime.
int32_t cClosedCaptionDataSource::AddMoreFramesInfo(uint8_t) {
    auto& s = fInfo.state;
    const platform::movie::MovieTrack* track = fInfo.media;
    // Starts as true so that a source without a track or caption media leaves at once.
    bool done = true;
    if (used() && track != nullptr) done = s.readingAddedLastFrame.load() || s.requestStopReading.load();
    if (done || fFrameQueue == nullptr) return 0;
    cFrameQueue* queue = fFrameQueue->GetQueue(kType);
    if (queue == nullptr) return 0;
    // Held for the whole description, since it looks into the open movie's sample tables.
    cOS_MutexLocker locked(readLock());
    const int32_t id = getUniqueID();
    const double scale = double(fInfo.mediaTimeScale);
    int32_t framesAdded = 0;
    bool stop = false;
    std::vector<platform::movie::SampleReference> references;
    while (!done && !stop) {
        // Nothing from the out point on (an in point whose next caption comes after it).
        if (fInfo.nextInfoTime >= fInfo.mediaOutTime) {
            done = true;
            break;
        }
        references.clear();
        int64_t firstTime = 0;
        const int status = track->sampleReferences(fInfo.nextInfoTime, platform::movie::kMaxSampleReferences,
                                                   references, firstTime);
        if (status != platform::movie::kMovieOk) {
            SendError(fInfo.track, kOS_Movie_ErrorType_Error, kErrorFetch, 0.0,
                      "AddMoreFramesInfo Error: %d (File Unique ID: %d).", status, static_cast<int>(id));
            // Leaves the loop with done still false, so the description is not marked complete; it
            // is the read error that ends the reader's loop.
            setReadError(status);
            break;
        }
        if (references.empty()) {
            done = true;
            break;
        }
        OS_ProgressLog("ClosedCaption AddMoreFramesInfo (File Unique ID: %d) %d entries from %d\n", static_cast<int>(id),
                       static_cast<int>(references.size()), static_cast<int>(fInfo.nextInfoTime));
        // Remembered to notice a fetch that makes no progress, which would otherwise repeat for
        // ever.
        const int64_t before = fInfo.nextInfoTime;
        for (const auto& ref : references) {
            // An entry without samples is skipped before its count is used as a divisor below.
            if (ref.sampleCount == 0) {
                OS_Debug_Log("!!!! ERROR aReferences64Ptr->numberOfSamples == 0 This is NOT allowed!!!!\n");
                continue;
            }
            int64_t frames = ref.sampleCount;
            // The entry's size covers all its samples: 400 bytes for 4 samples queue as 4 frames
            // of 100 bytes.
            const uint32_t size = ref.size / ref.sampleCount;
            uint32_t duration = ref.durationPerSample;
            int64_t span = int64_t(duration) * frames;
            // An entry is queued whole or not at all. nextInfoTime has not moved yet, so a later
            // call fetches the same entry again.
            if (queue->Free() < frames) {
                SendError(fInfo.track, kOS_Movie_ErrorType_Warning, kWarningNoCapacity, 0.0,
                          "####No more capacity available for %d Frame(s) (just not ideal), allocated capacity: %d ####",
                          static_cast<int>(frames), static_cast<int>(queue->Capacity()));
                stop = true;
                break;
            }
            // The entry reaches the out time, so it is the last and is cut to fit. A single frame
            // is shortened: at 148000 with an out time of 150000, a duration of 3000 becomes 2000.
            if (fInfo.nextInfoTime + span >= fInfo.mediaOutTime) {
                const int64_t left = std::max<int64_t>(fInfo.mediaOutTime - fInfo.nextInfoTime, 0);
                if (frames < 2) {
                    if (left < int64_t(duration)) {
                        OS_ProgressLog("ClosedCaption last frame shortened (Duration: %d, Allowed: %d)\n",
                                       static_cast<int>(duration), static_cast<int>(left));
                        duration = static_cast<uint32_t>(left);
                    }
                    span = duration;
                } else {
                    // Several frames are cut by number, not length: 10 frames of 1000 with 4500
                    // left become 4. At least one is kept, so with 400 left one whole frame goes
                    // in; a duration of 0 also gives one and avoids the division.
                    frames = duration > 0 ? std::max<int64_t>(left / duration, 1) : 1;
                    span = int64_t(duration) * frames;
                }
                done = true;
            }
            const double seconds = scale > 0.0 ? double(duration) / scale : 0.0;
            // done travels with the batch to mark it as the clip's last. The seconds are those of
            // one frame, not of the batch.
            const double unread = fFrameQueue->AddFramesToRead(this, kType, done, ref.offset, size, duration,
                                                               static_cast<int32_t>(frames), seconds, fSampleFormat);
            framesAdded += static_cast<int32_t>(frames);
            fInfo.samplesQueued += frames;
            fInfo.nextInfoTime += span;
            if (unread >= kQueuedUnreadLimit) stop = true;
            if (done) break;
        }
        // A fetch that moved nothing on (only empty entries) ends the description.
        if (!done && !stop && fInfo.nextInfoTime == before) done = true;
        OS_ProgressLog("ClosedCaption AddMoreFramesInfo (File Unique ID: %d) frames added %d, time %d\n",
                       static_cast<int>(id), static_cast<int>(framesAdded), static_cast<int>(fInfo.nextInfoTime));
    }
    fInfo.infoFrames.fetch_add(framesAdded);
    // Raised after the last batch is in the queue, so whoever sees the flag can count on all
    // descriptions being there.
    if (done) s.readingAddedLastFrame.store(true);
    return 0;
}

// Reads one block into the caller's buffer and returns 0 or an error. mediaSeconds is the playing
// time the block stands for and serves only to judge the speed of the read.
int32_t cClosedCaptionDataSource::ReadData(void* buffer, int64_t position, int32_t bytes, double mediaSeconds,
                                           int32_t captionFrames, int32_t /*otherFrames*/) {
    const double started = hostSeconds();
    // A size of 0 or less or a negative position does not reach the file; it comes back as an
    // error and is treated like a failed read.
    const int32_t status =
        bytes > 0 && position >= 0 ? fFile->Read(buffer, uint64_t(position), uint32_t(bytes)) : kOS_Movie_MemoryFullError;
    const double readTime = hostSeconds() - started;
    if (gLog_Read_Performance_On.load())
        OS_Debug_Log("****Read Pos: %lu Bytes: %lu, Closed Caption Frames %d read time %f)****",
                     static_cast<unsigned long>(position), static_cast<unsigned long>(bytes),
                     static_cast<int>(captionFrames), readTime);
    // Reading took clearly longer than playing would: for 1.0 s of media the limit is 1.1 s.
    // Blocks without a playing time are not judged.
    if (status == 0 && mediaSeconds > 0.0 && readTime > 1.1 * mediaSeconds) {
        double minimum = gMinimumReadaHeadTime.load();
        // Raises the read-ahead that DoReadingAction passes to the queue, by the factor the read
        // was too slow: 0.8 s with a 1.5 s read for 1.0 s of media becomes 1.2 s. A minimum
        // already above the block's playing time is left alone. The value is global, so other
        // sources see it too.
        if (minimum <= mediaSeconds) {
            minimum *= readTime / mediaSeconds;
            gMinimumReadaHeadTime.store(minimum);
        }
        SendError(captionFrames > 0 ? fInfo.track : nullptr, kOS_Movie_ErrorType_Warning, kWarningSlowRead,
                  mediaSeconds - readTime, "****Read too long (Bytes: %d, T: %f, E T: %f, MB/s: %f, N P: %f)****",
                  static_cast<int>(bytes), readTime, mediaSeconds,
                  readTime > 0.0 ? double(bytes) / readTime / 1048576.0 : 0.0, minimum);
    }
    // Only complete reads count. An error is stored instead, and the loop in DoReadingAction ends
    // on it.
    if (status == 0) {
        fInfo.readFrames.fetch_add(captionFrames);
        fBytesRead.fetch_add(uint64_t(bytes));
        fReadCount.fetch_add(1);
    } else {
        setReadError(status);
    }
    return status;
}

// Answers whether the reader may go to sleep for lack of buffer space: false when a stop has been
// requested, so that it does not sleep through it.
bool cClosedCaptionDataSource::NoMoreReadBufferSpaceGoingToSleep() {
    const int32_t calls = fNoSpaceSleepCounter.fetch_add(1) + 1;
    if (fInfo.state.requestStopReading.load()) return false;
    // Only the first sleep asks the track, and only for a source started by a forced switch whose
    // decoding cannot start yet; later sleeps leave the track alone.
    if (calls == 1 && isStartedByForceSwitch() && !canDecompressingStart(kType) && used())
        fInfo.track->StopDecompressing(this, true);
    return true;
}

// The same answer for a reader that is far enough ahead. It has its own counter, so a first sleep
// of this kind can ask the track even after one for lack of space did.
bool cClosedCaptionDataSource::ReadEnoughDataGoingToSleep() {
    const int32_t calls = fReadEnoughSleepCounter.fetch_add(1) + 1;
    if (fInfo.state.requestStopReading.load()) return false;
    if (calls == 1 && isStartedByForceSwitch() && !canDecompressingStart(kType) && used())
        fInfo.track->StopDecompressing(this, true);
    return true;
}

// The values are fetched one after another without a lock, so while the threads run the counts
// need not belong to the same moment.
void cClosedCaptionDataSource::LogStatus(uint8_t) {
    OS_Debug_Log(
        ">>--  Data Source Movie: Track [ClosedCaption] start logging Status (Reading thread started: %d) (is Finished: "
        "%d) (Read Error: %d) (opening Status: %d)  (No Space Sleep Ctr: %d) (Read Enough Data Ctr: %d).\n",
        int(fReaderStarted.load()), int(isFinished()), static_cast<int>(getReadError()),
        static_cast<int>(fOpeningStatus.load()), static_cast<int>(fNoSpaceSleepCounter.load()),
        static_cast<int>(fReadEnoughSleepCounter.load()));
    OS_Debug_Log("\t\t(File Callback Ref: %d), (File Unique ID: %d) (Synchro ID: %d) Name %s \n",
                 static_cast<int>(reinterpret_cast<intptr_t>(GetClipReference())), static_cast<int>(getUniqueID()),
                 synchronizer() != nullptr ? static_cast<int>(synchronizer()->getSynchroID()) : 0,
                 getPath() != nullptr ? getPath() : "");
    LogStateLine(kType);
    OS_Debug_Log("\t\tFrame Info [ Info: %d, Read:  %d, Decompressed: %d, Output: %d ] \n",
                 static_cast<int>(fInfo.infoFrames.load()), static_cast<int>(fInfo.readFrames.load()),
                 static_cast<int>(fInfo.decompressedFrames.load()), static_cast<int>(fInfo.outputFrames.load()));
    OS_Debug_Log("\t\tTrack Info [ QT Scale:  %d, Media Duration : %d (s), Media Current Info Time : %d (s)]\n",
                 static_cast<int>(fInfo.mediaTimeScale), static_cast<int>(fInfo.mediaOutTime),
                 static_cast<int>(fInfo.nextInfoTime));
    OS_Debug_Log("\t\tReading Info [ Read Count:  %d, Read Amount: %f ]\n", static_cast<int>(fReadCount.load()),
                 double(fBytesRead.load()));
    OS_Debug_Log("\t\tOutput Time:  %f\n", fInfo.mediaOutputTime.load());
    OS_Debug_Log("<<--  Data Source Movie End logging Status\n");
}
