#pragma once
// The table a MIDI backend fills: its source list and clients of ours.
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/MIDI.h"

namespace platform::midi {

class BackendClient {
public:
    virtual ~BackendClient() = default;
    virtual int createInputPort(const std::string& name, ReadProc proc, void* refCon) = 0;
    virtual int connectSource(int index, std::uintptr_t refCon) = 0;
    virtual int disconnectSource(int index) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    // Names in list order; an empty name is one that cannot be read.
    virtual std::vector<std::string> sources() = 0;
    virtual std::unique_ptr<BackendClient> createClient(const std::string& name, int* error) = 0;
};

// The sequencer where it can be opened, else null.
std::shared_ptr<Backend> makeAlsaBackend();

}  // namespace platform::midi
