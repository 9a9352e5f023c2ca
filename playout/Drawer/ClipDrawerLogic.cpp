/*
 * Turns the selected clips into what the drawer enables and shows, and writes an edit back into
 * each of them. The functions keep no state between calls: the caller passes the selection, and
 * for the logo also the list made by logoPopupItems, whose positions are the indexes that
 * drawerDisplay answers and applyLogoChoice takes. Both must therefore be given the same list. An
 * empty selection gives the default answers and makes the edits do nothing.
 */
#include "ClipDrawerLogic.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace playout::drawer {

// The MIDI fields and the actions editor need exactly one clip, the rest works on several. For
// setting in and out points only the front clip is asked whether it is offline.
DrawerEnabling drawerEnabling(const Selection& clips) {
    DrawerEnabling e;
    if (clips.empty()) return e;
    const bool one = clips.size() == 1;
    e.clearInOut = e.endBehaviour = e.volume = e.logo = e.actionPopup = e.resize = e.fieldOrder = true;
    e.MIDIClear = true;
    e.setInOut = !clips.front()->isOffline();
    e.MIDIFields = one;
    e.editActions = one;
    return e;
}

namespace {

// Needs at least one clip, because front() of an empty vector is undefined; drawerDisplay returns
// early for none. Values are compared with ==, so two volumes are common only when exactly equal.
template <typename Get>
bool allSame(const Selection& clips, Get get) {
    const auto first = get(*clips.front());
    return std::all_of(clips.begin(), clips.end(), [&](const CPlaylistItemPtr& c) { return get(*c) == first; });
}

int logoIndexOf(const CPlaylistItem& clip, const QStringList& logoItems) {
    if (!clip.shouldOverlayLogo()) return kLogoNoneIndex;
    const QString file = clip.overlayLogoFilename();
    if (file.isEmpty()) return kLogoDefaultIndex;
    // The search starts at 3, past the separator's empty title. With None, Default, the separator,
    // a.png and b.png, a clip using b.png gets 4; a file that is not listed gets -1.
    for (int i = kLogoSeparatorIndex + 1; i < logoItems.size(); ++i)
        if (logoItems.at(i) == file) return i;
    return -1;
}

}  // namespace

DrawerDisplay drawerDisplay(const Selection& clips, const QStringList& logoItems) {
    DrawerDisplay d;
    if (clips.empty()) return d;
    const CPlaylistItem& first = *clips.front();
    if (allSame(clips, [](const CPlaylistItem& c) { return c.MIDIChannel(); }))
        d.MIDIChannel = QString::number(first.MIDIChannel());
    if (allSame(clips, [](const CPlaylistItem& c) { return c.MIDINote(); }))
        d.MIDINote = QString::number(first.MIDINote());
    if (allSame(clips, [](const CPlaylistItem& c) { return c.playbackMode(); })) d.playbackIndex = first.playbackMode();
    if (allSame(clips, [](const CPlaylistItem& c) { return c.volume(); })) d.volume = first.volume();
    // The file name counts only while the logo is on: two clips with it off and different stored
    // names still share None.
    const bool sameLogo = allSame(clips, [](const CPlaylistItem& c) {
        return std::make_pair(c.shouldOverlayLogo(), c.shouldOverlayLogo() ? c.overlayLogoFilename() : QString());
    });
    if (sameLogo) d.logoIndex = logoIndexOf(first, logoItems);
    if (allSame(clips, [](const CPlaylistItem& c) { return c.reverseFieldOrder(); }))
        d.fieldOrder = first.reverseFieldOrder() ? Tristate::On : Tristate::Off;
    else
        d.fieldOrder = Tristate::Mixed;
    return d;
}

QStringList logoPopupItems(const QString& logosFolder, const QString& noneTitle, const QString& defaultTitle) {
    QStringList items{noneTitle, defaultTitle};
    if (logosFolder.isEmpty() || !QFileInfo(logosFolder).isDir()) return items;
    QStringList names = QDir(logosFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList files;
    for (const QString& name : names)
        if (!name.startsWith(QLatin1Char('.')) && CPlaylistItem::checkLogoFileSuffix(name)) files.append(name);
    // The separator comes only with files after it, so without them the list ends at Default.
    if (!files.isEmpty()) {
        items.append(QString());
        items.append(files);
    }
    return items;
}

void applyPlaybackMode(const Selection& clips, int index) {
    for (const auto& c : clips) c->setPlaybackMode(index);
}

void applyVolume(const Selection& clips, double volume) {
    for (const auto& c : clips) c->setVolume(volume);
}

bool applyLogoChoice(const Selection& clips, int index, const QStringList& logoItems) {
    if (index == kLogoSeparatorIndex) return false;
    for (const auto& c : clips) {
        if (index == kLogoDefaultIndex) {
            c->setOverlayLogoFilename(QString());
            c->setShouldOverlayLogo(true);
        } else if (index <= kLogoNoneIndex || index >= logoItems.size()) {
            c->setOverlayLogoFilename(QString());
            c->setShouldOverlayLogo(false);
        } else {
            // The name goes in before the flag, so a clip whose logo was off is not turned on with
            // its former file.
            c->setOverlayLogoFilename(logoItems.at(index));
            c->setShouldOverlayLogo(true);
        }
    }
    return true;
}

Tristate fieldOrderAfterClick(Tristate before) { return before == Tristate::On ? Tristate::Off : Tristate::On; }

void applyFieldOrder(const Selection& clips, bool reversed) {
    for (const auto& c : clips) c->setReverseFieldOrder(reversed);
}

void applyMIDI(const Selection& clips, int channel, int note) {
    for (const auto& c : clips) {
        c->setMIDIChannel(channel);
        c->setMIDINote(note);
    }
}

void applyPositionAndSize(const Selection& clips, int hPosition, int vPosition, int hSize, int vSize) {
    for (const auto& c : clips) {
        c->setHorizontalPosition(hPosition);
        c->setVerticalPosition(vPosition);
        c->setHorizontalSize(hSize);
        c->setVerticalSize(vSize);
    }
}

void clearInOutPoints(const Selection& clips) {
    for (const auto& c : clips) {
        c->setInPoint(0);
        c->setOutPoint(c->fileDuration());
        // These two come once both points are set, so that they see the new range and not the old
        // one.
        c->updateDuration();
        c->updateThumbnail();
    }
}

}  // namespace playout::drawer
