#pragma once
// The keep-awake notice of the idle poll: calls the application's hook when more than 30 s of
// host time have passed since it last did (the first call always does). Main thread only.
#include "OSMovie.h"

constexpr double kOSMovie_UserActivityInterval = 30.0;

// Returns true when the hook was due (and called, when one is installed).
bool OS_Movie_ReportUserActivityIfDue();
