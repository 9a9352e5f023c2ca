// A schedule row's texts and colours, its copies, and the duration cache.
#include "CPlaylistDatabase.h"
#include "PlaylistInfo.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using tools::PlaylistInfo;

// The printed sign is the opposite of the offset's: +5 gives "-  00:00:05" in the late colour, -65
// gives "+  00:01:05" in the gap colour, with two spaces after the sign.
TEST(PlaylistInfoTexts, OffsetTextColourAndSign)
{
    struct Case {
        double offset;
        bool previousLooped;
        const char* text;
        QColor color;
    };
    // Offsets under a second stay neutral and unsigned: 0.9 rounds to 00:00:01 while 0.5 goes down
    // to 00:00:00. A looping previous row turns a gap of 65 s neutral but leaves a late row of 10
    // s late. 90000 s is 25 hours, so hours run past a day.
    const Case cases[] = {
        {5, false, "-  00:00:05", tools::offsetLateColor()},
        {10, true, "-  00:00:10", tools::offsetLateColor()},
        {-65, false, "+  00:01:05", tools::offsetGapColor()},
        {-10, false, "+  00:00:10", tools::offsetGapColor()},
        {-65, true, "00:00:00", tools::offsetNeutralColor()},
        {0.9, false, "00:00:01", tools::offsetNeutralColor()},
        {-0.9, false, "00:00:00", tools::offsetNeutralColor()},
        {0.5, false, "00:00:00", tools::offsetNeutralColor()},
        {0, false, "00:00:00", tools::offsetNeutralColor()},
        {90000, false, "-  25:00:00", tools::offsetLateColor()},
    };
    for (const Case& c : cases) {
        PlaylistInfo row;
        row.setOffset(c.offset);
        row.setPreviousLooped(c.previousLooped);
        const tools::ColoredText text = row.offsetString();
        EXPECT_EQ(text.text.toStdString(), c.text) << c.offset;
        EXPECT_EQ(text.color, c.color) << c.offset;
    }
}

TEST(PlaylistInfoTexts, DurationsOfADayOrMoreShowTheirHours)
{
    PlaylistInfo row;
    // 3725 is 1 * 3600 + 2 * 60 + 5.
    row.setDuration(3725);
    EXPECT_EQ(row.durationString(), QStringLiteral("01:02:05"));
    row.setDuration(26 * 3600 + 5);
    EXPECT_EQ(row.durationString(), QStringLiteral("26:00:05"));
}

TEST(PlaylistInfoTexts, StatusIconsNamesAndSettings)
{
    PlaylistInfo row(QStringLiteral("/media/shows/Evening.vpls"));
    // The index is the status value, so the names must stay in the order of the status numbers.
    const char* icons[] = {"playlistOK", "missingPlaylist", "missingClip", "clipCut", "unreadablePlaylist", "empty"};
    for (int status = 0; status < 6; ++status) {
        row.setStatus(status);
        EXPECT_EQ(row.statusIcon().toStdString(), icons[status]);
    }
    EXPECT_EQ(row.filename(), QStringLiteral("Evening.vpls"));
    // The path comes back as written, with its ".." kept.
    EXPECT_EQ(PlaylistInfo::urlWithPathWhileResolvingAlias(QStringLiteral("/a/../b.vpls")),
              QStringLiteral("/a/../b.vpls"));

    row.setDuration(12.5);
    row.setLoop(true);
    QVariantMap settings = row.settingsDictionary();
    EXPECT_EQ(settings.value(QStringLiteral("URL")).toString(), row.path());
    EXPECT_EQ(settings.value(QStringLiteral("Duration")).toDouble(), 12.5);
    // A row without a start leaves the key out instead of storing an empty date.
    EXPECT_FALSE(settings.contains(QStringLiteral("Start Date Time")));
    EXPECT_TRUE(settings.value(QStringLiteral("Loop")).toBool());
    EXPECT_FALSE(settings.value(QStringLiteral("Timed")).toBool());
    row.setStartDateTime(1000.0);
    row.setTimed(true);
    settings = row.settingsDictionary();
    EXPECT_EQ(settings.value(QStringLiteral("Start Date Time")).toDateTime().toSecsSinceEpoch(), 1000);

    // These values differ from the defaults, so that the checks below show which ones a copy
    // carries and which it resets.
    row.setStatus(2);
    row.setWrong(true);
    row.setPreviousLooped(true);
    row.setOffset(4);
    const PlaylistInfo copy = row.copy();
    EXPECT_EQ(copy.path(), row.path());
    EXPECT_EQ(copy.duration(), 12.5);
    EXPECT_EQ(copy.startDateTime(), row.startDateTime());
    EXPECT_EQ(copy.offset(), 4);
    EXPECT_TRUE(copy.loop());
    EXPECT_TRUE(copy.timed());
    // The offset of 4 is carried over, but status, wrong and previousLooped start afresh in a
    // copy.
    EXPECT_EQ(copy.status(), 0);
    EXPECT_FALSE(copy.wrong());
    EXPECT_FALSE(copy.previousLooped());
}

TEST(PlaylistDatabase, CachesByPathUntilPurged)
{
    int reads = 0;
    // This reader stands in for the file and counts its calls. It answers the length of the path,
    // so "/p/a.vpls" gives 9.
    tools::CPlaylistDatabase database({}, [&](const QString& path, QString*) {
        ++reads;
        tools::PlaylistDuration answer;
        answer.duration = path.size();
        answer.missingItems = 3;
        answer.containsLoopingClip = true;
        return answer;
    });
    bool looping = false;
    int32_t missing = 0;
    EXPECT_EQ(database.playlistDuration(QStringLiteral("/p/a.vpls"), &looping, &missing), 9.0);
    EXPECT_TRUE(looping);
    EXPECT_EQ(missing, 3);
    // Cleared so that the second call has to write both outputs again; stale values would hide a
    // hit that sets nothing.
    looping = false;
    missing = 0;
    EXPECT_EQ(database.playlistDuration(QStringLiteral("/p/a.vpls"), &looping, &missing), 9.0);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(looping);  // a hit answers what the miss did
    EXPECT_EQ(missing, 3);
    // Stored by the path as given.
    database.playlistDuration(QStringLiteral("/p/./a.vpls"), &looping, &missing);
    EXPECT_EQ(reads, 2);
    database.purgeDatabase();
    // The same path as the first call is read again, since purging emptied the cache.
    database.playlistDuration(QStringLiteral("/p/a.vpls"), &looping, &missing);
    EXPECT_EQ(reads, 3);
}

TEST(PlaylistDatabase, AudioLayoutsSumTheirClipsAndUnreadableFilesGiveNothing)
{
    QTemporaryDir dir;
    const QString layout = dir.filePath(QStringLiteral("layout.apls"));
    QFile file(layout);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The two clips sum to 60 + 40.5 = 100.5 s.
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>clips</key><array>
<dict><key>durationInSeconds</key><real>60</real></dict>
<dict><key>durationInSeconds</key><real>40.5</real></dict>
</array></dict></plist>
)");
    file.close();
    tools::CPlaylistDatabase database;
    bool looping = false;
    // A value no clip explains, so that the 0 below must have been written by the call.
    int32_t missing = 7;
    EXPECT_EQ(database.playlistDuration(layout, &looping, &missing), 100.5);
    EXPECT_EQ(missing, 0);
    EXPECT_FALSE(looping);
    // Absent files of both extensions must overwrite the outputs, not just answer a duration of 0.
    for (const QString& path : {dir.filePath(QStringLiteral("none.vpls")), dir.filePath(QStringLiteral("none.apls"))}) {
        looping = true;
        missing = 7;
        EXPECT_EQ(database.playlistDuration(path, &looping, &missing), 0.0);
        EXPECT_EQ(missing, 0);
        EXPECT_FALSE(looping);
    }
}

}  // namespace
