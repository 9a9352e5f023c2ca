/*
 * Ties one window's four actions and its title to a document. Triggered actions call the
 * controller or close the window; signals from the document and the controller lead back to one
 * refresh that recomputes everything from the current state, so no handler needs to know what
 * changed. The document is held weakly, since the controller may delete it while the window is
 * still there.
 */
#include "platform/document/DocumentCommands.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace platform::document {

DocumentCommands::DocumentCommands(DocumentController& controller, Document& document, QWidget* window)
    : QObject(window)
    , mController(controller)
    , mDocument(&document)
    , mWindow(window)
    , mSave(new QAction(QStringLiteral("&Save"), this))
    , mSaveAs(new QAction(QStringLiteral("Save &As…"), this))
    , mRevert(new QAction(QStringLiteral("&Revert to Saved"), this))
    , mClose(new QAction(QStringLiteral("&Close"), this))
{
    // The lookup in of() searches by this name, so the two strings must stay the same.
    setObjectName(QStringLiteral("documentCommands"));
    mSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    mClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // The keys work in this window, whether or not its menu bar shows the items.
    for (QAction* action : actions()) {
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
    connect(mSave, &QAction::triggered, this, &DocumentCommands::save);
    connect(mSaveAs, &QAction::triggered, this, &DocumentCommands::saveAs);
    connect(mRevert, &QAction::triggered, this, &DocumentCommands::revert);
    connect(mClose, &QAction::triggered, this, &DocumentCommands::close);
    // After whatever title the window gives itself on a new name: the edited mark stays.
    connect(&document, &Document::editedChanged, this, &DocumentCommands::update);
    connect(&document, &Document::displayNameChanged, this, &DocumentCommands::update);
    connect(&controller, &DocumentController::documentsChanged, this, &DocumentCommands::update);
    // No signal has come yet, so the first enabling and title are set here.
    update();
}

DocumentCommands::~DocumentCommands() = default;

DocumentCommands* DocumentCommands::of(const QWidget* window)
{
    // Direct children only: a widget nested deeper that has commands of its own is not mistaken
    // for this window.
    return window ? window->findChild<DocumentCommands*>(QStringLiteral("documentCommands"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QList<QAction*> DocumentCommands::actions() const { return {mClose, mSave, mSaveAs, mRevert}; }

void DocumentCommands::update()
{
    Document* document = mDocument.data();
    // The weak pointer is null once the document is deleted; the list also rules out one the
    // controller does not hold.
    const bool open = document != nullptr && mController.documents().contains(document);
    const bool needsFile = open && (document->isUntitled() || document->needsNewFileToSave());
    // An untitled document without edits has needsFile true, so Save is on and Revert is off:
    // there is no file to go back to. An edited document with its own file gets both.
    mSave->setEnabled(open && (document->isEdited() || needsFile));
    mSaveAs->setEnabled(open);
    mRevert->setEnabled(open && document->isEdited() && !needsFile);
    mClose->setEnabled(true);
    if (document != nullptr) {
        // "[*]" is where the window system's edited mark goes.
        mWindow->setWindowTitle(document->displayName() + QStringLiteral("[*]"));
        mWindow->setWindowModified(document->isEdited());
    }
}

void DocumentCommands::save()
{
    // The enabled state guards direct calls too, not just the menu and the keys.
    if (mDocument && mSave->isEnabled())
        mController.saveDocument(mDocument.data());
}

void DocumentCommands::saveAs()
{
    if (mDocument && mSaveAs->isEnabled())
        mController.saveDocumentAs(mDocument.data());
}

void DocumentCommands::revert()
{
    Document* document = mDocument.data();
    if (document == nullptr || !mRevert->isEnabled())
        return;
    const int answer = mController.presenter().present(
        {alerts::AlertStyle::Warning,
         QStringLiteral("Do you want to revert to the most recently saved version of the document \u201C%1\u201D?")
             .arg(document->displayName()),
         QStringLiteral("Your current changes will be lost."),
         {QStringLiteral("Revert"), QStringLiteral("Cancel")}});
    // The answer is the button's position in the list above, so 0 is "Revert"; other values leave
    // the document as it is.
    if (answer == 0)
        mController.revertDocument(document);
}

void DocumentCommands::close()
{
    // As the window's close button: the window asks what it asks, then the document's close.
    mWindow->close();
}

} // namespace platform::document
