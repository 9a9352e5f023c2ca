#pragma once
// The engine's daily debug and error logs. Plain C interface: the application writes its own
// lines through OS_Debug_Log as well. C++ code also finds the log switches here.
#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define OS_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define OS_PRINTF_FORMAT(fmt, args)
#endif

// Sets up the logs: version text for every line, the folder (null or empty: the default folder
// $XDG_STATE_HOME or ~/.local/state + "/Plenwick Media/Logs", created when missing), the name
// prefixes of the debug and error files and whether one file per day is written.
// Returns 0 or the system error met while making the folder.
int32_t OS_Debug_Init(const char* version, const char* folder, const char* logFileName,
                      const char* errorFileName, bool appendDateToFileName);
void OS_Debug_Log(const char* format, ...) OS_PRINTF_FORMAT(1, 2);
void OS_Debug_Error(const char* format, ...) OS_PRINTF_FORMAT(1, 2);
void OS_Debug_Break(const char* format, ...) OS_PRINTF_FORMAT(1, 2);
int32_t OS_Debug_ReportError(int32_t code);

// A debug log line from a thread that must neither block nor allocate (the audio render
// callback, the video output thread): the line is formatted into a fixed slot of a lock-free
// queue, with the time it was made, and written by the logger thread (started by
// OS_Debug_Init) within about 20 ms. Lines longer than a slot are cut; lines that find the
// queue full are counted and the count is written instead.
void OS_Debug_LogRealTime(const char* format, ...) OS_PRINTF_FORMAT(1, 2);
// Writes every queued real-time line now, on the calling thread.
void OS_Debug_FlushRealTime(void);
void OS_Debug_Release(void);

// The wall clock the log lines and daily file names are taken from (CLOCK_REALTIME unless a
// test installs another). Passing null restores the system clock.
typedef void (*OS_Debug_WallClockProc)(struct timespec* now);
void OS_Debug_SetWallClock(OS_Debug_WallClockProc clock);

// Full path of the file that is open now for the debug (0) or error (1) log; empty when none.
// Copies at most capacity-1 characters.
void OS_Debug_GetOpenFilePath(int32_t index, char* path, int32_t capacity);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <atomic>

// The engine's five log switches, set through OS_Movie_Log_Performance and read on every engine
// thread: progress lines, and the timings of decompression, reading, output and release.
extern std::atomic<bool> gLog_Progress_On;
extern std::atomic<bool> gLog_Decompress_Performance_On;
extern std::atomic<bool> gLog_Read_Performance_On;
extern std::atomic<bool> gLog_Output_Performance_On;
extern std::atomic<bool> gLog_Release_Performance_On;

// Writes a debug log line only with progress logging on.
#define OS_ProgressLog(...)                                     \
    do {                                                        \
        if (gLog_Progress_On.load(std::memory_order_relaxed)) \
            OS_Debug_Log(__VA_ARGS__);                          \
    } while (0)

// The same for code that output threads and the audio render callback run: the line goes through
// the lock-free real-time log and is written by the logger thread.
#define OS_ProgressLogRealTime(...)                             \
    do {                                                        \
        if (gLog_Progress_On.load(std::memory_order_relaxed)) \
            OS_Debug_LogRealTime(__VA_ARGS__);                  \
    } while (0)
#endif
