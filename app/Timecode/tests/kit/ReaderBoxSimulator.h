#pragma once
// The LTC reader box on a pty: one line per frame, CR, "HH:MM:SS.FF" and one trailer byte, counting
// up from a start time at a whole frame rate. A box beside output devices whose clock is slowed
// (a test's clock scale) sends its frames slowed by the same factor, so that the time it reads
// keeps to the output's.
#include <atomic>
#include <thread>

class SimulatedPort;

class ReaderBoxSimulator {
public:
    ReaderBoxSimulator(SimulatedPort& port, int hours, int minutes, int seconds, int frames, int framesPerSecond = 25,
                       double hostSecondsPerSecond = 1.0);
    ~ReaderBoxSimulator();  // stops and joins
    void stop();
    int framesSent() const { return mFramesSent; }

private:
    void run();
    SimulatedPort& mPort;
    long mStartFrame;
    int mFramesPerSecond;
    double mHostSecondsPerSecond;
    std::atomic<bool> mRun{true};
    std::atomic<int> mFramesSent{0};
    std::thread mThread;
};
