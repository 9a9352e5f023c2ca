// Junctions between clips played with the playout controller's own clip settings (every clip
// starts on all its outputs together, the video's reader also serves the sound): clips with
// captions one after the other, and a clip without sound between two with sound.
#include "EndToEndFixture.h"

using namespace e2e;

TEST_F(EndToEnd, CaptionedAndSilentClipsJoinWithoutAHeldFrameAndTheSoundKeepsToThePicture) {
    const std::string scc = folder + "/hello.scc";
    std::ofstream(scc) << kScc;
    const std::string withSound = MakeClip(folder, 2, 25, 900);
    const std::string silent = folder + "/silent.mov";
    ASSERT_FALSE(withSound.empty());
    ASSERT_TRUE(e2e::Run("ffmpeg -nostdin -y -loglevel error -i '" + withSound + "' -map 0:v -c copy '" + silent + "'"));
    playlist = {{MakeClip(folder, 0, 25, 500, scc)}, {MakeClip(folder, 1, 25, 700, scc)}, {silent}, {MakeClip(folder, 3, 25, 1100)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    ControllerSettings();
    const std::vector<Piece> pieces = {{0, 0, 25, playlist[0].path},
                                       {1, 0, 25, playlist[1].path},
                                       {2, 0, 25, silent, /*sound=*/false},
                                       {3, 0, 25, playlist[3].path}};
    constexpr int kPlayouts = 3;
    for (int n = 0; n < kPlayouts; ++n) {
        const std::string recordings = NewPlayout(n);
        Build();
        PlayToEnd(10.0);
        if (HasFatalFailure()) return;
        const JunctionReport report = CheckJunctions(recordings, pieces, true);
        EXPECT_TRUE(report.clean()) << "playout " << n + 1 << " of " << kPlayouts << ": " << report.first;
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(errors.empty()) << "playout " << n + 1 << ": " << errors.front();
    }
}
