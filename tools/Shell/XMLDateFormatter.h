#pragma once
// The dates of the XML playlist form: "yyyy-MM-dd HH:mm:ss" in the time zone of the machine (or
// one given). Digits are always ASCII, whatever the user's language, so that a file written in
// one language reads back in another.
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tools {

class XMLDateFormatter {
public:
    XMLDateFormatter();
    explicit XMLDateFormatter(const QTimeZone& zone);

    // The date's text; empty for an invalid date.
    QString XMLStringWithDate(const QDateTime& date) const;
    // The date a text names; nothing when the text is not exactly of the form or names no date.
    // A time that a clock put forward skipped reads as the time after the gap.
    std::optional<QDateTime> dateWithXMLString(const QString& text) const;

private:
    QTimeZone mZone;
};

}  // namespace tools
