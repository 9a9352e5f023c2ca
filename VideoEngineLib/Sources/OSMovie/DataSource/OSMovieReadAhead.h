#pragma once
// The engine's read-ahead times in seconds, process-wide: the readers raise the minimum
// adaptively; every engine object created sets all three.
#include <atomic>

extern std::atomic<double> gMinimumReadaHeadTime;
extern std::atomic<double> gInitialMinimumReadaHeadTime;
extern std::atomic<double> gMaximumReadaHeadTime;
