/* The video engine's public C interface: handle types, application callbacks, clip-description
 * record handle, status codes and error identifiers. Includable from C11 and C++. */
#ifndef CORVANE_OSMOVIE_H
#define CORVANE_OSMOVIE_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles: each a distinct incomplete type, so that one cannot be passed for another. */
typedef struct OS_MovieRecordOpaque* OS_MovieRecord;             /* the engine object */
typedef struct OS_TrackRecordOpaque* OS_TrackRecord;             /* a track */
typedef struct OS_GraphNodeRecordOpaque* OS_GraphNodeRecord;     /* a graph node */
typedef struct OS_Movie_URLInfoRecordOpaque* OS_Movie_URLInfoRecord; /* a clip description */

/* The application's reference for a clip: an opaque pointer, handed back unchanged. */
typedef void* OS_Movie_ClipReference;

/* Kind of a report sent through the error callback. */
typedef int32_t OS_Movie_ErrorType;
enum {
    kOS_Movie_ErrorType_Error = 0,
    kOS_Movie_ErrorType_Warning = 1
};

/* Identifier of a report sent through the error callback: -20000 and below. */
typedef int32_t OS_Movie_Error_ID;
enum {
    kOS_Movie_Error_NoSynchronizerAvailable = -20015,
    kOS_Movie_Error_RestartEngine = -99999
};
/* An expected delay above this many seconds means that the engine must be restarted. */
#define kOS_Movie_RestartEngineDelay 5.0

/* Status codes of the engine's operations (0 = success). */
enum {
    kOS_Movie_NoError = 0,
    kOS_Movie_MemoryFullError = -41,
    kOS_Movie_OutputComponentOpenError = -2005,
    kOS_Movie_VideoStandardError = -20100,
    kOS_Movie_BadHandleError = 33502,
    kOS_Movie_TooManyTracksError = 37012,
    kOS_Movie_SourceNotAcceptedError = 37018,
    kOS_Movie_TooManyOutputsError = 37021,
    kOS_Movie_NoOutputError = 37100,
    kOS_Movie_TooManyGraphNodesError = 37103
};

/* Field order of a clip's video. */
typedef int32_t OS_Video_FieldOrder;
enum {
    kOS_Video_FieldOrder_Automatic = 0,
    kOS_Video_FieldOrder_Progressive = 1,
    kOS_Video_FieldOrder_UpperFieldFirst = 2,
    kOS_Video_FieldOrder_LowerFieldFirst = 3,
    kOS_Video_FieldOrder_AutomaticReversed = 4
};

/* A language of the movie file's tracks; -1 = not given. */
typedef int32_t OS_Language_ID;

/* Track types of OS_Movie_AddTrack. */
enum {
    kOS_Movie_TrackType_Video = 0,
    kOS_Movie_TrackType_Logo = 1,
    kOS_Movie_TrackType_Audio = 2,
    kOS_Movie_TrackType_ClosedCaptions = 3
};

/* Error callback: called on the engine thread that met the problem. track is null when no
 * track is concerned. The argument list belongs to the engine: copy it (va_copy) to use it
 * more than once. */
typedef void (*OS_Movie_ErrorMsgProc)(OS_MovieRecord movie, OS_TrackRecord track,
                                      OS_Movie_ClipReference clipReference,
                                      OS_Movie_ErrorType kind, OS_Movie_Error_ID errorID,
                                      double expectedDelay, const char* format, va_list arguments);

/* Next-clip callback: fills the clip description with the property setters, or leaves it
 * empty when there is no further clip. The result is ignored. */
typedef int32_t (*OS_Movie_GetNextURLProc)(OS_TrackRecord track, void* referenceValue,
                                           OS_Movie_URLInfoRecord description);

/* Released-clip callback: once for every clip description a track took, when the track has
 * finished with the clip. */
typedef void (*OS_Movie_ReleasedURLProc)(OS_Movie_ClipReference clipReference);

/* The engine's daily logs (the application writes its own lines through OS_Debug_Log too).
 * OS_Debug_Init returns 0 or the system error met while making the folder. */
int32_t OS_Debug_Init(const char* version, const char* folder, const char* logFileName,
                      const char* errorFileName, bool appendDateToFileName);
#if defined(__GNUC__) || defined(__clang__)
void OS_Debug_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
void OS_Debug_Log(const char* format, ...);
#endif

/* Allocation counters of the engine, for the application's own log lines. */
extern int32_t gPointer_Count;
extern int32_t gPointer_Maximum_Count;
extern int32_t gHandle_Count;
extern int32_t gSmallBlock_Count;

/* Keep-awake notice: the engine calls it from its idle poll, at most once every 30 seconds of
 * host time, so that the application can keep the machine from sleeping during playout.
 * Null (the default) removes it. */
typedef void (*OS_Movie_UserActivityProc)(void);
void OS_Movie_SetUserActivityProc(OS_Movie_UserActivityProc proc);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_OSMOVIE_H */
