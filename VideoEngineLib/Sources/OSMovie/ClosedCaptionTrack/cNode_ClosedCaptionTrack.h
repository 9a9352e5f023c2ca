#pragma once
// The graph node of the closed-caption track. Its thread takes the track's caption clips one
// after the other, turns each caption sample the clip's reader has read into the caption
// records of the output frames it covers (one record per frame) in a ring, and releases the
// sample at once. The video output's caption callback takes one record per output frame
// (GetClosedCaptionFrame), copies it to the card and gives it back (ReleaseClosedCaptionFrame);
// these two decide when a clip's captions start and end, in step with the clip's synchroniser.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "cClosedCaptionFrameQueue.h"
#include "cClosedCaptionFrameSource.h"
#include "cNode_Graph.h"

class cAVFrameQueue;
class cDataSource;
class cTrack_ClosedCaption;
struct cMediaFrame;

class cNode_ClosedCaptionTrack : public cNode_Thread, public cClosedCaptionFrameSource {
public:
    // The ring holds 2 x videoFrameBuffers + 2 records. Throws 33511 when it cannot be made.
    cNode_ClosedCaptionTrack(cTrack_ClosedCaption* track, int32_t videoFrameBuffers);
    ~cNode_ClosedCaptionTrack() override;

    using cPlay_Class::LogStatus;

    // Called by the video output with whether the card took the caption callback; a track that
    // is not output supported takes no clips.
    void setIsOutputSupported(bool supported) override;
    int32_t Setup(bool prepare) override;
    void WantToStop() override;
    int32_t Stop() override;
    void LogStatus() override;
    void Notify() override;
    int32_t Check(cNode_Graph** failingNode) override;
    void StopWaitingForWorkingSpace() override;
    void DoThreadAction() override;

    // Driver's thread: the record of the next output frame (null: none this time), the records
    // ready after it, whether the clip waits for its synchronised start and whether this record
    // starts a clip. True when nothing more will come for now (the thread has ended and there
    // is no record, the record is its clip's last, or the clip on air has finished output).
    virtual bool GetClosedCaptionFrame(cClosedCaptionFrameInfo** entry, int32_t* framesReady, bool* waitingToStart,
                                       bool* sourceStarted);
    // Driver's thread: gives the oldest handed-out record back. Never throws.
    virtual void ReleaseClosedCaptionFrame(cClosedCaptionFrameInfo* entry);
    // The video output's caption callback (driver's thread): the record of the next output frame
    // (null: none, the card is told the frame has no caption), given back once copied.
    CCParams* GetClosedCaptionFrame() override;
    void ReleaseClosedCaptionFrame(CCParams* record) override;
    // A slot the card shows black before the session's first frame: the clip ahead announces
    // that it waits for its start (and stopped clips' records are dropped), but no record is
    // handed out and no clip starts.
    void NoteBlackSlot() override;
    // The card's frame duration over its clock scale becomes the output frame duration.
    void SetVideoOutputTiming(double frameDuration, double clockScale) override;

    // Caption thread: the track's next clip to decode.
    virtual cDataSource* getNextDataSourceToDecompress();

    // The duration of one output frame (seconds): a caption sample gives one record per output
    // frame it lasts. Handed on by the video output this node is connected to, once its card is
    // open (SetVideoOutputTiming); 1001/30000 until then.
    void setOutputFrameDuration(double seconds);
    double getOutputFrameDuration() const { return fFrameSeconds.load(std::memory_order_acquire); }

    // The track is going away (its thread already stopped): the records and clips held are let
    // go and the node no longer refers to the track. Main thread, with the output stopped.
    void DetachFromTrack();

    cClosedCaptionFrameQueue* getRing() const { return fRing; }
    int32_t getDecodeAhead() const { return fDecodeAhead.load(std::memory_order_acquire); }
    int32_t getTotalRecords() const { return fTotalRecords.load(std::memory_order_acquire); }
    cTrack_ClosedCaption* getTrack() const { return fTrack; }

private:
    // The body of GetClosedCaptionFrame; with mayHandOut false it hands out nothing and starts
    // no clip.
    bool TakeRecord(bool mayHandOut, cClosedCaptionFrameInfo** entry, int32_t* framesReady, bool* waitingToStart,
                    bool* sourceStarted);
    // Makes the records of one caption sample; false when the thread or the clip was stopped.
    bool CopyMediaFrame(cDataSource* source, cMediaFrame* frame, bool last, double* clipSeconds);
    // Driver side: the source on air, with a reference handed back through the ring.
    void AnnounceReadyWhenDue(cDataSource* source, bool lastSeen);
    // False when the thread or the clip's decoding was asked to stop meanwhile.
    bool WaitForReadSample(cAVFrameQueue* queue, cDataSource* source);
    void BecomeOutputSource(cDataSource* source);
    void ForgetOutputSource();
    void ReleaseEntry();

    cTrack_ClosedCaption* fTrack;
    cClosedCaptionFrameQueue* fRing = nullptr;
    std::atomic<int32_t> fDecodeAhead{2};
    std::atomic<int32_t> fDecodingSourceID{0};
    std::atomic<int32_t> fClipRecords{0};
    std::atomic<int32_t> fTotalRecords{0};
    std::atomic<bool> fWaitingForSource{false};
    bool fClipAnnounced = false;   // caption thread only
    bool fPreparedAtStart = false;  // caption thread only
    // Held by the card's caption thread while it takes and gives back a record, and by the main
    // thread while it drops the clip on air (Stop, leaving the track): the card keeps asking
    // while the playout stops.
    std::mutex fCardLock;
    cDataSource* fOutputSource = nullptr;  // driver side, under fCardLock
    cClosedCaptionFrameInfo* fHandedOut = nullptr;  // driver side only: the record the card has
    bool fPreviousHadPlaybackIssues = false;  // driver side only
    std::atomic<cAVFrameQueue*> fFrameQueue{nullptr};
    std::atomic<double> fFrameSeconds{1001.0 / 30000.0};
};
