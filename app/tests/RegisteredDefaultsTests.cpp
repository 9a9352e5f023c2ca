/*
 * Checks the registered default preferences at three depths: the raw dictionary with its order,
 * types and values, the log folder computed for one of its entries, and a preferences object and
 * as-run log that read them. The fixture points the home and configuration variables into a fresh
 * folder before each test body runs, because the log folder's path is worked out from them. That
 * order matters: a dictionary computed earlier would name some other home. The tests that use
 * preferences first make a Qt application object, then register the defaults, then set and remove
 * user values on top.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "AsRunLog.h"
#include "CRegisteredDefaults.h"
#include "DefaultsAsRunPreferences.h"
#include "platform/defaults/Defaults.h"

using platform::plist::Array;
using platform::plist::Type;
using platform::plist::Value;
namespace fs = std::filesystem;

namespace {

// Works only while a test is running, since the folder takes its name from the current test. Tests
// in this fixture therefore don't share files, and a finished test's folder stays on disk until
// the same test runs again.
fs::path tempDir() {
    const char* env = std::getenv("CORVANE_TEST_TMP");
    // The division binds tighter than the conditional, so the "app_registered_defaults_tests"
    // level is added only to the system's temporary folder. A folder given by the variable gets
    // the test's name directly beneath it.
    fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "app_registered_defaults_tests";
    dir /= ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an earlier run left; an old "Documents" folder would fail the check that it does
    // not exist yet. Removing a folder that is not there is no error.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class RegisteredDefaults : public ::testing::Test {
protected:
    // The arguments of the Qt application object a test makes for the preferences' timers.
    static inline int argc = 1;
    // A writable array rather than a literal, because argv holds pointers to non-const char.
    static inline char name[] = "app_registered_defaults_tests";
    // The Qt application object keeps referring to argc and argv, so they are static and outlive
    // every application made in a test.
    static inline char* argv[] = {name, nullptr};

    void SetUp() override {
        dir = tempDir();
        home = dir / "home";
        fs::create_directories(home);
        // The documents folder follows the test's own home and configuration folders.
        setenv("HOME", home.c_str(), 1);
        // The "config" folder is named but not made, so no user folders file exists in it until a
        // test writes one, and the documents folder is then expected at home/Documents.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        // A value inherited from the session could name a folder outside the test's own.
        unsetenv("XDG_DOCUMENTS_DIR");
    }
    fs::path dir, home;
};

// All 47 registered keys, in order, with their types and values.
TEST_F(RegisteredDefaults, TableOfAllKeys) {
    // Depends on this test's home, which is why the table below is built inside the test and not
    // as a constant.
    const std::string logs = (home / "Documents" / "Corvane Video Logs").string();
    struct Row {
        const char* key;
        Type type;
        Value value;
    };
    // The C++ type of each literal decides the type of its Value: 0 gives an integer, 0.0 a real
    // and false a boolean. Writing "VideoBuffer" as 10 instead of 10.0 would change its type, not
    // just its look.
    const Row rows[] = {
        {"Audio Outputs Languages", Type::array, Array{-1, -1, -1, -1, -1, -1, -1, -1}},
        {"Video Standard Name", Type::string, "SD 50Hz (PAL)"},
        {"Serial Port", Type::string, ""},
        {"Path Prefix", Type::string, ""},
        {"Default Logo Overlay File Name", Type::string, ""},
        {"Logos Folder Path", Type::string, ""},
        {"Restart Document Path", Type::string, ""},
        {"Schedule File Path", Type::string, "/Schedule.txt"},
        {"Date Time Format", Type::string, "%Y-%m-%d  %H:%M:%S"},
        {"Schedule Date Time Format", Type::string, "%d/%m  %H:%M:%S (%a)"},
        {"Audio Output", Type::string, "Blackmagic Audio"},
        {"Video Output", Type::string, "Blackmagic Video Output"},
        {"Video Output Mode", Type::string, "Blackmagic PAL - 8 Bit"},
        {"As Run Logs Folder Path", Type::string, logs},
        {"Default Action", Type::string, "None"},
        {"ImportUTF8ASCII", Type::boolean, false},
        {"Audio Pairs", Type::integer, 0},
        {"Display Date Time", Type::boolean, false},
        {"Preferences Initialized", Type::boolean, false},
        {"Enable Scheduling", Type::boolean, false},
        {"Floating Timecode Window", Type::boolean, false},
        {"Enable Logo Overlay", Type::boolean, false},
        {"Default Should Overlay Logo", Type::boolean, true},
        {"Default Sample Rate", Type::real, 48000.0},
        {"Restart Item Position", Type::real, 0.0},
        {"Video Format", Type::integer, 0},
        {"VideoBuffer", Type::real, 10.0},
        {"Time Code Offset", Type::integer, -13},
        {"Video Overlay Mode Index", Type::integer, 8},
        {"Restart Item Index", Type::integer, -1},
        {"Default Clip End Behaviour", Type::integer, 0},
        {"Should Open Untitled File", Type::boolean, true},
        {"Loop By Default", Type::boolean, false},
        {"Chain By Default", Type::boolean, true},
        {"Cue By Default", Type::boolean, false},
        {"Generate Logs", Type::boolean, false},
        {"Log_actions_in_as_run_logs", Type::boolean, false},
        {"Log_logo_in_as_run_logs", Type::boolean, false},
        {"Log_metadata_in_as_run_logs", Type::boolean, false},
        {"Wait For Logo", Type::boolean, false},
        {"Enforce Audio Languages", Type::boolean, false},
        {"Update Start Times While Playing", Type::boolean, false},
        {"Audio Cut", Type::boolean, false},
        {"Default Horizontal Clip Position", Type::integer, 0},
        {"Default Vertical Clip Position", Type::integer, 0},
        {"Default Horizontal Clip Size", Type::integer, 0},
        {"Default Vertical Clip Size", Type::integer, 0},
    };
    static_assert(std::size(rows) == 47);
    const platform::plist::Dictionary d = CRegisteredDefaults::dictionary();
    // Stops the test on a mismatch, because the loop runs to the dictionary's size and would index
    // past the end of the rows if it were larger.
    ASSERT_EQ(d.size(), std::size(rows));
    for (std::size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        // Compared by position, so two swapped keys fail even when both are present with the right
        // values.
        EXPECT_EQ(d.keyAt(i), rows[i].key);
        EXPECT_EQ(d.valueAt(i).type(), rows[i].type);
        // Checks the table against itself: a literal of the wrong type in a row shows up here
        // instead of looking like a fault in the dictionary.
        EXPECT_EQ(rows[i].value.type(), rows[i].type);
        EXPECT_TRUE(d.valueAt(i) == rows[i].value);
    }
    // The keys that are deliberately not registered read as nothing.
    for (const char* key : {"AlphaSupport", "TimecodeSourceTypeName", "SerialPortName",
                            "TimecodeSourceAudioDeviceName", "TimecodeSourceAudioChannelName"})
        EXPECT_FALSE(d.contains(key)) << key;
}

// Computing the log folder creates it, with its parents, under the XDG documents folder.
TEST_F(RegisteredDefaults, LogFolderIsCreatedUnderTheDocumentsFolder) {
    // Establishes that the folder is missing first, so the later check proves that the call made
    // it.
    EXPECT_FALSE(fs::exists(home / "Documents"));
    EXPECT_EQ(CRegisteredDefaults::defaultLogsFolderPath().toStdString(),
              (home / "Documents" / "Corvane Video Logs").string());
    EXPECT_TRUE(fs::is_directory(home / "Documents" / "Corvane Video Logs"));

    // A documents folder named by the user's XDG folders file is followed.
    fs::create_directories(dir / "config");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call reads it. "$HOME" is written literally and has to be expanded by the reader; the
    // space in the folder name has to survive too.
    std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente/Mein Ordner\"\n";
    // A second call in the same process must give the new path, so the first answer may not be
    // cached.
    EXPECT_EQ(CRegisteredDefaults::defaultLogsFolderPath().toStdString(),
              (home / "Dokumente" / "Mein Ordner" / "Corvane Video Logs").string());
    EXPECT_TRUE(fs::is_directory(home / "Dokumente" / "Mein Ordner" / "Corvane Video Logs"));
}

// Registered into the preferences, every key reads as its default, and a user's value wins.
TEST_F(RegisteredDefaults, RegisteredIntoThePreferences) {
    // Declared before the preferences, so it is destroyed after them.
    QCoreApplication app(argc, argv);
    platform::defaults::Defaults defaults("com.plenwickmedia.CorvaneVideo3",
                                          QString::fromStdString((dir / "prefs.plist").string()));
    CRegisteredDefaults::registerDefaults(defaults);
    EXPECT_EQ(defaults.value("Audio Output").typeId(), QMetaType::QString);
    EXPECT_EQ(defaults.string("Video Output Mode"), "Blackmagic PAL - 8 Bit");
    EXPECT_EQ(defaults.integer("Time Code Offset"), -13);
    EXPECT_DOUBLE_EQ(defaults.real("VideoBuffer"), 10.0);
    EXPECT_TRUE(defaults.boolean("Chain By Default"));
    EXPECT_EQ(defaults.array("Audio Outputs Languages").size(), 8u);
    EXPECT_EQ(defaults.string("As Run Logs Folder Path").toStdString(),
              (home / "Documents" / "Corvane Video Logs").string());
    // The registered value is false, so reading true shows that the user's value is found first.
    defaults.set("Generate Logs", true);
    EXPECT_TRUE(defaults.boolean("Generate Logs"));
    // Uncovers the registered false again and leaves no user value behind, which the final check
    // on the persistent domain needs.
    defaults.remove("Generate Logs");
    EXPECT_FALSE(defaults.boolean("Generate Logs"));
    // Only the user's values are stored.
    EXPECT_TRUE(defaults.persistentDomain().empty());
}

// The as-run log reads the program's preferences: off as registered, then into the registered
// folder once the user switches it on, and into the user's folder once one is set.
TEST_F(RegisteredDefaults, TheAsRunLogFollowsThePreferences) {
    QCoreApplication app(argc, argv);
    platform::defaults::Defaults defaults("com.plenwickmedia.CorvaneVideo3",
                                          QString::fromStdString((dir / "prefs.plist").string()));
    CRegisteredDefaults::registerDefaults(defaults);
    const playout::DefaultsAsRunPreferences preferences(defaults);
    playout::AsRunLog log(preferences);
    // A fixed time keeps the log independent of when the test runs.
    log.setClock([] { return std::time_t{1'800'000'000}; });
    const fs::path registered = home / "Documents" / "Corvane Video Logs";
    // Iterating a missing folder throws, so each folder must exist before it is counted. The order
    // of entries is unspecified; an index is used only where there is exactly one file.
    const auto logFiles = [](const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        return files;
    };

    log.logProgramStarted("1.0");
    EXPECT_TRUE(logFiles(registered).empty());

    defaults.set("Generate Logs", true);
    log.logProgramStarted("1.0");
    // Must stop the test on failure, since the next line takes element 0.
    ASSERT_EQ(logFiles(registered).size(), 1u);
    EXPECT_NE(logFiles(registered)[0].filename().string().find("CorvaneVideo Log "), std::string::npos);

    const fs::path own = dir / "own logs";
    fs::create_directories(own);
    defaults.set("As Run Logs Folder Path", QString::fromStdString(own.string()).toStdString());
    // Uses the same log object as before, so the entry reaches the new folder only if the
    // preference is read again at this point. The registered folder's count staying at 1 shows
    // that nothing more was created there.
    log.logProgramStopped();
    EXPECT_EQ(logFiles(own).size(), 1u);
    EXPECT_EQ(logFiles(registered).size(), 1u);
}

}  // namespace
