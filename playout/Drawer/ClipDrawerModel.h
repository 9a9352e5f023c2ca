// What the clip inspector drawer keeps and does, without its widgets: the selected clips (told by
// the table), the logo popup's items from the logos folder (watched for changes from load on), the
// edits of every selected clip with the document told, and the learning of a MIDI note. While a
// note is being learned the document runs no button and starts no clip.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "ClipDrawerLogic.h"
#include "CVideoPlaylistDocument.h"

class QFileSystemWatcher;

namespace playout::drawer {

class ClipDrawerModel : public QObject {
    Q_OBJECT

public:
    explicit ClipDrawerModel(CVideoPlaylistDocument& document, QObject* parent = nullptr);
    ~ClipDrawerModel() override;

    // Fills the logo popup and watches the logos folder set now.
    void load();
    void setSelectedItems(const QList<int>& rows);
    const Selection& currentSelection() const { return _currentSelection; }
    int singleSelectedItem() const { return _singleSelectedItem; }
    const QStringList& logoItems() const { return _logoItems; }
    QString watchedFolder() const { return _watchedFolder; }
    DrawerEnabling enabling() const { return drawerEnabling(_currentSelection); }
    DrawerDisplay display() const { return drawerDisplay(_currentSelection, _logoItems); }

    // ---- the controls' actions ----
    void clearInOutPointsButtonPushed();
    void setInOutPointsButtonPushed();
    void editActionsPushed();
    void MIDIClearButtonPushed();
    // The MIDI fields typed: each clip takes both values; an edit of the document.
    void MIDIFieldsChanged(int channel, int note);
    void MIDILearnButtonPushed();
    void cancelLearnButtonPushed();
    bool isLearning() const { return _learning; }
    void receiveMIDIEvent(const MIDIEvent& event);
    void playbackPopUpButtonChanged(int index);
    void volumeSliderChanged(double volume);
    void logoOverlayPopUpButtonChanged(int index);
    void clearResizeButtonPushed();
    void okResizeButtonPushed(int hPosition, int vPosition, int hSize, int vSize);
    // A click on the field-order box whose state was `before`; answers the state it shows now.
    Tristate reverseFieldOrderCheckBoxChanged(Tristate before);

signals:
    // The controls are to show display() and enabling() again.
    void displayChanged();
    void logoItemsChanged();
    // The learn sheet is to be shown or closed.
    void learningChanged(bool learning);

private:
    void loadLogoOverlayPopUpButton();
    void subscribeToLogoFolderChanges();
    void unsubscribeToLogoFolderChanges();
    void edited();
    void endLearning();

    CVideoPlaylistDocument& _document;
    QPointer<CVideoPlaylistDocument> _alive;
    Selection _currentSelection;
    int _singleSelectedItem = -1;
    QStringList _logoItems;
    QString _watchedFolder;
    QFileSystemWatcher* _fnLogoSubscription = nullptr;
    bool _learning = false;
};

}  // namespace playout::drawer
