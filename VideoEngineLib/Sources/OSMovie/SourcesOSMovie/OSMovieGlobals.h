#pragma once
// Process-wide switches and values of the engine: the five log switches (set through the C
// interface, read on every engine thread) and the read-ahead times.
#include <atomic>

extern std::atomic<bool> gLog_Progress_On;
extern std::atomic<bool> gLog_Decompress_Performance_On;
extern std::atomic<bool> gLog_Read_Performance_On;
extern std::atomic<bool> gLog_Output_Performance_On;
extern std::atomic<bool> gLog_Release_Performance_On;

// Seconds of read-ahead: the readers raise the first adaptively; every engine object created
// sets all three.
extern std::atomic<double> gMinimumReadaHeadTime;
extern std::atomic<double> gInitialMinimumReadaHeadTime;
extern std::atomic<double> gMaximumReadaHeadTime;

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
