#pragma once
// The five switchable classes of performance logging. Set by OS_Movie_Log_Performance and
// OS_Movie_Log_Performance_Toggle; read without locks by every engine thread.
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

extern bool gLog_Progress_On;
extern bool gLog_Decompress_Performance_On;
extern bool gLog_Read_Performance_On;
extern bool gLog_Output_Performance_On;
extern bool gLog_Release_Performance_On;

#ifdef __cplusplus
}
#endif
