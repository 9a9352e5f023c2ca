// The clip inspector drawer's logic, apart from its widgets: which controls are enabled for a
// selection, what each control shows (a value common to every selected clip, else its mixed form),
// the logo popup's items from the logos folder, and each edit applied to every selected clip through
// the setters the engine's readers may race with.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "CPlaylistItem.h"

namespace playout::drawer {

using Selection = std::vector<CPlaylistItemPtr>;

struct DrawerEnabling {
    bool clearInOut = false;
    bool setInOut = false;
    bool endBehaviour = false;
    bool volume = false;
    bool logo = false;
    bool actionPopup = false;
    bool resize = false;  // set and clear position and size
    bool fieldOrder = false;
    bool MIDIFields = false;  // channel, note and learn
    bool MIDIClear = false;
    bool editActions = false;
};

DrawerEnabling drawerEnabling(const Selection& clips);

enum class Tristate { Off, On, Mixed };

// The logo popup: "None" at 0, "Default" at 1, then, when the folder holds logo files, an empty
// title standing for the separator at 2 and one title per file.
inline constexpr int kLogoNoneIndex = 0;
inline constexpr int kLogoDefaultIndex = 1;
inline constexpr int kLogoSeparatorIndex = 2;

struct DrawerDisplay {
    QString MIDIChannel;  // empty when none or mixed
    QString MIDINote;
    int playbackIndex = -1;  // -1: no item selected
    double volume = 1.0;
    int logoIndex = -1;  // -1: no item selected
    Tristate fieldOrder = Tristate::Off;
};

DrawerDisplay drawerDisplay(const Selection& clips, const QStringList& logoItems);

// The popup's titles for the logos folder: its entries sorted case-insensitively, dot-files left
// out, only names whose suffix passes the clip's logo check.
QStringList logoPopupItems(const QString& logosFolder, const QString& noneTitle, const QString& defaultTitle);

void applyPlaybackMode(const Selection& clips, int index);
void applyVolume(const Selection& clips, double volume);
// Index 2 (the separator) changes nothing and answers false; -1 (no selection) is "None".
bool applyLogoChoice(const Selection& clips, int index, const QStringList& logoItems);
// The state a click on the field-order box leads to: the mixed state turns on.
Tristate fieldOrderAfterClick(Tristate before);
void applyFieldOrder(const Selection& clips, bool reversed);
void applyMIDI(const Selection& clips, int channel, int note);
void applyPositionAndSize(const Selection& clips, int hPosition, int vPosition, int hSize, int vSize);
// In point 0, out point the file's duration, duration and thumbnail recomputed.
void clearInOutPoints(const Selection& clips);

}  // namespace playout::drawer
