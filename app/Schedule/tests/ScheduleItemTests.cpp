// Schedule items on recording fake documents and a counting playlist database.
#include "CScheduleItem.h"
#include "ScheduleFakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace schedule {
namespace {

using test::FakeDocument;

// Takes schedule items through their life: built from a schedule line, checked for validity,
// opened, cued, started and closed. The fake documents write down calls made on them, and the
// tests compare those lists, order included, so reordering the calls in the item fails here. The
// fixture owns the playlist file, the documents, the durations and the log, and items reach them
// through what services() hands over. Opening has to come before cueing or starting, which fail
// otherwise.
class ScheduleItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useFixedTimeZone();
        ASSERT_TRUE(folder.isValid());
        path = test::makePlaylistFile(QDir(folder.path()), QStringLiteral("Morning News.vpls"));
        durations.set(path, 120.0, 2);
    }

    ScheduleItemServices services()
    {
        return {&documents, &durations, [this](const QString& line) { log << line; }, {}};
    }
    CScheduleItem item(const QString& loop = QStringLiteral("0"))
    {
        return CScheduleItem(QStringLiteral("2014-03-05\t21:00:00\t") + path + u'\t' + loop, services());
    }

    QTemporaryDir folder;
    QString path;
    test::FakeDocuments documents;
    test::CountingDurations durations;
    QStringList log;
};

TEST_F(ScheduleItemTest, ValidityNeedsTheFileAndThirtySeconds)
{
    struct Case {
        double seconds;
        bool valid;
    };
    // The limit is inclusive: 30.0 passes and 29.9 does not. An invalid item still reports its
    // real duration.
    for (const Case c : {Case{29.9, false}, Case{30.0, true}, Case{0.0, false}, Case{3600.0, true}}) {
        SCOPED_TRACE(c.seconds);
        durations.set(path, c.seconds);
        CScheduleItem i = item();
        EXPECT_EQ(i.isValid(), c.valid);
        EXPECT_EQ(i.duration(), c.seconds);
    }
    CScheduleItem missing(QStringLiteral("\t\t") + folder.filePath(QStringLiteral("gone.vpls")) + QStringLiteral("\t0"),
                          services());
    EXPECT_FALSE(missing.isValid());
    EXPECT_TRUE(missing.hasURL());
    EXPECT_EQ(missing.playlistNameString(), QStringLiteral("gone"));

    // Three fields are too few, so the whole line is dropped: the good date and the existing path
    // in it are not used, and opening fails.
    CScheduleItem empty(QStringLiteral("2014-03-05\t21:00:00\t") + path, services());
    EXPECT_FALSE(empty.isValid());
    EXPECT_FALSE(empty.hasURL());
    EXPECT_FALSE(empty.hasStartDateTime());
    EXPECT_TRUE(empty.playlistURLString().isEmpty());
    EXPECT_FALSE(empty.openScheduledPlaylist());
}

TEST_F(ScheduleItemTest, DurationIsAskedAgainOnlyWhileZero)
{
    durations.set(path, 0.0);
    CScheduleItem i = item();
    // Counted from here, so that questions asked while the item was built do not matter.
    const int first = durations.timesAsked(path);
    EXPECT_EQ(i.duration(), 0.0);
    EXPECT_EQ(durations.timesAsked(path), first + 1);
    durations.set(path, 45.0, 3);
    EXPECT_EQ(i.duration(), 45.0);
    EXPECT_EQ(i.missingClips(), 3);
    EXPECT_EQ(i.duration(), 45.0);
    // Two questions for three calls of duration(): one got 0.0, one got 45.0, and the last was
    // answered from the kept value. missingClips() came with the same answer and asked nothing.
    EXPECT_EQ(durations.timesAsked(path), first + 2);
}

TEST_F(ScheduleItemTest, PresentationOfTheStart)
{
    CScheduleItem i = item(QStringLiteral("1"));
    EXPECT_EQ(i.startTimeString(), QStringLiteral("21:00:00"));
    EXPECT_EQ(i.startDateString(QStringLiteral("%d/%m  %H:%M:%S (%a)")), QStringLiteral("05/03  21:00:00 (Wed)"));
    EXPECT_EQ(i.playlistNameString(), QStringLiteral("Morning News"));
    EXPECT_EQ(i.playlistURLString(), path);
    EXPECT_TRUE(i.shouldLoop());
    CScheduleItem untimed(QStringLiteral("\t\t") + path + QStringLiteral("\t0"), services());
    EXPECT_TRUE(untimed.startTimeString().isEmpty());
    EXPECT_TRUE(untimed.startDateString(QStringLiteral("%H")).isEmpty());
}

TEST_F(ScheduleItemTest, OpenReusesAnOpenDocumentAndMarksIt)
{
    documents.openDocument(path);
    documents.opened.clear();
    CScheduleItem i = item(QStringLiteral("1"));
    EXPECT_TRUE(i.openScheduledPlaylist());
    EXPECT_TRUE(documents.opened.isEmpty()); // taken from the controller, not opened again
    auto d = documents.document(path);
    EXPECT_EQ(i.playlistDocument(), d);
    EXPECT_TRUE(i.alreadyOpened());
    EXPECT_FALSE(i.shouldBeSkipped());
    EXPECT_EQ(d->calls, (QStringList{"used 1", "loop 1", "unedited"}));
    EXPECT_TRUE(i.isOpen());
}

TEST_F(ScheduleItemTest, OpenFailuresAndAllOfflineAreSkipped)
{
    documents.offlineClips[path] = {true, true};
    CScheduleItem offline = item();
    // A true result does not mean the playlist can play: with both clips offline it is closed
    // again, so shouldBeSkipped() has to be asked as well.
    EXPECT_TRUE(offline.openScheduledPlaylist()); // opened, then closed at once
    EXPECT_TRUE(offline.shouldBeSkipped());
    EXPECT_EQ(documents.closed, QStringList{path});
    EXPECT_FALSE(offline.isOpen());

    documents.offlineClips[path] = {};
    // An empty clip list counts as all offline. The left side of && runs first, so the second
    // closing has happened when the size is read.
    EXPECT_TRUE(item().openScheduledPlaylist() && documents.closed.size() == 2); // no clip at all

    documents.unopenable << path;
    CScheduleItem refused = item();
    EXPECT_FALSE(refused.openScheduledPlaylist());
    EXPECT_TRUE(refused.shouldBeSkipped());
    EXPECT_FALSE(refused.alreadyOpened());
}

TEST_F(ScheduleItemTest, CueStartAndUncue)
{
    CScheduleItem i = item();
    EXPECT_FALSE(i.cueScheduledPlaylist()); // not opened
    EXPECT_FALSE(i.startScheduledPlaylist());
    EXPECT_TRUE(i.shouldBeSkipped());
    EXPECT_FALSE(i.startScheduledPlaylistAtPosition(10.0, false));

    // The first online clip is at index 1, which is the first number in the start call recorded
    // below.
    documents.offlineClips[path] = {true, false, false};
    ASSERT_TRUE(i.openScheduledPlaylist());
    auto d = documents.document(path);
    d->calls.clear();
    EXPECT_TRUE(i.cueScheduledPlaylist());
    EXPECT_TRUE(i.alreadyCued());
    EXPECT_TRUE(i.isCuedPlaylist());
    EXPECT_EQ(d->calls, (QStringList{"lock 1", "loadAsNext"}));
    i.unCueScheduledPlaylist();
    EXPECT_FALSE(i.alreadyCued());
    EXPECT_FALSE(d->loadedAsNext);
    EXPECT_FALSE(d->usedByScheduler);

    d->calls.clear();
    EXPECT_TRUE(i.startScheduledPlaylist());
    // A plain start marks and locks the document after starting it; the start at a position
    // further down does both beforehand.
    EXPECT_EQ(d->calls, (QStringList{"start 1 0 0 1", "used 1", "lock 1"}));
    EXPECT_TRUE(i.alreadyStarted());

    d->loadAsNextAnswer = false;
    EXPECT_FALSE(i.cueScheduledPlaylist());
    EXPECT_FALSE(i.alreadyCued());

    d->calls.clear();
    EXPECT_TRUE(i.startScheduledPlaylistAtPosition(300.0, true));
    EXPECT_EQ(d->calls, (QStringList{"used 1", "lock 1", "startAt 300 1 1"}));
    d->startAtAnswer = false;
    // A refused start also takes away the started mark left by the earlier one.
    EXPECT_FALSE(i.startScheduledPlaylistAtPosition(5.0, false));
    EXPECT_FALSE(i.alreadyStarted());
}

TEST_F(ScheduleItemTest, StartWithoutOnlineClipLogsClosesAndSkips)
{
    CScheduleItem i = item();
    ASSERT_TRUE(i.openScheduledPlaylist());
    auto d = documents.document(path);
    d->offline = {true}; // went offline since the opening
    d->calls.clear();
    EXPECT_FALSE(i.startScheduledPlaylist());
    EXPECT_TRUE(i.shouldBeSkipped());
    EXPECT_TRUE(log.contains(QStringLiteral("No online clip found in playlist '") + path + u'\''));
    // No start appears in the list: with no clip online, the document is asked to close without
    // having been started.
    EXPECT_EQ(d->calls, (QStringList{"absoluteStart 0", "requestClose"}));
    EXPECT_FALSE(i.alreadyOpened());
}

TEST_F(ScheduleItemTest, CloseRequestsOnlyWhenAskedAndNotYetRequested)
{
    CScheduleItem i = item();
    i.closeScheduledPlaylist(true); // nothing open: nothing happens
    ASSERT_TRUE(i.openScheduledPlaylist());
    auto d = documents.document(path);
    d->calls.clear();
    i.closeScheduledPlaylist(false);
    EXPECT_EQ(d->calls, QStringList{"absoluteStart 0"});
    EXPECT_FALSE(i.alreadyOpened());
    EXPECT_EQ(i.playlistDocument(), d); // the reference is kept
    i.closeScheduledPlaylist(true);
    i.closeScheduledPlaylist(true);
    // The two calls made with true reach the document as one request, because the first is still
    // pending.
    EXPECT_EQ(d->count(QStringLiteral("requestClose")), 1);

    // An item that never opened takes the document the controller holds.
    CScheduleItem other = item();
    other.closeScheduledPlaylist(false);
    // A close request alone does not remove the document, so the controller can still hand it out.
    EXPECT_EQ(other.playlistDocument(), d);
}

TEST_F(ScheduleItemTest, DoubleClickShowsTheDocumentUnmarked)
{
    CScheduleItem i = item(QStringLiteral("1"));
    i.doubleClick();
    auto d = documents.document(path);
    ASSERT_TRUE(d);
    EXPECT_EQ(documents.opened, QStringList{path});
    // The list lacks the used entry that openScheduledPlaylist() leaves, so a document shown by
    // hand is not taken for one the scheduler is using.
    EXPECT_EQ(d->calls, (QStringList{"loop 1", "unedited"}));
    EXPECT_FALSE(i.alreadyOpened());
    EXPECT_FALSE(d->usedByScheduler);
    i.setShouldLoop(false);
    EXPECT_FALSE(d->loop);
}

} // namespace
} // namespace schedule
