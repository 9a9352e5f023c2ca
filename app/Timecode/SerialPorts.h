#pragma once
// The serial-port functions that the reader box and the deck client use, over the platform's
// serial layer.
#include "platform/serial/Serial.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where the ports are listed from: the system's /dev and /sys unless a test installs its own.
void setSerialPortProvider(std::shared_ptr<const platform::serial::PortProvider> provider);

// The names of the serial ports, at most 10.
std::vector<std::string> getPortsList();

// Opens the port of that name for reading and writing, non-blocking; -1 when there is none.
int openPortByName(const std::string& name);

// Raw line settings; see platform::serial::makeTermios. Answers whether they were applied.
bool configurePort(int fd, long speed, char parity, int dataBits, int stopBits, char flow);

// Discards pending input; nothing for descriptor 0.
void flushInPort(int fd);

// Reads count bytes within 10 ticks (1/60 s each) of the call; true only when all arrived.
bool readBytes(int fd, int count, std::uint8_t* buffer);
