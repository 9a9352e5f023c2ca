// The C interface of the engine object and its tracks. Every entry point checks its handles by
// the run-time class of the object behind them, forwards to one engine object and returns a
// status; failures raised inside the engine are turned into that status (OSMovie_APIGuard.h).
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "OSMovie.h"
#include "OS_Debug.h"
#include "OSMovieUserActivity.h"
#include "OSMovie_APIGuard.h"
#include "OSMovie_APIHooks.h"
#include "cNoCachedFile.h"
#include "cNode_AudioTrack.h"
#include "cNode_Graph.h"
#include "cOSMovie_Class.h"
#include "cTrack_Class.h"
#include "cTrack_ClosedCaption.h"
#include "cTrack_Logo.h"
#include "cTrack_OSAudio.h"
#include "cTrack_OSVideo.h"
#include "cURLInfo.h"

namespace {

// The engine objects made by OS_Movie_Create and not yet deleted. The setters look up whose
// scratch description they were handed (any engine thread); creation and deletion run on the
// main thread. The lock is never held while calling into an engine object that could wait.
std::mutex gLiveMoviesMutex;
std::vector<cOSMovie_Class*> gLiveMovies;

constexpr int32_t kTrackTypeCount = 4;

template <class Track>
cTrack_Class* MakeTrack(cOSMovie_Class* movie, int32_t, OS_Movie_GetNextURLProc getNextURL,
                        OS_Movie_ReleasedURLProc releasedURL, void* referenceValue) {
    return new Track(movie, getNextURL, releasedURL, referenceValue);
}

// The engine's own track classes by type.
OS_TrackFactoryProc BuiltInTrackFactory(int32_t trackType) {
    switch (trackType) {
        case kOS_Movie_TrackType_Video: return &MakeTrack<cTrack_OSVideo>;
        case kOS_Movie_TrackType_Logo: return &MakeTrack<cTrack_Logo>;
        case kOS_Movie_TrackType_Audio: return &MakeTrack<cTrack_OSAudio>;
        case kOS_Movie_TrackType_ClosedCaptions: return &MakeTrack<cTrack_ClosedCaption>;
        default: return nullptr;
    }
}

std::atomic<OS_TrackFactoryProc> gTrackFactories[kTrackTypeCount] = {};

OS_TrackFactoryProc TrackFactory(int32_t trackType) {
    if (trackType < 0 || trackType >= kTrackTypeCount) return nullptr;
    OS_TrackFactoryProc installed = gTrackFactories[trackType].load(std::memory_order_acquire);
    return installed != nullptr ? installed : BuiltInTrackFactory(trackType);
}

void Unregister(cOSMovie_Class* movie) {
    std::lock_guard<std::mutex> lock(gLiveMoviesMutex);
    gLiveMovies.erase(std::remove(gLiveMovies.begin(), gLiveMovies.end(), movie), gLiveMovies.end());
}

void ToggleIf(bool toggle, std::atomic<bool>& flag) {
    if (toggle) flag.store(!flag.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Runs a body on the engine object behind the handle, or answers 33502.
template <class Body>
int32_t WithMovie(const char* entryPoint, OS_MovieRecord handle, Body&& body) noexcept {
    return OS_API_Guard(entryPoint, [&]() -> int32_t {
        cOSMovie_Class* movie = cOSMovie_Class::FromHandle(handle);
        if (movie == nullptr) return kOS_Movie_BadHandleError;
        return body(movie);
    });
}

template <class Body>
int32_t WithTrack(const char* entryPoint, OS_TrackRecord handle, Body&& body) noexcept {
    return OS_API_Guard(entryPoint, [&]() -> int32_t {
        cTrack_Class* track = cTrack_Class::FromHandle(handle);
        if (track == nullptr) return kOS_Movie_BadHandleError;
        return body(track);
    });
}

}  // namespace

void OS_Movie_SetTrackFactory(int32_t trackType, OS_TrackFactoryProc factory) {
    if (trackType < 0 || trackType >= kTrackTypeCount) return;
    gTrackFactories[trackType].store(factory, std::memory_order_release);
}

cURLInfo* OS_Movie_DescriptionBeingFilled(OS_Movie_URLInfoRecord handle, cOSMovie_Class** owner) {
    if (owner != nullptr) *owner = nullptr;
    cURLInfo* description = cURLInfo::FromHandle(handle);
    if (description == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(gLiveMoviesMutex);
    for (cOSMovie_Class* movie : gLiveMovies) {
        // The engine holds its URL lock on the pulling thread for as long as the application's
        // next-clip callback runs; the scratch record is not to be touched at any other time.
        if (movie->getScratchDescription() == description && movie->getURLLock()->IsOwnedByCaller()) {
            if (owner != nullptr) *owner = movie;
            return description;
        }
    }
    return nullptr;
}

// ---- Engine object ----

extern "C" int32_t OS_Movie_Create(OS_MovieRecord* movieOut, uint32_t synchronizerCount, double minimumReadAhead,
                                   double maximumReadAhead, uint32_t audioDataRate, uint32_t videoDataRate,
                                   uint32_t videoFrameBuffers, double audioBuffer, uint32_t queueEntries,
                                   OS_Movie_ErrorMsgProc errorProc) {
    if (movieOut == nullptr) return kOS_Movie_BadHandleError;
    *movieOut = nullptr;
    // The synchroniser pool is one block of pointers sized in signed 32 bits: a count whose
    // block does not fit cannot be allocated (and must not wrap to a small block).
    if (synchronizerCount > static_cast<uint32_t>(INT32_MAX) / sizeof(void*)) return kOS_Movie_MemoryFullError;
    return OS_API_Guard("OS_Movie_Create", [&]() -> int32_t {
        cNoCachedFile::Initialize();
        {
            // Room first, so that a made engine object is always registered.
            std::lock_guard<std::mutex> lock(gLiveMoviesMutex);
            gLiveMovies.reserve(gLiveMovies.size() + 1);
        }
        cOSMovie_Class* movie = new cOSMovie_Class(synchronizerCount, minimumReadAhead, maximumReadAhead, audioDataRate,
                                                   videoDataRate, videoFrameBuffers, audioBuffer, queueEntries,
                                                   errorProc);
        {
            std::lock_guard<std::mutex> lock(gLiveMoviesMutex);
            gLiveMovies.push_back(movie);
        }
        *movieOut = movie->GetHandle();
        return 0;
    });
}

extern "C" int32_t OS_Movie_Delete(OS_MovieRecord* movieInOut) {
    if (movieInOut == nullptr) return 0;
    const OS_MovieRecord handle = *movieInOut;
    *movieInOut = nullptr;
    cOSMovie_Class* movie = cOSMovie_Class::FromHandle(handle);
    if (movie == nullptr) return 0;
    // Off the list before it goes, so that no setter can find it half destroyed.
    Unregister(movie);
    OS_API_Guard("OS_Movie_Delete", [&]() -> int32_t {
        cBasicClass::Detach(movie);
        return 0;
    });
    return 0;
}

extern "C" int32_t OS_Movie_Delete_Globals(void) {
    return OS_API_Guard("OS_Movie_Delete_Globals", [&]() -> int32_t {
        // The sound decoders' lock, made by the first audio track node; the next one makes a new one.
        OS_AudioTrack_ReleaseGlobals();
        return 0;
    });
}

extern "C" int32_t OS_Movie_DoIdle(OS_MovieRecord handle) {
    return OS_API_Guard("OS_Movie_DoIdle", [&]() -> int32_t {
        OS_Movie_ReportUserActivityIfDue();
        if (handle == nullptr) return 0;
        cOSMovie_Class* movie = cOSMovie_Class::FromHandle(handle);
        if (movie == nullptr) return kOS_Movie_BadHandleError;
        return movie->DoIdle();
    });
}

extern "C" int32_t OS_Movie_LogStatus(OS_MovieRecord handle) {
    return OS_API_Guard("OS_Movie_LogStatus", [&]() -> int32_t {
        if (cOSMovie_Class* movie = cOSMovie_Class::FromHandle(handle)) movie->LogStatus();
        return 0;
    });
}

extern "C" int32_t OS_Movie_Log_Performance(bool progress, bool decompress, bool read, bool output, bool release) {
    gLog_Progress_On.store(progress);
    gLog_Decompress_Performance_On.store(decompress);
    gLog_Read_Performance_On.store(read);
    gLog_Output_Performance_On.store(output);
    gLog_Release_Performance_On.store(release);
    return 0;
}

extern "C" int32_t OS_Movie_Log_Performance_Toggle(bool progress, bool decompress, bool read, bool output,
                                                   bool release) {
    ToggleIf(progress, gLog_Progress_On);
    ToggleIf(decompress, gLog_Decompress_Performance_On);
    ToggleIf(read, gLog_Read_Performance_On);
    ToggleIf(output, gLog_Output_Performance_On);
    ToggleIf(release, gLog_Release_Performance_On);
    return 0;
}

extern "C" int32_t OS_Movie_CheckGraphNodes(OS_MovieRecord handle, OS_GraphNodeRecord* failingNode) {
    if (failingNode != nullptr) *failingNode = nullptr;
    return WithMovie("OS_Movie_CheckGraphNodes", handle, [&](cOSMovie_Class* movie) -> int32_t {
        cNode_Graph* failing = nullptr;
        const int32_t status = movie->CheckGraph(&failing);
        if (failingNode != nullptr && failing != nullptr) *failingNode = failing->GetHandle();
        return status;
    });
}

extern "C" int32_t OS_Movie_PrepareStart(OS_MovieRecord handle, bool preview, bool clearOnStop) {
    return WithMovie("OS_Movie_PrepareStart", handle,
                     [&](cOSMovie_Class* movie) { return movie->PrepareStart(preview, clearOnStop); });
}

extern "C" int32_t OS_Movie_Play(OS_MovieRecord handle, bool clearOnStop) {
    return WithMovie("OS_Movie_Play", handle, [&](cOSMovie_Class* movie) { return movie->Play(clearOnStop); });
}

extern "C" int32_t OS_Movie_Stop(OS_MovieRecord handle) {
    return WithMovie("OS_Movie_Stop", handle, [&](cOSMovie_Class* movie) { return movie->Stop(); });
}

extern "C" int32_t OS_Movie_Pause(OS_MovieRecord handle) {
    return WithMovie("OS_Movie_Pause", handle, [&](cOSMovie_Class* movie) { return movie->Pause(); });
}

extern "C" int32_t OS_Movie_Resume(OS_MovieRecord handle) {
    return WithMovie("OS_Movie_Resume", handle, [&](cOSMovie_Class* movie) { return movie->Resume(); });
}

// ---- Tracks ----

extern "C" int32_t OS_Movie_AddTrack(OS_MovieRecord handle, int32_t trackType, OS_Movie_GetNextURLProc getNextURL,
                                     OS_Movie_ReleasedURLProc releasedURL, void* referenceValue, int32_t unused,
                                     OS_TrackRecord synchronizedTrack, OS_TrackRecord* trackOut) {
    (void)unused;
    if (trackOut == nullptr) return kOS_Movie_BadHandleError;
    *trackOut = nullptr;
    return WithMovie("OS_Movie_AddTrack", handle, [&](cOSMovie_Class* movie) -> int32_t {
        if (trackType < 0 || trackType >= kTrackTypeCount) return 0;
        cTrack_Class* partner = nullptr;
        if (synchronizedTrack != nullptr) {
            partner = cTrack_Class::FromHandle(synchronizedTrack);
            // Only a track of this engine object can be played in step with.
            if (partner == nullptr || partner->getMovie() != movie) return kOS_Movie_BadHandleError;
        }
        if (movie->getTrackCount() >= cOSMovie_Class::kMaxTracks) return kOS_Movie_TooManyTracksError;
        OS_TrackFactoryProc factory = TrackFactory(trackType);
        if (factory == nullptr) return kOS_Movie_TrackTypeNotAvailableError;
        cTrack_Class* track = factory(movie, trackType, getNextURL, releasedURL, referenceValue);
        if (track == nullptr) return kOS_Movie_TrackTypeNotAvailableError;

        // Registered before it is linked: once other tracks point at it, the engine object must
        // hold it for as long as they live, even when linking fails.
        int32_t status = movie->AddTrack(track);
        if (status != 0) {
            cBasicClass::Detach(track);
            return status;
        }
        if (partner != nullptr) {
            status = track->AddSynchronizedTrack(partner);
            if (status == 0) status = partner->AddSynchronizedTrack(track);
        }
        if (status == 0) *trackOut = track->GetHandle();
        return status;
    });
}

extern "C" int32_t OS_Track_CreateNode(OS_TrackRecord handle, OS_GraphNodeRecord* nodeOut) {
    if (nodeOut == nullptr) return kOS_Movie_BadHandleError;
    *nodeOut = nullptr;
    return WithTrack("OS_Track_CreateNode", handle, [&](cTrack_Class* track) -> int32_t {
        cNode_Graph* node = nullptr;
        const int32_t status = track->CreateTrackNode(&node);
        if (node != nullptr) *nodeOut = node->GetHandle();
        return status;
    });
}

extern "C" int32_t OS_Track_StartForceSwitch(OS_TrackRecord handle) {
    return WithTrack("OS_Track_StartForceSwitch", handle, [&](cTrack_Class* track) -> int32_t {
        track->StartForceSwitch();
        return 0;
    });
}

extern "C" int32_t OS_Track_ForceSwitch(OS_TrackRecord handle, bool all) {
    return WithTrack("OS_Track_ForceSwitch", handle, [&](cTrack_Class* track) { return track->ForceSwitch(all); });
}

extern "C" int32_t OS_Track_GetInfo(OS_TrackRecord handle, bool* playing, OS_Movie_ClipReference* clipReference,
                                    double* time) {
    return WithTrack("OS_Track_GetInfo", handle,
                     [&](cTrack_Class* track) { return track->GetInfo(playing, clipReference, time); });
}
