// The per-frame transfer into "Virtual Output" and "Movie File Output" against a plain memcpy
// of the same bytes. The file card records into $CORVANE_BENCH_FOLDER (default: a folder in
// the system's temp directory, removed afterwards).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/videoout/VideoOut.h"

using namespace platform::videoout;
namespace fs = std::filesystem;

namespace {

// Measures the cost of moving one video frame. The range argument of each benchmark indexes
// kFormats, and one patterned frame of that format is built before timing and reused on every
// iteration, so rows with the same index move the same bytes. Both card benchmarks go through
// transferInto, which opens, sets the mode, begins, transfers and ends, then reads the statistics
// and deletes any recording.
struct Format {
    const char* modePrefix;
    std::uint32_t pixel;
    int width, height;
};
constexpr Format kFormats[] = {
    {"PAL 576i50", kPixel2vuy, 720, 576},
    {"1080i50", kPixel2vuy, 1920, 1080},
    {"1080i50", kPixelARGB, 1920, 1080},
};

// Mode numbers count from 1 while modes() is indexed from 0, hence n - 1. The pixel type must
// match too, since two formats share the prefix "1080i50"; 0 means no match.
int modeNumber(const Driver& d, const Format& f) {
    for (int n = 1; n <= d.modeCount(); ++n) {
        const DisplayMode& m = d.modes()[static_cast<std::size_t>(n - 1)];
        if (m.name.rfind(f.modePrefix, 0) == 0 && m.pixelType == f.pixel) return n;
    }
    return 0;
}

std::string benchFolder() {
    const char* env = std::getenv("CORVANE_BENCH_FOLDER");
    const fs::path folder = env && *env ? fs::path(env) : fs::temp_directory_path() / "corvane-videoout-bench";
    fs::create_directories(folder);
    return folder.string();
}

std::vector<std::uint8_t> frameBytes(const Format& f) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height) *
                                static_cast<std::size_t>(bytesPerPixel(f.pixel)));
    // The cast keeps the low eight bits, so byte 9 is 279 - 256 = 23; 31 is odd, so all 256 values
    // occur before the pattern repeats.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 31u);
    return v;
}

void setLabel(benchmark::State& state, const Format& f) {
    state.SetLabel(std::string(f.modePrefix) + " " + fourCCText(f.pixel));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.width * f.height * bytesPerPixel(f.pixel));
}

void BM_Memcpy(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    const auto src = frameBytes(f);
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        // Nothing reads dst, so without these two barriers the compiler could drop the copy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setLabel(state, f);
}

void transferInto(benchmark::State& state, const std::shared_ptr<Driver>& driver) {
    const Format& f = kFormats[state.range(0)];
    const auto src = frameBytes(f);
    std::unique_ptr<Output> out;
    // The order matters: out is used only once open has succeeded.
    if (driver->open(&out) != Status::ok || out->setDisplayMode(modeNumber(*driver, f)) != Status::ok ||
        out->begin() != Status::ok) {
        state.SkipWithError("cannot open the card");
        return;
    }
    const Surface s{src.data(), f.width * bytesPerPixel(f.pixel), f.pixel, f.width, f.height};
    for (auto _ : state) {
        if (out->transfer(s) != Status::ok) {
            state.SkipWithError("transfer failed");
            // SkipWithError does not leave the loop by itself; after the break, the output is
            // still ended and its recording removed.
            break;
        }
    }
    out->end();
    const OutputStatistics st = out->statistics();
    state.counters["not_recorded"] = static_cast<double>(st.framesNotRecorded);
    const std::string path = out->recordingPath();
    if (!path.empty()) fs::remove(path);
    setLabel(state, f);
}

void BM_VirtualOutput(benchmark::State& state) { transferInto(state, makeVirtualOutputDriver()); }

void BM_MovieFileOutput(benchmark::State& state) {
    transferInto(state, makeMovieFileOutputDriver({benchFolder(), 256u << 20}));
}

}  // namespace

// DenseRange includes both ends, so 0 to 2 covers the three kFormats entries; the ranges must
// change along with that table.
BENCHMARK(BM_Memcpy)->DenseRange(0, 2);
BENCHMARK(BM_VirtualOutput)->DenseRange(0, 2);
// Each iteration is one movie frame on disk: a fixed count keeps the files small.
BENCHMARK(BM_MovieFileOutput)->DenseRange(0, 2)->Iterations(60);

BENCHMARK_MAIN();
