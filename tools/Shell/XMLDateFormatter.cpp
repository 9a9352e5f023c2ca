#include "XMLDateFormatter.h"

#include <QLocale>
#include <QRegularExpression>

namespace tools {

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

XMLDateFormatter::XMLDateFormatter() : mZone(QTimeZone::systemTimeZone()) {}

XMLDateFormatter::XMLDateFormatter(const QTimeZone& zone) : mZone(zone) {}

QString XMLDateFormatter::XMLStringWithDate(const QDateTime& date) const
{
    if (!date.isValid())
        return QString();
    return QLocale::c().toString(date.toTimeZone(mZone), kFormat);
}

std::optional<QDateTime> XMLDateFormatter::dateWithXMLString(const QString& text) const
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    // Only ASCII digits: \d would take any script's.
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    // A time in a gap of the zone (a clock put forward) reads as the time the clock then showed.
    const QDateTime date(day, time, mZone);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

}  // namespace tools
