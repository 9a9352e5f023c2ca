/*
 * Defines the five performance-logging flags, which all start switched off.
 */
#include "OS_LogSwitches.h"

bool gLog_Progress_On = false;
bool gLog_Decompress_Performance_On = false;
bool gLog_Read_Performance_On = false;
bool gLog_Output_Performance_On = false;
bool gLog_Release_Performance_On = false;
