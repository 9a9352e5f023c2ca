/*
 * Formats lines stamped with time, program name, process and thread for standard error, and sends
 * messages to syslog. diagnosticLogf() expands its format and hands the text to diagnosticLog(),
 * which reads the clock and has diagnosticLine() build the whole line before anything is written.
 * Both logs share one program name under a mutex, but syslog keeps the name it had at its first
 * message.
 */
#include "platform/appbase/DiagnosticLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

namespace platform::appbase {
namespace {

std::mutex gNameLock;
// A static inside the function is built at first use, so logging during static initialization
// still finds a name. Callers hold gNameLock.
std::string& programName()
{
    static std::string name = program_invocation_short_name;
    return name;
}

// Returns a copy, so the lock is free again before the line is formatted or written.
std::string currentName()
{
    std::lock_guard lock(gNameLock);
    return programName();
}

// Goes on after a short write from where it stopped and retries on EINTR; another error drops the
// rest of the line.
void writeWhole(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

void setDiagnosticProgramName(std::string name)
{
    std::lock_guard lock(gNameLock);
    programName() = std::move(name);
}

std::string diagnosticLine(std::string_view text, long long epochSeconds, int milliseconds)
{
    time_t seconds = static_cast<time_t>(epochSeconds);
    struct tm local {};
    localtime_r(&seconds, &local);
    char stamp[64];
    size_t length = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line(stamp, length);
    char rest[64];
    // Padded to three digits: 7 gives ".007 ".
    snprintf(rest, sizeof rest, ".%03d ", milliseconds);
    line += rest;
    line += currentName();
    snprintf(rest, sizeof rest, "[%d:%ld] ", static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    line += rest;
    line += text;
    line += '\n';
    return line;
}

void diagnosticLog(std::string_view text)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The division cuts off, so 999999999 ns gives 999 ms and never 1000.
    writeWhole(STDERR_FILENO, diagnosticLine(text, now.tv_sec, static_cast<int>(now.tv_nsec / 1000000)));
}

void diagnosticLogf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed below has one more byte for the final zero, which lands on the string's own
    // terminator.
    if (length > 0)
        vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    diagnosticLog(text);
}

void systemLog(int priority, std::string_view text)
{
    std::string name = currentName();
    // The tag must outlive openlog's use of it; one per process is enough.
    static std::string tag;
    static std::once_flag opened;
    // openlog() keeps the pointer, so tag is set once and not changed later.
    std::call_once(opened, [&] {
        tag = name;
        openlog(tag.c_str(), LOG_PID, LOG_USER);
    });
    // The length is given because a string_view need not end in a zero, and "%.*s" keeps a "%" in
    // the text from being read as a format.
    syslog(priority, "%.*s", static_cast<int>(text.size()), text.data());
}

} // namespace platform::appbase
