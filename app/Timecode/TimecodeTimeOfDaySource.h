#pragma once
// The timecode source as the playlist documents' time of day for their timecode auto-start.
#include "DocumentServices.h"
#include "TimecodeSource.h"

class TimecodeTimeOfDaySource final : public playout::TimeOfDaySource {
public:
    explicit TimecodeTimeOfDaySource(const TimecodeSource& source) : mSource(source) {}
    double currentTimeCode() const override { return mSource.currentTimeCode(); }

private:
    const TimecodeSource& mSource;
};
