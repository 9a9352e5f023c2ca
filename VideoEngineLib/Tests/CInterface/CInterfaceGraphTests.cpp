// The controller's whole graph made through the C interface with the engine's own tracks and
// nodes ("Virtual Output", "Virtual Audio Output"): the video output, its keyer settings, the
// compositor, and the output and graph-node limits.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "OSMovie.h"
#include "cNode_VideoOutput.h"
#include "cOSMovie_Class.h"

using namespace enginetest;

// The steps depend on each other: the video standard and the device lists come first, then the
// tracks and nodes are joined into a graph and checked, then the handle checks run against those
// live objects. The limit tests come last because they fill the engine object up.
TEST(CInterfaceGraph, TheControllersGraphWithTheEnginesOwnClasses) {
    LogCapture logs;
    OS_MovieRecord movie = nullptr;
    for (OS_Video_PixelFormat pf : {1, 2}) ASSERT_EQ(OS_Output_AddOutputVideoStandard("SD 50Hz (PAL)", pf, 1), 0);
    ASSERT_EQ(OS_Output_BuildVideoInfo(), 0);
    ASSERT_EQ(OS_Output_BuildAudioInfo(), 0);
    char output[256];
    char mode[256];
    // The two buffers filled here are passed unchanged to the later CreateVideoNode calls. A
    // single size goes in for both, so output and mode must stay equally long.
    ASSERT_EQ(OS_Output_GetVideoInfo(1, "SD 50Hz (PAL)", output, mode, 1, sizeof output), 0);
    // The process-wide state of a first engine object (the uncached-read lock) is made once.
    ASSERT_EQ(OS_Movie_Create(&movie, 6, 1.0, 2.0, 0, 0, 0, 0.0, 0, nullptr), 0);
    OS_Movie_Delete(&movie);
    // Read after the first engine object is gone, so that process-wide state it left behind is
    // already in the baseline and the comparison at the end sees just what this graph made.
    const int32_t pointersBefore = gPointer_Count;
    ASSERT_EQ(OS_Movie_Create(&movie, 100, 0.4, 5.0, 4194304, 26214400, 15, 2.0, 8192, nullptr), 0);

    // In the controller's order: tracks, their nodes, audio outputs, the video output, the
    // compositor and its sources, the video output's sources, the check.
    const auto addTrack = [&](int32_t type, OS_TrackRecord synchronizedWith) {
        // The lambda returns a value, and the fatal ASSERT macros work only in functions returning
        // void, hence EXPECT here. The callbacks are null because this test builds and checks the
        // graph but does not start it.
        OS_TrackRecord track = nullptr;
        EXPECT_EQ(OS_Movie_AddTrack(movie, type, nullptr, nullptr, nullptr, 1, synchronizedWith, &track), 0);
        EXPECT_NE(track, nullptr);
        return track;
    };
    OS_TrackRecord video = addTrack(kOS_Movie_TrackType_Video, nullptr);
    OS_TrackRecord captions = addTrack(kOS_Movie_TrackType_ClosedCaptions, video);
    OS_GraphNodeRecord captionNode = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(captions, &captionNode), 0);
    OS_TrackRecord audio1 = addTrack(kOS_Movie_TrackType_Audio, video);
    OS_GraphNodeRecord audioNode = nullptr, audioOutput = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(audio1, &audioNode), 0);
    ASSERT_EQ(OS_Output_CreateAudioNode(movie, "Virtual Audio Output", 1, &audioOutput), 0);
    EXPECT_EQ(OS_GraphNode_AddSource(audioOutput, audioNode), 0);
    OS_TrackRecord logo = addTrack(kOS_Movie_TrackType_Logo, video);
    OS_GraphNodeRecord videoNode = nullptr, logoNode = nullptr, videoOutput = nullptr, compositor = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(video, &videoNode), 0);
    ASSERT_EQ(OS_Output_CreateVideoNode(movie, "SD 50Hz (PAL)", output, mode, 1, 0, &videoOutput), 0);
    ASSERT_NE(videoOutput, nullptr);
    ASSERT_EQ(OS_Track_CreateNode(logo, &logoNode), 0);
    ASSERT_NE(logoNode, nullptr);
    ASSERT_EQ(OS_GraphNode_CreateAlphaCompose(movie, &compositor), 0);
    ASSERT_NE(compositor, nullptr);
    EXPECT_EQ(OS_GraphNode_AddSource(compositor, videoNode), 0);
    EXPECT_EQ(OS_GraphNode_AddSource(compositor, logoNode), 0);
    EXPECT_EQ(OS_GraphNode_AddSource(videoOutput, compositor), 0);
    ASSERT_NE(captionNode, nullptr);
    // Primed with a real node, so that finding null afterwards proves that the successful check
    // wrote to the variable.
    OS_GraphNodeRecord failing = videoNode;
    EXPECT_EQ(OS_Movie_CheckGraphNodes(movie, &failing), 0);
    EXPECT_EQ(failing, nullptr);
    // The two outputs are audioOutput and videoOutput, and the one graph node is the compositor.
    // The nodes made from the four tracks appear in neither count.
    EXPECT_EQ(cOSMovie_Class::FromHandle(movie)->getOutputCount(), 2);
    EXPECT_EQ(cOSMovie_Class::FromHandle(movie)->getGraphNodeCount(), 1);

    // The keyer settings reach the video output only.
    auto* card = dynamic_cast<cNode_VideoOutput*>(cNode_Graph::FromHandle(videoOutput));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(OS_Output_Video_SetAlphaKeyingMode(videoOutput, 3), 0);
    EXPECT_EQ(OS_Output_Video_SetAudioSourceFromClip(videoOutput, false), 0);
    // Live objects of other kinds are cast to node handles, next to null. The audio output matters
    // most: it is an output node, yet the video settings must still refuse it.
    for (OS_GraphNodeRecord wrong : {audioOutput, compositor, videoNode, reinterpret_cast<OS_GraphNodeRecord>(movie),
                                     static_cast<OS_GraphNodeRecord>(nullptr)}) {
        EXPECT_EQ(OS_Output_Video_SetAlphaKeyingMode(wrong, 0), kOS_Movie_BadHandleError);
        EXPECT_EQ(OS_Output_Video_SetAudioSourceFromClip(wrong, true), kOS_Movie_BadHandleError);
    }
    OS_GraphNodeRecord none = videoNode;
    EXPECT_EQ(OS_Output_CreateVideoNode(reinterpret_cast<OS_MovieRecord>(video), "SD 50Hz (PAL)", output, mode, 1, 0, &none),
              kOS_Movie_BadHandleError);
    EXPECT_EQ(none, nullptr);
    none = videoNode;
    EXPECT_EQ(OS_GraphNode_CreateAlphaCompose(reinterpret_cast<OS_MovieRecord>(videoOutput), &none),
              kOS_Movie_BadHandleError);
    EXPECT_EQ(none, nullptr);

    // 128 graph nodes and 32 outputs at most: the next one is not made.
    for (int i = 1; i < cOSMovie_Class::kMaxGraphNodes; ++i) {
        // The compositor made earlier is the first graph node, so the loop starts at 1 and adds
        // 127 to reach 128.
        OS_GraphNodeRecord more = nullptr;
        ASSERT_EQ(OS_GraphNode_CreateAlphaCompose(movie, &more), 0);
    }
    none = videoNode;
    EXPECT_EQ(OS_GraphNode_CreateAlphaCompose(movie, &none), kOS_Movie_TooManyGraphNodesError);
    EXPECT_EQ(none, nullptr);
    // Two outputs exist already, so 30 more make 32. They succeed although the graph nodes are at
    // their limit, which shows that the two limits are counted apart.
    for (int i = 2; i < cOSMovie_Class::kMaxOutputs; ++i) {
        OS_GraphNodeRecord more = nullptr;
        ASSERT_EQ(OS_Output_CreateAudioNode(movie, "Virtual Audio Output", 1, &more), 0);
    }
    none = videoNode;
    // The places were filled with audio outputs, yet a video output is refused: both kinds draw on
    // the same limit.
    EXPECT_EQ(OS_Output_CreateVideoNode(movie, "SD 50Hz (PAL)", output, mode, 1, 0, &none), kOS_Movie_TooManyOutputsError);
    EXPECT_EQ(none, nullptr);

    EXPECT_EQ(OS_Movie_Delete(&movie), 0);
    EXPECT_EQ(OS_Movie_Delete_Globals(), 0);
    // The device lists were built before the baseline was read, so they are released after this
    // comparison; releasing them earlier would upset the count.
    EXPECT_EQ(gPointer_Count, pointersBefore) << "everything the graph made is gone";
    EXPECT_EQ(OS_Output_ReleaseAudioInfo(), 0);
    EXPECT_EQ(OS_Output_ReleaseVideoInfo(), 0);
}
