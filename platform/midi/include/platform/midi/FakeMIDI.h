#pragma once
// A MIDI backend for tests: named sources and a thread of its own that delivers the packets a
// test sends through them to every client connected to that source.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::midi {

class FakeBackend {
public:
    ~FakeBackend();

    // Appends a source; answers its index. An empty name stands for one that cannot be read.
    int addSource(const std::string& name);
    // Queues one delivery of these packets from the source (by index); the backend's thread hands
    // it to the connected clients' ports.
    void send(int source, const std::vector<std::vector<std::uint8_t>>& packets);
    // Returns once everything sent so far has been delivered.
    void flush();

    // How many connections are open now.
    int connections() const;

    struct Impl;
    std::shared_ptr<Impl> impl;
};

// Makes a fresh fake backend the one in use (with no sources) and answers it. Any client of the
// previous backend must be gone.
std::shared_ptr<FakeBackend> installFakeBackend();
// Goes back to the machine's backend.
void useSystemBackend();

}  // namespace platform::midi
