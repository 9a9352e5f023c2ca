/*
 * Manages the clip record's defaults, its owned copy of the path, and the way back from a C handle
 * to the object.
 */
#include "cURLInfo.h"

#include <cstring>

#include "OS_Memory.h"

cURLInfo::cURLInfo() { Reset(); }

cURLInfo::~cURLInfo() {
    if (fPath != nullptr) OS_Pointer_Free(fPath);
}

void cURLInfo::Reset() {
    if (fPath != nullptr) OS_Pointer_Free(fPath);
    // The pointer must be null after the free, or the next SetPath or the destructor would free it
    // twice.
    fPath = nullptr;
    fEmpty = true;
    fNoMoreURLs = false;
    fInPoint = 0.0;
    fOutPoint = 0.0;
    fReference = nullptr;
    fVolume = 1.0f;
    fSharedTrack = nullptr;
    fStopType = 0;
    fAudioTrackIndex1 = fAudioTrackIndex2 = -1;
    fAudioLanguage1 = fAudioLanguage2 = -1;
    fVideoTrackIndex = 0;
    fIgnoreWhenWrong = false;
    fDontWaitForMeToStart = false;
    fScaleVideo = false;
    fFieldOrder = 0;
    fCutAudioWhenVideoTracksEnds = false;
    fForceSynchronizationAtStart = false;
    fStopColor = OS_ClipQuad{};
    fBackgroundColor = OS_ClipQuad{};
}

void cURLInfo::SetPath(const char* path) {
    if (fPath != nullptr) OS_Pointer_Free(fPath);
    fPath = nullptr;
    if (path != nullptr) {
        const size_t length = std::strlen(path);
        // The allocator takes a 32-bit size, so the length plus its terminator must fit. A longer
        // path, like a failed allocation, leaves the path null.
        if (length < static_cast<size_t>(INT32_MAX)) {
            fPath = static_cast<char*>(OS_Pointer_Allocate(static_cast<int32_t>(length + 1)));
            if (fPath != nullptr) std::memcpy(fPath, path, length + 1);
        }
    }
    // Set for a null path too: an answer without a path is still an answer.
    fEmpty = false;
}

cURLInfo* cURLInfo::FromHandle(OS_Movie_URLInfoRecord handle) {
    if (handle == nullptr) return nullptr;
    return dynamic_cast<cURLInfo*>(reinterpret_cast<cBasicClass*>(handle));
}
