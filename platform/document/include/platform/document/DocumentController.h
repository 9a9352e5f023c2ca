#pragma once
// The documents of a program, front to back: opening (one document per file), untitled ones,
// saving (to a temporary file renamed over the old one), reverting and closing. Whatever the
// user must be told or asked goes through the alerts presenter.
#include "platform/alerts/Alert.h"
#include "platform/document/Document.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace platform::document {

struct DocumentType {
    QString name;              // "VideoPlaylistDocument"
    QStringList extensions;    // without the dot, matched regardless of case
    std::function<std::unique_ptr<Document>()> create;
};

class DocumentController : public QObject {
    Q_OBJECT
public:
    explicit DocumentController(alerts::Presenter& presenter, QObject* parent = nullptr);
    ~DocumentController() override;

    // The first type registered is the one of untitled documents.
    void registerType(DocumentType type);
    const DocumentType* typeForPath(const QString& path) const;

    // Reads the file into a new document in front, or brings the document already open on it
    // to the front. nullptr when it cannot be read: an alert names the file, nothing changes.
    Document* openDocument(const QString& path);
    // A new empty document in front, of the named type (the first registered when empty).
    Document* openUntitledDocument(const QString& typeName = {});

    Document* documentForPath(const QString& path) const;
    const QList<Document*>& documents() const { return mDocuments; } // front to back
    Document* currentDocument() const { return mDocuments.isEmpty() ? nullptr : mDocuments.front(); }
    void bringToFront(Document* document);

    // Asked for the path when an untitled document is saved; an empty answer cancels the save.
    void setSavePathChooser(std::function<QString(Document*)> chooser) { mChooseSavePath = std::move(chooser); }

    // Each answers whether it was done; a failure has been told in an alert and changed nothing.
    bool saveDocument(Document* document);
    bool saveDocumentAs(Document* document, const QString& path);
    bool revertDocument(Document* document);
    // An edited document first asks "Save", "Don't Save" or "Cancel"; false when it stays open.
    bool closeDocument(Document* document);
    bool closeAllDocuments();

signals:
    // A document was opened or closed, or another one came to the front.
    void documentsChanged();

private:
    static QString identityOf(const QString& path);
    void tellCannotOpen(const QString& path, const QString& reason);
    bool writeFile(Document* document, const QString& path);
    int freeUntitledNumber() const;
    Document* adopt(std::unique_ptr<Document> document);

    alerts::Presenter& mPresenter;
    std::vector<DocumentType> mTypes;
    QList<Document*> mDocuments;
    std::function<QString(Document*)> mChooseSavePath;
};

} // namespace platform::document
