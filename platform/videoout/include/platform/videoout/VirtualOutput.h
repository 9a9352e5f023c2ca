#pragma once
// The clock of "Virtual Output" sessions. Frame-locked, the default, is the mode's exact rate on
// the host clock, as a card would run. Free-running is for measuring how fast the engine can
// play: every reading of the clock is exactly one frame later than the one before, whatever the
// host time, so an output loop paced by the card never waits for a slot.
namespace platform::videoout {

enum class VirtualClock { frameLocked, freeRunning };

// Process-wide; a session takes the clock chosen when it begins.
void setVirtualOutputClock(VirtualClock clock);
VirtualClock virtualOutputClock();

}  // namespace platform::videoout
