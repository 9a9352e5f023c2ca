#pragma once
// The MIDI input below the controller: our sequencer client, its input port connected to every
// source, and the ring of note-ons that the input thread fills and the main thread empties.
//
// The ring is a single-producer, single-consumer queue without a lock: the input thread writes an
// entry, then publishes the write index (release); the main thread loads the write index (acquire),
// reads the entry, then publishes the read index (release). Equal indexes mean empty; a full ring
// (255 waiting) keeps what it has and counts each further note-on in gMIDILostNotes.
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/midi/MIDI.h"

struct MIDIMessage {
    std::int32_t channel = 0;
    std::int32_t note = 0;
    std::int32_t sourceIndex = 0;
};

constexpr std::uint32_t kMIDIRingSize = 256;
extern MIDIMessage gMIDIMessages[kMIDIRingSize];
extern std::atomic<std::uint32_t> gMIDIReadIndex;
extern std::atomic<std::uint32_t> gMIDIWriteIndex;
extern std::atomic<std::uint32_t> gMIDILostNotes;  // note-ons that found the ring full

// Our client with its input port, for the life of the connections.
extern std::unique_ptr<platform::midi::Client> gMIDIClient;

int CountMIDISources();
// The source's name; non-zero status when it cannot be read.
int GetMIDISourceName(int index, QString* name);
// Makes the client and its input port (both named `clientName`), empties the ring and connects
// every source with its index as the reference value. Answers whether the port exists.
bool OpenMIDIConnections(const char* clientName);
// Disconnects every source, ends the input thread (joined) and removes the client with its port.
void CloseMIDIConnections();
// The input port's read callback (input thread): dumps each packet but active sensing and queues
// each note-on of exactly three bytes with a velocity and a note other than 0.
void midiInputCallback(const platform::midi::Packet* packets, std::size_t count, void* readProcRefCon,
                       std::uintptr_t srcConnRefCon);
// The oldest queued note-on (main thread); false when the ring is empty.
bool NextMIDINote(int* note, int* channel, int* sourceIndex);
