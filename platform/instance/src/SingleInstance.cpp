/*
 * Carries document paths from a later launch to the running program through one D-Bus call. Both
 * sides build the bus name with serviceName, so they meet only when given the same identifier. The
 * sender looks the name up, makes its paths absolute, blocks on the call and turns the reply or
 * error into a HandOff value. On the serving side the adaptor passes the list to receive, which
 * filters it and queues the signal for a later turn of the event loop.
 */
#include "platform/instance/SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

namespace platform::instance {

namespace {

constexpr char kObjectPath[] = "/Instance";
// Has to match the Q_CLASSINFO text of InstanceAdaptor, as kOpenPaths has to match its slot name;
// otherwise the call fails and the launch ends as NotAnswering.
constexpr char kInterface[] = "com.plenwickmedia.Instance";
constexpr char kOpenPaths[] = "OpenPaths";
constexpr int kMaxNameLength = 255;

// Compares ASCII ranges because QChar's own letter test also accepts accented letters, which a bus
// name can't hold.
bool nameCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
}

}  // namespace

QString serviceName(const QString& identifier) {
    QStringList elements;
    // Skipping empty parts removes outer and doubled dots and guarantees that front() below has a
    // character: "..a..2 b." gives "a" and "2 b", then "a._2_b".
    for (const QString& part : identifier.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        QString element;
        for (const QChar c : part) element += nameCharacter(c) ? c : QLatin1Char('_');
        if (element.front().isDigit()) element.prepend(QLatin1Char('_'));
        elements << element;
    }
    // A bus name has two elements at least.
    if (elements.isEmpty()) elements << QStringLiteral("_");
    if (elements.size() == 1) elements << QStringLiteral("Instance");
    return elements.join(QLatin1Char('.')).left(kMaxNameLength);
}

// The server's face on the bus: one method, answered at once.
class InstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.plenwickmedia.Instance")
public:
    explicit InstanceAdaptor(InstanceServer* server) : QDBusAbstractAdaptor(server), server_(server) {}

public slots:
    void OpenPaths(const QStringList& paths) { server_->receive(paths); }

private:
    InstanceServer* server_;
};

HandOff handOffToRunningInstance(const QString& identifier, const QStringList& paths, int timeoutMilliseconds) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return HandOff::NoInstance;
    const QString name = serviceName(identifier);
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
    // A failed look-up counts as no instance, so the launch goes on.
    if (!owned.isValid() || !owned.value()) return HandOff::NoInstance;
    QStringList absolute;
    for (const QString& path : paths)
        if (!path.isEmpty()) absolute << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath),
                                                       QString::fromLatin1(kInterface), QString::fromLatin1(kOpenPaths));
    // Only a running program answers: nothing is started on our behalf.
    call.setAutoStartService(false);
    // The whole list is one argument; an empty one is sent too, so the running program still
    // learns of the launch.
    call << absolute;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage) return HandOff::HandedOff;
    // The holder ended between the look-up and the call: nothing runs any more.
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        // Another launch may have claimed the name meanwhile; only a confirmed absence permits a
        // start.
        const QDBusReply<bool> still = bus.interface()->isServiceRegistered(name);
        if (still.isValid() && !still.value()) return HandOff::NoInstance;
    }
    return HandOff::NotAnswering;
}

bool tryHandOffToRunningInstance(const QString& identifier, const QStringList& paths, int timeoutMilliseconds) {
    return handOffToRunningInstance(identifier, paths, timeoutMilliseconds) == HandOff::HandedOff;
}

InstanceServer::InstanceServer(const QString& identifier, QObject* parent)
    : QObject(parent), service_(serviceName(identifier)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return;
    new InstanceAdaptor(this);
    // The object goes up before the name, since a launch may call as soon as it sees the name.
    // Registration fails if this process already serves the path.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) return;
    // Without queueing, a refused server can't gain the name later while serving_ stays false.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        service_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    serving_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (!serving_) bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

InstanceServer::~InstanceServer() {
    if (!serving_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The name goes first, so new launches stop finding this instance before its object
    // disappears.
    bus.unregisterService(service_);
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

void InstanceServer::receive(const QStringList& paths) {
    // The sender's working folder is not ours: only absolute paths mean the same file here.
    QStringList kept;
    // "/a/../b/c.vpls" is kept as "/b/c.vpls"; if nothing is kept, the signal still goes out with
    // an empty list.
    for (const QString& path : paths)
        if (!path.isEmpty() && QDir::isAbsolutePath(path)) kept << QDir::cleanPath(path);
    // After the reply has gone: a slot that opens documents or alerts never keeps the second
    // launch waiting.
    QMetaObject::invokeMethod(this, [this, kept] { emit pathsReceived(kept); }, Qt::QueuedConnection);
}

}  // namespace platform::instance

#include "SingleInstance.moc"
