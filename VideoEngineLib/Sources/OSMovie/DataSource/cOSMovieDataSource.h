#pragma once
// The data source of one movie clip. It opens the movie on a reader thread of its own (one per
// source), chooses the video track by number and the audio track by language or number, turns
// the clip's in and out points into media times, describes every compressed frame from the
// movie's sample tables into the creating track's frame queue pair and reads the compressed
// bytes from disk in large uncached blocks through that pair. It tells its tracks when
// decompression can start and keeps the per-type statistics the status log prints.
//
// A track creates it with its own frame queue pair: `new cOSMovieDataSource(fFrameQueue)`.
// The decoders find what they need through the accessors below (codec parameters, picture
// size and format, sound format) once Decompress Can Start is set for their type.
//
// Movie-layer calls for opening, closing and sample-table fetches of all movie readers run
// under gQuickTimeReadAPIMutex; the in- and out-point resolution runs outside it.
// Lock order: a frame queue pair's reader semaphore, then gQuickTimeReadAPIMutex.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <platform/movie/CodecParameters.h>

#include "cAudioDecompressorSource.h"
#include "cDataSource.h"
#include "cVideoDecompressorSource.h"

namespace platform::movie {
class MovieFile;
class MovieTrack;
}  // namespace platform::movie

class cAVFrameQueue;
class cNoCachedFile;
class cOS_Semaphore;
class cOS_Thread;

// Serialises the movie readers' opening, closing and sample-table fetches. Made by the first
// source, never freed.
extern cOS_Semaphore* gQuickTimeReadAPIMutex;

// Error codes of the movie reader (besides the movie layer's own and cNoCachedFile's).
constexpr int32_t kOSMovie_NoVideoTrackError = -43;
constexpr int32_t kOSMovie_InAfterDurationError = 37105;
constexpr int32_t kOSMovie_InAfterOutError = 37106;
constexpr int32_t kOSMovie_TooManyChannelsError = 37109;
constexpr int32_t kOSMovie_FileChangedError = 37110;   // the movie and the uncached reader opened different files
constexpr int32_t kOSMovie_OpenFailedError = 37111;    // an opening step failed without a code of its own

// Per track type: the chosen track, its media times, counters, timings, flags and the sound
// description. Index 0 audio, 1 video.
struct cMediaTrackInfo {
    std::atomic<cTrack_Class*> fTrack{nullptr};  // null: type not used
    int32_t fTrackIndex1 = -1;
    int32_t fTrackIndex2 = -1;
    int32_t fLanguage1 = -1;
    int32_t fLanguage2 = -1;
    // The chosen track while the movie is open (reader thread only); the facts the decoders
    // need are copied out (codec parameters, real track found) and outlive the closing.
    const platform::movie::MovieTrack* fMedia = nullptr;
    const platform::movie::MovieTrack* fQTTrack = nullptr;
    int32_t fMediaTimeScale = 0;
    int64_t fMediaInTime = 0;
    int64_t fMediaOutTime = 0;
    int64_t fNextInfoTime = 0;
    std::atomic<bool> fRealTrackFound{false};
    platform::movie::CodecParameters fCodec;  // copied when the track is chosen
    std::atomic<cNode_Thread*> fDecodingThread{nullptr};
    int64_t fSamplesQueued = 0;
    std::atomic<int32_t> fInfoCount{0};
    std::atomic<int32_t> fReadCount{0};
    std::atomic<int32_t> fDecompressedCount{0};
    std::atomic<int32_t> fOutputCount{0};
    std::atomic<int32_t> fWrongTimeCount{0};
    std::atomic<int32_t> fSkippedCount{0};
    std::atomic<double> fOutputStartedAt{0.0};
    std::atomic<double> fDeviceStartOutputTime{0.0};
    std::atomic<double> fOutputFinishedAt{0.0};
    std::atomic<double> fDeviceFinishedOutputTime{0.0};
    std::atomic<double> fLastFrameDecodedAt{0.0};
    std::atomic<double> fMediaOutputTime{0.0};
    cDataSourceTrackState fState;
    // The type's decompression context, once the decoding side made one (attached), with the
    // operations the source calls on it.
    // Set once by the decoding thread, asked to stop and to log from others: the operations are
    // stored before the context is published.
    std::atomic<cBasicClass*> fDecompressor{nullptr};
    std::atomic<void (*)(cBasicClass* decompressor)> fStopDecompressor{nullptr};
    std::atomic<void (*)(cBasicClass* decompressor)> fLogDecompressor{nullptr};
    // sound (audio type only)
    uint32_t fAudioFormat = 0;
    double fSampleRate = 0.0;
    int32_t fSampleSize = 0;
    int16_t fChannels = 0;
    std::vector<uint8_t> fSoundExtension;  // empty: none
    bool fVariableBitRate = false;
};

class cOSMovieDataSource : public cDataSource,
                           public cVideoDecompressorSource,
                           public cAudioDecompressorSource {
public:
    // Attaches the creating track's frame queue pair for the source's whole life.
    explicit cOSMovieDataSource(cAVFrameQueue* frameQueue);
    ~cOSMovieDataSource() override;

    using cDataSource::isOutputStarted;
    using cDataSource::LogStatus;
    using cDataSource::setOutputStarted;

    // cPlay_Class
    void WantToStop() override;
    int32_t Stop() override;

    // cDataSource
    bool isFinished() override;
    bool isFinishing() override;
    void Inc_DecompressFrameCount(uint8_t type) override;
    void Inc_OutputFrameCount(uint8_t type) override;
    void Increase_WrongTimeFrameCounter(uint8_t type) override;
    void Increase_SkipFrameCounter(uint8_t type) override;
    int32_t getReadFrameCount(uint8_t type) override;
    int32_t getDecompressFrameCount(uint8_t type) override;
    int32_t getTrackIndex(uint8_t type) override;
    void addToMediaOutputTime(uint8_t type, double seconds) override;
    cAVFrameQueue* getAVFrameQueue() override;
    double getMediaOutputTime(uint8_t type) override;
    void setDeviceStartOutputTime(uint8_t type, double seconds) override;
    void setDeviceFinishedOutputTime(uint8_t type, double seconds) override;
    void setTrackIndex(uint8_t type, int32_t index1, int32_t index2) override;
    void setTrackByLanguage(uint8_t type, OS_Language_ID language1, OS_Language_ID language2) override;
    void setDecompressingStarted(uint8_t type, cNode_Thread* thread) override;
    void setOutputCanStart(uint8_t type) override;
    void setOutputStarted(uint8_t type, bool logStart) override;
    void setTrack(uint8_t type, cTrack_Class* track) override;
    OS_Video_FieldOrder getVideoFieldOrder() override;
    void setRequest_StopReading(uint8_t type) override;
    void setRequest_StopDecompressing(uint8_t type) override;
    void setDecompressedLastFrame(uint8_t type) override;
    void setDecompressingFinished(uint8_t type) override;
    void setOutputFinished(uint8_t type) override;
    bool hadPlaybackIssues(uint8_t type) override;
    int32_t AddMoreFramesInfo(uint8_t type) override;
    bool NoMoreReadBufferSpaceGoingToSleep() override;
    bool ReadEnoughDataGoingToSleep() override;
    int32_t ReadData(void* buffer, int64_t position, int32_t bytes, double mediaSeconds, int32_t audioFrames,
                     int32_t videoFrames) override;
    int32_t OpenTrack(uint8_t type) override;
    void RemoveRemainingToReadFrames(uint8_t type) override;
    void RemoveRemainingToDecompressFrames(uint8_t type) override;
    void Close() override;
    void LogStatus(uint8_t type) override;

    // Own operations.
    virtual bool isRealTrackFound(uint8_t type);
    // cAudioDecompressorSource
    bool cutAudioWhenVideoTracksEnds(uint8_t type) override;
    // cVideoDecompressorSource: made by the video decoding side in cOSMovieDataSourceVideo.cpp,
    // which stores its context with setDecompressor.
    cQT6VideoDecompressionContext* getVideoDecompressorForTrack(uint8_t type, cVideoFrameQueue* queue) override;
    virtual int32_t LoadVideoTrack();
    virtual int32_t LoadAudioTrack();
    virtual int32_t OpenQT();
    virtual int32_t CloseQT();
    virtual void SetMediaInOut(cMediaTrackInfo* info);
    virtual void DoReadingAction();

    // For the decoders (valid once the type's Decompress Can Start is set, and for the source's
    // whole life after that: they are copies, not the movie's own records). Null without a
    // real track of that type.
    const platform::movie::CodecParameters* getVideoCodecParameters() const;
    const platform::movie::CodecParameters* getSoundCodecParameters() const override;  // cAudioDecompressorSource
    int16_t getVideoWidth() const { return fVideoWidth; }
    int16_t getVideoHeight() const { return fVideoHeight; }
    uint32_t getVideoFormat() const { return fVideoFormat; }  // the image description's FourCC
    int32_t getPixelAspectHorizontal() const { return fPixelAspectH; }
    int32_t getPixelAspectVertical() const { return fPixelAspectV; }
    bool hasVideoNonSyncSamples() const { return fVideoHasNonSyncSamples.load(std::memory_order_acquire); }
    uint32_t getAudioFormat() const { return fInfo[0].fAudioFormat; }
    double getSampleRate() const { return fInfo[0].fSampleRate; }
    int32_t getSampleSize() const { return fInfo[0].fSampleSize; }
    int16_t getChannels() const { return fInfo[0].fChannels; }
    bool isVariableBitRate() const { return fInfo[0].fVariableBitRate; }
    const std::vector<uint8_t>& getSoundExtension() const { return fInfo[0].fSoundExtension; }
    cMediaTrackInfo* getTrackInfo(uint8_t type) { return &fInfo[type & 1]; }
    int32_t getMovieTimeScale() const { return fMovieTimeScale; }
    int32_t getOpeningStatus() const { return fOpeningStatus.load(std::memory_order_acquire); }
    uint32_t getReadBlockCount() const { return fReadBlockCount.load(std::memory_order_relaxed); }
    uint64_t getBytesRead() const { return fBytesRead.load(std::memory_order_relaxed); }
    int32_t getNoSpaceSleepCount() const { return fNoSpaceSleepCount.load(); }
    int32_t getReadEnoughSleepCount() const { return fReadEnoughSleepCount.load(); }
    cOS_Thread* getReadingThread() const { return fReadingThread.load(std::memory_order_acquire); }
    // The decompression context of a type (attached), with its stop and status operations.
    void setDecompressor(uint8_t type, cBasicClass* decompressor, void (*stop)(cBasicClass*),
                         void (*log)(cBasicClass*));
    cBasicClass* getDecompressor(uint8_t type) const { return fInfo[type & 1].fDecompressor.load(); }

protected:
    cDataSourceTrackState& State(uint8_t type) override { return fInfo[type & 1].fState; }
    // The uncached read of one block; a seam for tests that need a slow or failing disk.
    virtual int32_t ReadFileBytes(void* buffer, uint64_t position, uint32_t bytes);
    cNoCachedFile* getFile() const { return fFile; }
    // The reader's end: reading is finished on every type, and the source collected when its
    // other ends came before.
    void setReadingFinishedAllTracks();

private:
    static void* DoReadThread(void* source);
    static const char* TypeName(uint8_t type) { return type == kOS_TrackType_Audio ? "Audio" : "Video"; }
    // Calls one of a type's decompressor operations, when it has a decompressor.
    void CallDecompressor(uint8_t type, const std::atomic<void (*)(cBasicClass*)>& operation);
    void FailOpening(int32_t error);
    void MarkDecompressCanStart(uint8_t type);
    cTrack_Class* TrackOf(uint8_t type) const { return fInfo[type & 1].fTrack.load(std::memory_order_acquire); }
    void ForceSwitchStopOlder();
    void FinishType(uint8_t type, std::atomic<bool>& flag);

    cNoCachedFile* fFile = nullptr;
    std::unique_ptr<platform::movie::MovieFile> fMovie;
    cAVFrameQueue* fFrameQueue = nullptr;
    int32_t fMovieTimeScale = 0;
    cMediaTrackInfo fInfo[2];
    std::atomic<uint32_t> fReadBlockCount{0};
    std::atomic<uint64_t> fBytesRead{0};
    std::atomic<cOS_Thread*> fReadingThread{nullptr};  // made by the opener, seen by stops
    std::atomic<bool> fReaderStartClaimed{false};       // set once, by the opening that starts the reader
    std::atomic<int32_t> fFinishing{0};                 // finishing calls under way
    uint32_t fVideoFormat = 0;
    // The picture's size, set by the reader thread when it opens the track, read by the decoding
    // side and the status log.
    std::atomic<int16_t> fVideoWidth{0};
    std::atomic<int16_t> fVideoHeight{0};
    std::atomic<int32_t> fPixelAspectH{1};
    std::atomic<int32_t> fPixelAspectV{1};
    std::atomic<bool> fVideoHasNonSyncSamples{false};
    std::atomic<int32_t> fNoSpaceSleepCount{0};
    std::atomic<int32_t> fReadEnoughSleepCount{0};
    std::atomic<int32_t> fOpeningStatus{0};
    std::atomic<bool> fForceSwitchStopDone{false};
};
