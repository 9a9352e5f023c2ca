#pragma once
// Small test movies made with the ffmpeg command on first use (a few frames each), plus the
// broken variants derived from them, and an independent packet listing from ffprobe.
// Shared by the container layer's tests, its fuzz seeds and the engine's movie tests.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::movie::testing {

enum class Fixture {
    Uncompressed,     // '2vuy' 64x48, 5 frames at 25 fps, 'twos' mono 48 kHz (moov at the end)
    UncompressedFast, // the same with the movie header first
    ProResApcn,       // 64x48, 3 frames
    ProResApch,
    DvPal,            // 'dvcp' 720x576, 2 frames
    DvNtsc,           // 'dvc ' 720x480, 2 frames
    DvcproHd,         // 'dvh5' 1440x1080, 2 frames
    H264Aac,          // 'avc1' without B-frames 64x48, 10 frames, AAC stereo
    Sowt,             // '2vuy' video with 'sowt' stereo 48 kHz
    In24,             // 'in24' stereo 48 kHz, sound only
    Ima4,             // 'ima4' stereo 48 kHz, sound only
    Languages,        // '2vuy' video; sound tracks French, German, English, all enabled
    DisabledTrack,    // Languages with its second sound track disabled
    EditList,         // video whose edit starts one frame in; sound behind an empty 0.1 s edit
    Captions,         // '2vuy' video with a 'c608' closed-caption track
    CoarseMediaScale, // '2vuy' 64x48, 25 frames at 25 fps on a media time scale of 25 (one unit a
                      // frame), movie time scale 1000, one edit over the whole media
    CoarseMediaScaleNoEdits,  // the same without an edit list
    Truncated,        // Uncompressed cut before its movie header
    PastEnd,          // UncompressedFast cut inside its media data
    NotAMovie,        // a WAV file
    ExternalData,     // Uncompressed whose sound track's data reference points elsewhere
    RawDvPal,         // a raw DV stream, 625 lines ('dvcp' 720x576), 3 frames with 48 kHz stereo
    RawDvNtsc,        // a raw DV stream, 525 lines ('dvc ' 720x480), 2 frames without sound
    RawDvCut,         // RawDvPal cut half-way into its last frame
    AviDv,            // an AVI file: DV 625 lines 720x576, 3 frames, 'sowt'-like stereo 48 kHz
    AviUyvy,          // an AVI file: uncompressed UYVY 64x48, 5 frames, 16-bit stereo 48 kHz
    AviNoIndex,       // an AVI file written to a pipe: no index of its samples
    RawDvNtscSound,   // a raw DV stream, 525 lines, 6 frames with 48 kHz stereo
    AviDvFrameSound,  // RawDvPal's frames copied into an AVI file of one stream: the sound is in them
    AviMjpeg,         // an AVI file: Motion-JPEG 64x48, 5 frames, no sound
};

struct ProbePacket {
    int stream = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0;
    std::uint64_t pos = 0;
    std::uint32_t size = 0;
    bool key = false;
};

class MovieFixtures {
public:
    explicit MovieFixtures(std::string directory);

    // The fixture's path, made when missing. Throws std::runtime_error when ffmpeg fails.
    std::string path(Fixture f);
    const std::string& directory() const { return dir_; }

    static const char* name(Fixture f);
    static const char* extension(Fixture f);  // ".mov", ".dv", ".avi", ".wav"
    static std::vector<Fixture> all();

private:
    std::string make(Fixture f, const std::string& target);
    std::string dir_;
};

// Runs a program (no shell) and returns its standard output; throws on a non-zero exit.
std::string runProgram(const std::vector<std::string>& argv);

// ffprobe's packets of one stream (-1: all), demuxed without applying edit lists.
std::vector<ProbePacket> probePackets(const std::string& path, int stream = -1);

std::vector<std::uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace platform::movie::testing

#include <memory>

namespace platform::movie {
class MovieFile;
struct MovieBoxes;
}

namespace platform::movie::testing {

// Opens movie bytes held in memory through an anonymous memory file, as a path.
int openMovieBytes(const std::uint8_t* data, std::size_t size, std::unique_ptr<MovieFile>& movie);

// Walks the structure of movie bytes held in memory the way the programs do, by path (any kind
// of movie file the layer opens); the walk's result.
int walkMovieBytes(const std::uint8_t* data, std::size_t size, MovieBoxes& boxes);

// Opens the bytes and, when they open, fetches every track's references and next sample
// times the way the engine does; returns the open's result. Used by the fuzz target and the
// regression cases it found.
int exerciseMovieBytes(const std::uint8_t* data, std::size_t size);

}  // namespace platform::movie::testing
