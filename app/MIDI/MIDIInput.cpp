/*
 * Moves note-ons from the MIDI callback to the polling side through a lock-free ring for one
 * writer and one reader. midiInputCallback filters packets and advances only the write index;
 * NextMIDINote advances only the read index. Equal indexes mean empty, so one slot stays unused to
 * tell a full ring from an empty one. OpenMIDIConnections empties the ring and keeps the client in
 * gMIDIClient until CloseMIDIConnections.
 */
#include "MIDIInput.h"

#include <cstdio>
#include <string>

MIDIMessage gMIDIMessages[kMIDIRingSize];
std::atomic<std::uint32_t> gMIDIReadIndex{0};
std::atomic<std::uint32_t> gMIDIWriteIndex{0};
std::atomic<std::uint32_t> gMIDILostNotes{0};
std::unique_ptr<platform::midi::Client> gMIDIClient;

namespace {
int gMIDIConnectedSources = 0;
}

int CountMIDISources() { return platform::midi::countSources(); }

int GetMIDISourceName(int index, QString* name) {
    std::string text;
    const int status = platform::midi::sourceName(index, &text);
    // On failure the caller's string is left untouched and only the status tells.
    if (status == platform::midi::kMIDIOK && name) *name = QString::fromStdString(text);
    return status;
}

bool OpenMIDIConnections(const char* clientName) {
    const int sources = CountMIDISources();
    if (sources == 0) {
        std::printf("Corvane: No OS X MIDI input devices available.\n");
        std::fflush(stdout);
        return false;
    }
    int error = 0;
    auto client = platform::midi::Client::create(clientName, &error);
    if (!client) {
        std::printf("Corvane: Error creating MIDI client object.\n");
        std::fflush(stdout);
        return false;
    }
    if (client->createInputPort(clientName, midiInputCallback, nullptr) != platform::midi::kMIDIOK) {
        client.reset();
        std::printf("Corvane: OSX error creating MIDI input port.\n");
        std::fflush(stdout);
        return false;
    }
    // Done before a source is connected, since from then on the callback may advance the write
    // index. Notes left from an earlier connection are discarded.
    gMIDIReadIndex.store(0, std::memory_order_release);
    gMIDIWriteIndex.store(0, std::memory_order_release);
    for (int i = 0; i < sources; ++i) {
        // The index travels as the connection's reference value and returns as srcConnRefCon,
        // which tags each note with its source.
        const int status = client->connectSource(i, static_cast<std::uintptr_t>(i));
        // A source that fails is only logged; the others are still tried and the function returns
        // true.
        if (status != platform::midi::kMIDIOK) std::printf("MIDIPortConnectSource error: %i\n", status);
        else std::printf("Successfully connected to source.\n");
    }
    std::fflush(stdout);
    gMIDIConnectedSources = sources;
    gMIDIClient = std::move(client);
    return true;
}

void CloseMIDIConnections() {
    if (!gMIDIClient) return;
    for (int i = 0; i < gMIDIConnectedSources; ++i) gMIDIClient->disconnectSource(i);
    gMIDIConnectedSources = 0;
    gMIDIClient.reset();
}

void midiInputCallback(const platform::midi::Packet* packets, std::size_t count, void*,
                       std::uintptr_t srcConnRefCon) {
    for (std::size_t p = 0; p < count; ++p) {
        const platform::midi::Packet& packet = packets[p];
        const std::uint8_t* data = packet.data;
        // 0xFE is active sensing, which a device repeats while idle and which would flood the log.
        // The length test comes first so that data[0] is not read from an empty packet.
        if (packet.length > 0 && data[0] != 0xFE) {
            std::printf("--> Received MIDI Event at %016llx:", static_cast<unsigned long long>(packet.timeStamp));
            std::printf(" length = %x -  ", static_cast<unsigned>(packet.length));
            for (std::uint16_t i = 0; i < packet.length; ++i) std::printf("%02x ", static_cast<unsigned>(data[i]));
            std::printf("\n");
            std::fflush(stdout);
        }
        // A note-on is exactly three bytes; velocity 0 is a note-off, note 0 means "no trigger".
        if (packet.length != 3 || (data[0] & 0xF0) != 0x90 || data[2] == 0 || (data[1] & 0x7F) == 0) continue;
        const std::uint32_t write = gMIDIWriteIndex.load(std::memory_order_relaxed);
        const std::uint32_t next = (write + 1) % kMIDIRingSize;
        // When the ring is full the new note is counted and dropped; those already queued stay.
        if (next == gMIDIReadIndex.load(std::memory_order_acquire)) {
            gMIDILostNotes.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // The bytes 93 3C 64 are stored as channel 3, note 60; the velocity is not kept.
        gMIDIMessages[write] = {data[0] & 0x0F, data[1] & 0x7F, static_cast<std::int32_t>(srcConnRefCon)};
        // Published after the slot is filled: this release pairs with the acquire in NextMIDINote,
        // so the reader sees a complete message.
        gMIDIWriteIndex.store(next, std::memory_order_release);
    }
}

bool NextMIDINote(int* note, int* channel, int* sourceIndex) {
    const std::uint32_t read = gMIDIReadIndex.load(std::memory_order_relaxed);
    if (read == gMIDIWriteIndex.load(std::memory_order_acquire)) return false;
    // Copied before the read index moves on, because after that store the callback may reuse the
    // slot.
    const MIDIMessage message = gMIDIMessages[read];
    gMIDIReadIndex.store((read + 1) % kMIDIRingSize, std::memory_order_release);
    if (note) *note = message.note;
    if (channel) *channel = message.channel;
    if (sourceIndex) *sourceIndex = message.sourceIndex;
    return true;
}
