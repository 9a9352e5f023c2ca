// Caption clips end to end: movies with caption tracks written by two producers we did not
// write (the ffmpeg command muxing an SCC file into a 'c608' track; GStreamer's ccconverter and
// qtmux writing 'c708' samples of one 73-byte caption distribution packet each), read by the
// caption track's reader and turned into one record per output frame by its node, as the video
// output's caption callback takes them.
#include <chrono>
#include "platform/system/PublishFile.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "LogCapture.h"
#include "OS_Debug.h"
#include "cClosedCaptionDataSource.h"
#include "cNode_ClosedCaptionTrack.h"
#include "cTrack_ClosedCaption.h"

using namespace enginetest;

namespace {

using Bytes = std::vector<uint8_t>;

// "Hello" popped on at 0 s, cleared at 2 s; "Bello" likewise.
const char* kSccHello =
    "Scenarist_SCC V1.0\n\n00:00:00;00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c8e5 ecec ef80 942f 942f\n\n"
    "00:00:02;00\t942c 942c\n\n";
const char* kSccBello =
    "Scenarist_SCC V1.0\n\n00:00:00;00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c2e5 ecec ef80 942f 942f\n\n"
    "00:00:02;00\t942c 942c\n\n";
const Bytes kHelloPairs = {0x94, 0x20, 0x94, 0x20, 0x94, 0xae, 0x94, 0xae, 0x94, 0x52, 0x94, 0x52, 0x97,
                           0xa1, 0x97, 0xa1, 0xc8, 0xe5, 0xec, 0xec, 0xef, 0x80, 0x94, 0x2f, 0x94, 0x2f};

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }


// Test movies in the build tree, each made once (test cases run in processes of their own and
// in parallel: every file is written under a temporary name and renamed into place).
class Media {
public:
    static std::string Folder() {
        const std::string folder = std::string(CORVANE_TEST_BINARY_DIR) + "/caption-media";
        Run("mkdir -p '" + folder + "'");
        return folder;
    }
    static std::string C608() { return Movie("c608.mov", "-i '" + Scc("hello", kSccHello) + "' -map 0 -map 1"); }
    static std::string TwoEnabled() {
        return Movie("two-enabled.mov", "-i '" + Scc("hello", kSccHello) + "' -i '" + Scc("bello", kSccBello) +
                                            "' -map 0 -map 1 -map 2 -disposition:s:0 default -disposition:s:1 default");
    }
    static std::string LastDisabled() {
        return Movie("last-disabled.mov", "-i '" + Scc("hello", kSccHello) + "' -i '" + Scc("bello", kSccBello) +
                                              "' -map 0 -map 1 -map 2 -disposition:s:0 default -disposition:s:1 0");
    }
    static std::string NoCaptions() { return Movie("no-captions.mov", "-map 0"); }
    // The "Hello" captions rewritten by GStreamer (its ccconverter into the given caps, its qtmux
    // writing them as the movie's caption track) under a 64 x 48 JPEG picture at 29.97 frames
    // per second: 'c708' samples of one caption distribution packet each, or per-frame 'c608'
    // samples of one 'cdat' pair each. Empty when GStreamer cannot write it; *why says so.
    static std::string C708(std::string* why) {
        return GStreamer("c708.mov", "closedcaption/x-cea-708,format=cdp,framerate=30000/1001", why);
    }
    static std::string PerFrameC608(std::string* why) {
        return GStreamer("gst-c608.mov", "closedcaption/x-cea-608,format=s334-1a,framerate=30000/1001", why);
    }

private:
    static std::string GStreamer(const std::string& name, const std::string& caps, std::string* why) {
        if (!Run("gst-inspect-1.0 ccconverter >/dev/null 2>&1 && gst-inspect-1.0 qtmux >/dev/null 2>&1 && "
                 "gst-inspect-1.0 qtdemux >/dev/null 2>&1 && gst-inspect-1.0 jpegenc >/dev/null 2>&1")) {
            *why = "GStreamer with ccconverter, qtdemux, qtmux and jpegenc (gstreamer1.0-plugins-bad, -good) is "
                   "not installed";
            return "";
        }
        const std::string source = C608();
        if (source.empty()) {
            *why = "the ffmpeg command could not write the source captions";
            return "";
        }
        const std::string path = Folder() + "/" + name;
        if (Exists(path)) return path;
        const std::string temporary = Temporary(path);
        if (!Run("timeout 60 gst-launch-1.0 -q filesrc location='" + source +
                 "' ! qtdemux name=d d.subtitle_0 ! queue ! ccconverter ! '" + caps + "' ! mux.caption_0 "
                 "videotestsrc num-buffers=90 ! 'video/x-raw,width=64,height=48,framerate=30000/1001' ! jpegenc ! "
                 "queue ! mux.video_0 qtmux name=mux ! filesink location='" +
                 temporary + "'")) {
            *why = "gst-launch-1.0 could not write " + name;
            return "";
        }
        return Place(temporary, path);
    }
    static bool Exists(const std::string& path) { return std::ifstream(path).good(); }
    static std::string Temporary(const std::string& path) {
        return path + ".part" + std::to_string(::getpid()) + (path.size() > 4 ? path.substr(path.size() - 4) : "");
    }
    static std::string Place(const std::string& temporary, const std::string& path) {
        return platform::system::publishFileNoReplace(temporary, path) ? path : "";
    }
    static std::string Scc(const std::string& name, const char* text) {
        const std::string path = Folder() + "/" + name + ".scc";
        if (!Exists(path)) {
            const std::string temporary = Temporary(path);
            std::ofstream(temporary) << text;
            Place(temporary, path);
        }
        return path;
    }
    // A 3 s 64 x 48 picture at 29.97 frames per second with the given inputs and maps.
    static std::string Movie(const std::string& name, const std::string& inputsAndMaps) {
        const std::string path = Folder() + "/" + name;
        if (Exists(path)) return path;
        const std::string temporary = Temporary(path);
        if (!Run("ffmpeg -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=30000/1001:d=3 " + inputsAndMaps +
                 " -c:v mpeg4 -c:s copy -f mov '" + temporary + "'"))
            return "";
        return Place(temporary, path);
    }
};

struct Record {
    uint8_t use;
    uint32_t type;
    Bytes data;
};

class CaptionClips : public ::testing::Test {
protected:
    void SetUp() override {
        if (Media::C608().empty()) GTEST_SKIP() << "the ffmpeg command could not write the caption movies";
        gLog_Progress_On = getenv("CC_PROGRESS") != nullptr;
        movie = new cOSMovie_Class(6, 1.0, 4.0, 192000, 2000000, 8, 0.5, 2000, FakeApplication::ErrorProc());
        output = new FakeOutputNode(&log, "Out");
        output->readyOnPlay = true;
        movie->AddOutput(output);
    }
    void TearDown() override {
        if (node != nullptr) node->Stop();
        if (movie != nullptr) {
            movie->Stop();
            cBasicClass::Detach(movie);
        }
    }

    // The group: optionally a fake video track, then the caption track.
    void Build(bool withVideo = false) {
        if (withVideo) {
            video = new FakeTrack(&log, movie, 0, "Video", FakeApplication::NextURLProc(),
                                  FakeApplication::ReleasedURLProc(), nullptr);
            ASSERT_EQ(movie->AddTrack(video), 0);
        }
        captions = new cTrack_ClosedCaption(movie, FakeApplication::NextURLProc(), FakeApplication::ReleasedURLProc(),
                                            nullptr);
        if (video != nullptr) {
            ASSERT_EQ(captions->AddSynchronizedTrack(video), 0);
            ASSERT_EQ(video->AddSynchronizedTrack(captions), 0);
        }
        ASSERT_EQ(movie->AddTrack(captions), 0);
        cNode_Graph* graph = nullptr;
        ASSERT_EQ(captions->CreateTrackNode(&graph), 0);
        node = static_cast<cNode_ClosedCaptionTrack*>(graph);
        node->setIsOutputSupported(true);
    }

    void Play(const std::vector<std::string>& paths) {
        std::vector<FakeClip> clips;
        for (const auto& p : paths) {
            FakeClip clip;
            clip.path = p;
            clip.ignoreWhenWrong = true;  // as the application describes caption clips
            clip.dontWait = true;
            clips.push_back(clip);
        }
        app.SetPlaylist(clips);
        ASSERT_EQ(movie->Play(false), 0);
        ASSERT_EQ(node->Setup(false), 0);
        ASSERT_EQ(node->Play(), 0);
    }

    // What the video output's caption callback does, once per output frame, until `count`
    // records came or nothing more will come.
    std::vector<Record> Take(size_t count, double seconds = 10.0) {
        std::vector<Record> records;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
            cClosedCaptionFrameInfo* entry = nullptr;
            int32_t ready = 0;
            bool waiting = false, started = false;
            const bool finished = node->GetClosedCaptionFrame(&entry, &ready, &waiting, &started);
            if (entry == nullptr) {
                if (finished && node->isThreadBodyEnded()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            records.push_back({entry->record.bUseCC, entry->record.ccType,
                               Bytes(entry->record.data, entry->record.data + entry->record.ccDataSize)});
            node->ReleaseClosedCaptionFrame(entry);
        }
        return records;
    }

    // The same through the interface the video output node calls on its driver's thread.
    std::vector<Record> TakeAsTheOutputDoes(size_t count, double seconds = 10.0) {
        cClosedCaptionFrameSource* source = node;
        std::vector<Record> records;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
            CCParams* record = source->GetClosedCaptionFrame();
            if (record == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            records.push_back({record->bUseCC, record->ccType, Bytes(record->data, record->data + record->ccDataSize)});
            source->ReleaseClosedCaptionFrame(record);
        }
        return records;
    }

    CallLog log;
    FakeApplication app{&log};
    cOSMovie_Class* movie = nullptr;
    FakeOutputNode* output = nullptr;
    FakeTrack* video = nullptr;
    cTrack_ClosedCaption* captions = nullptr;
    cNode_ClosedCaptionTrack* node = nullptr;
};

// The records of the "Hello" clip at 29.97 frames per second: the sample at 0 s carries 13
// pairs and lasts 2 s, so its pairs go to frames 0 to 12 and null pairs fill frames 13 to 59;
// the clear at 2 s is frame 60.
void ExpectHello(const std::vector<Record>& records, size_t first = 0) {
    ASSERT_GE(records.size(), first + 61);
    for (size_t i = 0; i < 61; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Record& r = records[first + i];
        EXPECT_EQ(r.use, 1);
        EXPECT_EQ(r.type, kCCType_608);
        ASSERT_EQ(r.data.size(), 2u);
        if (i < 13)
            EXPECT_EQ(r.data, Bytes(kHelloPairs.begin() + long(2 * i), kHelloPairs.begin() + long(2 * i + 2)));
        else if (i < 60)
            EXPECT_EQ(r.data, Bytes({0x80, 0x80}));
        else
            EXPECT_EQ(r.data, Bytes({0x94, 0x2c}));
    }
}

TEST_F(CaptionClips, FfmpegSccTrackGivesOneRecordPerOutputFrame) {
    Build();
    EXPECT_EQ(node->getRing()->Capacity(), 18) << "2 x 8 video frame buffers + 2";
    Play({Media::C608()});
    const auto records = TakeAsTheOutputDoes(61);
    ExpectHello(records);
    EXPECT_TRUE(app.Errors().empty());
    // The clear ("942c 942c") lasts to the movie's end, 3.003 s: 30 records in all, its second
    // pair then null pairs; the last record ends the clip.
    const auto rest = TakeAsTheOutputDoes(29);
    ASSERT_EQ(rest.size(), 29u);
    EXPECT_TRUE(TakeAsTheOutputDoes(1, 0.1).empty());
    EXPECT_EQ(rest[0].data, Bytes({0x94, 0x2c}));
    for (size_t i = 1; i < rest.size(); ++i) EXPECT_EQ(rest[i].data, Bytes({0x80, 0x80}));
    EXPECT_TRUE(WaitUntil([&] { return app.Released().size() == 1; })) << "the clip is released once played";
}

// The card's frame timing, as the video output hands it on, sets the records' pace: one per
// output frame. The "Hello" sample lasts 2 s and the clip 3.003 s; timing that names no frame
// leaves the pace as it was.
TEST_F(CaptionClips, TheCardsFrameTimingPacesTheRecords) {
    struct Case {
        double frameDuration, clockScale;
        size_t clear;    // the frame of the clear pair
        size_t records;  // in all
    };
    const Case cases[] = {
        {1000.0, 25000.0, 50, 75},
        {1001.0, 30000.0, 60, 90},
        {0.0, 25000.0, 60, 90},
        {1000.0, 0.0, 60, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameDuration) + " / " + std::to_string(c.clockScale));
        TearDown();
        SetUp();
        Build();
        cClosedCaptionFrameSource* source = node;
        source->SetVideoOutputTiming(c.frameDuration, c.clockScale);
        Play({Media::C608()});
        const auto records = Take(1000);
        ASSERT_EQ(records.size(), c.records);
        size_t clear = 0;
        while (clear < records.size() && records[clear].data != Bytes({0x94, 0x2c})) ++clear;
        EXPECT_EQ(clear, c.clear);
        EXPECT_EQ(records[0].data, Bytes({0x94, 0x20}));
    }
}

TEST_F(CaptionClips, LastEnabledCaptionTrackIsChosen) {
    struct Case {
        std::string path;
        uint8_t letter;  // the first letter's byte
    };
    const Case cases[] = {{Media::TwoEnabled(), 0xc2}, {Media::LastDisabled(), 0xc8}};
    Build();
    Play({cases[0].path, cases[1].path});
    // Each clip is 2 s of captions plus its clear; the second follows the first.
    const auto records = Take(1000);
    std::vector<uint8_t> letters;
    for (const auto& r : records)
        if (r.data.size() == 2 && (r.data[0] == 0xc2 || r.data[0] == 0xc8)) letters.push_back(r.data[0]);
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_EQ(letters[0], cases[0].letter) << "two enabled tracks: the later one";
    EXPECT_EQ(letters[1], cases[1].letter) << "a disabled track is never chosen";
}

TEST_F(CaptionClips, MovieWithoutCaptionsIsNoErrorAndTheNextClipFollows) {
    Build();
    Play({Media::NoCaptions(), Media::C608()});
    const auto records = Take(61);
    ExpectHello(records);
    EXPECT_TRUE(app.Errors().empty());
    EXPECT_TRUE(WaitUntil([&] { return app.Released().size() >= 1; })) << "the empty clip is released";
}

TEST_F(CaptionClips, GStreamerCdpTrackGivesOnePacketPerFrame) {
    std::string why;
    const std::string c708 = Media::C708(&why);
    if (c708.empty()) GTEST_SKIP() << why;
    Build();
    Play({c708});
    const auto records = Take(59);
    ASSERT_EQ(records.size(), 59u);
    for (const auto& r : records) {
        EXPECT_EQ(r.use, 1);
        EXPECT_EQ(r.type, kCCType_708);
        ASSERT_EQ(r.data.size(), 73u);
        EXPECT_EQ(r.data[0], 0x96);
        EXPECT_EQ(r.data[1], 0x69);
        EXPECT_EQ(r.data[2], 73);
    }
    // The pop-on's first pair travels in the first packet's cc_data (field 1, valid).
    bool found = false;
    for (size_t i = 0; i + 2 < records[0].data.size(); ++i)
        if (records[0].data[i] == 0xfc && records[0].data[i + 1] == 0x94 && records[0].data[i + 2] == 0x20) found = true;
    EXPECT_TRUE(found);
    EXPECT_TRUE(app.Errors().empty());
}

// GStreamer writes one 'c608' sample per video frame, each a 'cdat' atom of one pair, up to the
// last frame before the clear: each sample is one record, in order, and the clip then ends.
TEST_F(CaptionClips, GStreamerPerFrame608TrackGivesOneRecordPerSample) {
    std::string why;
    const std::string c608 = Media::PerFrameC608(&why);
    if (c608.empty()) GTEST_SKIP() << why;
    Build();
    Play({c608});
    const auto records = TakeAsTheOutputDoes(59);
    ASSERT_EQ(records.size(), 59u);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(records[i].use, 1);
        EXPECT_EQ(records[i].type, kCCType_608);
        if (i < 13)
            EXPECT_EQ(records[i].data, Bytes(kHelloPairs.begin() + long(2 * i), kHelloPairs.begin() + long(2 * i + 2)));
        else
            EXPECT_EQ(records[i].data, Bytes({0x80, 0x80}));
    }
    EXPECT_TRUE(TakeAsTheOutputDoes(1, 0.2).empty()) << "one record per sample, no more";
    EXPECT_TRUE(app.Errors().empty());
    EXPECT_TRUE(WaitUntil([&] { return app.Released().size() == 1; })) << "the clip is released once played";
}

// One clip for a video track and the caption track, with an in point: what the application's
// callbacks describe (captions ignore-when-wrong and don't-wait-for-me).
struct InPointClip {
    static std::string path;
    static double inPoint;
    static std::atomic<int> videoPulls;
    static int32_t NextURL(OS_TrackRecord handle, void*, OS_Movie_URLInfoRecord descriptionHandle) {
        cTrack_Class* track = cTrack_Class::FromHandle(handle);
        cURLInfo* description = cURLInfo::FromHandle(descriptionHandle);
        if (track == nullptr || description == nullptr) return 0;
        if (track->getKind() == 0 && videoPulls.fetch_add(1) > 0) return 0;
        if (track->getKind() == 3 && videoPulls.load() != 1) return 0;
        description->SetPath(path.c_str());
        description->SetReference(FakeApplication::ReferenceFor(0));
        description->SetInOut(inPoint, 0.0);
        if (track->getKind() == 3) {
            description->SetIgnoreWhenWrong();
            description->SetDontWaitForMeToStart();
        }
        return 0;
    }
};
std::string InPointClip::path;
double InPointClip::inPoint = 0.0;
std::atomic<int> InPointClip::videoPulls{0};

TEST_F(CaptionClips, InPointPastTheEndFailsTheCaptionsOnly) {
    InPointClip::path = Media::C608();
    InPointClip::inPoint = 10.0;  // the movie lasts 3 s
    InPointClip::videoPulls = 0;
    video = new FakeTrack(&log, movie, 0, "Video", &InPointClip::NextURL, FakeApplication::ReleasedURLProc(), nullptr);
    ASSERT_EQ(movie->AddTrack(video), 0);
    captions = new cTrack_ClosedCaption(movie, &InPointClip::NextURL, FakeApplication::ReleasedURLProc(), nullptr);
    ASSERT_EQ(captions->AddSynchronizedTrack(video), 0);
    ASSERT_EQ(video->AddSynchronizedTrack(captions), 0);
    ASSERT_EQ(movie->AddTrack(captions), 0);
    cNode_Graph* graph = nullptr;
    ASSERT_EQ(captions->CreateTrackNode(&graph), 0);
    node = static_cast<cNode_ClosedCaptionTrack*>(graph);
    node->setIsOutputSupported(true);
    ASSERT_EQ(movie->Play(false), 0);
    ASSERT_EQ(node->Setup(false), 0);
    ASSERT_EQ(node->Play(), 0);

    ASSERT_TRUE(WaitUntil([&] { return !app.Errors().empty(); }));
    const auto errors = app.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, -20000);
    EXPECT_EQ(errors[0].text, "**** DoReadingAction File " + InPointClip::path + ", Error: 37105 ****");
    // The caption clip is released on its own; the video keeps its clip.
    EXPECT_TRUE(WaitUntil([&] { return app.Released().size() == 1; }));
    const auto queued = video->QueuedAttached();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_FALSE(queued[0]->Requested_StopReading(kOS_TrackType_Video));
    for (auto* s : queued) cBasicClass::Detach(s);
    EXPECT_EQ(captions->getQueuedCount(), 0);
    EXPECT_TRUE(Take(1, 0.2).empty());
}

// One caption clip with in and out points, alone on the caption track.
struct TrimmedCaptionClip {
    static std::string path;
    static double in, out;
    static std::atomic<int> pulls;
    static int32_t NextURL(OS_TrackRecord handle, void*, OS_Movie_URLInfoRecord descriptionHandle) {
        cTrack_Class* track = cTrack_Class::FromHandle(handle);
        cURLInfo* description = cURLInfo::FromHandle(descriptionHandle);
        if (track == nullptr || description == nullptr || pulls.fetch_add(1) > 0) return 0;
        description->SetPath(path.c_str());
        description->SetReference(FakeApplication::ReferenceFor(0));
        description->SetInOut(in, out);
        description->SetIgnoreWhenWrong();
        description->SetDontWaitForMeToStart();
        return 0;
    }
};
std::string TrimmedCaptionClip::path;
double TrimmedCaptionClip::in = 0.0, TrimmedCaptionClip::out = 0.0;
std::atomic<int> TrimmedCaptionClip::pulls{0};

// The "Hello" clip (its sample lasts from 0 to 2 s, the clear from 2 s to the end at 3.003 s)
// trimmed: the records follow the clip's picture from its in point, one per frame at 29.97 fps,
// to its out point. An in point inside the long sample leaves the frames up to the next sample
// without captions (its pairs were sent before the in point), so the clear still comes at 2 s.
TEST_F(CaptionClips, InAndOutPointsKeepTheCaptionsInTimeWithThePicture) {
    struct Case {
        double in, out;
        int blank;      // records without caption data before the first sample
        int records;    // in all
        bool hello;     // the clip starts with the "Hello" pairs (else with the clear)
    };
    const Case cases[] = {
        {0.0, 1.0, 0, 30, true},    // the first sample cut at the out point
        {0.5, 0.0, 45, 75, false},  // (2.0 - 0.5) x 29.97 = 45 frames to the clear; 2.503 s in all
        {0.5, 2.5, 45, 60, false},  // the clear cut at the out point: 2 s of picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("in " + std::to_string(c.in) + " out " + std::to_string(c.out));
        TearDown();
        SetUp();
        TrimmedCaptionClip::path = Media::C608();
        TrimmedCaptionClip::in = c.in;
        TrimmedCaptionClip::out = c.out;
        TrimmedCaptionClip::pulls = 0;
        captions = new cTrack_ClosedCaption(movie, &TrimmedCaptionClip::NextURL, FakeApplication::ReleasedURLProc(),
                                            nullptr);
        ASSERT_EQ(movie->AddTrack(captions), 0);
        cNode_Graph* graph = nullptr;
        ASSERT_EQ(captions->CreateTrackNode(&graph), 0);
        node = static_cast<cNode_ClosedCaptionTrack*>(graph);
        node->setIsOutputSupported(true);
        ASSERT_EQ(movie->Play(false), 0);
        ASSERT_EQ(node->Setup(false), 0);
        ASSERT_EQ(node->Play(), 0);
        const auto records = Take(1000);
        ASSERT_EQ(records.size(), static_cast<size_t>(c.records));
        for (int i = 0; i < c.blank; ++i) ASSERT_EQ(records[size_t(i)].use, 0) << "record " << i;
        const Record& first = records[size_t(c.blank)];
        EXPECT_EQ(first.use, 1);
        EXPECT_EQ(first.data, c.hello ? Bytes({0x94, 0x20}) : Bytes({0x94, 0x2c}));
        EXPECT_TRUE(app.Errors().empty());
    }
}

// A caption source whose file is replaced at its path between the reader's two openings (the
// uncached reader's, then the movie layer's), on a track that makes such sources.
class ReplacedFileSource : public cClosedCaptionDataSource {
public:
    ReplacedFileSource(cAVFrameQueue* queue, std::string replacement)
        : cClosedCaptionDataSource(queue), fReplacement(std::move(replacement)) {}
    int32_t OpenQT() override {
        std::rename(fReplacement.c_str(), getPath());
        return cClosedCaptionDataSource::OpenQT();
    }

private:
    std::string fReplacement;
};
class ReplacingTrack : public cTrack_ClosedCaption {
public:
    using cTrack_ClosedCaption::cTrack_ClosedCaption;
    cDataSource* CreateDataSource() override { return new ReplacedFileSource(getFrameQueue(), replacement); }
    std::string replacement;
};

TEST_F(CaptionClips, FileReplacedWhileOpeningIsRefusedAndReadsNothing) {
    const std::string folder = MakeTempFolder();
    const std::string path = folder + "/clip.mov", replacement = folder + "/other.mov";
    ASSERT_TRUE(::Run("cp '" + Media::C608() + "' '" + path + "' && cp '" + Media::TwoEnabled() + "' '" + replacement + "'"));
    auto* track = new ReplacingTrack(movie, FakeApplication::NextURLProc(), FakeApplication::ReleasedURLProc(), nullptr);
    track->replacement = replacement;
    captions = track;
    ASSERT_EQ(movie->AddTrack(captions), 0);
    cNode_Graph* graph = nullptr;
    ASSERT_EQ(captions->CreateTrackNode(&graph), 0);
    node = static_cast<cNode_ClosedCaptionTrack*>(graph);
    node->setIsOutputSupported(true);
    Play({path});
    ASSERT_TRUE(WaitUntil([&] { return !app.Errors().empty(); }));
    const auto errors = app.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, -20000);
    EXPECT_EQ(errors[0].text, "**** DoReadingAction File " + path + ", Error: 37110 ****");
    EXPECT_TRUE(Take(1, 0.3).empty()) << "no caption bytes read from the wrong file";
    EXPECT_TRUE(WaitUntil([&] { return app.Released().size() == 1; })) << "the clip is released";
}

TEST_F(CaptionClips, DecodeAheadAfterAPrepareFillsTheRingBut2) {
    Build();
    node->setPrepared(true);
    ASSERT_EQ(node->Setup(true), 0);
    ASSERT_EQ(node->PrepareStart(), 0);
    ASSERT_TRUE(WaitUntil([&] { return node->isThreadRunning(); }));
    ASSERT_TRUE(WaitUntil([&] { return node->getDecodeAhead() == 16; }));
    node->Stop();
    node->setPrepared(false);
    EXPECT_TRUE(node->isThreadBodyEnded());
}

TEST_F(CaptionClips, NodeKeptByTheOutputOutlivesItsTrackSafely) {
    Build();
    Play({Media::C608()});
    ASSERT_EQ(Take(5).size(), 5u);
    // The video output holds its caption source: the engine object and its tracks go first.
    auto* held = cBasicClass::AttachAs(node);
    node = nullptr;
    movie->Stop();
    cBasicClass::Detach(movie);
    movie = nullptr;
    EXPECT_EQ(held->getRing()->Used(), 0) << "no record (and no clip) is kept past the track";
    EXPECT_EQ(held->GetClosedCaptionFrame(), nullptr);
    held->ReleaseClosedCaptionFrame(static_cast<CCParams*>(nullptr));
    held->ReleaseClosedCaptionFrame(static_cast<cClosedCaptionFrameInfo*>(nullptr));  // none in use: no throw
    held->Stop();
    cBasicClass::Detach(held);
}

}  // namespace
