#pragma once
// "Preview Window": a video output device of the application, listed like any card for every
// output standard in both pixel formats ('2vuy' and ARGB). Each session shows its frames in a
// window of its own, scaled to the window with the picture's aspect kept. Its clock is the mode's
// exact rate on the engine's host clock, as "Virtual Output" has; it takes no captions.
//
// The output thread never blocks and never allocates: transfer() copies the frame into one of
// three buffers made when the session begins and publishes it with one atomic exchange; the
// window takes the latest frame on the main thread (a timer of its own) and paints it there.
// Without a QApplication (a program with no windows) the device still plays and shows nothing.
//
// Registration needs no QApplication; the window is made on the main thread when the first
// session begins.
#include <cstdint>
#include <memory>

#include "platform/videoout/VideoOut.h"

namespace platform::preview {

inline constexpr char kPreviewOutputName[] = "Preview Window";
inline constexpr std::uint32_t kSubtypePreviewWindow = videoout::fourCC("prvw");

// Adds "Preview Window" to the shared registry of output devices, after the built-in drivers.
// A second call adds nothing and answers ok. Call it on the main thread before the device lists
// are built: before the playout controller is created (its creation builds them).
videoout::Status registerPreviewOutput();

// A "Preview Window" driver of its own, not registered (tests open it or register it themselves).
std::shared_ptr<videoout::Driver> makePreviewOutputDriver();

}  // namespace platform::preview
