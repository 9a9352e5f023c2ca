#pragma once
// What the audio decode thread needs from the clip it decodes: the sound track's coding and its
// compressed frames, in order. The engine's own form reads them from the track's frame queue
// pair; a test can feed frames straight from a file.
#include <cstdint>

#include "platform/movie/CodecParameters.h"

class cDataSource;
class cNode_Thread;

// One compressed frame lent to the decoder until it is given back.
struct cAudioClipFrame {
    const void* data = nullptr;
    uint32_t size = 0;
    double duration = 0.0;   // seconds
    void* handle = nullptr;  // the input's own record of the frame
};

class cAudioClipInput {
public:
    virtual ~cAudioClipInput() = default;

    // False for a clip without a sound track to decode (it plays silence).
    virtual bool hasSound(cDataSource* source) = 0;
    // The sound track's coding; false when it is not known.
    virtual bool getCodecParameters(cDataSource* source, platform::movie::CodecParameters* params) = 0;
    // The next frame of the clip, waiting (with a time bound, re-checking `thread`'s stop) for
    // the reader. False when no frame came; *last is set with the clip's last frame. Also false
    // while the clip's start is held back by the heap and its sound is not ready yet (see
    // cDataSource::isStartHeldBackByHeap): the sound is then ready with what is decoded, and the
    // frame is asked for again.
    virtual bool nextFrame(cNode_Thread* thread, cDataSource* source, cAudioClipFrame* frame, bool* last) = 0;
    // Gives a frame back (its bytes may be freed now).
    virtual void releaseFrame(cDataSource* source, cAudioClipFrame* frame) = 0;
    // Wakes a decode thread that waits in nextFrame.
    virtual void wake(cDataSource* source) = 0;
};
