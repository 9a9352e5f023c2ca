/*
 * Gives a movie track its audio side: it sizes the heap from the movie's audio data rate, makes
 * data sources over the frame queue and creates the decode node on first request. The node takes
 * its frames through fClipInput, which starts as the track's own frame queue input and can be
 * replaced before or after the node exists. Teardown runs the other way, node first and storage
 * last.
 */
#include "cTrack_OSAudio.h"

#include "OSMovie.h"
#include "OSMovieReadAhead.h"
#include "OS_Debug.h"
#include "cAudioDecompressorSource.h"
#include "cDataSource.h"
#include "cNode_AudioTrack.h"
#include "cOSMovieDataSource.h"
#include "cOSMovie_Class.h"

namespace {
// The coding of a clip's chosen sound track (none without a real one, nor from a source that
// has no sound of its own).
bool MovieSoundParameters(cDataSource* source, platform::movie::CodecParameters* params) {
    // The cast gives null for a source of another type, which then counts as having no sound.
    auto* sound = dynamic_cast<cAudioDecompressorSource*>(source);
    const platform::movie::CodecParameters* codec = sound != nullptr ? sound->getSoundCodecParameters() : nullptr;
    if (codec == nullptr) return false;
    *params = *codec;
    return true;
}
}  // namespace

cTrack_OSAudio::cTrack_OSAudio(cOSMovie_Class* movie, OS_Movie_GetNextURLProc getNextURL,
                               OS_Movie_ReleasedURLProc releasedURL, void* referenceValue)
    : cTrack_Class(movie, 2, getNextURL, releasedURL, referenceValue),
      fFrameQueueInput(this, &MovieSoundParameters),
      fClipInput(&fFrameQueueInput) {
    setSubclassByte(0);
    setName("Audio Track");
}

cTrack_OSAudio::~cTrack_OSAudio() { cTrack_OSAudio::Free(); }

// Room for the read-ahead time plus 3 seconds: at 48000 bytes per second and 7 seconds of
// read-ahead, 480000 bytes. A result that is zero, negative or too big for 32 bits gives 0, as
// converting an out-of-range double is undefined.
uint32_t cTrack_OSAudio::HeapSizeFor(uint32_t audioBytesPerSecond) {
    const double bytes = audioBytesPerSecond * (gMaximumReadaHeadTime.load() + 3.0);
    return bytes > 0.0 && bytes < 4294967295.0 ? static_cast<uint32_t>(bytes) : 0u;
}

void cTrack_OSAudio::Allocate() {
    if (isAllocated()) return;
    const uint32_t rate = getMovie() != nullptr ? getMovie()->getAudioDataRate() : 0;
    AllocateHeapAndFrameQueue(HeapSizeFor(rate));
    cTrack_Class::Allocate();
}

void cTrack_OSAudio::Free() {
    // The node's thread decodes from this track's frames, so it is stopped before the heap and
    // queue go.
    if (fNode != nullptr) {
        fNode->Stop();
        OS_DetachAndClear(fNode);
    }
    FreeHeapAndFrameQueue();
    cTrack_Class::Free();
}

int32_t cTrack_OSAudio::CreateTrackNode(cNode_Graph** node) {
    if (fNode == nullptr) {
        auto* audio = new cNode_AudioTrack(this, getMovie() != nullptr ? getMovie()->getAudioBuffer() : 2.0);
        audio->setClipInput(fClipInput);
        fNode = audio;
    }
    if (node != nullptr) *node = fNode;
    return 0;
}

cDataSource* cTrack_OSAudio::CreateDataSource() { return new cOSMovieDataSource(fFrameQueue); }

// Kept in the track too, so that a node created later starts with this input.
void cTrack_OSAudio::setClipInput(cAudioClipInput* input) {
    fClipInput = input;
    if (cNode_AudioTrack* node = getAudioNode()) node->setClipInput(input);
}

cNode_AudioTrack* cTrack_OSAudio::getAudioNode() const { return dynamic_cast<cNode_AudioTrack*>(fNode); }

void cTrack_OSAudio::LogStatus() {
    OS_Debug_Log(">>--  Audio Track start logging status\n");
    cTrack_Class::LogStatus();
    OS_Debug_Log("<<--  Audio Track End logging status\n");
}
