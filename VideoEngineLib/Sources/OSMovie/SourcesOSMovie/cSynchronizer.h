#pragma once
// The clip-start synchroniser: one per clip in flight, shared by the clip's data sources on
// all tracks. It records per track position how far the clip's source has come and answers
// whether a source may start output, so that a clip starts on all its tracks in the same
// output tick, the clock master (video) first. Positions are the tracks' 1-based positions in
// the engine object, 1 to 32.
#include <atomic>
#include <cstdint>

#include "cBasicClass.h"

class cDataSource;
class cOSMovie_Class;

class cSynchronizer : public cBasicClass {
public:
    static constexpr int32_t kMaxPositions = 32;

    struct Entry {
        std::atomic<cDataSource*> source{nullptr};
        std::atomic<uint8_t> mediaType{0};
        std::atomic<bool> ignoreWhenWrong{false};
        std::atomic<bool> dontWait{false};
        std::atomic<bool> counts{false};
        std::atomic<bool> failed{false};
        std::atomic<bool> outputCanStart{false};
        std::atomic<bool> waitingToStart{false};
        std::atomic<bool> outputStarted{false};
        std::atomic<bool> outputStopped{false};
        std::atomic<bool> outputFinished{false};
        std::atomic<double> startTime{0.0};
        // A track waiting to start (sound): the earliest start of the clock master that it can
        // still start in step with, its output having gone on without the clip up to about
        // there; 0 until it tells one.
        std::atomic<double> inStepFrom{0.0};
        std::atomic<uint32_t> fileUniqueID{0};
        char trackName[33] = {};
        std::atomic<bool> synchronisationIssue{false};
    };

    explicit cSynchronizer(cOSMovie_Class* movie);
    ~cSynchronizer() override;

    // Taken by a pull (under the engine's URL lock): a new synchro id, no clock master, empty.
    void TakeForNewClip();
    bool isFree() const { return fAdded.load(std::memory_order_acquire) == 0; }

    // Registration of a source for a track (under the URL lock).
    void AddDataSource_NotReantrant(cDataSource* source, int32_t position, const char* trackName, bool counts,
                                    bool isClockMaster, uint8_t mediaType);

    void SendOutputIsWaitingToStart(cDataSource* source, int32_t position);
    // The start's host time is `atHostSeconds` (where on the output's clock it starts), or now
    // when that is 0.
    void SendOutputStarted(cDataSource* source, bool log, int32_t position, double atHostSeconds = 0.0);
    bool canStartOutput(cDataSource* source, int32_t position, bool playbackIssue);
    // As canStartOutput, for a stream that plays on without a pause from one clip into the next
    // (sound): besides once the clock master has started, it may also start while the clock
    // master can start and waits for its next output tick.
    bool canFollowOutput(cDataSource* source, int32_t position, bool playbackIssue);
    // Whether the clock master (the picture), once its output reaches its first frame, starts
    // there: every track ready, each that has not started waiting, as a forced synchronisation
    // asks (so whatever the master's own rule, it starts).
    bool canClockMasterStartAtItsNextTick();
    // Host seconds at which the clock master (the picture) started output, on the output's clock;
    // 0 before it has.
    double clockMasterStartTime() const;
    // While the track at `position` waits to start: its output went on without the clip, so that
    // it can start in step only with a clock master that starts at `hostSeconds` or later.
    void SendOutputWentOnWithout(int32_t position, double hostSeconds);
    // The latest such time of the counting tracks that have not started (0 when none told one):
    // a clock master that started before it would start without them in step.
    double startInStepFrom() const;
    void SendOutputIsFinished(cDataSource* source, int32_t position);
    void setVideoOutputSendAudioShouldStop();
    void signalSyncronisationIssues(cDataSource* source, int32_t position);
    bool hadSynchronizationIssuesDuringPlayback();

    // Set by the source's own operations.
    void setOutputCanStart(int32_t position);
    void setOutputStopped(int32_t position);
    void setFailed(int32_t position);

    // The source leaves its entry; the last one frees the synchroniser for the next pull.
    void ReleaseDataSource(cDataSource* source, int32_t position);

    void setForceSynchronization() { fForceSynchronization.store(true, std::memory_order_release); }
    bool isForceSynchronization() const { return fForceSynchronization.load(std::memory_order_acquire); }
    uint32_t getSynchroID() const { return fSynchroID.load(std::memory_order_acquire); }
    int32_t getClockMasterIndex() const { return fClockMasterIndex.load(std::memory_order_acquire); }
    int32_t getMaximumIndex() const { return fMaximumIndex.load(std::memory_order_acquire); }
    int32_t getMinimumIndex() const { return fMinimumIndex.load(std::memory_order_acquire); }
    int32_t getAddedCount() const { return fAdded.load(std::memory_order_acquire); }
    int32_t getReleasedCount() const { return fReleased.load(std::memory_order_acquire); }
    const Entry* getEntry(int32_t position) const { return validPosition(position) ? &fEntries[position] : nullptr; }
    cOSMovie_Class* getMovie() const { return fMovie; }

    // The process-wide counter the synchro ids come from.
    static std::atomic<uint32_t> gURLSynchroUniqueID;

private:
    // masterAtItsClip: as if the clock master waited at its first frame already.
    bool decideStart(int32_t position, bool playbackIssue, bool follow, bool masterAtItsClip = false);
    static bool validPosition(int32_t position) { return position >= 1 && position <= kMaxPositions; }
    Entry* entry(int32_t position) { return validPosition(position) ? &fEntries[position] : nullptr; }

    cOSMovie_Class* fMovie;
    Entry fEntries[kMaxPositions + 1];  // index 0 unused: entries 1..32
    std::atomic<uint32_t> fSynchroID{0};
    std::atomic<int32_t> fClockMasterIndex{0};
    std::atomic<int32_t> fMaximumIndex{0};
    std::atomic<int32_t> fMinimumIndex{kMaxPositions};
    std::atomic<int32_t> fAdded{0};
    std::atomic<int32_t> fReleased{0};
    std::atomic<bool> fForceSynchronization{false};
};
