// The playout graph the way the controller builds it through the engine's C interface: the
// output standards, one engine object, video with captions, one audio pair sharing the video's
// reader and a logo over a compositor, and the playlist behind the next-clip callback. Used by
// the engine demo and the playout benchmark.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "OSMovie.h"

namespace playout {

// The standards in the controller's order; standard code n is kStandards[n - 1].
inline constexpr const char* kStandards[21] = {
    "SD 50Hz (PAL)",       "SD 60Hz (NTSC)",   "HD 1080i/50 (PAL)", "HD 1080i/60 (NTSC)", "HD 720p50 (PAL)",
    "HD 720p59.94 (NTSC)", "HD 720p60 (NTSC)", "HD 1080p23.976",    "HD 1080p24",         "HD 1080p50",
    "HD 1080p59.94",       "HD 1080p60",       "HD 1080p25",        "2K 23.98",           "2K 24",
    "2K 25",               "4K 2160p23.98",    "4K 2160p24",        "4K 2160p25",         "4K 2160p29.97",
    "4K 2160p30"};

// Registers every standard in both pixel formats; the first failing status, or 0. `failed`
// names the standard that failed.
inline int32_t RegisterStandards(std::string* failed = nullptr) {
    for (int code = 1; code <= 21; ++code)
        for (OS_Video_PixelFormat pf : {kOS_Video_PixelFormat_422YpCbCr8, kOS_Video_PixelFormat_32ARGB})
            if (int32_t s = OS_Output_AddOutputVideoStandard(kStandards[code - 1], pf, code); s != 0) {
                if (failed != nullptr) *failed = kStandards[code - 1];
                return s;
            }
    return 0;
}

// The sizes OS_Movie_Create takes. The defaults are the controller's.
struct EngineSizes {
    uint32_t synchronizers = 100;
    double minimumReadAhead = 0.4, maximumReadAhead = 5.0;
    uint32_t audioDataRate = 4194304, videoDataRate = 26214400;
    uint32_t videoFrameBuffers = 15;
    double audioBuffer = 2.0;
    uint32_t queueEntries = 8192;
};

inline int32_t CreateMovie(const EngineSizes& z, OS_Movie_ErrorMsgProc errors, OS_MovieRecord* movie) {
    return OS_Movie_Create(movie, z.synchronizers, z.minimumReadAhead, z.maximumReadAhead, z.audioDataRate,
                           z.videoDataRate, z.videoFrameBuffers, z.audioBuffer, z.queueEntries, errors);
}

inline void* ReferenceFor(int clip) { return reinterpret_cast<void*>(static_cast<intptr_t>(clip + 1)); }

// The clips played one after the other, each with its own logo picture (empty: no logo).
struct Playlist {
    std::mutex mutex;
    std::vector<std::string> clips;
    std::vector<std::string> logos;
    int next = 0;
    int current = -1;
    OS_TrackRecord video = nullptr, audio = nullptr, captions = nullptr, logoTrack = nullptr;

    void Rewind() {
        std::lock_guard<std::mutex> lock(mutex);
        next = 0;
        current = -1;
    }
};

// Clips given back by any of the four tracks.
inline std::atomic<int> gReleasedClips{0};

inline int32_t NextClip(OS_TrackRecord track, void* value, OS_Movie_URLInfoRecord info) {
    auto* list = static_cast<Playlist*>(value);
    std::lock_guard<std::mutex> lock(list->mutex);
    if (track == list->video) list->current = list->next < static_cast<int>(list->clips.size()) ? list->next++ : -1;
    if (list->current < 0) {
        OS_Movie_URLProperty_SetNoMoreURLs(info);
        return 0;
    }
    const auto index = static_cast<size_t>(list->current);
    const std::string logo = index < list->logos.size() ? list->logos[index] : std::string();
    const std::string& path = track == list->logoTrack ? logo : list->clips[index];
    OS_Movie_URLProperty_SetPath(info, path.c_str());
    OS_Movie_URLProperty_SetReference(info, ReferenceFor(list->current));
    if (track == list->video) {
        // The first audio pair plays the clip's first sound track from the video's reader.
        OS_Movie_URLProperty_SetSharedTrack(info, list->audio);
        OS_Movie_URLProperty_SetAudioTrackIndex(info, 1, -1);
    }
    return 0;
}

inline void ReleasedClip(OS_Movie_ClipReference) { gReleasedClips.fetch_add(1); }

// Fills `output` and `mode` with the names of the device called `device` that plays `standard`
// in 8-bit 4:2:2; false when there is none. The video device list must be built.
inline bool FindVideoOutput(const char* standard, const char* device, char (&output)[256], char (&mode)[256]) {
    for (int32_t n = 1; n < 64; ++n) {
        if (OS_Output_GetVideoInfo(n, standard, output, mode, kOS_Video_PixelFormat_422YpCbCr8, sizeof output) != 0)
            return false;
        if (std::strcmp(output, device) == 0) return true;
    }
    return false;
}

// Adds the tracks and nodes to `movie` in the controller's order and checks the graph; 0, or
// the first failing status with the step it failed at in `failed`.
inline int32_t BuildGraph(OS_MovieRecord movie, Playlist& list, const char* standard, const char* videoOutput,
                          const char* videoMode, const char* audioOutput, std::string* failed) {
    int32_t status = 0;
    auto check = [&](const char* what, int32_t s) {
        if (s != 0 && status == 0) {
            status = s;
            if (failed != nullptr) *failed = what;
        }
        return s == 0;
    };
    auto addTrack = [&](int32_t type, OS_TrackRecord with, OS_TrackRecord* track) {
        return check("OS_Movie_AddTrack", OS_Movie_AddTrack(movie, type, &NextClip, &ReleasedClip, &list, 1, with, track));
    };
    OS_GraphNodeRecord videoNode = nullptr, captionNode = nullptr, audioNode = nullptr, logoNode = nullptr;
    OS_GraphNodeRecord audioNodeOut = nullptr, videoNodeOut = nullptr, compositor = nullptr, failing = nullptr;
    const std::string audioStep = std::string("the audio output on \"") + audioOutput + "\"";
    const std::string videoStep = std::string("the video output on \"") + videoOutput + "\"";
    addTrack(kOS_Movie_TrackType_Video, nullptr, &list.video) &&
        addTrack(kOS_Movie_TrackType_ClosedCaptions, list.video, &list.captions) &&
        check("the caption node", OS_Track_CreateNode(list.captions, &captionNode)) &&
        addTrack(kOS_Movie_TrackType_Audio, list.video, &list.audio) &&
        check("the audio node", OS_Track_CreateNode(list.audio, &audioNode)) &&
        check(audioStep.c_str(), OS_Output_CreateAudioNode(movie, audioOutput, 1, &audioNodeOut)) &&
        check("connecting the audio output", OS_GraphNode_AddSource(audioNodeOut, audioNode)) &&
        addTrack(kOS_Movie_TrackType_Logo, list.video, &list.logoTrack) &&
        check("the video node", OS_Track_CreateNode(list.video, &videoNode)) &&
        check(videoStep.c_str(), OS_Output_CreateVideoNode(movie, standard, videoOutput, videoMode,
                                                           kOS_Video_PixelFormat_422YpCbCr8, 0, &videoNodeOut)) &&
        check("the logo node", OS_Track_CreateNode(list.logoTrack, &logoNode)) &&
        check("the compositor", OS_GraphNode_CreateAlphaCompose(movie, &compositor)) &&
        check("connecting the compositor", OS_GraphNode_AddSource(compositor, videoNode)) &&
        check("connecting the logo", OS_GraphNode_AddSource(compositor, logoNode)) &&
        check("connecting the video output", OS_GraphNode_AddSource(videoNodeOut, compositor)) &&
        check("connecting the captions", OS_GraphNode_AddSource(videoNodeOut, captionNode)) &&
        check("OS_Movie_CheckGraphNodes", OS_Movie_CheckGraphNodes(movie, &failing));
    return status;
}

}  // namespace playout
