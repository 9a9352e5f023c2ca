#pragma once
// The File menu's document commands of one document window: Save (Ctrl+S), Save As… (Ctrl+Shift+S),
// Revert to Saved and Close (Ctrl+W), each enabled by the document's state:
//   Save         while it has unsaved changes, is untitled or must get a new file;
//   Save As…     always;
//   Revert       while it has changes since it was read from or saved to its own file;
//   Close        always: it closes the window, which asks what closing asks.
// The window's title is the document's name with the edited mark while there are unsaved changes.
// The window is its parent: it lives as long as the window.
#include "platform/document/DocumentController.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

namespace platform::document {

class DocumentCommands : public QObject {
    Q_OBJECT
public:
    DocumentCommands(DocumentController& controller, Document& document, QWidget* window);
    ~DocumentCommands() override;

    // The window's commands, if it has them.
    static DocumentCommands* of(const QWidget* window);

    QAction* saveAction() const { return mSave; }
    QAction* saveAsAction() const { return mSaveAs; }
    QAction* revertAction() const { return mRevert; }
    QAction* closeAction() const { return mClose; }
    // In menu order: Close, Save, Save As…, Revert to Saved.
    QList<QAction*> actions() const;

    void save();
    void saveAs();
    // Asks first; nothing changes on "Cancel".
    void revert();
    void close();
    // Brings the enabling and the title up to date.
    void update();

private:
    DocumentController& mController;
    QPointer<Document> mDocument;
    QWidget* mWindow;
    QAction* mSave;
    QAction* mSaveAs;
    QAction* mRevert;
    QAction* mClose;
};

} // namespace platform::document
