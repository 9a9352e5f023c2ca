#pragma once

namespace platform::system {

// How many seconds of host time one second of the virtual devices' clocks lasts ("Virtual
// Output", "Movie File Output", "Virtual Audio Output", "WAV File Output"): 1, unless the
// environment variable CORVANE_DEVICE_CLOCK_SCALE gives a number from 1 to 100. A slowed clock
// plays every frame and sample exactly as in real time, only spread over more host time: the
// test fixtures set it so that what goes out in which slot does not depend on how busy the
// host is. Read once per process; only the devices read it.
double deviceClockScale();

}  // namespace platform::system
