/*
 * Lets a test drive a playlist document step by step and read back what it did. SetUp builds a
 * chain in which each part is handed earlier ones: preferences, as-run log, notification centre,
 * player, clip services, then the document controller, whose factory calls services() for each
 * document it makes. A test opens a document, gives it clips with fill(), and calls onAir() to set
 * the scripted engine's state and run one timer tick by hand. The outcome is then read from the
 * recording members and from the log file through asRunLines() or messages(). TearDown takes the
 * documents down before the player they refer to.
 */
#pragma once
// A playlist document over the real playout controller on the scripted engine, with the as-run
// log in a folder of the test, a recording window, alerts, action runner, MIDI registry and
// settable time-of-day and timecode sources.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "AsRunLog.h"
#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DefaultsAsRunPreferences.h"
#include "PlistlibReader.h"
#include "QtTestApplication.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/document/DocumentController.h"
#include "platform/notify/NotificationCenter.h"

namespace documenttest {

using Strings = std::vector<std::string>;

// Stands in for the playlist window: each notice from the document is counted or kept, and its
// questions are answered from `selection` and `childWindows`, which a test may set beforehand.
class RecordingView : public playout::PlaylistDocumentView {
public:
    void settingsChanged() override { ++settings; }
    void playbackDisplayChanged(const playout::PlaybackDisplay& d) override { displays.push_back(d); }
    void showClipsCount(const QString& text) override { count = text; }
    void showPlaylistDuration(double seconds) override { duration = seconds; }
    void reloadTable() override { ++reloads; }
    QList<int> selectedRows() const override { return selection; }
    // `selection` is the present state and `selected` the history: selectRow(2) then selectRow(5)
    // leaves {5} in the first and 2, 5 in the second. deselectAll() empties only the first.
    void selectRow(int row) override {
        selection = {row};
        selected.push_back(row);
    }
    void deselectAll() override { selection.clear(); }
    void scrollClipToCenter(int row) override { centred.push_back(row); }
    bool hasChildWindows() const override { return childWindows; }

    int settings = 0, reloads = 0;
    std::vector<playout::PlaybackDisplay> displays;
    QString count;
    // Negative until the document first reports a duration, so a reported 0 can be told from no
    // report at all.
    double duration = -1;
    QList<int> selection;
    std::vector<int> selected, centred;
    bool childWindows = false;
};

class RecordingActions : public playout::ActionRunner {
public:
    // Each run is kept as one string, so name "Lights" with parameter "on" is recorded as
    // "Lights(on)". The answer is always success, so a failing action can't be tried with this
    // runner.
    bool executeActionWithName(const QString& name, const QString& parameter) override {
        runs.push_back((name + u'(' + parameter + u')').toStdString());
        return true;
    }
    Strings runs;
};

class SettableTimecode : public playout::TimeOfDaySource {
public:
    // Time stands still between a test's own writes to `now`, which makes results independent of
    // how fast the test runs.
    double currentTimeCode() const override { return now; }
    double now = 0;
};

class RecordingMIDI : public playout::MIDIClientRegistry {
public:
    // The event callback is dropped, so no MIDI event can be delivered through this registry; it
    // shows only who is registered. A client that registers twice is listed once.
    void registerAsClient(QObject* client, std::function<void(const playout::MIDIEvent&)>) override {
        if (!clients.contains(client)) clients.append(client);
    }
    void unRegisterAsClient(QObject* client) override { clients.removeAll(client); }
    QList<QObject*> clients;
};

// Returns an empty folder, made afresh: whatever an earlier call with the same name left there in
// this process is deleted first.
inline std::string testFolder(const std::string& what) {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    // The process id keeps test programs running side by side out of each other's folders; `what`
    // alone would be the same for two runs of one test.
    const std::string folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/document-" + what +
                               "-" + std::to_string(::getpid());
    QDir(QString::fromStdString(folder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows one application object per process, so a test uses the one already there, if
        // any, and TearDown leaves it in place.
        if (QCoreApplication::instance() == nullptr) playouttest::application<QCoreApplication>();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = testFolder(name);
        defaults = std::make_unique<platform::defaults::Defaults>(
            "com.example.document-tests", QString::fromStdString(folder + "/prefs.plist"));
        set("Video Standard Name", "SD 50Hz (PAL)");
        set("Video Output", "Movie File Output");
        set("Video Output Mode", "Mode A");
        set("Audio Output", "WAV File Output");
        set("As Run Logs Folder Path", folder + "/Logs");
        set("Generate Logs", true);
        QDir().mkpath(QString::fromStdString(folder + "/Logs"));
        QDir().mkpath(QString::fromStdString(folder + "/cache"));

        preferences = std::make_unique<playout::DefaultsAsRunPreferences>(*defaults);
        asRun = std::make_unique<playout::AsRunLog>(*preferences);
        // The log's clock is frozen at the time asRunLines() passes to logFilePath(). With a real
        // clock the lines could land in a file for another time and the tests would read nothing.
        asRun->setClock([] { return kLogTime; });
        notifications = std::make_unique<platform::notify::NotificationCenter>();
        // `observerOwner` is declared before `notifications`, so it is destroyed after the centre
        // it is registered with.
        notifications->addObserver(&observerOwner, QString(), [this](const platform::notify::Notification& n) {
            posted.push_back(n.name.toStdString());
        });

        player = std::make_unique<playout::CVideoPlayer>(
            false, false,
            playout::CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), *defaults, alerts,
                                            [this](const std::string& line) { controllerLines.push_back(line); }});

        clipServices = std::make_shared<playout::ClipServices>();
        clipServices->defaults = defaults.get();
        clipServices->alerts = &alerts;
        // Indexes come from the player through this fixture, so clips can be made only between the
        // player's construction here and its reset in TearDown.
        clipServices->newItemUniqueIndex = [this] { return player->newItemUniqueIndex(); };
        clipServices->diagnostic = [](const QString&) {};

        documents = std::make_unique<platform::document::DocumentController>(alerts);
        // services() runs at each opening, not here, so a test can still change `cacheDirectory`
        // after SetUp, as long as it does so before opening the document.
        documents->registerType({QStringLiteral("VideoPlaylistDocument"), {QStringLiteral("vpls")}, [this] {
                                     return std::make_unique<playout::CVideoPlaylistDocument>(services());
                                 }});
    }
    void TearDown() override {
        // Documents hold references to the player, so they must go first. Objects handed to
        // deleteLater() wait for an event loop that may never run here, hence the explicit sending
        // of the deferred deletes in between.
        documents.reset();
        // The windows of the documents go with them now, before the player: none is left to a
        // later test of the same program.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        player.reset();
    }

    void set(const char* key, platform::plist::Value value) { defaults->set(QString::fromLatin1(key), std::move(value)); }

    // `timeOfDay` is read through the fixture at each call, so a test can move the time while a
    // document is open. The cache folder, in contrast, is settled when this function runs.
    playout::CVideoPlaylistDocument::Services services() {
        return {*player,
                *defaults,
                *asRun,
                *notifications,
                alerts,
                cacheDirectory.isEmpty() ? QString::fromStdString(folder + "/cache") : cacheDirectory,
                &timecode,
                &actions,
                &midi,
                [] { return 25.0; },
                [this] { return timeOfDay; },
                [this](const QString& line) { lines.push_back(line.toStdString()); },
                [this](playout::CVideoPlaylistDocument* d) {
                    // The name is taken before closeDocument(), as the document may no longer
                    // exist afterwards.
                    closed.push_back(d->displayName().toStdString());
                    documents->closeDocument(d);
                }};
    }

    // The document of a new, empty playlist file "<name>.vpls" of the test folder, opened.
    playout::CVideoPlaylistDocument* openEmpty(const std::string& name) {
        // The file has to exist before the controller is asked to open it, so an empty dictionary
        // is written first. The result is null when nothing opened or the document is of another
        // type. The window is not loaded, which leaves a test free to look at the document before
        // that step.
        const QString path = QString::fromStdString(folder + "/" + name + ".vpls");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
        // Closing flushes the buffered text to disk; without it openDocument() could read an empty
        // file.
        f.close();
        auto* d = dynamic_cast<playout::CVideoPlaylistDocument*>(documents->openDocument(path));
        EXPECT_NE(d, nullptr);
        return d;
    }

    // A document opened from the file "<name>.vpls" of the test folder, with its window.
    playout::CVideoPlaylistDocument& open(const std::string& name = "Morning") {
        playout::CVideoPlaylistDocument* d = openEmpty(name);
        // Every document opened this way shares the one `view`, so with two open their notices are
        // mixed in its records.
        d->windowControllerDidLoadNib(&view);
        return *d;
    }

    // The controller with its graph built on the scripted engine.
    void withVideoDevice() {
        ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
        // Forgets the calls made while the graph was built, so that a test sees only those its own
        // steps cause.
        engine.clearCalls();
    }

    // Only a filename is set, not a path, so the clip needs no movie on disk. The out point equals
    // both durations, so nothing is trimmed from the end.
    playout::CPlaylistItemPtr clip(const std::string& name, double duration, int mode = 0) {
        auto c = playout::CPlaylistItem::create(clipServices);
        c->setFilename(QString::fromStdString(name));
        c->setOutPoint(duration);
        c->setDuration(duration);
        c->setFileDuration(duration);
        c->setPlaybackMode(mode);
        return c;
    }
    // Clips of the given durations named a, b, c, ... in the document (no file checks).
    std::vector<playout::CPlaylistItemPtr> fill(playout::CVideoPlaylistDocument& d, std::vector<double> durations,
                                                int mode = 0) {
        // fill(d, {10, 5}) gives clip "a" of 10 seconds and clip "b" of 5. The pointers returned
        // are the ones given to the document, so a test can change or compare the very clips it
        // plays.
        std::vector<playout::CPlaylistItemPtr> clips;
        for (std::size_t i = 0; i < durations.size(); ++i)
            clips.push_back(clip(std::string(1, static_cast<char>('a' + i)), durations[i], mode));
        d.setPlaylistArray(clips);
        return clips;
    }

    // The timer's view of the engine: `c` on air at `time`, one tick.
    void onAir(const playout::CPlaylistItemPtr& c, double time) {
        // A null `c` means nothing is on air: playing is false and the reference null. All three
        // values must be in place before videoTimer(), which is called directly so that no event
        // loop or real time is involved.
        engine.trackPlaying = c != nullptr;
        engine.trackReference = airingOf(c);
        engine.trackTime = time;
        player->videoTimer();
    }

    // The engine's reference for `c`: the airing the last pull began when it is of `c` and not
    // released yet, else one of its own for the test (the same for every later call).
    OS_Movie_ClipReference airingOf(const playout::CPlaylistItemPtr& c) {
        if (c == nullptr) return nullptr;
        const playout::PlayoutAiringPtr reading = player->currentlyReadingAiring();
        // The player can still hold an airing whose reference is no longer registered, so the
        // pointer being set is not enough; the lookup by reference decides.
        if (reading != nullptr && reading->item == c && playout::PlayoutAiring::find(reading->reference()) != nullptr)
            return reading->reference();
        // operator[] adds a null entry for a clip seen for the first time, and `own` refers to
        // that entry, so the airing begun below is stored in the map. It stays alive there, and
        // later ticks for the same clip carry the same reference.
        playout::PlayoutAiringPtr& own = airings[c.get()];
        if (own == nullptr) own = playout::PlayoutAiring::begin(c, player.get(), c->inPoint(), c->outPoint(), 0);
        return own->reference();
    }

    // The as-run lines so far: "!" for a problem, then the playlist field and the message fields.
    Strings asRunLines() const {
        QFile f(playout::AsRunLog::logFilePath(QString::fromStdString(folder + "/Logs"), kLogTime));
        // No log file yet counts as no lines, so a test can check that nothing was logged.
        if (!f.open(QIODevice::ReadOnly)) return {};
        Strings out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            std::string text = fields.value(0).toStdString();
            // Field 0 is the problem mark and fields 1 to 3 are left out. A line with "!" first,
            // then three fields, then "Morning", "CLIP START" and "a" becomes "!Morning|CLIP
            // START|a".
            for (qsizetype i = 4; i < fields.size(); ++i) text += (i == 4 ? "" : "|") + fields[i].toStdString();
            out.push_back(text);
        }
        return out;
    }
    // Only the message fields, for one playlist.
    Strings messages() const {
        Strings out;
        for (const std::string& l : asRunLines()) {
            // Cutting at the first bar removes the playlist name and the mark in front of it, so
            // the mark is put back: "!Morning|CLIP START|a" becomes "!CLIP START|a". Lines are not
            // filtered by playlist, so with several documents logging use asRunLines() to tell
            // them apart.
            const std::size_t bar = l.find('|');
            out.push_back((l.rfind('!', 0) == 0 ? "!" : "") + (bar == std::string::npos ? l : l.substr(bar + 1)));
        }
        return out;
    }

    static constexpr std::time_t kLogTime = 1715000000;

    std::string folder;
    // Declared before `player`, which is given a reference to it, so the engine outlives the
    // player even when members are destroyed without TearDown.
    playouttest::ScriptedEngine engine;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    std::unique_ptr<playout::DefaultsAsRunPreferences> preferences;
    std::unique_ptr<playout::AsRunLog> asRun;
    QObject observerOwner;
    std::unique_ptr<platform::notify::NotificationCenter> notifications;
    platform::alerts::RecordingPresenter alerts;
    std::unique_ptr<playout::CVideoPlayer> player;
    std::shared_ptr<playout::ClipServices> clipServices;
    std::unique_ptr<platform::document::DocumentController> documents;
    RecordingView view;
    RecordingActions actions;
    SettableTimecode timecode;
    RecordingMIDI midi;
    double timeOfDay = 36000;
    QString cacheDirectory;  // the documents' restart-position folder when set
    Strings lines, controllerLines, posted, closed;
    std::map<const playout::PlayoutClip*, playout::PlayoutAiringPtr> airings;
};

}  // namespace documenttest
