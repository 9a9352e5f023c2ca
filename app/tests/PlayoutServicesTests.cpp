// The application object over the program's own timecode source, audio LTC capture, MIDI input
// and export panels.
#include "PlayoutServicesFixture.h"

#include "ApplicationMenus.h"

#include <QDockWidget>

namespace {

using namespace playout_services_test;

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
    // The stored name selects the type by index: "Realtime Clock" gives 0, as "Audio LTC" gives 3
    // in the next test. The port and audio names must be loaded as well, whichever type is
    // selected.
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
    // 0.0 counts as no reading yet, so the range check below waits for a first value. qWaitFor
    // keeps the event loop running meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.currentTimeCode() != 0.0; }, 10000));
    const double seconds = timeOfDay->currentTimeCode();
    EXPECT_GE(seconds, 0.0);
    // A day has 24 * 3600 = 86400 seconds, so the bound is exclusive: 23:59:59 is 86399.
    EXPECT_LT(seconds, 86400.0);

    corvane.willTerminate();
    // The reference taken before the quit is used again here, so willTerminate has to stop the
    // thread without destroying the source.
    EXPECT_FALSE(source.hasRunningThread());
}

TEST_F(PlayoutServicesTest, AnAudioLTCSourceReadsTheStoredChannelOfTheStoredDevice)
{
    // Two channels of 25 fps LTC at 48 kHz: the first from 01:00:00:00, the second from 02:00:00:00.
    const ltctest::Signal first = ltctest::make(48000, 25, 20, {1, 0, 0, 0});
    // Only the hour differs between the channels, so decoding the wrong one gives a time 3600 s
    // too low.
    const ltctest::Signal second = ltctest::make(48000, 25, 20, {2, 0, 0, 0});
    std::vector<std::int16_t> interleaved;
    // A stereo WAV holds its samples in turn: first[0], second[0], first[1], second[1]. The loop
    // runs over the first signal's length and relies on the second being at least as long.
    for (std::size_t i = 0; i < first.samples.size(); ++i) {
        interleaved.push_back(first.samples[i]);
        interleaved.push_back(second.samples[i]);
    }
    const QString wav = home.filePath("ltc.wav");
    ASSERT_TRUE(platform::audioin::writeWav(wav.toStdString(), 2, 48000, interleaved));
    // This device is added first so that "Desk In" gets index 1, the index used for the channel
    // names below. Both play the same file, but only the id of "Desk In" is kept and waited for.
    platform::audioin::addFileDevice({"Other In", wav.toStdString(), {}, 0});
    const std::uint32_t id = platform::audioin::addFileDevice({"Desk In", wav.toStdString(), {}, 0});

    CCorvaneApplication::Services s = services();
    // The pointer is borrowed from s, which is declared before the application and so is destroyed
    // after it.
    auto* capture = dynamic_cast<AudioLtcCapture*>(s.later.ltcCapture.get());
    ASSERT_NE(capture, nullptr);
    const QStringList channels = capture->reader().channelNamesArrayForDeviceIndex(1);
    ASSERT_EQ(channels.size(), 2);
    // The channel name is taken from the reader's own list, so the stored text matches what the
    // reader will look up.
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
    // Seconds since midnight: a last frame of 02:00:00:19 would give 7200 + 0 + 19 / 25 = 7200.76.
    // Minutes are left out, which holds while the signal stays within its first minute.
    const double expected = 2 * 3600 + last.seconds + last.frames / 25.0;
    // The file having played does not prove that its last frame is decoded, so the reader is
    // polled until it shows it.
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
    // Counted after init and before the launch, so the one extra client below can only come from
    // the launch.
    const int clients = controller->clientsCount();
    corvane.finishLaunching();
    // The untitled playlist registered.
    ASSERT_NE(firstPlaylist(corvane), nullptr);
    EXPECT_EQ(controller->clientsCount(), clients + 1);

    corvane.willTerminate();
    EXPECT_EQ(midi->connections(), 0);
    EXPECT_EQ(gMIDIClient, nullptr);
}

TEST_F(PlayoutServicesTest, ThePlaylistMenusCommandsReachTheCurrentPlaylist)
{
    CCorvaneApplication corvane(kVideo, {}, services());
    corvane.finishLaunching();
    playout::CVideoPlaylistDocument* playlist = firstPlaylist(corvane);
    ASSERT_NE(playlist, nullptr);
    auto* window = dynamic_cast<QWidget*>(playlist->view());
    ASSERT_NE(window, nullptr);
    // The menus act on the current document, which follows window activation. The test reports the
    // activation itself instead of depending on the window system.
    corvane.menus()->windowActivated(window);
    ASSERT_EQ(corvane.menus()->currentDocument(), playlist);
    // Alerts raised during the launch are left out by comparing against this count.
    const auto before = alerts.alerts().size();
    // The untitled playlist holds no clip, so none is missing.
    corvane.menus()->action(ApplicationMenus::Action::CheckForMissingClips)->trigger();
    ASSERT_EQ(alerts.alerts().size(), before + 1);
    EXPECT_EQ(alerts.alerts().back().title, "Everything is OK!");
    // The clip inspector drawer, shown and hidden again.
    auto* drawer = window->findChild<QDockWidget*>();
    ASSERT_NE(drawer, nullptr);
    EXPECT_FALSE(drawer->isVisible());
    corvane.menus()->action(ApplicationMenus::Action::ToggleDrawer)->trigger();
    // A Qt child is visible only when its parents are too, so this also needs the playlist's
    // window to be shown.
    EXPECT_TRUE(drawer->isVisible());
    corvane.menus()->action(ApplicationMenus::Action::ToggleDrawer)->trigger();
    EXPECT_FALSE(drawer->isVisible());
    corvane.willTerminate();
}

TEST_F(PlayoutServicesTest, ExportsAskTheSavePanelAndClipsLookTheirActionsUpInTheProgramsManager)
{
    std::vector<std::pair<QString, QString>> asked;
    CCorvaneApplication::Services s = services();
    // The request is recorded before the size is tested: the first call sees 1 and gets the path,
    // the second sees 2 and gets the empty string that means cancel. The lambda holds a reference,
    // so asked must outlive the application.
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
    // Stops here if either request did not arrive, since asked[0] and asked[1] are read next.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::pair<QString, QString>{"Select Output Movie", "Clip.mov"}));
    EXPECT_EQ(asked[1].second, "Untitled.mov");
    corvane.willTerminate();
}

} // namespace
