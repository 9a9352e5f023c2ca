#pragma once
// The audio decode node of an audio track. Its thread takes the track's clips one after the
// other, decodes each clip's sound into the output's format (interleaved stereo float at the
// output rate), cuts it to the clip's length and writes it into a circle of 30 rings, one clip
// per ring. The audio output's render callback reads the rings clip after clip.
//
// Real time: GetAudioRingBuffer and FinishedUsingAudioData run on the render callback. They only
// walk the ring circle, read and bump atomics and ask the clip's start flags; a finished clip is
// handed to the non-real-time side through a lock-free queue (the decode thread or the output's
// idle call tells the clip), and the decode thread is woken by a counter it polls, never by a lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "cAudioClipInput.h"
#include "cNode_Audio.h"
#include "cOS_Mutex.h"
#include "platform/movie/SoundDecoder.h"

class cDataSource;
class cTrack_Class;
class cVirtualRingBuffer;

constexpr int32_t kOS_Audio_RingCount = 30;
// The warning sent when the decoder refuses a packet.
constexpr int32_t kOS_Movie_Error_SoundConverterFill = -20012;

// Serialises the sound decoders' open, fill and close of all audio nodes; made by the first
// audio track node and released by OS_AudioTrack_ReleaseGlobals, which OS_Movie_Delete_Globals
// calls (the next audio track node then makes a new one).
extern std::atomic<cOS_Semaphore*> gSoundManagerMutex;
void OS_AudioTrack_ReleaseGlobals();

// The 16.16 form of a value (kept for descriptions that need it; rates never travel in it).
uint32_t ConvertFloat64ToUnsignedFixed(double x);

class cNode_AudioTrack : public cNode_Audio {
public:
    static constexpr const char* kNodeName = "Node Audio Track";

    cNode_AudioTrack(cTrack_Class* track, double bufferSeconds);
    ~cNode_AudioTrack() override;

    void SetAudioOutputInfo(const OS_SoundDescription& description) override;
    bool GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted) override;
    bool FinishedUsingAudioData(cVirtualRingBuffer* ring, uint32_t bytes) override;
    uint32_t LimitRead(cVirtualRingBuffer* ring, uint32_t bytes) override;
    void DeliverRealTimeHandOffs() override;

    int32_t Setup(bool prepare) override;
    void WantToStop() override;
    int32_t Stop() override;
    void StopWaitingForWorkingSpace() override;
    void Notify() override;
    int32_t Check(cNode_Graph** failingNode) override;
    void LogStatus() override;
    void DoThreadAction() override;

    // Where the clip's frames come from (not owned; the track's own input by default).
    void setClipInput(cAudioClipInput* input) { fInput.store(input, std::memory_order_release); }

    // For status and tests.
    uint32_t getRingSize() const { return fRingSize; }
    cVirtualRingBuffer* getRing(int32_t ordinal) const;  // 1..30
    cDataSource* getRingSource(int32_t ordinal) const;
    bool isOutOfSources() const { return fOutOfSources.load(std::memory_order_acquire); }
    bool isWaitingForRing() const { return fWaitingForRing.load(std::memory_order_acquire); }
    int32_t getSourcesOutput() const { return fSourcesOutput.load(std::memory_order_acquire); }
    double getOutputSampleRate() const { return fOutputRate; }
    cDataSource* getSourceBeingDecoded() const { return fSource.load(std::memory_order_acquire); }
    // Fill of the clip being decoded, in frames (after the length cut).
    uint64_t getSamplesDecompressed() const { return fSamplesDecompressed.load(std::memory_order_acquire); }

private:
    enum SlotState : int32_t { kSlotFree = 0, kSlotInUse = 1, kSlotReaderDone = 2 };
    struct Slot {
        cVirtualRingBuffer* ring = nullptr;
        Slot* next = nullptr;
        std::atomic<cDataSource*> source{nullptr};  // attached by the decode thread
        std::atomic<int32_t> state{kSlotFree};
        int32_t ordinal = 0;
    };

    // The decode thread's steps.
    void DecodeClip(cDataSource* source, Slot* slot);
    void EndClip(cDataSource* source, Slot* slot, int32_t error);
    bool BecomeReady(cDataSource* source);
    void RecycleSlot(Slot* slot);
    void FreeSlot(Slot* slot);
    // Sleeps until woken (WakeDecoder), within a safety bound.
    void WaitForWork();
    static bool FillSoundConverterBufferCallback(void* node, platform::movie::SoundInputFrame* frame);
    bool FillSoundConverterBuffer(platform::movie::SoundInputFrame* frame);
    void GiveBackLentFrame();

    // Render side.
    void EndReadSlot(Slot* slot, cDataSource* source);
    // The clip a force switch cut to, queued after the clip of `slot`, or null.
    cDataSource* ForceSwitchSuccessor(Slot* slot) const;
    // Whether the picture of a clip cut by a force switch has ended for good and the clip
    // switched to starts at the output's next fetch.
    static bool PictureEndsForGood(cDataSource* cut, cDataSource* successor);
    // Whether the clip of `slot` must end now; else *allowedBytes is how much of it may still
    // be read (UINT32_MAX: all there is).
    bool CutDue(Slot* slot, cDataSource* source, uint32_t* allowedBytes);
    // Render side: whether the clip's picture went on air too late for its sound to start in
    // the period being filled (see the definition).
    bool PictureStartsAfterThisPeriod(cDataSource* source) const;
    // Render side: host seconds at which the clip's sound is due to start in step with its
    // picture (the play's first: with it; later ones: in the step the first kept); 0 before the
    // picture has started.
    double SoundDue(cDataSource* source) const;
    // Render side: whether the output let the slot in which the sound would follow on pass
    // without starting the clip's picture (see the definition).
    bool PictureSlotPassed(cDataSource* source) const;
    // Render side: a sound that starts after a pause passes over the device periods it came
    // late to its picture by; how many it passed over.
    uint32_t SkipToItsStep(cDataSource* source, cVirtualRingBuffer* ring);
    // Render side: a clip's sound starts (having passed over that many periods); the first of a
    // play keeps the step of sound and picture.
    void NoteSoundStarted(cDataSource* source, uint32_t periodsSkipped);
    // Render side: host seconds at which the period being filled ends on the device's clock.
    double RenderPeriodEnd() const;
    // Tells the clip that will follow the one on air, once the sound on air is all written and
    // ends within the follow window, that it waits to start: it starts the moment that sound ends.
    void AnnounceFollowing(Slot* onAir);
    void HandOffFinished(cDataSource* source);
    // Any thread, the render callback among them: never blocks.
    void WakeDecoder() { fWake.Wake(); }
    // Render side: whether a read of the ring being written lets the decode thread go on.
    bool ReadGivesDecoderWork(cVirtualRingBuffer* ring) const;

    cTrack_Class* fTrack;
    std::atomic<Slot*> fReadSlot{nullptr};     // render side (the status log reads it too)
    std::atomic<Slot*> fWriteSlot{nullptr};    // decode thread
    Slot fSlots[kOS_Audio_RingCount];
    std::atomic<cAudioClipInput*> fInput{nullptr};
    std::atomic<cDataSource*> fSource{nullptr};  // the clip being decoded
    std::atomic<int32_t> fAdjustedOutputCounter{0};

    // Decode statistics, written by the decode thread and read by the status log.
    std::atomic<int32_t> fFramesDecodedClip{0};
    std::atomic<int32_t> fFramesDecodedTotal{0};
    std::atomic<int32_t> fLastFrameOrdinal{0};
    std::atomic<int32_t> fLastSourceID{0};
    uint64_t fSamplesRead = 0;
    std::atomic<uint64_t> fSamplesDecompressed{0};

    OS_SoundDescription fOutputDescription;
    double fOutputRate = 0.0;
    uint32_t fRingSize = 0;
    bool fRingsMade = false;

    std::unique_ptr<platform::movie::SoundDecoder> fDecoder;
    cAudioClipFrame fLentFrame;
    bool fHasLentFrame = false;
    double fInputRate = 0.0;

    bool fInputEnded = false;
    std::atomic<bool> fNewSource{false};  // render side
    std::atomic<bool> fOutOfSources{false};
    bool fPrepareStart = false;
    bool fClipReady = false;
    double fSecondsHandedToConverter = 0.0;

    std::atomic<bool> fWaitingForFrame{false};
    std::atomic<bool> fLastFrameTaken{false};
    std::atomic<bool> fWaitingForSource{false};
    std::atomic<bool> fWaitingForSpace{false};
    std::atomic<bool> fWaitingForRing{false};
    double fBufferSeconds;

    std::atomic<double> fWaitTotal{0.0};
    std::atomic<double> fWaitLongest{0.0};
    std::atomic<int32_t> fWaitLongestFrame{0};
    std::atomic<double> fWaitLongestClip{0.0};
    std::atomic<double> fWaitLatest{0.0};

    std::atomic<bool> fPreviousClipHadPlaybackIssues{false};  // render side
    int32_t fAnnouncedID = 0;  // render side: the following clip last told that it waits
    uint32_t fFollowWindowBytes = 0;
    bool fSoundFlowing = false;  // render side: the last answer handed out a clip's sound
    std::atomic<bool> fSoundStartedInPlay{false};
    double fPictureLead = 0.0;  // render side: the first picture's start after its sound's, in host seconds  // render side: a clip's sound has started since the last stop
    uint32_t fReadAllowedBytes = UINT32_MAX;  // render side: of the ring last handed out
    std::atomic<int32_t> fSourcesOutput{0};

    // Wake-ups of the decode thread (see kDecodeSafetyWaitNanos for who gives them).
    cOS_WakeSignal fWake;
    std::atomic<uint32_t> fDecodeChunkBytes{0};  // the decode thread writes when this much is free

    // Render -> non-real-time hand-off of clips whose output finished (single producer: the
    // render callback; consumers take fHandOffMutex).
    static constexpr uint32_t kHandOffCapacity = 64;
    cDataSource* fHandOff[kHandOffCapacity] = {};
    std::atomic<uint32_t> fHandOffHead{0};  // next to consume
    std::atomic<uint32_t> fHandOffTail{0};  // next to produce
    std::mutex fHandOffMutex;
};
