#pragma once
// Writes an uncompressed QuickTime movie: one raw video track ('2vuy' or 'raw ') at an exact
// frame rate, and optionally a 'c608' caption track, written in fragments of about a second so
// that the file reads back up to its last fragment if the process dies. Used on the recorder's
// writer thread only.
#include <cstdint>
#include <string>

#include "platform/videoout/ModeAtoms.h"

struct AVFormatContext;
struct AVIOContext;
struct AVStream;

namespace platform::videoout {

struct MovieFormat {
    std::int32_t width = 0, height = 0;
    std::uint32_t pixelFormat = 0;  // kPixel2vuy or kPixelARGB
    std::uint32_t rateNumerator = 25, rateDenominator = 1;
    FieldOrder fieldOrder = FieldOrder::progressive;
    bool captions = false;
};

class MovieWriter {
public:
    static constexpr std::int64_t kFragmentMicroseconds = 1000000;

    MovieWriter() = default;
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Takes ownership of fd (a new, empty file). On failure *error describes it.
    bool open(int fd, const MovieFormat& format, std::string* error);
    // One frame of tightly packed rows for slot `slot` (the frame number).
    bool writeFrame(const std::uint8_t* bytes, std::size_t size, std::int64_t slot, std::string* error);
    // The caption byte pairs of one slot (1 or 2 pairs: field 1, then field 2).
    bool writeCaption(const std::uint8_t* pairs, int pairCount, std::int64_t slot, std::string* error);
    // Writes the index and closes the file.
    bool finish(std::string* error);
    bool isOpen() const { return ctx_ != nullptr; }
    bool hasCaptionTrack() const { return captionStream_ != nullptr; }

private:
    void release();
    int flushToFile();
    bool writeCaptionTriplets(const std::uint8_t* pairs, int pairCount, std::uint8_t field1Marker, std::int64_t slot,
                              std::string* error);
    int fd_ = -1;
    AVFormatContext* ctx_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* captionStream_ = nullptr;
    std::int32_t tbNum_ = 1, tbDen_ = 25;
    bool headerWritten_ = false;
    bool captionsBegun_ = false;  // the caption track has its first sample
};

}  // namespace platform::videoout
