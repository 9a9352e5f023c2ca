/*
 * Converts dates to and from one fixed pattern that carries no zone, so both directions use local
 * time; fractions of a second are lost in writing.
 */
#include "XMLDates.h"

namespace tools::xmldates {

namespace {
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QDateTime dateWithXMLString(const QString& text) {
    QDateTime date = QDateTime::fromString(text, kFormat);
    if (!date.isValid()) return {};
    date.setTimeSpec(Qt::LocalTime);
    return date;
}

QString XMLStringWithDate(const QDateTime& date) {
    if (!date.isValid()) return QStringLiteral("");
    return date.toLocalTime().toString(kFormat);
}

}  // namespace tools::xmldates
