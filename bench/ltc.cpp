// The audio LTC decoder beside libltc's, in one run, on the same ten minutes of 48 kHz, 25 fps
// LTC made by libltc's encoder (16-bit samples, blocks of 512 as a capture delivers them):
//   - ours:   AudioLTCReader::decodeBuffer, publishing every frame under its lock;
//   - libltc: ltc_decoder_write_s16, then ltc_decoder_read of its queue.
// Prints each one's samples per second (medians), their ratio, the frames each decoded, and the
// allocations made on the decoding thread by our decoder (the goal is none). Run by hand:
// bench_ltc [--runs N].
#include <ltc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "AudioLTCReader.h"

namespace {

// The flag is per thread, so the count takes in just the thread that sets it: building the signal
// and libltc's turn, both on the main thread, stay out of it.
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};

}  // namespace

// Replaces the global allocator for the whole program, so allocations inside the decoder and the
// standard library come through here too. A size of 0 is raised to 1, because malloc(0) may return
// null and that would be thrown as bad_alloc.
void* operator new(std::size_t size) {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms of delete must end in free, since the memory comes from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000;
// Ten minutes of 60 seconds at 25 frames: 15,000 frames.
constexpr int kFrames = 10 * 60 * 25;
constexpr std::size_t kBlock = 512;

// Each turn encodes the current timecode, takes the audio out of the encoder's buffer and only
// then steps the timecode on. The signal runs from 10:00:00:00 to 10:09:59:24, so it never crosses
// midnight.
std::vector<std::int16_t> makeSignal() {
    LTCEncoder* e = ltc_encoder_create(kRate, 25, LTC_TV_625_50, 0);
    SMPTETimecode t{};
    t.timezone[0] = '+';
    t.hours = 10;
    ltc_encoder_set_timecode(e, &t);
    std::vector<ltcsnd_sample_t> buffer(ltc_encoder_get_buffersize(e));
    std::vector<std::int16_t> samples;
    for (int i = 0; i < kFrames; ++i) {
        ltc_encoder_encode_frame(e);
        const int n = ltc_encoder_copy_buffer(e, buffer.data());
        // libltc's samples are unsigned bytes centred on 128. Shifted and scaled, 0 becomes
        // -32768, 128 becomes 0 and 255 becomes 32512, so the result fits 16 bits.
        for (int k = 0; k < n; ++k) samples.push_back(static_cast<std::int16_t>((buffer[static_cast<std::size_t>(k)] - 128) * 256));
        ltc_encoder_inc_timecode(e);
    }
    ltc_encoder_free(e);
    return samples;
}

class Counter : public AudioLTCReader_Delegate {
public:
    void timeCodeChanged() override { ++frames; }
    long frames = 0;
};

// Takes a copy, so the caller's order survives the sort. The list must not be empty; with an even
// count the upper middle value is taken, 3 for {1, 2, 3, 4}.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    // Stops one short of the end so that a value follows the option. Text that is no number reads
    // as 0 and is raised to 1, which keeps the medians from getting an empty list.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    QCoreApplication application(argc, argv);
    const std::vector<std::int16_t> samples = makeSignal();
    const double count = static_cast<double>(samples.size());

    std::vector<double> ours, theirs;
    long ourFrames = 0, theirFrames = 0, allocations = 0;
    for (int run = 0; run < runs; ++run) {
        // A new reader and counter for each run, so the frame count is that of one pass.
        AudioLTCReader reader;
        reader.setInputSampleRate(kRate);
        reader.initDecoder();
        Counter counter;
        reader.setDelegate(&counter);
        double seconds = 0;
        std::thread capture([&] {
            tCounting = true;
            const auto start = Clock::now();
            for (std::size_t at = 0; at < samples.size(); at += kBlock)
                reader.decodeBuffer(samples.data() + at,
                                    static_cast<std::uint32_t>(std::min(kBlock, samples.size() - at)));
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            tCounting = false;
        });
        // The join comes before main reads the plain variables the thread wrote, such as seconds.
        capture.join();
        ours.push_back(count / seconds);
        ourFrames = counter.frames;
        // Reads and clears in one step, so the figure printed and the exit code rest on the last
        // run, not on a sum.
        allocations = gAllocations.exchange(0);

        // 48000 / 25 = 1920 samples per frame is the decoder's starting estimate of the speed; 32
        // is the length of its frame queue.
        LTCDecoder* d = ltc_decoder_create(static_cast<int>(kRate / 25), 32);
        std::vector<short> block(kBlock);
        LTCFrameExt frame;
        long frames = 0;
        const auto start = Clock::now();
        for (std::size_t at = 0; at < samples.size(); at += kBlock) {
            const std::size_t n = std::min(kBlock, samples.size() - at);
            // ltc_decoder_write_s16 wants a non-const pointer, so the block is copied first,
            // inside the timed part. The queue is then emptied after each block, before it can
            // fill up.
            std::copy_n(samples.begin() + static_cast<long>(at), n, block.begin());
            ltc_decoder_write_s16(d, block.data(), n, static_cast<ltc_off_t>(at));
            while (ltc_decoder_read(d, &frame)) ++frames;
        }
        theirs.push_back(count / std::chrono::duration<double>(Clock::now() - start).count());
        theirFrames = frames;
        ltc_decoder_free(d);
    }
    const double a = median(ours), b = median(theirs);
    std::printf("LTC decoding, 10 min of 48 kHz 25 fps (%.0f samples), median of %d runs\n", count, runs);
    std::printf("  AudioLTCReader::decodeBuffer  %12.0f samples/s  %ld frames\n", a, ourFrames);
    std::printf("  ltc_decoder_write_s16         %12.0f samples/s  %ld frames\n", b, theirFrames);
    std::printf("  ratio (ours / libltc)         %12.2f\n", a / b);
    std::printf("  allocations on the decoding thread: %ld\n", allocations);
    // Any allocation makes the program exit with 1, so a script can check the goal.
    return allocations == 0 ? 0 : 1;
}
