// The C interface of the video standards, the output device list, the compositor and the graph
// connections.
#include "OSMovie.h"
#include "OSMovie_APIGuard.h"
#include "cNode_Graph.h"
#include "cNode_VideoAlphaCompose.h"
#include "cOSMovie_Class.h"
#include "cVideoDevices_List.h"

extern "C" int32_t OS_Output_AddOutputVideoStandard(const char* standardName, OS_Video_PixelFormat pixelFormat,
                                                    int32_t code) {
    if (standardName == nullptr) return kOS_Movie_VideoStandardError;  // a standard is known by its name
    // The standard is recorded through a static call, so no engine object has to exist yet.
    return OS_API_Guard("OS_Output_AddOutputVideoStandard", [&]() {
        return cVideoDevices_List::RegisterStandardCode(standardName, pixelFormat, code);
    });
}

extern "C" int32_t OS_Output_BuildVideoInfo(void) {
    return OS_API_Guard("OS_Output_BuildVideoInfo", [&]() { return cVideoDevices_List::Build(); });
}

extern "C" int32_t OS_Output_ReleaseVideoInfo(void) {
    // Unlike the audio counterpart, the list's own status is passed on here, so a caller can get a
    // non-zero answer without anything being thrown.
    return OS_API_Guard("OS_Output_ReleaseVideoInfo", [&]() { return cVideoDevices_List::Release(); });
}

// Both name buffers are served with the one capacity value, so it must hold for the smaller of the
// two. A capacity of 1 still reaches the list; 0 or a negative value is answered before it.
extern "C" int32_t OS_Output_GetVideoInfo(int32_t n, const char* standardName, char* outputName, char* modeName,
                                          OS_Video_PixelFormat pixelFormat, int32_t capacity) {
    // Nowhere to write the names: there is nothing to hand out.
    if (standardName == nullptr || outputName == nullptr || modeName == nullptr || capacity < 1)
        return kVideoDeviceNotFoundError;
    return OS_API_Guard("OS_Output_GetVideoInfo", [&]() {
        return cVideoDevices_List::getDeviceName(n, standardName, outputName, modeName, pixelFormat, capacity);
    });
}

// The direction matters: the second node becomes a source of the first. Both handles are resolved
// before anything is linked, so one bad handle leaves the graph as it was.
extern "C" int32_t OS_GraphNode_AddSource(OS_GraphNodeRecord nodeHandle, OS_GraphNodeRecord sourceHandle) {
    return OS_API_Guard("OS_GraphNode_AddSource", [&]() -> int32_t {
        cNode_Graph* node = cNode_Graph::FromHandle(nodeHandle);
        cNode_Graph* source = cNode_Graph::FromHandle(sourceHandle);
        if (node == nullptr || source == nullptr) return kOS_Movie_BadHandleError;
        return node->AddSource(source);
    });
}

// Follows the same steps as the creation of an audio output, but counts against kMaxGraphNodes and
// registers through AddGraph: clear the result, resolve the engine object, test the limit,
// construct, register, hand out the handle.
extern "C" int32_t OS_GraphNode_CreateAlphaCompose(OS_MovieRecord movieHandle, OS_GraphNodeRecord* nodeOut) {
    if (nodeOut == nullptr) return kOS_Movie_BadHandleError;
    *nodeOut = nullptr;
    return OS_API_Guard("OS_GraphNode_CreateAlphaCompose", [&]() -> int32_t {
        cOSMovie_Class* movie = cOSMovie_Class::FromHandle(movieHandle);
        if (movie == nullptr) return kOS_Movie_BadHandleError;
        // Tested first so that no node is constructed for an engine object that has reached its
        // limit.
        if (movie->getGraphNodeCount() >= cOSMovie_Class::kMaxGraphNodes) return kOS_Movie_TooManyGraphNodesError;
        auto* node = new cNode_VideoAlphaCompose(movie);
        const int32_t status = movie->AddGraph(node);
        if (status != 0) {
            // Without this a refused node would stay allocated with no handle to reach it by.
            // *nodeOut is still null at this point.
            cBasicClass::Detach(node);
            return status;
        }
        *nodeOut = node->GetHandle();
        return 0;
    });
}
