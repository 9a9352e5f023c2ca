/*
 * Moves an object through its play states by setting flags; subclasses add the real work. Setup
 * acts once per run, PrepareStart and Play both pass through it, and Stop reopens it for the next
 * run.
 */
#include "cPlay_Class.h"

cPlay_Class::~cPlay_Class() = default;

void cPlay_Class::Enable(bool) {}
bool cPlay_Class::isFinished() { return getFinishedFlag(); }
void cPlay_Class::setIsOutputSupported(bool supported) { fOutputSupported.store(supported, std::memory_order_release); }
void cPlay_Class::Allocate() { setAllocated(true); }
void cPlay_Class::Free() { setAllocated(false); }

int32_t cPlay_Class::Setup(bool prepare) {
    // One caller sets up, even when two threads ask at once.
    if (!fSetup.exchange(true, std::memory_order_acq_rel)) {
        setPrepared(prepare);
        setFinished(false);
        SetPendingStatus(0);
        setPreviewShown(false);
        setPlaying(false);
        setReadyToStartOutput(false);
        setOutputStarted(false);
    }
    return 0;
}

int32_t cPlay_Class::PrepareStart() {
    const int32_t status = Setup(true);
    // Set again here because Setup changes nothing when the object was already set up unprepared.
    setPrepared(true);
    return status;
}

int32_t cPlay_Class::Play() {
    // Passing the present flag keeps an earlier preparation, and a Play without one sets up
    // unprepared.
    const int32_t status = Setup(isPrepared());
    setPlaying(true);
    return status;
}

int32_t cPlay_Class::ShowPreviewFrame() { return 0; }
int32_t cPlay_Class::StartOutput() { return 0; }
void cPlay_Class::WantToStop() {}

int32_t cPlay_Class::Stop() {
    setPaused(false);
    setReadyToStartOutput(false);
    setOutputStarted(false);
    // Lets the next Setup act again. The pending status survives Stop and is cleared by that
    // Setup.
    setSetup(false);
    setPrepared(false);
    setPreviewShown(false);
    setPlaying(false);
    setFinished(true);
    return 0;
}

int32_t cPlay_Class::Pause() {
    setPaused(true);
    return 0;
}

int32_t cPlay_Class::Resume() {
    setPaused(false);
    return 0;
}

int32_t cPlay_Class::DoIdle() { return GetPendingStatus(); }
void cPlay_Class::LogStatus() {}

void cPlay_Class::SetPendingStatusIfNone(int32_t status) {
    // Stored only while the status is still 0: with 5 pending, a later 7 is dropped.
    int32_t expected = 0;
    fPendingStatus.compare_exchange_strong(expected, status, std::memory_order_acq_rel);
}
