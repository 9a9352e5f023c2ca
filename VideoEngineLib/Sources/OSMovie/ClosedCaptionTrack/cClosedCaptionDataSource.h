#pragma once
// One clip's closed captions: the movie reader reduced to the clip's closed-caption track. On a
// reader thread of its own it opens the movie file, chooses the last enabled 'clcp' track that
// has media, describes one frame per caption sample (carrying the sample description's format,
// 'c608' or 'c708', in the frame's flags) into the caption track's frame queue pair and reads
// the samples' bytes through our uncached reader. Captions travel as track type 0; the source
// keeps state for that type only. A movie without captions is no error, and a failure here
// never stops the clip's video or audio (the application gives caption clips ignore-when-wrong
// and don't-wait-for-me).
#include <atomic>
#include <cstdint>
#include <memory>

#include "cDataSource.h"

class cAVFrameQueue;
class cNoCachedFile;
class cOS_Semaphore;
class cOS_Thread;

namespace platform::movie {
class MovieFile;
class MovieTrack;
}  // namespace platform::movie

constexpr int32_t kOS_Movie_InPointAfterEndError = 37105;
constexpr int32_t kOS_Movie_InPointAfterOutPointError = 37106;

// The caption readers' lock over opening, closing and sample-table fetches (independent of the
// movie readers' own). Made by the first caption source and never freed.
extern std::atomic<cOS_Semaphore*> gQuickTimeReadAPIMutex2;

// The record of the caption track (type 0).
struct cClosedCaptionTrackInfo {
    cTrack_Class* track = nullptr;
    int32_t trackIndex1 = -1;
    int32_t trackIndex2 = -1;
    int32_t language1 = -1;
    int32_t language2 = -1;
    const platform::movie::MovieTrack* media = nullptr;  // the chosen caption track; null: none
    int32_t mediaTimeScale = 0;
    int64_t mediaInTime = 0;
    int64_t mediaOutTime = 0;
    int64_t nextInfoTime = 0;
    // From the in point to the first caption sample that plays (media time units): captions are
    // sparse, and a sample holding the in point began before it.
    int64_t leadingTime = 0;
    std::atomic<cNode_Thread*> decodingThread{nullptr};
    int64_t samplesQueued = 0;
    std::atomic<int32_t> infoFrames{0}, readFrames{0}, decompressedFrames{0}, outputFrames{0}, wrongTimeFrames{0},
        skippedFrames{0};
    std::atomic<double> outputStartedAt{0.0}, deviceStartOutputTime{0.0}, outputFinishedAt{0.0},
        deviceFinishedOutputTime{0.0}, lastFrameDecodedAt{0.0}, mediaOutputTime{0.0};
    cDataSourceTrackState state;
};

class cClosedCaptionDataSource : public cDataSource {
public:
    explicit cClosedCaptionDataSource(cAVFrameQueue* frameQueue);
    ~cClosedCaptionDataSource() override;

    using cDataSource::isOutputStarted;
    using cDataSource::LogStatus;
    using cDataSource::setOutputStarted;
    using cDataSource::setTrackIndex;

    bool isFinished() override;
    int32_t Stop() override;
    void WantToStop() override;

    bool isUsingTrackType(uint8_t type) override;
    bool isTrackOpen(uint8_t type) override;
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
    void setTrackByLanguage(uint8_t type, OS_Language_ID language1, OS_Language_ID language2) override;
    void setDecompressingStarted(uint8_t type, cNode_Thread* thread) override;
    void setOutputCanStart(uint8_t type) override;
    void setOutputStarted(uint8_t type, bool logStart) override;
    void setTrack(uint8_t type, cTrack_Class* track) override;
    void setRequest_StopDecompressing(uint8_t type) override;
    void setReadingFinished(uint8_t type) override;
    void setDecompressedLastFrame(uint8_t type) override;
    void setDecompressingFinished(uint8_t type) override;
    void setOutputFinished(uint8_t type) override;
    bool hadPlaybackIssues(uint8_t type) override;
    int32_t AddMoreFramesInfo(uint8_t type) override;
    bool NoMoreReadBufferSpaceGoingToSleep() override;
    bool ReadEnoughDataGoingToSleep() override;
    int32_t ReadData(void* buffer, int64_t position, int32_t bytes, double mediaSeconds, int32_t captionFrames,
                     int32_t otherFrames) override;
    int32_t OpenTrack(uint8_t type) override;
    void RemoveRemainingToReadFrames(uint8_t type) override;
    void Close() override;
    void LogStatus(uint8_t type) override;

    virtual bool isRealTrackFound(uint8_t type);
    virtual void setTrackIndex(uint8_t type, uint8_t index1, uint8_t index2);
    virtual int32_t LoadTrack();
    virtual int32_t OpenQT();
    virtual void CloseQT();
    virtual void SetMediaInOut(cClosedCaptionTrackInfo* info);
    virtual void DoReadingAction();

    // For status lines and tests.
    int32_t getOpeningStatus() const { return fOpeningStatus.load(); }
    uint32_t getSampleFormat() const { return fSampleFormat; }
    // Seconds of the clip, from its in point, before its first caption sample: the caption node
    // leaves them without caption data so that the samples keep their times on the picture.
    double getLeadingSeconds() const;
    const cClosedCaptionTrackInfo& Info() const { return fInfo; }
    // The movie's 1-based track number of the chosen caption track (0: none).
    uint32_t getChosenTrackID() const;

protected:
    // The caption record, whatever type is named.
    cDataSourceTrackState& State(uint8_t) override { return fInfo.state; }

private:
    static void* DoReadThread(void* source);
    void setReadingFinishedAllTracks();
    // The uncached reader and the movie layer hold the same file (a file replaced at its path
    // between the two openings is not).
    bool OpenedTheSameFile() const;
    enum class FinishedBy { Reading, Decompressing, Output };
    // The track to tell that the source is done (null while it is not): called
    // inside a finishing call; the caller tells it once its call is over.
    cTrack_Class* FinishWhenAllDone(FinishedBy by);
    bool AllStagesDone();
    cTrack_Class* DecompressingFinished();
    cTrack_Class* OutputFinished();
    bool used() const { return fInfo.track != nullptr; }
    cSynchronizer* synchronizer() const { return getSynchronizer(); }

    cNoCachedFile* fFile = nullptr;
    std::unique_ptr<platform::movie::MovieFile> fMovie;
    cAVFrameQueue* fFrameQueue = nullptr;
    int32_t fMovieTimeScale = 0;
    cClosedCaptionTrackInfo fInfo;
    std::atomic<int32_t> fReadCount{0};
    std::atomic<uint64_t> fBytesRead{0};
    std::atomic<cOS_Thread*> fReaderThread{nullptr};  // read by stops on other threads
    std::atomic<bool> fReaderStarted{false};
    std::atomic<int32_t> fNoSpaceSleepCounter{0};
    std::atomic<int32_t> fReadEnoughSleepCounter{0};
    std::atomic<int32_t> fOpeningStatus{0};
    uint32_t fSampleFormat = 0;  // the caption track's sample description format
    std::atomic<bool> fReleaseSent{false};
    // Finishing calls under way (reading, decoding and output finish on three threads): the
    // URL-release thread may delete the source once it is finished, so it only counts as
    // finished when none of them is still inside.
    std::atomic<int32_t> fFinishing{0};
};
