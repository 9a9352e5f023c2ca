#pragma once
// Test media: clips made with the ffmpeg command into the test folder, and a small reader that
// takes their codec parameters and packets (the layer's test kit; tests only).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie/CodecParameters.h"

namespace testclip {

struct Clip {
    platform::movie::CodecParameters params;
    std::vector<std::vector<std::uint8_t>> packets;
};

// Folder for generated media (CORVANE_TEST_TMP, made when missing).
std::string mediaDir();

// Runs `ffmpeg -v error -y <args> <output>` writing `name` in the media folder unless it is
// there; the file appears atomically. Returns its path; fails the test when ffmpeg fails.
std::string makeMedia(const std::string& name, const std::string& args);

Clip readClip(const std::string& path);
std::vector<std::uint8_t> readFile(const std::string& path);

}  // namespace testclip
