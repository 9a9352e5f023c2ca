// The C interface of the video output node.
#include "OSMovie.h"
#include "OSMovie_APIGuard.h"
#include "cNode_VideoOutput.h"
#include "cOSMovie_Class.h"

namespace {

// A null handle and a node of another kind both come back as null, so one check covers both. The
// handle must still refer to a live object, because the cast reads its runtime type.
cNode_VideoOutput* VideoOutputFromHandle(OS_GraphNodeRecord handle) {
    return dynamic_cast<cNode_VideoOutput*>(cNode_Graph::FromHandle(handle));
}

}  // namespace

extern "C" int32_t OS_Output_CreateVideoNode(OS_MovieRecord movieHandle, const char* standardName,
                                             const char* outputName, const char* modeName,
                                             OS_Video_PixelFormat pixelFormat, OS_Video_AlphaKeyingMode keyingMode,
                                             OS_GraphNodeRecord* nodeOut) {
    // Tested before the guarded body, which writes through the pointer. Clearing the result first
    // means that each later failure leaves the caller with a null node.
    if (nodeOut == nullptr) return kOS_Movie_BadHandleError;
    *nodeOut = nullptr;
    return OS_API_Guard("OS_Output_CreateVideoNode", [&]() -> int32_t {
        cOSMovie_Class* movie = cOSMovie_Class::FromHandle(movieHandle);
        if (movie == nullptr) return kOS_Movie_BadHandleError;
        // Tested before construction, so a movie that already has 32 outputs builds no 33rd node
        // only to drop it.
        if (movie->getOutputCount() >= cOSMovie_Class::kMaxOutputs) return kOS_Movie_TooManyOutputsError;
        auto* node = new cNode_VideoOutput(movie, standardName, outputName, modeName, pixelFormat, keyingMode);
        // On success the movie keeps this pointer and detaches it in its destructor. On failure
        // the reference from new is still held here and has to be given up.
        const int32_t status = movie->AddOutput(node);
        if (status != 0) {
            cBasicClass::Detach(node);
            return status;
        }
        *nodeOut = node->GetHandle();
        return 0;
    });
}

extern "C" int32_t OS_Output_Video_SetAlphaKeyingMode(OS_GraphNodeRecord handle, OS_Video_AlphaKeyingMode keyingMode) {
    return OS_API_Guard("OS_Output_Video_SetAlphaKeyingMode", [&]() -> int32_t {
        cNode_VideoOutput* node = VideoOutputFromHandle(handle);
        if (node == nullptr) return kOS_Movie_BadHandleError;
        node->setAlphaKeyingMode(keyingMode);
        return 0;
    });
}

extern "C" int32_t OS_Output_Video_SetAudioSourceFromClip(OS_GraphNodeRecord handle, bool fromClip) {
    return OS_API_Guard("OS_Output_Video_SetAudioSourceFromClip", [&]() -> int32_t {
        cNode_VideoOutput* node = VideoOutputFromHandle(handle);
        if (node == nullptr) return kOS_Movie_BadHandleError;
        node->setAudioSourceFromClip(fromClip);
        return 0;
    });
}
