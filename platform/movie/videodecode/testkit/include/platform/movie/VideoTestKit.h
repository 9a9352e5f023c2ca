#pragma once
// Reading and reference decoding of generated clips for the video layer's tests and benchmarks
// (never part of the product): packets straight from libavformat, one picture decoded by
// libavcodec alone, and libswscale's conversion of it to '2vuy', to compare the layer against.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/movie/CodecParameters.h"
#include "platform/movie/UyvyPack.h"

namespace platform::movie::testkit {

struct VideoPackets {
    CodecParameters params;
    std::vector<std::vector<std::uint8_t>> packets;  // every packet of the track, in file order
};

// The first video track of the file: its coding and its packets. False (and `why`) when the
// file cannot be opened or has no video.
bool readVideoPackets(const std::string& path, VideoPackets* clip, std::string* why = nullptr);

// The clip's first packet decoded by libavcodec with its defaults.
class ReferencePicture {
public:
    explicit ReferencePicture(const VideoPackets& clip);
    ~ReferencePicture();
    ReferencePicture(const ReferencePicture&) = delete;
    ReferencePicture& operator=(const ReferencePicture&) = delete;

    bool valid() const;
    int width() const;
    int height() const;
    // The decoded planes as the '2vuy' packer takes them.
    pack::PlanarPicture planar() const;
    // The decoder's pixel format, e.g. "yuv422p10le".
    std::string pixelFormatName() const;

private:
    friend class ReferenceScaler;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// libswscale converting a reference picture to '2vuy' at its own size: with the flags the video
// layer uses (bicubic, accurate rounding, full chroma interpolation) or with ffmpeg's defaults.
enum class ScalerFlags { layer, ffmpegDefault };

class ReferenceScaler {
public:
    ReferenceScaler(const ReferencePicture& picture, ScalerFlags flags);
    ~ReferenceScaler();
    ReferenceScaler(const ReferenceScaler&) = delete;
    ReferenceScaler& operator=(const ReferenceScaler&) = delete;

    bool valid() const;
    // Converts the whole picture into rows of rowBytes from dst.
    void convert(std::uint8_t* dst, std::ptrdiff_t rowBytes);

private:
    const ReferencePicture& picture_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::movie::testkit
