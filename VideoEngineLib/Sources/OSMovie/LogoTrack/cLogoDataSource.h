#pragma once
// One logo clip: the logo image file of a video clip, loaded once into an ARGB bitmap on the
// thread that opens the clip, with the rectangle of its non-transparent pixels. An empty path
// is a valid clip without a logo. The source keeps one set of stage flags (for the video type),
// whatever type an operation names.
#include <atomic>
#include <cstdint>

#include "OSGeometry.h"
#include "cDataSource.h"

class cImageFormat;
class cTrack_Logo;

// The report of a logo file that cannot be read.
constexpr OS_Movie_Error_ID kOS_Movie_Error_CouldNotOpen = -20000;

class cLogoDataSource : public cDataSource {
public:
    cLogoDataSource();
    ~cLogoDataSource() override;

    using cDataSource::LogStatus;

    bool isFinished() override;
    // A logo is one picture, at its last frame from the start.
    bool isDecompressedLastFrame(uint8_t type) override;
    // Finished decoding whether or not its track holds it.
    bool isDecompressingFinished(uint8_t type) override;
    int32_t getTrackIndex(uint8_t type) override;
    void addToMediaOutputTime(uint8_t type, double seconds) override;
    double getMediaOutputTime(uint8_t type) override;
    void setOutputCanStart(uint8_t type) override;
    void setOutputStarted(uint8_t type, bool logStart) override;
    void setTrack(uint8_t type, cTrack_Class* track) override;
    void setReadingFinished(uint8_t type) override;
    void setDecompressedLastFrame(uint8_t type) override;
    void setDecompressingFinished(uint8_t type) override;
    void setOutputFinished(uint8_t type) override;
    // The logo reports no lateness to the synchroniser.
    void signalPlaybackIssues(uint8_t type) override;
    int32_t ReadData(void* buffer, int64_t position, int32_t bytes, double mediaSeconds, int32_t audioFrames,
                     int32_t videoFrames) override;
    // Loads the logo (on the opening thread); always 0: a failure is reported, never returned.
    int32_t OpenTrack(uint8_t type) override;
    int32_t PrepareStartTrack(uint8_t type) override;
    void Close() override;
    void LogStatus(uint8_t type) override;
    void WantToStop() override;

    // Always null: the logo has no decompressor.
    void* getVideoDecompressorForTrack(uint8_t) { return nullptr; }

    // The loaded logo (null without one) and its non-transparent rectangle (exclusive edges,
    // aligned to 8 pixels).
    cImageFormat* getImage() const { return fImage; }
    const OS_Rect& getEnclosingRect() const { return fEnclosingRect; }
    bool couldNotOpen() const { return fCouldNotOpen.load(std::memory_order_acquire); }
    cTrack_Logo* getLogoTrack() const { return fTrack; }
    const cDataSourceTrackState& State() const { return fState; }

protected:
    cDataSourceTrackState& State(uint8_t) override { return fState; }

private:
    // Marks the source finished once reading, decompressing and output have all finished, and
    // asks the track to collect it; true when it did so now.
    bool FinishWhenAllDone();
    cSynchronizer* synchronizer() const { return getSynchronizer(); }

    cTrack_Logo* fTrack = nullptr;
    OS_Rect fEnclosingRect{0, 0, 0, 0};
    std::atomic<bool> fCouldNotOpen{false};
    std::atomic<double> fMediaOutputTime{0.0};
    std::atomic<double> fLastDecodedHostTime{0.0};
    std::atomic<double> fOutputFinishedHostTime{0.0};
    cImageFormat* fImage = nullptr;
    cDataSourceTrackState fState;
    std::atomic<bool> fPreparedForStart{false};
};
