/*
 * Keeps the list of open documents, front to back, and does the file work between a path and a
 * document's bytes. Opening finds a type by extension, reads the file, lets a new document parse
 * it and only then puts it on the list. Saving goes the other way through one writing routine, and
 * the edited flag is cleared only after that has succeeded. Lookup by path, the numbers of
 * untitled documents and closing all rely on the list, so a change to it is announced once it is
 * complete.
 */
#include "platform/document/DocumentController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <unistd.h>

namespace platform::document {
namespace {

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

} // namespace

DocumentController::DocumentController(alerts::Presenter& presenter, QObject* parent)
    : QObject(parent), mPresenter(presenter)
{
}

DocumentController::~DocumentController()
{
    // The documents are also children of this object; deleting a child takes it off its parent, so
    // none is deleted twice.
    qDeleteAll(mDocuments);
}

void DocumentController::registerType(DocumentType type)
{
    // Order counts: the first match wins in typeForPath. Adding may move the stored types, so
    // pointers from typeForPath or saveTypeOf must not be kept across a registration.
    mTypes.push_back(std::move(type));
}

const DocumentType* DocumentController::typeForPath(const QString& path) const
{
    // Only what follows the last dot counts: "a.tar.gz" gives "gz", so an extension registered as
    // "tar.gz" would not match.
    const QString suffix = QFileInfo(path).suffix();
    for (const DocumentType& type : mTypes) {
        for (const QString& extension : type.extensions) {
            if (suffix.compare(extension, Qt::CaseInsensitive) == 0)
                return &type;
        }
    }
    return nullptr;
}

// Two paths name the same document when they lead to the same file.
QString DocumentController::identityOf(const QString& path)
{
    QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    // The canonical path resolves symbolic links but is empty for a file that does not exist; then
    // the cleaned absolute path stands in, so /a/../b/x becomes /b/x.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

Document* DocumentController::documentForPath(const QString& path) const
{
    const QString identity = identityOf(path);
    for (Document* document : mDocuments) {
        // Worked out afresh on each call, because links and files on disk can change while a
        // document is open.
        if (!document->isUntitled() && identityOf(document->filePath()) == identity)
            return document;
    }
    return nullptr;
}

void DocumentController::bringToFront(Document* document)
{
    // The index is -1 for a document not on the list and 0 for the front one; neither moves
    // anything or sends a signal.
    qsizetype index = mDocuments.indexOf(document);
    if (index <= 0)
        return;
    mDocuments.move(index, 0);
    emit documentsChanged();
}

void DocumentController::tellCannotOpen(const QString& path, const QString& reason)
{
    mPresenter.present({alerts::AlertStyle::Warning,
                        QStringLiteral("The document %1 could not be opened.").arg(quoted(QFileInfo(path).fileName())),
                        reason,
                        {QStringLiteral("OK")}});
}

Document* DocumentController::adopt(std::unique_ptr<Document> document)
{
    // Ownership passes from the smart pointer to the QObject parent; from here the document lives
    // until it is closed or the controller goes.
    Document* adopted = document.release();
    adopted->setParent(this);
    mDocuments.prepend(adopted);
    emit documentsChanged();
    return adopted;
}

Document* DocumentController::openDocument(const QString& path)
{
    // Comes before the look at the type, so a document already open is found even if no type has
    // its file's extension.
    if (Document* open = documentForPath(path)) {
        bringToFront(open);
        return open;
    }
    const DocumentType* type = typeForPath(path);
    if (!type) {
        tellCannotOpen(path, QStringLiteral("%1 cannot open files of this type.").arg(QCoreApplication::applicationName()));
        return nullptr;
    }
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        // A name whose bytes are no UTF-8 text reaches us with replacement characters in it (from
        // a listing or the command line): there is such a file, but not under the name we have.
        const bool unreadableName = !QFileInfo::exists(path) && path.contains(QChar::ReplacementCharacter);
        tellCannotOpen(path, QFileInfo::exists(path) ? QStringLiteral("It is not a file.")
                             : unreadableName
                                 ? QStringLiteral("Its name is not UTF-8 text, so it cannot be shown or opened; rename the file.")
                                 : QStringLiteral("The file does not exist."));
        return nullptr;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        tellCannotOpen(path, file.errorString());
        return nullptr;
    }
    const QByteArray data = file.readAll();
    // An empty result from readAll() may be an empty file or a failed read; only the error state
    // tells them apart.
    if (file.error() != QFileDevice::NoError) {
        tellCannotOpen(path, file.errorString());
        return nullptr;
    }
    std::unique_ptr<Document> document = type->create();
    QString error;
    // On failure the new document is destroyed with its smart pointer, before the list has seen
    // it.
    if (!document->readFromData(data, &error)) {
        tellCannotOpen(path, error);
        return nullptr;
    }
    // Set before adopt(), whose signal lets listeners look at the name and path. The absolute path
    // keeps its meaning if the working directory changes.
    document->setFile(QFileInfo(path).absoluteFilePath(), type->name);
    return adopt(std::move(document));
}

// The lowest number not in use: with "Untitled" and "Untitled 3" open it gives 2. A stored 0
// counts as 1, since displayName() shows both as plain "Untitled".
int DocumentController::freeUntitledNumber() const
{
    for (int number = 1;; ++number) {
        bool used = false;
        for (Document* document : mDocuments)
            used = used || (document->isUntitled() && std::max(document->mUntitledNumber, 1) == number);
        if (!used)
            return number;
    }
}

Document* DocumentController::openUntitledDocument(const QString& typeName)
{
    for (const DocumentType& type : mTypes) {
        // An empty name accepts the first type; a name that no type has ends in nullptr.
        if (!typeName.isEmpty() && type.name != typeName)
            continue;
        std::unique_ptr<Document> document = type.create();
        document->mFileType = type.name;
        document->mUntitledNumber = freeUntitledNumber();
        return adopt(std::move(document));
    }
    return nullptr;
}

bool DocumentController::writeFile(Document* document, const QString& path)
{
    // Always returns false, so that each failing step can tell the user and leave in one
    // statement.
    auto tellCannotSave = [&](const QString& reason) {
        mPresenter.present({alerts::AlertStyle::Warning,
                            QStringLiteral("The document %1 could not be saved.").arg(quoted(document->displayName())),
                            reason,
                            {QStringLiteral("OK")}});
        return false;
    };
    QString error;
    // Asked for before any file is opened, so contents that cannot be turned into bytes leave the
    // disk alone.
    std::optional<QByteArray> data = document->dataForSaving(&error);
    if (!data)
        return tellCannotSave(error);
    // The new contents go to a temporary file beside the old one, reach the disk, and only then
    // replace it: a crash leaves the whole old file or the whole new one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return tellCannotSave(file.errorString());
    // flush() hands Qt's own buffer to the system first; without it fsync() could finish while the
    // last bytes were still in the program.
    if (file.write(*data) != data->size() || !file.flush() || ::fsync(file.handle()) != 0) {
        return tellCannotSave(file.errorString()); // the temporary file goes with `file`
    }
    if (!file.commit())
        return tellCannotSave(file.errorString());
    return true;
}

const DocumentType* DocumentController::saveTypeOf(const Document* document) const
{
    if (mTypes.empty())
        return nullptr;
    if (!document->isUntitled() && !document->needsNewFileToSave()) {
        for (const DocumentType& type : mTypes)
            if (type.name == document->fileType())
                return &type;
    }
    // Also reached when the document's type name is not a registered one.
    return &mTypes.front();
}

bool DocumentController::saveDocumentAs(Document* document)
{
    // Without a chooser the path is empty, which counts as cancelled.
    const QString path = mChooseSavePath ? mChooseSavePath(document) : QString();
    return !path.isEmpty() && saveDocumentAs(document, path);
}

bool DocumentController::saveDocument(Document* document)
{
    if (document->isUntitled() || document->needsNewFileToSave())
        return saveDocumentAs(document);
    if (!writeFile(document, document->filePath()))
        return false;
    document->setEdited(false);
    return true;
}

bool DocumentController::saveDocumentAs(Document* document, const QString& path)
{
    Document* other = documentForPath(path);
    // Finding the document itself is fine: that is saving over its own file.
    if (other && other != document) {
        mPresenter.present({alerts::AlertStyle::Warning,
                            QStringLiteral("The document %1 could not be saved.").arg(quoted(document->displayName())),
                            QStringLiteral("The document %1 is open on that file; close it first.")
                                .arg(quoted(other->displayName())),
                            {QStringLiteral("OK")}});
        return false;
    }
    if (!writeFile(document, path))
        return false;
    // Saved under a name of another type (a text list saved as a playlist): it is of that type now.
    const DocumentType* type = typeForPath(path);
    // An extension no type knows leaves the document's type as it was.
    document->setFile(QFileInfo(path).absoluteFilePath(), type != nullptr ? type->name : document->fileType());
    document->setEdited(false);
    // Needed even when nothing else signals: an unedited "Untitled" saved as Untitled.txt keeps
    // both its name and its edited state, yet its commands must now change.
    emit documentsChanged();
    return true;
}

bool DocumentController::revertDocument(Document* document)
{
    if (document->isUntitled())
        return false;
    const QString path = document->filePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        tellCannotOpen(path, file.errorString());
        return false;
    }
    QString error;
    // Reads into the living document, so pointers to it stay valid; this relies on readFromData
    // leaving the contents alone when it fails.
    if (!document->readFromData(file.readAll(), &error)) {
        tellCannotOpen(path, error);
        return false;
    }
    document->setEdited(false);
    return true;
}

DocumentController::SaveAnswer DocumentController::askToSave(Document* document)
{
    // The answer is a position in this button list, so the order here and the numbers tested below
    // belong together.
    const int answer = mPresenter.present(
        {alerts::AlertStyle::Warning,
         QStringLiteral("Do you want to save the changes made to the document %1?").arg(quoted(document->displayName())),
         QStringLiteral("Your changes will be lost if you don't save them."),
         {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")}});
    // Dismissed without a button (Escape, the program ending under it): as Cancel.
    return answer == 0 ? SaveAnswer::Save : answer == 1 ? SaveAnswer::DontSave : SaveAnswer::Cancel;
}

bool DocumentController::closeDocument(Document* document)
{
    // A document not on the list counts as closed; up to here the pointer is only compared, not
    // followed.
    if (!mDocuments.contains(document))
        return true;
    if (document->isEdited()) {
        const SaveAnswer answer = askToSave(document);
        if (answer == SaveAnswer::Cancel || (answer == SaveAnswer::Save && !saveDocument(document)))
            return false;
    }
    // Off the list before it is deleted, and announced last, so that listeners do not find a dead
    // pointer there.
    mDocuments.removeOne(document);
    delete document;
    emit documentsChanged();
    return true;
}

bool DocumentController::closeAllDocuments()
{
    while (!mDocuments.isEmpty()) {
        // Each success shortens the list, which ends the loop. After a refusal, those closed
        // before it stay closed.
        if (!closeDocument(mDocuments.front()))
            return false;
    }
    return true;
}

QList<Document*> DocumentController::editedDocuments() const
{
    QList<Document*> edited;
    for (Document* document : mDocuments)
        if (document->isEdited())
            edited.append(document);
    return edited;
}

bool DocumentController::reviewUnsavedDocuments()
{
    // A copy: a document is neither opened nor closed here, but the list is asked again each time.
    for (Document* document : editedDocuments()) {
        // Membership is tested first: a pointer from the copy is followed only while the list
        // still holds it.
        if (!mDocuments.contains(document) || !document->isEdited())
            continue;
        const SaveAnswer answer = askToSave(document);
        // "Don't Save" just moves on and leaves the edited flag set, so closing that document
        // later asks again.
        if (answer == SaveAnswer::Cancel || (answer == SaveAnswer::Save && !saveDocument(document)))
            return false;
    }
    return true;
}

} // namespace platform::document
