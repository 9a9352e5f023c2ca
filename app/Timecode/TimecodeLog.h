#pragma once
// Diagnostic lines of the timecode sources: to standard error (the day's debug log), or to a sink
// that a test installs.
#include <functional>
#include <string>

using TimecodeLogSink = std::function<void(const std::string& line)>;

// Replaces the sink; an empty one restores standard error. Answers the previous sink.
TimecodeLogSink setTimecodeLogSink(TimecodeLogSink sink);

[[gnu::format(printf, 1, 2)]] void timecodeLog(const char* format, ...);
