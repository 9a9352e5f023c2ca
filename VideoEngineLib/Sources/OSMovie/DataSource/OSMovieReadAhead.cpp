/*
 * Defines the process-wide read-ahead times, zero until something sets them.
 */
#include "OSMovieReadAhead.h"

std::atomic<double> gMinimumReadaHeadTime{0.0};
std::atomic<double> gInitialMinimumReadaHeadTime{0.0};
std::atomic<double> gMaximumReadaHeadTime{0.0};
