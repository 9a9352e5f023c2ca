// The preferences window's rules over fake device lists and a fake timecode source, in a
// temporary home, with the alerts recorded.
#include "PreferencesFakes.h"
#include "PreferencesPresenter.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace plist = platform::plist;

namespace {

std::shared_ptr<const plist::Array> languageTable()
{
    auto table = std::make_shared<plist::Array>();
    for (const char* name : {"English", "French", "German", "Spanish"}) {
        plist::Dictionary entry;
        entry.set("LanguageName", name);
        table->emplace_back(std::move(entry));
    }
    return table;
}

class PreferencesPresenterTest : public ::testing::Test {
protected:
    PreferencesPresenterTest()
    {
        plist::Dictionary registered;
        plist::Array languages;
        for (int i = 0; i < 8; ++i)
            languages.emplace_back(std::int64_t{-1});
        registered.set("Audio Outputs Languages", std::move(languages));
        registered.set("Video Standard Name", "SD 50Hz (PAL)");
        registered.set("Audio Output", "Blackmagic Audio");
        registered.set("Video Output", "Blackmagic Video Output");
        registered.set("Video Output Mode", "Blackmagic PAL - 8 Bit");
        registered.set("Audio Pairs", std::int64_t{0});
        registered.set("Floating Timecode Window", false);
        registered.set("Preferences Initialized", false);
        registered.set("Logos Folder Path", "");
        registered.set("Default Logo Overlay File Name", "");
        defaults.registerDefaults(registered);
    }

    PreferencesPresenter& make()
    {
        presenter = std::make_unique<PreferencesPresenter>(PreferencesPresenter::Services{
            defaults, alerts, [this] { return &outputs; }, &timecode, [] { return languageTable(); },
            [this] { ++redraws; }, [this](bool has) { followed.push_back(has); },
            [this](bool show) { palette.push_back(show); }});
        return *presenter;
    }

    TemporaryHome home;
    platform::defaults::Defaults defaults{QStringLiteral("com.plenwickmedia.PreferencesTest"),
                                          home.filePath(QStringLiteral("prefs.plist"))};
    platform::alerts::RecordingPresenter alerts;
    FakeOutputs outputs;
    FakeTimecode timecode;
    std::unique_ptr<PreferencesPresenter> presenter;
    int redraws = 0;
    std::vector<bool> followed;
    std::vector<bool> palette;
};

std::vector<std::int64_t> storedLanguages(const platform::defaults::Defaults& defaults)
{
    std::vector<std::int64_t> values;
    for (const plist::Value& value : defaults.array(QStringLiteral("Audio Outputs Languages"))) {
        EXPECT_TRUE(value.is(plist::Type::integer));
        values.push_back(value.toInteger());
    }
    return values;
}

} // namespace

// Each pair's popup: its own tracks, a separator, the table; the stored choice selects the item,
// and a hand-damaged array (too short, a string in it) reads its bad entries as "own tracks" and
// is written back whole as 8 integers.
TEST_F(PreferencesPresenterTest, LanguagePopupsReadAndStoreTheChoice)
{
    plist::Array damaged{plist::Value(std::int64_t{2}), plist::Value("French"), plist::Value(std::int64_t{-1})};
    defaults.set(QStringLiteral("Audio Outputs Languages"), damaged);
    PreferencesPresenter& p = make();
    p.windowDidLoad();

    EXPECT_EQ(p.audioPairLanguages[0].items,
              (QStringList{"Pair #1 in file", "", "English", "French", "German", "Spanish"}));
    EXPECT_EQ(p.audioPairLanguages[7].items.first(), QStringLiteral("Pair #8 in file"));
    struct Case {
        int tag;
        int selected;
    };
    for (const Case c : {Case{0, 4}, Case{1, 0}, Case{2, 0}, Case{5, 0}})
        EXPECT_EQ(p.audioPairLanguages[c.tag].selected, c.selected) << c.tag;

    p.audioPairLanguagePopupButtonChanged(1, 5);
    EXPECT_EQ(storedLanguages(defaults), (std::vector<std::int64_t>{2, 3, -1, -1, -1, -1, -1, -1}));
    p.audioPairLanguagePopupButtonChanged(0, 0);
    EXPECT_EQ(storedLanguages(defaults), (std::vector<std::int64_t>{-1, 3, -1, -1, -1, -1, -1, -1}));
    // The separator and a tag past the eight store nothing.
    p.audioPairLanguagePopupButtonChanged(2, 1);
    p.audioPairLanguagePopupButtonChanged(8, 3);
    EXPECT_EQ(storedLanguages(defaults), (std::vector<std::int64_t>{-1, 3, -1, -1, -1, -1, -1, -1}));
}

TEST_F(PreferencesPresenterTest, AudioPairsFollowTheOutputsChannels)
{
    defaults.set(QStringLiteral("Audio Pairs"), std::int64_t{6});
    PreferencesPresenter& p = make();
    p.windowDidLoad();
    EXPECT_EQ(p.audioOutputs.selectedTitle(), QStringLiteral("Blackmagic Audio"));
    EXPECT_EQ(p.audioPairs.items, (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(p.audioPairs.selectedTitle(), QStringLiteral("4"));
    for (int pair = 0; pair < 8; ++pair)
        EXPECT_EQ(p.audioPairLanguages[pair].visible, pair < 4) << pair;

    // Another output with 2: "1" and "2", and "2" selected; choosing "1" shows one row and rebuilds.
    p.audioOutputPopupButtonChanged(0);
    EXPECT_EQ(defaults.string(QStringLiteral("Audio Output")), QStringLiteral("File Audio"));
    EXPECT_EQ(p.audioPairs.items, (QStringList{"1", "2"}));
    EXPECT_EQ(p.audioPairs.selected, 1);
    outputs.calls.clear();
    p.audioPairsPopupButtonChanged(0);
    EXPECT_EQ(defaults.integer(QStringLiteral("Audio Pairs")), 0);
    EXPECT_TRUE(p.audioPairLanguages[0].visible);
    EXPECT_FALSE(p.audioPairLanguages[1].visible);
    EXPECT_EQ(outputs.calls, (std::vector<std::string>{"end", "begin 1"}));
}

// A standard with a single output selects it over the stored one, and a mode that is not offered
// gives the first mode; opening the window stores neither (the stored ones may name a card that
// is only missing for now), a choice of the user stores both.
TEST_F(PreferencesPresenterTest, OutputsAndModesFirstItemRule)
{
    defaults.set(QStringLiteral("Video Standard Name"), "HD 720p 50");
    defaults.set(QStringLiteral("Video Output"), "Absent Card");
    defaults.set(QStringLiteral("Video Output Mode"), "Absent Mode");
    PreferencesPresenter& p = make();
    p.windowDidLoad();
    EXPECT_EQ(p.videoStandards.selectedTitle(), QStringLiteral("HD 720p 50"));
    EXPECT_EQ(p.videoOutputs.items, QStringList{"Movie File Output"});
    EXPECT_EQ(p.videoOutputs.selected, 0);
    EXPECT_EQ(p.videoOutputModes.selected, 0);
    p.windowWillClose();
    EXPECT_EQ(defaults.string(QStringLiteral("Video Output")), QStringLiteral("Absent Card"));
    EXPECT_EQ(defaults.string(QStringLiteral("Video Output Mode")), QStringLiteral("Absent Mode"));
    p.videoStandardPopupButtonChanged(p.videoStandards.selected);
    EXPECT_EQ(defaults.string(QStringLiteral("Video Output")), QStringLiteral("Movie File Output"));
    EXPECT_EQ(defaults.string(QStringLiteral("Video Output Mode")), QStringLiteral("HD 720p 50 - 8 Bit"));

    // Another standard: the output chosen so far is stored first, and stays selected when the
    // new standard offers it among others.
    p.videoStandardPopupButtonChanged(0);
    EXPECT_EQ(defaults.string(QStringLiteral("Video Standard Name")), QStringLiteral("SD 50Hz (PAL)"));
    EXPECT_EQ(p.videoOutputs.items, (QStringList{"Movie File Output", "Blackmagic Video Output"}));
    EXPECT_EQ(p.videoOutputs.selectedTitle(), QStringLiteral("Movie File Output"));
    EXPECT_EQ(p.videoOutputModes.selectedTitle(), QStringLiteral("SD 50Hz (PAL) - 8 Bit"));
}

TEST_F(PreferencesPresenterTest, AlphaChoice)
{
    struct Case {
        std::optional<std::int64_t> stored;
        int32_t choice;
    };
    for (const Case c : {Case{5, -1}, Case{std::nullopt, -1}, Case{2, 2}, Case{0, 0}}) {
        if (c.stored)
            defaults.set(QStringLiteral("AlphaSupport"), *c.stored);
        else
            defaults.remove(QStringLiteral("AlphaSupport"));
        EXPECT_EQ(alphaChoice(defaults), c.choice) << c.stored.value_or(-99);
    }
}

// Changing the alpha choice refills the standards and modes and rebuilds the output when
// stopped; while playing it waits for the next rebuild.
TEST_F(PreferencesPresenterTest, AlphaChangeRefillsAndRebuildsWhenStopped)
{
    PreferencesPresenter& p = make();
    p.windowDidLoad();
    outputs.calls.clear();
    defaults.set(QStringLiteral("AlphaSupport"), std::int64_t{1});
    EXPECT_EQ(p.videoStandards.items, QStringList{"HD 720p 50"});
    EXPECT_EQ(outputs.count("end"), 1);
    EXPECT_EQ(outputs.count("begin 1"), 1);
    EXPECT_EQ(followed, std::vector<bool>{true});

    outputs.playing = 1;
    outputs.calls.clear();
    defaults.set(QStringLiteral("AlphaSupport"), std::int64_t{0});
    EXPECT_EQ(p.videoStandards.items, outputs.standards);
    EXPECT_EQ(outputs.count("end"), 0);
    EXPECT_EQ(outputs.count("begin 1"), 0);

    // Stopped again: the next change rebuilds, and the documents' transport follows the device.
    outputs.playing = 0;
    outputs.videoDevice = false;
    p.videoOutputModePopupButtonChanged(1);
    EXPECT_EQ(outputs.count("end"), 1);
    EXPECT_EQ(followed, (std::vector<bool>{true, false}));
}

TEST_F(PreferencesPresenterTest, LogoPopupListsTheFolder)
{
    QDir folder(home.filePath(QStringLiteral("Logos")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    for (const char* name : {"b.png", "A.tga", ".hidden.png", "c.jpg", "d.psd", "e.PNG2"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(logoOverlayFiles(folder.path()), (QStringList{"A.tga", "b.png", "d.psd"}));
    EXPECT_TRUE(logoOverlayFiles(home.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(logoOverlayFiles(QString()).isEmpty());

    defaults.set(QStringLiteral("Logos Folder Path"), folder.path().toStdString());
    defaults.set(QStringLiteral("Default Logo Overlay File Name"), "b.png");
    PreferencesPresenter& p = make();
    p.windowDidLoad();
    EXPECT_EQ(p.logoOverlayFile.selectedTitle(), QStringLiteral("b.png"));
    p.logoOverlayFilePopupHasChanged(2);
    EXPECT_EQ(defaults.string(QStringLiteral("Default Logo Overlay File Name")), QStringLiteral("d.psd"));
}

// Switching the source: controls per type, one start per change, the type's name stored only
// when it starts; a port that does not open alerts and stays stored.
TEST_F(PreferencesPresenterTest, TimecodeSourceSwitching)
{
    PreferencesPresenter& p = make();
    p.windowDidLoad();
    EXPECT_EQ(timecode.starts, 1);  // loading restarts the source once
    EXPECT_EQ(p.timecodeSources.items, timecode.types);
    EXPECT_EQ(p.timecodeSources.selected, 0);
    EXPECT_FALSE(p.timecodePortVisible);
    EXPECT_FALSE(p.timecodeChannelVisible);
    EXPECT_EQ(defaults.string(QStringLiteral("TimecodeSourceTypeName")), QStringLiteral("Real Time Clock"));

    struct Case {
        int type;
        QString label;
        bool port, channel;
    };
    defaults.set(QStringLiteral("SerialPortName"), "usb-deck");
    for (const Case& c : {Case{2, "Serial Port:", true, false}, Case{1, "Serial Port:", true, false},
                          Case{3, "Audio Device:", true, true}, Case{0, "", false, false}}) {
        const int before = timecode.starts;
        p.timecodeSourcePopupButtonChanged(c.type);
        EXPECT_EQ(timecode.starts, before + 1) << c.type;
        EXPECT_EQ(p.timecodePortVisible, c.port) << c.type;
        EXPECT_EQ(p.timecodeChannelVisible, c.channel) << c.type;
        if (c.port) {
            EXPECT_EQ(p.timecodePortLabel, c.label) << c.type;
        }
    }
    // The deck started on its stored port and its name was stored; audio LTC without an input
    // device did not start, so the clock's name followed it, not "Audio LTC".
    p.timecodeSourcePopupButtonChanged(2);
    EXPECT_EQ(timecode.port, QStringLiteral("usb-deck"));
    EXPECT_EQ(p.timecodePorts.selectedTitle(), QStringLiteral("usb-deck"));
    EXPECT_EQ(defaults.string(QStringLiteral("TimecodeSourceTypeName")), QStringLiteral("Sony VTR"));
    p.timecodeSourcePopupButtonChanged(3);
    EXPECT_TRUE(p.timecodePorts.items.isEmpty());
    EXPECT_EQ(defaults.string(QStringLiteral("TimecodeSourceTypeName")), QStringLiteral("Sony VTR"));
    EXPECT_TRUE(alerts.alerts().empty());

    // A port that opens: no alert. One that has gone: the alert, and its name stays stored.
    p.timecodeSourcePopupButtonChanged(1);
    p.timecodePortPopupButtonChanged(0);
    EXPECT_TRUE(alerts.alerts().empty());
    timecode.openPorts.clear();
    const int before = timecode.starts;
    p.timecodePortPopupButtonChanged(1);
    EXPECT_EQ(timecode.starts, before + 1);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].style, platform::alerts::AlertStyle::Critical);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Serial Port Error!"));
    EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral("The selected serial port could not be opened."));
    EXPECT_EQ(defaults.string(QStringLiteral("SerialPortName")), QStringLiteral("usb-deck"));
}

TEST_F(PreferencesPresenterTest, AudioLTCDeviceAndChannel)
{
    timecode.devices = {"Line In", "USB Interface"};
    defaults.set(QStringLiteral("TimecodeSourceAudioDeviceName"), "USB Interface");
    PreferencesPresenter& p = make();
    p.windowDidLoad();
    timecode.channel = QStringLiteral("Channel 2");
    p.timecodeSourcePopupButtonChanged(3);
    EXPECT_EQ(p.timecodePorts.items, timecode.devices);
    EXPECT_EQ(p.timecodePorts.selectedTitle(), QStringLiteral("USB Interface"));
    EXPECT_EQ(p.timecodeChannels.selectedTitle(), QStringLiteral("Channel 2"));
    EXPECT_EQ(defaults.string(QStringLiteral("TimecodeSourceTypeName")), QStringLiteral("Audio LTC"));

    p.timecodePortPopupButtonChanged(0);
    EXPECT_EQ(defaults.string(QStringLiteral("TimecodeSourceAudioDeviceName")), QStringLiteral("Line In"));
    p.timecodeAudioChannelPopupButtonChanged(0);
    EXPECT_EQ(defaults.string(QStringLiteral("TimecodeSourceAudioChannelName")), QStringLiteral("Channel 1"));
    EXPECT_EQ(timecode.channel, QStringLiteral("Channel 1"));
}

// Any change of the preferences redraws the documents; the timecode window follows its setting
// when it changes, once per change.
TEST_F(PreferencesPresenterTest, DefaultsChangesReachDocumentsAndTimecodeWindow)
{
    PreferencesPresenter& p = make();
    p.windowDidLoad();
    const int before = redraws;
    defaults.set(QStringLiteral("Floating Timecode Window"), true);
    EXPECT_GT(redraws, before);
    defaults.set(QStringLiteral("Loop By Default"), true);
    defaults.set(QStringLiteral("Floating Timecode Window"), false);
    EXPECT_EQ(palette, (std::vector<bool>{true, false}));

    p.windowWillClose();
    EXPECT_TRUE(defaults.boolean(QStringLiteral("Preferences Initialized")));
}
