/*
 * Formats log lines and writes them to a debug or an error file, or to standard output and syslog
 * while no file can be used. Ordinary calls build their text and reach writeText, which takes the
 * shared lock, picks the file for the line's day and flushes it. Real-time calls put the text in a
 * slot of a lock-free ring instead, and a logger thread drains it into the same writeText.
 * OS_Debug_Init sets the names, creates the lock and starts that thread; OS_Debug_Release stops
 * the thread and drains the ring before it closes the files.
 */
#include "OS_Debug.h"

#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cOS_Mutex.h"
#include "cOS_Thread.h"

// Process-wide state of the two logs. Changed only under the "Debug Access" lock once it exists.
char gApplicationVersion[64] = "";
char gLogFolderpath[512] = "";
char gLogFileName[64] = "";
char gErrorFileName[64] = "";
bool gAppendDateToFileName = true;
// True until OS_Debug_Init accepts a folder and file names; until then no file is opened and lines
// go to the fallback.
bool gUseStandardLog = true;
// Set by one failed open and honoured for both logs: lines go to the fallback, without trying the
// disk again, until OS_Debug_Init clears it.
bool gFailedOpenLog = false;
// The day of the open files, shared by both logs, which is why a change of day closes both
// together.
int16_t gFile_Year = 0;
int16_t gFile_Month = 0;
int16_t gFile_Day = 0;
FILE* gFileLOG[2] = {nullptr, nullptr};
// Null before OS_Debug_Init and again after OS_Debug_Release; writers then go on without a lock.
std::atomic<cOS_Semaphore*> gDebugAccessSemaphore{nullptr};

std::atomic<bool> gLog_Progress_On{false};
std::atomic<bool> gLog_Decompress_Performance_On{false};
std::atomic<bool> gLog_Read_Performance_On{false};
std::atomic<bool> gLog_Output_Performance_On{false};
std::atomic<bool> gLog_Release_Performance_On{false};

namespace {

constexpr int kDebugLog = 0;
constexpr int kErrorLog = 1;

// English month names, never the locale's.
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char gOpenFilePath[2][1024] = {"", ""};
std::atomic<OS_Debug_WallClockProc> gWallClock{nullptr};

// A thread that is already inside a log writer (a lock warning raised while writing) writes
// to the fallback directly instead of taking the lock again.
thread_local bool tInsideWriter = false;

// Needs a capacity of at least 1. strncpy adds no terminator when the source fills the space, so
// the last byte is set by hand: with capacity 64, 63 characters survive.
void copyText(char* destination, size_t capacity, const char* source) {
    if (source == nullptr) source = "";
    std::strncpy(destination, source, capacity - 1);
    destination[capacity - 1] = '\0';
}

void readWallClock(timespec* now) {
    OS_Debug_WallClockProc clock = gWallClock.load(std::memory_order_acquire);
    if (clock != nullptr)
        clock(now);
    else
        clock_gettime(CLOCK_REALTIME, now);
}

// "%s %d, %d:%.2d:%f (%s) " with the seconds formatted without the locale's decimal mark.
std::string linePrefix(const tm& local, long nanoseconds) {
    // Rounding to the nearest microsecond can reach a full second: 999999600 ns gives 1000000, so
    // micro becomes 0 and second 12 becomes 13. Without the carry the fraction would print with
    // seven digits.
    long micro = (nanoseconds + 500) / 1000;
    int seconds = local.tm_sec;
    if (micro >= 1000000) {
        micro -= 1000000;
        seconds += 1;
    }
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s %d, %d:%.2d:%d.%.6ld (%s) ", kMonthNames[local.tm_mon % 12],
                  local.tm_mday, local.tm_hour, local.tm_min, seconds, micro, gApplicationVersion);
    return buffer;
}

// The first pass also measures the text: 600 characters don't fit the stack buffer, so a second
// pass fills a string of 601 bytes, the extra one for the terminator, which resize then drops.
// vsnprintf uses up its va_list, hence a fresh copy for each pass. A null format or a formatting
// error gives an empty string.
__attribute__((format(printf, 1, 0))) std::string formatMessage(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return std::string();
    // The count leaves out the terminator, so exactly 512 characters are already too long for the
    // buffer.
    if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(needed));
    return text;
}

bool folderExists(const char* path) {
    struct stat info{};
    return path[0] != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Standard error holds a duplicate descriptor, so it stays on the old debug file after this until
// openFile redirects it.
void closeFile(int index) {
    if (gFileLOG[index] != nullptr) std::fclose(gFileLOG[index]);
    gFileLOG[index] = nullptr;
    gOpenFilePath[index][0] = '\0';
}

void openFile(int index, const tm& local) {
    closeFile(index);
    // Failure is assumed first, so each early return below leaves the flag set.
    gFailedOpenLog = true;
    if (!folderExists(gLogFolderpath)) return;
    std::string path = std::string(gLogFolderpath) + "/" + (index == kDebugLog ? gLogFileName : gErrorFileName);
    if (gAppendDateToFileName) {
        char date[32];
        // tm_year counts from 1900 and tm_mon from 0, hence the offsets: March is 2 and prints as
        // 03.
        std::snprintf(date, sizeof date, "%.4d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        path += date;
        gFile_Year = static_cast<int16_t>(local.tm_year + 1900);
        gFile_Month = static_cast<int16_t>(local.tm_mon + 1);
        gFile_Day = static_cast<int16_t>(local.tm_mday);
    }
    path += ".log";
    FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return;
    std::fseek(file, 0, SEEK_END);
    gFileLOG[index] = file;
    copyText(gOpenFilePath[index], sizeof gOpenFilePath[index], path.c_str());
    gFailedOpenLog = false;
    if (index == kDebugLog) {
        // Everything the process writes to standard error lands in the day's debug log.
        std::fflush(stderr);
        ::dup2(::fileno(file), STDERR_FILENO);
    }
}

// Returns the open file for this log, opening it on first use, or null to ask for the fallback.
FILE* fileForWriter(int index, const tm& local) {
    if ((gFileLOG[index] == nullptr && gUseStandardLog) || gFailedOpenLog) return nullptr;
    // The test is for a different day, not a later one: a real-time line made just before midnight
    // but drained after it reopens the file of its own day, and append mode keeps what that file
    // holds. The other log opens again at its next line.
    if (gAppendDateToFileName && (gFileLOG[0] != nullptr || gFileLOG[1] != nullptr) &&
        (gFile_Year != local.tm_year + 1900 || gFile_Month != local.tm_mon + 1 || gFile_Day != local.tm_mday)) {
        closeFile(kDebugLog);
        closeFile(kErrorLog);
    }
    if (gFileLOG[index] == nullptr) openFile(index, local);
    return gFileLOG[index];
}

void writeFallback(int index, const std::string& prefix, const std::string& message, bool needsNewline) {
    if (index == kDebugLog) {
        std::string line = prefix + message;
        if (needsNewline) line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    } else {
        // The text is passed as an argument, so percent signs in a message are not taken as format
        // directives.
        syslog(LOG_INFO, "%s", prefix.c_str());
        syslog(LOG_INFO, "%s", message.c_str());
        if (needsNewline) syslog(LOG_INFO, "\n");
    }
}

void writeText(int index, const std::string& message, const timespec* when);

// The text is formatted before writeText takes the lock, so long formatting does not hold up other
// threads.
__attribute__((format(printf, 2, 0))) void writeLine(int index, const char* format, va_list args) {
    writeText(index, formatMessage(format, args), nullptr);
}

void writeText(int index, const std::string& message, const timespec* when) {
    // Testing for empty first keeps back() off an empty string; an empty message still gives a
    // line with its prefix.
    const bool needsNewline = message.empty() || message.back() != '\n';
    timespec now{};
    // Real-time lines bring the time they were made, which sets both their prefix and their day
    // file.
    if (when != nullptr)
        now = *when;
    else
        readWallClock(&now);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);

    if (tInsideWriter) {
        // (the writer this thread is inside holds the lock)
        writeFallback(index, linePrefix(local, now.tv_nsec), message, needsNewline);
        return;
    }
    tInsideWriter = true;
    cOS_Semaphore* access = gDebugAccessSemaphore.load(std::memory_order_acquire);
    // The unlock below must match a lock really taken, as access can be null and Lock can return
    // false. The line is written either way.
    const bool locked = access != nullptr && access->Lock();
    // Under the lock: the logs opened again (OS_Debug_Init) change the version it names.
    const std::string prefix = linePrefix(local, now.tv_nsec);
    FILE* file = fileForWriter(index, local);
    if (file != nullptr) {
        std::string line = prefix + message;
        if (needsNewline) line += '\n';
        std::fwrite(line.data(), 1, line.size(), file);
        // Flushed per line, so the text has left the process's buffer if the process crashes
        // later.
        std::fflush(file);
    } else {
        writeFallback(index, prefix, message, needsNewline);
    }
    if (locked) access->Unlock();
    tInsideWriter = false;
}

// Makes every folder of the path that is missing. Returns 0 or errno.
int makeFolders(const std::string& path) {
    std::string partial;
    size_t position = 0;
    while (position <= path.size()) {
        const size_t next = path.find('/', position);
        partial = path.substr(0, next == std::string::npos ? path.size() : next);
        // For /a/b the leading slash gives an empty piece that is skipped, then /a and /a/b are
        // made in turn. EEXIST also comes back for a plain file of that name, so the check at the
        // end tells whether the result is a folder.
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errno;
        if (next == std::string::npos) break;
        position = next + 1;
    }
    return folderExists(path.c_str()) ? 0 : ENOTDIR;
}

// The default Logs folder: $XDG_STATE_HOME (or ~/.local/state) + "/Plenwick Media/Logs".
int32_t defaultLogsFolder(std::string* folder) {
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is ignored, since the folder would then depend on the working directory.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        // Without HOME the user's password entry is the last source; if that fails too, the caller
        // gets ENOENT.
        if (home == nullptr || home[0] == '\0') {
            const passwd* entry = getpwuid(getuid());
            home = entry != nullptr ? entry->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] == '\0') return ENOENT;
        base = std::string(home) + "/.local/state";
    }
    *folder = base + "/Plenwick Media/Logs";
    return makeFolders(*folder);
}

// The real-time line queue: a bounded lock-free queue of fixed slots (many producers, one
// consumer at a time under gRealTimeDrainLock).
constexpr size_t kRealTimeSlots = 256;
// Includes the terminator, so a line keeps at most 239 characters.
constexpr size_t kRealTimeLine = 240;
// The sequence tells who may use the slot. For slot 0, 0 means free for position 0, 1 means
// filled, and 256 means drained and free for position 256.
struct RealTimeSlot {
    std::atomic<size_t> sequence{0};
    timespec when{};
    char text[kRealTimeLine];
};
RealTimeSlot gRealTimeSlots[kRealTimeSlots];
std::atomic<size_t> gRealTimeEnqueue{0};
size_t gRealTimeDequeue = 0;  // under gRealTimeDrainLock
std::atomic<int32_t> gRealTimeDropped{0};
std::atomic<bool> gRealTimeQueueReady{false};
cOS_Mutex* gRealTimeDrainLock = nullptr;
cOS_Thread* gRealTimeLogger = nullptr;
// Every line put in the queue wakes the logger thread, and so does its stop; the bound is only a
// safety net.
cOS_WakeSignal gRealTimeWake;
constexpr uint64_t kRealTimeLoggerBoundNanos = 500000000ULL;

void initRealTimeQueue() {
    // The numbering is done once per process. A later OS_Debug_Init must keep it, since the
    // enqueue and dequeue positions go on counting and would not match reset slots.
    if (gRealTimeQueueReady.load(std::memory_order_acquire)) return;
    for (size_t i = 0; i < kRealTimeSlots; ++i) gRealTimeSlots[i].sequence.store(i, std::memory_order_relaxed);
    gRealTimeQueueReady.store(true, std::memory_order_release);
}

// The lock makes the logger thread and OS_Debug_FlushRealTime take turns, as gRealTimeDequeue is
// not atomic.
void drainRealTimeQueue() {
    if (gRealTimeDrainLock == nullptr) return;
    cOS_MutexLocker lock(gRealTimeDrainLock);
    for (;;) {
        RealTimeSlot& slot = gRealTimeSlots[gRealTimeDequeue % kRealTimeSlots];
        // A slot claimed but still being filled also stops the loop, so the lines behind it wait
        // and the order holds.
        if (slot.sequence.load(std::memory_order_acquire) != gRealTimeDequeue + 1) break;
        // Copied out before the slot is handed back, because a producer may overwrite it as soon
        // as the new sequence is visible. Freeing it before the slow file write leaves more room
        // in the queue.
        const std::string text(slot.text);
        const timespec when = slot.when;
        slot.sequence.store(gRealTimeDequeue + kRealTimeSlots, std::memory_order_release);
        ++gRealTimeDequeue;
        writeText(kDebugLog, text, &when);
    }
    // Reads and clears the count in one step, so a drop counted meanwhile is not lost.
    const int32_t dropped = gRealTimeDropped.exchange(0);
    if (dropped > 0) {
        writeText(kDebugLog,
                  "OS_Debug_LogRealTime: " + std::to_string(dropped) + " lines were dropped, the queue was full\n",
                  nullptr);
    }
}

void* realTimeLoggerBody(void*) {
    while (gRealTimeLogger != nullptr && !gRealTimeLogger->IsStopRequested()) {
        drainRealTimeQueue();
        gRealTimeWake.Wait(kRealTimeLoggerBoundNanos);
    }
    // Writes the lines queued between the last pass of the loop and the stop request.
    drainRealTimeQueue();
    return nullptr;
}

}  // namespace

extern "C" {

// Claims a slot by advancing gRealTimeEnqueue, fills it, then publishes it through its sequence.
// Does nothing before the first OS_Debug_Init or for a null format.
void OS_Debug_LogRealTime(const char* format, ...) {
    if (!gRealTimeQueueReady.load(std::memory_order_acquire) || format == nullptr) return;
    size_t position = gRealTimeEnqueue.load(std::memory_order_relaxed);
    RealTimeSlot* slot = nullptr;
    for (;;) {
        slot = &gRealTimeSlots[position % kRealTimeSlots];
        const size_t sequence = slot->sequence.load(std::memory_order_acquire);
        // Zero means the slot is free for this position. Negative means it still holds a line from
        // the previous round, so the queue is full: position 256 finding sequence 1 gives -255.
        // Positive means another thread took the position, so a fresh one is read.
        const intptr_t difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position);
        if (difference == 0) {
            // A failed exchange loads the current value into position, so the loop retries with
            // it.
            if (gRealTimeEnqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
        } else if (difference < 0) {
            gRealTimeDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            position = gRealTimeEnqueue.load(std::memory_order_relaxed);
        }
    }
    readWallClock(&slot->when);
    va_list args;
    va_start(args, format);
    std::vsnprintf(slot->text, sizeof slot->text, format, args);
    va_end(args);
    // Release order makes the time and text visible before the new sequence, which the drain reads
    // with acquire.
    slot->sequence.store(position + 1, std::memory_order_release);
    gRealTimeWake.Wake();
}

void OS_Debug_FlushRealTime(void) { drainRealTimeQueue(); }


int32_t OS_Debug_Init(const char* version, const char* folder, const char* logFileName, const char* errorFileName,
                      bool appendDateToFileName) {
    if (gDebugAccessSemaphore.load(std::memory_order_acquire) == nullptr) {
        gDebugAccessSemaphore.store(new cOS_Semaphore("Debug Access"), std::memory_order_release);
    }
    cOS_Semaphore* access = gDebugAccessSemaphore.load(std::memory_order_acquire);
    if (gRealTimeLogger == nullptr) {
        initRealTimeQueue();
        gRealTimeDrainLock = new cOS_Mutex("Debug Real-Time Lines");
        // The thread body tests this pointer, so it is stored before Start; a thread that saw null
        // would end its loop at once.
        gRealTimeLogger = new cOS_Thread(&realTimeLoggerBody, nullptr, 31, false);
        try {
            gRealTimeLogger->Start();
        } catch (const OS_EngineError&) {
            // Without the logger thread the lines wait for OS_Debug_FlushRealTime.
        }
    }

    int32_t status = 0;
    std::string chosenFolder;
    // The folder is settled before the lock is taken below, because OS_Debug_Break takes that same
    // lock to write. With both names null the folder and file names stay as they are.
    if (logFileName != nullptr || errorFileName != nullptr) {
        if (logFileName == nullptr) OS_Debug_Break("Sorry pLogFileName is set to NULL we expect it ot have a value.");
        if (errorFileName == nullptr)
            OS_Debug_Break("Sorry pErrorFileName is set to NULL we expect it ot have a value.");
        if (folder != nullptr && folder[0] != '\0') {
            // A given folder is not created: if it is missing, openFile fails, lines go to the
            // fallback and the status stays 0.
            chosenFolder = folder;
        } else {
            status = defaultLogsFolder(&chosenFolder);
            if (status != 0) {
                OS_Debug_Break("OS_Debug_Init:FSFindFolder couldn't find folder: %d", static_cast<int>(status));
            } else if (chosenFolder.size() >= sizeof gLogFolderpath) {
                status = ENAMETOOLONG;
                OS_Debug_Break("OS_Debug_Init:FSRefMakePath couldn't create the path Error: %d", static_cast<int>(status));
            }
        }
    }

    cOS_MutexLocker locker(access);
    copyText(gApplicationVersion, sizeof gApplicationVersion, version);
    // localtime_r need not read the TZ setting itself, so it is loaded here.
    tzset();
    if ((logFileName != nullptr || errorFileName != nullptr) && status == 0) {
        // fileForWriter keeps using a file that is already open, so without this the error log
        // would stay in the old folder.
        closeFile(kDebugLog);
        closeFile(kErrorLog);
        copyText(gLogFolderpath, sizeof gLogFolderpath, chosenFolder.c_str());
        if (logFileName != nullptr) copyText(gLogFileName, sizeof gLogFileName, logFileName);
        if (errorFileName != nullptr) copyText(gErrorFileName, sizeof gErrorFileName, errorFileName);
        gUseStandardLog = false;
        gFailedOpenLog = false;
    }
    gAppendDateToFileName = appendDateToFileName;
    // Opening the debug file before any line is logged redirects standard error from the start;
    // the error file waits for its first line.
    if (!gUseStandardLog) {
        timespec now{};
        readWallClock(&now);
        tm local{};
        const time_t seconds = now.tv_sec;
        localtime_r(&seconds, &local);
        openFile(kDebugLog, local);
    }
    return status;
}

void OS_Debug_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(kDebugLog, format, args);
    va_end(args);
}

void OS_Debug_Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(kErrorLog, format, args);
    va_end(args);
}

// Writes to the error log and returns without stopping the program, so callers carry on after it.
void OS_Debug_Break(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(kErrorLog, format, args);
    va_end(args);
}

int32_t OS_Debug_ReportError(int32_t code) { return code; }

void OS_Debug_Release(void) {
    if (gRealTimeLogger != nullptr) {
        gRealTimeLogger->RequestStop();
        // Lets the logger see the stop at once rather than after up to half a second. It must
        // finish before the object is detached, as its loop reads gRealTimeLogger.
        gRealTimeWake.Wake();
        gRealTimeLogger->WaitToFinish();
        OS_DetachAndClear(gRealTimeLogger);
    }
    // Takes lines queued after the logger's last drain, and needs the drain lock, so it comes
    // before that lock is released.
    drainRealTimeQueue();
    OS_DetachAndClear(gRealTimeDrainLock);
    cOS_Semaphore* access = gDebugAccessSemaphore.load(std::memory_order_acquire);
    {
        cOS_MutexLocker locker(access);
        closeFile(kDebugLog);
        closeFile(kErrorLog);
    }
    // Cleared before the reference is dropped, so a writer that starts later finds null.
    // gUseStandardLog keeps its value, so such a line can open its file again.
    gDebugAccessSemaphore.store(nullptr, std::memory_order_release);
    cBasicClass::Detach(access);
}

// OS_Debug_LogRealTime calls the clock too, so an installed one must work from several threads and
// must not block.
void OS_Debug_SetWallClock(OS_Debug_WallClockProc clock) { gWallClock.store(clock, std::memory_order_release); }

void OS_Debug_GetOpenFilePath(int32_t index, char* path, int32_t capacity) {
    if (path == nullptr || capacity <= 0) return;
    path[0] = '\0';
    if (index != kDebugLog && index != kErrorLog) return;
    // The path is copied under the lock because openFile may be rewriting it on another thread.
    cOS_MutexLocker locker(gDebugAccessSemaphore.load(std::memory_order_acquire));
    copyText(path, static_cast<size_t>(capacity), gOpenFilePath[index]);
}

}  // extern "C"
