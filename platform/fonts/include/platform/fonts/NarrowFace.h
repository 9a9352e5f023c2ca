#pragma once
// The narrow face the programs' windows ask for as "Arial Narrow": Debian's metric-compatible
// Liberation Sans Narrow (package fonts-liberation), activated for this process only.
// Needs the Qt GUI application object.
#include <QList>
#include <QString>

namespace platform::fonts {

class NarrowFace {
public:
    static inline const QString kRequestedFamily = QStringLiteral("Arial Narrow");
    static inline const QString kFamily = QStringLiteral("Liberation Sans Narrow");
    static inline const QString kDebianFolder = QStringLiteral("/usr/share/fonts/truetype/liberation");

    explicit NarrowFace(QString folder = kDebianFolder) : mFolder(std::move(folder)) {}
    ~NarrowFace() { deactivate(); }
    NarrowFace(const NarrowFace&) = delete;
    NarrowFace& operator=(const NarrowFace&) = delete;

    // Adds the face's files (LiberationSansNarrow-*.ttf in the folder) to this process and makes
    // "Arial Narrow" resolve to it. When no file can be added: one diagnostic line, false, and
    // nothing changed; the windows then get the default face.
    bool activate();
    // Removes what activate() added; "Arial Narrow" resolves as it did before.
    void deactivate();
    bool isActive() const { return !mFontIds.isEmpty(); }

private:
    QString mFolder;
    QList<int> mFontIds;
};

} // namespace platform::fonts
