// The backend in use, the source list and the public client over the backend's.
#include <mutex>

#include "Backend.h"
#include "platform/midi/FakeMIDI.h"

namespace platform::midi {

const char* midiErrorText(int error) {
    switch (error) {
        case kMIDIOK: return "no error";
        case kMIDINoSuchSource: return "no such MIDI source";
        case kMIDIClientFailed: return "the MIDI client could not be made";
        case kMIDIPortFailed: return "the MIDI input port could not be made";
        case kMIDIConnectFailed: return "the MIDI source refused the connection";
        case kMIDINoPort: return "the MIDI client has no input port";
        default: return "unknown MIDI error";
    }
}

namespace {

// A machine without a sequencer: no sources; a client can be made but never hears anything.
class NoBackend final : public Backend {
public:
    class NoClient final : public BackendClient {
    public:
        // One port per client: a second call answers kMIDIPortFailed. The callback is not kept,
        // since no packet can ever arrive.
        int createInputPort(const std::string&, ReadProc, void*) override {
            if (port_) return kMIDIPortFailed;
            port_ = true;
            return kMIDIOK;
        }
        // With an empty source list every index is unknown, but a missing port is reported first.
        int connectSource(int, std::uintptr_t) override { return port_ ? kMIDINoSuchSource : kMIDINoPort; }
        int disconnectSource(int) override { return kMIDIOK; }

    private:
        bool port_ = false;
    };
    const char* name() const override { return "none"; }
    std::vector<std::string> sources() override { return {}; }
    std::unique_ptr<BackendClient> createClient(const std::string&, int* error) override {
        *error = kMIDIOK;
        return std::make_unique<NoClient>();
    }
};

// Guards the gBackend pointer only; calls on the backend itself run after the lock is released.
std::mutex gBackendMutex;
std::shared_ptr<Backend> gBackend;

// Chooses the backend on first use, under the lock so that two threads cannot each make one. The
// result is never null, because NoBackend stands in when ALSA gives none. Callers hold their own
// shared_ptr, so a backend replaced during a call lives until that call ends.
std::shared_ptr<Backend> backend() {
    std::lock_guard lock(gBackendMutex);
    if (!gBackend) {
        gBackend = makeAlsaBackend();
        if (!gBackend) gBackend = std::make_shared<NoBackend>();
    }
    return gBackend;
}

}  // namespace

// A null pointer makes the next backend() call choose again. Clients made earlier keep the
// BackendClient they were created with.
void setBackendForTests(std::shared_ptr<Backend> b) {
    std::lock_guard lock(gBackendMutex);
    gBackend = std::move(b);
}

const char* backendName() { return backend()->name(); }

int countSources() { return static_cast<int>(backend()->sources().size()); }

// Takes a fresh list, so an index counted earlier may be gone by now. On failure *name is left
// untouched. An unnamed source is refused here although countSources counts it.
int sourceName(int index, std::string* name) {
    const std::vector<std::string> all = backend()->sources();
    if (index < 0 || index >= static_cast<int>(all.size()) || all[static_cast<std::size_t>(index)].empty())
        return kMIDINoSuchSource;
    if (name) *name = all[static_cast<std::size_t>(index)];
    return kMIDIOK;
}

std::unique_ptr<Client> Client::create(const std::string& name, int* error) {
    int e = kMIDIOK;
    auto impl = backend()->createClient(name, &e);
    // A null client is never reported with kMIDIOK: a backend that fails without giving a reason
    // becomes kMIDIClientFailed.
    if (error) *error = impl ? e : (e == kMIDIOK ? kMIDIClientFailed : e);
    if (!impl) return nullptr;
    return std::make_unique<Client>(std::move(impl));
}

Client::Client(std::unique_ptr<BackendClient> impl) : impl_(std::move(impl)) {}
Client::~Client() = default;

int Client::createInputPort(const std::string& name, ReadProc proc, void* refCon) {
    return impl_->createInputPort(name, proc, refCon);
}
int Client::connectSource(int index, std::uintptr_t refCon) { return impl_->connectSource(index, refCon); }
int Client::disconnectSource(int index) { return impl_->disconnectSource(index); }

}  // namespace platform::midi
