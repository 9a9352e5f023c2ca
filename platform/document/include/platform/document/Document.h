#pragma once
// A document: the file it was read from (none while untitled), its type, the name windows show
// and whether it has unsaved changes. A type of document supplies the two hooks that turn its
// contents into bytes and back; the controller does the file work around them.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace platform::document {

class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QObject* parent = nullptr) : QObject(parent) {}

    QString filePath() const { return mFilePath; } // empty while untitled
    QString fileType() const { return mFileType; } // the name of its type
    bool isUntitled() const { return mFilePath.isEmpty(); }
    // The file name less its extension; "Untitled", "Untitled 2", ... while untitled.
    QString displayName() const;

    bool isEdited() const { return mEdited; }
    void setEdited(bool edited);

    // Replaces the contents with those read from data; on failure leaves them untouched and
    // says why in *error.
    virtual bool readFromData(const QByteArray& data, QString* error) = 0;
    // The contents as the bytes of a file, or nothing (and why in *error).
    virtual std::optional<QByteArray> dataForSaving(QString* error) const = 0;
    // True when saving must ask for a new file, as for an untitled document (a document read
    // from a file of another format that must not be written over).
    virtual bool needsNewFileToSave() const { return false; }

signals:
    void editedChanged(bool edited);
    void displayNameChanged();

private:
    friend class DocumentController;
    void setFile(const QString& path, const QString& type);

    QString mFilePath;
    QString mFileType;
    int mUntitledNumber = 0;
    bool mEdited = false;
};

} // namespace platform::document
