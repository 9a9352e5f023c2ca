#include "AudioTestKit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "LogCapture.h"

namespace audiotest {

RingSource::RingSource(uint32_t frames) : fRing(frames * 8, 1) { setIsOutputSupported(true); }
RingSource::~RingSource() = default;

void RingSource::SetAudioOutputInfo(const OS_SoundDescription& description) {
    received = description;
    ++infoCalls;
}

bool RingSource::GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted) {
    *waitingToStart = false;
    *sourceStarted = false;
    if (fRing.IsWritingFinished() && fRing.GetTotalRead() == fRing.GetTotalWritten()) {
        *ring = nullptr;
        *waitingToStart = true;
        return true;
    }
    if (!fStarted) {
        fStarted = true;
        *sourceStarted = true;
    }
    *ring = &fRing;
    return false;
}

bool RingSource::FinishedUsingAudioData(cVirtualRingBuffer* ring, uint32_t bytes) {
    return ring->AdvanceRead_and_isFinishedReadingAllData(bytes);
}

int32_t RingSource::Check(cNode_Graph**) { return 0; }

void RingSource::Write(uint32_t frames, float left, float right) {
    uint8_t* at = nullptr;
    const uint32_t room = fRing.LengthAvailableToWrite(&at) / 8;
    ASSERT_GE(room, frames);
    auto* f = reinterpret_cast<float*>(at);
    for (uint32_t i = 0; i < frames; ++i) {
        f[2 * i] = left;
        f[2 * i + 1] = right;
    }
    fRing.DidWriteLength(frames * 8);
}

void RingSource::Finish() { fRing.SetWritingFinished(true); }

std::string FreshRecordingFolder() {
    const std::string dir = enginetest::MakeTempFolder("rec");
    ::setenv("CORVANE_RECORDING_FOLDER", dir.c_str(), 1);
    return dir;
}

bool Run(const std::string& commandLine) { return std::system(commandLine.c_str()) == 0; }

std::string Capture(const std::string& commandLine) {
    std::string out;
    if (FILE* p = ::popen(commandLine.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

std::vector<float> ReadWav(const std::string& path) {
    const std::string raw = path + ".f32";
    EXPECT_TRUE(Run("ffmpeg -nostdin -y -v error -i '" + path + "' -f f32le '" + raw + "'"));
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
    const std::string dir = enginetest::MakeTempFolder("media");
    const std::string path = dir + "/" + name;
    const std::string partial = dir + "/.partial-" + std::to_string(::getpid()) + "-" + name;
    if (!Run("ffmpeg -nostdin -y -v error " + ffmpegArgs + " '" + partial + "'")) return {};
    if (std::rename(partial.c_str(), path.c_str()) != 0) return {};
    return path;
}

}  // namespace audiotest
