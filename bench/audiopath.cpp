// Audio path: the render callback's time per period while four audio tracks decode AAC clips,
// and the number of allocations made on the render thread (should be 0).
//
// Four audio output pairs on the stepped "Virtual Audio Output" play four audio track nodes;
// the device is stepped one period (1024 frames) at a time at the real-time pace, so the decode
// threads run alongside as they would on air. Printed: worst, 99th percentile and mean time of
// one period's render (all four pairs), the period's budget, and operator new calls on the
// render thread.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestKit.h"
#include "FakeEngine.h"
#include "OS_Debug.h"
#include "cAudioDevices_List.h"
#include "cNode_AudioOutput.h"
#include "cNode_AudioTrack.h"
#include "cOSMovie_Class.h"

namespace {
// Thread-local, so allocations made by the decode threads running at the same time stay out of the
// count. main raises it only around device.step(), on its own thread.
thread_local bool tOnRenderThread = false;
std::atomic<uint64_t> gRenderAllocations{0};

// A request for 0 bytes becomes 1, because malloc(0) may return null and that would look like
// exhausted memory. A null result throws, as the standard requires of operator new. The tally
// needs no ordering with other data, so relaxed is enough.
void* CountedAllocate(std::size_t size) {
    if (tOnRenderThread) gRenderAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Replacing the global operators routes the program's ordinary new expressions through the
// counter, including those inside library containers. Direct malloc calls do not pass here and are
// not counted.
void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
// The memory came from malloc, so each of these delete forms must hand it back with free. The
// sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main() {
    namespace ao = platform::audioout;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/corvane-bench-audiopath";
    std::system(("mkdir -p '" + dir + "'").c_str());
    ::setenv("CORVANE_TEST_TMP", dir.c_str(), 1);
    OS_Debug_Init("bench", dir.c_str(), "bench_LOG_", "bench_ERR_", false);

    const std::string aac = audiotest::MakeMedia(
        "aac10.mov", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac 2 -c:a aac -b:a 192k");
    if (aac.empty()) {
        std::fprintf(stderr, "could not make the test clip with ffmpeg\n");
        return 1;
    }

    ao::setSteppedClock(true);
    enginetest::CallLog log;
    auto* movie = new cOSMovie_Class(6, 1.0, 4.0, 48000 * 8, 2000, 4, 2.0, 64, nullptr);
    constexpr int kPairs = 4;
    std::vector<audiotest::QueueAudioTrack*> tracks;
    std::vector<audiotest::FileClipInput*> inputs;
    std::vector<cNode_AudioOutput*> outputs;
    std::vector<enginetest::FakeDataSource*> sources;
    // Each pass builds one chain of clip input, track, track node and output, and puts it on its
    // own pair of the shared device, numbered from 1.
    for (int p = 0; p < kPairs; ++p) {
        auto* track = new audiotest::QueueAudioTrack(movie);
        auto* input = new audiotest::FileClipInput();
        track->setClipInput(input);
        track->CreateTrackNode(nullptr);
        // The same file is queued twice on the track, each time with its own source object.
        // Register comes before Queue, and Close follows once both are in.
        for (int c = 0; c < 2; ++c) {
            auto* s = new enginetest::FakeDataSource(&log);
            s->setInOut(0.0, 0.0);
            s->setTrack(kOS_TrackType_Audio, track);
            std::string why;
            if (!input->Register(s, {aac, -1}, &why)) {
                std::fprintf(stderr, "clip: %s\n", why.c_str());
                return 1;
            }
            track->Queue(s);
        }
        track->Close();
        auto* out = new cNode_AudioOutput(movie, ao::kVirtualDeviceName, p + 1);
        out->AddSource(track->getAudioNode());
        // Play is reached only when Setup returned 0; a nonzero result from either ends the run
        // with exit code 1.
        if (out->Setup(false) != 0 || out->Play() != 0) {
            std::fprintf(stderr, "output set-up failed\n");
            return 1;
        }
        tracks.push_back(track);
        inputs.push_back(input);
        outputs.push_back(out);
    }
    // Let the decoders fill their first second before the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Every output is started before the first step, so the first measured period already covers
    // all four pairs.
    for (auto* out : outputs) out->StartOutput();

    constexpr uint32_t kPeriod = 1024;
    // 1024 * 1e9 / 48000 is 21,333,333.3, cut to 21,333,333 ns, or about 21.3 ms per period.
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(kPeriod * 1e9 / 48000.0));
    ao::OutputDevice& device = outputs[0]->getUnit()->device();
    std::vector<double> times;
    // An absolute deadline that grows by one period per pass, so late wake-ups do not add up.
    // After an overlong period sleep_until returns at once and the loop catches up.
    auto deadline = std::chrono::steady_clock::now();
    uint64_t underrunPeriods = 0;
    // The limit is 1,440,000 / 1024 in integers, 1406 periods, just under 30 seconds of sound. The
    // loop ends earlier if the first output's unit closes.
    while (outputs[0]->isUnitOpen() && times.size() < 48000 * 30 / kPeriod) {
        // The flag covers only the step and the clock reads. The push_back below can grow its
        // vector, which would count as a render allocation if it came before the flag is cleared.
        tOnRenderThread = true;
        const auto t0 = std::chrono::steady_clock::now();
        device.step(kPeriod);
        const auto t1 = std::chrono::steady_clock::now();
        tOnRenderThread = false;
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        for (auto* out : outputs) {
            // Counted per output and per period: two pairs reporting an underrun in the same
            // period add 2.
            if (out->getUnderrunBytes() != 0) ++underrunPeriods;
            out->DoIdle();
        }
        deadline += period;
        std::this_thread::sleep_until(deadline);
    }

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (double t : times) sum += t;
    const size_t n = sorted.size();
    std::printf("audio path: %d pairs, %zu periods of %u frames (budget %.1f us)\n", kPairs, n, kPeriod,
                kPeriod * 1e6 / 48000.0);
    // With no periods there is no last element to read. For n = 1406 the p99 index is 139194 / 100
    // = 1391, which leaves 14 entries after it in sorted order.
    if (n > 0)
        std::printf("render per period: worst %.1f us, p99 %.1f us, mean %.1f us\n", sorted[n - 1],
                    sorted[std::min(n - 1, n * 99 / 100)], sum / static_cast<double>(n));
    std::printf("allocations on the render thread: %llu\n",
                static_cast<unsigned long long>(gRenderAllocations.load()));
    std::printf("pair-periods with an underrun: %llu\n", static_cast<unsigned long long>(underrunPeriods));

    // Taken down from the consumer back: outputs stop before the tracks feeding them are freed,
    // the inputs go after the tracks that were given them, and the movie comes last of the graph.
    for (auto* out : outputs) {
        out->Stop();
        cBasicClass::Detach(out);
    }
    for (auto* t : tracks) {
        t->Free();
        cBasicClass::Detach(t);
    }
    for (auto* i : inputs) delete i;
    cBasicClass::Detach(movie);
    cAudioDevices_List::Release();
    OS_Debug_Release();
    // Exit code 2 means the render thread allocated, 1 a failed set-up. Slow periods and underruns
    // are printed but do not change the result.
    return gRenderAllocations.load() == 0 ? 0 : 2;
}
