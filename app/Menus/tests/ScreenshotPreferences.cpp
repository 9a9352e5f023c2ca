// Pictures of the preferences window (each tab), the About panel and the timecode window, for
// looking at them as a user would: screenshot_preferences <output folder>. Runs in a temporary
// home over fixed device lists, touching no preferences of the user.
#include "ApplicationMenus.h"
#include "CCorvaneApplication.h"
#include "CPreferencesController.h"
#include "CRegisteredDefaults.h"
#include "CTimeCodeFormatter.h"
#include "CTimeCodeWindow.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Stands in for the output devices with fixed answers, so the pictures don't depend on the
// hardware of the machine. No output is really started: begin reports success and end does
// nothing.
class DemoOutputs : public PreferencesOutputs {
public:
    QStringList videoStandardsWithAlphaChannel(int32_t) override
    {
        return {"SD 50Hz (PAL)", "SD 59.94Hz (NTSC)", "HD 720p 50", "HD 1080i 50"};
    }
    QStringList videoOutputsForVideoStandard(const QString&, int32_t) override
    {
        return {"Movie File Output", "Preview Window", "Null Video Output"};
    }
    QStringList videoOutputModesForVideoOutput(const QString&, const QString& standard, int32_t) override
    {
        // The modes are built from the standard asked for: "HD 720p 50" gives "HD 720p 50 - 8 Bit"
        // and "HD 720p 50 - 10 Bit".
        return {standard + " - 8 Bit", standard + " - 10 Bit"};
    }
    QStringList audioOutputsArray() override { return {"WAV File Output", "Null Audio Output"}; }
    // Matches audioOutputsArray by position: 8 channels for the WAV file output, 2 for the null
    // output. Keep both lists the same length.
    QList<int32_t> audioOutputsMaxChannelsArray() override { return {8, 2}; }
    int32_t status() override { return 0; }
    void endVideoOutput() override {}
    bool beginVideoOutputWithAudioTracks(int32_t) override { return true; }
    bool hasVideoDevice() override { return true; }
};

// Keeps the timecode choices in plain fields: what a setter stores, the matching getter returns,
// and nothing is written to the defaults from here.
class DemoTimecode : public PreferencesTimecode {
public:
    // An index into sourceTypeNames(), where 3 is "Audio LTC". The device and channel below are
    // entries of the audio lists, so the starting choices agree with each other.
    int type = 3;
    QString device = QStringLiteral("Line In"), channel = QStringLiteral("Channel 1"), port;
    QStringList sourceTypeNames() const override { return {"Real Time Clock", "Adrienne Box", "Sony VTR", "Audio LTC"}; }
    QStringList serialPortNames() const override { return {"usb-FTDI_Serial-if00"}; }
    QStringList audioInputDeviceNames() const override { return {"Line In", "USB Interface"}; }
    QStringList audioInputChannelNames() const override { return {"Channel 1", "Channel 2"}; }
    int selectedSourceType() const override { return type; }
    void setSelectedSourceType(int t) override { type = t; }
    // value() returns an empty string for an index outside the list, so a type such as -1 does no
    // harm here.
    QString selectedSourceTypeName() const override { return sourceTypeNames().value(type); }
    QString selectedSerialPortName() const override { return port; }
    void setSelectedSerialPortName(const QString& name) override { port = name; }
    QString selectedAudioInputDeviceName() const override { return device; }
    void setSelectedAudioInputDeviceName(const QString& name) override { device = name; }
    QString selectedAudioInputChannelName() const override { return channel; }
    void setSelectedAudioInputChannelName(const QString& name) override { channel = name; }
    bool start() override { return true; }
    void stop() override {}
};

// Shows the widget, renders it and writes the picture. The widget stays visible afterwards, so the
// caller hides it. The result of the wait is ignored: after 2 seconds without exposure the picture
// is still taken.
bool save(QWidget* widget, const QDir& folder, const QString& name)
{
    widget->show();
    widget->raise();
    (void)QTest::qWaitForWindowExposed(widget, 2000);
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    // Renders the widget itself instead of reading the screen, so other windows lying over it
    // don't appear and the window frame is left out.
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication and the application object are created, so that the defaults written
    // below go under the temporary folder.
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        qputenv(variable, QFile::encodeName(home.filePath(QString::fromLatin1(variable))));
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    platform::alerts::RecordingPresenter alerts;
    constexpr platform::appbase::ProgramIdentity identity{"Corvane Video", "com.plenwickmedia.CorvaneVideo3", 3,
                                                          CORVANE_SCREENSHOT_VERSION};
    CCorvaneApplication corvane(identity, {}, &alerts);
    platform::defaults::Defaults& defaults = corvane.defaults();
    // Stored before the preferences controller is built, so that it finds them when it fills its
    // controls. The device names are entries of the DemoOutputs and DemoTimecode lists; change
    // them together.
    defaults.set(QStringLiteral("Audio Pairs"), std::int64_t{3});
    defaults.set(QStringLiteral("Video Output"), "Preview Window");
    defaults.set(QStringLiteral("Audio Output"), "WAV File Output");
    defaults.set(QStringLiteral("TimecodeSourceAudioDeviceName"), "Line In");
    defaults.set(QStringLiteral("AlphaSupport"), std::int64_t{0});

    // Both are handed over by address, so they are declared before the controller and outlive it.
    DemoOutputs outputs;
    DemoTimecode timecode;
    auto languages = std::make_shared<platform::plist::Array>();
    for (const char* name : {"English", "French", "German", "Italian", "Spanish"}) {
        platform::plist::Dictionary entry;
        entry.set("LanguageName", name);
        languages->emplace_back(std::move(entry));
    }
    // The empty callbacks make the actions behind them do nothing. The languages array is captured
    // as a shared pointer, so the callback keeps it alive.
    CPreferencesController preferences(PreferencesPresenter::Services{
        defaults, alerts, [&outputs] { return &outputs; }, &timecode, [languages] { return languages; }, [] {},
        [](bool) {}, [](bool) {}});
    preferences.showWindow();
    preferences.resize(560, 620);
    bool ok = true;
    QTabWidget* tabs = preferences.tabPanel();
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        // Turns the tab's label into a file name: a label "&Audio Output" would give
        // preferences-audio-output.png. Two tabs with the same label would overwrite each other's
        // picture.
        QString name = tabs->tabText(tab).toLower().remove(QLatin1Char('&'));
        name.replace(QLatin1Char(' '), QLatin1Char('-'));
        // save() comes first in the expression so that a failed tab doesn't stop the remaining
        // ones from being pictured.
        ok = save(&preferences, folder, QStringLiteral("preferences-") + name) && ok;
    }
    preferences.hide();

    ApplicationMenus menus(corvane.menuCommands(), {});
    menus.orderFrontStandardAboutPanel();
    ok = save(menus.aboutPanel(), folder, QStringLiteral("about-panel")) && ok;
    menus.aboutPanel()->hide();

    CTimeCodeFormatter formatter;
    formatter.setFramesPerSecond(25);
    // A constant time keeps the picture the same on each run. It is 37267.48 seconds, or 10:21:07
    // and 0.48 s, which is 12 frames at 25 frames per second. The formatter is captured by
    // reference and must outlive the window.
    CTimeCodeWindow window([] { return 10 * 3600 + 21 * 60 + 7.48; },
                           [&formatter](double seconds) { return formatter.stringForObjectValue(seconds); });
    window.showHideTimeCodePalette(true);
    // Fills the field at once, so the picture doesn't depend on the window's timer having fired.
    window.updateTimeCodePalette();
    ok = save(&window, folder, QStringLiteral("timecode-window")) && ok;
    window.showHideTimeCodePalette(false);
    return ok ? 0 : 1;
}
