// The data source's reader: the thread that reads a clip's samples ahead of its decoders, its
// start once per clip, and the fetch of sample descriptions into the frame queue.
#include "cOSMovieDataSource.h"

#include <sys/stat.h>

#include <algorithm>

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

namespace {
constexpr uint32_t kReaderPriority = 48;
constexpr double kQueuedUnreadLimit = 20.0;  // seconds described and unread that end a fetch

// The shift by 20 turns bytes into whole megabytes and drops the rest, so 5,767,168 bytes (5.5 MB)
// is logged as 5.
void logMemory(const char* where, int32_t id) {
    uint64_t virtualBytes = 0, residentBytes = 0;
    OS_Memory_RetrieveAppMemoryUsages(&virtualBytes, &residentBytes);
    OS_ProgressLog("     %s (File Unique ID: %d) Memory: virtual %llu MB, resident %llu MB\n", where,
                   static_cast<int>(id), static_cast<unsigned long long>(virtualBytes >> 20),
                   static_cast<unsigned long long>(residentBytes >> 20));
}
}  // namespace

// Runs once for each track that opens the clip and returns 0 unless starting the reader fails. A 0
// therefore does not mean that a reader is running: the other type may still have to open, or
// another opening may already have taken the start.
int32_t cOSMovieDataSource::OpenTrack(uint8_t) {
    Setup(isPrepared());
    // A clip that uses both types waits here until both have readingStarted set, so the first of
    // the two openings returns without a reader. A clip with a single type passes straight
    // through.
    if (isUsingTrackType(0) && isUsingTrackType(1) && !(State(0).readingStarted.load() && State(1).readingStarted.load()))
        return 0;
    // The video and the audio track of a shared clip each open it for their own type, on
    // whichever thread runs that track's opening (a reader that closed its clip, the release
    // thread, the main thread in a force switch), so both may get here at once. The reader is
    // started by the one opening that takes the start claim: a flag that is only ever set (the
    // play base's flags are reset by its Setup, which both openings run). "Reading thread
    // started" still shows in the output started flag of the play base.
    if (fReaderStartClaimed.exchange(true, std::memory_order_acq_rel)) return 0;
    cPlay_Class::setOutputStarted(true);
    try {
        // A stop (on another thread) may look at the reader at any time.
        cOS_Thread* reader = fReadingThread.load(std::memory_order_acquire);
        if (reader == nullptr) {
            reader = new cOS_Thread(DoReadThread, this, kReaderPriority, false);
            // The pointer has to be stored before Start, because DoReadThread loads it and uses it
            // without a null check as its very first step.
            fReadingThread.store(reader, std::memory_order_release);
        }
        reader->Start();
    } catch (const OS_EngineError& error) {
        // Without a reader the clip would stall at the head of the queue: it fails like any
        // opening failure.
        FailOpening(error.code != 0 ? error.code : kOSMovie_OpenFailedError);
        // DoReadingAction will not run for this clip, so its closing steps are made here: both
        // decoders are let through to find the end, then reading is marked finished. Without them
        // the clip's tracks would wait for a reader that never came.
        for (uint8_t type : {kOS_TrackType_Video, kOS_TrackType_Audio}) MarkDecompressCanStart(type);
        setReadingFinishedAllTracks();
        return error.code;
    }
    return 0;
}

// Thread entry: the parameter is the source that OpenTrack gave to the thread's constructor. The
// source must outlive DoReadingAction, whose last step may let it go, so nothing may touch the
// source after that call.
void* cOSMovieDataSource::DoReadThread(void* parameter) {
    auto* source = static_cast<cOSMovieDataSource*>(parameter);
    source->fReadingThread.load(std::memory_order_acquire)->UpdatePriority();
    source->DoReadingAction();
    return nullptr;
}

// Serves failed opens, failed thread starts and also read errors met later in the reading loop.
// The error is stored first and then read back, so the message reports the value the source really
// holds. Afterwards the source is asked to stop and each used type is marked failed in the
// synchronizer, if there is one.
void cOSMovieDataSource::FailOpening(int32_t error) {
    setReadError(error);
    const int32_t kept = getReadError();
    // One message goes out per failure, through the audio track if there is one and through the
    // video track otherwise.
    cTrack_Class* track = TrackOf(kOS_TrackType_Audio) != nullptr ? TrackOf(kOS_TrackType_Audio)
                                                                   : TrackOf(kOS_TrackType_Video);
    SendError(track, kOS_Movie_ErrorType_Error, -20000, 0.0, "**** DoReadingAction File %s, Error: %d ****",
              getPath() != nullptr ? getPath() : "", static_cast<int>(kept));
    WantToStop();
    if (getSynchronizer() != nullptr)
        for (uint8_t type : {kOS_TrackType_Audio, kOS_TrackType_Video})
            if (isUsingTrackType(type)) getSynchronizer()->setFailed(getTrackIndex(type));
}

// The flag is tested first so that a later call does not send the ready message again;
// DoReadingAction calls this both in its loop and at its end. A type whose reading has not started
// gets the flag but no message.
void cOSMovieDataSource::MarkDecompressCanStart(uint8_t type) {
    if (State(type).decompressCanStart.load()) return;
    State(type).decompressCanStart.store(true);
    cTrack_Class* track = TrackOf(type);
    if (track != nullptr && State(type).readingStarted.load()) track->SendReadyToDecompress(this);
}

int32_t cOSMovieDataSource::ReadFileBytes(void* buffer, uint64_t position, uint32_t bytes) {
    return fFile->Read(buffer, position, bytes);
}

// The reader's whole life for one clip: open the file and the movie, set the in and out points,
// read block by block, close, then tell the tracks. Failures and stop requests fall through to the
// same closing steps instead of returning early, because the decoders and the next clip depend on
// them. fOpeningStatus records how far the opening came, from 0 to 5, for the log lines.
void cOSMovieDataSource::DoReadingAction() {
    const int32_t id = getUniqueID();
    const char* path = getPath() != nullptr ? getPath() : "";
    OS_ProgressLog(
        "cOSMovieDataSource::DoReadingAction (File Callback Ref: %p, File Unique ID: %d, Synchro ID: %d, Cut Audio: "
        "%d) %s In: %f, Out: %f\n",
        GetClipReference(), static_cast<int>(id),
        getSynchronizer() != nullptr ? static_cast<int>(getSynchronizer()->getSynchroID()) : 0,
        cutAudioWhenVideoTracksEnds(kOS_TrackType_Video) ? 1 : 0, path, getInPoint(), getOutPoint());
    fOpeningStatus.store(0);
    cOS_Thread* thread = fReadingThread.load(std::memory_order_acquire);

    // The video type's stop request stands for the whole reader, also for a clip that has only
    // audio. A clip stopped before it was opened skips opening and closing but still goes through
    // the end steps below.
    if (Requested_StopReading(kOS_TrackType_Video)) {
        if (thread != nullptr) thread->RequestStop();
    } else {
        int32_t error = 0;
        {
            // The lock covers only the opening and is given back before the reading loop.
            // AddMoreFramesInfo and the closing of the movie take the same mutex.
            cOS_MutexLocker lock(gQuickTimeReadAPIMutex);
            fOpeningStatus.store(1);
            logMemory("DoReadingAction before opening", id);
            // The movie layer needs no per-thread entry nor a drawing port: both steps only
            // keep their status so that the status lines read the same.
            fOpeningStatus.store(2);
            fOpeningStatus.store(3);
            error = fFile->Open(path);
            if (error == 0) error = OpenQT();
            if (error == 0) {
                // Both openings must name the same file (a file replaced in between is refused).
                struct stat info {};
                // Device and inode are compared together, since an inode number is unique only
                // within its own device.
                if (fstat(fFile->GetFileDescriptor(), &info) != 0 ||
                    static_cast<uint64_t>(info.st_dev) != fMovie->device() ||
                    static_cast<uint64_t>(info.st_ino) != fMovie->inode()) {
                    OS_Debug_Error("**** DoReadingAction File %s: the movie and the reader opened different files ****\n",
                                   path);
                    error = kOSMovie_FileChangedError;
                }
            }
            logMemory("DoReadingAction after opening", id);
        }
        if (error == 0) {
            // Index 1 of fInfo is video and index 0 is audio. This comes before the first block
            // because AddMoreFramesInfo measures its progress against fMediaOutTime.
            if (isUsingTrackType(kOS_TrackType_Video)) SetMediaInOut(&fInfo[1]);
            if (isUsingTrackType(kOS_TrackType_Audio)) SetMediaInOut(&fInfo[0]);
            OS_ProgressLog(
                "cOSMovieDataSource::DoReadingAction (File Unique ID: %d) Video Scale: %d, Media Out: %lld, Audio "
                "Scale: %d, Media Out: %lld\n",
                static_cast<int>(id), static_cast<int>(fInfo[1].fMediaTimeScale),
                static_cast<long long>(fInfo[1].fMediaOutTime), static_cast<int>(fInfo[0].fMediaTimeScale),
                static_cast<long long>(fInfo[0].fMediaOutTime));
            fOpeningStatus.store(4);
            fOpeningStatus.store(5);

            bool endOfReading = false;
            while (thread == nullptr || !thread->IsStopRequested()) {
                // The end of reading is looked at here, one pass late, so that the start checks at
                // the bottom of the loop still run after the last block. A short clip read in a
                // single block would otherwise leave before they were made.
                if (endOfReading || getReadError() != 0 || Requested_StopReading(kOS_TrackType_Video)) {
                    if (thread != nullptr) thread->RequestStop();
                    break;
                }
                // A missing frame queue counts as the end of reading. The read-ahead time is
                // loaded anew for each block because ReadData may raise it after a slow read.
                endOfReading = fFrameQueue == nullptr ||
                               fFrameQueue->ReadNextBlock(thread, this, gMinimumReadaHeadTime.load());
                if (getReadError() != 0 && thread != nullptr) thread->RequestStop();
                // Video may start decoding once at least one frame has been read and its reading
                // has started. An unused type only gets its flag, with no message to a track.
                if (!State(1).decompressCanStart.load()) {
                    if (!isUsingTrackType(1))
                        State(1).decompressCanStart.store(true);
                    else if (fInfo[1].fReadCount.load() > 0 && State(1).readingStarted.load())
                        MarkDecompressCanStart(1);
                }
                // Audio may also start with nothing read, once its last frame has been described:
                // a track with no samples before the out point never raises fReadCount, yet its
                // decoder must get going to find the end.
                if (!State(0).decompressCanStart.load()) {
                    if (!isUsingTrackType(0))
                        State(0).decompressCanStart.store(true);
                    else if ((fInfo[0].fReadCount.load() > 0 || State(0).readingAddedLastFrame.load()) &&
                             State(0).readingStarted.load())
                        MarkDecompressCanStart(0);
                }
            }
            // Picks up an error that ReadData or AddMoreFramesInfo stored during the loop, so that
            // it is reported by FailOpening just like a failed open.
            error = getReadError();
        }
        fFile->Close();
        if (error != 0) FailOpening(error);
        {
            cOS_MutexLocker lock(gQuickTimeReadAPIMutex);
            CloseQT();
        }
        logMemory("DoReadingAction after closing", id);
    }

    if (Requested_StopReading(kOS_TrackType_Video)) {
        OS_ProgressLog(
            "cOSMovieDataSource::DoReadingAction stop reading requested (File Unique ID: %d) Audio read %d, Video read "
            "%d\n",
            static_cast<int>(id), static_cast<int>(fInfo[0].fReadCount.load()),
            static_cast<int>(fInfo[1].fReadCount.load()));
        for (uint8_t type : {kOS_TrackType_Audio, kOS_TrackType_Video}) {
            if (!isUsingTrackType(type)) continue;
            // Frames not yet read are dropped for each used type. Frames already read are dropped
            // only when decompressedLastFrame is set; until then they stay queued.
            RemoveRemainingToReadFrames(type);
            if (State(type).decompressedLastFrame.load()) RemoveRemainingToDecompressFrames(type);
        }
    }
    // Every used type's decoder must find this source's end, also when it read nothing.
    for (uint8_t type : {kOS_TrackType_Video, kOS_TrackType_Audio}) MarkDecompressCanStart(type);

    // Only tracks whose reading has started are told that the source closed, whereas the next loop
    // asks each existing track to open its next clip.
    for (uint8_t type : {kOS_TrackType_Video, kOS_TrackType_Audio})
        if (cTrack_Class* track = TrackOf(type); track != nullptr && State(type).readingStarted.load())
            track->SendDataSourceClosed();
    for (uint8_t type : {kOS_TrackType_Video, kOS_TrackType_Audio})
        if (cTrack_Class* track = TrackOf(type)) track->TryOpenNextURL();
    OS_ProgressLog("cOSMovieDataSource::DoReadingAction closed (File Unique ID: %d, opening Status: %d)\n",
                   static_cast<int>(id), static_cast<int>(fOpeningStatus.load()));
    // Must stay the last step: the tracks may release the source as soon as reading is marked
    // finished, so the log line above, which still reads members, cannot move below it.
    setReadingFinishedAllTracks();
}

// The end of reading is marked before the other ends are looked at, as FinishType marks a
// type's: of the reading's end and a type's last end at the same moment, the later sees both
// and has the tracks collect the source.
void cOSMovieDataSource::setReadingFinishedAllTracks() {
    // The count stays above zero for as long as this method uses members of the source.
    fFinishing.fetch_add(1);
    State(0).readingFinished.store(true);
    State(1).readingFinished.store(true);
    // The flags are set before the wake-up, so that a decompressor woken here already sees that no
    // more data will come.
    if (fFrameQueue != nullptr) fFrameQueue->WakeUpDecompressors();
    bool finished = true;
    // Only used types count, and each needs both its decompressing and its output finished. If one
    // of them is still under way, no release is sent from here.
    for (uint8_t type : {kOS_TrackType_Audio, kOS_TrackType_Video})
        if (isUsingTrackType(type) &&
            !(State(type).decompressingFinished.load() && State(type).outputFinished.load()))
            finished = false;
    // The track pointers are copied to locals while the source is still there, because the release
    // messages are sent after the count is given back, when TrackOf may no longer be called.
    cTrack_Class* const tracks[2] = {TrackOf(kOS_TrackType_Audio), TrackOf(kOS_TrackType_Video)};
    if (finished && !getFinishedFlag()) {
        setFinished(true);
        OS_ProgressLog("cOSMovieDataSource (File Unique ID: %d) finished at the end of reading\n",
                       static_cast<int>(getUniqueID()));
    }
    fFinishing.fetch_sub(1);  // from here the source may be gone
    if (finished)
        for (cTrack_Class* track : tracks)
            if (track != nullptr) track->SendReleaseDataSource();
}

// Describes the next samples of one type to the frame queue without reading their bytes. Each call
// goes on from fNextInfoTime and ends at the out point, at the unread limit, on a full queue, on
// an error or on a stop request. The return value is 0 in all these cases; the outcome shows in
// readingAddedLastFrame and the read error.
int32_t cOSMovieDataSource::AddMoreFramesInfo(uint8_t type) {
    cMediaTrackInfo& info = fInfo[type & 1];
    const pm::MovieTrack* media = info.fMedia;
    // Starts as true so that a type without a track or without media leaves with nothing added.
    bool done = true;
    if (TrackOf(type) != nullptr && media != nullptr)
        done = State(type).readingAddedLastFrame.load() || Requested_StopReading(type);
    // As long as no frames are marked as queued, an audio fetch lets video go first, even when
    // audio itself is already done. The call nests only once, because the inner one asks for
    // video. It comes before the lock is taken.
    if (!areFramesQueued() && isUsingTrackType(kOS_TrackType_Video) && type == kOS_TrackType_Audio)
        AddMoreFramesInfo(kOS_TrackType_Video);
    if (done || fFrameQueue == nullptr) return 0;
    cFrameQueue* queue = fFrameQueue->GetQueue(type);
    if (queue == nullptr) return 0;

    cOS_MutexReentry lock(gQuickTimeReadAPIMutex);
    // A scale of zero or less falls back to 1, which keeps the division into seconds further down
    // valid.
    const double scale = info.fMediaTimeScale > 0 ? static_cast<double>(info.fMediaTimeScale) : 1.0;
    // Video and variable-rate audio get one queue frame per sample; constant-rate audio gets one
    // frame for a whole chunk.
    const bool perSample = type == kOS_TrackType_Video || info.fVariableBitRate;
    int32_t framesAdded = 0;
    bool stop = false;
    std::vector<pm::SampleReference> references;
    while (!done && !stop && !Requested_StopReading(type)) {
        if (info.fNextInfoTime >= info.fMediaOutTime) {
            done = true;
            break;
        }
        int64_t firstTime = 0;
        references.clear();
        const int error = media->sampleReferences(info.fNextInfoTime, pm::kMaxSampleReferences, references, firstTime);
        if (error != 0) {
            SendError(TrackOf(type), kOS_Movie_ErrorType_Error, -20001, 0.0,
                      "AddMoreFramesInfo Error: %d (File Unique ID: %d).", error, static_cast<int>(getUniqueID()));
            // Before video decompression has started the error is stored, which ends the reader's
            // loop. After that only the message is sent: done stays false and fNextInfoTime is
            // unchanged, so a later call asks again from the same place.
            if (!State(kOS_TrackType_Video).decompressStarted.load()) setReadError(error);
            break;
        }
        if (references.empty()) {
            done = true;
            break;
        }
        OS_ProgressLog("AddMoreFramesInfo %s (File Unique ID: %d) entries: %d from %lld (first %lld), out %lld\n",
                       TypeName(type), static_cast<int>(getUniqueID()), static_cast<int>(references.size()),
                       static_cast<long long>(info.fNextInfoTime), static_cast<long long>(firstTime),
                       static_cast<long long>(info.fMediaOutTime));
        for (const pm::SampleReference& ref : references) {
            // Skipping an empty reference also protects the divisions by sampleCount below.
            if (ref.sampleCount == 0) {
                OS_Debug_Log("!!!! ERROR aReferences64Ptr->numberOfSamples == 0 This is NOT allowed!!!!\n");
                continue;
            }
            // A reference of 1024 samples, 4096 bytes and duration 1 becomes 1024 frames of 4
            // bytes and duration 1 per sample, or as a chunk one frame of 4096 bytes and duration
            // 1024.
            int32_t frames = perSample ? static_cast<int32_t>(ref.sampleCount) : 1;
            uint32_t size = perSample ? ref.size / ref.sampleCount : ref.size;
            uint32_t mediaDuration = perSample ? ref.durationPerSample : ref.sampleCount * ref.durationPerSample;
            // A full queue ends the fetch but not the track: fNextInfoTime has not moved past this
            // reference, so the next call starts with it again.
            if (queue->Free() < frames) {
                SendError(TrackOf(type), kOS_Movie_ErrorType_Warning, -20007, 0.0,
                          "####No more capacity available for %d Frame(s) (just not ideal), allocated capacity: %d ####",
                          static_cast<int>(frames), static_cast<int>(queue->Capacity()));
                stop = true;
                break;
            }
            int64_t span = static_cast<int64_t>(ref.durationPerSample) * ref.sampleCount;
            uint32_t samples = ref.sampleCount;
            // A reference that ends exactly at the out point also comes in here, so that its
            // frames are queued with the last-frame mark.
            if (info.fNextInfoTime + span >= info.fMediaOutTime) {
                const int64_t left = info.fMediaOutTime - info.fNextInfoTime;
                if (frames < 2) {
                    if (left < static_cast<int64_t>(mediaDuration)) {
                        OS_ProgressLog("AddMoreFramesInfo %s last frame duration %u shortened to %lld\n",
                                       TypeName(type), mediaDuration, static_cast<long long>(left));
                        if (!perSample) {
                            // A constant-rate chunk keeps only the bytes of the samples that
                            // play, so that nothing past the out point is decoded.
                            const uint64_t samplesLeft =
                                static_cast<uint64_t>(left) / std::max<uint32_t>(1, ref.durationPerSample);
                            uint64_t bytes;
                            // Packets are counted upwards, since a partly used packet is still
                            // needed whole: 100 samples left at 64 per packet take (100 + 63) / 64
                            // = 2 packets. Without packet sizes the bytes are shared out evenly:
                            // 256 of 1024 samples in 4096 bytes keep 1024.
                            if (media->samplesPerPacket() > 0 && media->bytesPerPacket() > 0)
                                bytes = (samplesLeft + media->samplesPerPacket() - 1) / media->samplesPerPacket() *
                                        media->bytesPerPacket();
                            else
                                bytes = static_cast<uint64_t>(ref.size) * samplesLeft / ref.sampleCount;
                            // The size is only ever reduced; a result of 0 leaves the chunk at its
                            // full size.
                            if (bytes > 0 && bytes < size) size = static_cast<uint32_t>(bytes);
                            samples = static_cast<uint32_t>(samplesLeft);
                        }
                        mediaDuration = static_cast<uint32_t>(left);
                        span = left;
                    }
                } else {
                    // Keeps the whole samples that fit before the out point, but at least one:
                    // with 400 units left and 100 per sample, a reference of 10 samples is cut to
                    // 4 frames and a span of 400.
                    frames = static_cast<int32_t>(std::max<int64_t>(1, left / std::max<uint32_t>(1, ref.durationPerSample)));
                    span = static_cast<int64_t>(frames) * ref.durationPerSample;
                    samples = static_cast<uint32_t>(frames);
                }
                done = true;
            }
            const double seconds = static_cast<double>(mediaDuration) / scale;
            const double queued = fFrameQueue->AddFramesToRead(this, type, done, ref.offset, size, mediaDuration,
                                                               frames, seconds, 0);
            // A video sample that is not a sync sample does not mark frames as queued, so audio
            // fetches keep sending video ahead until a sync sample or an audio entry has been
            // added.
            if (type == kOS_TrackType_Video && ref.flags == pm::kSampleNotSync)
                fVideoHasNonSyncSamples.store(true);
            else
                setFramesQueued();
            // Samples and frames are counted apart: a constant-rate chunk of 1024 samples adds
            // 1024 here but only 1 to framesAdded.
            info.fSamplesQueued += samples;
            framesAdded += frames;
            info.fNextInfoTime += span;
            // Reaching the limit ends the outer loop; the remaining references of this batch are
            // still queued.
            if (queued >= kQueuedUnreadLimit - 1e-9) stop = true;  // sums of frame durations round down
            if (done) break;
        }
    }
    info.fInfoCount.fetch_add(framesAdded);
    // Set also when the track ended with nothing to add. From then on calls for this type return
    // early, and the reader uses the flag to let audio start.
    if (done) State(type).readingAddedLastFrame.store(true);
    return 0;
}

// Counts the wait for LogStatus and returns false once a stop is requested, so that a stopping
// reader is not told to wait. Otherwise older clips are stopped first if a force switch started
// this one. ReadEnoughDataGoingToSleep does the same with its own counter.
bool cOSMovieDataSource::NoMoreReadBufferSpaceGoingToSleep() {
    fNoSpaceSleepCount.fetch_add(1);
    if (Requested_StopReading(kOS_TrackType_Video)) return false;
    ForceSwitchStopOlder();
    return true;
}

bool cOSMovieDataSource::ReadEnoughDataGoingToSleep() {
    fReadEnoughSleepCount.fetch_add(1);
    if (Requested_StopReading(kOS_TrackType_Video)) return false;
    ForceSwitchStopOlder();
    return true;
}

void cOSMovieDataSource::ForceSwitchStopOlder() {
    // A clip started by a force switch that has to wait for the reader: the clips queued
    // before it that were told to stop reading are told to stop decompressing, once.
    if (!isStartedByForceSwitch() || fForceSwitchStopDone.exchange(true)) return;
    for (uint8_t type : {kOS_TrackType_Video, kOS_TrackType_Audio}) {
        cTrack_Class* track = TrackOf(type);
        // Only a type that cannot start decompressing yet has its track stop the older clips.
        if (track != nullptr && !canDecompressingStart(type)) track->StopDecompressing(this, true);
    }
}

// Reads one block and keeps the reading statistics. The frame counts tell how many audio and video
// frames the block holds, and mediaSeconds how long it plays, which is the measure for a slow
// read.
int32_t cOSMovieDataSource::ReadData(void* buffer, int64_t position, int32_t bytes, double mediaSeconds,
                                     int32_t audioFrames, int32_t videoFrames) {
    const double start = OS_HostTimeBase::GetCurrentTimeInSeconds();
    // Negative values are refused before the casts, as -1 would turn into a huge unsigned position
    // or length.
    const int32_t status = position < 0 || bytes < 0
                               ? kOSMovie_OpenFailedError
                               : ReadFileBytes(buffer, static_cast<uint64_t>(position), static_cast<uint32_t>(bytes));
    const double readTime = OS_HostTimeBase::GetCurrentTimeInSeconds() - start;
    if (gLog_Read_Performance_On.load(std::memory_order_relaxed))
        OS_Debug_LogRealTime(
            "cOSMovieDataSource::ReadData (File Unique ID: %d) Position: %lld, Bytes: %d, Audio Frames: %d, Video "
            "Frames: %d, Read Time: %f\n",
            static_cast<int>(getUniqueID()), static_cast<long long>(position), static_cast<int>(bytes),
            static_cast<int>(audioFrames), static_cast<int>(videoFrames), readTime);
    // A read is too slow when it takes over 1.1 times the playing time of its data. Blocks without
    // a playing time are not judged.
    if (status == 0 && mediaSeconds > 0.0 && readTime > 1.1 * mediaSeconds) {
        double minimum = gMinimumReadaHeadTime.load();
        // The read-ahead grows by the factor of the delay, but only while it is no longer than the
        // block. With 0.4 s of read-ahead, a 0.5 s block read in 1.0 s gives 0.4 * 2 = 0.8 s; the
        // next slow block of 0.5 s leaves that as it is.
        if (minimum <= mediaSeconds) {
            minimum *= readTime / mediaSeconds;
            gMinimumReadaHeadTime.store(minimum);
        }
        SendError(TrackOf(audioFrames > 0 ? kOS_TrackType_Audio : kOS_TrackType_Video), kOS_Movie_ErrorType_Warning,
                  -20008, mediaSeconds - readTime, "****Read too long (Bytes: %d, T: %f, E T: %f, MB/s: %f, N P: %f)****",
                  static_cast<int>(bytes), readTime, mediaSeconds,
                  readTime > 0.0 ? static_cast<double>(bytes) / readTime / 1048576.0 : 0.0, minimum);
    }
    if (status == 0) {
        // Counted only after a successful read, because the reader's loop takes a count above zero
        // as the sign that decoding may start.
        fInfo[0].fReadCount.fetch_add(audioFrames);
        fInfo[1].fReadCount.fetch_add(videoFrames);
        fBytesRead.fetch_add(static_cast<uint64_t>(bytes));
        fReadBlockCount.fetch_add(1);
    } else {
        // The stored error is what makes the reader's loop end after this block.
        setReadError(status);
    }
    return status;
}

void cOSMovieDataSource::LogStatus(uint8_t type) {
    if (type == kOS_TrackType_Video)
        OS_Debug_Log(
            ">>--  Data Source Movie: Track [Video] start logging Status (Reading thread started: %d) (is Finished: %d) "
            "(Read Error: %d) (opening Status: %d) (No Space Sleep Ctr: %d) (Read Enough Data Ctr: %d).\n",
            cPlay_Class::isOutputStarted() ? 1 : 0, getFinishedFlag() ? 1 : 0, static_cast<int>(getReadError()),
            static_cast<int>(fOpeningStatus.load()), static_cast<int>(fNoSpaceSleepCount.load()),
            static_cast<int>(fReadEnoughSleepCount.load()));
    else
        OS_Debug_Log(
            ">>--  Data Source Movie: Track [Audio] start logging Status (Reading thread started: %d) (is Finished: %d) "
            "(Read Error: %d) (opening Status: %d)  (No Space Sleep Ctr: %d) (Read Enough Data Ctr: %d).\n",
            cPlay_Class::isOutputStarted() ? 1 : 0, getFinishedFlag() ? 1 : 0, static_cast<int>(getReadError()),
            static_cast<int>(fOpeningStatus.load()), static_cast<int>(fNoSpaceSleepCount.load()),
            static_cast<int>(fReadEnoughSleepCount.load()));
    // The clip reference is cut to an int here, while DoReadingAction prints the full pointer, so
    // on a 64-bit system the two log lines can show different values for the same clip.
    OS_Debug_Log("\t\t(File Callback Ref: %d), (File Unique ID: %d) (Synchro ID: %d) Name %s \n",
                 static_cast<int>(reinterpret_cast<intptr_t>(GetClipReference())), static_cast<int>(getUniqueID()),
                 getSynchronizer() != nullptr ? static_cast<int>(getSynchronizer()->getSynchroID()) : 0,
                 getPath() != nullptr ? getPath() : "");
    if (type == kOS_TrackType_Video)
        OS_Debug_Log("\t\tVideo Width: %d, Height: %d (Pixel Aspect Horizontal: %d, Vertical: %d)\n",
                     static_cast<int>(fVideoWidth), static_cast<int>(fVideoHeight), static_cast<int>(fPixelAspectH),
                     static_cast<int>(fPixelAspectV));
    else
        OS_Debug_Log("\t\tAudio is VBR: %d\n", fInfo[0].fVariableBitRate ? 1 : 0);
    // Masking with 1 keeps the index at 0 or 1, as in AddMoreFramesInfo.
    CallDecompressor(type, fInfo[type & 1].fLogDecompressor);
    LogStateLine(type);
}
