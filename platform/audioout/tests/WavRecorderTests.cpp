// A recording session longer than one WAV file can hold goes on in further files, each of
// them complete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Hub.h"
#include "SoundFixture.h"
#include "WavRecorder.h"

namespace platform::audioout {
namespace {

TEST(AudioWavFile, AFullFileContinuesInTheNext) {
    const std::string dir = soundfixture::tempDir() + "/rollover-" + std::to_string(::getpid());
    ::setenv("CORVANE_RECORDING_FOLDER", dir.c_str(), 1);
    Hub hub(2);
    // Room for 1000 stereo frames per file.
    WavRecorder rec(hub, 2, 48000, 1000 * 2 * 4);
    std::string why;
    ASSERT_EQ(rec.begin(&why), kAudioOutOK) << why;
    // 2500 frames at 1000 per file fill two files and leave 500 for a third.
    std::vector<float> frames(2 * 2500);
    // Each sample is distinct and exact in float32, so the joined files can be compared for
    // equality.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i) / 8192.0f;
    // Waiting for the writer matters here: with mayWait false a full ring would drop frames and
    // count a dropout.
    rec.push(frames.data(), 2500, /*mayWait=*/true);
    // The files are complete only after this; reading them earlier could miss queued frames.
    rec.end();

    ASSERT_EQ(rec.files().size(), 3u);
    EXPECT_EQ(rec.path(), rec.files()[0]);
    const long expected[] = {1000, 1000, 500};
    std::vector<float> joined;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rec.files()[i]);
        // Each file's header must state its own length, not the session's 2500 frames.
        EXPECT_EQ(soundfixture::capture("sox --i -s '" + rec.files()[i] + "'"),
                  std::to_string(expected[i]) + "\n");
        const std::string raw = rec.files()[i] + ".f32";
        ASSERT_TRUE(soundfixture::run("ffmpeg -nostdin -y -v error -i '" + rec.files()[i] +
                                      "' -f f32le '" + raw + "'"));
        const auto part = soundfixture::readFloats(raw);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    // Compares all 5000 samples in order across both file changes.
    EXPECT_EQ(joined, frames) << "nothing lost or repeated at the file boundaries";
    EXPECT_EQ(hub.dropouts(), 0u);
}

}  // namespace
}  // namespace platform::audioout
