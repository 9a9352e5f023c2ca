// Recordings of "Movie File Output" read back with the ffprobe and ffmpeg commands.
#include <chrono>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/HostTime.h"
#include "platform/videoout/VideoOut.h"

using namespace platform::videoout;
namespace fs = std::filesystem;

namespace {

std::string freshFolder(const std::string& name) {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("movie-file-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// key=value lines of one ffprobe section.
std::map<std::string, std::string> probeStream(const std::string& path, const char* select) {
    const std::string out = run("ffprobe -v error -count_frames -select_streams " + std::string(select) +
                                " -show_streams '" + path + "'");
    std::map<std::string, std::string> kv;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (auto eq = line.find('='); eq != std::string::npos) kv.emplace(line.substr(0, eq), line.substr(eq + 1));
        at = end + 1;
    }
    return kv;
}

// The per-frame hashes of the video, in order.
std::vector<std::string> frameHashes(const std::string& path) {
    const std::string out = run("ffmpeg -v error -i '" + path + "' -map 0:v -f framemd5 -");
    std::vector<std::string> hashes;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
        at = end + 1;
    }
    for (auto& h : hashes) h.erase(0, h.find_first_not_of(' '));
    return hashes;
}

int modeNumber(const Driver& d, const std::string& prefix, std::uint32_t pixel) {
    for (int n = 1; n <= d.modeCount(); ++n) {
        const DisplayMode& m = d.modes()[static_cast<std::size_t>(n - 1)];
        if (m.name.rfind(prefix, 0) == 0 && m.pixelType == pixel) return n;
    }
    return 0;
}

// Frames whose bytes all equal their number: distinct frames, distinct hashes.
struct Frames {
    Frames(int width, int height, std::uint32_t pixel, int count) : width(width), height(height), pixel(pixel) {
        rowBytes = width * bytesPerPixel(pixel) + 64;  // padded rows: the recorder packs them
        for (int i = 0; i < count; ++i)
            data.emplace_back(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height),
                              static_cast<std::uint8_t>(16 + 7 * i));
    }
    Surface surface(int i) const { return Surface{data[static_cast<std::size_t>(i)].data(), rowBytes, pixel, width, height}; }
    int width, height;
    std::uint32_t pixel;
    int rowBytes;
    std::vector<std::vector<std::uint8_t>> data;
};

struct CapturedLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    static void sink(void* context, const char* line) {
        auto* self = static_cast<CapturedLog*>(context);
        std::lock_guard lock(self->mutex);
        self->lines.emplace_back(line);
    }
    bool contains(const std::string& part) {
        std::lock_guard lock(mutex);
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

std::atomic<std::uint64_t> gFakeHostNanos{1000000000ULL};
std::uint64_t fakeHostClock() { return gFakeHostNanos.load(); }

}  // namespace

TEST(MovieFileOutput, RecordsOneMovieFramePerSlotRepeatingMissedSlots) {
    const std::string folder = freshFolder("slots");
    auto driver = makeMovieFileOutputDriver({folder, 64u << 20, fakeHostClock});
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    const int mode = modeNumber(*driver, "PAL", kPixel2vuy);
    ASSERT_GT(mode, 0);
    ASSERT_EQ(out->setDisplayMode(mode), Status::ok);
    out->setClientName("recording test");
    ASSERT_EQ(out->begin(), Status::ok);
    const std::string path = out->recordingPath();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
    EXPECT_EQ(fs::path(path).filename().string().rfind("Output ", 0), 0u);

    // Each frame's slot is the clock's at its transfer, counted from the first frame's (a
    // transfer up to a quarter of a frame early or three quarters late keeps its slot): slots
    // that get no frame repeat the frame before; a frame whose slot is taken waits for the next
    // one, and a frame coming while one waits there replaces it (never a lasting lag).
    struct Transfer {
        double slot;  // when, in frame durations after the first frame
    } transfers[] = {{0}, {1}, {2.02}, {3}, {4}, {5},
                     {9.95},          // slot 10 a little early (the phase moves to it): 6-9 repeat frame 5
                     {11}, {12},      //
                     {13.6},          // slot 13 late, still its own
                     {14.9},          // slot 15: 14 repeats frame 9
                     {15.1},          // slot 15 is taken: waits for 16
                     {16.05},         // slot 16 has a frame waiting: replaces it
                     {17}};
    const int source[18] = {0, 1, 2, 3, 4, 5, 5, 5, 5, 5, 6, 7, 8, 9, 9, 10, 12, 13};
    const int count = static_cast<int>(std::size(transfers));
    Frames f(720, 576, kPixel2vuy, count);
    const std::uint64_t start = gFakeHostNanos.load();
    for (int i = 0; i < count; ++i) {
        gFakeHostNanos = start + static_cast<std::uint64_t>(transfers[i].slot * 40000000.0);
        ASSERT_EQ(out->transfer(f.surface(i)), Status::ok);
    }
    // The card's clock is the same clock: 1000 units per frame.
    ClockReading r;
    ASSERT_EQ(out->readClock(&r), Status::ok);
    EXPECT_EQ(r.scale, 25000);
    EXPECT_EQ(r.value, 17000);
    ASSERT_EQ(out->end(), Status::ok);

    const OutputStatistics st = out->statistics();
    EXPECT_EQ(st.transfers, static_cast<std::uint64_t>(count));
    EXPECT_EQ(st.framesRecorded, 18u);
    EXPECT_EQ(st.framesRepeated, 5u);
    EXPECT_EQ(st.framesSuperseded, 1u);
    EXPECT_EQ(st.framesNotRecorded, 0u);

    auto v = probeStream(path, "v");
    EXPECT_EQ(v["codec_tag_string"], "2vuy");
    EXPECT_EQ(v["width"], "720");
    EXPECT_EQ(v["height"], "576");
    EXPECT_EQ(v["r_frame_rate"], "25/1");
    EXPECT_EQ(v["nb_read_frames"], "18");
    EXPECT_EQ(v["field_order"], "tt");
    const auto hashes = frameHashes(path);
    ASSERT_EQ(hashes.size(), 18u);
    for (int i = 0; i < 18; ++i)
        for (int j = 0; j < 18; ++j)
            EXPECT_EQ(hashes[static_cast<std::size_t>(i)] == hashes[static_cast<std::size_t>(j)], source[i] == source[j])
                << "frames " << i << " and " << j;
    // No caption hook: no caption track.
    EXPECT_TRUE(probeStream(path, "s").empty());
}

// The slots' phase is set by the first frame and then follows the output's own frames. The cued
// picture comes at any moment; the output's frames then come at a phase of their own, which the
// slots take on after a few frames: a frame late within its frame time keeps its slot. A first
// frame late in its slot (the output's thread woke late for it) is followed by frames early in
// theirs: each takes its own slot, none replaces the one before.
TEST(MovieFileOutput, SlotsTakeThePhaseOfTheOutputsFrames) {
    struct Case {
        const char* what;
        std::vector<double> at;   // each transfer's time, in frame durations after begin
        std::vector<int> source;  // which transfer each slot of the recording shows
        std::uint64_t repeated, superseded;
    };
    const Case cases[] = {
        // The cued picture 0.6 frames into the clock's frame; the frames from 3.0 on, one a
        // frame, the seventh 0.7 late; slot 1 repeats the cued picture.
        {"a cued picture, then the output", {0.6, 3, 4, 5, 6, 7, 8, 9.7, 10, 11}, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 0},
        // The first frame 0.4 late, the others on the output's time, the fourth late in its slot.
        {"a first frame late in its slot", {0.4, 1, 2, 3.6, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, 0, 0},
        {"a first frame late by most of its slot", {0.7, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = freshFolder("phase");
        auto driver = makeMovieFileOutputDriver({folder, 64u << 20, fakeHostClock});
        std::unique_ptr<Output> out;
        ASSERT_EQ(driver->open(&out), Status::ok);
        ASSERT_EQ(out->setDisplayMode(modeNumber(*driver, "PAL", kPixel2vuy)), Status::ok);
        ASSERT_EQ(out->begin(), Status::ok);
        const int count = static_cast<int>(c.at.size());
        Frames f(720, 576, kPixel2vuy, count);
        const std::uint64_t start = gFakeHostNanos.load();
        for (int i = 0; i < count; ++i) {
            gFakeHostNanos = start + static_cast<std::uint64_t>(c.at[static_cast<std::size_t>(i)] * 40000000.0);
            ASSERT_EQ(out->transfer(f.surface(i)), Status::ok);
        }
        ASSERT_EQ(out->end(), Status::ok);
        const OutputStatistics st = out->statistics();
        EXPECT_EQ(st.framesRepeated, c.repeated);
        EXPECT_EQ(st.framesSuperseded, c.superseded);
        const auto hashes = frameHashes(out->recordingPath());
        ASSERT_EQ(hashes.size(), c.source.size());
        for (std::size_t i = 0; i < hashes.size(); ++i)
            for (std::size_t j = 0; j < hashes.size(); ++j)
                EXPECT_EQ(hashes[i] == hashes[j], c.source[i] == c.source[j]) << "slots " << i << " and " << j;
    }
}

TEST(MovieFileOutput, ExactRateArgbAndDistinctFilesPerSession) {
    const std::string folder = freshFolder("argb");
    auto driver = makeMovieFileOutputDriver({folder, 64u << 20, fakeHostClock});
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    const int mode = modeNumber(*driver, "NTSC", kPixelARGB);
    ASSERT_GT(mode, 0);
    ASSERT_EQ(out->setDisplayMode(mode), Status::ok);
    Frames f(720, 486, kPixelARGB, 3);
    std::vector<std::string> paths;
    for (int session = 0; session < 2; ++session) {
        ASSERT_EQ(out->begin(), Status::ok);
        const std::uint64_t start = gFakeHostNanos.load();
        for (int i = 0; i < 3; ++i) {
            gFakeHostNanos = start + static_cast<std::uint64_t>(i) * 1001000000ULL / 30;  // one frame apart
            ASSERT_EQ(out->transfer(f.surface(i)), Status::ok);
        }
        ASSERT_EQ(out->end(), Status::ok);
        paths.push_back(out->recordingPath());
    }
    EXPECT_NE(paths[0], paths[1]);  // two sessions in one second do not overwrite each other
    for (const auto& path : paths) {
        auto v = probeStream(path, "v");
        EXPECT_EQ(v["codec_tag_string"], "raw ");
        EXPECT_EQ(v["pix_fmt"], "argb");
        EXPECT_EQ(v["width"], "720");
        EXPECT_EQ(v["height"], "486");
        EXPECT_EQ(v["r_frame_rate"], "30000/1001");
        EXPECT_EQ(v["nb_read_frames"], "3");
        const auto hashes = frameHashes(path);
        ASSERT_EQ(hashes.size(), 3u);
        EXPECT_NE(hashes[0], hashes[1]);
        EXPECT_NE(hashes[1], hashes[2]);
    }
    // The bytes survive the round trip: the first frame decodes to its fill value.
    const std::string raw = run("ffmpeg -v error -i '" + paths[0] + "' -frames:v 1 -f rawvideo -pix_fmt argb - | od -An -tu1 -N8");
    EXPECT_NE(raw.find("16  16  16  16  16  16  16  16"), std::string::npos) << raw;
}

TEST(MovieFileOutput, CaptionRecordsBecomeACaptionTrack) {
    const std::string folder = freshFolder("captions");
    auto driver = makeMovieFileOutputDriver({folder, 64u << 20, fakeHostClock});
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    ASSERT_EQ(out->setDisplayMode(modeNumber(*driver, "PAL", kPixel2vuy)), Status::ok);
    ASSERT_EQ(out->begin(), Status::ok);

    // A pop-on caption "HELLO", one byte pair per slot, then a clear, then nothing.
    struct Feed {
        std::vector<std::uint16_t> pairs = {0x9420, 0x9420, 0x94ae, 0x94ae, 0x9452, 0x9452, 0x97a1, 0x97a1, 0xc845,
                                            0x4c4c, 0x4f80, 0x942c, 0x942c, 0x8080, 0x8080, 0x942f, 0x942f};
        std::thread::id thread;
        std::atomic<int> calls{0};
    } feed;
    auto hook = [](void* ref, std::int64_t slot, CaptionRecord* record) {
        auto* fd = static_cast<Feed*>(ref);
        fd->thread = std::this_thread::get_id();
        fd->calls.fetch_add(1);
        std::uint16_t pair = 0;
        if (slot == kBlackSlot) {
            record->use = 0;  // a black slot before the first frame
            return;
        }
        if (slot < static_cast<std::int64_t>(fd->pairs.size())) pair = fd->pairs[static_cast<std::size_t>(slot)];
        else if (slot == 30 || slot == 31) pair = 0x942c;
        if (!pair) {
            record->use = 0;
            return;
        }
        record->use = 1;
        record->type = kCaption608;
        record->dataSize = 2;
        record->data[0] = static_cast<std::uint8_t>(pair >> 8);
        record->data[1] = static_cast<std::uint8_t>(pair);
    };
    ASSERT_EQ(out->setCaptionCallback(hook, &feed), Status::ok);
    // Like a card showing black, the output asks for captions before any frame is transferred
    // (the engine's caption track waits for that question before it lets the first clip start).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (feed.calls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        gFakeHostNanos += 40000000ULL;  // one frame of black goes by
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int blankAsks = feed.calls.load();
    EXPECT_GE(blankAsks, 1);
    Frames f(720, 576, kPixel2vuy, 1);
    for (int i = 0; i < 40; ++i) {
        if (i > 0) gFakeHostNanos += 40000000ULL;  // one frame apart
        ASSERT_EQ(out->transfer(f.surface(0)), Status::ok);
    }
    ASSERT_EQ(out->end(), Status::ok);
    EXPECT_GE(feed.calls.load(), blankAsks + 40);  // then once per recorded slot
    EXPECT_NE(feed.thread, std::this_thread::get_id());
    EXPECT_EQ(out->statistics().captionsRecorded, 19u);

    const std::string path = out->recordingPath();
    auto s = probeStream(path, "s");
    EXPECT_EQ(s["codec_name"], "eia_608");
    EXPECT_EQ(s["codec_tag_string"], "c608");
    const std::string srt = run("ffmpeg -v error -i '" + path + "' -map 0:s -f srt -");
    EXPECT_NE(srt.find("HELLO"), std::string::npos) << srt;
    EXPECT_EQ(probeStream(path, "v")["nb_read_frames"], "40");
}

TEST(MovieFileOutput, SlowDiskIsCountedLoggedAndKeepsTheSlots) {
    CapturedLog log;
    Registry::setLogSink(&CapturedLog::sink, &log);
    const std::string folder = freshFolder("slow");
    // The smallest ring (three frames) and a writer held up in its first slot; the frames come
    // faster than real time, each in the next slot of the clock.
    auto driver = makeMovieFileOutputDriver({folder, 1, fakeHostClock});
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    ASSERT_EQ(out->setDisplayMode(modeNumber(*driver, "PAL", kPixel2vuy)), Status::ok);
    ASSERT_EQ(out->begin(), Status::ok);
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    } gate;
    auto hook = [](void* ref, std::int64_t, CaptionRecord* record) {
        auto* g = static_cast<Gate*>(ref);
        std::unique_lock lock(g->mutex);
        g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return g->open; });
        record->use = 0;
    };
    ASSERT_EQ(out->setCaptionCallback(hook, &gate), Status::ok);
    Frames f(720, 576, kPixel2vuy, 4);
    for (int i = 0; i < 30; ++i) {
        if (i > 0) gFakeHostNanos += 40000000ULL;
        ASSERT_EQ(out->transfer(f.surface(std::min(i, 3))), Status::ok);
    }
    EXPECT_EQ(out->statistics().framesNotRecorded, 27u);
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
    ASSERT_EQ(out->end(), Status::ok);
    Registry::setLogSink(nullptr, nullptr);

    const OutputStatistics st = out->statistics();
    EXPECT_EQ(st.framesNotRecorded, 27u);
    EXPECT_EQ(st.framesRecorded, 30u);
    EXPECT_TRUE(log.contains("cannot keep up; 27 frame(s)")) << "no log line about the lost frames";
    const auto hashes = frameHashes(out->recordingPath());
    ASSERT_EQ(hashes.size(), 30u);  // every slot is in the movie
    EXPECT_NE(hashes[0], hashes[1]);
    EXPECT_NE(hashes[1], hashes[2]);
    for (int i = 3; i < 30; ++i) EXPECT_EQ(hashes[static_cast<std::size_t>(i)], hashes[2]);
    // A hook that gave no caption record leaves the caption track (made with the movie's
    // header) empty.
    const auto captions = probeStream(out->recordingPath(), "s");
    EXPECT_TRUE(captions.empty() || captions.at("nb_read_frames") == "0" || captions.at("nb_read_frames") == "N/A")
        << captions.at("nb_read_frames");
}

TEST(MovieFileOutput, FolderErrorsAndEmptySessions) {
    CapturedLog log;
    Registry::setLogSink(&CapturedLog::sink, &log);
    {
        auto driver = makeMovieFileOutputDriver({"/dev/null/no-folder"});
        std::unique_ptr<Output> out;
        ASSERT_EQ(driver->open(&out), Status::ok);
        EXPECT_EQ(out->begin(), Status::ioError);
        EXPECT_FALSE(driver->claimed());
    }
    const std::string folder = freshFolder("empty");
    {
        auto driver = makeMovieFileOutputDriver({folder});
        std::unique_ptr<Output> out;
        ASSERT_EQ(driver->open(&out), Status::ok);
        ASSERT_EQ(out->begin(), Status::ok);
        ASSERT_EQ(out->end(), Status::ok);
    }
    Registry::setLogSink(nullptr, nullptr);
    EXPECT_TRUE(fs::is_empty(folder));  // a session with no frame leaves no file
    EXPECT_TRUE(log.contains("cannot create a movie"));
    EXPECT_TRUE(log.contains("no frame reached"));
}

// A disk that fills up: the session is reported as failed, the output thread never notices.
TEST(MovieFileOutput, WriteFailureEndsTheRecordingWithAnError) {
    CapturedLog log;
    Registry::setLogSink(&CapturedLog::sink, &log);
    const std::string folder = freshFolder("full");
    auto driver = makeMovieFileOutputDriver({folder, 64u << 20, fakeHostClock});
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    ASSERT_EQ(out->setDisplayMode(modeNumber(*driver, "PAL", kPixel2vuy)), Status::ok);
    // Files of this process may not grow past 3 MB (about three frames): the first fragment
    // (a second of frames) does not fit.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 3u << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_EQ(out->begin(), Status::ok);
    Frames f(720, 576, kPixel2vuy, 1);
    for (int i = 0; i < 40; ++i) {
        if (i > 0) gFakeHostNanos += 40000000ULL;
        ASSERT_EQ(out->transfer(f.surface(0)), Status::ok);
    }
    EXPECT_EQ(out->end(), Status::ioError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    Registry::setLogSink(nullptr, nullptr);
    EXPECT_TRUE(log.contains("is not recorded")) << "no log line about the failed recording";
    EXPECT_LT(out->statistics().framesRecorded, 40u);
    EXPECT_FALSE(driver->claimed());
}

TEST(MovieFileOutput, SharedDriverRecordsIntoTheFolderOfTheEnvironment) {
    const std::string folder = freshFolder("environment");
    ::setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
    auto driver = Registry::shared().findBySubtype(kSubtypeMovieFileOutput);
    ASSERT_NE(driver, nullptr);
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    ASSERT_EQ(out->begin(), Status::ok);
    Frames f(720, 576, kPixel2vuy, 1);
    ASSERT_EQ(out->transfer(f.surface(0)), Status::ok);
    ASSERT_EQ(out->end(), Status::ok);
    EXPECT_EQ(fs::path(out->recordingPath()).parent_path(), fs::path(folder));
    EXPECT_TRUE(fs::exists(out->recordingPath()));
}
