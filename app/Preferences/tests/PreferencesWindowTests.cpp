// The preferences window over the program's registered preferences: each bound control stores
// its value under its key with the registered type (read back from the file by Python's
// plistlib), closing commits a field being edited and marks the preferences initialised.
#include "CPreferencesController.h"
#include "CRegisteredDefaults.h"
#include "PreferencesFakes.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace plist = platform::plist;

namespace {

// The stored file as {key: [type, value]} through plistlib.
QJsonObject readWithPlistlib(const QString& path)
{
    QProcess python;
    // The path travels as an argument, so quotes or spaces in it cannot break the script. Each
    // scalar becomes a pair such as "Loop By Default": ["bool", true]; the type name is needed
    // because JSON does not keep 7 and 7.0 apart once Qt has read them as numbers. Lists,
    // dictionaries and raw bytes are left out.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,plistlib,sys\n"
                                 "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                                 "print(json.dumps({k:[type(v).__name__,v] for k,v in d.items() "
                                 "if not isinstance(v,(list,dict,bytes))}))"),
                  path});
    // A failure is recorded but the function still returns; output that is not valid JSON gives an
    // empty object, in which the callers find none of their keys.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QString pythonType(plist::Type type)
{
    switch (type) {
    case plist::Type::boolean: return QStringLiteral("bool");
    case plist::Type::integer: return QStringLiteral("int");
    case plist::Type::real: return QStringLiteral("float");
    // Every other type is expected to read back as a string.
    default: return QStringLiteral("str");
    }
}

// Shows a real window over the fakes. Members are destroyed in reverse order, so the window,
// declared last, goes while the defaults, alerts and fakes it refers to still exist.
class PreferencesWindowTest : public ::testing::Test {
protected:
    PreferencesWindowTest()
    {
        // Registered before the window is built, so that the controls have values to show from the
        // start.
        CRegisteredDefaults::registerDefaults(defaults);
        window = std::make_unique<CPreferencesController>(PreferencesPresenter::Services{
            defaults, alerts, [this] { return &outputs; }, &timecode, [] { return nullptr; }, [] {}, [](bool) {},
            [this](bool show) { palette.push_back(show); }});
        window->showWindow();
    }

    TemporaryHome home;
    platform::defaults::Defaults defaults{QStringLiteral("com.plenwickmedia.PreferencesWindowTest"),
                                          home.filePath(QStringLiteral("prefs.plist"))};
    platform::alerts::RecordingPresenter alerts;
    FakeOutputs outputs;
    FakeTimecode timecode;
    std::vector<bool> palette;
    std::unique_ptr<CPreferencesController> window;
};

} // namespace

TEST_F(PreferencesWindowTest, EveryBoundControlStoresItsKeyWithTheRegisteredType)
{
    QStringList expected{"Path Prefix", "Logos Folder Path", "Schedule File Path", "Date Time Format",
                         "Schedule Date Time Format", "As Run Logs Folder Path", "ImportUTF8ASCII",
                         "Display Date Time", "Enable Scheduling", "Floating Timecode Window",
                         "Default Should Overlay Logo", "Default Sample Rate", "VideoBuffer", "Time Code Offset",
                         "Default Clip End Behaviour", "Should Open Untitled File", "Loop By Default",
                         "Chain By Default", "Cue By Default", "Generate Logs", "Log_actions_in_as_run_logs",
                         "Log_logo_in_as_run_logs", "Log_metadata_in_as_run_logs", "Wait For Logo",
                         "Enforce Audio Languages", "Update Start Times While Playing", "Audio Cut",
                         "Default Horizontal Clip Position", "Default Vertical Clip Position",
                         "Default Horizontal Clip Size", "Default Vertical Clip Size", "AlphaSupport"};
    QStringList bound = window->boundKeys();
    // Sorted on both sides because only the set of keys matters. A control bound to a new key
    // fails here until the key is listed above.
    bound.sort();
    expected.sort();
    EXPECT_EQ(bound, expected);

    const plist::Dictionary registered = CRegisteredDefaults::dictionary();
    for (const QString& key : std::as_const(bound)) {
        // The widget's class decides how it is driven; a null or unexpected widget ends in the
        // failure branch.
        QWidget* control = window->controlForKey(key);
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            box->click();
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // The text has to suit the key's type: "Schedule File Path" gets a path, while "Time
            // Code Offset" gets "7", which can be read as a number.
            edit->setText(key.endsWith(QLatin1String("Path")) || key.endsWith(QLatin1String("Format")) ||
                                  key == QLatin1String("Path Prefix")
                              ? QStringLiteral("/tmp/x")
                              : QStringLiteral("7"));
            // setText() does not emit this signal, so the end of the edit is signalled by hand.
            emit edit->editingFinished();
        } else if (auto* popup = qobject_cast<QComboBox*>(control)) {
            popup->setCurrentIndex(1);
            // Qt emits activated() only for a user's choice, not for setCurrentIndex().
            emit popup->activated(1);
        } else {
            ADD_FAILURE() << key.toStdString();
        }
    }
    // Python reads the file itself, so the values must be on disk first.
    ASSERT_TRUE(defaults.synchronize());
    const QJsonObject stored = readWithPlistlib(defaults.filePath());
    for (const QString& key : std::as_const(bound)) {
        ASSERT_TRUE(stored.contains(key)) << key.toStdString();
        const plist::Value* value = registered.find(key.toStdString());
        // A key without a registered value is expected to be stored as an integer.
        const QString type = pythonType(value ? value->type() : plist::Type::integer);
        EXPECT_EQ(stored[key].toArray()[0].toString(), type) << key.toStdString();
    }
    // Index 1 was chosen in both popups, yet the sample rate stores the number 44100 while
    // AlphaSupport stores 1.
    EXPECT_EQ(stored[QStringLiteral("Default Sample Rate")].toArray()[1].toDouble(), 44100.0);
    EXPECT_EQ(stored[QStringLiteral("AlphaSupport")].toArray()[1].toInt(), 1);
    EXPECT_EQ(stored[QStringLiteral("Time Code Offset")].toArray()[1].toInt(), 7);
    EXPECT_EQ(stored[QStringLiteral("Loop By Default")].toArray()[1].toBool(), true);
    // The floating window's check box reached the timecode window.
    EXPECT_EQ(palette, std::vector<bool>{true});
}

TEST_F(PreferencesWindowTest, ClosingCommitsTheFieldAndMarksInitialised)
{
    auto* edit = qobject_cast<QLineEdit*>(window->controlForKey(QStringLiteral("Schedule Date Time Format")));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("%H:%M"));
    // Changing the text alone stores nothing: the registered format is still in force.
    EXPECT_EQ(defaults.string(QStringLiteral("Schedule Date Time Format")), QStringLiteral("%d/%m  %H:%M:%S (%a)"));
    window->close();
    EXPECT_EQ(defaults.string(QStringLiteral("Schedule Date Time Format")), QStringLiteral("%H:%M"));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("Preferences Initialized")));
    // The test makes no synchronize() call, so the flag must have reached the file by the time
    // close() returned.
    const QJsonObject stored = readWithPlistlib(defaults.filePath());
    EXPECT_EQ(stored[QStringLiteral("Preferences Initialized")].toArray()[1].toBool(), true);
}

// A setting changed elsewhere shows in its control; the popups show the presenter's lists.
TEST_F(PreferencesWindowTest, ControlsFollowTheDefaultsAndThePresenter)
{
    auto* box = qobject_cast<QCheckBox*>(window->controlForKey(QStringLiteral("Floating Timecode Window")));
    ASSERT_NE(box, nullptr);
    defaults.set(QStringLiteral("Floating Timecode Window"), true);
    EXPECT_TRUE(box->isChecked());
    // Exactly one entry: updating the check box from the defaults must not report the change a
    // second time.
    EXPECT_EQ(palette, std::vector<bool>{true});
    EXPECT_EQ(window->videoStandardPopupButton->count(), 2);
    EXPECT_EQ(window->videoStandardPopupButton->currentText(), QStringLiteral("SD 50Hz (PAL)"));
    EXPECT_EQ(window->audioPairLanguagePopupButtons[0]->itemText(0), QStringLiteral("Pair #1 in file"));
    // isHidden() asks about the widget's own state, whereas isVisible() would also depend on its
    // parents and the current tab.
    EXPECT_TRUE(window->timecodePortPopupButton->isHidden());
    window->timecodeSourcePopupButton->setCurrentIndex(1);
    emit window->timecodeSourcePopupButton->activated(1);
    EXPECT_FALSE(window->timecodePortPopupButton->isHidden());
    EXPECT_EQ(window->timecodePortLabel->text(), QStringLiteral("Serial Port:"));
    // Type 1 uses a serial port, so the popup lists the fake's two ports.
    EXPECT_EQ(window->timecodePortPopupButton->count(), 2);
}
