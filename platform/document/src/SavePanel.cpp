/*
 * Finds the path a document is to be written to. Once install() has run, the controller calls
 * choosePath(), which builds a request from the document and the type it will be saved as, then
 * hands it to the chooser: the Qt dialog unless another was given. The extension is completed
 * before the check for an existing file, so the replace question names the file really written. A
 * refused replacement loops back with the request changed; an empty path means cancelled.
 */
#include "platform/document/SavePanel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform::document {
namespace {

QString quoted(const QString& name) { return QStringLiteral("\u201C%1\u201D").arg(name); }

} // namespace

// The empty test runs before the move, so a null chooser falls back to the dialog.
SavePanel::SavePanel(DocumentController& controller, Chooser chooser)
    : mController(controller), mChooser(chooser ? std::move(chooser) : Chooser(&SavePanel::runFileDialog))
{
}

void SavePanel::install()
{
    // The callback holds this panel's address, so the panel must outlive any save the controller
    // makes.
    mController.setSavePathChooser([this](Document* document) { return choosePath(document); });
}

SavePanelRequest SavePanel::requestFor(const Document* document) const
{
    SavePanelRequest request;
    request.title = QStringLiteral("Save As");
    const DocumentType* type = mController.saveTypeOf(document);
    if (type != nullptr) {
        // A type without extensions gives an empty string here, which turns off the suffix and
        // filter steps later.
        request.extension = type->extensions.value(0);
        request.description = type->description.isEmpty() ? type->name : type->description;
    }
    request.folder = document->isUntitled() ? QDir::homePath() : QFileInfo(document->filePath()).absolutePath();
    request.proposedName = request.extension.isEmpty() ? document->displayName()
                                                       : document->displayName() + u'.' + request.extension;
    return request;
}

QString SavePanel::choosePath(Document* document)
{
    SavePanelRequest request = requestFor(document);
    for (;;) {
        QString path = mChooser(request);
        if (path.isEmpty())
            return {};
        QFileInfo chosen(path);
        // With "note", "Show" and "Show.v2" become "Show.note" and "Show.v2.note", while
        // "Show.NOTE" stays as typed.
        if (!request.extension.isEmpty() &&
            chosen.suffix().compare(request.extension, Qt::CaseInsensitive) != 0) {
            path += u'.' + request.extension;
            chosen = QFileInfo(path);
        }
        if (!chosen.exists())
            return chosen.absoluteFilePath();
        const int answer = mController.presenter().present(
            {alerts::AlertStyle::Warning,
             QStringLiteral("%1 already exists. Do you want to replace it?").arg(quoted(chosen.fileName())),
             QStringLiteral("A file with the same name already exists in %1. Replacing it will overwrite its current "
                            "contents.")
                 .arg(quoted(chosen.absoluteDir().dirName())),
             {QStringLiteral("Replace"), QStringLiteral("Cancel")}});
        // Any answer but the first button, a dismissal included, counts as Cancel.
        if (answer == 0)
            return chosen.absoluteFilePath();
        // Back to the panel, where the user left it.
        request.folder = chosen.absolutePath();
        request.proposedName = chosen.fileName();
    }
}

QString SavePanel::runFileDialog(const SavePanelRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The replace question is ours, once the extension is on the name.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!request.extension.isEmpty()) {
        dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(request.description, request.extension));
        dialog.setDefaultSuffix(request.extension);
    }
    dialog.selectFile(QDir(request.folder).filePath(request.proposedName));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace platform::document
