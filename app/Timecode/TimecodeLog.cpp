/*
 * Formats each diagnostic line and delivers it to the installed sink or to standard error, with
 * one mutex guarding both delivery and replacement.
 */
#include "TimecodeLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex gSinkLock;
TimecodeLogSink gSink;
}  // namespace

TimecodeLogSink setTimecodeLogSink(TimecodeLogSink sink) {
    std::lock_guard lock(gSinkLock);
    std::swap(gSink, sink);
    return sink;
}

void timecodeLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard lock(gSinkLock);
    if (gSink) {
        // The sink runs under the lock, so it must not call timecodeLog or setTimecodeLogSink
        // itself.
        gSink(line);
    } else {
        std::fputs(line, stderr);
        const std::size_t length = std::char_traits<char>::length(line);
        if (length == 0 || line[length - 1] != '\n') std::fputc('\n', stderr);
    }
}
