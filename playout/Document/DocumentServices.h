#pragma once
// What a playlist document asks of the rest of the program besides the playout controller: the
// time-of-day source of the timecode auto-start, the runner of a clip's timed actions and the MIDI
// input's client list. Each is one narrow interface, filled by the program and by the tests.
#include <QString>

#include <functional>

class QObject;

namespace playout {

// A source of time of day, as timecode: seconds since midnight.
class TimeOfDaySource {
public:
    virtual ~TimeOfDaySource() = default;
    virtual double currentTimeCode() const = 0;
};

// Runs a timed action by name with its parameter; answers false when no action has that name.
class ActionRunner {
public:
    virtual ~ActionRunner() = default;
    virtual bool executeActionWithName(const QString& name, const QString& parameter) = 0;
};

// One MIDI message as the input delivers it.
struct MIDIEvent {
    int status = 0;
    int data1 = 0;
    int data2 = 0;
};

// The MIDI input's clients: each gets every event on the main thread. A second registration of the
// same client is ignored.
class MIDIClientRegistry {
public:
    virtual ~MIDIClientRegistry() = default;
    virtual void registerAsClient(QObject* client, std::function<void(const MIDIEvent&)> receiver) = 0;
    virtual void unRegisterAsClient(QObject* client) = 0;
};

}  // namespace playout
