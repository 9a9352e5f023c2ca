/*
 * Makes real clips with ffmpeg, loads their compressed samples into memory and serves them to the
 * decoder in place of a movie reader. A Track hands its Source objects to the video node; a Source
 * makes its decompression context on first request, and that context pulls frames from a Feed over
 * the loaded clip. Clip data is pointed to, not copied, so it must outlive the sources and feeds.
 * A shared gate counter lets a test hold the decoder at a chosen frame.
 */
#include "VideoTestKit.h"
#include "platform/system/PublishFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/movie/MovieFile.h"

namespace pm = platform::movie;

namespace videotest {

std::string MediaDir() {
    // An unset or empty variable falls back to the build folder. The result of mkdir is not looked
    // at, as the folder usually exists already; its parent must exist.
    const char* env = std::getenv("CORVANE_TEST_TMP");
    std::string dir = env != nullptr && *env != 0 ? env : std::string(CORVANE_TEST_BINARY_DIR) + "/tmp";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

std::string MakeMedia(const std::string& name, const std::string& args) {
    // The hash of the arguments is part of the file name, so changed arguments lead to a new file
    // instead of a stale one.
    const std::string path =
        MediaDir() + "/" + std::to_string(std::hash<std::string>{}(args) % 1000000) + "-" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    // ffmpeg picks the container by the extension, so it must end the temporary name; a name
    // without a dot makes substr throw. The process id keeps test programs running side by side
    // apart, and the final name appears only after ffmpeg succeeded.
    const std::string tmp = path + ".part" + std::to_string(::getpid()) + name.substr(name.rfind('.'));
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + tmp + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    if (rc == 0) {
        EXPECT_TRUE(platform::system::publishFileNoReplace(tmp, path));
    }
    return path;
}

// A failure is reported and leaves the frame list empty, so callers check the frame count before
// they use the clip.
ClipData ReadClip(const std::string& path) {
    ClipData clip;
    std::unique_ptr<pm::MovieFile> movie;
    EXPECT_EQ(pm::MovieFile::open(path, movie), 0) << path;
    if (!movie) return clip;
    const pm::MovieTrack* track = movie->indexedTrack(1, pm::fourcc("vide"), pm::TrackSelection::All);
    EXPECT_NE(track, nullptr);
    if (track == nullptr) return clip;
    clip.params = track->codecParameters();
    clip.width = clip.params.width;
    clip.height = clip.params.height;
    clip.hasNonSync = track->hasNonSyncSamples();
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::int64_t time = 0;
    for (;;) {
        std::vector<pm::SampleReference> refs;
        std::int64_t first = 0;
        track->sampleReferences(time, pm::kMaxSampleReferences, refs, first);
        if (refs.empty()) break;
        for (const pm::SampleReference& r : refs) {
            // The samples of one reference share its size equally: 8192 bytes for 4 samples are
            // 2048 each, one 64x16 '2vuy' frame. The max avoids a division by zero.
            const std::uint32_t each = r.size / std::max<std::uint32_t>(1, r.sampleCount);
            for (std::uint32_t i = 0; i < r.sampleCount; ++i) {
                std::vector<uint8_t> bytes(each);
                EXPECT_EQ(::pread(fd, bytes.data(), each, static_cast<off_t>(r.offset + i * each)),
                          static_cast<ssize_t>(each));
                clip.frames.push_back(std::move(bytes));
            }
            clip.frameDuration = static_cast<double>(r.durationPerSample) / track->mediaTimeScale();
            time = first;
            // Moves past this reference in media time units, so the next request starts after the
            // last sample read and an empty answer ends the loop.
            first += static_cast<std::int64_t>(r.durationPerSample) * r.sampleCount;
            time = first;
        }
    }
    ::close(fd);
    return clip;
}

cOS_VideoOutputOptionInfo* MakeStandard(int16_t width, int16_t height, std::vector<OptionSpec> options,
                                        OS_Video_PixelFormat format) {
    auto* standard = new cOS_VideoOutputOptionInfo("Test Standard", width, height, format, 25000, 25000, 1);
    for (const OptionSpec& o : options)
        standard->AddPlaybackBufferInfo(
            new cOS_VideoOutputFrameBufferOptionInfo{o.width, o.height, o.order, format, o.kind, o.aspect});
    return standard;
}

Feed::Feed(const ClipData* clip, std::shared_ptr<std::atomic<int>> gate) : fClip(clip), fGate(std::move(gate)) {}

// A gate of 14 lets indexes 0 to 13 through and holds 14. While held, a stop of the feed, the
// thread or the source ends the wait, and the frame is left untouched.
bool Feed::Take(cNode_Thread* thread, cDataSource* source, int index, cCompressedVideoFrame* frame) {
    while (fGate && fGate->load() <= index) {
        if (fStop.load() || (thread != nullptr && thread->isThreadRequiredToStop()) ||
            (source != nullptr && source->Requested_StopDecompressing(1)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int count = static_cast<int>(fClip->frames.size());
    const std::vector<uint8_t>& bytes = fClip->frames[static_cast<size_t>(index)];
    // The handle points at the clip's own bytes; Release frees nothing and just counts.
    frame->handle = const_cast<std::vector<uint8_t>*>(&bytes);
    frame->data = bytes.data();
    frame->size = static_cast<uint32_t>(bytes.size());
    frame->duration = fClip->frameDuration;
    frame->last = index == count - 1;
    frame->ordinal = index + 1;
    return true;
}

// True means no frame follows, either after the last one or with an empty frame at the end or on a
// stop. The position moves in MarkDecompressed, so asking twice gives the same frame.
bool Feed::NextFrame(cNode_Thread* thread, cDataSource* source, cCompressedVideoFrame* frame) {
    *frame = cCompressedVideoFrame{};
    if (fNext >= static_cast<int>(fClip->frames.size())) return true;
    if (!Take(thread, source, fNext, frame)) return true;
    return frame->last;
}

bool Feed::PeekFrame(cNode_Thread* thread, cDataSource* source, int32_t offset, cCompressedVideoFrame* frame) {
    *frame = cCompressedVideoFrame{};
    // Offset 0 is the frame NextFrame would give. Here true means that a frame was found.
    const int index = fNext + offset;
    if (offset < 0 || index >= static_cast<int>(fClip->frames.size())) return false;
    if (!Take(thread, source, index, frame)) {
        *frame = cCompressedVideoFrame{};
        return false;
    }
    return true;
}

void Feed::MarkDecompressed(const cCompressedVideoFrame&) { ++fNext; }
void Feed::Release(void*) { released.fetch_add(1); }
void Feed::WantToStop() { fStop.store(true); }

Source::Source(enginetest::CallLog* log, const ClipData* c, cTrack_Class* track) : FakeDataSource(log), clip(c) {
    setTrack(1, track);
}

Source::~Source() = default;

// The first call fixes the queue, gate, field order and audio cut; later calls return the same
// context whatever they pass. If construction throws, the context stays null.
cQT6VideoDecompressionContext* Source::getVideoDecompressorForTrack(uint8_t, cVideoFrameQueue* queue) {
    if (context != nullptr) return context;
    int32_t dw = 0;
    int32_t dh = 0;
    OS_VideoDisplaySize(clip->params.fourcc, clip->width, clip->height, &dw, &dh);
    context = new cQT6VideoDecompressionContext(this, queue, fieldOrder, dw, dh, clip->width, clip->height, nullptr,
                                                clip->params, clip->hasNonSync, cutAudio,
                                                std::make_unique<Feed>(clip, gate));
    return context;
}

Track::Track() : cTrack_Class(nullptr, 0, nullptr, nullptr, nullptr) {}

// Contexts go before the sources they point to. Sources never passed to Add are not in this list
// and are let go by their test.
Track::~Track() {
    for (Source* s : fAll) {
        if (s->context != nullptr) cBasicClass::Detach(s->context);
        cBasicClass::Detach(s);
    }
}

void Track::Add(Source* source) {
    std::lock_guard<std::mutex> lock(fMutex);
    fSources.push_back(source);
    fAll.push_back(source);
    fChanged.notify_all();
}

void Track::Close() {
    std::lock_guard<std::mutex> lock(fMutex);
    fClosed = true;
    fChanged.notify_all();
}

// Queued sources come before the closed flag, so Close still lets them all out. The short timeout
// is there because a thread's stop request does not signal this condition.
cDataSource* Track::NextDataSourceToDecompress(cNode_Thread* thread) {
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
        if (thread != nullptr && thread->isThreadRequiredToStop()) return nullptr;
        if (!fSources.empty()) {
            Source* s = fSources.front();
            fSources.pop_front();
            return s;
        }
        if (fClosed) return nullptr;
        fChanged.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void Track::WantToStop() { Close(); }

}  // namespace videotest
