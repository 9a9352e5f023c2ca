/*
 * Asks the file manager over the session bus first, and opens the folder when that brings no
 * successful reply. The bus call blocks the calling thread.
 */
#include "platform/files/Reveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform::files {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObject = QStringLiteral("/org/freedesktop/FileManager1");

bool showItems(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Only a file manager that is there (or that the bus can start) is asked; a bus that knows none
    // would otherwise make the call wait for its time-out.
    QDBusConnectionInterface* names = bus.interface();
    if (names == nullptr) return false;
    const bool present = names->isServiceRegistered(kService).value() ||
                         names->activatableServiceNames().value().contains(kService);
    if (!present) return false;
    // The interface has the same name as the service, hence kService twice.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kService, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Waits at most five seconds; an error or a time-out counts as not shown and leads to the
    // folder.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

RevealResult revealInFileManager(const QString& path, const std::function<bool(const QString& folder)>& openFolder) {
    if (path.isEmpty()) return RevealResult::Failed;
    const QFileInfo info(path);
    // The file manager has a working directory of its own, so a relative path would mean nothing
    // to it.
    const QString absolute = info.absoluteFilePath();
    if (showItems(absolute)) return RevealResult::ShownByFileManager;
    // Drops the file name: "/a/Clips/x.mov" gives "/a/Clips". This works on the path alone, so the
    // file need not exist.
    const QString folder = info.absolutePath();
    const bool opened = openFolder ? openFolder(folder) : QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return opened ? RevealResult::OpenedFolder : RevealResult::Failed;
}

}  // namespace platform::files
