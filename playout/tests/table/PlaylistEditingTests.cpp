// The editing of a playlist document: files, folders and dropped playlists, the pasteboard forms,
// drops within and between documents, shuffle, the start-timecode re-sort, replace, the
// missing-clip check and the values the table shows by column.
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <cstdio>

#include "CVideoPlayer.h"
#include "PlaylistArtwork.h"
#include "PlaylistPasteboard.h"
#include "PlistlibReader.h"
#include "TableFixture.h"

using namespace playout;
using namespace tabletest;

namespace {

using Names = std::vector<std::string>;

std::unique_ptr<QMimeData> filesPasteboard(const QStringList& paths) {
    auto m = std::make_unique<QMimeData>();
    pasteboard::writeFileNames(*m, paths);
    return m;
}

// What Python's plistlib reads from a file holding an array: "type,type,..." or the error's name.
std::string plistlibArrayTypes(const QString& path) {
    return printWithPlistlib("','.join(type(v).__name__+(':'+str(v.get('File Name','')) if isinstance(v,dict) else ':'+str(v)) for v in p)", path);
}

class Editing : public TableTest {
protected:
    // A document holding clips of the fixture movie named by `clipNames`, in order.
    CVideoPlaylistDocument& documentWith(const std::vector<QString>& clipNames, documenttest::RecordingView& v) {
        CVideoPlaylistDocument& d = newDocumentWithView(v);
        std::vector<CPlaylistItemPtr> clips;
        for (const QString& n : clipNames) clips.push_back(movieClip(n));
        d.setPlaylistArray(clips);
        return d;
    }
};

}  // namespace

// A folder dropped with nested folders, a file that is no movie, a dot-file, an unreadable folder
// and a link back to an ancestor: every movie once, depth first in case-insensitive name order, at
// consecutive rows from the drop row, with nothing left for the failures.
TEST_F(Editing, AFolderAddsEveryMovieOnceDepthFirstInNameOrder) {
    const QString root = QString::fromStdString(folder) + QStringLiteral("/Drop");
    movie(QStringLiteral("Drop/b.mov"));
    movie(QStringLiteral("Drop/A.mov"));
    movie(QStringLiteral("Drop/c/2.mov"));
    movie(QStringLiteral("Drop/c/1.mov"));
    movie(QStringLiteral("Drop/C0/x.mov"));
    movie(QStringLiteral("Drop/c/deep/z.mov"));
    textFile(QStringLiteral("Drop/c/broken.mov"));
    textFile(QStringLiteral("Drop/.hidden"));
    movie(QStringLiteral("Drop/locked/secret.mov"));
    ::chmod((root + QStringLiteral("/locked")).toLocal8Bit().constData(), 0);
    ASSERT_EQ(::symlink("..", (root + QStringLiteral("/c/up")).toLocal8Bit().constData()), 0);
    const bool unreadable = ::access((root + QStringLiteral("/locked")).toLocal8Bit().constData(), R_OK) != 0;

    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = documentWith({QStringLiteral("first"), QStringLiteral("last")}, v);
    EXPECT_TRUE(d.acceptDrop(*filesPasteboard({root}), 1, false));
    ::chmod((root + QStringLiteral("/locked")).toLocal8Bit().constData(), 0755);

    Names expected = {"first", "A", "b", "1", "2", "z", "x"};
    if (!unreadable) expected.push_back("secret");  // root reads every folder
    expected.push_back("last");
    EXPECT_EQ(names(d), expected);
    EXPECT_TRUE(d.isEdited());
    EXPECT_EQ(v.count, QStringLiteral("%1 item(s) in list").arg(expected.size()));
}

// Dropped file names are added sorted case-insensitively; a row past the end appends; remote URLs
// are not taken, and a drop of nothing that can be read is refused.
TEST_F(Editing, DroppedFileNamesAreSortedAndOnlyLocalFilesCount) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = documentWith({QStringLiteral("one")}, v);
    const QStringList paths = {movie(QStringLiteral("files/beta.mov")), movie(QStringLiteral("files/Alpha.mov")),
                               movie(QStringLiteral("files/gamma.mov"))};
    EXPECT_TRUE(d.acceptDrop(*filesPasteboard(paths), 99, false));
    EXPECT_EQ(names(d), (Names{"one", "Alpha", "beta", "gamma"}));

    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/clip.mov"))});
    EXPECT_EQ(d.validateDrop(remote, 0, false, false), Qt::IgnoreAction);
    EXPECT_FALSE(d.acceptDrop(remote, 0, false));
    QMimeData garbage;
    garbage.setData(pasteboard::kPlaylistItemsDragInfoType, "<plist><array><dict>");
    CVideoPlaylistDocument::currentDraggingSource = nullptr;
    EXPECT_FALSE(d.acceptDrop(garbage, 0, false));
    EXPECT_FALSE(d.pasteRows(garbage));
    EXPECT_EQ(d.numberOfRowsInTableView(), 4);
}

// A dropped playlist file adds its clips "Clip 0", "Clip 1", ... up to the first missing key; a
// "vpls" that holds no playlist adds nothing and still counts as handled.
TEST_F(Editing, ADroppedPlaylistAddsItsClipsUpToTheFirstGap) {
    const QString a = movie(QStringLiteral("pl/a.mov")), b = movie(QStringLiteral("pl/b.mov")),
                  c = movie(QStringLiteral("pl/c.mov"));
    auto entry = [](const QString& path) {
        return QStringLiteral("<dict><key>File Path</key><string>%1</string></dict>").arg(path);
    };
    const QString playlist = textFile(
        QStringLiteral("pl/list.vpls"),
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                        "<key>Clip 0</key>%1<key>Clip 1</key>%2<key>Clip 3</key>%3</dict></plist>")
             .arg(entry(a), entry(b), entry(c)))
            .toUtf8());
    const QString garbage = textFile(QStringLiteral("pl/garbage.vpls"), "\x01\x02 not a list");

    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = documentWith({QStringLiteral("x")}, v);
    EXPECT_TRUE(d.addFileToPlaylist(playlist, 0));
    EXPECT_EQ(names(d), (Names{"a", "b", "x"}));
    EXPECT_TRUE(d.addFileToPlaylist(garbage, 0));
    EXPECT_TRUE(d.addDroppedPlaylist(garbage, 0));
    EXPECT_EQ(d.numberOfRowsInTableView(), 3);
    EXPECT_FALSE(d.addDroppedPlaylist(a, 0));  // not a playlist file
    EXPECT_FALSE(d.addFileToPlaylist(textFile(QStringLiteral("pl/notes.txt")), 0));

    // Inside a dropped folder, the files after a playlist file go after all of its clips.
    const QString inside = QString::fromStdString(folder) + QStringLiteral("/mixed");
    movie(QStringLiteral("mixed/1.mov"));
    QFile::copy(playlist, inside + QStringLiteral("/2.vpls"));
    movie(QStringLiteral("mixed/3.mov"));
    CVideoPlaylistDocument& mixed = newDocumentWithView(v);
    mixed.addFilesAndDirectoriesToPlaylist({inside}, 0);
    EXPECT_EQ(names(mixed), (Names{"1", "a", "b", "3"}));
}

// Copy writes the rows, the clips' dictionaries and their file names; another document pastes the
// clips after its selected row (or at the end without one). Cut removes what it copied, clear
// removes without copying, and a pasteboard without clips is refused.
TEST_F(Editing, CopyAndPasteBetweenDocuments) {
    documenttest::RecordingView v1, v2;
    CVideoPlaylistDocument& source = documentWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, v1);
    CVideoPlaylistDocument& target = documentWith({QStringLiteral("x"), QStringLiteral("y")}, v2);

    QMimeData board;
    source.copyRows({0, 2}, board);
    EXPECT_EQ(pasteboard::readRows(board), (QList<int>{0, 2}));
    EXPECT_EQ(pasteboard::readFileNames(board),
              (QStringList{source.objectAtIndex(0)->path(), source.objectAtIndex(2)->path()}));
    EXPECT_EQ(CVideoPlaylistDocument::moveRow, -1);  // two rows
    const QString dump = QString::fromStdString(folder) + QStringLiteral("/board.plist");
    {
        QFile f(dump);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(board.data(pasteboard::kPlaylistItemsDragInfoType));
    }
    const std::string aName = source.objectAtIndex(0)->filename().toStdString();
    const std::string cName = source.objectAtIndex(2)->filename().toStdString();
    EXPECT_EQ(plistlibArrayTypes(dump), "dict:" + aName + ",dict:" + cName);

    v2.selection = {0};
    EXPECT_TRUE(target.pasteRows(board));
    EXPECT_EQ(names(target), (Names{"x", "a", "c", "y"}));
    v2.selection.clear();
    EXPECT_TRUE(target.pasteRows(board));
    EXPECT_EQ(names(target), (Names{"x", "a", "c", "y", "a", "c"}));
    EXPECT_NE(target.objectAtIndex(1).get(), source.objectAtIndex(0).get());
    EXPECT_NE(target.objectAtIndex(1)->uniqueIndex(), source.objectAtIndex(0)->uniqueIndex());

    QMimeData none;
    none.setText(QStringLiteral("text only"));
    EXPECT_FALSE(target.pasteRows(none));
    EXPECT_EQ(target.numberOfRowsInTableView(), 6);
}

// Drops of rows within a document and between documents, one case a row.
TEST_F(Editing, RowDropsWithinAndBetweenDocuments) {
    struct Case {
        const char* what;
        std::vector<int> dragged;
        int row;
        bool ontoRow, ctrl;
        Qt::DropAction validated;
        bool accepted;
        Names after;
    };
    const Case cases[] = {
        {"two rows in their own document", {0, 1}, 3, false, false, Qt::MoveAction, false, {"a", "b", "c", "d"}},
        {"one row onto its own place", {1}, 1, false, false, Qt::IgnoreAction, false, {"a", "b", "c", "d"}},
        {"one row onto a row", {1}, 2, true, false, Qt::IgnoreAction, false, {"a", "b", "c", "d"}},
        {"a row moved down", {0}, 3, false, false, Qt::MoveAction, true, {"b", "c", "a", "d"}},
        {"a row moved to the end", {0}, 4, false, false, Qt::MoveAction, true, {"b", "c", "d", "a"}},
        {"a row moved up", {3}, 1, false, false, Qt::MoveAction, true, {"a", "d", "b", "c"}},
        {"Ctrl copies", {1}, 3, false, true, Qt::CopyAction, true, {"a", "b", "c", "b", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        documenttest::RecordingView v;
        CVideoPlaylistDocument& d =
            documentWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, v);
        const std::vector<CPlaylistItemPtr> before = d.playlistArray();
        QMimeData board;
        ASSERT_TRUE(d.writeRowsToPasteboard(QList<int>(c.dragged.begin(), c.dragged.end()), board));
        EXPECT_EQ(d.validateDrop(board, c.row, c.ontoRow, c.ctrl), c.validated);
        if (c.validated != Qt::IgnoreAction || c.dragged.size() > 1) {
            EXPECT_EQ(d.acceptDrop(board, c.row, c.ctrl), c.accepted);
        }
        EXPECT_EQ(names(d), c.after);
        EXPECT_EQ(CVideoPlaylistDocument::moveRow, c.validated == Qt::IgnoreAction ? c.dragged.front() : -1);
        if (c.ctrl) {
            EXPECT_NE(d.objectAtIndex(3).get(), before[1].get());
            EXPECT_NE(d.objectAtIndex(3)->uniqueIndex(), before[1]->uniqueIndex());
        } else {
            // Moves keep the objects.
            for (const CPlaylistItemPtr& clip : before) EXPECT_GE(d.findItemIndexInPlaylist(clip.get()), 0);
        }
        CVideoPlaylistDocument::moveRow = -1;
    }

    // From another document: each dictionary a new clip at consecutive rows; at -1 appended as
    // loaded, without a fresh check of the file.
    documenttest::RecordingView v1, v2;
    CVideoPlaylistDocument& source = documentWith({QStringLiteral("p"), QStringLiteral("q")}, v1);
    CVideoPlaylistDocument& target = documentWith({QStringLiteral("x"), QStringLiteral("y")}, v2);
    QMimeData board;
    ASSERT_TRUE(source.writeRowsToPasteboard({0, 1}, board));
    EXPECT_EQ(target.validateDrop(board, 1, false, false), Qt::CopyAction);
    EXPECT_EQ(target.validateDrop(board, 1, true, false), Qt::CopyAction);
    EXPECT_TRUE(target.acceptDrop(board, 1, false));
    EXPECT_EQ(names(target), (Names{"x", "p", "q", "y"}));
    EXPECT_TRUE(target.acceptDrop(board, -1, false));
    EXPECT_EQ(names(target), (Names{"x", "p", "q", "y", "p", "q"}));
    EXPECT_EQ(names(source), (Names{"p", "q"}));
    EXPECT_EQ(checked.alerts().size(), 0u);
}

// A locked clip is not dragged ("Locked item"); a clip locked after its drag began is not moved:
// the drop answers NO and no clip stands twice.
TEST_F(Editing, LockedClipsAreNeitherDraggedNorMoved) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = documentWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, v);
    d.objectAtIndex(1)->incrementLockedCount();
    QMimeData refused;
    EXPECT_FALSE(d.writeRowsToPasteboard({0, 1}, refused));
    ASSERT_EQ(checked.alerts().size(), 1u);
    EXPECT_EQ(checked.alerts()[0].title, QStringLiteral("Locked item"));
    EXPECT_EQ(checked.alerts()[0].text, QStringLiteral("You cannot drag a playing or locked item."));
    EXPECT_EQ(checked.alerts()[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(refused.formats().isEmpty());
    d.objectAtIndex(1)->decrementLockedCount();

    QMimeData board;
    ASSERT_TRUE(d.writeRowsToPasteboard({0}, board));
    d.objectAtIndex(0)->incrementLockedCount();  // the engine took it meanwhile
    EXPECT_FALSE(d.acceptDrop(board, 3, false));
    EXPECT_EQ(names(d), (Names{"a", "b", "c"}));
    EXPECT_FALSE(d.didDepositRow(0, 2, false));
    EXPECT_EQ(names(d), (Names{"a", "b", "c"}));
    EXPECT_EQ(checked.heldAtAlert, 0);
}

// Shuffle draws 3 x n pairs: one clip makes 3 draws of two and no exchange; n clips keep the same
// objects and the current index still names the clip on air.
TEST_F(Editing, ShuffleKeepsTheClipsAndTheClipOnAir) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& one = newDocumentWithView(v);
    one.setPlaylistArray({clip("solo", 1)});
    int draws = 0;
    one.randomize([&draws] { return static_cast<unsigned>(draws++); });
    EXPECT_EQ(draws, 6);
    EXPECT_EQ(filenames(one), (Names{"solo"}));

    CVideoPlaylistDocument& d = newDocumentWithView(v);
    const std::vector<CPlaylistItemPtr> clips = fill(d, {1, 2, 3, 4, 5, 6});
    d.itemHasStartedPlayingBack(clips[2]);
    ASSERT_EQ(d.currentItemIndex(), 2);
    unsigned seed = 7;
    draws = 0;
    d.randomize([&] {
        ++draws;
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    });
    EXPECT_EQ(draws, 36);
    std::vector<CPlaylistItemPtr> after = d.playlistArray();
    EXPECT_NE(after, clips);
    EXPECT_EQ(after[static_cast<std::size_t>(d.currentItemIndex())], clips[2]);
    std::sort(after.begin(), after.end());
    std::vector<CPlaylistItemPtr> sorted = clips;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(after, sorted);
    EXPECT_TRUE(d.isEdited());
}

// Editing a start timecode re-sorts the playlist at once only with timecode start on, and the
// current index follows the clip on air.
TEST_F(Editing, StartTimecodeEditResortsOnlyWithTimecodeStart) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = newDocumentWithView(v);
    const std::vector<CPlaylistItemPtr> clips = fill(d, {1, 1, 1});
    for (int i = 0; i < 3; ++i) clips[static_cast<std::size_t>(i)]->setStartTimeCode(100 + i);
    d.setObjectValueForTableColumn(500.0, QStringLiteral("AutoStartTC"), 0);
    EXPECT_EQ(filenames(d), (Names{"a", "b", "c"}));
    EXPECT_EQ(clips[0]->startTimeCode(), 500.0);

    d.setTimeCodeStart(true);
    d.itemHasStartedPlayingBack(clips[1]);
    ASSERT_EQ(d.currentItemIndex(), 1);
    const int reloads = v.reloads;
    d.setObjectValueForTableColumn(50.0, QStringLiteral("AutoStartTC"), 2);
    EXPECT_EQ(filenames(d), (Names{"c", "b", "a"}));
    EXPECT_EQ(d.currentItemIndex(), 1);
    EXPECT_GT(v.reloads, reloads);
    d.setObjectValueForTableColumn(40.0, QStringLiteral("AutoStartTC"), 1);
    EXPECT_EQ(filenames(d), (Names{"b", "c", "a"}));
    EXPECT_EQ(d.currentItemIndex(), 0);

    d.setObjectValueForTableColumn(false, QStringLiteral("Logo"), 0);
    EXPECT_FALSE(clips[1]->shouldOverlayLogo());
    d.setObjectValueForTableColumn(QStringLiteral("Station.png"), QStringLiteral("LogoFilename"), 0);
    EXPECT_EQ(clips[1]->overlayLogoFilename(), QStringLiteral("Station.png"));
    d.stopAutoStartMode();
}

// The values of each column for a clip in each state, with thumbnails on and off.
TEST_F(Editing, ColumnValuesByStateAndThumbnails) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = newDocumentWithView(v);
    const std::vector<CPlaylistItemPtr> clips = fill(d, {10, 20, 30, 40, 50, 60, 70, 80});
    // 0 on air, 1 locked, 2 offline, 3..7 behaviours 0..4
    for (int i = 0; i < 5; ++i) clips[static_cast<std::size_t>(3 + i)]->setPlaybackMode(i);
    clips[1]->incrementLockedCount();
    clips[2]->setIsOffline(true);
    clips[0]->setIsPlaying(true);
    QImage thumb(8, 6, QImage::Format_RGB32);
    thumb.fill(Qt::blue);
    for (const CPlaylistItemPtr& c : clips) c->setThumbnail(thumb);

    auto status = [&](int row) { return d.statusImageIndex(row); };
    d.setShowThumbnails(false);
    const int expected[] = {0, 1, -1, -1, 7, 4, 6, 5};
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(status(row), expected[row]);
        const QVariant value = d.objectValueForTableColumn(QStringLiteral("Status"), row);
        if (expected[row] < 0)
            EXPECT_FALSE(value.isValid());
        else
            EXPECT_EQ(value.value<QImage>(), playlistArtwork(statusImageNames().at(expected[row])));
        EXPECT_FALSE(d.objectValueForTableColumn(QStringLiteral("Thumbnail"), row).isValid());
        EXPECT_EQ(d.objectValueForTableColumn(QStringLiteral("Filename"), row).toString(), QString::number(row));
        EXPECT_EQ(d.toolTipForRow(row), clips[static_cast<std::size_t>(row)]->toolTipString());
    }
    d.setShowThumbnails(true);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(status(row), -1);
        EXPECT_EQ(d.objectValueForTableColumn(QStringLiteral("Thumbnail"), row).value<QImage>(), thumb);
        EXPECT_EQ(d.toolTipForRow(row), QString());  // no tool tips with thumbnails
    }
    EXPECT_FALSE(d.objectValueForTableColumn(QStringLiteral("Other"), 0).isValid());
    EXPECT_FALSE(d.objectValueForTableColumn(QStringLiteral("Filename"), 8).isValid());
    EXPECT_EQ(d.objectValueForTableColumn(QStringLiteral("Logo"), 0).toBool(), clips[0]->shouldOverlayLogo());
    clips[3]->setStartTimeCode(3600);
    EXPECT_EQ(d.objectValueForTableColumn(QStringLiteral("AutoStartTC"), 3).toDouble(), 3600.0);

    // "StartTime": the clip's start in the playlist plus the playlist's start, or its absolute
    // start while "Update Start Times While Playing" is on and it has one.
    d.setAbsoluteStartTime(1000);
    EXPECT_EQ(d.objectValueForTableColumn(QStringLiteral("StartTime"), 2).toDouble(), 1030.0);
    clips[2]->setAbsoluteStartTimeInPlaylist(5000);
    EXPECT_EQ(d.objectValueForTableColumn(QStringLiteral("StartTime"), 2).toDouble(), 1030.0);
    set("Update Start Times While Playing", true);
    EXPECT_EQ(d.objectValueForTableColumn(QStringLiteral("StartTime"), 2).toDouble(), 5000.0);
    clips[2]->setAbsoluteStartTimeInPlaylist(0);
    EXPECT_EQ(d.objectValueForTableColumn(QStringLiteral("StartTime"), 2).toDouble(), 1030.0);
    clips[1]->decrementLockedCount();
}

// The selection summary for one and for three clips, none without a selection.
TEST_F(Editing, SelectionSummary) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = newDocumentWithView(v);
    fill(d, {10, 20, 30.5});
    EXPECT_EQ(d.selectionInfo({}), QString());
    EXPECT_EQ(d.selectionInfo({1}), QStringLiteral("Selection: 00:00:20:00 (1 item)"));
    EXPECT_EQ(d.selectionInfo({0, 1, 2}), QStringLiteral("Selection: 00:01:00:12 (3 items)"));
}

// The missing-clip check: an empty playlist is good; a failing clip gives the other alert and its
// row is selected.
TEST_F(Editing, MissingClipCheck) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& empty = newDocumentWithView(v);
    EXPECT_TRUE(empty.updatePlaylistAndCheckForMissingClips());

    CVideoPlaylistDocument& d = documentWith({QStringLiteral("good"), QStringLiteral("gone"), QStringLiteral("lost")}, v);
    d.checkForMissingClips();
    ASSERT_EQ(checked.alerts().size(), 1u);
    EXPECT_EQ(checked.alerts()[0].title, QStringLiteral("Everything is OK!"));
    EXPECT_EQ(checked.alerts()[0].text, QStringLiteral("No missing or invalid clips were found in this playlist."));

    QFile::remove(d.objectAtIndex(1)->path());
    QFile::remove(d.objectAtIndex(2)->path());
    d.checkForMissingClips();
    ASSERT_EQ(checked.alerts().size(), 2u);
    EXPECT_EQ(checked.alerts()[1].title, QStringLiteral("Invalid/missing Clips Found!"));
    EXPECT_EQ(checked.alerts()[1].text, QStringLiteral("Some clips are missing or invalid in this playlist."));
    EXPECT_EQ(v.selection, QList<int>{1});
    EXPECT_EQ(checked.heldAtAlert, 0);
}

// Replace: the chosen file is checked once outside the lock (its alert shows there; a file that
// fails changes nothing); then every selected clip that is not locked takes it.
TEST_F(Editing, ReplaceGivesTheSelectedUnlockedClipsTheChosenFile) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = documentWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, v);
    const QString replacement = movie(QStringLiteral("other/new.mov"));
    const QString broken = textFile(QStringLiteral("other/broken.mov"));
    QString chosen = broken;
    QStringList asked;
    d.setReplaceOpenPanel([&](const QString& folderPath, const QString& fileName) {
        asked << folderPath << fileName;
        return chosen;
    });
    d.setLastClickedRow(0);
    v.selection = {0, 2};
    d.objectAtIndex(2)->incrementLockedCount();

    d.replaceClipAction();
    EXPECT_EQ(asked, (QStringList{QString::fromStdString(folder), QStringLiteral("a.mov")}));
    EXPECT_EQ(names(d), (Names{"a", "b", "c"}));
    ASSERT_FALSE(checked.alerts().empty());  // the file's own error, shown outside the lock
    EXPECT_EQ(checked.heldAtAlert, 0);

    chosen = replacement;
    v.selection = {0, 2};
    d.replaceClipAction();
    EXPECT_EQ(names(d), (Names{"new", "b", "c"}));
    EXPECT_EQ(d.objectAtIndex(0)->clipDocument().get(), &d);
    d.objectAtIndex(2)->decrementLockedCount();
    EXPECT_EQ(checked.heldAtAlert, 0);
}

// The context menu's row items follow the clicked row: enabled only for a clip that is online.
TEST_F(Editing, LastClickedRowEnablesTheRowItems) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = newDocumentWithView(v);
    const std::vector<CPlaylistItemPtr> clips = fill(d, {1, 1});
    clips[1]->setIsOffline(true);
    d.setLastClickedRow(0);
    EXPECT_TRUE(d.rowItemsEnabled());
    EXPECT_EQ(d.lastClickedRow(), 0);
    d.setLastClickedRow(1);
    EXPECT_FALSE(d.rowItemsEnabled());
    d.setLastClickedRow(5);
    EXPECT_FALSE(d.rowItemsEnabled());
    EXPECT_EQ(d.lastClickedRow(), 1);
}

// Long work goes clip by clip under its progress: cancelling keeps what was added so far.
TEST_F(Editing, CancellingALongAddKeepsWhatWasAdded) {
    const QStringList paths = {movie(QStringLiteral("long/1.mov")), movie(QStringLiteral("long/2.mov")),
                               movie(QStringLiteral("long/3.mov")), movie(QStringLiteral("long/4.mov"))};
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = newDocumentWithView(v);
    std::vector<std::pair<int, int>> steps;
    d.setLongWorkProgress([&steps](int done, int total) {
        steps.emplace_back(done, total);
        return done < 2;
    });
    d.addFilesAndDirectoriesToPlaylist({QString::fromStdString(folder) + QStringLiteral("/long")}, 0);
    EXPECT_EQ(names(d), (Names{"1", "2"}));
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {4, 4}}));
}

// The drag protocol's end on the trash removes the single dragged row (no drag of the table ends
// so, since it offers only copying).
TEST_F(Editing, ClipDraggedToTrashRemovesTheDraggedRow) {
    documenttest::RecordingView v;
    CVideoPlaylistDocument& d = newDocumentWithView(v);
    fill(d, {1, 1, 1});
    QMimeData two, one;
    ASSERT_TRUE(d.writeRowsToPasteboard({0, 1}, two));
    d.clipDraggedToTrash();
    EXPECT_EQ(filenames(d), (Names{"a", "b", "c"}));
    ASSERT_TRUE(d.writeRowsToPasteboard({1}, one));
    d.clipDraggedToTrash();
    EXPECT_EQ(filenames(d), (Names{"a", "c"}));
    CVideoPlaylistDocument::moveRow = -1;
}
