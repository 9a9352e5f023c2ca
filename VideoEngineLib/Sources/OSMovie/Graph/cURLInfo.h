/*
 * Carries one clip's settings from the application to the engine. The setters store values as
 * given, without range checks, and the getters read them back; Reset restores the defaults so that
 * nothing but the picture rectangle passes from one clip to the next. The record has no lock or
 * atomic fields, so filling and reading must not overlap between threads. Only the path is copied
 * into memory the record owns.
 */
#pragma once
// The clip description the application fills in its next-clip callback. One scratch record
// per engine object, reset to its defaults before every pull.
#include <cstdint>

#include "OSMovie.h"
#include "cBasicClass.h"

class cTrack_Class;

// Four signed 16-bit values: a picture rectangle (horizontal position, vertical position,
// width, height) or a colour, in the order the application gives them.
struct OS_ClipQuad {
    // The members have no names, so the meaning of each index depends on the use: for a rectangle
    // v[2] is the width, for a colour it is the third value given.
    int16_t v[4];
};

class cURLInfo : public cBasicClass {
public:
    cURLInfo();
    ~cURLInfo() override;

    // Back to the defaults; the picture rectangle is kept.
    void Reset();

    // Frees the previous path and stores a copy (or none); the record is no longer empty.
    void SetPath(const char* path);
    // Stored as an opaque value and handed back unchanged; the record does not free it.
    void SetReference(OS_Movie_ClipReference reference) { fReference = reference; }
    void SetInOut(double inPoint, double outPoint) {
        fInPoint = inPoint;
        fOutPoint = outPoint;
    }
    // Keeps the bare pointer and takes no reference, so the track must outlive its use through
    // this record.
    void SetSharedTrack(cTrack_Class* track) { fSharedTrack = track; }
    void SetCutAudioWhenVideoTracksEnds(bool cut) { fCutAudioWhenVideoTracksEnds = cut; }
    void SetForceSynchronizationAtStart(bool force) { fForceSynchronizationAtStart = force; }
    // One-way until Reset, and it leaves the empty flag alone: a record can be empty and still say
    // that no more clips follow.
    void SetNoMoreURLs() { fNoMoreURLs = true; }
    void SetVolume(float volume) { fVolume = volume; }
    void SetStopType(int32_t stopType) { fStopType = stopType; }
    // Both indices are replaced together; -1, the default, stands for no index chosen.
    void SetAudioTrackIndex(int32_t index1, int32_t index2) {
        fAudioTrackIndex1 = index1;
        fAudioTrackIndex2 = index2;
    }
    // Kept apart from the track indices: setting languages does not clear an index, so a reader
    // may find both set.
    void SetAudioTrackByLanguage(OS_Language_ID language1, OS_Language_ID language2) {
        fAudioLanguage1 = language1;
        fAudioLanguage2 = language2;
    }
    void SetVideoTrackIndex(int32_t index) { fVideoTrackIndex = index; }
    // Can only be switched on; Reset switches it off for the next clip.
    void SetIgnoreWhenWrong() { fIgnoreWhenWrong = true; }
    void SetDontWaitForMeToStart() { fDontWaitForMeToStart = true; }
    // Stores the rectangle and turns scaling on in one call; for example 10, 20, 640, 360 places a
    // 640 by 360 picture at 10, 20.
    void SetScaleVideo(int16_t h, int16_t v, int16_t width, int16_t height) {
        fPictureRect = OS_ClipQuad{{h, v, width, height}};
        fScaleVideo = true;
    }
    void SetVideoFieldOrder(OS_Video_FieldOrder order) { fFieldOrder = order; }
    void SetStopColor(int16_t a, int16_t b, int16_t c, int16_t d) { fStopColor = OS_ClipQuad{{a, b, c, d}}; }
    void SetBackgroundColor(int16_t a, int16_t b, int16_t c, int16_t d) {
        fBackgroundColor = OS_ClipQuad{{a, b, c, d}};
    }

    // Points into the record's own memory and is valid until the next SetPath, Reset or
    // destruction. It can be null even when the record is not empty.
    const char* GetPath() const { return fPath; }
    bool IsEmpty() const { return fEmpty; }
    bool HasNoMoreURLs() const { return fNoMoreURLs; }
    double GetInPoint() const { return fInPoint; }
    double GetOutPoint() const { return fOutPoint; }
    OS_Movie_ClipReference GetReference() const { return fReference; }
    float GetVolume() const { return fVolume; }
    cTrack_Class* GetSharedTrack() const { return fSharedTrack; }
    int32_t GetStopType() const { return fStopType; }
    int32_t GetAudioTrackIndex1() const { return fAudioTrackIndex1; }
    int32_t GetAudioTrackIndex2() const { return fAudioTrackIndex2; }
    OS_Language_ID GetAudioLanguage1() const { return fAudioLanguage1; }
    OS_Language_ID GetAudioLanguage2() const { return fAudioLanguage2; }
    int32_t GetVideoTrackIndex() const { return fVideoTrackIndex; }
    bool GetIgnoreWhenWrong() const { return fIgnoreWhenWrong; }
    bool GetDontWaitForMeToStart() const { return fDontWaitForMeToStart; }
    bool GetScaleVideo() const { return fScaleVideo; }
    // Look at GetScaleVideo first: Reset turns scaling off but keeps the numbers, so they may
    // belong to an earlier clip.
    const OS_ClipQuad& GetPictureRect() const { return fPictureRect; }
    OS_Video_FieldOrder GetVideoFieldOrder() const { return fFieldOrder; }
    bool GetCutAudioWhenVideoTracksEnds() const { return fCutAudioWhenVideoTracksEnds; }
    bool GetForceSynchronizationAtStart() const { return fForceSynchronizationAtStart; }
    const OS_ClipQuad& GetStopColor() const { return fStopColor; }
    const OS_ClipQuad& GetBackgroundColor() const { return fBackgroundColor; }

    // The C interface's handle for this record, and back (null for a wrong object).
    OS_Movie_URLInfoRecord GetHandle() { return reinterpret_cast<OS_Movie_URLInfoRecord>(static_cast<cBasicClass*>(this)); }
    static cURLInfo* FromHandle(OS_Movie_URLInfoRecord handle);

private:
    char* fPath = nullptr;
    // Only SetPath clears it; filling in other settings leaves the record empty.
    bool fEmpty = true;
    bool fNoMoreURLs = false;
    double fInPoint = 0.0;
    double fOutPoint = 0.0;
    OS_Movie_ClipReference fReference = nullptr;
    // 1.0 leaves the level unchanged as a factor.
    float fVolume = 1.0f;
    cTrack_Class* fSharedTrack = nullptr;
    int32_t fStopType = 0;
    int32_t fAudioTrackIndex1 = -1;
    int32_t fAudioTrackIndex2 = -1;
    OS_Language_ID fAudioLanguage1 = -1;
    OS_Language_ID fAudioLanguage2 = -1;
    int32_t fVideoTrackIndex = 0;
    bool fIgnoreWhenWrong = false;
    bool fDontWaitForMeToStart = false;
    bool fScaleVideo = false;
    OS_ClipQuad fPictureRect{};
    OS_Video_FieldOrder fFieldOrder = 0;
    bool fCutAudioWhenVideoTracksEnds = false;
    bool fForceSynchronizationAtStart = false;
    OS_ClipQuad fStopColor{};
    OS_ClipQuad fBackgroundColor{};
};
