#include "SupportHost.h"

#include <QFile>

namespace support {

QString osReleaseValue(const QString& text, const QString& key)
{
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        const QString value = line.mid(key.size() + 1);
        if (value.isEmpty() || (value[0] != QLatin1Char('"') && value[0] != QLatin1Char('\'')))
            return value;
        // A quoted value: the quotes go, and a backslash keeps the character after it.
        const QChar quote = value[0];
        QString unquoted;
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value[i] == quote)
                break;
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
                ++i;
            unquoted += value[i];
        }
        return unquoted;
    }
    return {};
}

QString systemVersionString(const QStringList& osReleasePaths)
{
    const QStringList paths = osReleasePaths.isEmpty()
                                  ? QStringList{QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}
                                  : osReleasePaths;
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return osReleaseValue(QString::fromUtf8(file.read(64 * 1024)), QStringLiteral("PRETTY_NAME"));
    }
    return {};
}

QUrl knowledgeBaseUrl(const QString& helpDeskAddress)
{
    const QUrl desk = QUrl::fromUserInput(helpDeskAddress.trimmed());
    if (!desk.isValid() || desk.host().isEmpty())
        return {};
    QUrl page;
    page.setScheme(QStringLiteral("https"));
    page.setHost(desk.host());
    if (desk.port() != -1)
        page.setPort(desk.port());
    page.setPath(QStringLiteral("/forums"));
    return page;
}

}  // namespace support
