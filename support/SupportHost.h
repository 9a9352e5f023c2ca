#pragma once
// What the support window asks of the program it runs in: the application's information, and
// the facts of the system and the help desk that every program supplies alike.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// Key and value pairs, in their order.
using ApplicationInformation = QList<QPair<QString, QString>>;

// The contact-support window's controller, as the application holds it.
class ContactSupportController {
public:
    virtual ~ContactSupportController() = default;
    virtual void showWindow() = 0;
};

namespace support {

// PRETTY_NAME of the first of the files that can be read ("/etc/os-release", then
// "/usr/lib/os-release" when none are given); empty when none can, or it names none.
QString systemVersionString(const QStringList& osReleasePaths = {});
// The system's version for the help desk's tag: "<ID>.<VERSION_ID>" of the first file that can be
// read ("debian.12", "ubuntu.24.04", "fedora.40"); the ID alone without a VERSION_ID; empty when
// none can be read or it names no ID.
QString systemVersionTag(const QStringList& osReleasePaths = {});
// The os-release value of `key` in `text` (quotes and escapes removed); empty when absent.
QString osReleaseValue(const QString& text, const QString& key);
// The help desk's knowledge base: https://<desk host>[:port]/forums; empty without a host.
QUrl knowledgeBaseUrl(const QString& helpDeskAddress);

}  // namespace support
