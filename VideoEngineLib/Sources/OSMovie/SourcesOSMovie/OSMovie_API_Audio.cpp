// The C interface of the audio devices and the audio output nodes.
#include "OSMovie.h"
#include "OSMovie_APIGuard.h"
#include "cAudioDevices_List.h"
#include "cNode_AudioOutput.h"
#include "cOSMovie_Class.h"

namespace {

// The cast gives null both for a null node and for a graph node that is not an audio output, so
// callers need one test for either case.
cNode_AudioOutput* AudioOutputFromHandle(OS_GraphNodeRecord handle) {
    return dynamic_cast<cNode_AudioOutput*>(cNode_Graph::FromHandle(handle));
}

}  // namespace

extern "C" int32_t OS_Output_BuildAudioInfo(void) {
    return OS_API_Guard("OS_Output_BuildAudioInfo", [&]() { return cAudioDevices_List::Build(); });
}

extern "C" int32_t OS_Output_ReleaseAudioInfo(void) {
    // The list's Release contributes no status: the answer is 0 unless something is thrown inside,
    // which the guard turns into a code.
    return OS_API_Guard("OS_Output_ReleaseAudioInfo", [&]() -> int32_t {
        cAudioDevices_List::Release();
        return 0;
    });
}

extern "C" int32_t OS_Output_GetAudioInfo(int32_t n, char* name, int32_t capacity, int32_t* channelCount) {
    return OS_API_Guard("OS_Output_GetAudioInfo", [&]() {
        return cAudioDevices_List::getDeviceName(n, name, capacity, channelCount);
    });
}

// Makes an output node and registers it with the engine object. *nodeOut is cleared first and
// filled last, so every failure after the null check, a throwing constructor included, leaves it
// null.
extern "C" int32_t OS_Output_CreateAudioNode(OS_MovieRecord movieHandle, const char* deviceName, int32_t channelPair,
                                             OS_GraphNodeRecord* nodeOut) {
    if (nodeOut == nullptr) return kOS_Movie_BadHandleError;
    *nodeOut = nullptr;
    return OS_API_Guard("OS_Output_CreateAudioNode", [&]() -> int32_t {
        cOSMovie_Class* movie = cOSMovie_Class::FromHandle(movieHandle);
        if (movie == nullptr) return kOS_Movie_BadHandleError;
        // Tested before the node is constructed, so a full engine object answers without making
        // one.
        if (movie->getOutputCount() >= cOSMovie_Class::kMaxOutputs) return kOS_Movie_TooManyOutputsError;
        auto* node = new cNode_AudioOutput(movie, deviceName, channelPair);
        const int32_t status = movie->AddOutput(node);
        if (status != 0) {
            // A node the engine object refused is given up here, as its handle is never handed
            // out. After a successful AddOutput there is no Detach: the node stays with the engine
            // object.
            cBasicClass::Detach(node);
            return status;
        }
        *nodeOut = node->GetHandle();
        return 0;
    });
}

extern "C" int32_t OS_Output_Audio_Mute(OS_GraphNodeRecord handle, bool mute) {
    return OS_API_Guard("OS_Output_Audio_Mute", [&]() -> int32_t {
        cNode_AudioOutput* node = AudioOutputFromHandle(handle);
        if (node == nullptr) return kOS_Movie_BadHandleError;
        return node->Mute(mute);
    });
}

extern "C" int32_t OS_Output_Audio_GetAudioDeviceID(OS_GraphNodeRecord handle, uint32_t* deviceID) {
    // Cleared before the handle is looked up, so a caller that ignores the status reads 0 after a
    // failure.
    if (deviceID != nullptr) *deviceID = 0;
    return OS_API_Guard("OS_Output_Audio_GetAudioDeviceID", [&]() -> int32_t {
        cNode_AudioOutput* node = AudioOutputFromHandle(handle);
        if (node == nullptr) return kOS_Movie_BadHandleError;
        // A null deviceID is accepted; the call then only tells whether the handle is an audio
        // output node.
        if (deviceID != nullptr) *deviceID = static_cast<uint32_t>(node->getDeviceNumber());
        return 0;
    });
}
