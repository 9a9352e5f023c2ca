/*
 * Feeds a logo track with one still picture. OpenTrack loads and decodes the whole image at once,
 * notes its enclosing rectangle and reports reading as finished. The track side then reports
 * decoding and output through the setters, which record atomic flags and pass news to the
 * synchronizer. When reading, decoding and output are all finished, the track is asked to release
 * the source. There is a single state, so most calls ignore their track type.
 */
#include "cLogoDataSource.h"

#include "OSImageFormat.h"
#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "cSynchronizer.h"
#include "cTrack_Logo.h"

namespace {
double hostSeconds() { return OS_HostTimeBase::GetCurrentTimeInSeconds(); }
}  // namespace

cLogoDataSource::cLogoDataSource() = default;

cLogoDataSource::~cLogoDataSource() {
    OS_ProgressLog("Release Logo %s (File Unique ID: %d) (Synchro ID: %d)\n", getPath() != nullptr ? getPath() : "",
                   static_cast<int>(getUniqueID()),
                   getSynchronizer() != nullptr ? static_cast<int>(getSynchronizer()->getSynchroID()) : 0);
    // The place in the synchronizer is given up by track position, which is known only while a
    // track is set.
    if (fTrack != nullptr) ReleaseFromSynchronizer(fTrack->getPosition());
    OS_DetachAndClear(fImage);
}

bool cLogoDataSource::isFinished() {
    // Worked out from the three stages; the base's finished flag instead marks that the release
    // has been requested.
    return fState.readingFinished.load() && fState.decompressingFinished.load() && fState.outputFinished.load();
}

// A still picture has no later frames to wait for.
bool cLogoDataSource::isDecompressedLastFrame(uint8_t) { return true; }
bool cLogoDataSource::isDecompressingFinished(uint8_t) { return fState.decompressingFinished.load(); }
int32_t cLogoDataSource::getTrackIndex(uint8_t) { return fTrack != nullptr ? fTrack->getPosition() : 0; }

void cLogoDataSource::addToMediaOutputTime(uint8_t, double seconds) {
    double now = fMediaOutputTime.load();
    // On failure compare_exchange_weak reloads now, so the sum is retried from the fresh value and
    // additions from several threads are not lost.
    while (!fMediaOutputTime.compare_exchange_weak(now, now + seconds)) {
    }
}
double cLogoDataSource::getMediaOutputTime(uint8_t) { return fMediaOutputTime.load(); }

void cLogoDataSource::setOutputCanStart(uint8_t) {
    fState.outputCanStart.store(true);
    // The track hears of it even without a synchronizer, which is told afterwards under the
    // track's position.
    if (fTrack != nullptr) fTrack->SendReadyToOutput(this);
    if (synchronizer() != nullptr && fTrack != nullptr) synchronizer()->setOutputCanStart(fTrack->getPosition());
}

void cLogoDataSource::setOutputStarted(uint8_t, bool logStart) {
    fState.outputStarted.store(true);
    if (synchronizer() != nullptr && fTrack != nullptr)
        synchronizer()->SendOutputStarted(this, logStart, fTrack->getPosition());
}

void cLogoDataSource::setTrack(uint8_t type, cTrack_Class* track) {
    if (type != kOS_TrackType_Video) return;
    // A track of another class gives null, and the source is then marked as unused. Types other
    // than video were turned away above, so they cannot clear the track.
    fTrack = dynamic_cast<cTrack_Logo*>(track);
    fState.used.store(fTrack != nullptr);
}

bool cLogoDataSource::FinishWhenAllDone() {
    // Called after each stage ends, in whatever order they do; the finished flag keeps later calls
    // from asking for another release.
    if (!isFinished() || getFinishedFlag()) return false;
    setFinished(true);
    if (fTrack != nullptr) fTrack->SendReleaseDataSource();
    return true;
}

void cLogoDataSource::setReadingFinished(uint8_t) {
    fState.readingFinished.store(true);
    FinishWhenAllDone();
}

void cLogoDataSource::setDecompressedLastFrame(uint8_t) {
    fState.decompressedLastFrame.store(true);
    fLastDecodedHostTime.store(hostSeconds());
}

void cLogoDataSource::setDecompressingFinished(uint8_t) {
    fLastDecodedHostTime.store(hostSeconds());
    // Finished decoding implies that the last frame was decoded, so both flags are set, even if
    // setDecompressedLastFrame was never called.
    fState.decompressedLastFrame.store(true);
    fState.decompressingFinished.store(true);
    if (isFinished() && !getFinishedFlag()) {
        OS_ProgressLog("cLogoDataSource::setDecompressingFinished LOGO send ReleaseDataSource (File Unique ID: %d)\n",
                       static_cast<int>(getUniqueID()));
        FinishWhenAllDone();
    }
}

void cLogoDataSource::setOutputFinished(uint8_t) {
    // The synchronizer is told before the flag is set, because FinishWhenAllDone may then ask the
    // track to release this source.
    if (synchronizer() != nullptr && fTrack != nullptr) synchronizer()->SendOutputIsFinished(this, fTrack->getPosition());
    fOutputFinishedHostTime.store(hostSeconds());
    fState.outputFinished.store(true);
    FinishWhenAllDone();
}

void cLogoDataSource::signalPlaybackIssues(uint8_t) {}
// The picture is loaded whole in OpenTrack, so there is nothing to read piece by piece.
int32_t cLogoDataSource::ReadData(void*, int64_t, int32_t, double, int32_t, int32_t) { return 0; }

int32_t cLogoDataSource::PrepareStartTrack(uint8_t) {
    // Remembered for OpenTrack, which passes it to Setup as the prepared state.
    fPreparedForStart.store(true);
    return 0;
}

void cLogoDataSource::Close() {}

void cLogoDataSource::WantToStop() {
    setRequest_StopReading(kOS_TrackType_Video);
    setRequest_StopReading(kOS_TrackType_Audio);
}

// Returns 0 even when the file cannot be opened; the failure travels through the read error,
// SendError and the synchronizer.
int32_t cLogoDataSource::OpenTrack(uint8_t) {
    Setup(fPreparedForStart.load());
    const char* path = getPath();
    const bool hasPath = path != nullptr && path[0] != '\0';
    // The stop request is looked at once, before loading: a load already begun runs to its end.
    if (fState.requestStopReading.load()) {
        fState.decompressCanStart.store(true);
        fState.readingFinished.store(true);
    } else {
        // A null or empty path skips loading and is later told apart from a failed load by
        // hasPath.
        cImageFormat* image = hasPath ? LoadImage_FilePath(path) : nullptr;
        int32_t status = 0;
        if (image != nullptr) {
            // Asking for the natural size with scaling off keeps the picture's own pixels: a 300
            // by 100 file is requested as 300 by 100.
            image->SetWantedSize(image->GetNaturalWidth(), image->GetNaturalHeight());
            image->SetScaleToFit(false);
            // A logo file is drawn from the picture's top-left corner: its pixels keep their
            // coordinates whatever its width (the bitmap's width is rounded up to 16).
            image->SetPlaceAtOrigin(true);
            status = image->Create_ARGB();
            SetPendingStatus(status);
            // A file that is a picture in name only (its pixels cannot be decoded) is as
            // unreadable as a missing one.
            if (status != 0 || image->GetARGBBitmap() == nullptr) OS_DetachAndClear(image);
        }
        if (image != nullptr) {
            image->CalculateEnclosingRect(fEnclosingRect, true);
            // The reference passes to fImage and is dropped in the destructor.
            fImage = image;
            fState.decompressCanStart.store(true);
        } else if (!hasPath) {
            // No logo for this clip: nothing failed, the clip plays without overlay.
            fState.decompressCanStart.store(true);
        } else {
            // Set on failure as well, so that whoever waits for this flag is not held up by a bad
            // file.
            fState.decompressCanStart.store(true);
            fCouldNotOpen.store(true);
            if (synchronizer() != nullptr && fTrack != nullptr) synchronizer()->setFailed(fTrack->getPosition());
            SendError(fTrack, kOS_Movie_ErrorType_Error, kOS_Movie_Error_CouldNotOpen, 0.0,
                      "**** Couldnt open logo URL: %s ****", path);
            // With the ignore flag the error is reported but no read error is stored, and the
            // source goes on without a picture. Otherwise reading and decoding are closed here, as
            // no frame will come.
            if (!fState.ignoreWhenWrong.load()) {
                setReadError(kOS_Movie_Error_CouldNotOpen);
                fState.readingFinished.store(true);
                fState.decompressingFinished.store(true);
            }
        }
    }
    if (fTrack != nullptr) fTrack->SendDataSourceClosed();
    // With a read error nothing will reach the output, so that stage is ended here too. Reading
    // and decoding are already marked finished, so this call requests the release, and the
    // setReadingFinished below finds the finished flag and sends nothing more.
    if (getReadError() != 0 && !fState.ignoreWhenWrong.load()) setOutputFinished(kOS_TrackType_Video);
    // Reached on every path, so a missing logo, a stop request and a loaded picture all end the
    // reading stage.
    setReadingFinished(kOS_TrackType_Video);
    return 0;
}

void cLogoDataSource::LogStatus(uint8_t type) {
    if (type == kOS_TrackType_Video)
        OS_Debug_Log(
            ">>--  Data Source Logo: Track Video start logging Status (is Finished: %d  Couldn't Open %d, Read Error: "
            "%d)\n",
            int(isFinished()), int(fCouldNotOpen.load()), static_cast<int>(getReadError()));
    else
        OS_Debug_Log(
            ">>--  Data Source Logo: Track Audio start logging Status (is Finished: %d, Couldn't Open %d, Read Error: "
            "%d)\n",
            int(isFinished()), int(fCouldNotOpen.load()), static_cast<int>(getReadError()));
    // The clip reference is cut down to an int for the log, so on a 64-bit system only its low
    // part is shown.
    OS_Debug_Log("\t\t(File Callback Ref: %d), (File Unique ID: %d) (Synchro ID: %d) Name %s \n",
                 static_cast<int>(reinterpret_cast<intptr_t>(GetClipReference())), static_cast<int>(getUniqueID()),
                 getSynchronizer() != nullptr ? static_cast<int>(getSynchronizer()->getSynchroID()) : 0,
                 getPath() != nullptr ? getPath() : "");
    OS_Debug_Log("\t\tLogo Rect [ left: %d, top: %d, width: %d, height: %d ]\n", int(fEnclosingRect.left),
                 int(fEnclosingRect.top), int(fEnclosingRect.Width()), int(fEnclosingRect.Height()));
    LogStateLine(type);
    OS_Debug_Log("\t\tOutput Time:  %f\n", fMediaOutputTime.load());
    OS_Debug_Log("<<--  Data Source Logo End logging Status\n");
}
