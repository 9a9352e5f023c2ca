/*
 * Reads facts from os-release text and builds the help desk's knowledge base address. The two
 * version functions fetch the text through one shared reader and pick their values out of it with
 * the same line parser. A missing file, key or host comes back as an empty value, so callers have
 * no error to handle.
 */
#include "SupportHost.h"

#include <QFile>

#include <optional>

namespace support {

QString osReleaseValue(const QString& text, const QString& key)
{
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        // The "=" belongs to the match: without it, a search for VERSION would also stop at a
        // VERSION_ID line.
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
            // Skipping the backslash before the append keeps an escaped quote from ending the
            // value: "a\"b" yields a"b.
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
                ++i;
            unquoted += value[i];
        }
        return unquoted;
    }
    return {};
}

namespace {
// The text of the first os-release file that can be read; none when none can.
std::optional<QString> osReleaseText(const QStringList& osReleasePaths)
{
    const QStringList paths = osReleasePaths.isEmpty()
                                  ? QStringList{QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}
                                  : osReleasePaths;
    // The first file that opens ends the search, even when it lacks the wanted key.
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.read(64 * 1024));
    }
    return std::nullopt;
}
}  // namespace

QString systemVersionString(const QStringList& osReleasePaths)
{
    const std::optional<QString> text = osReleaseText(osReleasePaths);
    return text ? osReleaseValue(*text, QStringLiteral("PRETTY_NAME")) : QString();
}

QString systemVersionTag(const QStringList& osReleasePaths)
{
    const std::optional<QString> text = osReleaseText(osReleasePaths);
    if (!text)
        return {};
    const QString id = osReleaseValue(*text, QStringLiteral("ID")).trimmed();
    const QString version = osReleaseValue(*text, QStringLiteral("VERSION_ID")).trimmed();
    if (id.isEmpty())
        return {};
    return version.isEmpty() ? id : id + QLatin1Char('.') + version;
}

QUrl knowledgeBaseUrl(const QString& helpDeskAddress)
{
    const QUrl desk = QUrl::fromUserInput(helpDeskAddress.trimmed());
    if (!desk.isValid() || desk.host().isEmpty())
        return {};
    // Built from an empty URL, so a path, query or user name typed with the address isn't carried
    // over.
    QUrl page;
    page.setScheme(QStringLiteral("https"));
    page.setHost(desk.host());
    if (desk.port() != -1)
        page.setPort(desk.port());
    page.setPath(QStringLiteral("/forums"));
    return page;
}

}  // namespace support
