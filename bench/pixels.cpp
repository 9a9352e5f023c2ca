// Pixel routines of the surfaces in ns per pixel: the ARGB blend and the '2vuy' alpha copy
// over a logo rectangle and whole HD and UHD frames, and the fills. Each instruction set is
// measured separately; "best" is what the surfaces use.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "OSPixelOps.h"

namespace {

// Memory from aligned_alloc must go back through free; the default deleter would call delete on
// it.
struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Pixels = std::unique_ptr<uint8_t, AlignedFree>;

// aligned_alloc is given a size that is a multiple of the alignment, so bytes are rounded up: 100
// becomes 163 / 64 * 64 = 128. The contents are uninitialised.
Pixels Allocate(size_t bytes) {
    return Pixels(static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
}

struct Area {
    const char* name;
    int width, height;
};
// The first benchmark argument is an index into this table, and the registrations below count from
// 0 to 2. A change in the number of rows has to be made there as well.
const Area kAreas[] = {{"logo 400x160", 400, 160}, {"1080", 1920, 1080}, {"2160", 3840, 2160}};

// A logo-like ARGB picture: a transparent field with an opaque block and soft edges, or
// (kind 1) every alpha level at random, the worst case for the vector shortcuts.
void MakeLogo(uint8_t* p, int width, int height, int kind) {
    // The fixed seed gives each instruction set the same picture, so their times can be compared.
    std::mt19937 rng(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Widened to size_t before multiplying, so the offset is not computed in int.
            uint8_t* px = p + (size_t(y) * width + x) * 4;
            const uint32_t r = rng();
            std::memcpy(px, &r, 4);
            if (kind == 0) {
                // For 400x160 the block covers x 51 to 349 and y 21 to 139. Columns 51 to 53 and
                // rows 21 to 23 of it are the soft edge with random alpha; the rest is 255, and
                // outside the block alpha is 0. The colour bytes stay random everywhere, even
                // under zero alpha.
                const bool inside = x > width / 8 && x < width * 7 / 8 && y > height / 8 && y < height * 7 / 8;
                const bool edge = inside && (x < width / 8 + 4 || y < height / 8 + 4);
                px[0] = edge ? static_cast<uint8_t>(r >> 24) : (inside ? 255 : 0);
            }
        }
}

// A negative number picks the best set; others are cast straight to the enum, so they must match
// its values. The callers treat a null result as a set this machine lacks and skip the run.
const OSPixelRoutines* RoutinesFor(int isa) {
    return isa < 0 ? OSPixel_Routines(OSPixel_BestISA()) : OSPixel_Routines(static_cast<OSPixelISA>(isa));
}

// The pictures are made before the timed loop. The destination is not reset between passes, so
// from the second pass on each blend goes over the result of the one before.
void BM_ArgbBlend(benchmark::State& state) {
    const Area& area = kAreas[state.range(0)];
    const auto* r = RoutinesFor(static_cast<int>(state.range(1)));
    if (!r) return state.SkipWithError("instruction set not available");
    const int kind = static_cast<int>(state.range(2));
    const size_t bytes = size_t(area.width) * area.height * 4;
    Pixels src = Allocate(bytes), dst = Allocate(bytes);
    MakeLogo(src.get(), area.width, area.height, kind);
    std::memset(dst.get(), 0xFF, bytes);  // opaque video below
    for (auto _ : state) {
        r->argbAlphaBlend(dst.get(), src.get(), area.width * 4, area.width * 4, 0, 0, 0, 0, area.width, area.height);
        // Makes the compiler assume the written pixels are read, so it cannot drop the work as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(area.name) + (kind ? " random alpha " : " logo ") + r->name);
    // The rate multiplies the pixels of one pass by the iterations and divides by the time;
    // kInvert turns that into seconds per pixel. A 1080 pass of 2,073,600 pixels taking 2.0736 ms
    // gives 1e-9, shown with an n suffix, hence the name.
    state.counters["ns/pixel"] = benchmark::Counter(double(area.width) * area.height,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_TwoVUYAlphaCopy(benchmark::State& state) {
    const Area& area = kAreas[state.range(0)];
    const auto* r = RoutinesFor(static_cast<int>(state.range(1)));
    if (!r) return state.SkipWithError("instruction set not available");
    const int kind = static_cast<int>(state.range(2));
    // Rounds down to whole groups of 16 pixels. The widths in the table, 400, 1920 and 3840, are
    // already multiples of 16 and stay as they are.
    const int width = area.width / 16 * 16;
    // The ARGB source has 4 bytes per pixel and the '2vuy' target 2, which is why the two row
    // lengths passed below differ.
    Pixels src = Allocate(size_t(width) * area.height * 4), dst = Allocate(size_t(width) * area.height * 2);
    MakeLogo(src.get(), width, area.height, kind);
    std::memset(dst.get(), 0x80, size_t(width) * area.height * 2);
    for (auto _ : state) {
        r->twoVUYAlphaCopy(dst.get(), src.get(), width * 2, width * 4, 0, 0, 0, 0, 0, width, area.height);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(area.name) + (kind ? " random alpha " : " logo ") + r->name);
    // Counts the rounded width, the pixels really processed, not the area's own.
    state.counters["ns/pixel"] = benchmark::Counter(double(width) * area.height,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_Fill(benchmark::State& state) {
    const Area& area = kAreas[state.range(0)];
    const auto* r = RoutinesFor(static_cast<int>(state.range(1)));
    if (!r) return state.SkipWithError("instruction set not available");
    // Here the third argument selects the pixel format, not a picture kind: 0 is ARGB, 1 is
    // '2vuy'.
    const bool twoVUY = state.range(2) != 0;
    const size_t rowBytes = size_t(area.width) * (twoVUY ? 2 : 4);
    Pixels dst = Allocate(rowBytes * area.height);
    for (auto _ : state) {
        if (twoVUY)
            r->twoVUYFill(dst.get(), int32_t(rowBytes), 0, 0, area.width, area.height, 0, 0, 0);
        else
            r->argbFill(dst.get(), int32_t(rowBytes), 0, 0, area.width, area.height, 0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(area.name) + (twoVUY ? " 2vuy " : " ARGB ") + r->name);
    state.counters["ns/pixel"] = benchmark::Counter(double(area.width) * area.height,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The floor set by memory: one copy of the same bytes (a blend also reads the destination).
void BM_Memcpy(benchmark::State& state) {
    const Area& area = kAreas[state.range(0)];
    const size_t bytes = size_t(area.width) * area.height * 4;
    Pixels src = Allocate(bytes), dst = Allocate(bytes);
    // Writing both buffers first brings their pages into memory, so the loop times the copy and
    // not the page faults of first use.
    std::memset(src.get(), 1, bytes);
    std::memset(dst.get(), 2, bytes);
    for (auto _ : state) {
        std::memcpy(dst.get(), src.get(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(area.name) + " ARGB memcpy");
    state.counters["ns/pixel"] = benchmark::Counter(double(area.width) * area.height,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Arguments: area, instruction set (-1 best, 0 scalar, 1 SSE2, 2 AVX2), picture kind.
void Areas(benchmark::internal::Benchmark* b, bool withKinds) {
    // With kinds this makes 3 areas x 4 sets x 2 kinds = 24 runs. The -1 runs repeat one of the
    // fixed sets, under the choice the surfaces make.
    for (int area = 0; area < 3; ++area)
        for (int isa : {-1, 0, 1, 2})
            for (int kind = 0; kind < (withKinds ? 2 : 1); ++kind) b->Args({area, isa, kind});
}

}  // namespace

// Apply hands over only the benchmark, so a lambda supplies the second argument of Areas.
BENCHMARK(BM_ArgbBlend)->Apply([](auto* b) { Areas(b, true); })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoVUYAlphaCopy)->Apply([](auto* b) { Areas(b, true); })->Unit(benchmark::kMicrosecond);
// DenseRange includes its upper end, so 0 to 2 covers the three areas.
BENCHMARK(BM_Memcpy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
// Fills run only with the best and the scalar routines: 3 areas x 2 sets x 2 formats = 12 runs.
BENCHMARK(BM_Fill)->Apply([](auto* b) {
    for (int area = 0; area < 3; ++area)
        for (int isa : {-1, 0})
            for (int f = 0; f < 2; ++f) b->Args({area, isa, f});
})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
