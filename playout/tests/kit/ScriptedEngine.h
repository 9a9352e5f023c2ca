#pragma once
// A scripted stand-in for the engine behind EngineApi: it records every call with its arguments
// in order, answers canned statuses, device lists and track information, and, as the engine
// does, runs the tracks' next-clip callbacks on the calling thread inside Movie_PrepareStart,
// Movie_Play (when no clip is held yet) and Track_ForceSwitch: the first track leads the pull; when it describes a clip, the
// track it names as shared takes the same clip without a call and every other track is asked in
// the order the tracks were made. Each track holds the clips it took until they are released
// (Movie_Stop and Movie_Delete release them all, as the engine's stop does), one released-clip
// call per clip and track.
//
// Handles are labels: the movie "movie", tracks "t1", "t2", ... and nodes "n1", "n2", ... in the
// order they were made; a call reads as its name and arguments, e.g.
// "Movie_AddTrack type=2 sync=t1 -> t3".
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EngineApi.h"

namespace playouttest {

class ScriptedEngine : public playout::EngineApi {
public:
    struct VideoDevice {
        std::string standard, output, mode;
        OS_Video_PixelFormat pixelFormat;
    };
    struct AudioDevice {
        std::string name;
        int32_t channels;
    };
    // What one next-clip callback put into its description.
    struct Description {
        std::string track;  // the track's label
        std::string path;
        OS_Movie_ClipReference reference = nullptr;
        double in = -1, out = -1;
        std::string sharedTrack;
        bool noMoreURLs = false;
        bool hasPath = false;
        int32_t audioIndex1 = 0, audioIndex2 = 0;
        int32_t language1 = -1, language2 = -1;
        int32_t stopType = -1;
        int32_t fieldOrder = -1;
        float volume = -1;
        bool ignoreWhenWrong = false, dontWait = false, scaled = false;
    };

    ScriptedEngine();
    ~ScriptedEngine() override;

    // ---- script ----
    // The `nth` (1-based, counted since the last clearCalls) call of `name` returns `status` (and
    // makes no handle); once.
    void failCall(const std::string& name, int32_t status, int nth = 1);
    std::vector<VideoDevice> videoDevices;
    std::vector<AudioDevice> audioDevices;
    // What Track_GetInfo answers for any track.
    bool trackPlaying = false;
    OS_Movie_ClipReference trackReference = nullptr;
    double trackTime = 0;
    int32_t trackInfoStatus = 0;
    int32_t doIdleStatus = 0;
    // Run inside every next-clip callback, before it returns (on the calling thread).
    std::function<void()> insideCallback;

    // A pull as a reader thread makes it once it has read its clip's file.
    void pullNow();
    // The tracks let go of `reference` (every track holding it, or only the track labelled
    // `onlyTrack`: one released-clip call each), or of everything they hold.
    void release(OS_Movie_ClipReference reference, const std::string& onlyTrack = "");
    void releaseAll();
    // The clips the track labelled `label` holds, oldest first.
    std::vector<OS_Movie_ClipReference> held(const std::string& label) const;

    // ---- what happened ----
    std::vector<std::string> calls() const;
    // The calls without the description setters, Debug_Log and Track_GetInfo / Movie_DoIdle.
    std::vector<std::string> graphCalls() const;
    std::vector<std::string> callsNamed(const std::string& name) const;
    std::vector<std::string> debugLines() const;
    std::vector<Description> descriptions() const;
    void clearCalls();
    std::string labelOf(const void* handle) const;
    OS_TrackRecord track(const std::string& label) const;

    // ---- EngineApi ----
    int32_t Debug_Init(const char* version, const char* folder, const char* logFileName, const char* errorFileName,
                       bool appendDateToFileName) override;
    void Debug_Log(const char* line) override;
    int32_t Pointer_Count() override { return 11; }
    int32_t Pointer_Maximum_Count() override { return 33; }
    int32_t Handle_Count() override { return 22; }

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

private:
    struct Track {
        std::string label;
        OS_Movie_GetNextURLProc next;
        OS_Movie_ReleasedURLProc released;
        void* referenceValue;
        std::vector<OS_Movie_ClipReference> held;
    };
    // Asks the track `index` for its clip and returns its description's index.
    size_t ask(size_t index);
    // Records the call; its canned status (0 unless scripted).
    int32_t record(const std::string& name, const std::string& arguments);
    void* makeHandle(char kind);
    // One pull: every track's next-clip callback, in the order the tracks were made.
    void pull();
    Description* descriptionOf(OS_Movie_URLInfoRecord info);
    void setterCall(const std::string& name, const std::string& arguments);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, int> counts_;
    std::map<std::pair<std::string, int>, int32_t> failures_;
    std::map<const void*, std::string> labels_;
    std::vector<Track> tracks_;
    std::vector<Description> descriptions_;
    std::vector<char> handleSpace_;  // handles are addresses inside this block
    int nextTrack_ = 1, nextNode_ = 1, nextHandle_ = 0;
};

}  // namespace playouttest
