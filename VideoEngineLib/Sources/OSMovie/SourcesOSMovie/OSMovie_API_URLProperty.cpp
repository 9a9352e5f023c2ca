// The clip-description setters the application calls from its next-clip callback. Each one
// accepts only the description that the engine is filling on the calling thread right now;
// any other handle (null, another kind of object, a description outside a pull) gives 33502.
#include "OSMovie.h"
#include "OSMovie_APIGuard.h"
#include "OSMovie_APIHooks.h"
#include "cOSMovie_Class.h"
#include "cTrack_Class.h"
#include "cURLInfo.h"

namespace {

// Shared path of the setters that store something: find the description, run the body on it,
// answer 0. The body returns nothing, so a setter cannot report that it disliked a value; only a
// bad handle or a failure thrown inside gives another status. The body runs before this returns,
// which is why the setters can capture their arguments by reference.
template <class Body>
int32_t WithDescription(const char* entryPoint, OS_Movie_URLInfoRecord handle, Body&& body) noexcept {
    return OS_API_Guard(entryPoint, [&]() -> int32_t {
        cOSMovie_Class* owner = nullptr;
        // The lookup's list lock is released again when it returns. What keeps the description
        // reserved for this thread while the body runs is the URL lock, which the calling thread
        // already holds during the pull. A second thread using the same handle in that time is
        // turned away, because the lock is not its own.
        cURLInfo* description = OS_Movie_DescriptionBeingFilled(handle, &owner);
        if (description == nullptr) return kOS_Movie_BadHandleError;
        // The owner is non-null whenever a description was found. SetSharedTrack compares against
        // it; the other bodies leave it unnamed.
        body(description, owner);
        return 0;
    });
}

}  // namespace

// The pointer goes to the description as it came, without a null test at this level.
extern "C" int32_t OS_Movie_URLProperty_SetPath(OS_Movie_URLInfoRecord info, const char* path) {
    return WithDescription("OS_Movie_URLProperty_SetPath", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetPath(path); });
}

extern "C" int32_t OS_Movie_URLProperty_SetReference(OS_Movie_URLInfoRecord info, OS_Movie_ClipReference reference) {
    return WithDescription("OS_Movie_URLProperty_SetReference", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetReference(reference); });
}

// In and out point travel as one pair, so changing just one of them means handing over the other
// again.
extern "C" int32_t OS_Movie_URLProperty_SetInOut(OS_Movie_URLInfoRecord info, double inPoint, double outPoint) {
    return WithDescription("OS_Movie_URLProperty_SetInOut", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetInOut(inPoint, outPoint); });
}

// The info handle is judged first: outside a pull the answer is 33502 and the track handle is not
// even looked at.
extern "C" int32_t OS_Movie_URLProperty_SetSharedTrack(OS_Movie_URLInfoRecord info, OS_TrackRecord track) {
    return WithDescription("OS_Movie_URLProperty_SetSharedTrack", info, [&](cURLInfo* d, cOSMovie_Class* owner) {
        // A handle that is no track of this engine object is stored as none.
        cTrack_Class* shared = cTrack_Class::FromHandle(track);
        // A track can be shared only within one engine object. With a track of engine object B
        // given during a pull of A, null is stored and the call still returns 0, so the status
        // does not tell the caller that the track was dropped.
        if (shared != nullptr && shared->getMovie() != owner) shared = nullptr;
        d->SetSharedTrack(shared);
    });
}

// Takes the flag's value, so a later call in the same pull can hand over the opposite setting,
// unlike the setters that have no argument.
extern "C" int32_t OS_Movie_URLProperty_SetCutAudioWhenVideoTracksEnds(OS_Movie_URLInfoRecord info, bool cut) {
    return WithDescription("OS_Movie_URLProperty_SetCutAudioWhenVideoTracksEnds", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetCutAudioWhenVideoTracksEnds(cut); });
}

extern "C" int32_t OS_Movie_URLProperty_SetForceSynchronizationAtStart(OS_Movie_URLInfoRecord info, bool force) {
    return WithDescription("OS_Movie_URLProperty_SetForceSynchronizationAtStart", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetForceSynchronizationAtStart(force); });
}

// Takes no value, and none of the setters here is its opposite, so the callback should call it
// only once it has decided.
extern "C" int32_t OS_Movie_URLProperty_SetNoMoreURLs(OS_Movie_URLInfoRecord info) {
    return WithDescription("OS_Movie_URLProperty_SetNoMoreURLs", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetNoMoreURLs(); });
}

extern "C" int32_t OS_Movie_URLProperty_SetVolume(OS_Movie_URLInfoRecord info, float volume) {
    return WithDescription("OS_Movie_URLProperty_SetVolume", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetVolume(volume); });
}

// The type is a plain number at this level and reaches the description without a range check here.
extern "C" int32_t OS_Movie_URLProperty_SetStopType(OS_Movie_URLInfoRecord info, int32_t stopType) {
    return WithDescription("OS_Movie_URLProperty_SetStopType", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetStopType(stopType); });
}

// Both indexes are handed over together; there is no call that sets only the second one.
extern "C" int32_t OS_Movie_URLProperty_SetAudioTrackIndex(OS_Movie_URLInfoRecord info, int32_t index1,
                                                           int32_t index2) {
    return WithDescription("OS_Movie_URLProperty_SetAudioTrackIndex", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetAudioTrackIndex(index1, index2); });
}

// The counterpart of SetAudioTrackIndex that names the two tracks by language instead of by index.
// It goes to a separate method of the description, again with both values in one call.
extern "C" int32_t OS_Movie_URLProperty_SetAudioTrackByLanguage(OS_Movie_URLInfoRecord info, OS_Language_ID language1,
                                                                OS_Language_ID language2) {
    return WithDescription("OS_Movie_URLProperty_SetAudioTrackByLanguage", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetAudioTrackByLanguage(language1, language2); });
}

extern "C" int32_t OS_Movie_URLProperty_SetVideoTrackIndex(OS_Movie_URLInfoRecord info, int32_t index) {
    return WithDescription("OS_Movie_URLProperty_SetVideoTrackIndex", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetVideoTrackIndex(index); });
}

// A one-way switch: the call itself is the setting, and no setter here takes it back.
extern "C" int32_t OS_Movie_URLProperty_IgnoreWhenWrong(OS_Movie_URLInfoRecord info) {
    return WithDescription("OS_Movie_URLProperty_IgnoreWhenWrong", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetIgnoreWhenWrong(); });
}

// One-way as well, with no flag to pass and no opposite among these setters.
extern "C" int32_t OS_Movie_URLProperty_DontWaitForMeToStart(OS_Movie_URLInfoRecord info) {
    return WithDescription("OS_Movie_URLProperty_DontWaitForMeToStart", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetDontWaitForMeToStart(); });
}

// The four values are signed 16-bit, so they must lie within -32768 to 32767. A larger int is
// narrowed at the call, before this code sees it: 40000 arrives as -25536.
extern "C" int32_t OS_Movie_URLProperty_SetScaleVideo(OS_Movie_URLInfoRecord info, int16_t horizontal,
                                                      int16_t vertical, int16_t width, int16_t height) {
    return WithDescription("OS_Movie_URLProperty_SetScaleVideo", info, [&](cURLInfo* d, cOSMovie_Class*) {
        d->SetScaleVideo(horizontal, vertical, width, height);
    });
}

// The four components are signed 16-bit too, and go on in the order given, with no conversion
// here.
extern "C" int32_t OS_Movie_URLProperty_SetStopColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2, int16_t c3,
                                                     int16_t c4) {
    return WithDescription("OS_Movie_URLProperty_SetStopColor", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetStopColor(c1, c2, c3, c4); });
}

// Handled like the stop colour but stored through its own method, so setting one colour does not
// pass through the other's setter.
extern "C" int32_t OS_Movie_URLProperty_SetBackgroundColor(OS_Movie_URLInfoRecord info, int16_t c1, int16_t c2,
                                                           int16_t c3, int16_t c4) {
    return WithDescription("OS_Movie_URLProperty_SetBackgroundColor", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetBackgroundColor(c1, c2, c3, c4); });
}

// The enumeration value is forwarded as it is; this level does not test that it is one of the
// named orders.
extern "C" int32_t OS_Movie_URLProperty_SetVideoFieldOrder(OS_Movie_URLInfoRecord info,
                                                           OS_Video_FieldOrder fieldOrder) {
    return WithDescription("OS_Movie_URLProperty_SetVideoFieldOrder", info,
                           [&](cURLInfo* d, cOSMovie_Class*) { d->SetVideoFieldOrder(fieldOrder); });
}

// The engine reads the picture and sound formats from the movie file itself; these two are kept
// for applications that still hand them over, and look at nothing.
extern "C" int32_t OS_Movie_URLProperty_SetVideoImageDescriptionHandle(OS_Movie_URLInfoRecord, void*) { return 0; }

// Since the handle is not looked up, the answer is 0 even outside a pull, where the setters that
// store something give 33502. A 0 from here therefore says nothing about the handle.
extern "C" int32_t OS_Movie_URLProperty_SetSoundDescriptionV1Handle(OS_Movie_URLInfoRecord, void*) { return 0; }
