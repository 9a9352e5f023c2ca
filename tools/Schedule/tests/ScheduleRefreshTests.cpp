// The refresh: durations and statuses from the playlists, starts of untimed rows, offsets.
#include "ScheduleRefresh.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using tools::PlaylistInfo;

// Stands in for the duration cache. A path never entered in the table gets default figures: 0 s,
// not looping, no missing clips.
class FakeDurations : public tools::PlaylistDurationSource {
public:
    struct Figures {
        double duration = 0;
        bool looping = false;
        int32_t missing = 0;
    };
    QHash<QString, Figures> figures;
    // Counts the purge requests instead of dropping anything; the status test reads it to show
    // that a purging refresh asks once per row.
    int purges = 0;
    double playlistDuration(const QString& path, bool* looping, int32_t* missing) override
    {
        const Figures f = figures.value(path);
        *looping = f.looping;
        *missing = f.missing;
        return f.duration;
    }
    void purgeDatabase() override { ++purges; }
};

// Builds one schedule row. Without a start the row stays untimed, so the refresh has to work out
// when it begins.
PlaylistInfo row(const QString& path, std::optional<double> start = std::nullopt, bool loop = false)
{
    PlaylistInfo r(path);
    r.setLoop(loop);
    // Tests whether a start was given, not its value, so a start of 0 still makes a timed row; the
    // status test relies on this.
    if (start) {
        r.setTimed(true);
        r.setStartDateTime(start);
    }
    return r;
}

struct RefreshTest : ::testing::Test {
    FakeDurations durations;
    // The fraction is there on purpose: the first test expects 1000.0, so a start taken from the
    // clock must lose its .7.
    double clock = 1000.7;
    tools::ScheduleRefreshContext context()
    {
        tools::ScheduleRefreshContext c;
        c.durations = &durations;
        // Reads the member at each call, so a test can move the clock between refreshes. The
        // context points into the fixture and must not outlive it.
        c.now = [this] { return clock; };
        // Only the name decides, so made-up paths such as /p/a.vpls count as existing without any
        // file on disk, and so does /p/gone.vpls.
        c.fileExists = [](const QString& path) { return !path.contains(QStringLiteral("missing")); };
        return c;
    }
};

TEST_F(RefreshTest, UntimedFirstRowIsTimedAtNowAndKeepsIt)
{
    durations.figures[QStringLiteral("/p/a.vpls")] = {60};
    std::vector<PlaylistInfo> rows = tools::refreshSchedule({row(QStringLiteral("/p/a.vpls"))}, context());
    ASSERT_TRUE(rows[0].timed());
    EXPECT_EQ(*rows[0].startDateTime(), 1000.0);  // whole seconds, as the file keeps it
    // The first refresh left the row timed, so feeding its result back at a later clock must not
    // move the start to 5000.
    clock = 5000;
    rows = tools::refreshSchedule(rows, context());
    EXPECT_EQ(*rows[0].startDateTime(), 1000.0);
}

TEST_F(RefreshTest, UntimedRowsFollowAndOffsetsComeOut)
{
    const double ten = 36000;
    durations.figures[QStringLiteral("/p/hour.vpls")] = {3600};
    durations.figures[QStringLiteral("/p/half.vpls")] = {1800};
    durations.figures[QStringLiteral("/p/quarter.vpls")] = {900};
    std::vector<PlaylistInfo> rows = tools::refreshSchedule(
        {row(QStringLiteral("/p/hour.vpls"), ten), row(QStringLiteral("/p/hour.vpls")),
         row(QStringLiteral("/p/half.vpls")), row(QStringLiteral("/p/quarter.vpls"))},
        context());
    // Each untimed row starts where the row before it ends: 36000, then 39600 and 43200 after the
    // two hours, then 45000 after the half hour.
    const double starts[] = {ten, ten + 3600, ten + 7200, ten + 9000};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(*rows[i].startDateTime(), starts[i]) << i;
        EXPECT_EQ(rows[i].offset(), 0) << i;
        EXPECT_EQ(rows[i].offsetString().color, tools::offsetNeutralColor()) << i;
        // Only the first row may be timed; the followers get a start but stay untimed, so they
        // keep following when something above them changes.
        EXPECT_FALSE(rows[i].timed() && i > 0);
    }
    EXPECT_EQ(tools::computeTotalTime(rows), 3600 * 2 + 1800 + 900);

    // The offset is the first row's end minus the second row's start, and the text carries the
    // opposite sign. With the end at 39600 and a start at 39610 the offset is -10 and the text "+
    // 00:00:10". When the first row loops it fills that gap, so the number stays -10 but the text
    // shows zero. Differences below one second count as 0, even 0.9, so they are cut off and not
    // rounded.
    struct Case {
        double secondStart;  // relative to the first row's end
        bool firstLoops;
        double offset;
        const char* text;
    };
    const Case cases[] = {
        {10, false, -10, "+  00:00:10"}, {-10, false, 10, "-  00:00:10"}, {10, true, -10, "00:00:00"},
        {-0.5, false, 0, "00:00:00"},    {0.9, false, 0, "00:00:00"},     {-0.9, true, 0, "00:00:00"},
    };
    for (const Case& c : cases) {
        rows = tools::refreshSchedule(
            {row(QStringLiteral("/p/hour.vpls"), ten, c.firstLoops), row(QStringLiteral("/p/half.vpls"), ten + 3600 + c.secondStart)},
            context());
        EXPECT_EQ(rows[1].offset(), c.offset) << c.secondStart;
        EXPECT_EQ(rows[1].previousLooped(), c.firstLoops);
        EXPECT_EQ(rows[1].offsetString().text.toStdString(), c.text) << c.secondStart;
    }
}

TEST_F(RefreshTest, StatusesAndTheLastAudioLayout)
{
    QTemporaryDir dir;
    // The layout has to be a real file: the source below gives 100 s for it, so the 102 s expected
    // later can only come from reading its clips.
    const QString layout = dir.filePath(QStringLiteral("end.apls"));
    QFile file(layout);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>clips</key><array>
<dict><key>durationInSeconds</key><real>60</real></dict>
<dict><key>durationInSeconds</key><real>40</real><key>fadeOutDuration</key><real>20</real>
<key>mediaDurationInSeconds</key><real>50</real><key>inPointInSeconds</key><real>5</real></dict>
</array></dict></plist>
)");
    // Closing writes out the buffered bytes; the file object is still in scope when the refresh
    // reads the layout.
    file.close();
    // The four missing clips are set so that the OK status expected for the layout proves they are
    // ignored, while two are enough to mark gone.vpls.
    durations.figures[layout] = {100, false, 4};
    durations.figures[QStringLiteral("/p/gone.vpls")] = {30, false, 2};

    tools::ScheduleRefreshContext c = context();
    c.purge = true;
    std::vector<PlaylistInfo> rows = tools::refreshSchedule(
        {row(QStringLiteral("/p/missing.vpls"), 0), row(QStringLiteral("/p/gone.vpls")), row(layout)}, c);
    EXPECT_EQ(durations.purges, 3);
    EXPECT_EQ(rows[0].status(), PlaylistInfo::StatusMissingPlaylist);
    EXPECT_EQ(rows[1].status(), PlaylistInfo::StatusMissingClips);
    EXPECT_EQ(rows[2].status(), PlaylistInfo::StatusOK);  // a layout counts no missing clips
    // The second clip has 50 - 5 = 45 s of media left after its in point, so the smaller figure,
    // 42, is the one added to the first clip's 60.
    EXPECT_EQ(rows[2].duration(), 102.0);                 // 60 + min(45, 42)

    // Not when it loops, nor when it is not the last row: the cache's figure.
    rows = tools::refreshSchedule({row(layout, 0, true)}, context());
    EXPECT_EQ(rows[0].duration(), 100.0);
    rows = tools::refreshSchedule({row(layout, 0), row(QStringLiteral("/p/gone.vpls"))}, context());
    EXPECT_EQ(rows[0].duration(), 100.0);
}

// Statuses from real files through the duration cache: a missing playlist, a playlist of the
// playout program one of whose clips was removed, and a whole one.
TEST(RefreshStatuses, FromRealPlaylists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kept = dir.filePath(QStringLiteral("kept.mov"));
    const QString removed = dir.filePath(QStringLiteral("removed.mov"));
    // Opening for writing is enough to create each file; the clips stay empty, and their lengths
    // come from the playlists written below.
    for (const QString& media : {kept, removed}) {
        QFile file(media);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString script = dir.filePath(QStringLiteral("write.py"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Gives both media files the modification time that every clip entry records. Each clip
        // lasts 20 s, so whole.vpls adds up to 40 s and cut.vpls to 20 s once its second clip is
        // gone.
        file.write(R"PY(
import datetime, os, plistlib, sys
folder, kept, removed = sys.argv[1:4]
for m in (kept, removed):
    os.utime(m, (1600000000, 1600000000))
when = datetime.datetime.utcfromtimestamp(1600000000)
def clip(path):
    return {'File Name': os.path.basename(path), 'File Path': path, 'Last Modification Date': when,
            'File Duration': 20.0, 'In Point': 0.0, 'Out Point': 20.0, 'Duration': 20.0, 'Playback Mode': 0}
def playlist(name, clips):
    d = {'Document Settings': {'MIDI Channel for Button 0': 0}}
    for i, c in enumerate(clips):
        d['Clip %d' % i] = clip(c)
    with open(os.path.join(folder, name), 'wb') as f:
        plistlib.dump(d, f, fmt=plistlib.FMT_XML)
playlist('whole.vpls', [kept, kept])
playlist('cut.vpls', [kept, removed])
)PY");
    }
    const QString command = QStringLiteral("python3 '%1' '%2' '%3' '%4'").arg(script, dir.path(), kept, removed);
    ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0);
    // Must come after the script, which sets the times of both files and would fail if one were
    // already gone.
    ASSERT_TRUE(QFile::remove(removed));

    // An XML playlist that no repair makes readable: a red row with the reason, not 0 s OK.
    {
        QFile file(dir.filePath(QStringLiteral("hopeless.xpls")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The attribute value has no quotes, which is not well-formed XML.
        file.write("<list><playlistItem id=1><durationInSeconds>10.68</durationInSeconds></playlistItem></list>");
    }
    tools::CPlaylistDatabase database;
    tools::ScheduleRefreshContext context;
    context.durations = &database;
    context.purge = true;
    // With the clock at 0, each start equals the sum of the durations above it.
    context.now = [] { return 0.0; };
    const std::vector<PlaylistInfo> rows =
        tools::refreshSchedule({PlaylistInfo(dir.filePath(QStringLiteral("gone.vpls"))),
                                PlaylistInfo(dir.filePath(QStringLiteral("cut.vpls"))),
                                PlaylistInfo(dir.filePath(QStringLiteral("whole.vpls"))),
                                PlaylistInfo(dir.filePath(QStringLiteral("hopeless.xpls")))},
                               context);
    EXPECT_EQ(rows[3].status(), PlaylistInfo::StatusUnreadablePlaylist);
    EXPECT_EQ(rows[3].statusIcon(), QStringLiteral("unreadablePlaylist"));
    EXPECT_TRUE(rows[3].problem().startsWith(QStringLiteral("The XML playlist cannot be read"))) << rows[3].problem().toStdString();
    EXPECT_TRUE(rows[2].problem().isEmpty());
    EXPECT_EQ(rows[0].status(), PlaylistInfo::StatusMissingPlaylist);
    EXPECT_EQ(rows[0].duration(), 0.0);
    EXPECT_EQ(rows[1].status(), PlaylistInfo::StatusMissingClips);
    EXPECT_EQ(rows[1].duration(), 20.0);
    EXPECT_EQ(rows[2].status(), PlaylistInfo::StatusOK);
    EXPECT_EQ(rows[2].duration(), 40.0);
    // The missing playlist adds 0 s and the cut one its remaining 20 s, so the third row starts at
    // 20.
    EXPECT_EQ(*rows[2].startDateTime(), 20.0);
}

// The flag is false before the refresh begins, yet the first row is still completed: it is counted
// and has a start. The second row is returned too, but without a start.
TEST_F(RefreshTest, StopsAfterTheRowAtWhichItIsCancelled)
{
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    tools::ScheduleRefreshContext c = context();
    c.continueThread = &go;
    c.rowsDone = &done;
    const std::vector<PlaylistInfo> rows =
        tools::refreshSchedule({row(QStringLiteral("/p/a.vpls")), row(QStringLiteral("/p/b.vpls"))}, c);
    EXPECT_EQ(done.load(), 1);
    EXPECT_TRUE(rows[0].startDateTime());
    EXPECT_FALSE(rows[1].startDateTime());
}

}  // namespace
