#pragma once
// Video decompression of one clip into the shared pool of output frames: placement of the
// picture on the output frame, one decode sequence per slot, and the hand-over of compressed
// frames from the clip's frame queue to the slots and back.
#include <atomic>
#include <cstdint>
#include <memory>

#include "OSGeometry.h"
#include "OSMovie.h"
#include "OS_VideoTypes.h"
#include "cBasicClass.h"
#include "platform/movie/CodecParameters.h"
#include "platform/movie/VideoPlacement.h"

namespace platform::movie {
class VideoDecoder;
class VideoDecodeSequence;
}  // namespace platform::movie

class cDataSource;
class cNode_Thread;
class cOS_VideoOutputOptionInfo;
class cTrack_Class;
class cVideoFrameQueue;
struct cOS_VideoOutputFrameBufferOptionInfo;

// One compressed video frame as the clip's frame queue hands it out.
struct cCompressedVideoFrame {
    void* handle = nullptr;          // the queue's own record of the frame; null = no frame
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    double duration = 0.0;           // seconds
    bool last = false;               // the clip's last video frame
    int32_t ordinal = 0;             // 1-based number of the frame in its clip
};

// Where a context takes its compressed frames: the clip's frame queue pair, video side.
class cCompressedVideoFeed {
public:
    virtual ~cCompressedVideoFeed() = default;
    // The next read frame of the source; true when none will come (a last frame is still given).
    virtual bool NextFrame(cNode_Thread* thread, cDataSource* source, cCompressedVideoFrame* frame) = 0;
    // The source's frame `offset` places after the one NextFrame gave (0: that one), for a
    // decoder that works ahead; false when there is none (the clip ends before it). Moves nothing.
    virtual bool PeekFrame(cNode_Thread*, cDataSource*, int32_t /*offset*/, cCompressedVideoFrame*) { return false; }
    // Moves the decode cursor past the frame just decoded.
    virtual void MarkDecompressed(const cCompressedVideoFrame& frame) = 0;
    // Gives the frame's bytes back to the queue.
    virtual void Release(void* handle) = 0;
    // Wakes everything waiting on the queue.
    virtual void WantToStop() = 0;
};

class cQT6VideoDecompressionContext;

// Display size of a stored picture: DVCPRO HD stores 1440x1080 ('dvh5') and 1280x1080
// ('dvh6') pictures shown as 1920x1080, and 960x720 ('dvhp', 'dvhq') shown as 1280x720.
void OS_VideoDisplaySize(uint32_t fourcc, int32_t storedWidth, int32_t storedHeight, int32_t* displayWidth,
                         int32_t* displayHeight);

// Where a clip's picture goes on the output frame.
struct cVideoPlacement {
    bool supported = false;          // false: "not supported yet." was logged
    const cOS_VideoOutputFrameBufferOptionInfo* option = nullptr;
    OS_Rect source{0, 0, 0, 0};      // {0, 0, source height, source width}
    OS_Rect destination{0, 0, 0, 0};
    OS_Rect display{0, 0, 0, 0};
    double aspect = 1.0;             // pixel aspect used
    double optionAspect = 1.0;
    bool deinterlace = false;        // a picture rectangle is given
};
cVideoPlacement OS_ComputeVideoPlacement(const cOS_VideoOutputOptionInfo* standard, OS_Video_FieldOrder fieldOrder,
                                         int32_t displayWidth, int32_t displayHeight, int32_t sourceWidth,
                                         int32_t sourceHeight, const OS_Rect* pictureRect);

class cDecompressionContext : public cBasicClass {
public:
    ~cDecompressionContext() override;

    virtual void StopDecompressing() = 0;
    virtual void LogStatus() = 0;
    virtual cDataSource* getDataSource() = 0;
    virtual bool isLastFrame(int32_t frameRef) = 0;
    virtual int32_t getFrameID(int32_t frameRef) = 0;
    virtual void ReleaseVideoFrameQueue(cVideoFrameQueue* queue) = 0;
    // Decodes one frame into a slot; true = no more frames for this clip.
    virtual bool DecompressNextFrame(cNode_Thread* thread, cTrack_Class* track, double* waitSeconds,
                                     double* copySeconds) = 0;
    // Frees the compressed frame of the slot; true when it was the clip's last.
    virtual bool OutputFinishedForFrameRef(int32_t frameRef) = 0;
    // The clip's audio stops with its last video frame (its video start does not wait for the
    // synchroniser).
    virtual bool isCutAudioWhenVideoEnds() const { return false; }
};

class cVideoDecompressionContext : public cDecompressionContext {
public:
    ~cVideoDecompressionContext() override;
};

class cQT6VideoDecompressionContext : public cVideoDecompressionContext {
public:
    // Runs on the decode thread. Throws OS_EngineError{33511} when the records cannot be had, and
    // OS_EngineError with the decode layer's code when the clip cannot be decoded (no decoder,
    // reordered pictures) or a sequence cannot begin. cutAudioWhenVideoEnds: the clip's audio
    // stops with its last video frame. The context takes the feed.
    cQT6VideoDecompressionContext(cDataSource* source, cVideoFrameQueue* queue, OS_Video_FieldOrder fieldOrder,
                                  int32_t displayWidth, int32_t displayHeight, int32_t sourceWidth,
                                  int32_t sourceHeight, const OS_Rect* pictureRect,
                                  const platform::movie::CodecParameters& imageDescription, bool hasNonSyncSamples,
                                  bool cutAudioWhenVideoEnds, std::unique_ptr<cCompressedVideoFeed> feed);
    ~cQT6VideoDecompressionContext() override;

    void StopDecompressing() override;
    void LogStatus() override;
    cDataSource* getDataSource() override { return fDataSource; }
    bool isLastFrame(int32_t frameRef) override;
    int32_t getFrameID(int32_t frameRef) override;
    void ReleaseVideoFrameQueue(cVideoFrameQueue* queue) override;
    bool DecompressNextFrame(cNode_Thread* thread, cTrack_Class* track, double* waitSeconds,
                             double* copySeconds) override;
    bool OutputFinishedForFrameRef(int32_t frameRef) override;

    const cVideoPlacement& getPlacement() const { return fPlacement; }
    int32_t getSurfaceIndex() const { return fSurfaceIndex; }
    bool isCutAudioWhenVideoEnds() const override { return fCutAudio; }
    bool hasNonSyncSamples() const { return fNonSync; }
    int32_t getDecodedCount() const { return fDecoded; }

private:
    struct SlotRecord {
        std::unique_ptr<platform::movie::VideoDecodeSequence> sequence;
        bool hasMask = false;
        platform::movie::PixelRect mask{};
        bool needsClear = true;
        void* frame = nullptr;       // the compressed frame shown in the slot
        bool last = false;
        int32_t ordinal = 0;
    };

    void EndSequences();

    int32_t fCapacity = 0;
    std::unique_ptr<SlotRecord[]> fRecords;
    cVideoFrameQueue* fQueue;
    cDataSource* fDataSource;
    std::unique_ptr<cCompressedVideoFeed> fFeed;
    std::unique_ptr<platform::movie::VideoDecoder> fDecoder;
    bool fClearBeforeFirstUse = true;
    // What the decode thread waits for and the last clip it decoded, for the status log, which
    // reads them from the main thread.
    std::atomic<bool> fWaitingForFrame{false};
    std::atomic<bool> fWaitingForSlot{false};
    int32_t fLastOrdinal = 0;
    bool fGivenLast = false;  // the clip's last frame has been given to the decoder ahead
    std::atomic<int32_t> fLastSourceID{0};
    platform::movie::PlacementMatrix fMatrix{};
    cVideoPlacement fPlacement{};
    int32_t fSurfaceIndex = 1;
    double fNextMediaTime = 0.0;
    bool fNonSync;
    bool fCutAudio;
    int32_t fDecoded = 0;
    int32_t fOutput = 0;
};
