/*
 * Polls the queued note-ons from a Qt timer and passes each one to the registered receivers. The
 * constructor starts the timer only after the connections open, so a null _MIDITimer means that
 * nothing is polled. A tick runs from MIDITimer through NextMIDINote to processMIDINote, which
 * calls the receivers. Clients sit packed at the front of _clients, a table without a lock that
 * registration, removal and delivery all use, so they belong on one thread.
 */
#include "MIDIController.h"

#include <cstdio>
#include <vector>

#include "MIDIInput.h"

namespace {
MIDIController* gDefaultMIDIController = nullptr;
}

MIDIController* MIDIController::defaultMIDIController() {
    if (gDefaultMIDIController == nullptr) gDefaultMIDIController = createDefaultMIDIController();
    return gDefaultMIDIController;
}

MIDIController* MIDIController::createDefaultMIDIController() { return new MIDIController(); }

QString MIDIController::sourceNameForIndex(int index) {
    if (index < 0 || index >= CountMIDISources()) return {};
    QString name;
    if (GetMIDISourceName(index, &name) != 0) return {};
    return name;
}

MIDIController::MIDIController(QObject* parent) : QObject(parent) {
    _clientsCount = 0;
    if (CountMIDISources() == 0) {
        OpenMIDIConnections(kClientName);  // says that there is no source
        return;
    }
    if (!OpenMIDIConnections(kClientName)) return;
    _MIDITimer = new QTimer(this);
    _MIDITimer->setInterval(kTimerIntervalMs);
    _MIDITimer->setTimerType(Qt::PreciseTimer);
    connect(_MIDITimer, &QTimer::timeout, this, &MIDIController::MIDITimer);
    _MIDITimer->start();
}

MIDIController::~MIDIController() {
    if (_MIDITimer != nullptr) _MIDITimer->stop();
    CloseMIDIConnections();
    // Lets the next defaultMIDIController() call build a new controller instead of returning a
    // deleted one.
    if (gDefaultMIDIController == this) gDefaultMIDIController = nullptr;
}

bool MIDIController::registerAsClient(QObject* client, Receiver receiver) {
    if (client == nullptr) return false;
    for (int i = 0; i < _clientsCount; ++i)
        if (_clients[static_cast<std::size_t>(i)].key == client) return true;
    // Tested after the duplicate search, so a client already in a full table still gets true.
    if (_clientsCount >= kMaxClients) {
        std::fprintf(stderr, "MIDIController: no room for another client (%d registered)\n", kMaxClients);
        return false;
    }
    // The QPointer turns null when the object is deleted; the raw key stays comparable and is
    // never dereferenced.
    _clients[static_cast<std::size_t>(_clientsCount++)] = Client{client, client, std::move(receiver)};
    return true;
}

void MIDIController::registerAsClient(QObject* client, std::function<void(const playout::MIDIEvent&)> receiver) {
    // The explicit Receiver selects the overload that returns bool. Channel 3 reaches the wrapped
    // function as status 0x93; the source index is dropped.
    registerAsClient(client, Receiver([receiver = std::move(receiver)](const MIDIEvent& e) {
                         receiver(playout::MIDIEvent{0x90 | (e.channel() & 0x0F), e.note(), 127});
                     }));
}

void MIDIController::unRegisterAsClient(QObject* client) {
    for (int i = 0; i < _clientsCount; ++i) {
        if (_clients[static_cast<std::size_t>(i)].key != client) continue;
        // Closing the gap keeps registration order: removing B from A, B, C leaves A, C.
        for (int j = i; j + 1 < _clientsCount; ++j)
            _clients[static_cast<std::size_t>(j)] = std::move(_clients[static_cast<std::size_t>(j + 1)]);
        // Emptying the vacated slot releases its receiver and whatever that captured.
        _clients[static_cast<std::size_t>(--_clientsCount)] = Client{};
        return;
    }
}

void MIDIController::MIDITimer() {
    if (_inTimer) return;
    _inTimer = true;
    const std::uint32_t lost = gMIDILostNotes.load(std::memory_order_relaxed);
    // The counter is cumulative, so a line is printed only when it has grown, and shows the total
    // so far.
    if (lost > _reportedLostNotes) {
        std::fprintf(stderr, "MIDIController: %u note-ons lost, the MIDI queue was full\n", lost);
        _reportedLostNotes = lost;
    }
    int note = 0, channel = 0, source = 0;
    if (NextMIDINote(&note, &channel, &source)) processMIDINote(note, channel, source);
    _inTimer = false;
}

void MIDIController::processMIDINote(int note, int channel, int sourceIndex) {
    const MIDIEvent event(note, channel, sourceIndex);
    // A client may unregister itself or another one, or be deleted, while the event goes round:
    // each is looked up again before it is called.
    std::vector<QObject*> order;
    for (int i = 0; i < _clientsCount; ++i) order.push_back(_clients[static_cast<std::size_t>(i)].key);
    for (QObject* key : order) {
        for (int i = 0; i < _clientsCount; ++i) {
            Client& c = _clients[static_cast<std::size_t>(i)];
            if (c.key != key) continue;
            if (c.object.isNull()) break;
            // A copy, because a client that unregisters during the call overwrites or clears the
            // slot whose function is running.
            const Receiver receiver = c.receiver;
            receiver(event);
            break;
        }
    }
}
