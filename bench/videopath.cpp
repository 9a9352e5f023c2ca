// The engine's video path per frame: a clip's compressed frames decoded and placed into the pool
// of output frames through its decompression context (the work of the decode thread), for the
// common codec families at SD and 1080. Media are made with the ffmpeg command on first use.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cDataSource.h"
#include "cDecompressionContext.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cVideoFrameQueue.h"
#include "platform/movie/MovieFile.h"

namespace {

namespace pm = platform::movie;

struct Clip {
    pm::CodecParameters params;
    std::vector<std::vector<uint8_t>> frames;
    bool nonSync = false;
};

std::string Make(const std::string& name, const std::string& args) {
    const std::string dir = "bench_media";
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return "";
    return path;
}

Clip Read(const std::string& path) {
    Clip clip;
    std::unique_ptr<pm::MovieFile> movie;
    if (path.empty() || pm::MovieFile::open(path, movie) != 0) return clip;
    const pm::MovieTrack* track = movie->indexedTrack(1, pm::fourcc("vide"), pm::TrackSelection::All);
    if (track == nullptr) return clip;
    clip.params = track->codecParameters();
    clip.nonSync = track->hasNonSyncSamples();
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::int64_t time = 0;
    for (;;) {
        std::vector<pm::SampleReference> refs;
        std::int64_t first = 0;
        track->sampleReferences(time, pm::kMaxSampleReferences, refs, first);
        if (refs.empty()) break;
        for (const pm::SampleReference& r : refs) {
            const std::uint32_t each = r.size / (r.sampleCount > 0 ? r.sampleCount : 1);
            for (std::uint32_t i = 0; i < r.sampleCount; ++i) {
                std::vector<uint8_t> bytes(each);
                if (::pread(fd, bytes.data(), each, static_cast<off_t>(r.offset + i * each)) < 0) break;
                clip.frames.push_back(std::move(bytes));
            }
            first += static_cast<std::int64_t>(r.durationPerSample) * r.sampleCount;
        }
        time = first;
    }
    ::close(fd);
    return clip;
}

// Serves the clip's frames round and round.
class LoopFeed : public cCompressedVideoFeed {
public:
    explicit LoopFeed(const Clip* clip) : fClip(clip) {}
    bool NextFrame(cNode_Thread*, cDataSource*, cCompressedVideoFrame* frame) override {
        const auto& bytes = fClip->frames[fNext % fClip->frames.size()];
        *frame = cCompressedVideoFrame{const_cast<std::vector<uint8_t>*>(&bytes), bytes.data(),
                                       static_cast<uint32_t>(bytes.size()), 0.04, false,
                                       static_cast<int32_t>(fNext + 1)};
        return false;
    }
    void MarkDecompressed(const cCompressedVideoFrame&) override { ++fNext; }
    void Release(void*) override {}
    void WantToStop() override {}

private:
    const Clip* fClip;
    size_t fNext = 0;
};

void DecodeAndPlace(benchmark::State& state, const std::string& name, const std::string& args, int16_t w,
                    int16_t h) {
    static std::map<std::string, Clip>* clips = new std::map<std::string, Clip>();
    if (clips->count(name) == 0) (*clips)[name] = Read(Make(name, args));
    const Clip& clip = (*clips)[name];
    if (clip.frames.empty()) {
        state.SkipWithError("no media (ffmpeg failed)");
        return;
    }
    auto* standard = new cOS_VideoOutputOptionInfo("Bench", w, h, 1, 25000, 25000, 1);
    standard->AddPlaybackBufferInfo(new cOS_VideoOutputFrameBufferOptionInfo{w, h, 2, 1, 0, 1.0});
    auto* pool = new cVideoFrameQueue(6, standard, 1, 2);
    try {
        auto* context = new cQT6VideoDecompressionContext(
            nullptr, pool, 1, clip.params.width, clip.params.height, clip.params.width, clip.params.height, nullptr,
            clip.params, clip.nonSync, false, std::make_unique<LoopFeed>(&clip));
        for (auto _ : state) {
            if (pool->GetInUse() >= pool->GetCapacity() - pool->GetReserve()) pool->ReleaseOldest();
            context->DecompressNextFrame(nullptr, nullptr, nullptr, nullptr);
        }
        state.SetItemsProcessed(state.iterations());
        context->ReleaseVideoFrameQueue(pool);
        cBasicClass::Detach(context);
    } catch (const OS_EngineError& e) {
        state.SkipWithError("the clip cannot be decoded");
    }
    cBasicClass::Detach(pool);
    cBasicClass::Detach(standard);
}

const char* kSD = "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 25 ";
const char* kHD = "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 25 ";

void BM_Uncompressed_SD(benchmark::State& s) {
    DecodeAndPlace(s, "u_sd.mov", std::string(kSD) + "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 576);
}
void BM_ProRes422_SD(benchmark::State& s) {
    DecodeAndPlace(s, "pr_sd.mov", std::string(kSD) + "-c:v prores_ks -profile:v 2", 720, 576);
}
void BM_ProRes422_1080(benchmark::State& s) {
    DecodeAndPlace(s, "pr_hd.mov", std::string(kHD) + "-c:v prores_ks -profile:v 2", 1920, 1080);
}
void BM_ProRes422HQ_1080(benchmark::State& s) {
    DecodeAndPlace(s, "prhq_hd.mov", std::string(kHD) + "-c:v prores_ks -profile:v 3", 1920, 1080);
}
void BM_DV_SD(benchmark::State& s) {
    DecodeAndPlace(s, "dv_sd.mov", std::string(kSD) + "-c:v dvvideo -pix_fmt yuv420p", 720, 576);
}
void BM_H264_1080(benchmark::State& s) {
    DecodeAndPlace(s, "h264_hd.mov", std::string(kHD) + "-c:v libx264 -bf 0 -pix_fmt yuv420p", 1920, 1080);
}

}  // namespace

BENCHMARK(BM_Uncompressed_SD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProRes422_SD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProRes422_1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProRes422HQ_1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DV_SD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_H264_1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
