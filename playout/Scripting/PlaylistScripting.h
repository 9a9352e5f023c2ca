#pragma once
// The scripting face of the playout program on the session bus: "/" lists the playlist documents
// (front to back); each document is "/documents/<n>" (n given when a script first sees it, never
// reused) with the playlist commands, clip accessors (indexes from 0) and read-only properties;
// each of its clips is "/documents/<n>/clips/<unique index>" with its own start command. Clips
// travel as clip dictionaries (a{sv}). The interfaces are CorvaneVideoScripting.xml.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "CVideoPlaylistDocument.h"
#include "platform/scripting/ScriptingBus.h"

namespace playout {

inline const QString kLockedError = QStringLiteral("com.plenwickmedia.CorvaneVideo.Error.Locked");
// A clip named no file that exists (its text names the full path).
inline const QString kNoFileError = QStringLiteral("com.plenwickmedia.CorvaneVideo.Error.NoFile");

class PlaylistScripting : public QObject {
    Q_OBJECT
public:
    using Documents = std::function<std::vector<CVideoPlaylistDocument*>()>;
    // `documents` answers the open playlist documents, front to back.
    PlaylistScripting(Documents documents, std::function<void(const QString&)> diagnostic, QObject* parent = nullptr);
    ~PlaylistScripting() override;

    // Owns `serviceName` on the session bus; false (one diagnostic line) when scripting is off.
    bool start(const QString& serviceName);
    bool isRunning() const { return _bus != nullptr; }

    // The clip's object path in its document ("" once it is out of it, or for an unknown document).
    QString objectSpecifier(const CVideoPlaylistDocument* document, const CPlaylistItem* clip);
    QString documentPath(const CVideoPlaylistDocument* document);

    // One call as the bus hands it (for the tests of the dispatch without a bus).
    platform::scripting::Reply handle(const platform::scripting::Call& call);
    static QString interfaceXml();

private:
    CVideoPlaylistDocument* documentAt(const QString& path, QString* rest);
    platform::scripting::Reply playlistCall(CVideoPlaylistDocument& d, const platform::scripting::Call& call);
    platform::scripting::Reply property(CVideoPlaylistDocument& d, const QString& name);
    CPlaylistItemPtr clipFrom(CVideoPlaylistDocument& d, const QVariant& argument, QString* error);
    QString introspect(const QString& path);

    Documents _documents;
    std::function<void(const QString&)> _diagnostic;
    std::unique_ptr<platform::scripting::ScriptingBus> _bus;
    std::map<const CVideoPlaylistDocument*, std::pair<QPointer<CVideoPlaylistDocument>, int>> _numbers;
    int _nextNumber = 1;
};

}  // namespace playout
