/*
 * Defines the engine's shared log switches and read-ahead times; their constant initialisers give
 * them false and 0.0 before any run-time initialisation begins.
 */
#include "OSMovieGlobals.h"

std::atomic<bool> gLog_Progress_On{false};
std::atomic<bool> gLog_Decompress_Performance_On{false};
std::atomic<bool> gLog_Read_Performance_On{false};
std::atomic<bool> gLog_Output_Performance_On{false};
std::atomic<bool> gLog_Release_Performance_On{false};

std::atomic<double> gMinimumReadaHeadTime{0.0};
std::atomic<double> gInitialMinimumReadaHeadTime{0.0};
std::atomic<double> gMaximumReadaHeadTime{0.0};
