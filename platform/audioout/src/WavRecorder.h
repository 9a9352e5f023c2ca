#pragma once
// Records a device's mix as float32 WAV files: the render side hands frames over through a
// lock-free ring; a thread of its own writes them to the file.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Hub.h"

namespace platform::audioout {

class WavRecorder {
public:
    WavRecorder(Hub& hub, int channels, int sampleRate);
    ~WavRecorder();

    // Creates the session's file in the recording folder and starts the writer thread.
    int begin(std::string* why);
    // Real-time side: queues whole frames. With mayWait false (a real-time clock) a full ring
    // drops the frames and counts a dropout; with mayWait true (stepped) it waits, bounded,
    // for the writer.
    void push(const float* frames, std::uint32_t count, bool mayWait);
    // Writes what is queued, completes the file and stops the thread.
    void end();

    std::string path() const { return path_; }  // current or last session's first file

    // Largest data chunk of one file; a longer session continues in a new file.
    static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 4096;

private:
    bool openFile(std::string* why);
    void closeFile();
    void writeHeader();
    void writerLoop();
    std::size_t drain();

    Hub& hub_;
    const int channels_;
    const int rate_;
    std::vector<float> ring_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> head_{0};  // written by the render side
    std::atomic<std::size_t> tail_{0};  // written by the writer thread
    std::atomic<bool> stop_{false};
    std::thread writer_;
    std::FILE* file_ = nullptr;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t lastHeaderBytes_ = 0;
    std::string path_;
    std::vector<float> out_;  // writer-side staging
};

}  // namespace platform::audioout
