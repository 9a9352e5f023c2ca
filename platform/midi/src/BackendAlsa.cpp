// The ALSA sequencer: our client and its one input port, subscriptions from the sources, and an
// input thread that polls the sequencer beside a stop eventfd and decodes each event to bytes.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Backend.h"
#include "platform/system/HostTime.h"

namespace platform::midi {

namespace {

// Identifies a sequencer port. The defaulted comparison orders by client, then port, which lets it
// serve as the key of connected_.
struct Address {
    int client;
    int port;
    auto operator<=>(const Address&) const = default;
};

struct SourceEntry {
    Address address;
    std::string name;
};

// The readable, subscribable ports of every client but System (0), in the sequencer's order.
std::vector<SourceEntry> listSources(snd_seq_t* seq) {
    // An entry's position here is the source index used by the rest of the API. It holds only
    // until a client or port appears or goes, so each caller builds the list afresh.
    std::vector<SourceEntry> out;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    // These two live on the stack until the function returns and must not be freed.
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    const int self = snd_seq_client_id(seq);
    // The query looks for the next higher number, so -1 starts before client 0; the port search
    // below restarts the same way for every client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == self) continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            // Both bits are needed: a port that can be read but not subscribed to could not be
            // connected.
            if ((caps & wanted) != wanted) continue;
            const char* portName = snd_seq_port_info_get_name(port);
            const char* clientName = snd_seq_client_info_get_name(client);
            // The port's name, else the client's, else empty. An unnamed port is still listed, so
            // that the indexes after it do not shift.
            std::string name = portName && *portName ? portName : (clientName ? clientName : "");
            out.push_back({{id, snd_seq_port_info_get_port(port)}, std::move(name)});
        }
    }
    return out;
}

snd_seq_t* openSequencer() {
    snd_seq_t* seq = nullptr;
    // Non-blocking, so that reading an empty queue returns an error at once and ends the inner
    // loop of run() instead of stalling it.
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return nullptr;
    return seq;
}

class AlsaClient final : public BackendClient {
public:
    // Takes over the open handle; the destructor closes it.
    explicit AlsaClient(snd_seq_t* seq) : seq_(seq) {}

    ~AlsaClient() override {
        // The thread uses the parser, the handle and the stop descriptor, so it is joined before
        // any of them is released.
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // An eventfd takes an 8-byte count; a non-zero one makes it readable and wakes the
            // poll in run().
            [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (stop_ >= 0) ::close(stop_);
        {
            std::lock_guard lock(mutex_);
            for (const auto& [address, ref] : connected_)
                snd_seq_disconnect_from(seq_, port_, address.client, address.port);
            connected_.clear();
        }
        if (parser_) snd_midi_event_free(parser_);
        snd_seq_close(seq_);
    }

    int createInputPort(const std::string& name, ReadProc proc, void* refCon) override {
        if (port_ >= 0) return kMIDIPortFailed;
        // The port is write-only from the sequencer's side: others write events to it. Lacking the
        // read capability, it does not appear in listSources.
        const int port = snd_seq_create_simple_port(seq_, name.c_str(),
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return kMIDIPortFailed;
        if (snd_midi_event_new(kMaxEventBytes, &parser_) < 0) {
            snd_seq_delete_simple_port(seq_, port);
            return kMIDIPortFailed;
        }
        snd_midi_event_no_status(parser_, 1);  // every event with its own status byte
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) {
            snd_midi_event_free(parser_);
            parser_ = nullptr;
            snd_seq_delete_simple_port(seq_, port);
            return kMIDIPortFailed;
        }
        // Set once everything that can be refused has been made, so a failed call leaves port_ at
        // -1 and may be repeated. The callback fields are filled before the thread starts, which
        // is why it reads them without the lock.
        port_ = port;
        proc_ = proc;
        refCon_ = refCon;
        thread_ = std::thread([this] { run(); });
        return kMIDIOK;
    }

    int connectSource(int index, std::uintptr_t refCon) override {
        if (port_ < 0) return kMIDINoPort;
        const std::vector<SourceEntry> sources = listSources(seq_);
        if (index < 0 || index >= static_cast<int>(sources.size())) return kMIDINoSuchSource;
        const Address a = sources[static_cast<std::size_t>(index)].address;
        // Held over the subscription and the map entry together: an event arriving in between
        // waits in run() for the lock instead of being dropped as coming from an unknown source.
        std::lock_guard lock(mutex_);
        // A source that is already connected is not subscribed again; its reference value is just
        // replaced.
        if (!connected_.count(a) && snd_seq_connect_from(seq_, port_, a.client, a.port) < 0)
            return kMIDIConnectFailed;
        connected_[a] = refCon;
        return kMIDIOK;
    }

    int disconnectSource(int index) override {
        const std::vector<SourceEntry> sources = listSources(seq_);
        if (index < 0 || index >= static_cast<int>(sources.size())) return kMIDINoSuchSource;
        const Address a = sources[static_cast<std::size_t>(index)].address;
        std::lock_guard lock(mutex_);
        // Unsubscribes only what this client had connected, so a second call for the same source
        // does nothing.
        if (connected_.erase(a)) snd_seq_disconnect_from(seq_, port_, a.client, a.port);
        return kMIDIOK;
    }

private:
    static constexpr long kMaxEventBytes = 1024;

    // The input thread: sleeps until the sequencer or the stop descriptor is readable, then
    // empties the event queue before sleeping again.
    void run() {
        const int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(n) + 1);
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(n), POLLIN);
        // The stop descriptor takes the last slot, after the n of the sequencer; fds.back() below
        // relies on that.
        fds[static_cast<std::size_t>(n)] = {stop_, POLLIN, 0};
        unsigned char bytes[kMaxEventBytes];
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before any event is read, so events still queued at shutdown are not
            // delivered.
            if (fds.back().revents & POLLIN) return;
            snd_seq_event_t* ev = nullptr;
            int left = 0;
            // One read may fetch several events into the library's own buffer, where poll cannot
            // see them; left stays above zero until they are used up. A continue in this loop goes
            // to that test, not past it.
            do {
                left = snd_seq_event_input(seq_, &ev);
                if (left < 0 || !ev) break;
                std::uintptr_t ref = 0;
                {
                    std::lock_guard lock(mutex_);
                    auto it = connected_.find({ev->source.client, ev->source.port});
                    if (it == connected_.end()) continue;
                    // The value is copied out so that the lock is free again before proc_ runs,
                    // and a slow callback does not hold up connectSource.
                    ref = it->second;
                }
                snd_midi_event_reset_decode(parser_);
                const long length = snd_midi_event_decode(parser_, bytes, kMaxEventBytes, ev);
                // Sequencer events with no MIDI byte form, such as port notices, end here.
                if (length <= 0) continue;
                // The time is taken when the event is read. The data points into bytes, which the
                // next event overwrites, so the callback must copy what it keeps. The length is at
                // most 1024 and fits 16 bits.
                const Packet packet{platform::system::hostTimeNanos(), static_cast<std::uint16_t>(length), bytes};
                proc_(&packet, 1, refCon_, ref);
            } while (left > 0);
        }
    }

    snd_seq_t* seq_;
    int port_ = -1;
    snd_midi_event_t* parser_ = nullptr;
    int stop_ = -1;
    ReadProc proc_ = nullptr;
    void* refCon_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;  // the connections, read by the input thread
    std::map<Address, std::uintptr_t> connected_;
};

class AlsaBackend final : public Backend {
public:
    const char* name() const override { return "alsa"; }
    // Opens a handle just for the listing; without one the machine counts as having no sources.
    std::vector<std::string> sources() override {
        snd_seq_t* seq = openSequencer();
        if (!seq) return {};
        std::vector<std::string> names;
        for (auto& s : listSources(seq)) names.push_back(std::move(s.name));
        snd_seq_close(seq);
        return names;
    }
    std::unique_ptr<BackendClient> createClient(const std::string& name, int* error) override {
        snd_seq_t* seq = openSequencer();
        if (!seq) {
            *error = kMIDIClientFailed;
            return nullptr;
        }
        snd_seq_set_client_name(seq, name.c_str());
        *error = kMIDIOK;
        // From here the client owns the handle.
        return std::make_unique<AlsaClient>(seq);
    }
};

}  // namespace

std::shared_ptr<Backend> makeAlsaBackend() {
    // Both the device's permissions and a trial open must succeed, else null says that there is no
    // sequencer to use.
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) return nullptr;
    snd_seq_t* seq = openSequencer();
    if (!seq) return nullptr;
    snd_seq_close(seq);
    return std::make_shared<AlsaBackend>();
}

}  // namespace platform::midi
