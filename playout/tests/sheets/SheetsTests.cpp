// The playlist window's sheets over a document on the scripted engine: adding clips and offline
// clips, in and out points with split, the actions sheet's OK and cancel, the frame rate of the
// configured movie, a close request held by an open sheet, and the movie preview on clips made
// with the ffmpeg command (each frame's grey level stamps its number).
#include "DocumentFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QProcess>
#include <QTest>

#include <cmath>

#include "CActionsManager.h"
#include "CClipDrawerController.h"
#include "CCustomPlaylistTableView.h"
#include "CTimeCodeFormatter.h"
#include "CDocumentSheets.h"
#include "CVideoPlaylistWindow.h"
#include "MoviePreviewWidget.h"

using namespace playout;
using namespace documenttest;

namespace {

// The test movies, made once for every test process of this program.
struct Media {
    std::string folder;
    std::string pal;    // 25 fps, 2 s; frame n has the grey level 16 + 4 n
    std::string ntsc;   // 30000/1001 fps, 1 s
    std::string sound;  // sound only, 1 s
};

std::string makeMovie(const std::string& folder, const std::string& name, const QStringList& args) {
    const std::string path = folder + "/" + name;
    if (QFileInfo::exists(QString::fromStdString(path))) return path;
    const QString partial = QString::fromStdString(folder + "/." + name + "." + std::to_string(::getpid()) + ".mov");
    QStringList all = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    all << args << partial;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), all);
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile::rename(partial, QString::fromStdString(path));
    return path;
}

const Media& media() {
    static const Media m = [] {
        const char* tmp = std::getenv("CORVANE_TEST_TMP");
        Media made;
        made.folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/sheets-media";
        QDir().mkpath(QString::fromStdString(made.folder));
        const QStringList video = {QStringLiteral("-c:v"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                   QStringLiteral("uyvy422"), QStringLiteral("-tag:v"), QStringLiteral("2vuy")};
        made.pal = makeMovie(made.folder, "pal.mov",
                             QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                         QStringLiteral("nullsrc=s=64x48:r=25:d=2,format=gray,geq=lum='16+4*N'")}
                                 << video);
        made.ntsc = makeMovie(made.folder, "ntsc.mov",
                              QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc=s=64x48:r=30000/1001:d=1")}
                                  << video);
        made.sound = makeMovie(made.folder, "sound.mov",
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=d=1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")});
        return made;
    }();
    return m;
}

class FakePreview : public SheetMoviePreview {
public:
    void setMoviePath(const QString& p) override { path = p; }
    std::int64_t currentTime() const override { return time; }
    void setCurrentTime(std::int64_t t) override { time = t; }
    void stop() override { ++stops; }
    QString path;
    std::int64_t time = 0;
    int stops = 0;
};

// The sheets as the document asks for them, recorded; the panels answer when the test says.
class RecordingSheets : public DocumentSheets {
public:
    void showAssignMIDINoteSheet() override { shown.push_back("assign"); }
    void assignMIDINoteFieldsChanged() override {}
    void closeAssignMIDINoteSheet() override { shown.push_back("-assign"); }
    void showAddClipPanel(const QString& folder, const QStringList& filters) override {
        shown.push_back("add");
        panelFolder = folder;
        nameFilters = filters;
    }
    void showOfflineClipSavePanel(const QString& folder, const QString& name) override {
        shown.push_back("offline panel");
        panelFolder = folder;
        proposedName = name;
    }
    void showOfflineClipSettingsSheet() override { shown.push_back("offline"); }
    void closeOfflineClipSettingsSheet() override { shown.push_back("-offline"); }
    void showPlaylistSettingsSheet(double start) override {
        shown.push_back("settings");
        startTime = start;
    }
    void closePlaylistSettingsSheet() override { shown.push_back("-settings"); }
    void showClipConfigurationSheet() override { shown.push_back("configure"); }
    void configurationFieldsChanged() override {}
    void closeClipConfigurationSheet() override { shown.push_back("-configure"); }
    void showActionsSheet() override { shown.push_back("actions"); }
    void closeActionsSheet() override { shown.push_back("-actions"); }
    void actionsTableChanged() override {}
    SheetMoviePreview* moviePreview() override { return &preview; }
    void showCurrentPosition(double) override { ++positions; }

    Strings shown;
    QString panelFolder, proposedName;
    QStringList nameFilters;
    double startTime = -1;
    int positions = 0;
    FakePreview preview;
};

class Sheets : public DocumentTest {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) playouttest::application<QApplication>();
        DocumentTest::SetUp();
        (void)media();
    }
    CVideoPlaylistDocument& withSheets(const std::string& name = "Morning") {
        CVideoPlaylistDocument& d = open(name);
        d.setSheets(&sheets);
        return d;
    }
    // The 25 fps movie as the document's one clip.
    CPlaylistItemPtr PlaylistTestClip(CVideoPlaylistDocument& d) {
        auto c = CPlaylistItem::create(clipServices);
        EXPECT_TRUE(c->setFile(QString::fromStdString(media().pal), false));
        d.setPlaylistArray({c});
        return c;
    }
    static Strings names(const CVideoPlaylistDocument& d) {
        Strings out;
        for (const CPlaylistItemPtr& c : d.playlistArray()) out.push_back(c->filename().toStdString());
        return out;
    }
    platform::plist::Dictionary action(const char* name, double time) {
        platform::plist::Dictionary a;
        a.set(clipkeys::kActionName, std::string(name));
        a.set(clipkeys::kActionTime, time);
        a.set(clipkeys::kActionParameter, std::string());
        return a;
    }
    // A key typed into a preview: its code and its text.
    static bool typed(CVideoPlaylistDocument& d, Qt::Key key, const char* text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
        return d.keyDown(&event);
    }
    static Strings actionNames(const CPlaylistItem& clip) {
        Strings out;
        for (std::size_t i = 0; i < clip.actions().size(); ++i)
            out.push_back(clip.actions()[i].ifDictionary()->find(clipkeys::kActionName)->toString().value_or(""));
        return out;
    }
    // A shown window over the document of a new playlist file "<name>.vpls".
    CVideoPlaylistWindow* shownWindow(const std::string& name) {
        CVideoPlaylistDocument* d = openEmpty(name);
        auto* window = new CVideoPlaylistWindow(*d, [this](CVideoPlaylistDocument* doc) { documents->closeDocument(doc); });
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
    static QStringList items(const QComboBox* popup) {
        QStringList out;
        for (int i = 0; i < popup->count(); ++i) out.append(popup->itemText(i));
        return out;
    }
    RecordingSheets sheets;
};

}  // namespace

TEST_F(Sheets, AddedFilesAreAppendedAsTheyAreOrInsertedInitialisedAtTheSelectedRow) {
    set("Path Prefix", media().folder);
    struct Case {
        const char* what;
        QList<int> selection;
        Strings order;
        bool initialised;  // the inserted clips start at 0 with their movie's whole length
    };
    const Case cases[] = {
        {"no selected row: appended", {}, {"a", "b", "pal.mov", "ntsc.mov"}, false},
        {"a selected row: inserted there in panel order", {1}, {"a", "pal.mov", "ntsc.mov", "b"}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CVideoPlaylistDocument& d = withSheets(k.initialised ? "Inserted" : "Appended");
        fill(d, {10, 20});
        d.setEdited(false);
        view.selection = k.selection;
        d.addClip();
        EXPECT_TRUE(d.hasOpenSheet());
        EXPECT_EQ(sheets.panelFolder.toStdString(), media().folder);
        EXPECT_TRUE(sheets.nameFilters.contains(QStringLiteral("*.mov")));
        EXPECT_TRUE(sheets.nameFilters.contains(QStringLiteral("*.m4v")));
        const int reloads = view.reloads;
        d.openPanelDidEnd({QString::fromStdString(media().pal), QString::fromStdString(media().folder + "/none.mov"),
                           QString::fromStdString(media().ntsc)});
        EXPECT_FALSE(d.hasOpenSheet());
        EXPECT_EQ(names(d), k.order);  // the missing file is left out
        EXPECT_TRUE(d.isEdited());
        EXPECT_GT(view.reloads, reloads);
        const CPlaylistItemPtr pal = d.objectAtIndex(k.order[1] == "pal.mov" ? 1 : 2);
        EXPECT_NEAR(pal->outPoint(), 2.0, 0.05);
    }
    // Cancelled: nothing added, nothing edited, the flag cleared.
    CVideoPlaylistDocument& d = withSheets("Cancelled");
    d.addClip();
    d.openPanelDidEnd({});
    EXPECT_FALSE(d.hasOpenSheet());
    EXPECT_FALSE(d.isEdited());
    EXPECT_EQ(d.numberOfRowsInTableView(), 0);
}

TEST_F(Sheets, AnOfflineClipTakesItsDurationOnTheNextTurnOfTheEventLoop) {
    set("Path Prefix", folder);
    CVideoPlaylistDocument& d = withSheets();
    fill(d, {10});
    d.addOfflineClip();
    EXPECT_EQ(sheets.proposedName, QStringLiteral("Offline Clip"));
    EXPECT_EQ(sheets.panelFolder.toStdString(), folder);
    const QString path = QString::fromStdString(folder + "/Later.mov");
    d.addOfflineClipPanelDidEnd(path);
    EXPECT_EQ(d.lastOfflineClipPath(), path);
    EXPECT_EQ(sheets.shown, (Strings{"offline panel"}));  // not yet
    ASSERT_TRUE(playouttest::runEventsUntil([&] { return sheets.shown.size() == 2; }, 5));
    EXPECT_EQ(sheets.shown.back(), "offline");
    EXPECT_TRUE(d.hasOpenSheet());
    for (double refused : {0.0, -3.0, std::nan("")}) EXPECT_FALSE(d.okOfflineClipSettingsButtonPushed(refused));
    EXPECT_TRUE(d.hasOpenSheet());
    EXPECT_EQ(d.numberOfRowsInTableView(), 1);
    d.setEdited(false);
    EXPECT_TRUE(d.okOfflineClipSettingsButtonPushed(12.5));
    EXPECT_FALSE(d.hasOpenSheet());
    ASSERT_EQ(d.numberOfRowsInTableView(), 2);
    const CPlaylistItemPtr offline = d.objectAtIndex(1);
    EXPECT_TRUE(offline->isOffline());
    EXPECT_EQ(offline->fileDuration(), 12.5);
    EXPECT_EQ(offline->outPoint(), 12.5);
    EXPECT_EQ(offline->duration(), 12.5);
    EXPECT_TRUE(d.isEdited());
}

TEST_F(Sheets, InAndOutPointsAreRefusedBelowAFrameAndSplitLeavesNoCopyWhenRefused) {
    CVideoPlaylistDocument& d = withSheets();
    const CPlaylistItemPtr clip = PlaylistTestClip(d);
    ASSERT_NE(clip, nullptr);
    d.configureButton(0);
    EXPECT_TRUE(d.hasOpenSheet());
    EXPECT_TRUE(d.isUpdateTimerRunning());
    EXPECT_EQ(sheets.preview.path.toStdString(), media().pal);
    const int32_t scale = d.timeScale();
    ASSERT_GT(scale, 0);
    // Marking takes the preview's time; the keys I and O mark too.
    sheets.preview.time = scale / 2;
    EXPECT_TRUE(typed(d, Qt::Key_I, "i"));
    sheets.preview.time = scale / 2 + scale / 100;
    EXPECT_TRUE(typed(d, Qt::Key_O, "O"));
    EXPECT_FALSE(typed(d, Qt::Key_X, "x"));
    EXPECT_DOUBLE_EQ(d.configurationInField(), 0.5);
    EXPECT_NEAR(d.configurationOutField(), 0.51, 1e-9);
    EXPECT_FALSE(d.okConfigurationAction());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Incorrect in/out points!"));
    EXPECT_EQ(alerts.alerts()[0].text,
              QStringLiteral("You need to have at least one video frame between the in and out points."));
    EXPECT_TRUE(d.hasOpenSheet());
    EXPECT_EQ(clip->inPoint(), 0.0);

    // A split less than 0.03 s after the in point: the alert, no copy, the sheet open.
    d.setConfigurationFields(0.5, 2.0);
    sheets.preview.time = scale / 2 + scale / 100;
    EXPECT_FALSE(d.splitClipButtonPushed());
    EXPECT_EQ(alerts.alerts().size(), 2u);
    EXPECT_EQ(d.numberOfRowsInTableView(), 1);
    EXPECT_TRUE(d.hasOpenSheet());

    // At 1.2 s: the clip ends there and its copy follows from there.
    sheets.preview.time = scale * 6 / 5;
    EXPECT_TRUE(d.splitClipButtonPushed());
    ASSERT_EQ(d.numberOfRowsInTableView(), 2);
    EXPECT_DOUBLE_EQ(clip->inPoint(), 0.5);
    EXPECT_DOUBLE_EQ(clip->outPoint(), 1.2);
    EXPECT_NEAR(clip->duration(), 0.7, 1e-9);
    const CPlaylistItemPtr copy = d.objectAtIndex(1);
    EXPECT_NE(copy, clip);
    EXPECT_DOUBLE_EQ(copy->inPoint(), 1.2);
    EXPECT_DOUBLE_EQ(copy->outPoint(), 2.0);
    EXPECT_NE(copy->uniqueIndex(), clip->uniqueIndex());
    EXPECT_FALSE(d.hasOpenSheet());
    EXPECT_FALSE(d.isUpdateTimerRunning());
    EXPECT_EQ(d.configureButtonIndex(), -1);
    EXPECT_TRUE(sheets.preview.path.isEmpty());

    // Cancel changes nothing; clear in and out give 0 and the movie's length.
    d.configureButton(1);
    d.clearInButtonPushed();
    d.clearOutButtonPushed();
    EXPECT_EQ(d.configurationInField(), 0.0);
    EXPECT_NEAR(d.configurationOutField(), 2.0, 0.05);
    d.cancelConfigurationAction();
    EXPECT_DOUBLE_EQ(copy->inPoint(), 1.2);
    EXPECT_FALSE(d.hasOpenSheet());
    EXPECT_FALSE(typed(d, Qt::Key_I, "i"));  // no clip configured
}

// The sheets' timecodes follow the configured movie's rate; without video they are at the
// document's (25 here), never at the rate of the movie configured before.
TEST_F(Sheets, TheConfiguredMoviesFrameRateIsTheWholeQuotientOrNoneWithoutVideo) {
    struct Case {
        const std::string* path;
        int32_t framesPerSecond;
        double timeCodeRate;
    };
    const std::string missing = folder + "/missing.mov";
    const Case cases[] = {
        {&media().pal, 25, 25}, {&media().ntsc, 29, 29}, {&media().sound, 0, 25}, {&media().ntsc, 29, 29}, {&missing, 0, 25}};
    CVideoPlaylistDocument& d = withSheets();
    for (const Case& k : cases) {
        SCOPED_TRACE(*k.path);
        auto c = CPlaylistItem::create(clipServices);
        c->setFile(QString::fromStdString(*k.path), false);
        c->setOutPoint(1);
        d.setPlaylistArray({c});
        d.configureButton(0);
        ASSERT_TRUE(d.hasOpenSheet());
        EXPECT_EQ(d.configurationFramesPerSecond(), k.framesPerSecond);
        EXPECT_EQ(d.timeCodeFormatterWithZero().framesPerSecond(), k.timeCodeRate);
        EXPECT_GT(d.timeScale(), 0);
        d.cancelConfigurationAction();
    }
}

TEST_F(Sheets, ActionsCancelRestoresDeletedActionsAndOKSortsKeepingEqualTimesInOrder) {
    CVideoPlaylistDocument& d = withSheets();
    const CPlaylistItemPtr clip = PlaylistTestClip(d);
    platform::plist::Array actions;
    for (auto [name, time] : {std::pair{"late", 1.5}, {"first", 0.5}, {"second", 0.5}, {"early", 0.2}})
        actions.emplace_back(action(name, time));
    clip->setActions(actions);
    d.editActions(0);
    EXPECT_TRUE(d.hasOpenSheet());
    d.deleteAction({1, 3});
    EXPECT_EQ(actionNames(*clip), (Strings{"late", "second"}));
    d.cancelActionsSetting();
    EXPECT_EQ(actionNames(*clip), (Strings{"late", "first", "second", "early"}));
    EXPECT_FALSE(d.hasOpenSheet());
    EXPECT_EQ(d.configureButtonIndex(), -1);

    d.setEdited(false);
    d.editActions(0);
    // Go to time: the first selected action's time wins.
    d.goToActionTime({3, 0});
    EXPECT_EQ(sheets.preview.time, std::llround(1.5 * d.timeScale()));
    d.okActionsSetting();
    EXPECT_EQ(actionNames(*clip), (Strings{"early", "first", "second", "late"}));
    EXPECT_TRUE(d.isEdited());
    EXPECT_FALSE(d.hasOpenSheet());
}

TEST_F(Sheets, AnOpenSheetHoldsACloseRequestAndOneSheetOpensAtATime) {
    CVideoPlaylistDocument& d = withSheets();
    fill(d, {10});
    d.setEdited(false);
    d.playlistSettingsButtonPushed();
    EXPECT_EQ(sheets.startTime, 0.0);
    d.configureButton(0);  // refused while the settings are open
    EXPECT_EQ(d.configureButtonIndex(), -1);
    d.requestClose();
    d.checkForCloseTimer();
    EXPECT_TRUE(closed.empty());
    EXPECT_TRUE(d.isCheckForCloseTimerRunning());
    d.okPlaylistSettingsButtonPushed(3600);
    EXPECT_EQ(d.absoluteStartTime(), 3600.0);
    EXPECT_FALSE(d.hasOpenSheet());
    d.setEdited(false);
    d.checkForCloseTimer();
    ASSERT_TRUE(playouttest::runEventsUntil([&] { return !closed.empty(); }, 5));
}

TEST_F(Sheets, ThePreviewShowsTheFrameAtItsTimeAndMarkingInTakesIt) {
    withVideoDevice();
    CVideoPlaylistDocument* d = nullptr;
    {
        const QString path = QString::fromStdString(folder + "/Preview.vpls");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<plist version=\"1.0\"><dict/></plist>\n");
        f.close();
        d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path));
    }
    auto* window = new CVideoPlaylistWindow(*d, [this](CVideoPlaylistDocument* doc) { documents->closeDocument(doc); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PlaylistTestClip(*d);
    d->configureButton(0);
    QDialog* sheet = window->sheets->clipConfigurationPanel();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    MoviePreviewWidget* preview = window->sheets->configurationPreview();
    ASSERT_TRUE(preview->hasMovie());
    const std::int64_t scale = preview->timeScale();
    for (int frame : {30, 7}) {
        SCOPED_TRACE(frame);
        const std::int64_t t = scale * frame / 25 + scale / 100;  // inside the frame
        preview->setCurrentTime(t);
        QTRY_COMPARE_WITH_TIMEOUT(preview->pictureTime(), t, 5000);
        const QImage grab = preview->grab().toImage();
        const QRgb centre = grab.pixel(grab.width() / 2, (grab.height() - 30) / 2);
        EXPECT_NEAR(qGray(centre), 16 + 4 * frame, 3);
    }
    // "I" typed into the preview marks the in point at its time.
    QTest::keyClick(preview, Qt::Key_I);
    EXPECT_NEAR(d->configurationInField(), 7.0 / 25 + 0.01, 1e-6);
    EXPECT_NEAR(window->sheets->inPointField()->value(), 7.0 / 25 + 0.01, 1e-3);
    // Escape is cancel: the flag is cleared.
    sheet->reject();
    EXPECT_FALSE(d->hasOpenSheet());
    EXPECT_FALSE(sheet->isVisible());
    delete window;
}

TEST_F(Sheets, TheTablesInAndOutEntryAndTheButtonsMIDIMenuOpenTheirSheetsOnTheWindow) {
    withVideoDevice();
    const QString path = QString::fromStdString(folder + "/Window.vpls");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<plist version=\"1.0\"><dict/></plist>\n");
    f.close();
    auto* d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path));
    auto* window = new CVideoPlaylistWindow(*d, [this](CVideoPlaylistDocument* doc) { documents->closeDocument(doc); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PlaylistTestClip(*d);
    window->listView->reset();
    QApplication::processEvents();

    // The table's context menu on row 0: its in and out points entry opens that row's sheet.
    const QRect row0 = window->listView->visualRect(window->listView->model()->index(0, 0));
    ASSERT_NE(window->listView->menuForPoint(row0.center()), nullptr);
    ASSERT_TRUE(window->listView->setInOutPointsMenuItem()->isEnabled());
    window->listView->setInOutPointsMenuItem()->trigger();
    EXPECT_EQ(d->configureButtonIndex(), 0);
    ASSERT_NE(window->sheets->clipConfigurationPanel(), nullptr);
    EXPECT_TRUE(window->sheets->clipConfigurationPanel()->isVisible());
    window->sheets->clipConfigurationPanel()->reject();
    EXPECT_FALSE(d->hasOpenSheet());

    // Play's MIDI sheet: a note typed into its fields and OK store it; the sheet goes.
    d->assignMIDINoteToPlayButton();
    QDialog* panel = window->sheets->assignMIDINotePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    window->sheets->MIDIChannelField()->setValue(4);
    window->sheets->MIDINoteField()->setValue(61);
    panel->reject();  // Escape: cancel, nothing stored
    EXPECT_FALSE(d->hasOpenSheet());
    EXPECT_EQ(d->buttonAssignedMIDINote(CVideoPlaylistDocument::kMIDIPlayButton), 0);
    d->assignMIDINoteToPlayButton();
    window->sheets->MIDIChannelField()->setValue(4);
    window->sheets->MIDINoteField()->setValue(61);
    panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(d->buttonAssignedMIDIChannel(CVideoPlaylistDocument::kMIDIPlayButton), 4);
    EXPECT_EQ(d->buttonAssignedMIDINote(CVideoPlaylistDocument::kMIDIPlayButton), 61);
    delete window;
}

// The name column is a popup of the actions folder as it is each time the sheet opens (the folder
// is read then, not at start-up); a name the folder lacks shows no choice and stays the clip's
// until another is chosen. The time column is a timecode at the movie's rate (29 here).
TEST_F(Sheets, TheActionsNamePopUpListsTheFolderAsTheSheetOpensAndAChoiceNamesTheAction) {
    const QString actionsFolder = QString::fromStdString(folder + "/Actions");
    ASSERT_TRUE(QDir().mkpath(actionsFolder));
    auto script = [&](const QString& name) {
        QFile f(actionsFolder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    script(QStringLiteral("Station ID.sh"));
    CActionsManager manager(actionsFolder, [](const QString&) {});  // not loaded yet
    clipServices->actionsManager = &manager;
    CVideoPlaylistWindow* window = shownWindow("Actions");
    CVideoPlaylistDocument& d = window->document();
    auto clip = CPlaylistItem::create(clipServices);
    ASSERT_TRUE(clip->setFile(QString::fromStdString(media().ntsc), false));
    d.setClipServices(clipServices);
    d.setPlaylistArray({clip});
    clip->setActions({platform::plist::Value(action("Station ID", 0.5)), platform::plist::Value(action("Gone", 1.0))});
    CDocumentSheets& s = *window->sheets;

    d.editActions(0);
    ASSERT_NE(s.actionsPanel(), nullptr);
    ASSERT_TRUE(s.actionsPanel()->isVisible());
    ASSERT_NE(s.actionNamePopUp(0), nullptr);
    ASSERT_NE(s.actionNamePopUp(1), nullptr);
    EXPECT_EQ(items(s.actionNamePopUp(0)), QStringList{QStringLiteral("Station ID")});
    EXPECT_EQ(s.actionNamePopUp(0)->currentText(), QStringLiteral("Station ID"));
    EXPECT_EQ(s.actionNamePopUp(1)->currentIndex(), -1);
    EXPECT_TRUE(s.actionNamePopUp(1)->currentText().isEmpty());
    EXPECT_EQ(s.actionNamePopUp(0)->font().pointSize(), 10);
    EXPECT_EQ(s.actionsTableView()->item(0, 0)->text(), QStringLiteral("00:00:00:14"));
    EXPECT_EQ(s.actionsTableView()->item(1, 0)->text(), QStringLiteral("00:00:01:00"));
    d.cancelActionsSetting();

    // A script added since: offered the next time, in the manager's order.
    script(QStringLiteral("Logo On.sh"));
    d.editActions(0);
    QComboBox* gone = s.actionNamePopUp(1);
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(manager.numberOfActions(), 2);
    EXPECT_EQ(items(gone), (QStringList{manager.actionNameAtIndex(0), manager.actionNameAtIndex(1)}));
    EXPECT_EQ(s.actionNamePopUp(0)->currentText(), QStringLiteral("Station ID"));
    EXPECT_EQ(actionNames(*clip), (Strings{"Station ID", "Gone"}));  // shown, not changed
    // The user picks "Logo On" for the second action.
    const int logo = gone->findText(QStringLiteral("Logo On"));
    gone->setCurrentIndex(logo);
    emit gone->activated(logo);
    EXPECT_EQ(actionNames(*clip), (Strings{"Station ID", "Logo On"}));
    d.okActionsSetting();
    EXPECT_EQ(actionNames(*clip), (Strings{"Station ID", "Logo On"}));
    delete window;
    clipServices->actionsManager = nullptr;
}

// A key typed into a preview while no clip is configured is the table's, handled once (T switches
// the timecode start once); while the in and out points are set, only I and O are the sheet's
// and no key reaches the table.
TEST_F(Sheets, KeysOfAPreviewGoToTheTableOnceWhileNoClipIsConfigured) {
    withVideoDevice();
    CVideoPlaylistWindow* window = shownWindow("Keys");
    CVideoPlaylistDocument& d = window->document();
    const std::vector<CPlaylistItemPtr> clips = fill(d, {5, 5});
    // The sheets' previews offer their keys to the document; the inspector's is a plain movie
    // view that offers none. The sheet, once built and closed again, configures no clip.
    d.configureButton(1);
    window->sheets->clipConfigurationPanel()->reject();
    ASSERT_EQ(d.configureButtonIndex(), -1);
    MoviePreviewWidget* sheetPreview = window->sheets->configurationPreview();
    ASSERT_NE(sheetPreview, nullptr);
    ASSERT_EQ(sheetPreview->delegate(), window->sheets->keyboardDelegate());
    EXPECT_EQ(window->drawer->movieView->delegate(), nullptr);

    QTest::keyClick(sheetPreview, Qt::Key_Space);
    EXPECT_TRUE(d.isPlaying());
    EXPECT_EQ(d.currentItemIndex(), 0);
    onAir(clips[0], 1);
    const bool timeCodeStart = d.timeCodeStart();
    QTest::keyClick(sheetPreview, Qt::Key_T);
    EXPECT_NE(d.timeCodeStart(), timeCodeStart);
    window->listView->selectRowAlone(1);
    QTest::keyClick(sheetPreview, Qt::Key_P);  // the current clip's row alone
    EXPECT_EQ(window->listView->selectedRowList(), QList<int>{0});
    engine.clearCalls();
    QTest::keyClick(sheetPreview, Qt::Key_Escape);
    EXPECT_EQ(engine.callsNamed("Movie_Stop").size(), 1u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "STOPPED because the user typed on the ESC key"), lines.end());
    // The engine's stop ends the clip.
    engine.trackPlaying = false;
    engine.trackReference = nullptr;
    player->videoTimer();
    ASSERT_FALSE(d.isPlaying());
    // The document used none of them itself.
    for (auto [key, text] : {std::pair{Qt::Key_T, "t"}, {Qt::Key_I, "i"}}) EXPECT_FALSE(typed(d, key, text));
    EXPECT_EQ(d.timeCodeStart(), timeCodeStart);  // T went to the table once more
    EXPECT_EQ(d.configureButtonIndex(), -1);

    d.configureButton(0);
    MoviePreviewWidget* preview = window->sheets->configurationPreview();
    ASSERT_TRUE(window->sheets->clipConfigurationPanel()->isVisible());
    QTest::keyClick(preview, Qt::Key_Space);
    EXPECT_FALSE(d.isPlaying());
    QTest::keyClick(preview, Qt::Key_T);
    EXPECT_EQ(d.timeCodeStart(), timeCodeStart);
    EXPECT_FALSE(typed(d, Qt::Key_Space, " "));
    d.setConfigurationFields(1, 4);
    EXPECT_TRUE(typed(d, Qt::Key_I, "I"));
    EXPECT_TRUE(typed(d, Qt::Key_O, "o"));
    EXPECT_EQ(d.configurationInField(), 0.0);  // the preview stands at 0: it shows no movie
    EXPECT_EQ(d.configurationOutField(), 0.0);
    EXPECT_TRUE(window->sheets->clipConfigurationPanel()->isVisible());
    window->sheets->clipConfigurationPanel()->reject();
    EXPECT_FALSE(d.hasOpenSheet());
    delete window;
}

// What opens the two sheets that have no menu: the window's playlist settings button, and the
// drawer's actions button for its one selected clip.
TEST_F(Sheets, ThePlaylistSettingsButtonAndTheDrawersEditButtonOpenTheirSheets) {
    CVideoPlaylistWindow* window = shownWindow("Buttons");
    CVideoPlaylistDocument& d = window->document();
    PlaylistTestClip(d);
    d.setEdited(false);

    QTest::mouseClick(window->playlistSettingsButton, Qt::LeftButton);
    QDialog* settings = window->sheets->playlistSettingsPanel();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(d.hasOpenSheet());
    window->sheets->absoluteStartTimeField()->setTime(QTime(6, 30));
    settings->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_FALSE(d.hasOpenSheet());
    EXPECT_EQ(d.absoluteStartTime(), 6.5 * 3600);
    EXPECT_TRUE(d.isEdited());

    window->listView->selectRowAlone(0);
    window->toggleDrawer();
    QPushButton* edit = window->drawer->editActionsButton;
    QTRY_VERIFY_WITH_TIMEOUT(edit->isEnabled(), 5000);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_NE(window->sheets->actionsPanel(), nullptr);
    EXPECT_TRUE(window->sheets->actionsPanel()->isVisible());
    EXPECT_TRUE(d.isEditingActions());
    EXPECT_EQ(d.configureButtonIndex(), 0);
    window->sheets->actionsPanel()->reject();
    EXPECT_FALSE(d.hasOpenSheet());
    delete window;
}

// Rows move under an open sheet (the menu bar's shuffle, a re-sort by start timecode, an insert
// by a script): the sheet still edits the clip it was opened for, and its cancel gives the saved
// actions back to that clip. A clip removed under its sheet closes the sheet, applying nothing.
TEST_F(Sheets, ASheetEditsTheClipItWasOpenedForWhileRowsMoveUnderIt) {
    struct Mover {
        const char* what;
        std::function<void(CVideoPlaylistDocument&)> move;
    };
    const Mover movers[] = {
        {"shuffle", [](CVideoPlaylistDocument& d) {
             unsigned n = 0;  // rows 0 and 1 swapped 9 times
             d.randomize([n]() mutable { return n++ % 2; });
         }},
        {"re-sort by start timecode", [](CVideoPlaylistDocument& d) { d.sortByStartTimeCode(); }},
        {"a script's insert at row 0", [this](CVideoPlaylistDocument& d) { d.addInClipsAtIndex(clip("new", 7), 0); }},
    };
    for (const Mover& m : movers) {
        SCOPED_TRACE(m.what);
        CVideoPlaylistDocument& d = withSheets(m.what);
        const std::vector<CPlaylistItemPtr> clips = fill(d, {10, 20, 30});
        for (std::size_t i = 0; i < clips.size(); ++i) {
            clips[i]->setStartTimeCode(std::vector<double>{100, 300, 200}[i]);
            platform::plist::Array own;
            own.emplace_back(action(clips[i]->filename().toUtf8().constData(), 1));
            clips[i]->setActions(own);
        }
        const CPlaylistItemPtr b = clips[1];

        // In and out points: OK gives them to b wherever it went.
        d.configureButton(1);
        d.setConfigurationFields(2, 6);
        m.move(d);
        ASSERT_NE(d.objectAtIndex(1).get(), b.get()) << "the mover left b in its row";
        EXPECT_TRUE(d.hasOpenSheet());
        EXPECT_EQ(d.configuredClip().get(), b.get());
        EXPECT_EQ(d.objectAtIndex(d.configureButtonIndex()).get(), b.get());
        ASSERT_TRUE(d.okConfigurationAction());
        EXPECT_DOUBLE_EQ(b->inPoint(), 2);
        EXPECT_DOUBLE_EQ(b->outPoint(), 6);
        for (const CPlaylistItemPtr& other : d.playlistArray())
            if (other != b) {
                EXPECT_EQ(other->inPoint(), 0.0) << other->filename().toStdString();
            }

        // The actions sheet's cancel: b's actions back on b, the clip now in its old row untouched.
        d.setPlaylistArray(clips);
        d.editActions(1);
        d.deleteAction({0});
        EXPECT_TRUE(b->actions().empty());
        m.move(d);
        const CPlaylistItemPtr neighbour = d.objectAtIndex(1);
        ASSERT_NE(neighbour.get(), b.get());
        const Strings neighbourActions = actionNames(*neighbour);
        d.cancelActionsSetting();
        EXPECT_FALSE(d.hasOpenSheet());
        EXPECT_EQ(actionNames(*b), (Strings{"b"}));
        EXPECT_EQ(actionNames(*neighbour), neighbourActions);
    }

    // Removed under either sheet: the sheet closes, b keeps what it had.
    for (bool actionsSheet : {false, true}) {
        SCOPED_TRACE(actionsSheet ? "actions sheet" : "configuration sheet");
        CVideoPlaylistDocument& d = withSheets(actionsSheet ? "Removed actions" : "Removed points");
        const std::vector<CPlaylistItemPtr> clips = fill(d, {10, 20, 30});
        const CPlaylistItemPtr b = clips[1];
        b->setActions({});
        sheets.shown.clear();
        if (actionsSheet) {
            d.editActions(1);
            d.addAction();
        } else {
            d.configureButton(1);
            d.setConfigurationFields(2, 6);
        }
        d.removeClipAtIndex(1);
        EXPECT_FALSE(d.hasOpenSheet());
        EXPECT_EQ(d.configuredClip(), nullptr);
        EXPECT_EQ(d.configureButtonIndex(), -1);
        EXPECT_FALSE(d.isUpdateTimerRunning());
        EXPECT_EQ(sheets.shown.back(), actionsSheet ? "-actions" : "-configure");
        EXPECT_FALSE(d.okConfigurationAction());
        EXPECT_EQ(b->inPoint(), 0.0);
        EXPECT_DOUBLE_EQ(b->outPoint(), 20);
        EXPECT_TRUE(b->actions().empty());  // the action the sheet added is taken back
        for (const CPlaylistItemPtr& left : d.playlistArray()) EXPECT_EQ(left->inPoint(), 0.0);
    }
}
