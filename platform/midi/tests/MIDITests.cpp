// The MIDI layer on its fake backend, and on the ALSA sequencer where this machine has one.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/midi/FakeMIDI.h"
#include "platform/midi/MIDI.h"

namespace platform::midi {
namespace {

// Collects what an input port delivers. Whichever thread runs proc writes packets under the mutex,
// and waitFor looks at them under the same mutex.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::uintptr_t, std::vector<std::uint8_t>>> packets;

    // self is the pointer given to createInputPort and ref the one given to connectSource, so one
    // Received can tell several sources apart. The bytes are copied, so the record does not depend
    // on the packets after the callback returns.
    static void proc(const Packet* p, std::size_t n, void* self, std::uintptr_t ref) {
        auto* r = static_cast<Received*>(self);
        std::lock_guard lock(r->mutex);
        for (std::size_t i = 0; i < n; ++i) r->packets.push_back({ref, {p[i].data, p[i].data + p[i].length}});
        r->changed.notify_all();
    }
    // The predicate is checked before waiting, so packets that came early count too. It answers
    // false after ten seconds, which turns a lost packet into a failed test and not a hang.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return packets.size() >= count; });
    }
};

class FakeMIDITest : public ::testing::Test {
protected:
    // The backend is shared by the whole process, so TearDown has to undo this or the fake would
    // stay in place for later tests.
    void SetUp() override { fake = installFakeBackend(); }
    void TearDown() override { useSystemBackend(); }
    std::shared_ptr<FakeBackend> fake;
};

TEST_F(FakeMIDITest, SourcesAreListedInOrderAndUnreadableNamesAreRefused) {
    EXPECT_EQ(countSources(), 0);
    fake->addSource("Keys");
    fake->addSource("");
    fake->addSource("Pads");
    EXPECT_EQ(countSources(), 3);
    std::string name;
    EXPECT_EQ(sourceName(0, &name), kMIDIOK);
    EXPECT_EQ(name, "Keys");
    // The unnamed source keeps its place in the list, so "Pads" stays at index 2 and does not move
    // up to 1.
    EXPECT_EQ(sourceName(1, &name), kMIDINoSuchSource);
    EXPECT_EQ(sourceName(2, &name), kMIDIOK);
    EXPECT_EQ(name, "Pads");
    EXPECT_EQ(sourceName(3, &name), kMIDINoSuchSource);
    EXPECT_EQ(sourceName(-1, &name), kMIDINoSuchSource);
    EXPECT_STREQ(backendName(), "fake");
}

TEST_F(FakeMIDITest, PacketsReachTheConnectedPortWithTheSourcesReferenceUntilDisconnected) {
    fake->addSource("A");
    fake->addSource("B");
    int error = 1;
    auto client = Client::create("Corvane Studio", &error);
    ASSERT_TRUE(client);
    // A port has to exist before any source can be connected, even when the index is valid.
    EXPECT_EQ(client->connectSource(0, 7), kMIDINoPort);
    Received r;
    ASSERT_EQ(client->createInputPort("Corvane Studio", &Received::proc, &r), kMIDIOK);
    EXPECT_EQ(client->createInputPort("again", &Received::proc, &r), kMIDIPortFailed);
    EXPECT_EQ(client->connectSource(0, 10), kMIDIOK);
    EXPECT_EQ(client->connectSource(1, 11), kMIDIOK);
    EXPECT_EQ(client->connectSource(2, 12), kMIDINoSuchSource);
    // Source 1 sends first, so the checks below show that packets keep the order of sending and
    // not that of the source indices.
    fake->send(1, {{0x90, 60, 64}, {0xB0, 1, 2}});
    fake->send(0, {{0x80, 60, 0}});
    fake->flush();
    ASSERT_TRUE(r.waitFor(3));
    EXPECT_EQ(r.packets[0].first, 11u);
    EXPECT_EQ(r.packets[0].second, (std::vector<std::uint8_t>{0x90, 60, 64}));
    EXPECT_EQ(r.packets[1].second, (std::vector<std::uint8_t>{0xB0, 1, 2}));
    EXPECT_EQ(r.packets[2].first, 10u);
    EXPECT_EQ(client->disconnectSource(1), kMIDIOK);
    fake->send(1, {{0x90, 61, 64}});
    fake->flush();
    // A packet that should not come cannot be waited for, so the flush comes first and the count
    // is compared afterwards.
    EXPECT_EQ(r.packets.size(), 3u);
    // Source 0 is still connected here, so this checks that destroying the client drops its open
    // connections.
    client.reset();
    EXPECT_EQ(fake->connections(), 0);
}

// A second sequencer client with a readable port plays the source.
class AlsaMIDITest : public ::testing::Test {
protected:
    void SetUp() override {
        useSystemBackend();
        if (std::string(backendName()) != "alsa") GTEST_SKIP() << "no ALSA sequencer on this machine";
        ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
        snd_seq_set_client_name(seq, "Corvane Test Keys");
        // The read and subscribe-read capabilities let other clients subscribe to this port, which
        // is what makes it a source for them.
        port = snd_seq_create_simple_port(seq, "Test Keys", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        ASSERT_GE(port, 0);
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when seq may still be null.
        if (seq) snd_seq_close(seq);
    }
    // Searches by port name, because other devices on the machine can take any of the indices.
    // Answers -1 when the port is not listed.
    int ourIndex() {
        for (int i = 0; i < countSources(); ++i) {
            std::string name;
            if (sourceName(i, &name) == kMIDIOK && name == "Test Keys") return i;
        }
        return -1;
    }
    // The event goes to the port's subscribers, so a client must have connected before this is
    // called or nobody hears the note. It bypasses the queues and the output buffer, so no drain
    // call is needed.
    void noteOn(int note) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, static_cast<unsigned char>(port));
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_noteon(&ev, 3, static_cast<unsigned char>(note), 64);
        ASSERT_GE(snd_seq_event_output_direct(seq, &ev), 0);
    }
    snd_seq_t* seq = nullptr;
    int port = -1;
};

TEST_F(AlsaMIDITest, ANoteOnFromAnotherClientArrivesAsItsThreeBytes) {
    const int index = ourIndex();
    ASSERT_GE(index, 0);
    int error = 0;
    auto client = Client::create("Corvane Studio", &error);
    ASSERT_TRUE(client);
    Received r;
    ASSERT_EQ(client->createInputPort("Corvane Studio", &Received::proc, &r), kMIDIOK);
    ASSERT_EQ(client->connectSource(index, 42), kMIDIOK);
    noteOn(60);
    noteOn(61);
    ASSERT_TRUE(r.waitFor(2));
    EXPECT_EQ(r.packets[0].first, 42u);
    // The status byte is 0x90 for note on plus channel 3, giving 0x93; note and velocity follow.
    EXPECT_EQ(r.packets[0].second, (std::vector<std::uint8_t>{0x93, 60, 64}));
    EXPECT_EQ(r.packets[1].second, (std::vector<std::uint8_t>{0x93, 61, 64}));  // no running status
}

}  // namespace
}  // namespace platform::midi
