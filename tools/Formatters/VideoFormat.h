#pragma once
// Frame-accurate timecode (hours, minutes, seconds and frames) over times in seconds, frame rates
// in frames per second and signed 64-bit frame counts. The nominal frame count of a second is the
// rate rounded up (N, 30 for 29.97).
//
// Drop-frame counting drops 2 x N / 30 frame numbers at the start of every minute but each tenth
// (two at 29.97, four at 59.94), and applies only where N is a multiple of 30; at any other rate
// the drop flag changes nothing, the separator included.
#include <QString>

#include <cstdint>

namespace tools {

class VideoFormat {
public:
    // The frame count of a span: N frames a whole second plus the frames of the fraction, less
    // the dropped ones.
    static std::int64_t frameNumberWithDurationInSeconds(double seconds, double frameRate, bool dropFrame);
    // The frame number that drop-frame timecode shows for a count of frames.
    static std::int64_t modifiedFrameNumberWithFrameNumber(std::int64_t frameNumber, double frameRate,
                                                          bool dropFrame);
    static double durationInSecondsWithFrameNumber(std::int64_t frameNumber, double frameRate, bool dropFrame);
    // "HH:MM:SS:FF", or "HH:MM:SS;FF" where frames are dropped; hours wrap at 24.
    static QString timeCodeStringWithSeconds(double seconds, double frameRate, bool dropFrame);
    // The timecode of the span from the first time to the second.
    static QString durationTimeCodeStringWithBetween(double firstTimeInSeconds, double secondTimeInSeconds,
                                                     double frameRate, bool dropFrame);
    // The decimal digits of the text, split by their count into hours, minutes, seconds and
    // frames (one to eight digits; any other count is 0). No frames are dropped.
    static std::int64_t frameNumberWithString(const QString& text, double framesPerSecond, bool dropFrame);
    static double durationInSecondsWithString(const QString& text, double framesPerSecond, bool dropFrame);

    // N: the frame rate rounded up; 0 for a rate that is not a positive finite number.
    static std::int64_t nominalFramesPerSecond(double frameRate);
    // The frame numbers dropped at the start of a minute: 2 x N / 30 when N is a multiple of 30,
    // otherwise 0.
    static std::int64_t droppedFramesPerMinute(double frameRate);
};

}  // namespace tools
