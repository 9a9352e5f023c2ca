/*
 * Puts a replaceable layer between the playout code and the engine: callers hold an EngineApi
 * reference, and the object behind it decides whether a call reaches the engine. The handles set
 * the order of calls: a movie is created first, tracks and output nodes are made from it, and
 * nodes are then joined into a graph that can be prepared and played. Most methods return the
 * engine's int32_t status unchanged and hand results back through pointer parameters; nothing here
 * throws or retries, so checking is up to the caller. A new entry point needs three matching
 * changes: the pure virtual, the override and the forwarding body.
 */
#pragma once
// The playout program's one way into the video engine: one call per engine entry point that the
// controller and its engine callbacks use, plus the engine's allocation counters. RealEngineApi
// forwards to the engine's C interface and is the only code of the program that calls it; tests
// give the controller a scripted stand-in instead.
//
// Threads: as the engine's own rules say, everything runs on the main thread except Debug_Log and
// the clip-description setters, which the next-clip callbacks call on the engine thread that runs
// them.
#include <cstdint>

#include "OSMovie.h"

namespace playout {

class EngineApi {
public:
    virtual ~EngineApi() = default;

    // Debug log and allocation counters.
    virtual int32_t Debug_Init(const char* version, const char* folder, const char* logFileName,
                               const char* errorFileName, bool appendDateToFileName) = 0;
    virtual void Debug_Log(const char* line) = 0;  // one line, written as given
    // The three counters return a number, not a status, so a non-zero result is no failure here.
    virtual int32_t Pointer_Count() = 0;
    virtual int32_t Pointer_Maximum_Count() = 0;
    virtual int32_t Handle_Count() = 0;

    // Engine object.
    virtual int32_t Movie_Create(OS_MovieRecord* movie, uint32_t synchronizerCount, double minimumReadAhead,
                                 double maximumReadAhead, uint32_t audioDataRate, uint32_t videoDataRate,
                                 uint32_t videoFrameBuffers, double audioBuffer, uint32_t queueEntries,
                                 OS_Movie_ErrorMsgProc errorProc) = 0;
    // Wants the address of the stored record rather than its value; pass the field that holds the
    // movie, not a temporary copy, so that a change the engine makes to it is seen.
    virtual int32_t Movie_Delete(OS_MovieRecord* movie) = 0;
    virtual int32_t Movie_Delete_Globals() = 0;
    // Belongs to the regular work of the controller's 0.04 s timer, about 25 calls a second, so
    // anything slow added around it is felt on the main thread.
    virtual int32_t Movie_DoIdle(OS_MovieRecord movie) = 0;
    virtual int32_t Movie_LogStatus(OS_MovieRecord movie) = 0;
    // The flags stand in the same order as the controller's five togglePerformanceLog methods, one
    // flag for each.
    virtual int32_t Movie_Log_Performance_Toggle(bool progress, bool decompress, bool read, bool output,
                                                 bool release) = 0;
    // Gives two answers: the status says whether the graph is accepted, and failingNode can point
    // to the node concerned.
    virtual int32_t Movie_CheckGraphNodes(OS_MovieRecord movie, OS_GraphNodeRecord* failingNode) = 0;
    // The engine may ask for clips before this returns, on the calling thread. Those callbacks
    // take the controller's lock, a plain std::mutex that can't be locked twice by one thread, so
    // calling this with it held would hang.
    virtual int32_t Movie_PrepareStart(OS_MovieRecord movie, bool preview, bool clearOnStop) = 0;
    // Can run the next-clip callbacks inside the call just as preparing does, so the state they
    // read, such as the starting clip, has to be set before and the controller's lock released.
    virtual int32_t Movie_Play(OS_MovieRecord movie, bool clearOnStop) = 0;
    virtual int32_t Movie_Stop(OS_MovieRecord movie) = 0;
    virtual int32_t Movie_Pause(OS_MovieRecord movie) = 0;
    virtual int32_t Movie_Resume(OS_MovieRecord movie) = 0;

    // Tracks.
    virtual int32_t Movie_AddTrack(OS_MovieRecord movie, int32_t trackType, OS_Movie_GetNextURLProc getNextURL,
                                   OS_Movie_ReleasedURLProc releasedURL, void* referenceValue, int32_t unused,
                                   OS_TrackRecord synchronizedTrack, OS_TrackRecord* track) = 0;
    // Makes the node through which a track enters the graph; it needs a track from Movie_AddTrack,
    // so tracks come before the nodes that draw on them.
    virtual int32_t Track_CreateNode(OS_TrackRecord track, OS_GraphNodeRecord* node) = 0;
    virtual int32_t Track_StartForceSwitch(OS_TrackRecord track) = 0;
    // The third call that can pull a clip on the calling thread. Set the clip to switch to before
    // calling, and hold neither the controller's lock nor a document's.
    virtual int32_t Track_ForceSwitch(OS_TrackRecord track, bool all) = 0;
    // Reports through three pointers at once: whether the track plays, which clip it is on and a
    // time. The clip comes as the engine's reference, not as a PlayoutClip.
    virtual int32_t Track_GetInfo(OS_TrackRecord track, bool* playing, OS_Movie_ClipReference* clipReference,
                                  double* time) = 0;

    // Clip-description setters (inside a next-clip callback only).
    virtual int32_t URLProperty_SetPath(OS_Movie_URLInfoRecord info, const char* path) = 0;
    // The same type comes back from Track_GetInfo, which is what lets a playing track be traced to
    // the clip that was handed out.
    virtual int32_t URLProperty_SetReference(OS_Movie_URLInfoRecord info, OS_Movie_ClipReference reference) = 0;
    virtual int32_t URLProperty_SetInOut(OS_Movie_URLInfoRecord info, double inPoint, double outPoint) = 0;
    // Takes a track record, not a clip or a node; pass one that belongs to the same movie.
    virtual int32_t URLProperty_SetSharedTrack(OS_Movie_URLInfoRecord info, OS_TrackRecord track) = 0;
    virtual int32_t URLProperty_SetCutAudioWhenVideoTracksEnds(OS_Movie_URLInfoRecord info, bool cut) = 0;
    virtual int32_t URLProperty_SetForceSynchronizationAtStart(OS_Movie_URLInfoRecord info, bool force) = 0;
    // Has no flag to take it back. Once told, the engine asks for no further clip until a switch
    // or a new start, so a playlist loaded later isn't picked up by itself; the controller's
    // engineHeardNoMoreClips() keeps note of that.
    virtual int32_t URLProperty_SetNoMoreURLs(OS_Movie_URLInfoRecord info) = 0;
    virtual int32_t URLProperty_SetVolume(OS_Movie_URLInfoRecord info, float volume) = 0;
    // A plain int32_t, so the compiler can't check the value against the engine's constants as it
    // can for the field order below.
    virtual int32_t URLProperty_SetStopType(OS_Movie_URLInfoRecord info, int32_t stopType) = 0;
    virtual int32_t URLProperty_SetAudioTrackIndex(OS_Movie_URLInfoRecord info, int32_t index1, int32_t index2) = 0;
    // Works with language identifiers where SetAudioTrackIndex works with positions. Both take two
    // values, so one call describes a pair.
    virtual int32_t URLProperty_SetAudioTrackByLanguage(OS_Movie_URLInfoRecord info, OS_Language_ID language1,
                                                        OS_Language_ID language2) = 0;
    // Like the next setter this is a bare mark without a parameter: calling it turns the option
    // on, and leaving it off means not calling it.
    virtual int32_t URLProperty_IgnoreWhenWrong(OS_Movie_URLInfoRecord info) = 0;
    virtual int32_t URLProperty_DontWaitForMeToStart(OS_Movie_URLInfoRecord info) = 0;
    // Position comes before size, in signed 16-bit numbers, so wider integers must be brought into
    // range by the caller.
    virtual int32_t URLProperty_SetScaleVideo(OS_Movie_URLInfoRecord info, int16_t horizontal, int16_t vertical,
                                              int16_t width, int16_t height) = 0;
    virtual int32_t URLProperty_SetStopColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2, int16_t c3,
                                             int16_t c4) = 0;
    virtual int32_t URLProperty_SetBackgroundColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2, int16_t c3,
                                                   int16_t c4) = 0;
    // Takes the engine's own enumeration; it is the last of the setters that are valid only while
    // a next-clip callback runs, since the info record is the one given to that callback.
    virtual int32_t URLProperty_SetVideoFieldOrder(OS_Movie_URLInfoRecord info, OS_Video_FieldOrder fieldOrder) = 0;

    // Output standards, devices and graph nodes.
    virtual int32_t Output_AddOutputVideoStandard(const char* standardName, OS_Video_PixelFormat pixelFormat,
                                                  int32_t code) = 0;
    // Call this before asking for devices by number; the numbers refer to the list as last built,
    // so one kept from an earlier build may mean another device.
    virtual int32_t Output_BuildVideoInfo() = 0;
    virtual int32_t Output_ReleaseVideoInfo() = 0;
    // Numbers start at 1 and a non-zero status means there are no more. One number stands for one
    // output and mode together, so an output with three modes takes three numbers.
    virtual int32_t Output_GetVideoInfo(int32_t n, const char* standardName, char* outputName, char* modeName,
                                        OS_Video_PixelFormat pixelFormat, int32_t capacity) = 0;
    // Ask with the pixel format that was used to list the output and mode, because the list is
    // filtered by it.
    virtual int32_t Output_CreateVideoNode(OS_MovieRecord movie, const char* standardName, const char* outputName,
                                           const char* modeName, OS_Video_PixelFormat pixelFormat,
                                           OS_Video_AlphaKeyingMode keyingMode, OS_GraphNodeRecord* node) = 0;
    // Acts on a node that exists already, so the keying mode can be changed without building the
    // graph again.
    virtual int32_t Output_Video_SetAlphaKeyingMode(OS_GraphNodeRecord node, OS_Video_AlphaKeyingMode mode) = 0;
    virtual int32_t Output_Video_SetAudioSourceFromClip(OS_GraphNodeRecord node, bool fromClip) = 0;
    virtual int32_t Output_BuildAudioInfo() = 0;
    virtual int32_t Output_ReleaseAudioInfo() = 0;
    virtual int32_t Output_GetAudioInfo(int32_t n, char* name, int32_t capacity, int32_t* channelCount) = 0;
    // The graph keeps up to eight of these nodes, one for each audio pair.
    virtual int32_t Output_CreateAudioNode(OS_MovieRecord movie, const char* deviceName, int32_t channelPair,
                                           OS_GraphNodeRecord* node) = 0;
    // Works on one node only: silencing a graph with two audio pairs takes two calls.
    virtual int32_t Output_Audio_Mute(OS_GraphNodeRecord node, bool mute) = 0;
    virtual int32_t GraphNode_CreateAlphaCompose(OS_MovieRecord movie, OS_GraphNodeRecord* node) = 0;
    // Builds the graph one link at a time; a node with two sources, such as a compose node that
    // lays a logo over video, takes two calls.
    virtual int32_t GraphNode_AddSource(OS_GraphNodeRecord node, OS_GraphNodeRecord source) = 0;
};

// The engine itself.
class RealEngineApi final : public EngineApi {
public:
    // The process's one adapter (it holds no state of its own).
    static RealEngineApi& instance();

    // The override keyword on these declarations turns a signature that has drifted from the base
    // class into a compile error, instead of a separate method that callers through EngineApi
    // would never reach.
    int32_t Debug_Init(const char* version, const char* folder, const char* logFileName, const char* errorFileName,
                       bool appendDateToFileName) override;
    void Debug_Log(const char* line) override;
    // The counters are variables of the engine, not functions, which is why these bodies load them
    // atomically while the others simply forward.
    int32_t Pointer_Count() override;
    int32_t Pointer_Maximum_Count() override;
    int32_t Handle_Count() override;

    // Nothing about the created movie is remembered here; the record lives with the caller, in the
    // controller's PlayoutGraph.
    int32_t Movie_Create(OS_MovieRecord* movie, uint32_t synchronizerCount, double minimumReadAhead,
                         double maximumReadAhead, uint32_t audioDataRate, uint32_t videoDataRate,
                         uint32_t videoFrameBuffers, double audioBuffer, uint32_t queueEntries,
                         OS_Movie_ErrorMsgProc errorProc) override;
    int32_t Movie_Delete(OS_MovieRecord* movie) override;
    int32_t Movie_Delete_Globals() override;
    int32_t Movie_DoIdle(OS_MovieRecord movie) override;
    int32_t Movie_LogStatus(OS_MovieRecord movie) override;
    int32_t Movie_Log_Performance_Toggle(bool progress, bool decompress, bool read, bool output,
                                         bool release) override;
    int32_t Movie_CheckGraphNodes(OS_MovieRecord movie, OS_GraphNodeRecord* failingNode) override;
    int32_t Movie_PrepareStart(OS_MovieRecord movie, bool preview, bool clearOnStop) override;
    int32_t Movie_Play(OS_MovieRecord movie, bool clearOnStop) override;
    int32_t Movie_Stop(OS_MovieRecord movie) override;
    int32_t Movie_Pause(OS_MovieRecord movie) override;
    int32_t Movie_Resume(OS_MovieRecord movie) override;

    int32_t Movie_AddTrack(OS_MovieRecord movie, int32_t trackType, OS_Movie_GetNextURLProc getNextURL,
                           OS_Movie_ReleasedURLProc releasedURL, void* referenceValue, int32_t unused,
                           OS_TrackRecord synchronizedTrack, OS_TrackRecord* track) override;
    int32_t Track_CreateNode(OS_TrackRecord track, OS_GraphNodeRecord* node) override;
    int32_t Track_StartForceSwitch(OS_TrackRecord track) override;
    int32_t Track_ForceSwitch(OS_TrackRecord track, bool all) override;
    int32_t Track_GetInfo(OS_TrackRecord track, bool* playing, OS_Movie_ClipReference* clipReference,
                          double* time) override;

    // The adapter can't tell whether a callback is running, so keeping the setters inside one is
    // the caller's duty.
    int32_t URLProperty_SetPath(OS_Movie_URLInfoRecord info, const char* path) override;
    int32_t URLProperty_SetReference(OS_Movie_URLInfoRecord info, OS_Movie_ClipReference reference) override;
    int32_t URLProperty_SetInOut(OS_Movie_URLInfoRecord info, double inPoint, double outPoint) override;
    int32_t URLProperty_SetSharedTrack(OS_Movie_URLInfoRecord info, OS_TrackRecord track) override;
    int32_t URLProperty_SetCutAudioWhenVideoTracksEnds(OS_Movie_URLInfoRecord info, bool cut) override;
    int32_t URLProperty_SetForceSynchronizationAtStart(OS_Movie_URLInfoRecord info, bool force) override;
    int32_t URLProperty_SetNoMoreURLs(OS_Movie_URLInfoRecord info) override;
    int32_t URLProperty_SetVolume(OS_Movie_URLInfoRecord info, float volume) override;
    int32_t URLProperty_SetStopType(OS_Movie_URLInfoRecord info, int32_t stopType) override;
    int32_t URLProperty_SetAudioTrackIndex(OS_Movie_URLInfoRecord info, int32_t index1, int32_t index2) override;
    int32_t URLProperty_SetAudioTrackByLanguage(OS_Movie_URLInfoRecord info, OS_Language_ID language1,
                                                OS_Language_ID language2) override;
    int32_t URLProperty_IgnoreWhenWrong(OS_Movie_URLInfoRecord info) override;
    int32_t URLProperty_DontWaitForMeToStart(OS_Movie_URLInfoRecord info) override;
    int32_t URLProperty_SetScaleVideo(OS_Movie_URLInfoRecord info, int16_t horizontal, int16_t vertical,
                                      int16_t width, int16_t height) override;
    int32_t URLProperty_SetStopColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2, int16_t c3,
                                     int16_t c4) override;
    int32_t URLProperty_SetBackgroundColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2, int16_t c3,
                                           int16_t c4) override;
    int32_t URLProperty_SetVideoFieldOrder(OS_Movie_URLInfoRecord info, OS_Video_FieldOrder fieldOrder) override;

    int32_t Output_AddOutputVideoStandard(const char* standardName, OS_Video_PixelFormat pixelFormat,
                                          int32_t code) override;
    int32_t Output_BuildVideoInfo() override;
    int32_t Output_ReleaseVideoInfo() override;
    // Writes straight into the caller's buffers. The controller puts a terminator in the last byte
    // of each afterwards, and a new caller should do the same.
    int32_t Output_GetVideoInfo(int32_t n, const char* standardName, char* outputName, char* modeName,
                                OS_Video_PixelFormat pixelFormat, int32_t capacity) override;
    int32_t Output_CreateVideoNode(OS_MovieRecord movie, const char* standardName, const char* outputName,
                                   const char* modeName, OS_Video_PixelFormat pixelFormat,
                                   OS_Video_AlphaKeyingMode keyingMode, OS_GraphNodeRecord* node) override;
    int32_t Output_Video_SetAlphaKeyingMode(OS_GraphNodeRecord node, OS_Video_AlphaKeyingMode mode) override;
    int32_t Output_Video_SetAudioSourceFromClip(OS_GraphNodeRecord node, bool fromClip) override;
    int32_t Output_BuildAudioInfo() override;
    int32_t Output_ReleaseAudioInfo() override;
    int32_t Output_GetAudioInfo(int32_t n, char* name, int32_t capacity, int32_t* channelCount) override;
    int32_t Output_CreateAudioNode(OS_MovieRecord movie, const char* deviceName, int32_t channelPair,
                                   OS_GraphNodeRecord* node) override;
    int32_t Output_Audio_Mute(OS_GraphNodeRecord node, bool mute) override;
    int32_t GraphNode_CreateAlphaCompose(OS_MovieRecord movie, OS_GraphNodeRecord* node) override;
    int32_t GraphNode_AddSource(OS_GraphNodeRecord node, OS_GraphNodeRecord source) override;
};

}  // namespace playout
