#pragma once
// The programs' diagnostic log and the system log.
//
// A diagnostic line is "YYYY-MM-DD HH:MM:SS.mmm <program>[<pid>:<tid>] <text>" in local time,
// written to standard error with one write call, so that lines of several threads never mix.
// The engine's debug log captures standard error, so these lines land in its daily file.
#include <string>
#include <string_view>

namespace platform::appbase {

// The name shown in every line; the program's short invocation name until set.
void setDiagnosticProgramName(std::string name);

void diagnosticLog(std::string_view text);
void diagnosticLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The line diagnosticLog writes for text at the given wall-clock time (seconds and milliseconds
// since the epoch), with its final line feed.
std::string diagnosticLine(std::string_view text, long long epochSeconds, int milliseconds);

// One message to the system log (syslog) at a priority of <syslog.h> (LOG_ERR, LOG_INFO, ...),
// tagged with the program name.
void systemLog(int priority, std::string_view text);

} // namespace platform::appbase
