// What the schedule's table asks its data source about a row, to colour it.
#pragma once

namespace playout {

class ScheduleRowStatus {
public:
    virtual ~ScheduleRowStatus() = default;
    virtual bool isPlaying(int row) const = 0;
    virtual bool isWrongLine(int row) const = 0;
};

}  // namespace playout
