/*
 * Decides when the tracks of one clip may begin output, from flags that each track raises in its
 * own entry. A pull takes the synchroniser and registers sources by track position; each track
 * then reports that it can start, waits, has started, has stopped or has failed, and asks
 * decideStart, which scans the entries between the lowest and highest registered position. No lock
 * is taken here: the entries are atomics, and a release store of a flag or pointer publishes what
 * was written before it. The last source to leave clears the entries and sets fAdded back to 0,
 * which is what isFree() tests.
 */
#include "cSynchronizer.h"

#include <cstring>

#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "cDataSource.h"
#include "cOSMovie_Class.h"

std::atomic<uint32_t> cSynchronizer::gURLSynchroUniqueID{0};

cSynchronizer::cSynchronizer(cOSMovie_Class* movie) : fMovie(movie) {}

cSynchronizer::~cSynchronizer() = default;

// Leaves fAdded alone, so isFree() stays true until the first source is registered. The id is kept
// after the clip's last release and changes only at the next take, so two clips that use the same
// synchroniser in turn can be told apart by it.
void cSynchronizer::TakeForNewClip() {
    uint32_t id = gURLSynchroUniqueID.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do {
        // A failed exchange reloads id with the current counter, so next has to be worked out
        // again on each round. From 0xFFFFFFFF the sum is 0, which is replaced by 1, so no clip is
        // given id 0.
        next = id + 1;
        if (next == 0) next = 1;  // wraps from -1 to 1
    } while (!gURLSynchroUniqueID.compare_exchange_weak(id, next, std::memory_order_acq_rel));
    fSynchroID.store(next, std::memory_order_release);
    fClockMasterIndex.store(0, std::memory_order_release);
    // Starts at the top of the range so that the first registration, whatever its position, lowers
    // it.
    fMinimumIndex.store(kMaxPositions, std::memory_order_release);
}

void cSynchronizer::AddDataSource_NotReantrant(cDataSource* source, int32_t position, const char* trackName,
                                                bool counts, bool isClockMaster, uint8_t mediaType) {
    Entry* e = entry(position);
    // A position outside 1 to 32 or a null source is dropped without being counted, so it cannot
    // hold back the start.
    if (e == nullptr || source == nullptr) return;
    e->mediaType.store(mediaType);
    // The source's answers are copied here once. A change made on the source after its
    // registration does not reach the entry, so such options have to be set first.
    e->ignoreWhenWrong.store(source->ignoreWhenWrong(mediaType));
    e->dontWait.store(source->DontWaitForMeToStart(mediaType));
    e->counts.store(counts);
    e->fileUniqueID.store(static_cast<uint32_t>(source->getUniqueID()));
    e->synchronisationIssue.store(false);
    // strncpy leaves no terminator when the name fills the space, hence the explicit one: of a
    // longer name the first 32 characters are kept in the 33 bytes.
    std::strncpy(e->trackName, trackName != nullptr ? trackName : "", sizeof e->trackName - 1);
    e->trackName[sizeof e->trackName - 1] = '\0';
    // Stored after the fields above with release, so a scan that sees the pointer also sees the
    // settings that belong to it.
    e->source.store(source, std::memory_order_release);
    // The first clock master registered for the clip stays; a later one is registered as an
    // ordinary track.
    if (isClockMaster && fClockMasterIndex.load() == 0) fClockMasterIndex.store(position);
    if (position > fMaximumIndex.load()) fMaximumIndex.store(position);
    if (position < fMinimumIndex.load()) fMinimumIndex.store(position);
    // Counted once the entry and the index range are in place, because decideStart measures the
    // ready tracks against this number.
    fAdded.fetch_add(1, std::memory_order_acq_rel);
}

void cSynchronizer::SendOutputIsWaitingToStart(cDataSource* source, int32_t position) {
    Entry* e = entry(position);
    if (e == nullptr) return;
    e->waitingToStart.store(true, std::memory_order_release);
    OS_ProgressLogRealTime("___ cSynchronizer %s is waiting to start output for: (File Unique ID: %d)\n", e->trackName,
                   source != nullptr ? static_cast<int>(source->getUniqueID()) : 0);
}

void cSynchronizer::SendOutputStarted(cDataSource*, bool log, int32_t position, double atHostSeconds) {
    Entry* e = entry(position);
    if (e == nullptr) return;
    // The time goes in before the flag below, whose release store publishes it: a reader that sees
    // outputStarted also sees the matching start time.
    e->startTime.store(atHostSeconds > 0.0 ? atHostSeconds : OS_HostTimeBase::GetCurrentTimeInSeconds(),
                       std::memory_order_relaxed);
    e->outputStarted.store(true, std::memory_order_release);
    const int32_t master = fClockMasterIndex.load();
    // From here on there is only logging; the start itself is already recorded.
    if (!log || master == 0) return;
    if (master == position) {
        OS_ProgressLogRealTime("___ cSynchronizer Start Output  %s (File Unique ID: %d) Master Clock \n", e->trackName,
                       static_cast<int>(e->fileUniqueID.load()));
    } else if (fEntries[master].outputStarted.load(std::memory_order_acquire)) {
        // The logged value is this track's start relative to the clock master's: a sound started
        // at 10.04 s against a picture at 10.00 s gives 0.04.
        OS_ProgressLogRealTime("___ cSynchronizer Start Output [Start %s - Master Clock Track Time: %f] (File Unique ID: %d) \n",
                       e->trackName, e->startTime.load() - fEntries[master].startTime.load(),
                       static_cast<int>(e->fileUniqueID.load()));
    }
}

bool cSynchronizer::canStartOutput(cDataSource*, int32_t position, bool playbackIssue) {
    return decideStart(position, playbackIssue, false);
}

bool cSynchronizer::canFollowOutput(cDataSource*, int32_t position, bool playbackIssue) {
    return decideStart(position, playbackIssue, true);
}

bool cSynchronizer::canClockMasterStartAtItsNextTick() {
    const int32_t master = fClockMasterIndex.load();
    // Passing playbackIssue as true demands that the other startable tracks already wait, while
    // the last argument excuses the master itself from that demand.
    return master != 0 && decideStart(master, true, false, true);
}

// Counts the ready tracks against the registered ones, then applies the rule that the clock master
// goes first. With video 1 (master), logo 2 (not counting) and sound 3, all three registered,
// video and sound able to start and no synchronisation forced, ready reaches 3 of 3. Video asking
// at position 1 gets true; sound asking at 3 gets true only once video has started, or earlier
// through follow.
bool cSynchronizer::decideStart(int32_t position, bool playbackIssue, bool follow, bool masterAtItsClip) {
    Entry* me = entry(position);
    if (me == nullptr) return false;
    // 0 matches no position, since the scan begins at 1, so by default no track is excused from
    // waiting.
    const int32_t masterIndex = masterAtItsClip ? fClockMasterIndex.load() : 0;
    const bool force = fForceSynchronization.load(std::memory_order_acquire);
    OS_ProgressLogRealTime(
        "___ cSynchronizer we will enforce synchronisation at start of next clip: Force %d PlaybackIssue %d (File "
        "Unique ID: %d).\n",
        force ? 1 : 0, playbackIssue ? 1 : 0, static_cast<int>(me->fileUniqueID.load()));
    const bool synchronised = force || playbackIssue;

    const int32_t added = fAdded.load(std::memory_order_acquire);
    // Counts the tracks that give the clip a reason to start: ignored failures and idle
    // non-counting tracks are taken off during the scan.
    int32_t remaining = added;
    int32_t ready = 0, started = 0, dontWait = 0, errors = 0;
    const int32_t minimum = fMinimumIndex.load(), maximum = fMaximumIndex.load();
    for (int32_t i = (minimum < 1 ? 1 : minimum); i <= maximum && i <= kMaxPositions; ++i) {
        Entry& e = fEntries[i];
        if (e.outputStarted.load(std::memory_order_acquire)) {
            // Tested first, so a track that is already on air stays ready even if it has stopped
            // or failed since.
            ++ready;
            ++started;
        } else if (e.dontWait.load()) {
            ++ready;
            ++dontWait;
        } else if (e.ignoreWhenWrong.load() && e.failed.load(std::memory_order_acquire)) {
            // A failed track whose errors are ignored counts as ready so that it blocks nobody,
            // but it is no reason to start the clip.
            ++ready;
            --remaining;
            ++errors;
        } else if (e.outputStopped.load(std::memory_order_acquire)) {
            // A track that stopped before it ever started refuses the start to every track of the
            // clip, unless one of the branches above has already accepted it.
            return false;
        } else if (e.outputCanStart.load(std::memory_order_acquire)) {
            // Under synchronisation, being able to start is not enough: the track must also have
            // said that it waits. Otherwise one track could go on air while another is still busy
            // with its previous clip.
            if (synchronised && !e.waitingToStart.load(std::memory_order_acquire) && i != masterIndex) {
                OS_ProgressLogRealTime("___ cSynchronizer canStartOutput Track is waiting for %s to start.\n", e.trackName);
                return false;
            }
            ++ready;
            if (!e.counts.load()) --remaining;
        } else if (!e.counts.load() && e.source.load(std::memory_order_acquire) != nullptr) {
            // A track that does not count (the logo) is never waited for: its node only takes
            // the new clip in the tick that starts it, after the video has asked.
            ++ready;
            --remaining;
        }
    }
    // With a logo alone, added is 1 and remaining drops to 0: nothing that counts is left, so
    // there is no start.
    if (remaining <= 0) return false;
    // A counting track that matched no branch has added nothing to ready. With video able to start
    // and sound not yet, 1 < 2 refuses both.
    if (ready < added) {
        OS_ProgressLogRealTime(
            "___ cSynchronizer canStartOutput (File Unique ID: %d) not enough Output Tracks ready:%d >= %d [Output "
            "Started: %d, DontWaitForMe: %d, Had Error: %d (DontSynchronize %d)]\n",
            static_cast<int>(me->fileUniqueID.load()), static_cast<int>(ready), static_cast<int>(added),
            static_cast<int>(started), static_cast<int>(dontWait), static_cast<int>(errors), synchronised ? 0 : 1);
        return false;
    }
    OS_ProgressLogRealTime(
        "___ cSynchronizer canStartOutput ready (File Unique ID: %d): %d >= %d [Output Started: %d, DontWaitForMe: "
        "%d, Had Error: %d (DontSynchronize %d)]\n",
        static_cast<int>(me->fileUniqueID.load()), static_cast<int>(ready), static_cast<int>(added),
        static_cast<int>(started), static_cast<int>(dontWait), static_cast<int>(errors), synchronised ? 0 : 1);
    const int32_t master = fClockMasterIndex.load();
    // Without a clock master each track may go as soon as the counts agree; with one, the master
    // itself needs no further condition.
    if (master == 0 || master == position) return true;
    const Entry& m = fEntries[master];
    // A master that failed and is ignored will not go first, so the others do not wait for it.
    if (m.outputStarted.load(std::memory_order_acquire) ||
        (m.failed.load(std::memory_order_acquire) && m.ignoreWhenWrong.load()))
        return true;
    // A clock master that can start and waits to start goes on air in its next output tick (it
    // says so once its clip before shows its last frame): a continuous stream (sound) whose own
    // clip before has just ended follows now, without a gap, rather than idle until that tick.
    return follow && m.outputCanStart.load(std::memory_order_acquire) && m.waitingToStart.load(std::memory_order_acquire) &&
           !m.outputStopped.load(std::memory_order_acquire);
}

double cSynchronizer::clockMasterStartTime() const {
    const int32_t master = fClockMasterIndex.load(std::memory_order_acquire);
    if (master < 1 || master > kMaxPositions) return 0.0;
    const Entry& m = fEntries[master];
    // Acquiring the flag before the relaxed read of the time pairs with the order of stores in
    // SendOutputStarted.
    return m.outputStarted.load(std::memory_order_acquire) ? m.startTime.load(std::memory_order_relaxed) : 0.0;
}

void cSynchronizer::SendOutputWentOnWithout(int32_t position, double hostSeconds) {
    Entry* e = entry(position);
    if (e == nullptr) return;
    double told = e->inStepFrom.load(std::memory_order_relaxed);
    // Keeps the largest time told. With 12.5 stored, 12.3 changes nothing and 12.8 replaces it. A
    // failed exchange reloads told, so the loop also ends when another thread has stored a later
    // time in between.
    while (hostSeconds > told && !e->inStepFrom.compare_exchange_weak(told, hostSeconds, std::memory_order_acq_rel)) {
    }
}

double cSynchronizer::startInStepFrom() const {
    const int32_t master = fClockMasterIndex.load(std::memory_order_acquire);
    const int32_t minimum = fMinimumIndex.load(), maximum = fMaximumIndex.load();
    double latest = 0.0;
    for (int32_t i = (minimum < 1 ? 1 : minimum); i <= maximum && i <= kMaxPositions; ++i) {
        const Entry& e = fEntries[i];
        // Only tracks the master could still leave behind matter: the master itself, non-counting,
        // unregistered, started and failed ones have no say. If sound told 12.8 and captions 12.5,
        // the answer is 12.8.
        if (i == master || !e.counts.load() || e.source.load(std::memory_order_acquire) == nullptr ||
            e.outputStarted.load(std::memory_order_acquire) || e.failed.load(std::memory_order_acquire))
            continue;
        const double from = e.inStepFrom.load(std::memory_order_acquire);
        if (from > latest) latest = from;
    }
    return latest;
}

void cSynchronizer::SendOutputIsFinished(cDataSource*, int32_t position) {
    Entry* e = entry(position);
    if (e == nullptr) return;
    // Set before the scan below, which would otherwise find this very track unfinished and return.
    e->outputFinished.store(true, std::memory_order_release);
    const int32_t minimum = fMinimumIndex.load(), maximum = fMaximumIndex.load();
    // The non-counting tracks (the logo) belong to the picture: they stop once the clock master
    // (video) has put out its last frame, even while the clip's sound still plays out behind the
    // next clip's first frames, so that the next clip's logo goes on air with its first frame.
    // Without a clock master they stop when every counting track has finished.
    if (position != fClockMasterIndex.load()) {
        // Skipped when the clock master itself finishes. With no master the index is 0, which no
        // position equals, so the scan then runs for every track that finishes.
        for (int32_t i = (minimum < 1 ? 1 : minimum); i <= maximum && i <= kMaxPositions; ++i) {
            const Entry& other = fEntries[i];
            if (other.counts.load() && other.source.load(std::memory_order_acquire) != nullptr &&
                !other.outputFinished.load(std::memory_order_acquire))
                return;
        }
    }
    for (int32_t i = (minimum < 1 ? 1 : minimum); i <= maximum && i <= kMaxPositions; ++i) {
        Entry& other = fEntries[i];
        cDataSource* source = other.source.load(std::memory_order_acquire);
        if (other.counts.load() || source == nullptr || other.outputFinished.load(std::memory_order_acquire)) continue;
        const uint8_t type = other.mediaType.load();
        // All three stages are told to stop at once, so output does not go on with frames already
        // read or decoded.
        source->setRequest_StopReading(type);
        source->setRequest_StopDecompressing(type);
        source->setRequest_StopOutput(type);
    }
}

// Reaches every registered source, not only sound. Each later stage is asked to stop only once the
// stage before it has finished, so a source that is still reading gets just the first request, and
// a later call carries it further.
void cSynchronizer::setVideoOutputSendAudioShouldStop() {
    const int32_t minimum = fMinimumIndex.load(), maximum = fMaximumIndex.load();
    for (int32_t i = (minimum < 1 ? 1 : minimum); i <= maximum && i <= kMaxPositions; ++i) {
        cDataSource* source = fEntries[i].source.load(std::memory_order_acquire);
        if (source == nullptr) continue;
        const uint8_t type = fEntries[i].mediaType.load();
        source->setRequest_StopReading(type);
        if (source->isReadingFinished(type)) source->setRequest_StopDecompressing(type);
        if (source->isDecompressingFinished(type)) source->setRequest_StopOutput(type);
    }
}

void cSynchronizer::signalSyncronisationIssues(cDataSource*, int32_t position) {
    // Stays set until the last source leaves, so one late frame early in the clip is still known
    // at its end.
    if (Entry* e = entry(position)) e->synchronisationIssue.store(true, std::memory_order_release);
}

bool cSynchronizer::hadSynchronizationIssuesDuringPlayback() {
    const int32_t minimum = fMinimumIndex.load(), maximum = fMaximumIndex.load();
    for (int32_t i = (minimum < 1 ? 1 : minimum); i <= maximum && i <= kMaxPositions; ++i)
        if (fEntries[i].synchronisationIssue.load(std::memory_order_acquire)) return true;
    return false;
}

void cSynchronizer::setOutputCanStart(int32_t position) {
    if (Entry* e = entry(position)) e->outputCanStart.store(true, std::memory_order_release);
}

void cSynchronizer::setOutputStopped(int32_t position) {
    // Matters to the start only before this track is on air: decideStart then refuses the whole
    // clip, whereas a started track is accepted before this flag is looked at.
    if (Entry* e = entry(position)) e->outputStopped.store(true, std::memory_order_release);
}

void cSynchronizer::setFailed(int32_t position) {
    // A failure alone does not let the others start; decideStart accepts it only together with
    // ignoreWhenWrong.
    if (Entry* e = entry(position)) e->failed.store(true, std::memory_order_release);
}

void cSynchronizer::ReleaseDataSource(cDataSource*, int32_t position) {
    Entry* e = entry(position);
    if (e == nullptr) return;
    // Only the pointer goes now. The flags stay for the tracks still in the clip, so one that
    // started and left still counts as ready.
    e->source.store(nullptr, std::memory_order_release);
    // fetch_add returns the old value, hence the + 1: with three sources added the releases give
    // 1, 2 and 3, and only the third goes on to clear.
    const int32_t released = fReleased.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (released != fAdded.load(std::memory_order_acquire)) return;
    // The last source left: clear every entry and free the synchroniser for the next pull.
    const int32_t maximum = fMaximumIndex.load();
    for (int32_t i = 1; i <= maximum && i <= kMaxPositions; ++i) {
        Entry& x = fEntries[i];
        x.source.store(nullptr);
        x.mediaType.store(0);
        x.ignoreWhenWrong.store(false);
        x.dontWait.store(false);
        x.counts.store(false);
        x.failed.store(false);
        x.outputCanStart.store(false);
        x.waitingToStart.store(false);
        x.outputStarted.store(false);
        x.outputStopped.store(false);
        x.outputFinished.store(false);
        x.startTime.store(0.0);
        x.inStepFrom.store(0.0);
        x.fileUniqueID.store(0);
        x.trackName[0] = '\0';
        x.synchronisationIssue.store(false);
    }
    fMaximumIndex.store(0);
    fReleased.store(0);
    fMinimumIndex.store(kMaxPositions);
    fClockMasterIndex.store(0);
    fAdded.store(0, std::memory_order_release);  // last: a pull sees a fully cleared synchroniser
    // Comes after fAdded is 0, so a movie that looks for a synchroniser in response finds this one
    // free.
    if (fMovie != nullptr) fMovie->NotifySynchronizerFreed();
}
