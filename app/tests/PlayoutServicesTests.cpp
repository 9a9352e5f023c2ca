// The application object over the program's own timecode source, audio LTC capture, MIDI input,
// scheduler and export panels (PlayoutServices.h), in a temporary home, with the alerts recorded,
// the delayed calls held and the output devices listed by a fake; the engine is the real one.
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

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

constexpr platform::appbase::ProgramIdentity kVideo{"Corvane Video", "com.plenwickmedia.CorvaneVideo3", 3, "0.1.0"};

class TemporaryHome {
public:
    TemporaryHome()
    {
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(variable, QFile::encodeName(mFolder.filePath(QString::fromLatin1(variable))));
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    QString filePath(const QString& name) const { return mFolder.filePath(name); }

private:
    QTemporaryDir mFolder;
};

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

void store(const std::map<QString, platform::plist::Value>& values)
{
    platform::defaults::Defaults profile(QString::fromUtf8(kVideo.identifier));
    for (const auto& [key, value] : values)
        profile.set(key, value);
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
        platform::audioin::removeFileDevices();
        platform::audioin::setSystemDevicesEnabled(true);
    }
    CCorvaneApplication::Services services()
    {
        CCorvaneApplication::Services s;
        s.presenter = &alerts;
        s.probes.builtFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.runtimeFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.processorCount = [] { return 8; };
        s.callAfter = [](double, std::function<void()>) {};
        s.deviceLists = &lists;
        return playoutServices(std::move(s));
    }
    static playout::CVideoPlaylistDocument* firstPlaylist(CCorvaneApplication& corvane)
    {
        const auto documents = corvane.documentController().documents();
        return documents.isEmpty() ? nullptr : qobject_cast<playout::CVideoPlaylistDocument*>(documents[0]);
    }

    TemporaryHome home;
    std::shared_ptr<platform::midi::FakeBackend> midi;
    platform::alerts::RecordingPresenter alerts;
    FakeLists lists;
};

TEST_F(PlayoutServicesTest, TheLaunchStartsTheStoredTimecodeSourceTheDocumentsReadAndTheQuitStopsIt)
{
    store({{"TimecodeSourceTypeName", "Realtime Clock"},
           {"SerialPortName", "ttyUSB7"},
           {"TimecodeSourceAudioDeviceName", "Desk In"},
           {"TimecodeSourceAudioChannelName", "Input 1 / Channel 2"}});
    CCorvaneApplication corvane(kVideo, {}, services());
    corvane.finishLaunching();
    auto* timecode = dynamic_cast<PlayoutTimecodeSource*>(gTimecodeSource);
    ASSERT_NE(timecode, nullptr);
    TimecodeSource& source = timecode->source();
    EXPECT_EQ(source.selectedSourceType(), 0);
    EXPECT_EQ(source.selectedSerialPortName(), "ttyUSB7");
    EXPECT_EQ(source.selectedAudioInputDeviceName(), "Desk In");
    EXPECT_EQ(source.selectedAudioInputChannelName(), "Input 1 / Channel 2");
    EXPECT_EQ(source.framesPerSecond(), corvane.framesPerSecond());
    EXPECT_TRUE(source.hasRunningThread());

    // The documents' time of day is the source's clock.
    playout::TimeOfDaySource* timeOfDay = corvane.playlists().timeOfDaySource();
    ASSERT_NE(timeOfDay, nullptr);
    EXPECT_EQ(timeOfDay, timecode->timeOfDaySource());
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.currentTimeCode() != 0.0; }, 10000));
    const double seconds = timeOfDay->currentTimeCode();
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 86400.0);

    corvane.willTerminate();
    EXPECT_FALSE(source.hasRunningThread());
}

TEST_F(PlayoutServicesTest, AnAudioLTCSourceReadsTheStoredChannelOfTheStoredDevice)
{
    // Two channels of 25 fps LTC at 48 kHz: the first from 01:00:00:00, the second from 02:00:00:00.
    const ltctest::Signal first = ltctest::make(48000, 25, 20, {1, 0, 0, 0});
    const ltctest::Signal second = ltctest::make(48000, 25, 20, {2, 0, 0, 0});
    std::vector<std::int16_t> interleaved;
    for (std::size_t i = 0; i < first.samples.size(); ++i) {
        interleaved.push_back(first.samples[i]);
        interleaved.push_back(second.samples[i]);
    }
    const QString wav = home.filePath("ltc.wav");
    ASSERT_TRUE(platform::audioin::writeWav(wav.toStdString(), 2, 48000, interleaved));
    platform::audioin::addFileDevice({"Other In", wav.toStdString(), {}, 0});
    const std::uint32_t id = platform::audioin::addFileDevice({"Desk In", wav.toStdString(), {}, 0});

    CCorvaneApplication::Services s = services();
    auto* capture = dynamic_cast<AudioLtcCapture*>(s.later.ltcCapture.get());
    ASSERT_NE(capture, nullptr);
    const QStringList channels = capture->reader().channelNamesArrayForDeviceIndex(1);
    ASSERT_EQ(channels.size(), 2);
    store({{"TimecodeSourceTypeName", "Audio LTC"},
           {"TimecodeSourceAudioDeviceName", "Desk In"},
           {"TimecodeSourceAudioChannelName", channels[1].toStdString()}});
    CCorvaneApplication corvane(kVideo, {}, s);
    corvane.finishLaunching();
    auto* timecode = dynamic_cast<PlayoutTimecodeSource*>(gTimecodeSource);
    ASSERT_NE(timecode, nullptr);
    EXPECT_EQ(timecode->source().selectedSourceType(), 3);
    ASSERT_TRUE(capture->reader().running());
    ASSERT_TRUE(platform::audioin::waitUntilFilePlayed(id, 60));

    // The second channel's last frame.
    const TimeCodeTime last = second.frames.back();
    const double expected = 2 * 3600 + last.seconds + last.frames / 25.0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->reader().currentTimeCodeSeconds() == expected; }, 10000))
        << capture->reader().currentTimeCodeString().toStdString();
    EXPECT_DOUBLE_EQ(corvane.playlists().timeOfDaySource()->currentTimeCode(), expected);
    EXPECT_EQ(timecode->source().framesPerSecond(), 25.0);
    EXPECT_FALSE(timecode->source().dropFrame());

    corvane.willTerminate();
    EXPECT_FALSE(capture->reader().running());
}

TEST_F(PlayoutServicesTest, TheDocumentsTakeNoteOnsFromTheMIDIControllerAndTheQuitClosesTheConnections)
{
    midi->addSource("Keys");
    CCorvaneApplication corvane(kVideo, {}, services());
    ASSERT_TRUE(corvane.init());
    MIDIController* controller = MIDIController::defaultMIDIController();
    EXPECT_EQ(corvane.playlists().midiClientRegistry(), controller);
    EXPECT_GT(midi->connections(), 0);
    const int clients = controller->clientsCount();
    corvane.finishLaunching();
    // The untitled playlist registered.
    ASSERT_NE(firstPlaylist(corvane), nullptr);
    EXPECT_EQ(controller->clientsCount(), clients + 1);

    corvane.willTerminate();
    EXPECT_EQ(midi->connections(), 0);
    EXPECT_EQ(gMIDIClient, nullptr);
}

TEST_F(PlayoutServicesTest, TheLaunchReadsTheScheduleAndRunsTheSchedulerUntilTheQuit)
{
    const QString schedule = home.filePath("schedule.txt");
    QFile file(schedule);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("2099-03-05\t21:00:00\t/p/A.vpls\t1\n2099-03-05\t22:00:00\t/p/B.vpls\t0\n");
    file.close();
    store({{"Preferences Initialized", true}, {"Enable Scheduling", true},
           {"Schedule File Path", schedule.toStdString()}});
    auto corvane = std::make_unique<CCorvaneApplication>(kVideo, QStringList{}, services());
    corvane->finishLaunching();
    auto* scheduler = dynamic_cast<PlayoutScheduler*>(&corvane->scheduler());
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->scheduler().status(), schedule::kSchedulerEnabled);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheduler->scheduler().isReadingSchedule(); }, 30000));
    ASSERT_EQ(scheduler->scheduler().scheduleItems().size(), 2u);
    EXPECT_TRUE(scheduler->scheduler().isSchedulerRunning());
    EXPECT_EQ(scheduler->window().enableDisableButton()->text(), "Disable");

    corvane->willTerminate();
    // The scheduler goes before the documents, the database and the notifications it uses.
    corvane.reset();
}

TEST_F(PlayoutServicesTest, ExportsAskTheSavePanelAndClipsLookTheirActionsUpInTheProgramsManager)
{
    std::vector<std::pair<QString, QString>> asked;
    CCorvaneApplication::Services s = services();
    s.movieSavePanel = [&asked](const QString& title, const QString& proposed) {
        asked.emplace_back(title, proposed);
        // The clip's choice; the playlist's export is cancelled.
        return asked.size() == 1 ? QStringLiteral("/chosen/movie.mov") : QString();
    };
    CCorvaneApplication corvane(kVideo, {}, s);
    corvane.finishLaunching();
    ASSERT_NE(playout::gMovieExporter, nullptr);
    playout::CVideoPlaylistDocument* playlist = firstPlaylist(corvane);
    ASSERT_NE(playlist, nullptr);
    const std::shared_ptr<const playout::ClipServices>& clips = playlist->clipServices();
    ASSERT_NE(clips, nullptr);
    EXPECT_EQ(clips->actionsManager, static_cast<const playout::ClipActionsManager*>(gActionsManager));
    ASSERT_TRUE(clips->chooseMovieSavePath);
    EXPECT_EQ(clips->chooseMovieSavePath("Select Output Movie", "Clip.mov"), "/chosen/movie.mov");
    // The playlist's export asks the same panel.
    playlist->exportPlaylistAsMovie();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::pair<QString, QString>{"Select Output Movie", "Clip.mov"}));
    EXPECT_EQ(asked[1].second, "Untitled.mov");
    corvane.willTerminate();
}

} // namespace
