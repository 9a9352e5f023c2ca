// The MIDI controller on the MIDI layer's fake backend: ticks, the client table, the re-entry
// guard, the source menu; and on the ALSA sequencer where this machine has one.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

#include "MIDIController.h"
#include "MIDIInput.h"
#include "platform/midi/FakeMIDI.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The three values a test compares for one event; the defaulted equality lets whole vectors of
// them be checked with one EXPECT_EQ.
struct Seen {
    int note, channel, source;
    bool operator==(const Seen&) const = default;
};

// Runs the main thread's event loop until `done` or 10 s.
template <typename F>
bool spinUntil(F done) {
    // processEvents() takes at most 20 ms a pass here, so `done` is asked again soon after an
    // event changes something.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more after the loop, so a condition met in the last pass counts even when the 10 s
    // are over. `done` must therefore bear being called repeatedly.
    return done();
}

// Each test runs on a fresh fake backend and makes its own controller with make(), after adding
// the sources it wants connected: the controller connects at its creation and not later.
class MIDIControllerTest : public ::testing::Test {
protected:
    void SetUp() override { fake = platform::midi::installFakeBackend(); }
    // The controller goes first, so that its connections end on the backend they were made on;
    // only then is the system backend put back.
    void TearDown() override {
        controller.reset();
        platform::midi::useSystemBackend();
    }
    // Keeps what the constructor prints in `opening`, one line for each connected source or the
    // notice that there is none, so that a test can check it.
    void make() {
        testing::internal::CaptureStdout();
        controller = std::make_unique<MIDIController>();
        opening = testing::internal::GetCapturedStdout();
    }
    // The receiver holds the bare pointer, so the vector must exist as long as an event can still
    // reach the client.
    MIDIController::Receiver recorder(std::vector<Seen>* seen) {
        return [seen](const MIDIEvent& e) { seen->push_back({e.note(), e.channel(), e.sourceIndex()}); };
    }
    // The capture swallows the dump that midiInputCallback prints for each packet. flush() comes
    // before the capture ends, and the tests count on the notes being in the ring when this
    // returns.
    void send(int source, const std::vector<Bytes>& packets) {
        testing::internal::CaptureStdout();
        fake->send(source, packets);
        fake->flush();
        testing::internal::GetCapturedStdout();
    }

    std::shared_ptr<platform::midi::FakeBackend> fake;
    std::unique_ptr<MIDIController> controller;
    std::string opening;
};

// One MIDITimer() call takes one note from the ring and hands it to every client, so three notes
// sent together need three ticks.
TEST_F(MIDIControllerTest, ThreeNotesTogetherReachTheClientsOnThreeTicksInOrder) {
    fake->addSource("Keys");
    fake->addSource("Pads");
    fake->addSource("Drums");
    make();
    EXPECT_EQ(opening, "Successfully connected to source.\nSuccessfully connected to source.\n"
                       "Successfully connected to source.\n");
    ASSERT_TRUE(controller->isListening());
    QObject a, b;
    std::vector<Seen> seenA, seenB;
    controller->registerAsClient(&a, recorder(&seenA));
    controller->registerAsClient(&b, recorder(&seenB));
    send(2, {{0x93, 0x3C, 0x40}, {0x90, 0x3D, 0x40}, {0x9A, 0x3E, 0x40}});
    // The low four bits of the status byte are the channel and the second byte is the note: 0x93
    // 0x3C gives channel 3, note 60, and 0x9A 0x3E gives channel 10, note 62. The source is the
    // index used in send().
    const std::vector<Seen> all = {{60, 3, 2}, {61, 0, 2}, {62, 10, 2}};
    // No event loop runs between these calls, so the controller's own timer cannot add a tick and
    // the size must equal the tick's number.
    for (std::size_t tick = 1; tick <= 3; ++tick) {
        controller->MIDITimer();
        ASSERT_EQ(seenA.size(), tick);
        EXPECT_EQ(seenA.back(), all[tick - 1]);
    }
    // A fourth tick finds the ring empty and must add nothing to either list.
    controller->MIDITimer();
    EXPECT_EQ(seenA, all);
    EXPECT_EQ(seenB, all);

    // The controller's own timer hands them out as well.
    seenA.clear();
    send(0, {{0x91, 0x40, 0x7F}, {0x92, 0x41, 0x7F}});
    ASSERT_TRUE(spinUntil([&] { return seenA.size() == 2; }));
    EXPECT_EQ(seenA, (std::vector<Seen>{{64, 1, 0}, {65, 2, 0}}));
}

// Registering appends, registering again changes nothing but still answers true, and unregistering
// closes the gap; dispatch follows the table's order.
TEST_F(MIDIControllerTest, TheClientTableKeepsOneEntryPerClientInOrderAndRefusesThe101st) {
    fake->addSource("Keys");
    make();
    QObject first, second, third, stranger;
    std::vector<Seen> s1, s2, s3, other;
    EXPECT_TRUE(controller->registerAsClient(&first, recorder(&s1)));
    EXPECT_TRUE(controller->registerAsClient(&first, recorder(&other)));  // the first receiver stays
    EXPECT_TRUE(controller->registerAsClient(&second, recorder(&s2)));
    EXPECT_TRUE(controller->registerAsClient(&third, recorder(&s3)));
    EXPECT_EQ(controller->clientsCount(), 3);
    // Unregistering a client that was not registered leaves the table as it is.
    controller->unRegisterAsClient(&stranger);
    EXPECT_EQ(controller->clientsCount(), 3);
    controller->unRegisterAsClient(&second);
    EXPECT_EQ(controller->clientsCount(), 2);
    // The table goes from first, third to first, third, second; then to third, second, first; and
    // at last to second, first, third. Each client that leaves and returns goes to the end, which
    // gives the order 2, 1, 3 below.
    std::vector<int> order;
    controller->registerAsClient(&second, [&](const MIDIEvent&) { order.push_back(2); });
    controller->unRegisterAsClient(&first);
    controller->registerAsClient(&first, [&](const MIDIEvent&) { order.push_back(1); });
    controller->unRegisterAsClient(&third);
    controller->registerAsClient(&third, [&](const MIDIEvent&) { order.push_back(3); });
    controller->processMIDINote(60, 0, 0);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
    EXPECT_TRUE(other.empty());

    // Owns the filler clients, so that they are alive while the table refers to them.
    std::vector<std::unique_ptr<QObject>> many;
    // Starts at the three clients still registered and adds kMaxClients - 3 more, which fills the
    // table exactly.
    while (controller->clientsCount() < MIDIController::kMaxClients) {
        many.push_back(std::make_unique<QObject>());
        ASSERT_TRUE(controller->registerAsClient(many.back().get(), [](const MIDIEvent&) {}));
    }
    // A refusal shows in three ways: the answer is false, a message goes to stderr and the count
    // stays at the limit.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(controller->registerAsClient(&stranger, [](const MIDIEvent&) {}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no room for another client"), std::string::npos);
    EXPECT_EQ(controller->clientsCount(), MIDIController::kMaxClients);
}

// A receiver may run its own event loop, in which the controller's timer goes on firing. Ticks
// that come while a note is being handed out must give out nothing, and the waiting notes must
// stay in the ring for later.
TEST_F(MIDIControllerTest, AClientInAnAlertGetsNoSecondNoteInsideIt) {
    fake->addSource("Keys");
    make();
    QObject client;
    std::vector<Seen> seen;
    int insideAlert = 0;
    bool inAlert = false;
    controller->registerAsClient(&client, [&](const MIDIEvent& e) {
        // Counts calls that arrive while the first one is still in its nested loop; one such call
        // would fail the test.
        if (inAlert) ++insideAlert;
        seen.push_back({e.note(), e.channel(), e.sourceIndex()});
        // Only the first note opens the alert, so the later two are recorded without a nested
        // loop.
        if (seen.size() == 1) {
            // A modal alert: a nested event loop through several timer periods.
            inAlert = true;
            QEventLoop alert;
            // Six timer periods leave time for several ticks while two notes are still waiting, so
            // without the guard the second note would arrive inside the alert.
            QTimer::singleShot(6 * MIDIController::kTimerIntervalMs, &alert, &QEventLoop::quit);
            alert.exec();
            inAlert = false;
        }
    });
    // All three notes are queued before the event loop runs, so the second and third are already
    // waiting when the alert opens.
    send(0, {{0x90, 0x3C, 0x40}, {0x90, 0x3D, 0x40}, {0x90, 0x3E, 0x40}});
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(insideAlert, 0);
    EXPECT_EQ(seen, (std::vector<Seen>{{60, 0, 0}, {61, 0, 0}, {62, 0, 0}}));
}

// Without a source the controller still accepts clients, but it does not listen, and a source that
// appears afterwards does not change that.
TEST_F(MIDIControllerTest, WithoutASourceAtCreationItSaysSoAndStaysSilent) {
    make();
    EXPECT_EQ(opening, "Corvane: No OS X MIDI input devices available.\n");
    EXPECT_FALSE(controller->isListening());
    QObject client;
    std::vector<Seen> seen;
    EXPECT_TRUE(controller->registerAsClient(&client, recorder(&seen)));
    const int later = fake->addSource("Late");
    send(later, {{0x90, 0x3C, 0x40}});
    EXPECT_EQ(fake->connections(), 0);
    // Lets timer events that are due run, and the call by hand below adds one sure tick; neither
    // may bring a note.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    controller->MIDITimer();
    EXPECT_TRUE(seen.empty());
}

// The sources are connected once, at creation. The late source's note 60 must not arrive, while
// note 61 from the first source does.
TEST_F(MIDIControllerTest, ASourceAddedLaterIsNotConnected) {
    fake->addSource("Keys");
    make();
    const int later = fake->addSource("Late");
    QObject client;
    std::vector<Seen> seen;
    controller->registerAsClient(&client, recorder(&seen));
    send(later, {{0x90, 0x3C, 0x40}});
    send(0, {{0x90, 0x3D, 0x40}});
    // Two ticks, because one hands out one note: had both notes been queued, the second tick would
    // show it.
    controller->MIDITimer();
    controller->MIDITimer();
    EXPECT_EQ(seen, (std::vector<Seen>{{61, 0, 0}}));
}

// The ring holds 255 waiting notes, so 300 sent without a tick between them lose 300 - 255 = 45.
TEST_F(MIDIControllerTest, LostNotesAreLoggedWhenTheirCountRises) {
    fake->addSource("Keys");
    make();
    std::vector<Bytes> burst(300, Bytes{0x90, 0x3C, 0x40});
    send(0, burst);
    testing::internal::CaptureStderr();
    // The first tick sees the lost count go from 0 to 45 and logs it; the second sees no rise and
    // logs nothing, so the log holds one line.
    controller->MIDITimer();
    controller->MIDITimer();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "MIDIController: 45 note-ons lost, the MIDI queue was full\n");
}

// Uses the table through the interface the documents know, whose events carry raw message bytes
// instead of a note and a channel.
TEST_F(MIDIControllerTest, DocumentsGetANoteOnMessageAndUnregisteringDuringDispatchIsSafe) {
    fake->addSource("Keys");
    make();
    playout::MIDIClientRegistry& registry = *controller;
    auto doc = std::make_unique<QObject>();
    QObject other;
    std::vector<playout::MIDIEvent> events;
    // This client comes first in the table and removes the one after it while the same note is
    // being handed out. The removed client must not get that note any more.
    registry.registerAsClient(doc.get(), [&](const playout::MIDIEvent& e) {
        events.push_back(e);
        registry.unRegisterAsClient(&other);  // a document closing another one
    });
    bool otherCalled = false;
    registry.registerAsClient(&other, [&](const playout::MIDIEvent&) { otherCalled = true; });
    // Goes straight to dispatch, without the ring or a tick.
    controller->processMIDINote(60, 3, 0);
    ASSERT_EQ(events.size(), 1u);
    // The status byte is put together again from the note-on code and the channel: 0x90 | 3 =
    // 0x93.
    EXPECT_EQ(events[0].status, 0x93);
    EXPECT_EQ(events[0].data1, 60);
    EXPECT_FALSE(otherCalled);
    doc.reset();  // a deleted client that forgot to unregister is skipped
    controller->processMIDINote(61, 3, 0);
    EXPECT_EQ(events.size(), 1u);
}

// Item numbers are not source indexes: "None" takes item 0 and a source without a readable name
// gets no item. So "Keys" is source 0 but item 1, while "Pads" is number 2 in both, as the two
// shifts cancel out.
TEST_F(MIDIControllerTest, TheSourceMenuListsNoneThenTheReadableNames) {
    fake->addSource("Keys");
    fake->addSource("");
    fake->addSource("Pads");
    QComboBox popUp;
    // An old entry shows that the menu is emptied before it is filled; otherwise the count would
    // be 4.
    popUp.addItem("stale");
    MIDIController::fillPopUpButtonWithMIDISources(&popUp);
    ASSERT_EQ(popUp.count(), 3);
    EXPECT_EQ(popUp.itemText(0), "None");
    EXPECT_EQ(popUp.itemText(1), "Keys");
    EXPECT_EQ(popUp.itemText(2), "Pads");
    EXPECT_EQ(MIDIController::sourceNameForIndex(2), "Pads");
    // A null string answers for a source without a readable name as well as for an index past
    // either end of the list.
    EXPECT_TRUE(MIDIController::sourceNameForIndex(1).isNull());
    EXPECT_TRUE(MIDIController::sourceNameForIndex(3).isNull());
    EXPECT_TRUE(MIDIController::sourceNameForIndex(-1).isNull());
}

// Two calls must give the same object. It is not held by the fixture's `controller`, so TearDown()
// does not delete it and the test has to.
TEST_F(MIDIControllerTest, TheDefaultControllerIsMadeOnceOnFirstUse) {
    fake->addSource("Keys");
    testing::internal::CaptureStdout();
    MIDIController* one = MIDIController::defaultMIDIController();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MIDIController::defaultMIDIController(), one);
    delete one;  // the program keeps it; the test ends its connections before the backend goes
}

// A second sequencer client with a readable port sends note-ons.
TEST(MIDIControllerAlsaTest, NoteOnsFromAnotherSequencerClientReachAClientWithTheirSourceIndex) {
    // This test does not use the fixture, so it selects the real backend itself and skips where
    // that is not ALSA.
    platform::midi::useSystemBackend();
    if (std::string(platform::midi::backendName()) != "alsa") GTEST_SKIP() << "no ALSA sequencer on this machine";
    snd_seq_t* seq = nullptr;
    ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
    snd_seq_set_client_name(seq, "Corvane Test Keys");
    // The read capability lets others take events from this port, and the subscription capability
    // lets them connect to it; without both the controller could not subscribe.
    const int port = snd_seq_create_simple_port(seq, "Test Keys", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);
    // Other sources on the machine may come before this one, so its index is looked up by the
    // port's name. The port must exist before the controller is made, which connects the sources
    // it finds then.
    int index = -1;
    for (int i = 0; i < CountMIDISources(); ++i)
        if (MIDIController::sourceNameForIndex(i) == "Test Keys") index = i;
    ASSERT_GE(index, 0);
    auto controller = std::make_unique<MIDIController>();
    QObject client;
    std::vector<Seen> seen;
    controller->registerAsClient(&client, [&](const MIDIEvent& e) { seen.push_back({e.note(), e.channel(), e.sourceIndex()}); });
    for (int note : {60, 62}) {
        // The event goes from our port to all its subscribers, directly and not through a queue;
        // output_direct also bypasses the output buffer, so nothing needs draining.
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, static_cast<unsigned char>(port));
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_noteon(&ev, 3, static_cast<unsigned char>(note), 64);
        ASSERT_GE(snd_seq_event_output_direct(seq, &ev), 0);
    }
    // The notes arrive on the input thread and are handed out by the controller's timer, so the
    // test has to run the event loop and wait for them.
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<Seen>{{60, 3, index}, {62, 3, index}}));
    // The controller disconnects while the sending port still exists; the sequencer handle is
    // closed after it.
    controller.reset();
    snd_seq_close(seq);
}

}  // namespace
