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
    QString description = {};  // what the save panel calls files of the type ("Playlist"); empty: the name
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

    // Asked for the path when a document is saved under a new name (Save As, or Save of an untitled
    // document or of one that needs a new file); an empty answer cancels the save.
    void setSavePathChooser(std::function<QString(Document*)> chooser) { mChooseSavePath = std::move(chooser); }
    // The type a document is written as: its own, or, when it is untitled or must get a new file,
    // the type of untitled documents. Null when no type is registered.
    const DocumentType* saveTypeOf(const Document* document) const;
    alerts::Presenter& presenter() const { return mPresenter; }

    // Each answers whether it was done; a failure has been told in an alert and changed nothing.
    // Save: to the document's file, or to a chosen one when it is untitled or needs a new file.
    bool saveDocument(Document* document);
    bool saveDocumentAs(Document* document, const QString& path);
    // Save As: to a chosen file.
    bool saveDocumentAs(Document* document);
    bool revertDocument(Document* document);
    // An edited document first asks "Save", "Don't Save" or "Cancel"; false when it stays open.
    bool closeDocument(Document* document);
    bool closeAllDocuments();

    // The edited documents, front to back.
    QList<Document*> editedDocuments() const;
    // Before the program quits: each edited document, front to back, asks "Save", "Don't Save" or
    // "Cancel", as closing it would. False at the first Cancel, or when a save was not done (the
    // panel cancelled, a failure told); the documents stay open either way, so that nothing stops
    // before the quit is sure.
    bool reviewUnsavedDocuments();

signals:
    // A document was opened or closed, or another one came to the front.
    void documentsChanged();

private:
    enum class SaveAnswer { Save, DontSave, Cancel };
    SaveAnswer askToSave(Document* document);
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
