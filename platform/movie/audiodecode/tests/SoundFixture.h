#pragma once
// Test fixtures for the sound layers: clips made by the ffmpeg command at test time, read back
// with libavformat into the same record the container layer hands the decoder.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie/CodecParameters.h"

namespace soundfixture {

// The per-folder temporary directory of the tests (created when missing).
std::string tempDir();

// Runs a shell command line built by the test from fixed text; true when it exits with 0.
bool run(const std::string& commandLine);

// Runs a command line and returns what it wrote to stdout.
std::string capture(const std::string& commandLine);

// Makes `name` in the temporary directory with `ffmpeg -y -v error <args> <file>` and returns
// its path (empty on failure). Written under a private name first and renamed, so that test
// processes running side by side never read a half-written file.
std::string makeMedia(const std::string& name, const std::string& ffmpegArgs);

struct SoundTrack {
    platform::movie::CodecParameters params;
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::int64_t> packetFrames;  // frames per packet at the track's rate
};

// The first sound track of a file: its coding and every packet, in order.
bool readSoundTrack(const std::string& path, SoundTrack* track, std::string* why);

// Reads raw float32 little-endian samples.
std::vector<float> readFloats(const std::string& path);

// The ffmpeg command's own decode of `path` as interleaved float32 stereo at 48 kHz
// (`filter` is passed with -af when not empty).
std::vector<float> referenceDecode(const std::string& path, const std::string& filter = "");

struct Match {
    long lag = 0;              // offset of `b` against `a`, in frames
    double correlation = 0.0;  // normalised, over the overlap
    double rmsError = 0.0;     // RMS of the difference at that lag
    double rmsSignal = 0.0;
};

// Best alignment of two interleaved stereo signals within +-maxLag frames.
Match bestMatch(const std::vector<float>& a, const std::vector<float>& b, long maxLag);

}  // namespace soundfixture
