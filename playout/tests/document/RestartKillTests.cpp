// A program playing a long playlist is killed with SIGKILL at several moments: each time the
// restart-position file in its folder parses, holds the three keys, names the clip that was on air
// and a position at most 5 s behind, and a sibling program's files are still there.
//
// The playing program is this test executable again, running only the child case below, which
// plays through the document's reports as the controller's timer makes them (a 0.04 s step each)
// and says on standard output which clip and position each report was.
#include "DocumentFixture.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <QDirIterator>
#include <QFileInfo>

#include "KilledChild.h"
#include "RestartPositionFile.h"

using namespace playout;
using namespace documenttest;

namespace {

constexpr const char* kChildVariable = "CORVANE_RESTART_KILL_CHILD";
constexpr double kClipSeconds = 20;

}  // namespace

TEST_F(DocumentTest, RestartKillChildPlaysUntilKilled) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only as the killed program";
    withVideoDevice();
    cacheDirectory = restartPositionFolder(QStringLiteral("com.plenwickmedia.CorvaneVideo3"));
    CVideoPlaylistDocument& d = open("Long");
    auto clips = fill(d, {kClipSeconds, kClipSeconds, kClipSeconds});
    d.setChain(true);
    d.setLoop(true);
    d.startPlayback(0, 0, false, false);
    std::printf("folder %s\n", d.positionCacheFilePath().toLocal8Bit().constData());
    std::fflush(stdout);
    std::size_t on = 0;
    double position = 0;
    d.itemHasStartedPlayingBack(clips[on]);
    for (;;) {
        position += 0.04;
        if (position > kClipSeconds) {
            d.itemHasFinishedPlayingBack(clips[on]);
            on = (on + 1) % clips.size();
            position = 0.04;
            d.itemHasStartedPlayingBack(clips[on]);
        }
        d.itemPositionHasChanged(clips[on], position);
        std::printf("tick %zu %.2f\n", on, position);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

TEST_F(DocumentTest, AKilledProgramLeavesAWholeRestartFileOfWhatWasOnAir) {
    // A sibling program's folder beside this one's, with a file of its own.
    const QString cache = QString::fromStdString(folder + "/xdg-cache");
    const QString sibling = cache + QStringLiteral("/com.plenwickmedia/com.plenwickmedia.CorvaneVideo4");
    QDir().mkpath(sibling);
    ASSERT_TRUE(writeRestartPositionFile(sibling + QStringLiteral("/SIBLING.plist"), QStringLiteral("/x.vpls"), 1, 2));

    for (int moment : {40, 300, 800, 1500}) {
        SCOPED_TRACE(moment);
        const playouttest::KilledChild child = playouttest::killChildAfter(
            "DocumentTest.RestartKillChildPlaysUntilKilled",
            playouttest::environmentWith({std::string(kChildVariable) + "=1", "CORVANE_TEST_TMP=" + folder,
                                          "XDG_CACHE_HOME=" + cache.toStdString()},
                                         {"CORVANE_TEST_TMP", "XDG_CACHE_HOME"}),
            "tick ", moment);
        ASSERT_TRUE(child.started);
        const std::string& output = child.output;
        ASSERT_TRUE(WIFSIGNALED(child.status));

        // The file and the last report before the kill.
        std::istringstream lines(output);
        std::string line, file;
        std::size_t lastClip = 0;
        double lastPosition = -1;
        bool pastFiveSeconds = false;  // the first write is due once the first clip passes 5 s
        while (std::getline(lines, line)) {
            if (line.rfind("folder ", 0) == 0) file = line.substr(7);
            std::size_t clip = 0;
            double position = 0;
            if (std::sscanf(line.c_str(), "tick %zu %lf", &clip, &position) == 2) {
                lastClip = clip;
                lastPosition = position;
                if (clip != 0 || position > 5.0) pastFiveSeconds = true;
            }
        }
        ASSERT_FALSE(file.empty());
        ASSERT_GE(lastPosition, 0);
        EXPECT_EQ(QFileInfo(QString::fromStdString(file)).dir().path(),
                  cache + QStringLiteral("/com.plenwickmedia/com.plenwickmedia.CorvaneVideo3"));
        // Every restart file in the program's folder is whole.
        QDirIterator files(QFileInfo(QString::fromStdString(file)).dir().path(), {QStringLiteral("*.plist")},
                           QDir::Files);
        int count = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            ++count;
            const std::string read = readWithPlistlib(path);
            std::size_t clip = 0;
            double position = 0;
            const std::string prefix = "dict:Path=str:" + folder;
            ASSERT_EQ(read.rfind(prefix, 0), 0u) << read;
            ASSERT_EQ(std::sscanf(read.c_str() + read.find(";ItemIndex"), ";ItemIndex=int:%zu;ItemPosition=float:%lf",
                                  &clip, &position),
                      2)
                << read;
            // The report under way when the kill came may have written the next step already.
            if (clip == lastClip) {
                EXPECT_LE(position, lastPosition + 0.05) << read;
                EXPECT_GE(position, lastPosition - 5.05) << read;
            } else {
                EXPECT_EQ(clip, (lastClip + 1) % 3) << read;
                EXPECT_LE(position, 0.05) << read;
            }
        }
        if (pastFiveSeconds) {
            EXPECT_EQ(count, 1);
        } else {
            EXPECT_LE(count, 1);
        }
        QFile::remove(QString::fromStdString(file));
    }
    EXPECT_TRUE(QFileInfo::exists(sibling + QStringLiteral("/SIBLING.plist")));
}
