/*
 * Exposes the open playlist documents and their clips on D-Bus as a tree of object paths. A call
 * enters at handle(), which finds the document from the path and passes it on to property() or
 * playlistCall(); introspect() describes the same tree. Arguments are checked at once so that the
 * caller gets an error, while work that changes a playlist or its playback is attached to the
 * reply and runs afterwards. That work therefore tests again whatever may have changed in between.
 * The document numbers in the paths are shared state, kept by documentPath().
 */
#include "PlaylistScripting.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>

#include "platform/scripting/PlistDBus.h"

// The committed interfaces, compiled into this static library.
static void initScriptingResources() { Q_INIT_RESOURCE(scripting); }

namespace playout {

namespace sc = platform::scripting;
namespace pl = platform::plist;

namespace {

const QString kApplicationInterface = QStringLiteral("com.plenwickmedia.CorvaneVideo.Application");
const QString kPlaylistInterface = QStringLiteral("com.plenwickmedia.CorvaneVideo.Playlist");
const QString kClipInterface = QStringLiteral("com.plenwickmedia.CorvaneVideo.Clip");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDocumentsPrefix = QStringLiteral("/documents/");

// GetAll asks property() for each of these, so a name added here needs a branch there as well.
const char* const kPropertyNames[] = {"IsPlaying", "PlayingClipIndex", "Duration", "ElapsedTime",
                                      "RemainingTime", "ClipCount", "Name", "Path"};

sc::Reply invalid(const QString& message) { return sc::Reply::error(sc::kInvalidArgs, message); }

// One interface of the committed XML, by name.
QString interfaceSection(const QString& xml, const QString& name) {
    // The closing quote is part of the search, so a name that merely begins another interface's
    // name does not match.
    const qsizetype start = xml.indexOf(QStringLiteral("<interface name=\"%1\"").arg(name));
    if (start < 0) return {};
    const qsizetype end = xml.indexOf(QStringLiteral("</interface>"), start);
    // 12 is the length of "</interface>", which belongs to the section.
    return xml.mid(start, end + 12 - start) + QLatin1Char('\n');
}

}  // namespace

QString PlaylistScripting::interfaceXml() {
    // Resources in a static library must be initialised explicitly or the file may not be found;
    // the static makes that happen once, before the first open.
    static const bool initialised = (initScriptingResources(), true);
    (void)initialised;
    QFile f(QStringLiteral(":/scripting/CorvaneVideoScripting.xml"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

PlaylistScripting::PlaylistScripting(Documents documents, std::function<void(const QString&)> diagnostic, QObject* parent)
    : QObject(parent), _documents(std::move(documents)), _diagnostic(std::move(diagnostic)) {}

PlaylistScripting::~PlaylistScripting() = default;

bool PlaylistScripting::start(const QString& serviceName) {
    // The callbacks capture `this`, so the bus must not call them once this object is gone.
    _bus = sc::ScriptingBus::open(
        serviceName, [this](const sc::Call& call) { return handle(call); },
        [this](const QString& path) { return introspect(path); },
        [this](const QString& line) {
            if (_diagnostic) _diagnostic(line);
        });
    return _bus != nullptr;
}

// Gives a document its number the first time it is asked for and the same path from then on.
// Entries are keyed by address, and the QPointer beside each number turns null when the document
// is destroyed, which shows that the address now belongs to another one. Numbers count upwards, so
// an old path does not come to mean a new document.
QString PlaylistScripting::documentPath(const CVideoPlaylistDocument* document) {
    if (document == nullptr) return {};
    auto found = _numbers.find(document);
    if (found != _numbers.end() && found->second.first.isNull()) {
        _numbers.erase(found);  // a new document at a freed address is a new one
        found = _numbers.end();
    }
    if (found == _numbers.end())
        found = _numbers.emplace(document, std::pair{QPointer<CVideoPlaylistDocument>(const_cast<CVideoPlaylistDocument*>(document)), _nextNumber++}).first;
    return kDocumentsPrefix + QString::number(found->second.second);
}

// Builds the path that handle() takes apart again. It carries the clip's unique index and not its
// row, so it still fits after the clip has moved. A clip that is not in this document, or a closed
// document, gives an empty string.
QString PlaylistScripting::objectSpecifier(const CVideoPlaylistDocument* document, const CPlaylistItem* clip) {
    if (document == nullptr || clip == nullptr || document->isClosed()) return {};
    for (const CPlaylistItemPtr& c : document->playlistArray())
        if (c.get() == clip) return documentPath(document) + QStringLiteral("/clips/") + QString::number(clip->uniqueIndex());
    return {};
}

// Splits a path into the document and what follows it: "/documents/3/clips/12" looks for number 3
// and leaves "/clips/12" in `*rest`. A bare document path leaves `*rest` empty. Closed documents
// are passed over, so their paths stop resolving.
CVideoPlaylistDocument* PlaylistScripting::documentAt(const QString& path, QString* rest) {
    if (!path.startsWith(kDocumentsPrefix)) return nullptr;
    const QString tail = path.mid(kDocumentsPrefix.size());
    const qsizetype slash = tail.indexOf(QLatin1Char('/'));
    bool ok = false;
    const int number = (slash < 0 ? tail : tail.left(slash)).toInt(&ok);
    if (!ok) return nullptr;
    *rest = slash < 0 ? QString() : tail.mid(slash);
    for (CVideoPlaylistDocument* d : _documents()) {
        if (d == nullptr || d->isClosed()) continue;
        // Called for its side effect: it numbers a document that has none yet and replaces an
        // entry left by a destroyed one, so the lookup below does not match a stale number.
        documentPath(d);
        const auto found = _numbers.find(d);
        if (found != _numbers.end() && found->second.second == number) return d;
    }
    return nullptr;
}

// Answers the interfaces and child nodes of one path, which lets a bus browser walk down from the
// root to the clips. The child names are the numbers that documentAt() and handle() parse, so the
// formats must stay in step. A path without an open document gives an empty answer.
QString PlaylistScripting::introspect(const QString& path) {
    const QString xml = interfaceXml();
    if (path == QStringLiteral("/")) {
        return interfaceSection(xml, kApplicationInterface) + QStringLiteral("<node name=\"documents\"/>\n");
    }
    if (path == QStringLiteral("/documents")) {
        QString nodes;
        for (CVideoPlaylistDocument* d : _documents())
            if (d != nullptr && !d->isClosed()) nodes += QStringLiteral("<node name=\"%1\"/>\n").arg(documentPath(d).mid(kDocumentsPrefix.size()));
        return nodes;
    }
    QString rest;
    CVideoPlaylistDocument* d = documentAt(path, &rest);
    if (d == nullptr) return {};
    if (rest.isEmpty()) return interfaceSection(xml, kPlaylistInterface) + QStringLiteral("<node name=\"clips\"/>\n");
    if (rest == QStringLiteral("/clips")) {
        QString nodes;
        for (const CPlaylistItemPtr& c : d->playlistArray())
            nodes += QStringLiteral("<node name=\"%1\"/>\n").arg(c->uniqueIndex());
        return nodes;
    }
    return interfaceSection(xml, kClipInterface);
}

// Routes by path first, then by interface and member: the root lists the documents, a document
// path takes properties and playlist methods, and a clip path takes StartPlayback. An object that
// cannot be found and a method that does not exist get different errors.
sc::Reply PlaylistScripting::handle(const sc::Call& call) {
    if (call.path == QStringLiteral("/")) {
        if (call.interface == kApplicationInterface && call.member == QStringLiteral("Documents")) {
            QList<QDBusObjectPath> paths;
            for (CVideoPlaylistDocument* d : _documents())
                if (d != nullptr && !d->isClosed()) paths.append(QDBusObjectPath(documentPath(d)));
            return {{QVariant::fromValue(paths)}, {}, {}, {}};
        }
        return sc::Reply::error(sc::kUnknownMethod, call.member);
    }
    QString rest;
    CVideoPlaylistDocument* d = documentAt(call.path, &rest);
    if (d == nullptr) return sc::Reply::error(sc::kUnknownObject, call.path);
    if (rest.isEmpty()) {
        if (call.interface == kPropertiesInterface) {
            // The first argument of Get is the interface name and the second the property's name.
            if (call.member == QStringLiteral("Get") && call.arguments.size() == 2)
                return property(*d, call.arguments[1].toString());
            if (call.member == QStringLiteral("GetAll")) {
                QVariantMap all;
                // property() wraps its value in a QDBusVariant as Get needs it. The map of GetAll
                // wraps its values itself, so the wrapper is taken off here to avoid a variant
                // inside a variant.
                for (const char* name : kPropertyNames) all.insert(QString::fromLatin1(name), property(*d, QString::fromLatin1(name)).values.value(0).value<QDBusVariant>().variant());
                return {{all}, {}, {}, {}};
            }
            // The properties are read-only; argument 1 of Set is the property's name, used as the
            // error text.
            if (call.member == QStringLiteral("Set")) return sc::Reply::error(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"), call.arguments.value(1).toString());
            return sc::Reply::error(sc::kUnknownMethod, call.member);
        }
        // D-Bus lets a caller leave out the interface, so an empty one is accepted.
        if (!call.interface.isEmpty() && call.interface != kPlaylistInterface) return sc::Reply::error(sc::kUnknownMethod, call.member);
        return playlistCall(*d, call);
    }
    // A clip of the document.
    static const QString kClips = QStringLiteral("/clips/");
    if (!rest.startsWith(kClips)) return sc::Reply::error(sc::kUnknownObject, call.path);
    bool ok = false;
    const qint64 unique = rest.mid(kClips.size()).toLongLong(&ok);
    const std::vector<CPlaylistItemPtr> clips = d->playlistArray();
    int row = -1;
    // A failed conversion yields 0, which could equal a real unique index; testing `ok` keeps the
    // row at -1 in that case.
    for (std::size_t i = 0; ok && i < clips.size(); ++i)
        if (clips[i]->uniqueIndex() == unique) row = static_cast<int>(i);
    if (row < 0) return sc::Reply::error(sc::kUnknownObject, call.path);
    if ((call.interface.isEmpty() || call.interface == kClipInterface) && call.member == QStringLiteral("StartPlayback")) {
        // The document may be destroyed between the reply and the work, and the QPointer then
        // reads null.
        QPointer<CVideoPlaylistDocument> alive(d);
        return {{}, {}, {}, [alive, row] {
                    if (alive != nullptr) alive->startPlayback(static_cast<int16_t>(row), 0, alive->cue(), false);
                }};
    }
    return sc::Reply::error(sc::kUnknownMethod, call.member);
}

// Answers one property wrapped for the bus, or an error for an unknown name, in which case the
// reply holds no value.
sc::Reply PlaylistScripting::property(CVideoPlaylistDocument& d, const QString& name) {
    QVariant v;
    // Any status other than stopped counts as playing. PlayingClipIndex counts from 1 so that 0
    // can mean stopped: the third row is index 2 and reads 3, whereas the methods that take an
    // index count from 0.
    if (name == QStringLiteral("IsPlaying")) v = d.status() != kDocumentStopped;
    else if (name == QStringLiteral("PlayingClipIndex")) v = d.status() != kDocumentStopped ? d.currentItemIndex() + 1 : 0;
    else if (name == QStringLiteral("Duration")) v = d.playlistDuration();
    else if (name == QStringLiteral("ElapsedTime")) v = d.playlistPosition();
    else if (name == QStringLiteral("RemainingTime")) v = d.remainingTime();
    else if (name == QStringLiteral("ClipCount")) v = d.numberOfRowsInTableView();
    else if (name == QStringLiteral("Name")) v = d.displayName();
    else if (name == QStringLiteral("Path")) v = d.filePath();
    else return sc::Reply::error(sc::kInvalidArgs, QStringLiteral("no property %1").arg(name));
    return {{QVariant::fromValue(QDBusVariant(v))}, {}, {}, {}};
}

// Builds a clip from a dictionary sent by a script. One value of the wrong type refuses the whole
// dictionary: the result is null and `*error` names the key. The clip is not yet in the playlist;
// inserting it is the caller's step.
CPlaylistItemPtr PlaylistScripting::clipFrom(CVideoPlaylistDocument& d, const QVariant& argument, QString* error) {
    if (argument.typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("a clip is a dictionary (a{sv})");
        return nullptr;
    }
    // Each key's type is the one a clip writes for it.
    pl::Dictionary types;
    // A throwaway clip writes its settings, and the types found there become the types expected
    // from the script.
    CPlaylistItem::create(d.clipServices())->saveSettingsToDict(types);
    const QVariantMap map = argument.toMap();
    pl::Dictionary dict;
    for (auto i = map.begin(); i != map.end(); ++i) {
        const pl::Value* known = types.find(i.key().toStdString());
        std::optional<pl::Type> expected;
        // The two file keys are expected as strings even when the fresh clip writes neither. Other
        // unknown keys are converted without an expected type.
        if (known != nullptr) expected = known->type();
        else if (i.key() == QLatin1String(clipkeys::kFilePath) || i.key() == QLatin1String(clipkeys::kFileName)) expected = pl::Type::string;
        QString why;
        std::optional<pl::Value> value = sc::fromBusValue(i.value(), expected, &why);
        if (!value) {
            *error = QStringLiteral("%1: not %2").arg(i.key(), why);
            return nullptr;
        }
        dict.set(i.key().toStdString(), std::move(*value));
    }
    CPlaylistItemPtr clip = CPlaylistItem::create(d.clipServices());
    clip->loadSettingsFromDict(dict);
    return clip;
}

// Carries out the methods of a document. Reading and refusing happen during the call; changes are
// handed to `later`, so the caller has its reply before the playlist or playback moves. A name
// that matches nothing falls through to the unknown method error at the end.
sc::Reply PlaylistScripting::playlistCall(CVideoPlaylistDocument& d, const sc::Call& call) {
    QPointer<CVideoPlaylistDocument> alive(&d);
    // Wraps work so that it is dropped when the document has been destroyed or closed by the time
    // it runs.
    auto later = [alive](std::function<void(CVideoPlaylistDocument&)> work) {
        return sc::Reply{{}, {}, {}, [alive, work = std::move(work)] {
                             if (alive != nullptr && !alive->isClosed()) work(*alive);
                         }};
    };
    const QString& m = call.member;
    const int count = d.numberOfRowsInTableView();
    // Reads an index argument, returning the refusal or nothing when it is valid. `last` is
    // inclusive: with 5 clips, RemoveClipAt takes 0 to 4 and InsertClipAt 0 to 5. In an empty
    // playlist `count - 1` is -1, so every index is refused.
    auto indexArgument = [&](int at, int last, int* index) -> std::optional<sc::Reply> {
        if (call.arguments.size() <= at || !(call.arguments[at].typeId() == QMetaType::Int)) return invalid(QStringLiteral("index: not an integer"));
        *index = call.arguments[at].toInt();
        if (*index < 0 || *index > last) return invalid(QStringLiteral("index %1 outside 0 to %2").arg(*index).arg(last));
        return std::nullopt;
    };
    // These commands match only without arguments; with any, they end as unknown methods.
    if (call.arguments.isEmpty()) {
        if (m == QStringLiteral("PushPlaybackButton")) return later([](CVideoPlaylistDocument& x) { x.playButtonPushed(); });
        if (m == QStringLiteral("StartPlayback"))
            return later([](CVideoPlaylistDocument& x) { x.startPlayback(0, 0, x.cue(), false); });
        if (m == QStringLiteral("StopPlayback"))
            return later([this](CVideoPlaylistDocument& x) {
                if (_diagnostic) _diagnostic(QStringLiteral("STOPPED because we received an AppleScript command to stop"));
                x.stopPlayback();
            });
        if (m == QStringLiteral("PausePlayback")) return later([](CVideoPlaylistDocument& x) { x.pauseButtonPushed(); });
        if (m == QStringLiteral("Update"))
            return later([](CVideoPlaylistDocument& x) { x.updatePlaylistAndCheckForMissingClips(); });
        if (m == QStringLiteral("Shuffle")) return later([](CVideoPlaylistDocument& x) { x.randomize(); });
    }
    int index = -1;
    if (m == QStringLiteral("GetClip")) {
        // Reading changes nothing, so the clip's settings are returned at once and no work is
        // attached.
        if (auto refused = indexArgument(0, count - 1, &index)) return *refused;
        pl::Dictionary dict;
        d.objectAtIndex(index)->saveSettingsToDict(dict);
        return {{sc::toBusValue(pl::Value(std::move(dict)))}, {}, {}, {}};
    }
    if (m == QStringLiteral("RemoveClipAt")) {
        if (auto refused = indexArgument(0, count - 1, &index)) return *refused;
        // Tested now so that the caller learns of the lock, and again inside the work, because the
        // clip may go on air or the rows may shrink in between.
        if (d.objectAtIndex(index)->isLocked()) return sc::Reply::error(kLockedError, QStringLiteral("clip %1 is on air").arg(index));
        return later([index](CVideoPlaylistDocument& x) {
            if (index < x.numberOfRowsInTableView() && !x.objectAtIndex(index)->isLocked()) {
                x.removeClipAtIndex(index);
                x.updateClipsCount();
            }
        });
    }
    const bool add = m == QStringLiteral("AddClip"), addAt = m == QStringLiteral("AddClipAt"),
               insertAt = m == QStringLiteral("InsertClipAt"), replaceAt = m == QStringLiteral("ReplaceClipAt");
    if (add || addAt || insertAt || replaceAt) {
        if (call.arguments.size() != (add ? 1 : 2)) return invalid(QStringLiteral("wrong arguments"));
        if (!add) {
            // Replacing needs an existing row, while adding and inserting may also name the
            // position after the last one.
            if (auto refused = indexArgument(1, replaceAt ? count - 1 : count, &index)) return *refused;
            if (replaceAt && d.objectAtIndex(index)->isLocked())
                return sc::Reply::error(kLockedError, QStringLiteral("clip %1 is on air").arg(index));
        }
        QString why;
        // The clip's movie is checked when the work runs: an alert it raises comes after the reply.
        if (call.arguments[0].typeId() != QMetaType::QVariantMap) return invalid(QStringLiteral("a clip is a dictionary (a{sv})"));
        // Types checked now, without touching the playlist.
        {
            // The same type rules as in clipFrom(), so a change to one belongs in the other. They
            // are applied here because the later call can no longer report an error to the script.
            pl::Dictionary types;
            CPlaylistItem::create(d.clipServices())->saveSettingsToDict(types);
            const QVariantMap map = call.arguments[0].toMap();
            for (auto i = map.begin(); i != map.end(); ++i) {
                const pl::Value* known = types.find(i.key().toStdString());
                std::optional<pl::Type> expected;
                if (known != nullptr) expected = known->type();
                else if (i.key() == QLatin1String(clipkeys::kFilePath) || i.key() == QLatin1String(clipkeys::kFileName)) expected = pl::Type::string;
                if (!sc::fromBusValue(i.value(), expected, &why)) return invalid(QStringLiteral("%1: not %2").arg(i.key(), why));
            }
        }
        // A clip by script is a clip of a file that exists: an offline clip is the Add Offline
        // Clip sheet's to make. Answered now, before the playlist changes.
        {
            const QVariantMap map = call.arguments[0].toMap();
            const auto key = map.find(QString::fromLatin1(clipkeys::kFilePath));
            std::optional<pl::Value> value;
            // A missing key leaves `value` empty, and so does a value that is not a string; both
            // end as an empty path and are refused below.
            if (key != map.end()) value = sc::fromBusValue(key.value(), pl::Type::string, &why);
            const std::optional<std::string> text = value ? value->toString() : std::nullopt;
            const QString stored = text ? QString::fromStdString(*text) : QString();
            if (stored.isEmpty())
                return invalid(QStringLiteral("a clip needs a \"%1\"").arg(QString::fromLatin1(clipkeys::kFilePath)));
            // A throwaway clip completes the stored path with the document's services, so the file
            // test sees a full path.
            const QString full = CPlaylistItem::create(d.clipServices())->addPrefixToFilePath(stored);
            if (!QFileInfo(full).isFile())
                return sc::Reply::error(kNoFileError, QStringLiteral("no file at %1").arg(full));
        }
        // A copy, because `call` is a reference and may be gone when the work runs.
        const QVariant clipArgument = call.arguments[0];
        return later([this, clipArgument, index, add, insertAt, replaceAt](CVideoPlaylistDocument& x) {
            QString ignored;
            CPlaylistItemPtr clip = clipFrom(x, clipArgument, &ignored);
            if (clip == nullptr) return;
            // The rows are counted afresh, since `count` dates from the time of the call.
            const int rows = x.numberOfRowsInTableView();
            if (add) {
                x.insertClip(clip, rows);
            } else if (replaceAt) {
                // Gives up without a change when the row has gone or its clip is now locked. This
                // comes before the removal, so a clip is not taken out without its replacement
                // going in.
                if (index >= rows || x.objectAtIndex(index)->isLocked()) return;
                x.removeClipAtIndex(index);
                x.insertClip(clip, index);
            } else {
                // InsertClipAt initialises the clip before inserting it; AddClipAt, which shares
                // this branch, does not.
                if (insertAt) clip->initializeClip(true, true);
                // If the playlist has shrunk, the clip goes to the end: index 5 with 3 rows left
                // inserts at 3.
                x.insertClip(clip, std::min(index, rows));
            }
        });
    }
    return sc::Reply::error(sc::kUnknownMethod, m);
}

}  // namespace playout
