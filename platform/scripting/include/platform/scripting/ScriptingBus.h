#pragma once
// Scripting over the session bus: the program owns its bus name and answers calls to its objects
// through one handler. Only the session bus is used (the caller goes unchecked: only the user
// reaches it). Without a bus, or when the name belongs to another program, there is no scripting:
// one diagnostic line, and the program runs on.
//
// A call is answered before what it asks for is done (Reply::then): an alert raised by the work
// never keeps the caller waiting. Every call comes on the main thread.
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform::scripting {

struct Call {
    QString path, interface, member;
    QVariantList arguments;  // demarshalled: a{sv} as QVariantMap, arrays as QVariantList
    QString signature;
};

struct Reply {
    QVariantList values;
    QString errorName, errorMessage;  // an error when errorName is not empty
    std::function<void()> then;       // run once the reply has gone
    static Reply error(const QString& name, const QString& message) { return {{}, name, message, {}}; }
    bool isError() const { return !errorName.isEmpty(); }
};

inline const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
inline const QString kUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
inline const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

class ScriptingBus {
public:
    using Handler = std::function<Reply(const Call&)>;
    // The introspection data of an object path: its interfaces' XML and its child node names.
    using Introspection = std::function<QString(const QString& path)>;

    // Owns `serviceName` on the session bus and serves "/" and every path under "/documents".
    // Null, after one diagnostic line, without a bus or when the name is another's.
    static std::unique_ptr<ScriptingBus> open(const QString& serviceName, Handler handler, Introspection introspection,
                                              const std::function<void(const QString&)>& diagnostic);
    ~ScriptingBus();

    const QString& serviceName() const;

    struct Impl;

private:
    explicit ScriptingBus(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

}  // namespace platform::scripting
