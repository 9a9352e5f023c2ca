/*
 * Each test gets its own preferences, records and services from ClipTest::SetUp, which makes the
 * application object and the folder first because the preferences file lives in that folder. The
 * services carry raw pointers and callbacks into the fixture object, so a clip made by newClip
 * must not be used after its test ends. What a clip reports comes back through the fixture's
 * lists, the alert recorder and the counters of FakeDocument, where a test reads it. A test that
 * wants other settings calls setPreference after SetUp has registered the starting values.
 */
#pragma once
// What the clip model's tests share: a Qt application object, a folder of their own, the
// preferences in a file there, the services a clip takes, and small stand-ins for the document
// and the actions manager.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <unistd.h>

#include "CPlaylistItem.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

namespace cliptest {

namespace fs = std::filesystem;
namespace plist = platform::plist;

inline QCoreApplication* application() {
    // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so all
    // three are static.
    static int argc = 1;
    static char name[] = "clip_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused. One made here is
    // never deleted.
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return app;
}

// A fresh folder under the build's test folder.
inline fs::path freshFolder(const std::string& name) {
    const char* root = std::getenv("CORVANE_TEST_TMP");
    // The process id keeps test programs running at the same time apart. A parameterised test's
    // name holds a slash, as in EachVariantRecordsItsOutcome/ProRes, so its folder lies one level
    // deeper.
    fs::path folder = fs::path(root ? root : "/tmp") / (name + "-" + std::to_string(::getpid()));
    // A repeated test in the same process gets the same name, so leftovers go first. Nothing here
    // deletes the folder afterwards.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The language dictionaries of the application's table: English 0, French 1, German 2 (whose
// number is stored as a real), Italian 3.
inline std::shared_ptr<const plist::Array> languageTable() {
    auto table = std::make_shared<plist::Array>();
    auto add = [&](plist::Value number, const char* abbreviation, const char* name) {
        plist::Dictionary d;
        d.set("LanguageNumber", std::move(number));
        d.set("LanguageAbbreviation", abbreviation);
        d.set("LanguageName", name);
        table->emplace_back(std::move(d));
    };
    add(0, "ENG", "English");
    add(1, "FRE", "French");
    add(2.0, "GER", "German");
    add(3, "ITA", "Italian");
    return table;
}

// An action's index is its position in the list given. An unknown name gives -1, and
// actionNameAtIndex turns that or another index out of range into a null string.
class FakeActions : public playout::ClipActionsManager {
public:
    explicit FakeActions(QStringList names) : names_(std::move(names)) {}
    int numberOfActions() const override { return static_cast<int>(names_.size()); }
    int itemIndexOfActionName(const QString& name) const override { return static_cast<int>(names_.indexOf(name)); }
    QString actionNameAtIndex(int index) const override {
        return index >= 0 && index < names_.size() ? names_.at(index) : QString();
    }

private:
    QStringList names_;
};

// Offers no next item and ignores playback events, but counts or stores the calls that tests
// check, such as playlistHasBeenModified.
class FakeDocument : public playout::ClipDocument {
public:
    void redrawPlaylist() override {}
    void itemHasStartedPlayingBack(const playout::PlayoutClipPtr&) override {}
    void itemHasFinishedPlayingBack(const playout::PlayoutClipPtr&) override {}
    void itemPositionHasChanged(const playout::PlayoutClipPtr&, double) override {}
    void playbackHasFinished() override {}
    playout::PlayoutClipPtr nextPlayoutItem(const playout::PlayoutClip*, bool, bool) const override { return nullptr; }
    bool cue() const override { return false; }
    bool chain() const override { return false; }
    void playlistHasBeenModified() override { ++modified; }
    double valueOfCurrentPositionActionField() const override { return position; }
    void reloadActionTableView() override { ++reloads; }
    void enableDisableActionsButton(bool rowSelected) override { buttonsEnabled.push_back(rowSelected); }

    double position = 0;
    int modified = 0;
    int reloads = 0;
    std::vector<bool> buttonsEnabled;
};

// Preferences in a file of the test's folder, the services over them, and clips made from them.
class ClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        folder = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        defaults = std::make_unique<platform::defaults::Defaults>(
            QStringLiteral("com.plenwickmedia.ClipTests"), QString::fromStdString((folder / "prefs.plist").string()));
        plist::Dictionary registered;
        registered.set("Default Should Overlay Logo", true);
        registered.set("Default Clip End Behaviour", 0);
        registered.set("Default Horizontal Clip Position", 0);
        registered.set("Default Vertical Clip Position", 0);
        registered.set("Default Horizontal Clip Size", 0);
        registered.set("Default Vertical Clip Size", 0);
        registered.set("Path Prefix", "");
        registered.set("Logos Folder Path", "");
        registered.set("Default Logo Overlay File Name", "");
        registered.set("Enforce Audio Languages", false);
        defaults->registerDefaults(registered);
        services = makeServices();
    }

    // Repeated calls give separate service objects that still share this fixture's counter,
    // preferences, alerts and logs.
    std::shared_ptr<playout::ClipServices> makeServices() {
        auto s = std::make_shared<playout::ClipServices>();
        s->defaults = defaults.get();
        // Incremented before it is returned, so the first clip that asks gets 101.
        s->newItemUniqueIndex = [this] { return ++uniqueCounter; };
        // Read at the time of each call, so a test can change framesPerSecond after SetUp and the
        // services follow.
        s->framesPerSecond = [this] { return framesPerSecond; };
        s->languageDictionaries = languageTable();
        s->actionsManager = &actions;
        s->alerts = &alerts;
        // The prefix folds the problem flag into the text, so one list comparison checks both the
        // line and its kind.
        s->writeStringToLog = [this](const QString& line, bool problem) {
            logLines.append((problem ? QStringLiteral("problem: ") : QString()) + line);
        };
        s->diagnostic = [this](const QString& line) { diagnostics.append(line); };
        return s;
    }

    playout::CPlaylistItemPtr newClip() { return playout::CPlaylistItem::create(services); }

    void setPreference(const char* key, plist::Value value) { defaults->set(QString::fromLatin1(key), std::move(value)); }

    fs::path folder;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    std::shared_ptr<playout::ClipServices> services;
    FakeActions actions{QStringList{QStringLiteral("Fade Logo"), QStringLiteral("Start Recorder")}};
    platform::alerts::RecordingPresenter alerts;
    int32_t uniqueCounter = 100;
    double framesPerSecond = 25.0;
    QStringList logLines;
    QStringList diagnostics;
};

}  // namespace cliptest
