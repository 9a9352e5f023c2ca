#pragma once
// The analyzer's printout: a title, the column heads and an empty line, then per clip (in the
// table's order) its total time on air and the events of that clip.
#include "LogEventAnalyzer.h"
#include "RecordView.h"

namespace tools {

QList<PrintableLine> logPrintLines(const QList<LogEventSummary>& rows, const LogEventAnalyzer& analyzer);

} // namespace tools
