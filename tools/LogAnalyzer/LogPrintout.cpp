/*
 * Turns clip summaries and their events into lines of positioned fields that carry values, fonts
 * and colours but no page geometry, so pagination stays with the code that draws them.
 */
#include "LogPrintout.h"

#include <QGuiApplication>

namespace tools {

QList<PrintableLine> logPrintLines(const QList<LogEventSummary>& rows, const LogEventAnalyzer& analyzer)
{
    // Sizes in points: the printout's painter counts in points.
    QFont body(QStringLiteral("Verdana"));
    body.setPixelSize(10);
    QFont heading = QGuiApplication::font();
    heading.setBold(true);
    heading.setPixelSize(12);
    const QColor blue(0, 0, 255, 77);  // alpha 0.3
    const QColor white(Qt::white);

    QList<PrintableLine> lines;
    lines.append({PrintableField(QStringLiteral("Clip Name"), 0, heading, blue),
                  PrintableField(QStringLiteral("Total Duration"), 380, heading, blue)});
    // The tabs put the second word at a tab stop measured from this field's own left edge, not
    // from the line's.
    lines.append({PrintableField(QStringLiteral("  Date\t\tTime"), 20, body, white),
                  PrintableField(QStringLiteral("Playlist Name"), 140, body, white),
                  PrintableField(QStringLiteral("Duration"), 426, body, white)});
    lines.append({PrintableField(QString(QStringLiteral("")), 0, body, white)});
    for (const LogEventSummary& row : rows) {
        lines.append({PrintableField(row.clipName, 0, heading, blue),
                      PrintableField(row.totalDurationString(), 405, heading, blue)});
        // Events are looked up by clip name, so the analyzer must still hold the import these rows
        // were summed from.
        for (const LogEvent& event : analyzer.logEventsForClipName(row.clipName)) {
            // Fields go from left to right because a later white background cuts the text before
            // it: a playlist name has the 280 points from 140 to 420.
            lines.append({PrintableField(event.startDate, 20, body, white),
                          PrintableField(event.playlistName, 140, body, white),
                          PrintableField(event.durationString(), 420, body, white)});
        }
    }
    return lines;
}

} // namespace tools
