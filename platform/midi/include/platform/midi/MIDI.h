#pragma once
// MIDI input: the machine's MIDI sources (the readable, subscribable ports of the other sequencer
// clients), one client of ours with one input port connected to any of them, and one input thread
// that hands every received event, as bytes, to the port's read callback.
//
// The backend is the ALSA sequencer where /dev/snd/seq can be opened; elsewhere (no sound
// devices, as in CI) a machine has no sources. Tests install a fake backend (FakeMIDI.h).
//
// Threads: every call here is made from one control thread; the read callback runs on the input
// thread and must not block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::midi {

enum MIDIError : int {
    kMIDIOK = 0,
    kMIDINoSuchSource = -20300,   // a source index outside the list, or a name that cannot be read
    kMIDIClientFailed = -20301,   // the sequencer client could not be made
    kMIDIPortFailed = -20302,     // the input port could not be made (or one exists already)
    kMIDIConnectFailed = -20303,  // the source refused the subscription
    kMIDINoPort = -20304,         // a connection asked before the input port exists
};

const char* midiErrorText(int error);

// One event as it arrived: its bytes without running status, stamped with the host clock
// (platform::system::hostTimeNanos).
struct Packet {
    std::uint64_t timeStamp = 0;
    std::uint16_t length = 0;
    const std::uint8_t* data = nullptr;
};

// Called on the input thread with the packets of one delivery, in arrival order. The last
// argument is the reference value given when the sending source was connected.
using ReadProc = void (*)(const Packet* packets, std::size_t count, void* readProcRefCon,
                          std::uintptr_t srcConnRefCon);

// The sources, in list order (the backend's own order of clients and ports).
int countSources();
// The source's port name, else its client's; kMIDINoSuchSource when neither can be read.
int sourceName(int index, std::string* name);

class BackendClient;

// A client of ours with at most one input port.
class Client {
public:
    // The client named `name`; null and *error when the backend refuses it.
    static std::unique_ptr<Client> create(const std::string& name, int* error);
    ~Client();  // disconnects everything, ends the input thread (joined) and removes the client

    // The input port (named `name`) whose events go to `proc`; starts the input thread.
    int createInputPort(const std::string& name, ReadProc proc, void* readProcRefCon);
    // Connects the source at `index` (in the current list) to the input port; its events arrive
    // with `srcConnRefCon`.
    int connectSource(int index, std::uintptr_t srcConnRefCon);
    // Ends the connection made for the source at `index`; nothing when there is none.
    int disconnectSource(int index);

    explicit Client(std::unique_ptr<BackendClient> impl);

private:
    std::unique_ptr<BackendClient> impl_;
};

// The backend in use (for messages): "alsa", "none" or "fake".
const char* backendName();

}  // namespace platform::midi
