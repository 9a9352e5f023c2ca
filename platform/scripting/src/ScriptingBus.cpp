/*
 * Serves a scripting interface on the D-Bus session bus by forwarding method calls to a handler
 * given by the program. ScriptingBus::open claims the service name, then registers two Nodes, one
 * for "/" and one for "/documents" with the paths below it. Each incoming call is turned into a
 * Call, passed to the handler, and its Reply goes back as a result or an error. Both Nodes share
 * the handler and the introspection function kept in Impl, so Impl has to outlive them. The
 * destructor takes the objects off the bus before Impl goes away.
 */
#include "platform/scripting/ScriptingBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>

#include "platform/scripting/PlistDBus.h"

namespace platform::scripting {

namespace {

const QString kRootPath = QStringLiteral("/");
const QString kDocumentsPath = QStringLiteral("/documents");

// One node of the served tree: hands every message to the handler and answers it.
class Node : public QDBusVirtualObject {
public:
    // Keeps references, not copies: both functions live in the heap-allocated Impl, whose address
    // stays the same when its unique_ptr moves into ScriptingBus.
    Node(ScriptingBus::Handler& handler, ScriptingBus::Introspection& introspection)
        : _handler(handler), _introspection(introspection) {}

    QString introspect(const QString& path) const override { return _introspection(path); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False tells QtDBus that the message was not handled here; signals and replies end up on
        // this path.
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        // Introspect is answered here and never reaches the handler. The introspection function
        // supplies just the inside of the node element for the path asked about; the header, the
        // standard interface and the closing tag are added around it.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable") &&
            message.member() == QLatin1String("Introspect")) {
            const QString xml = QStringLiteral(
                                    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
                                    "<interface name=\"org.freedesktop.DBus.Introspectable\"><method name=\"Introspect\">"
                                    "<arg type=\"s\" direction=\"out\"/></method></interface>\n") +
                                _introspection(message.path()) + QStringLiteral("</node>\n");
            connection.send(message.createReply(xml));
            return true;
        }
        Call call{message.path(), message.interface(), message.member(), {}, message.signature()};
        // Arguments are unpacked by demarshall before the handler sees them, while the signature
        // is passed along in its raw form.
        for (const QVariant& argument : message.arguments()) call.arguments.append(demarshall(argument));
        Reply reply = _handler(call);
        QDBusMessage answer = reply.isError() ? message.createErrorReply(reply.errorName, reply.errorMessage)
                                              : message.createReply(reply.values);
        // The answer is sent before reply.then runs, so the caller is answered first even if the
        // follow-up takes long or ends the service.
        connection.send(answer);
        if (reply.then) reply.then();
        return true;
    }

private:
    ScriptingBus::Handler& _handler;
    ScriptingBus::Introspection& _introspection;
};

}  // namespace

struct ScriptingBus::Impl {
    QString service;
    Handler handler;
    Introspection introspection;
    // Declared after the functions they refer to, so they are destroyed before them.
    std::unique_ptr<Node> root, documents;
    // True when open() itself claimed the name; a name that this connection held beforehand is
    // left registered at the end.
    bool ownsName = false;
};

std::unique_ptr<ScriptingBus> ScriptingBus::open(const QString& serviceName, Handler handler, Introspection introspection,
                                                 const std::function<void(const QString&)>& diagnostic) {
    // The shared session connection, the same one the destructor fetches again. A null return from
    // this function means scripting is off, and diagnostic has then been called once with the
    // reason.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        diagnostic(QStringLiteral("Scripting is off: no session bus (%1)").arg(bus.lastError().message()));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->service = serviceName;
    impl->handler = std::move(handler);
    impl->introspection = std::move(introspection);
    // The program's single-instance server may hold the name already: then it is ours.
    const bool alreadyOurs = bus.interface()->isServiceRegistered(serviceName).value() &&
                             bus.interface()->serviceOwner(serviceName).value() == bus.baseService();
    if (!alreadyOurs) {
        // Without queueing, the call is settled at once: either the name is ours now or another
        // owner has it. Disallowing replacement keeps a later program from taking it over.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            diagnostic(QStringLiteral("Scripting is off: the bus name %1 is taken").arg(serviceName));
            return nullptr;
        }
        impl->ownsName = true;
    }
    impl->root = std::make_unique<Node>(impl->handler, impl->introspection);
    impl->documents = std::make_unique<Node>(impl->handler, impl->introspection);
    // SingleNode makes the first Node answer for "/" alone; SubPath makes the second answer for
    // "/documents" and paths such as "/documents/3".
    if (!bus.registerVirtualObject(kRootPath, impl->root.get(), QDBusConnection::SingleNode) ||
        !bus.registerVirtualObject(kDocumentsPath, impl->documents.get(), QDBusConnection::SubPath)) {
        bus.unregisterObject(kRootPath);
        bus.unregisterObject(kDocumentsPath);
        // Gives back a name claimed a moment ago, so a failed start does not leave a service on
        // the bus with no objects behind it.
        if (impl->ownsName) bus.unregisterService(serviceName);
        diagnostic(QStringLiteral("Scripting is off: its objects could not be registered on the bus"));
        return nullptr;
    }
    return std::unique_ptr<ScriptingBus>(new ScriptingBus(std::move(impl)));
}

ScriptingBus::ScriptingBus(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

ScriptingBus::~ScriptingBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // UnregisterTree matches the SubPath registration and removes what lies below the path too.
    bus.unregisterObject(kDocumentsPath, QDBusConnection::UnregisterTree);
    bus.unregisterObject(kRootPath);
    if (_impl->ownsName) bus.unregisterService(_impl->service);
}

const QString& ScriptingBus::serviceName() const { return _impl->service; }

}  // namespace platform::scripting
