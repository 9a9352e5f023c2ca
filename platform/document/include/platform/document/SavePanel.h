#pragma once
// The save panel of the document commands: asks for the file a document is saved to, proposing its
// name with the extension of the type it is written as, in the folder of its file (the home folder
// while it has none). A name chosen without the type's extension gets it; an existing file is
// replaced only after the user said so ("Replace"; "Cancel" goes back to the panel). Installed as
// the document controller's save-path chooser.
#include "platform/document/DocumentController.h"

#include <QString>

#include <functional>

namespace platform::document {

struct SavePanelRequest {
    QString title;        // "Save As"
    QString folder;       // where the panel opens
    QString proposedName; // "Untitled.vpls"
    QString description;  // "Playlist"
    QString extension;    // "vpls", without the dot; empty when the type has none
};

class SavePanel {
public:
    // The path chosen in the panel, or empty when it was cancelled.
    using Chooser = std::function<QString(const SavePanelRequest&)>;

    // Asks through `chooser` (a file dialog when empty) and the controller's presenter.
    explicit SavePanel(DocumentController& controller, Chooser chooser = {});

    // Sets this panel as the controller's save-path chooser; it must outlive the controller's use.
    void install();
    // The path to save the document to, empty when the user cancelled.
    QString choosePath(Document* document);
    SavePanelRequest requestFor(const Document* document) const;

    // A modal file dialog over the active window.
    static QString runFileDialog(const SavePanelRequest& request);

private:
    DocumentController& mController;
    Chooser mChooser;
};

} // namespace platform::document
