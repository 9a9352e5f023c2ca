#pragma once
// LTC test signals made by libltc's encoder: 16-bit samples from its 8-bit ones as (v - 128) x 256,
// or a square wave of a chosen amplitude; with the timecode of every frame as it was encoded.
#include <ltc.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "TimingUtilities.h"

namespace ltctest {

struct Signal {
    std::vector<std::int16_t> samples;
    std::vector<TimeCodeTime> frames;  // in signal order
};

inline LTC_TV_STANDARD standardFor(double fps) {
    if (fps < 24.5) return LTC_TV_FILM_24;
    if (fps < 27.5) return LTC_TV_625_50;
    return LTC_TV_525_60;
}

// `count` frames from `start`; fps 29.97 encodes drop frame. squareAmplitude 0 keeps libltc's
// shaped signal; otherwise the signal is a square wave of that amplitude (no rise time).
inline Signal make(double rate, double fps, int count, TimeCodeTime start, int squareAmplitude = 0) {
    Signal s;
    LTCEncoder* e = ltc_encoder_create(rate, fps, standardFor(fps), 0);
    if (squareAmplitude != 0) ltc_encoder_set_filter(e, 0);
    SMPTETimecode t{};
    t.timezone[0] = '+';
    t.timezone[1] = t.timezone[2] = t.timezone[3] = t.timezone[4] = '0';
    t.hours = start.hours;
    t.mins = start.minutes;
    t.secs = start.seconds;
    t.frame = start.frames;
    ltc_encoder_set_timecode(e, &t);
    std::vector<ltcsnd_sample_t> buffer(ltc_encoder_get_buffersize(e));
    for (int i = 0; i < count; ++i) {
        ltc_encoder_get_timecode(e, &t);
        s.frames.push_back({t.hours, t.mins, t.secs, t.frame});
        ltc_encoder_encode_frame(e);
        const int n = ltc_encoder_copy_buffer(e, buffer.data());
        for (int k = 0; k < n; ++k) {
            const int v = buffer[static_cast<std::size_t>(k)] - 128;
            if (squareAmplitude == 0) s.samples.push_back(static_cast<std::int16_t>(v * 256));
            else s.samples.push_back(static_cast<std::int16_t>(v > 0 ? squareAmplitude : (v < 0 ? -squareAmplitude : 0)));
        }
        ltc_encoder_inc_timecode(e);
    }
    ltc_encoder_free(e);
    return s;
}

inline bool same(const TimeCodeTime& a, const TimeCodeTime& b) {
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds && a.frames == b.frames;
}

}  // namespace ltctest
