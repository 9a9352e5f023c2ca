#pragma once
// The engine's own clip input of an audio track: compressed frames come from the track's frame
// queue pair (filled by the clip's reader), the sound track's coding from the clip's source.
#include "cAudioClipInput.h"

class cAVFrameQueue;
class cTrack_Class;

class cAudioFrameQueueInput : public cAudioClipInput {
public:
    // How the coding of a clip's sound track is learnt (from the concrete data source); false
    // for a clip without a sound track.
    using SoundParametersProc = bool (*)(cDataSource* source, platform::movie::CodecParameters* params);

    explicit cAudioFrameQueueInput(cTrack_Class* track, SoundParametersProc parameters = nullptr)
        : fTrack(track), fParameters(parameters) {}

    void setSoundParametersProc(SoundParametersProc parameters) { fParameters = parameters; }

    bool hasSound(cDataSource* source) override;
    bool getCodecParameters(cDataSource* source, platform::movie::CodecParameters* params) override;
    bool nextFrame(cNode_Thread* thread, cDataSource* source, cAudioClipFrame* frame, bool* last) override;
    void releaseFrame(cDataSource* source, cAudioClipFrame* frame) override;
    void wake(cDataSource* source) override;

private:
    cAVFrameQueue* QueueOf(cDataSource* source) const;

    cTrack_Class* fTrack;
    SoundParametersProc fParameters;
};
