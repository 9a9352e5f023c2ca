// Media memory benchmarks.
//
// Uncached sequential reading of a clip-sized file in 8 MiB blocks through cNoCachedFile (into a
// heap block placed as the engine's reader places it, and through the bounce buffer), next to
// `dd iflag=direct bs=8M` of the same file; the figure is the ratio of the two speeds, and the
// page-cache growth (fincore) after each shows that none fills the cache. Then the track heap's
// allocate/free against malloc/free on the same frame-size pattern.
//
// Environment: CORVANE_BENCH_READ_MIB sets the file size in MiB (default 1024);
// CORVANE_BENCH_READ_ROUNDS the interleaved rounds of the three reads after the benchmarks (5; 0: none);
// CORVANE_BENCH_TMP the folder for the file (default: memory_bench_tmp beside this program).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cBigChunkMemoryHeap.h"
#include "cNoCachedFile.h"

extern char** environ;

namespace {

constexpr uint32_t kBlock = 8u << 20;

std::string benchFolder() {
    if (const char* folder = std::getenv("CORVANE_BENCH_TMP"); folder != nullptr && folder[0] != '\0') return folder;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./bench_memory");
    return path.substr(0, path.find_last_of('/')) + "/memory_bench_tmp";
}

uint64_t fileSize() {
    uint64_t mib = 1024;
    if (const char* text = std::getenv("CORVANE_BENCH_READ_MIB"); text != nullptr) {
        const long long value = std::atoll(text);
        if (value > 0) mib = static_cast<uint64_t>(value);
    }
    return mib << 20;
}

// Runs a program (no shell) and returns its exit code and standard output.
int runCapture(const std::vector<std::string>& args, std::string* output) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        if (output != nullptr) output->append(chunk, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Bytes of the file in the page cache (fincore), or -1 when fincore cannot tell.
long long residentBytes(const std::string& path) {
    std::string out;
    if (runCapture({"fincore", "--bytes", "--noheadings", "--output", "RES", path}, &out) != 0) return -1;
    return std::atoll(out.c_str());
}

void dropFromCache(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

bool gFileCreated = false;

// The test file, written once per run (on first use) and removed by main at the end.
const std::string& testFile() {
    static const std::string path = [] {
        const std::string folder = benchFolder();
        runCapture({"mkdir", "-p", folder}, nullptr);
        std::string file = folder + "/uncached_read.bin";
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "cannot create %s: %s\n", file.c_str(), std::strerror(errno));
            std::exit(1);
        }
        std::vector<uint8_t> block(kBlock);
        std::mt19937_64 random(5);
        for (size_t i = 0; i < block.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(block.data() + i, &word, 8);
        }
        for (uint64_t written = 0; written < fileSize(); written += kBlock) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, fileSize() - written));
            block[0] = static_cast<uint8_t>(written >> 23);
            if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
                std::fprintf(stderr, "cannot write %s\n", file.c_str());
                std::exit(1);
            }
        }
        fsync(fd);
        close(fd);
        gFileCreated = true;
        return file;
    }();
    return path;
}

std::map<std::string, long long> gCacheGrowth;

// The file in 8 MiB blocks through cNoCachedFile. placed: into a track heap's block placed as
// the engine's reader places it (at the file offset's position within a page), so that direct
// reads go straight in; else into memory one byte off a page, which takes the bounce buffer.
void UncachedRead(benchmark::State& state, bool placed) {
    const std::string& path = testFile();
    cNoCachedFile::Initialize();
    auto* heap = new cBigChunkMemoryHeap(kBlock + 2 * cNoCachedFile::kPlacementAlignment, 8);
    cChunkBlock* chunk = heap->Allocate(kBlock + cNoCachedFile::kPlacementAlignment, 1);
    if (chunk == nullptr) {
        state.SkipWithError("no heap block");
        cBasicClass::Detach(heap);
        return;
    }
    const uintptr_t page = cNoCachedFile::kPlacementAlignment;
    const uintptr_t at = reinterpret_cast<uintptr_t>(chunk->fAddress);
    uint8_t* block = chunk->fAddress + ((page - at % page) % page) + (placed ? 0 : 1);
    long long growth = 0;
    bool direct = false;
    for (auto _ : state) {
        dropFromCache(path);
        const long long before = residentBytes(path);
        const auto start = std::chrono::steady_clock::now();
        auto* file = new cNoCachedFile;
        if (file->Open(path.c_str()) != 0) {
            state.SkipWithError("cannot open the test file");
            cBasicClass::Detach(file);
            break;
        }
        direct = file->IsDirectIO();
        for (uint64_t offset = 0; offset < fileSize(); offset += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, fileSize() - offset));
            if (file->Read(block, offset, n) != 0) {
                state.SkipWithError("read failed");
                break;
            }
        }
        cBasicClass::Detach(file);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        benchmark::DoNotOptimize(block);
        growth = residentBytes(path) - before;
    }
    heap->Free(chunk);
    cBasicClass::Detach(heap);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize()));
    state.SetLabel(!direct ? "cached read + drop" : placed ? "O_DIRECT into the heap" : "O_DIRECT + bounce buffer");
    gCacheGrowth[placed ? "engine, placed" : "engine, bounce buffer"] = growth;
}

void BM_UncachedRead(benchmark::State& state) { UncachedRead(state, true); }
void BM_UncachedReadBounce(benchmark::State& state) { UncachedRead(state, false); }
BENCHMARK(BM_UncachedReadBounce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UncachedRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DdDirect(benchmark::State& state) {
    const std::string& path = testFile();
    long long growth = 0;
    for (auto _ : state) {
        dropFromCache(path);
        const long long before = residentBytes(path);
        const auto start = std::chrono::steady_clock::now();
        if (runCapture({"dd", "if=" + path, "of=/dev/null", "iflag=direct", "bs=8M", "status=none"}, nullptr) != 0) {
            state.SkipWithError("dd iflag=direct failed");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        growth = residentBytes(path) - before;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize()));
    gCacheGrowth["dd"] = growth;
}
BENCHMARK(BM_DdDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One uncached pass over the file into `block` (placed or not as UncachedRead says), in seconds;
// -1 when a read fails.
double EngineReadPass(const std::string& path, uint8_t* block) {
    dropFromCache(path);
    const auto start = std::chrono::steady_clock::now();
    auto* file = new cNoCachedFile;
    bool ok = file->Open(path.c_str()) == 0;
    for (uint64_t offset = 0; ok && offset < fileSize(); offset += kBlock) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, fileSize() - offset));
        ok = file->Read(block, offset, n) == 0;
    }
    cBasicClass::Detach(file);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return ok ? took.count() : -1;
}

double DdPass(const std::string& path) {
    dropFromCache(path);
    const auto start = std::chrono::steady_clock::now();
    if (runCapture({"dd", "if=" + path, "of=/dev/null", "iflag=direct", "bs=8M", "status=none"}, nullptr) != 0) return -1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Rounds of the three reads one after the other, so that each ratio compares passes made under
// the same load of a shared disk: the speed of dd over ours, placed and through the bounce buffer.
void ReadRounds(int rounds) {
    const std::string& path = testFile();
    cNoCachedFile::Initialize();
    const size_t page = cNoCachedFile::kPlacementAlignment;
    void* memory = nullptr;
    if (posix_memalign(&memory, page, kBlock + 2 * page) != 0) return;
    auto* aligned = static_cast<uint8_t*>(memory);
    std::vector<double> placed, bounce;
    std::printf("\nrounds of uncached reads of %llu MiB (dd iflag=direct bs=8M, ours into a placed block, ours "
                "through the bounce buffer), speed of ours against dd:\n",
                static_cast<unsigned long long>(fileSize() >> 20));
    for (int round = 1; round <= rounds; ++round) {
        const double dd = DdPass(path);
        const double ours = EngineReadPass(path, aligned);
        const double viaBounce = EngineReadPass(path, aligned + 1);
        if (dd <= 0 || ours <= 0 || viaBounce <= 0) continue;
        placed.push_back(dd / ours);
        bounce.push_back(dd / viaBounce);
        std::printf("  round %d: dd %.0f ms, placed %.0f ms (%.2f), bounce buffer %.0f ms (%.2f)\n", round, 1e3 * dd,
                    1e3 * ours, dd / ours, 1e3 * viaBounce, dd / viaBounce);
    }
    std::printf("  median speed against dd: placed %.2f, bounce buffer %.2f\n", Median(placed), Median(bounce));
    std::free(memory);
}

// Frame sizes of a typical video track: mostly mid-sized frames, a few large key frames and
// small audio chunks, with up to 100 frames alive at once (oldest freed first).
std::vector<uint32_t> frameSizes() {
    std::vector<uint32_t> sizes(4096);
    std::mt19937 random(17);
    for (auto& size : sizes) {
        const uint32_t kind = random() % 10;
        size = kind == 0 ? 400000 + random() % 200000 : kind < 4 ? 2000 + random() % 6000 : 60000 + random() % 60000;
    }
    return sizes;
}

constexpr size_t kLiveFrames = 100;

void BM_HeapAllocateFree(benchmark::State& state) {
    const std::vector<uint32_t> sizes = frameSizes();
    auto* heap = new cBigChunkMemoryHeap(128u << 20, 128);
    std::vector<cChunkBlock*> live(kLiveFrames, nullptr);
    size_t next = 0;
    for (auto _ : state) {
        const size_t slot = next % kLiveFrames;
        heap->Free(live[slot]);
        live[slot] = heap->Allocate(sizes[next % sizes.size()], 1);
        benchmark::DoNotOptimize(live[slot]);
        ++next;
    }
    for (cChunkBlock* chunk : live) heap->Free(chunk);
    cBasicClass::Detach(heap);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeapAllocateFree);

void BM_MallocFree(benchmark::State& state) {
    const std::vector<uint32_t> sizes = frameSizes();
    std::vector<void*> live(kLiveFrames, nullptr);
    size_t next = 0;
    for (auto _ : state) {
        const size_t slot = next % kLiveFrames;
        std::free(live[slot]);
        live[slot] = std::malloc(sizes[next % sizes.size()]);
        benchmark::DoNotOptimize(live[slot]);
        ++next;
    }
    for (void* block : live) std::free(block);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree);

// Console output plus the times per run, for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& prefix) const {
        for (const auto& [name, value] : times) {
            if (name.rfind(prefix, 0) == 0) return value;
        }
        return 0;
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double engine = reporter.time("BM_UncachedRead/");
    const double bounce = reporter.time("BM_UncachedReadBounce");
    const double dd = reporter.time("BM_DdDirect");
    if (engine > 0 && dd > 0) {
        std::printf("\nuncached read of %llu MiB in 8 MiB blocks: engine %.1f ms (through the bounce buffer %.1f ms), "
                    "dd iflag=direct bs=8M %.1f ms; speed engine/dd %.2f (bounce buffer %.2f)\n",
                    static_cast<unsigned long long>(fileSize() >> 20), engine, bounce, dd, dd / engine,
                    bounce > 0 ? dd / bounce : 0.0);
    }
    if (const char* text = std::getenv("CORVANE_BENCH_READ_ROUNDS"); text == nullptr || std::atoi(text) > 0)
        ReadRounds(text != nullptr ? std::atoi(text) : 5);
    for (const auto& [who, growth] : gCacheGrowth) {
        if (growth < 0) {
            std::printf("page-cache growth after %s: unknown (fincore not available)\n", who.c_str());
        } else {
            std::printf("page-cache growth after %s: %lld bytes\n", who.c_str(), growth);
        }
    }
    const double heap = reporter.time("BM_HeapAllocateFree");
    const double system = reporter.time("BM_MallocFree");
    if (heap > 0 && system > 0) {
        std::printf("heap allocate+free %.1f ns, malloc+free %.1f ns, ratio heap/malloc %.2f\n", heap, system,
                    heap / system);
    }
    if (gFileCreated) unlink(testFile().c_str());
    benchmark::Shutdown();
    return 0;
}
