#pragma once
// The audio track of one output pair: its clips are decoded by a cNode_AudioTrack and played by
// the pair's audio output node.
#include <cstdint>

#include "cAudioFrameQueueInput.h"
#include "cTrack_Class.h"

class cAudioClipInput;
class cNode_AudioTrack;

class cTrack_OSAudio : public cTrack_Class {
public:
    cTrack_OSAudio(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL, OS_Movie_ReleasedURLProc releasedURL,
                   void* referenceValue);
    ~cTrack_OSAudio() override;

    using cTrack_Class::LogStatus;

    // The read heap: audio bytes per second x (maximum read-ahead + 3 s), in 128 blocks, and
    // the frame queue pair with the engine's queue-entry count for both types. Raises -41 when
    // either cannot be made.
    void Allocate() override;
    void Free() override;
    // The decode node, once, with the engine's audio buffer seconds.
    int32_t CreateTrackNode(cNode_Graph** node) override;
    // A movie clip source reading into this track's frame queue pair.
    cDataSource* CreateDataSource() override;
    void LogStatus() override;

    // The engine's own input (frames from the frame queue pair); the concrete data source tells
    // it the sound track's coding.
    cAudioFrameQueueInput* getFrameQueueInput() { return &fFrameQueueInput; }
    // Where the node takes each clip's sound from (not owned; the frame queue input by default).
    void setClipInput(cAudioClipInput* input);
    cAudioClipInput* getClipInput() const { return fClipInput; }
    cNode_AudioTrack* getAudioNode() const;

    // Bytes of the read heap for an engine's audio data rate.
    static uint32_t HeapSizeFor(uint32_t audioBytesPerSecond);

private:
    cAudioFrameQueueInput fFrameQueueInput;
    cAudioClipInput* fClipInput;
};
