#pragma once
// One received note-on as the MIDI controller hands it to its clients.
#include <cstdint>

class MIDIEvent {
public:
    MIDIEvent() = default;
    MIDIEvent(std::int32_t note, std::int32_t channel, std::int32_t sourceIndex)
        : _note(note), _channel(channel), _sourceIndex(sourceIndex) {}

    std::int32_t note() const { return _note; }  // 0 to 127
    void setNote(std::int32_t note) { _note = note; }
    std::int32_t channel() const { return _channel; }  // 0 to 15
    void setChannel(std::int32_t channel) { _channel = channel; }
    // The sending source's position in the source list when the connections were made.
    std::int32_t sourceIndex() const { return _sourceIndex; }
    void setSourceIndex(std::int32_t sourceIndex) { _sourceIndex = sourceIndex; }

private:
    std::int32_t _note = 0;
    std::int32_t _channel = 0;
    std::int32_t _sourceIndex = 0;
};
