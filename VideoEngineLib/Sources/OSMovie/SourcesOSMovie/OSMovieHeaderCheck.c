/* Compiles the public engine header as strict C11, so that the application's C side can use it. */
#pragma GCC diagnostic error "-Wpedantic"
#pragma GCC diagnostic error "-Wstrict-prototypes"
#include "OSMovie.h"

/* Each handle is its own type: assigning one to another must not compile (checked by hand
 * with the line below uncommented). */
/* static void wrong(OS_TrackRecord t) { OS_MovieRecord m = t; (void)m; } */

static int32_t exampleNextURL(OS_TrackRecord track, void* referenceValue, OS_Movie_URLInfoRecord description) {
    (void)track;
    (void)referenceValue;
    (void)description;
    return 0;
}

static void exampleReleased(OS_Movie_ClipReference clipReference) { (void)clipReference; }

static void exampleError(OS_MovieRecord movie, OS_TrackRecord track, OS_Movie_ClipReference clipReference,
                         OS_Movie_ErrorType kind, OS_Movie_Error_ID errorID, double expectedDelay,
                         const char* format, va_list arguments) {
    (void)movie; (void)track; (void)clipReference; (void)kind; (void)errorID;
    (void)expectedDelay; (void)format; (void)arguments;
}

/* The log entry and the counters are usable from C. */
int32_t OSMovieHeaderCheckLiveBlocks(void);
int32_t OSMovieHeaderCheckLiveBlocks(void) {
    OS_Debug_Log("%d live blocks\n", (int)gPointer_Count);
    return gPointer_Count + gHandle_Count + gSmallBlock_Count + gPointer_Maximum_Count;
}

/* Referenced so that the engine library keeps the check. */
const OS_Movie_GetNextURLProc kOSMovieHeaderCheckNextURL = exampleNextURL;
const OS_Movie_ReleasedURLProc kOSMovieHeaderCheckReleased = exampleReleased;
const OS_Movie_ErrorMsgProc kOSMovieHeaderCheckError = exampleError;
