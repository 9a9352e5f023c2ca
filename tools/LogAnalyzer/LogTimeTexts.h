#pragma once
// The analyzer's duration texts.
#include <QString>

namespace tools {

// An event's duration: "HH:MM:SS" with hours of the day for durations under a day, full hours
// from a day on; "unknown value" for -1 (no end).
QString logDurationText(double seconds);
// A clip's total time on air: "  HH:MM:SS" with unwrapped hours.
QString logTotalDurationText(double seconds);

} // namespace tools
