// The MIDI source menu of the clip drawer and the documents' MIDI sheet.
#include <QComboBox>

#include "MIDIController.h"
#include "MIDIInput.h"

void MIDIController::fillPopUpButtonWithMIDISources(QComboBox* popUpButton) {
    popUpButton->clear();
    popUpButton->addItem(QStringLiteral("None"));
    const int count = CountMIDISources();
    for (int i = 0; i < count; ++i) {
        QString name;
        if (GetMIDISourceName(i, &name) == 0) popUpButton->addItem(name);
    }
}
