/*
 * Sends a running time as text, one line per frame, from a thread that lives from construction
 * until stop() or a failed write. The start time becomes a frame number, and run() turns that
 * number plus its loop count back into clock fields.
 */
#include "ReaderBoxSimulator.h"

#include "SimulatedPort.h"

#include <chrono>
#include <cstdio>

ReaderBoxSimulator::ReaderBoxSimulator(SimulatedPort& port, int hours, int minutes, int seconds, int frames,
                                       int framesPerSecond, double hostSecondsPerSecond)
    : mPort(port),
      mStartFrame(((hours * 60L + minutes) * 60L + seconds) * framesPerSecond + frames),
      mFramesPerSecond(framesPerSecond),
      mHostSecondsPerSecond(hostSecondsPerSecond >= 1.0 ? hostSecondsPerSecond : 1.0),
      mThread([this] { run(); }) {}

ReaderBoxSimulator::~ReaderBoxSimulator() { stop(); }

void ReaderBoxSimulator::stop() {
    mRun = false;
    if (mThread.joinable()) mThread.join();
}

void ReaderBoxSimulator::run() {
    const auto start = std::chrono::steady_clock::now();
    // At 25 frames and scale 1.0 this is 40,000,000 ns; a scale of 2.0 doubles it.
    const auto frameDuration =
        std::chrono::nanoseconds(static_cast<long>(1e9 * mHostSecondsPerSecond / mFramesPerSecond + 0.5));
    for (long i = 0; mRun; ++i) {
        const long frame = mStartFrame + i;
        const long totalSeconds = frame / mFramesPerSecond;
        char line[64];
        std::snprintf(line, sizeof line, "\r%02ld:%02ld:%02ld.%02ld ", (totalSeconds / 3600) % 100,
                      (totalSeconds / 60) % 60, totalSeconds % 60, frame % mFramesPerSecond);
        try {
            mPort.send(std::string(line));
        } catch (...) {
            return;
        }
        ++mFramesSent;
        // Counted from the start and not from the last line, so that late wake-ups do not add up.
        std::this_thread::sleep_until(start + frameDuration * (i + 1));
    }
}
