/*
 * Sets up the surroundings in which tests launch the application object. A test stores preferences
 * with store(), then builds the application from the fixture's services(), which fills in the
 * replaced parts and has playoutServices() complete the rest. The MIDI backend and the audio input
 * switch are set outside the fixture object, so SetUp() and TearDown() bracket each test with
 * them.
 */
#pragma once
// The application object over the program's own services (PlayoutServices.h), in a temporary
// home, with the alerts recorded, the delayed calls held and the output devices listed by a fake;
// the engine is the real one.
#include "AudioLTCReader.h"
#include "CActionsManager.h"
#include "CCorvaneApplication.h"
#include "CScheduler.h"
#include "CVideoPlaylistDocument.h"
#include "LTCSignal.h"
#include "MIDIController.h"
#include "MIDIInput.h"
#include "MovieExporter.h"
#include "PlaylistDocuments.h"
#include "PlayoutLaunch.h"
#include "PlayoutServices.h"
#include "ScheduleWindow.h"
#include "platform/alerts/Alert.h"
#include "platform/audioin/AudioInput.h"
#include "platform/audioin/FileInput.h"
#include "platform/defaults/Defaults.h"
#include "platform/midi/FakeMIDI.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "TestProgramHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace playout_services_test {

using app_test::kVideo;
using app_test::TemporaryHome;

// Fixed answers whatever standard, output or number is passed in, so a test's choice in one list
// never changes what another offers.
class FakeLists : public OutputDeviceLists {
public:
    QStringList videoStandardsWithAlphaChannel(int32_t) override { return {"SD 50Hz (PAL)", "HD 1080i 50"}; }
    QStringList videoOutputsForVideoStandard(const QString&, int32_t) override
    {
        return {"Movie File Output", "Blackmagic Video Output"};
    }
    QStringList videoOutputModesForVideoOutput(const QString&, const QString&, int32_t) override
    {
        return {"Blackmagic PAL - 8 Bit"};
    }
    QStringList audioOutputsArray() override { return {"WAV File Output", "Blackmagic Audio"}; }
};

// Sets the given keys one by one on the program's profile. Call it before the application that
// should find them is launched.
inline void store(const std::map<QString, platform::plist::Value>& values)
{
    platform::defaults::Defaults profile(QString::fromUtf8(kVideo.identifier));
    for (const auto& [key, value] : values)
        profile.set(key, value);
    // A failure here leaves only this function: the test is marked failed, but its body runs on.
    ASSERT_TRUE(profile.synchronize());
}

// The program's services over a fake MIDI backend and only the test's audio inputs (made by
// each test after its devices).
class PlayoutServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        midi = platform::midi::installFakeBackend();
        platform::audioin::setSystemDevicesEnabled(false);
    }
    void TearDown() override
    {
        // Runs after the test body, so an application local to the test is already gone.
        platform::audioin::removeFileDevices();
        platform::audioin::setSystemDevicesEnabled(true);
    }
    // The result points at the fixture's alerts and lists, so an application built from it must
    // not outlive the fixture.
    CCorvaneApplication::Services services()
    {
        CCorvaneApplication::Services s;
        s.presenter = &alerts;
        // Both probes give the same version, 59.27, so comparing them finds no difference.
        s.probes.builtFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.runtimeFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.processorCount = [] { return 8; };
        // Drops the function without running it, whatever the delay.
        s.callAfter = [](double, std::function<void()>) {};
        s.deviceLists = &lists;
        return playoutServices(std::move(s));
    }
    // Null when no document is open or the first one is not a playlist.
    static playout::CVideoPlaylistDocument* firstPlaylist(CCorvaneApplication& corvane)
    {
        const auto documents = corvane.documentController().documents();
        return documents.isEmpty() ? nullptr : qobject_cast<playout::CVideoPlaylistDocument*>(documents[0]);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    TemporaryHome home;
    std::shared_ptr<platform::midi::FakeBackend> midi;
    platform::alerts::RecordingPresenter alerts;
    FakeLists lists;
};

} // namespace playout_services_test
