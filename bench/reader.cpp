// Movie reader benchmarks.
//
// Start-up: the time from OpenTrack to the first block read, for a long clip of PCM sound and
// small ProRes pictures (the movie header parse and the sample-table copy dominate).
// Sustained rate: a 1080 ProRes clip with two PCM pairs read end to end through the frame
// queues, with consumers that release every frame at once, against the data rate the
// controller plans for (50 MiB/s of video + 4 MiB/s per audio pair).
//
// Environment: CORVANE_BENCH_READER_SECONDS sets the long clip's length (default 3600);
// CORVANE_BENCH_READER_1080_SECONDS the 1080 clip's (default 20); CORVANE_BENCH_TMP the
// folder for the clips (default: reader_bench_tmp beside this program). Clips are made with
// the ffmpeg command on first use and kept.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "OSMovieReadAhead.h"
#include "cAVFrameQueue.h"
#include "cBigChunkMemoryHeap.h"
#include "cOSMovieDataSource.h"
#include "cOS_Thread.h"
#include "cTrack_Class.h"

extern char** environ;

namespace {

std::string benchFolder() {
    if (const char* folder = std::getenv("CORVANE_BENCH_TMP"); folder != nullptr && folder[0] != '\0') return folder;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./bench_reader");
    return path.substr(0, path.find_last_of('/')) + "/reader_bench_tmp";
}

int envSeconds(const char* name, int fallback) {
    if (const char* text = std::getenv(name); text != nullptr && std::atoi(text) > 0) return std::atoi(text);
    return fallback;
}

bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The clip at folder/name.mov, made with ffmpeg (arguments before the output) when missing.
std::string clip(const std::string& name, std::vector<std::string> args) {
    const std::string folder = benchFolder();
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name + ".mov";
    struct stat sb {};
    if (::stat(path.c_str(), &sb) == 0 && sb.st_size > 0) return path;
    const std::string temp = path + ".tmp.mov";
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(temp);
    std::fprintf(stderr, "making %s ...\n", path.c_str());
    if (!run(argv) || ::rename(temp.c_str(), path.c_str()) != 0) return std::string();
    return path;
}

// A video and an audio track of their own (no engine object) and the video track's queue pair.
struct Rig {
    Rig(uint32_t heapBytes, int32_t entries) {
        video = new cTrack_Class(nullptr, 0, nullptr, nullptr, nullptr);
        audio = new cTrack_Class(nullptr, 2, nullptr, nullptr, nullptr);
        heap = new cBigChunkMemoryHeap(heapBytes, 128);
        queue = new cAVFrameQueue(video, heap, entries, entries);
    }
    ~Rig() {
        cBasicClass::Detach(queue);
        cBasicClass::Detach(heap);
        cBasicClass::Detach(video);
        cBasicClass::Detach(audio);
    }
    cOSMovieDataSource* Source(const std::string& path, int32_t audioIndex) {
        auto* source = new cOSMovieDataSource(queue);
        source->setPath(path.c_str());
        source->setTrackIndex(kOS_TrackType_Audio, audioIndex, -1);
        source->setTrack(kOS_TrackType_Video, video);
        source->setTrack(kOS_TrackType_Audio, audio);
        source->MarkGoingToOpenTrack(kOS_TrackType_Video);
        source->MarkGoingToOpenTrack(kOS_TrackType_Audio);
        return source;
    }
    cTrack_Class* video;
    cTrack_Class* audio;
    cBigChunkMemoryHeap* heap;
    cAVFrameQueue* queue;
};

// Takes every frame of one type and releases it at once; returns the bytes taken.
uint64_t drain(cDataSource* source, uint8_t type) {
    cAVFrameQueue* queue = source->getAVFrameQueue();
    uint64_t bytes = 0;
    for (;;) {
        cMediaFrame* frame = nullptr;
        const bool end = queue->NextDecompressFrame(nullptr, source, type, &frame);
        if (frame != nullptr) {
            bytes += frame->fSize;
            queue->MarkDecompressedFrame(type);
            queue->ReleaseFrame(frame, type);
        }
        if (end) return bytes;
    }
}

void BM_ReaderStartUp(benchmark::State& state) {
    const int seconds = envSeconds("CORVANE_BENCH_READER_SECONDS", 3600);
    const std::string path = clip("pcm_prores_" + std::to_string(seconds) + "s",
                                  {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                                   "sine=frequency=1000:sample_rate=48000", "-t", std::to_string(seconds), "-c:v",
                                   "prores_ks", "-profile:v", "0", "-tag:v", "apco", "-c:a", "pcm_s16be", "-ac", "2"});
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    gMinimumReadaHeadTime = 1.0;
    gMaximumReadaHeadTime = 4.0;
    for (auto _ : state) {
        Rig rig(64u << 20, 4000);
        cOSMovieDataSource* source = rig.Source(path, 1);
        const auto start = std::chrono::steady_clock::now();
        source->OpenTrack(kOS_TrackType_Video);
        while (source->getReadBlockCount() == 0 && !source->getReadingThread()->IsFinished())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const auto firstBlock = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(firstBlock - start).count());
        if (source->getReadError() != 0) state.SkipWithError("the clip failed to open");
        source->WantToStop();
        cBasicClass::Detach(source);
    }
    state.counters["clip_seconds"] = seconds;
}
BENCHMARK(BM_ReaderStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SustainedRead1080ProRes(benchmark::State& state) {
    const int seconds = envSeconds("CORVANE_BENCH_READER_1080_SECONDS", 20);
    const std::string path =
        clip("prores1080_" + std::to_string(seconds) + "s",
             {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000",
              "-f", "lavfi", "-i", "sine=sample_rate=48000:frequency=500", "-map", "0", "-map", "1", "-map", "2", "-t",
              std::to_string(seconds), "-c:v", "prores_ks", "-profile:v", "3", "-tag:v", "apch", "-c:a", "pcm_s24le",
              "-ac", "2"});
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    gMinimumReadaHeadTime = 1.0;
    gMaximumReadaHeadTime = 4.0;
    uint64_t totalBytes = 0;
    double totalSeconds = 0.0;
    for (auto _ : state) {
        Rig rig(512u << 20, 4000);
        cOSMovieDataSource* source = rig.Source(path, 1);
        const auto start = std::chrono::steady_clock::now();
        source->OpenTrack(kOS_TrackType_Video);
        uint64_t audioBytes = 0;
        std::thread audio([&] { audioBytes = drain(source, kOS_TrackType_Audio); });
        const uint64_t videoBytes = drain(source, kOS_TrackType_Video);
        audio.join();
        while (!source->getReadingThread()->IsFinished()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        if (source->getReadError() != 0) state.SkipWithError("read error");
        totalBytes += source->getBytesRead();
        totalSeconds += elapsed;
        benchmark::DoNotOptimize(videoBytes + audioBytes);
        cBasicClass::Detach(source);
    }
    // One audio pair is read here; the planned rate is per clip of one pair.
    const double planned = 50.0 + 4.0 * 1;
    const double rate = totalSeconds > 0.0 ? static_cast<double>(totalBytes) / totalSeconds / 1048576.0 : 0.0;
    state.counters["read_MiB_per_s"] = rate;
    state.counters["planned_MiB_per_s"] = planned;
    state.counters["headroom"] = planned > 0.0 ? rate / planned : 0.0;
    state.counters["clip_MiB_per_s"] =
        static_cast<double>(totalBytes) / static_cast<double>(state.iterations()) / seconds / 1048576.0;
}
BENCHMARK(BM_SustainedRead1080ProRes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
