#pragma once
// A pty whose master side a simulated device drives, listed as a serial port under a name.
#include "SerialPorts.h"

#include <string>
#include <vector>

class SimulatedPort {
public:
    explicit SimulatedPort(std::string name = "sim-port");
    ~SimulatedPort();  // closes the master and restores the system's port list
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    const std::string& name() const { return mName; }
    const std::string& slavePath() const { return mSlavePath; }
    int master() const { return mMaster; }
    void closeMaster();
    // Writes every byte to the master (the device speaking).
    void send(const std::vector<unsigned char>& bytes);
    void send(const std::string& text) { send(std::vector<unsigned char>(text.begin(), text.end())); }

private:
    std::string mName;
    std::string mSlavePath;
    int mMaster = -1;
    int mSlaveKeeper = -1;  // keeps the pty alive between the client's opens
};
