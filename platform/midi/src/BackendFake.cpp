// The test backend: sources by name, a delivery thread, connections per client.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Backend.h"
#include "platform/midi/FakeMIDI.h"
#include "platform/system/HostTime.h"

namespace platform::midi {

// Puts a backend in use; null goes back to the machine's own.
void setBackendForTests(std::shared_ptr<Backend> b);

namespace {
// Named ahead because a Connection points to a client, while FakeClient itself needs the full
// Impl.
class FakeClient;
}

struct FakeBackend::Impl {
    // One client's subscription to one source. The pointer does not own the client, which removes
    // its entries when it is destroyed.
    struct Connection {
        FakeClient* client;
        int source;
        std::uintptr_t refCon;
    };
    struct Delivery {
        int source;
        std::vector<std::vector<std::uint8_t>> packets;
    };

    mutable std::mutex mutex;  // everything below; held while a delivery runs
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<std::string> sources;
    std::vector<Connection> connections;
    // Deliveries in the order sent; the thread takes them from the front.
    std::deque<Delivery> queue;
    bool delivering = false;
    bool quit = false;
    std::thread thread;

    void run();
};

namespace {

class FakeClient final : public BackendClient {
public:
    explicit FakeClient(std::shared_ptr<FakeBackend::Impl> backend) : backend_(std::move(backend)) {}
    // Taking the lock waits out a running delivery, so the thread cannot be calling into this
    // client while it goes away.
    ~FakeClient() override {
        std::lock_guard lock(backend_->mutex);
        std::erase_if(backend_->connections, [this](const auto& c) { return c.client == this; });
    }
    int createInputPort(const std::string&, ReadProc proc, void* refCon) override {
        std::lock_guard lock(backend_->mutex);
        // A set proc_ doubles as the sign that the port exists, so a second port is refused as
        // with the sequencer.
        if (proc_) return kMIDIPortFailed;
        proc_ = proc;
        refCon_ = refCon;
        return kMIDIOK;
    }
    int connectSource(int index, std::uintptr_t refCon) override {
        std::lock_guard lock(backend_->mutex);
        if (!proc_) return kMIDINoPort;
        if (index < 0 || index >= static_cast<int>(backend_->sources.size())) return kMIDINoSuchSource;
        // Connecting the same source again replaces the reference value and adds no entry, so each
        // packet still arrives once.
        for (auto& c : backend_->connections)
            if (c.client == this && c.source == index) {
                c.refCon = refCon;
                return kMIDIOK;
            }
        backend_->connections.push_back({this, index, refCon});
        return kMIDIOK;
    }
    int disconnectSource(int index) override {
        std::lock_guard lock(backend_->mutex);
        std::erase_if(backend_->connections,
                      [&](const auto& c) { return c.client == this && c.source == index; });
        return kMIDIOK;
    }
    // Runs on the backend's thread with its mutex held. The read callback must therefore not call
    // back into the client or the backend, which would lock the same mutex again. proc_ is set
    // here, since connectSource refuses a client without a port.
    void deliver(const Packet* packets, std::size_t count, std::uintptr_t refCon) {
        proc_(packets, count, refCon_, refCon);
    }

private:
    std::shared_ptr<FakeBackend::Impl> backend_;
    ReadProc proc_ = nullptr;
    void* refCon_ = nullptr;
};

class FakeBackendTable final : public Backend {
public:
    explicit FakeBackendTable(std::shared_ptr<FakeBackend::Impl> impl) : impl_(std::move(impl)) {}
    const char* name() const override { return "fake"; }
    std::vector<std::string> sources() override {
        std::lock_guard lock(impl_->mutex);
        return impl_->sources;
    }
    std::unique_ptr<BackendClient> createClient(const std::string&, int* error) override {
        *error = kMIDIOK;
        return std::make_unique<FakeClient>(impl_);
    }

private:
    std::shared_ptr<FakeBackend::Impl> impl_;
};

}  // namespace

// The delivery thread. It holds the mutex except while waiting, so connections and sources cannot
// change in the middle of a delivery.
void FakeBackend::Impl::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return quit || !queue.empty(); });
        // Quit goes before the queue: deliveries still waiting are dropped.
        if (quit) return;
        Delivery d = std::move(queue.front());
        queue.pop_front();
        delivering = true;
        std::vector<Packet> packets;
        // One time for the whole delivery. The packets point into d, so their bytes last until the
        // end of this round and a callback must copy what it keeps.
        const std::uint64_t now = platform::system::hostTimeNanos();
        for (const auto& p : d.packets)
            packets.push_back({now, static_cast<std::uint16_t>(p.size()), p.data()});
        // Connections are looked up now, not at send time: a client that connected after the send
        // still receives it, and one that has disconnected does not.
        for (const Connection& c : connections)
            if (c.source == d.source) c.client->deliver(packets.data(), packets.size(), c.refCon);
        delivering = false;
        idle.notify_all();
    }
}

// Stops and joins the thread before impl is let go. Clients and the backend table may still hold
// the Impl, but nothing is delivered any more.
FakeBackend::~FakeBackend() {
    {
        std::lock_guard lock(impl->mutex);
        impl->quit = true;
    }
    impl->wake.notify_all();
    if (impl->thread.joinable()) impl->thread.join();
}

int FakeBackend::addSource(const std::string& name) {
    std::lock_guard lock(impl->mutex);
    impl->sources.push_back(name);
    // Sources are only ever appended, so an index stays valid: the first is 0, the second 1.
    return static_cast<int>(impl->sources.size()) - 1;
}

void FakeBackend::send(int source, const std::vector<std::vector<std::uint8_t>>& packets) {
    {
        std::lock_guard lock(impl->mutex);
        // The packets are copied, so the caller may reuse its own. The index is not checked; one
        // without a connection reaches nobody.
        impl->queue.push_back({source, packets});
    }
    impl->wake.notify_all();
}

void FakeBackend::flush() {
    std::unique_lock lock(impl->mutex);
    // Must not be called from a read callback, which already runs under this mutex.
    impl->idle.wait(lock, [&] { return impl->queue.empty() && !impl->delivering; });
}

int FakeBackend::connections() const {
    std::lock_guard lock(impl->mutex);
    return static_cast<int>(impl->connections.size());
}

std::shared_ptr<FakeBackend> installFakeBackend() {
    auto fake = std::make_shared<FakeBackend>();
    fake->impl = std::make_shared<FakeBackend::Impl>();
    // The thread gets a plain pointer, which holds because ~FakeBackend joins it while impl is
    // still owned.
    fake->impl->thread = std::thread([impl = fake->impl.get()] { impl->run(); });
    // The table shares the Impl, so sources added later through the returned object show up in the
    // backend's list.
    setBackendForTests(std::make_shared<FakeBackendTable>(fake->impl));
    return fake;
}

void useSystemBackend() { setBackendForTests(nullptr); }

}  // namespace platform::midi
