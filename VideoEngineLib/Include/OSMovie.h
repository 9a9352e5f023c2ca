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
    kOS_Movie_TooManyGraphNodesError = 37103,
    /* OS_Movie_AddTrack: this build of the engine has no track of the type asked for. */
    kOS_Movie_TrackTypeNotAvailableError = 37190,
    /* An unexpected failure inside the engine that carried no engine code of its own. */
    kOS_Movie_InternalError = 37191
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

/* Pixel format of an output: 1 = 8-bit 4:2:2 Y'CbCr ('2vuy'), 2 = 32-bit ARGB ('raw '). */
typedef int32_t OS_Video_PixelFormat;
enum {
    kOS_Video_PixelFormat_422YpCbCr8 = 1,
    kOS_Video_PixelFormat_32ARGB = 2
};

/* Keyer mode of a video output card: 0 and -1 switch the keyer off, 3 keys externally. */
typedef int32_t OS_Video_AlphaKeyingMode;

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

/* ---------------------------------------------------------------------------------------------
 * Entry points. Every one returns a status (0 = success, the codes above, or the engine's own
 * codes). Each handle is checked by the run-time class of the object behind it: a null handle
 * or one of another kind gives kOS_Movie_BadHandleError (33502). No entry point lets a failure
 * escape: exhausted memory gives -41, an unexpected failure kOS_Movie_InternalError.
 * All run on the application's main thread, except the clip-description setters (inside the
 * next-clip callback, on the engine thread that runs it) and OS_Debug_Log.
 * ------------------------------------------------------------------------------------------- */

/* Engine object. */
int32_t OS_Movie_Create(OS_MovieRecord* movie, uint32_t synchronizerCount, double minimumReadAhead,
                        double maximumReadAhead, uint32_t audioDataRate, uint32_t videoDataRate,
                        uint32_t videoFrameBuffers, double audioBuffer, uint32_t queueEntries,
                        OS_Movie_ErrorMsgProc errorProc);
/* Lets go of the engine object and sets *movie to null; always 0. */
int32_t OS_Movie_Delete(OS_MovieRecord* movie);
/* Releases the engine's process-wide state that outlives an engine object; 0. */
int32_t OS_Movie_Delete_Globals(void);
/* The idle poll (every 0.04 s): the keep-awake notice at most every 30 s, then the engine's
 * idle work; returns the status an engine member reported. A null movie gives 0. */
int32_t OS_Movie_DoIdle(OS_MovieRecord movie);
/* Writes the engine's status to the debug log; a null or wrong handle does nothing; 0. */
int32_t OS_Movie_LogStatus(OS_MovieRecord movie);
/* Sets the five performance-log switches / inverts each switch whose argument is true; 0. */
int32_t OS_Movie_Log_Performance(bool progress, bool decompress, bool read, bool output, bool release);
int32_t OS_Movie_Log_Performance_Toggle(bool progress, bool decompress, bool read, bool output, bool release);
/* Checks the graph; names the failing node (null when none) when failingNode is given. */
int32_t OS_Movie_CheckGraphNodes(OS_MovieRecord movie, OS_GraphNodeRecord* failingNode);
int32_t OS_Movie_PrepareStart(OS_MovieRecord movie, bool preview, bool clearOnStop);
int32_t OS_Movie_Play(OS_MovieRecord movie, bool clearOnStop);
int32_t OS_Movie_Stop(OS_MovieRecord movie);
int32_t OS_Movie_Pause(OS_MovieRecord movie);
int32_t OS_Movie_Resume(OS_MovieRecord movie);

/* Tracks. trackType is one of kOS_Movie_TrackType_*; another value creates nothing and returns 0
 * with a null track. unused is not read (pass 1). synchronizedTrack (or null) is a track of the
 * same engine object to play in step with. On any error *track is null. */
int32_t OS_Movie_AddTrack(OS_MovieRecord movie, int32_t trackType, OS_Movie_GetNextURLProc getNextURL,
                          OS_Movie_ReleasedURLProc releasedURL, void* referenceValue, int32_t unused,
                          OS_TrackRecord synchronizedTrack, OS_TrackRecord* track);
/* The track's graph node (made once). */
int32_t OS_Track_CreateNode(OS_TrackRecord track, OS_GraphNodeRecord* node);
/* A force switch: StartForceSwitch holds back every clip pull until ForceSwitch, so that the
 * application can change the clip it hands out next; ForceSwitch cuts to that clip. */
int32_t OS_Track_StartForceSwitch(OS_TrackRecord track);
int32_t OS_Track_ForceSwitch(OS_TrackRecord track, bool all);
/* Whether the track plays (or is cued), the reference of the clip on air and its media output
 * time in seconds. Each out pointer may be null. */
int32_t OS_Track_GetInfo(OS_TrackRecord track, bool* playing, OS_Movie_ClipReference* clipReference,
                         double* time);

/* Clip-description setters: valid only inside the next-clip callback, on its thread, with the
 * description it was handed (33502 otherwise); 0 else, also for values the engine ignores. */
int32_t OS_Movie_URLProperty_SetPath(OS_Movie_URLInfoRecord info, const char* path);
int32_t OS_Movie_URLProperty_SetReference(OS_Movie_URLInfoRecord info, OS_Movie_ClipReference clipReference);
int32_t OS_Movie_URLProperty_SetInOut(OS_Movie_URLInfoRecord info, double inPoint, double outPoint);
/* A track of the wrong kind is stored as none. */
int32_t OS_Movie_URLProperty_SetSharedTrack(OS_Movie_URLInfoRecord info, OS_TrackRecord track);
int32_t OS_Movie_URLProperty_SetCutAudioWhenVideoTracksEnds(OS_Movie_URLInfoRecord info, bool cut);
int32_t OS_Movie_URLProperty_SetForceSynchronizationAtStart(OS_Movie_URLInfoRecord info, bool force);
int32_t OS_Movie_URLProperty_SetNoMoreURLs(OS_Movie_URLInfoRecord info);
int32_t OS_Movie_URLProperty_SetVolume(OS_Movie_URLInfoRecord info, float volume);
int32_t OS_Movie_URLProperty_SetStopType(OS_Movie_URLInfoRecord info, int32_t stopType);
int32_t OS_Movie_URLProperty_SetAudioTrackIndex(OS_Movie_URLInfoRecord info, int32_t index1, int32_t index2);
int32_t OS_Movie_URLProperty_SetAudioTrackByLanguage(OS_Movie_URLInfoRecord info, OS_Language_ID language1,
                                                     OS_Language_ID language2);
int32_t OS_Movie_URLProperty_SetVideoTrackIndex(OS_Movie_URLInfoRecord info, int32_t index);
int32_t OS_Movie_URLProperty_IgnoreWhenWrong(OS_Movie_URLInfoRecord info);
int32_t OS_Movie_URLProperty_DontWaitForMeToStart(OS_Movie_URLInfoRecord info);
int32_t OS_Movie_URLProperty_SetScaleVideo(OS_Movie_URLInfoRecord info, int16_t horizontal, int16_t vertical,
                                           int16_t width, int16_t height);
int32_t OS_Movie_URLProperty_SetStopColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2, int16_t c3,
                                          int16_t c4);
int32_t OS_Movie_URLProperty_SetBackgroundColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2, int16_t c3,
                                                int16_t c4);
int32_t OS_Movie_URLProperty_SetVideoFieldOrder(OS_Movie_URLInfoRecord info, OS_Video_FieldOrder fieldOrder);
/* Accepted for compatibility: they store nothing and always return 0. */
int32_t OS_Movie_URLProperty_SetVideoImageDescriptionHandle(OS_Movie_URLInfoRecord info, void* description);
int32_t OS_Movie_URLProperty_SetSoundDescriptionV1Handle(OS_Movie_URLInfoRecord info, void* description);

/* Video standards and output devices. code is a standard code 1-21; a name and pixel format
 * registered before give -20100. */
int32_t OS_Output_AddOutputVideoStandard(const char* standardName, OS_Video_PixelFormat pixelFormat, int32_t code);
int32_t OS_Output_BuildVideoInfo(void);
int32_t OS_Output_ReleaseVideoInfo(void);
/* Names of the n-th (1-based) device that supports the standard, each cut to capacity - 1
 * characters; non-zero when there is none. */
int32_t OS_Output_GetVideoInfo(int32_t n, const char* standardName, char* outputName, char* modeName,
                               OS_Video_PixelFormat pixelFormat, int32_t capacity);
/* Makes the video output node and registers it as an output (37021 when 32 exist). */
int32_t OS_Output_CreateVideoNode(OS_MovieRecord movie, const char* standardName, const char* outputName,
                                  const char* modeName, OS_Video_PixelFormat pixelFormat,
                                  OS_Video_AlphaKeyingMode keyingMode, OS_GraphNodeRecord* node);
int32_t OS_Output_Video_SetAlphaKeyingMode(OS_GraphNodeRecord videoOutputNode, OS_Video_AlphaKeyingMode keyingMode);
int32_t OS_Output_Video_SetAudioSourceFromClip(OS_GraphNodeRecord videoOutputNode, bool fromClip);

/* Audio devices and outputs. */
int32_t OS_Output_BuildAudioInfo(void);
int32_t OS_Output_ReleaseAudioInfo(void);
/* The n-th (1-based) audio output device; the name is empty past the last device. */
int32_t OS_Output_GetAudioInfo(int32_t n, char* name, int32_t capacity, int32_t* channelCount);
/* Makes an audio output node on the device's channel pair (1-based) and registers it as an
 * output (37021 when 32 exist). */
int32_t OS_Output_CreateAudioNode(OS_MovieRecord movie, const char* deviceName, int32_t channelPair,
                                  OS_GraphNodeRecord* node);
int32_t OS_Output_Audio_Mute(OS_GraphNodeRecord audioOutputNode, bool mute);
/* The node's device id; a null or wrong handle gives 0 and 33502. */
int32_t OS_Output_Audio_GetAudioDeviceID(OS_GraphNodeRecord audioOutputNode, uint32_t* deviceID);

/* Graph nodes. The compositor is registered with the engine object (37103 when 128 exist). */
int32_t OS_GraphNode_CreateAlphaCompose(OS_MovieRecord movie, OS_GraphNodeRecord* node);
/* Connects source as a source of node; 33502 when either is null or not a graph node. */
int32_t OS_GraphNode_AddSource(OS_GraphNodeRecord node, OS_GraphNodeRecord source);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_OSMOVIE_H */
