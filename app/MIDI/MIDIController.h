#pragma once
// The one MIDI controller, made on first use: it opens the MIDI connections ("Corvane Studio")
// when there is a source at that moment, and every 0.05 s hands at most one queued note-on, as a
// MIDIEvent, to each registered client in registration order, on the main thread. It is also the
// documents' MIDI client registry.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>

#include "DocumentServices.h"
#include "MIDIEvent.h"

class QComboBox;

class MIDIController : public QObject, public playout::MIDIClientRegistry {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 100;
    static constexpr int kTimerIntervalMs = 50;
    static inline const char* const kClientName = "Corvane Studio";

    using Receiver = std::function<void(const MIDIEvent&)>;

    // The one controller (made by createDefaultMIDIController on the first call; never deleted).
    static MIDIController* defaultMIDIController();
    static MIDIController* createDefaultMIDIController();
    // "None", then each source's name in index order (unreadable names left out). In the widget
    // library app_midi_widgets.
    static void fillPopUpButtonWithMIDISources(QComboBox* popUpButton);
    // The source's name, or a null string outside the list or when it cannot be read.
    static QString sourceNameForIndex(int index);

    explicit MIDIController(QObject* parent = nullptr);
    ~MIDIController() override;  // stops the timer and closes the connections

    // Appends the client unless it is registered already (then nothing changes). Answers whether
    // the client is registered after the call: false when the table is full (logged).
    bool registerAsClient(QObject* client, Receiver receiver);
    void unRegisterAsClient(QObject* client) override;
    // The documents' form: each event as a note-on status (0x90 | channel), the note and 127.
    void registerAsClient(QObject* client, std::function<void(const playout::MIDIEvent&)> receiver) override;

    int clientsCount() const { return _clientsCount; }
    bool isListening() const { return _MIDITimer != nullptr; }

    // One tick: at most one note-on out of the ring to the clients. Not re-entered when a client
    // opens a nested event loop (an alert).
    void MIDITimer();
    void processMIDINote(int note, int channel, int sourceIndex);

private:
    struct Client {
        QPointer<QObject> object;
        QObject* key = nullptr;
        Receiver receiver;
    };

    QTimer* _MIDITimer = nullptr;
    std::array<Client, kMaxClients> _clients;
    int _clientsCount = 0;
    bool _inTimer = false;
    std::uint32_t _reportedLostNotes = 0;
};
