#pragma once
// The dates of the XML playlist form: "yyyy-MM-dd HH:mm:ss" in the local time zone.
#include <QDateTime>
#include <QString>

namespace tools::xmldates {

// The date of a text in that format; invalid when the text does not match.
QDateTime dateWithXMLString(const QString& text);
// The text of a date; "" for an invalid date.
QString XMLStringWithDate(const QDateTime& date);

}  // namespace tools::xmldates
