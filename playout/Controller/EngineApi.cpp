// The adapter onto the engine's C interface: every call of the program into the engine passes here.
#include "EngineApi.h"

namespace playout {

// Built on the first call and kept until the process ends; the language makes that first
// construction happen once even if two threads arrive together.
RealEngineApi& RealEngineApi::instance() {
    static RealEngineApi adapter;
    return adapter;
}

int32_t RealEngineApi::Debug_Init(const char* version, const char* folder, const char* logFileName,
                                  const char* errorFileName, bool appendDateToFileName) {
    return OS_Debug_Init(version, folder, logFileName, errorFileName, appendDateToFileName);
}
// The line goes in as an argument, not as the format: a percent sign in a clip's path is then
// printed as it is instead of being taken for a conversion that has no argument.
void RealEngineApi::Debug_Log(const char* line) { OS_Debug_Log("%s", line); }
// The engine's threads count their allocations atomically; the counters are read the same way,
// since the next-clip callback logs them on an engine thread.
int32_t RealEngineApi::Pointer_Count() { return __atomic_load_n(&gPointer_Count, __ATOMIC_RELAXED); }
// Relaxed loads give a whole value but no order among the counters. They are read one after the
// other, so a logged count and maximum may come from slightly different moments; good enough for a
// log, not for a decision that needs both to agree.
int32_t RealEngineApi::Pointer_Maximum_Count() { return __atomic_load_n(&gPointer_Maximum_Count, __ATOMIC_RELAXED); }
int32_t RealEngineApi::Handle_Count() { return __atomic_load_n(&gHandle_Count, __ATOMIC_RELAXED); }

// Several neighbours share a type: the two read-ahead bounds are doubles, the two data rates are
// uint32_t with audio before video. The compiler won't notice a swapped pair, so keep the order
// the same here, in the header and at the caller.
int32_t RealEngineApi::Movie_Create(OS_MovieRecord* movie, uint32_t synchronizerCount, double minimumReadAhead,
                                    double maximumReadAhead, uint32_t audioDataRate, uint32_t videoDataRate,
                                    uint32_t videoFrameBuffers, double audioBuffer, uint32_t queueEntries,
                                    OS_Movie_ErrorMsgProc errorProc) {
    return OS_Movie_Create(movie, synchronizerCount, minimumReadAhead, maximumReadAhead, audioDataRate, videoDataRate,
                           videoFrameBuffers, audioBuffer, queueEntries, errorProc);
}
// Takes the address of the caller's record, as Movie_Create does, while the calls that use a movie
// take the record itself.
int32_t RealEngineApi::Movie_Delete(OS_MovieRecord* movie) { return OS_Movie_Delete(movie); }
// Needs no movie: it concerns what the engine keeps for the whole process, not one engine object.
int32_t RealEngineApi::Movie_Delete_Globals() { return OS_Movie_Delete_Globals(); }
int32_t RealEngineApi::Movie_DoIdle(OS_MovieRecord movie) { return OS_Movie_DoIdle(movie); }
int32_t RealEngineApi::Movie_LogStatus(OS_MovieRecord movie) { return OS_Movie_LogStatus(movie); }
// Five flags of the same type in a row, told apart only by position: progress, decompress, read,
// output, release.
int32_t RealEngineApi::Movie_Log_Performance_Toggle(bool progress, bool decompress, bool read, bool output,
                                                    bool release) {
    return OS_Movie_Log_Performance_Toggle(progress, decompress, read, output, release);
}
// Besides the status, the engine can name a node through failingNode, so the caller must supply a
// valid place for it.
int32_t RealEngineApi::Movie_CheckGraphNodes(OS_MovieRecord movie, OS_GraphNodeRecord* failingNode) {
    return OS_Movie_CheckGraphNodes(movie, failingNode);
}
int32_t RealEngineApi::Movie_PrepareStart(OS_MovieRecord movie, bool preview, bool clearOnStop) {
    return OS_Movie_PrepareStart(movie, preview, clearOnStop);
}
int32_t RealEngineApi::Movie_Play(OS_MovieRecord movie, bool clearOnStop) { return OS_Movie_Play(movie, clearOnStop); }
int32_t RealEngineApi::Movie_Stop(OS_MovieRecord movie) { return OS_Movie_Stop(movie); }
int32_t RealEngineApi::Movie_Pause(OS_MovieRecord movie) { return OS_Movie_Pause(movie); }
int32_t RealEngineApi::Movie_Resume(OS_MovieRecord movie) { return OS_Movie_Resume(movie); }

// The two callbacks and referenceValue are handed on as they are. The adapter keeps no copy and
// takes no ownership, so whatever referenceValue points to must outlive the engine's use of it in
// those callbacks.
int32_t RealEngineApi::Movie_AddTrack(OS_MovieRecord movie, int32_t trackType, OS_Movie_GetNextURLProc getNextURL,
                                      OS_Movie_ReleasedURLProc releasedURL, void* referenceValue, int32_t unused,
                                      OS_TrackRecord synchronizedTrack, OS_TrackRecord* track) {
    return OS_Movie_AddTrack(movie, trackType, getNextURL, releasedURL, referenceValue, unused, synchronizedTrack,
                             track);
}
int32_t RealEngineApi::Track_CreateNode(OS_TrackRecord track, OS_GraphNodeRecord* node) {
    return OS_Track_CreateNode(track, node);
}
int32_t RealEngineApi::Track_StartForceSwitch(OS_TrackRecord track) { return OS_Track_StartForceSwitch(track); }
int32_t RealEngineApi::Track_ForceSwitch(OS_TrackRecord track, bool all) { return OS_Track_ForceSwitch(track, all); }
// The answer comes in three outputs besides the status. None of them is given a starting value
// here, so a caller that wants defaults after a failed call must set them beforehand.
int32_t RealEngineApi::Track_GetInfo(OS_TrackRecord track, bool* playing, OS_Movie_ClipReference* clipReference,
                                     double* time) {
    return OS_Track_GetInfo(track, playing, clipReference, time);
}

// The path goes on as a bare pointer, without a copy or a change of encoding; a temporary string
// behind it has to live at least until this call returns.
int32_t RealEngineApi::URLProperty_SetPath(OS_Movie_URLInfoRecord info, const char* path) {
    return OS_Movie_URLProperty_SetPath(info, path);
}
int32_t RealEngineApi::URLProperty_SetReference(OS_Movie_URLInfoRecord info, OS_Movie_ClipReference reference) {
    return OS_Movie_URLProperty_SetReference(info, reference);
}
// In point first, then out point. Their order and range are not checked here; whatever the engine
// makes of them comes back as the status.
int32_t RealEngineApi::URLProperty_SetInOut(OS_Movie_URLInfoRecord info, double inPoint, double outPoint) {
    return OS_Movie_URLProperty_SetInOut(info, inPoint, outPoint);
}
int32_t RealEngineApi::URLProperty_SetSharedTrack(OS_Movie_URLInfoRecord info, OS_TrackRecord track) {
    return OS_Movie_URLProperty_SetSharedTrack(info, track);
}
int32_t RealEngineApi::URLProperty_SetCutAudioWhenVideoTracksEnds(OS_Movie_URLInfoRecord info, bool cut) {
    return OS_Movie_URLProperty_SetCutAudioWhenVideoTracksEnds(info, cut);
}
int32_t RealEngineApi::URLProperty_SetForceSynchronizationAtStart(OS_Movie_URLInfoRecord info, bool force) {
    return OS_Movie_URLProperty_SetForceSynchronizationAtStart(info, force);
}
int32_t RealEngineApi::URLProperty_SetNoMoreURLs(OS_Movie_URLInfoRecord info) {
    return OS_Movie_URLProperty_SetNoMoreURLs(info);
}
int32_t RealEngineApi::URLProperty_SetVolume(OS_Movie_URLInfoRecord info, float volume) {
    return OS_Movie_URLProperty_SetVolume(info, volume);
}
int32_t RealEngineApi::URLProperty_SetStopType(OS_Movie_URLInfoRecord info, int32_t stopType) {
    return OS_Movie_URLProperty_SetStopType(info, stopType);
}
// Both indexes are passed unchanged, with no shift between counting from 0 and counting from 1, so
// the caller has to use the engine's own numbering.
int32_t RealEngineApi::URLProperty_SetAudioTrackIndex(OS_Movie_URLInfoRecord info, int32_t index1, int32_t index2) {
    return OS_Movie_URLProperty_SetAudioTrackIndex(info, index1, index2);
}
int32_t RealEngineApi::URLProperty_SetAudioTrackByLanguage(OS_Movie_URLInfoRecord info, OS_Language_ID language1,
                                                           OS_Language_ID language2) {
    return OS_Movie_URLProperty_SetAudioTrackByLanguage(info, language1, language2);
}
int32_t RealEngineApi::URLProperty_IgnoreWhenWrong(OS_Movie_URLInfoRecord info) {
    return OS_Movie_URLProperty_IgnoreWhenWrong(info);
}
int32_t RealEngineApi::URLProperty_DontWaitForMeToStart(OS_Movie_URLInfoRecord info) {
    return OS_Movie_URLProperty_DontWaitForMeToStart(info);
}
// The rectangle is in 16-bit numbers, at most 32767. A wider integer is narrowed silently at the
// call, before this code sees it: 40000 would arrive as -25536, so limit such values first.
int32_t RealEngineApi::URLProperty_SetScaleVideo(OS_Movie_URLInfoRecord info, int16_t horizontal, int16_t vertical,
                                                 int16_t width, int16_t height) {
    return OS_Movie_URLProperty_SetScaleVideo(info, horizontal, vertical, width, height);
}
// The four components keep their order and are not converted; like the rectangle of SetScaleVideo
// they are signed 16-bit values.
int32_t RealEngineApi::URLProperty_SetStopColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2, int16_t c3,
                                                int16_t c4) {
    return OS_Movie_URLProperty_SetStopColor(info, c1, c2, c3, c4);
}
int32_t RealEngineApi::URLProperty_SetBackgroundColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2,
                                                      int16_t c3, int16_t c4) {
    return OS_Movie_URLProperty_SetBackgroundColor(info, c1, c2, c3, c4);
}
int32_t RealEngineApi::URLProperty_SetVideoFieldOrder(OS_Movie_URLInfoRecord info, OS_Video_FieldOrder fieldOrder) {
    return OS_Movie_URLProperty_SetVideoFieldOrder(info, fieldOrder);
}

// The standard is registered for one pixel format per call, so a standard wanted both with and
// without alpha takes two calls.
int32_t RealEngineApi::Output_AddOutputVideoStandard(const char* standardName, OS_Video_PixelFormat pixelFormat,
                                                     int32_t code) {
    return OS_Output_AddOutputVideoStandard(standardName, pixelFormat, code);
}
// Comes before a round of Output_GetVideoInfo calls, which read the list by number; the controller
// does this at the start of every walk.
int32_t RealEngineApi::Output_BuildVideoInfo() { return OS_Output_BuildVideoInfo(); }
int32_t RealEngineApi::Output_ReleaseVideoInfo() { return OS_Output_ReleaseVideoInfo(); }
// The single capacity covers both buffers, so outputName and modeName must each have at least that
// many bytes. The controller passes 512 for two arrays of 512.
int32_t RealEngineApi::Output_GetVideoInfo(int32_t n, const char* standardName, char* outputName, char* modeName,
                                           OS_Video_PixelFormat pixelFormat, int32_t capacity) {
    return OS_Output_GetVideoInfo(n, standardName, outputName, modeName, pixelFormat, capacity);
}
// The three names choose the output in the order standard, output, mode. All are plain C strings,
// so a swap compiles and shows only in the engine's status or in the wrong output.
int32_t RealEngineApi::Output_CreateVideoNode(OS_MovieRecord movie, const char* standardName, const char* outputName,
                                              const char* modeName, OS_Video_PixelFormat pixelFormat,
                                              OS_Video_AlphaKeyingMode keyingMode, OS_GraphNodeRecord* node) {
    return OS_Output_CreateVideoNode(movie, standardName, outputName, modeName, pixelFormat, keyingMode, node);
}
int32_t RealEngineApi::Output_Video_SetAlphaKeyingMode(OS_GraphNodeRecord node, OS_Video_AlphaKeyingMode mode) {
    return OS_Output_Video_SetAlphaKeyingMode(node, mode);
}
int32_t RealEngineApi::Output_Video_SetAudioSourceFromClip(OS_GraphNodeRecord node, bool fromClip) {
    return OS_Output_Video_SetAudioSourceFromClip(node, fromClip);
}
int32_t RealEngineApi::Output_BuildAudioInfo() { return OS_Output_BuildAudioInfo(); }
int32_t RealEngineApi::Output_ReleaseAudioInfo() { return OS_Output_ReleaseAudioInfo(); }
// The name buffer is neither cleared nor terminated here. The controller does both around the
// call, since an empty name is how it knows that the devices have run out.
int32_t RealEngineApi::Output_GetAudioInfo(int32_t n, char* name, int32_t capacity, int32_t* channelCount) {
    return OS_Output_GetAudioInfo(n, name, capacity, channelCount);
}
// One node serves one channel pair of a device, so a graph with three audio pairs needs three of
// these calls, each with its own place for the node.
int32_t RealEngineApi::Output_CreateAudioNode(OS_MovieRecord movie, const char* deviceName, int32_t channelPair,
                                              OS_GraphNodeRecord* node) {
    return OS_Output_CreateAudioNode(movie, deviceName, channelPair, node);
}
int32_t RealEngineApi::Output_Audio_Mute(OS_GraphNodeRecord node, bool mute) { return OS_Output_Audio_Mute(node, mute); }
int32_t RealEngineApi::GraphNode_CreateAlphaCompose(OS_MovieRecord movie, OS_GraphNodeRecord* node) {
    return OS_GraphNode_CreateAlphaCompose(movie, node);
}
// The receiving node comes first, the one feeding it second. Both have the same type, so reversing
// them compiles but would ask for the connection the wrong way round.
int32_t RealEngineApi::GraphNode_AddSource(OS_GraphNodeRecord node, OS_GraphNodeRecord source) {
    return OS_GraphNode_AddSource(node, source);
}

}  // namespace playout
