#pragma once
// What a video output asks of its caption source (the closed-caption track node implements it).
// The output knows the source by this interface only, and the source knows no output.
struct CCParams;

class cClosedCaptionFrameSource {
public:
    virtual ~cClosedCaptionFrameSource() = default;
    // The next frame's caption record, or null; given back with ReleaseClosedCaptionFrame.
    virtual CCParams* GetClosedCaptionFrame() = 0;
    virtual void ReleaseClosedCaptionFrame(CCParams* record) = 0;
    // The card asks for a slot it shows black before the session's first frame: the source
    // learns that its clip is waited for, and hands out no record (the first record of a
    // session goes with the first frame).
    virtual void NoteBlackSlot() {}
    // The card's frame duration, in units of its clock, and the clock's units per second: the
    // output hands them on when the source is connected to an open card and whenever it opens
    // its card, before it tells the source whether the card takes captions. A source paces its
    // records by them (one record per output frame).
    virtual void SetVideoOutputTiming(double /*frameDuration*/, double /*clockScale*/) {}
};
