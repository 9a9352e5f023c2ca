// The preferences' timecode controls over the program's timecode source and a reader box
// simulated on a pty: a port that opens starts without an alert; one that has gone gives the
// serial port alert and its name stays stored.
#include "PreferencesFakes.h"
#include "PreferencesPresenter.h"
#include "ReaderBoxSimulator.h"
#include "SimulatedPort.h"
#include "TimecodeSource.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <gtest/gtest.h>

TEST(PreferencesTimecode, AReaderBoxOnAPtyStartsAndAVanishedPortAlerts)
{
    TemporaryHome home;
    platform::defaults::Defaults defaults(QStringLiteral("com.plenwickmedia.PreferencesTimecodeTest"),
                                          home.filePath(QStringLiteral("prefs.plist")));
    platform::alerts::RecordingPresenter alerts;
    TimecodeSource source;
    SourcePreferencesTimecode timecode(source);
    PreferencesPresenter presenter({defaults, alerts, [] { return nullptr; }, &timecode, [] { return nullptr; }, {}, {},
                                    {}});
    auto port = std::make_unique<SimulatedPort>("reader-box");
    {
        ReaderBoxSimulator box(*port, 10, 0, 0, 0);
        presenter.windowDidLoad();
        presenter.timecodeSourcePopupButtonChanged(1);
        ASSERT_EQ(presenter.timecodePorts.items, QStringList{"reader-box"});
        presenter.timecodePortPopupButtonChanged(0);
        EXPECT_TRUE(alerts.alerts().empty());
        EXPECT_EQ(defaults.string(QStringLiteral("SerialPortName")), QStringLiteral("reader-box"));
        presenter.timecodeSourcePopupButtonChanged(1);
        EXPECT_EQ(defaults.string(QStringLiteral("TimecodeSourceTypeName")), source.sourceTypeNames()[1]);
        source.stop();
    }
    // The port goes while the popup still lists it.
    port.reset();
    presenter.timecodePortPopupButtonChanged(0);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Serial Port Error!"));
    EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral("The selected serial port could not be opened."));
    EXPECT_EQ(defaults.string(QStringLiteral("SerialPortName")), QStringLiteral("reader-box"));
    // The clock starts: its name is stored.
    presenter.timecodeSourcePopupButtonChanged(0);
    EXPECT_EQ(defaults.string(QStringLiteral("TimecodeSourceTypeName")), source.sourceTypeNames()[0]);
    source.stop();
}
