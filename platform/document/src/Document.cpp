/*
 * Keeps a document's name and edited state, and signals only real changes.
 */
#include "platform/document/Document.h"

#include <QFileInfo>

namespace platform::document {

QString Document::displayName() const
{
    if (!isUntitled())
        return QFileInfo(mFilePath).completeBaseName();
    if (mUntitledNumber <= 1)
        return QStringLiteral("Untitled");
    return QStringLiteral("Untitled %1").arg(mUntitledNumber);
}

void Document::setEdited(bool edited)
{
    if (mEdited == edited)
        return;
    mEdited = edited;
    emit editedChanged(edited);
}

void Document::setFile(const QString& path, const QString& type)
{
    // Taken before the fields change, so that the signal goes out only when the shown name
    // differs: moving from /a/x.txt to /b/x.txt sends none.
    QString before = displayName();
    mFilePath = path;
    mFileType = type;
    if (!path.isEmpty())
        mUntitledNumber = 0;
    if (displayName() != before)
        emit displayNameChanged();
}

} // namespace platform::document
