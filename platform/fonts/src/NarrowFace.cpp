/*
 * Registers the folder's font files with Qt's process-wide font database, then points the
 * requested family at them through a QFont substitution. The list of font ids doubles as the
 * active flag: activate() fills it last, and deactivate() works from it and empties it.
 */
#include "platform/fonts/NarrowFace.h"

#include "platform/appbase/DiagnosticLog.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace platform::fonts {

bool NarrowFace::activate()
{
    if (isActive())
        return true;
    const QStringList files =
        QDir(mFolder).entryList({QStringLiteral("LiberationSansNarrow-*.ttf")}, QDir::Files, QDir::Name);
    QList<int> ids;
    for (const QString& file : files) {
        // addApplicationFont gives -1 for a file it cannot load. A file that loads but carries
        // another family is taken out again at once, so ids holds only what deactivate() has to
        // remove.
        int id = QFontDatabase::addApplicationFont(QDir(mFolder).filePath(file));
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(kFamily))
            ids.push_back(id);
        else if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
    }
    if (ids.isEmpty()) {
        platform::appbase::diagnosticLogf(
            "the face \"%s\" is not available: no usable %s files in %s (package fonts-liberation); "
            "the default face stands in",
            qPrintable(kRequestedFamily), "LiberationSansNarrow-*.ttf", qPrintable(mFolder));
        return false;
    }
    QFont::insertSubstitution(kRequestedFamily, kFamily);
    mFontIds = ids;
    return true;
}

void NarrowFace::deactivate()
{
    if (!isActive())
        return;
    QFont::removeSubstitutions(kRequestedFamily);
    for (int id : mFontIds)
        QFontDatabase::removeApplicationFont(id);
    mFontIds.clear();
}

} // namespace platform::fonts
