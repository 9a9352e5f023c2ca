// The help-desk client's texts: the keys scanned out of an answer, the escaping of request bodies,
// the ticket fields' tags, and the Base64 codec of the authorization header and stored texts.
#include "ZendeskController.h"

#include "ZendeskFormat.h"

#include <QUrl>

namespace {

constexpr int kScanLimit = 100000;

} // namespace

// ---------------------------------------------------------------------------------------------
// Texts

QString ZendeskController::valueForCurlKey(const QString& key, const QString& string, QChar endChar)
{
    const qsizetype found = string.indexOf(key);
    if (found < 0)
        return QString();
    QString value = QLatin1String(""); // found: never null, even when empty
    for (qsizetype position = found + key.size(); position < string.size(); ++position) {
        const QChar c = string[position];
        if (c == endChar)
            return value;
        value += c;
        if (position >= kScanLimit) {
            qWarning("avoid infinite loop");
            return value;
        }
    }
    return value;
}

QString ZendeskController::encodeStringForPost(const QString& text)
{
    if (text.isNull())
        return QLatin1String("");
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QLatin1Char('\''));
    escaped.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    QString out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped[i];
        if (c == QLatin1Char('\\') && i + 1 < escaped.size() && escaped[i + 1] != QLatin1Char('n')
            && escaped[i + 1] != QLatin1Char('t'))
            out += QLatin1Char('|');
        else
            out += c;
    }
    return out;
}

QString ZendeskController::escapeString(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!#$&'()*+,/:;=?@~"));
}

QString ZendeskController::jsonBodyValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\')) {
            // "\n" and "\t" are the line breaks and tabs the forms above have already escaped.
            const bool escape = i + 1 < value.size() && (value[i + 1] == QLatin1Char('n') || value[i + 1] == QLatin1Char('t'));
            if (escape) {
                out += c;
                out += value[++i];
            } else {
                out += QStringLiteral("\\\\");
            }
        } else if (c == QLatin1Char('"')) {
            out += QStringLiteral("\\\"");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            switch (c.unicode()) {
            case '\n': out += QStringLiteral("\\n"); break;
            case '\t': out += QStringLiteral("\\t"); break;
            case '\r': out += QStringLiteral("\\r"); break;
            default: out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')); break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

QString ZendeskController::zendeskFieldTagForApplicationName(const QString& name) const
{
    for (const QVariantMap& option : _ticketFieldsInfoDict.value(QStringLiteral("246855"))) {
        if (option.value(QStringLiteral("name")).toString() == name)
            return option.value(QStringLiteral("value")).toString();
    }
    return QStringLiteral("unknown_application");
}

QString ZendeskController::zendeskFieldTagForOSVersion() const
{
    const QVariantMap info = _delegate ? _delegate->applicationInfo() : QVariantMap();
    const QStringList parts = info.value(QStringLiteral("macOSVersionString")).toString().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return QStringLiteral("unknown_os");
    return fillFormat(QStringLiteral("%@.%@"), {parts.at(0), parts.at(1)});
}

void ZendeskController::setZendeskFieldTagForDeviceModelName(const QString& modelName)
{
    const QString tag = modelName.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    for (const QVariantMap& option : _ticketFieldsInfoDict.value(QStringLiteral("263331"))) {
        if (option.value(QStringLiteral("value")).toString() == tag) {
            _zendeskFieldTagForDeviceModelName = tag;
            return;
        }
    }
    _zendeskFieldTagForDeviceModelName = QStringLiteral("unknown_device");
}

QString ZendeskController::gatherApplicationName() const
{
    return _delegate ? _delegate->applicationInfo().value(QStringLiteral("bundleName")).toString() : QString();
}

QString ZendeskController::gatherVersion() const
{
    return _delegate ? _delegate->applicationInfo().value(QStringLiteral("bundleVersion")).toString() : QString();
}

// ---------------------------------------------------------------------------------------------
// The authorisation codec

// Base64 of the bytes with no line feed at all: the authorization header's form.
QString ZendeskController::reloadAllTicketWithString(const QByteArray& data)
{
    return CryptoHelper::base64EncodeData(data).remove(QLatin1Char('\n'));
}

// The text in the given encoding, encoded without line feeds.
QString ZendeskController::setUsersTag(const QString& text, CryptoHelper::StringEncoding encoding)
{
    return CryptoHelper::base64EncodeString(text, encoding).remove(QLatin1Char('\n'));
}

// Decodes stored Base64 text; nothing for a null text or bad text; the last decoded byte (the
// terminator the stored form carries) is dropped.
std::optional<QByteArray> ZendeskController::setTagsWithString(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    std::optional<QByteArray> decoded = CryptoHelper::base64DecodeString(text);
    if (!decoded)
        return std::nullopt;
    if (!decoded->isEmpty())
        decoded->chop(1);
    return decoded;
}

// The stored Base64 form of a text read back as UTF-8 text; null when it does not decode.
QString ZendeskController::reloadTicketWithString(const QString& text)
{
    const std::optional<QByteArray> bytes = setTagsWithString(text);
    if (!bytes)
        return QString();
    return bytes->isEmpty() ? QLatin1String("") : QString::fromUtf8(*bytes);
}
