// The movie clip reader on real fixture movies: track choice, in and out points, field order,
// frame description, the read-ahead adaptation, reading a whole clip byte for byte against
// ffprobe's packet listing, and the failure and stop paths (one error, one release per track).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "OS_Debug.h"
#include "ReaderTestRig.h"
#include "ThreadCount.h"
#include "cNoCachedFile.h"
#include "cOS_Thread.h"
#include "cSynchronizer.h"

#include <platform/movie/MovieFile.h>

using namespace enginetest;
using namespace readertest;
namespace pm = platform::movie;

namespace {

// A source and its two tracks without a running engine: tests drive the steps themselves.
class MovieReader : public ::testing::Test {
protected:
    // The recorder is shared by the whole process, so it is emptied first; otherwise errors from
    // an earlier test would enter this test's counts. The tracks are never added to the engine and
    // Play is never called, so what happens is what the test itself starts.
    void SetUp() override {
        ErrorRecorder::Get().Clear();
        engine = new cOSMovie_Class(6, 1.0, 4.0, 1000, 2000, 4, 0.5, 16, &ErrorRecorder::Proc);
        video = new ReaderTrack(&log, engine, 0, "Video", nullptr, nullptr);
        audio = new ReaderTrack(&log, engine, 2, "Audio", nullptr, nullptr);
    }
    // The source goes first because it was built on the video track's queue and points at both
    // tracks. It may be null when a test released it itself. The clock is put back here for every
    // test, including those that never installed the fake one.
    void TearDown() override {
        if (source != nullptr) cBasicClass::Detach(source);
        cBasicClass::Detach(video);
        cBasicClass::Detach(audio);
        cBasicClass::Detach(engine);
        FakeHostClock::Uninstall();
    }
    // A source of the video track that also serves audio (the first audio pair's case).
    TestMovieSource* Make(const std::string& path, bool withAudio = true, bool withVideo = true) {
        // The member is overwritten without releasing an earlier source, so a test that makes
        // several must detach the old one first. The queue is taken from the video track at this
        // moment: a test that wants another queue size has to call MakeQueue before Make.
        source = new TestMovieSource(video->Queue());
        source->setPath(path.c_str());
        // Audio index 1 is the first enabled sound track and -1 means no second choice. Tests that
        // choose by language or by another index overwrite this before opening.
        source->setTrackIndex(kOS_TrackType_Audio, 1, -1);
        if (withVideo) source->setTrack(kOS_TrackType_Video, video);
        if (withAudio) source->setTrack(kOS_TrackType_Audio, audio);
        return source;
    }
    // Opens the movie and resolves in and out as the reader does, on this thread.
    int32_t Open() {
        // The in and out points are resolved only after a successful opening, since they are
        // worked out on the track infos that the opening fills. A failing status goes back to the
        // caller with those infos untouched by this step.
        const int32_t status = source->OpenQT();
        if (status == 0) {
            source->SetMediaInOut(source->getTrackInfo(1));
            source->SetMediaInOut(source->getTrackInfo(0));
        }
        return status;
    }
    // Every used type is marked before anything is opened, so that the single reader knows it has
    // both types to serve. The function returns void because the ASSERT macros need that.
    void StartReading() {
        for (uint8_t t : {uint8_t{0}, uint8_t{1}})
            if (source->isUsingTrackType(t)) source->MarkGoingToOpenTrack(t);
        // One opening through the video type is enough for both types: the reader it starts also
        // reads the sound of a shared clip. Opening has no error to report yet at this point, as
        // the movie itself is opened later on the reader's thread.
        ASSERT_EQ(source->OpenTrack(kOS_TrackType_Video), 0);
    }

    CallLog log;
    cOSMovie_Class* engine = nullptr;
    ReaderTrack* video = nullptr;
    ReaderTrack* audio = nullptr;
    TestMovieSource* source = nullptr;
};

std::vector<uint8_t> fileBytes(const std::string& path) { return platform::movie::testing::readFileBytes(path); }

// What a constant-rate sound track holds up to `outTime`: its chunks as the container lists
// them, the last one cut there (frames, the last chunk's samples and bytes).
struct SoundCut {
    // Counts the cut chunk too. When the out point lies at or past the end of the sound, the last
    // chunk is whole and the two fields below hold its full samples and bytes.
    int frames = 0;
    uint32_t lastSamples = 0;
    uint32_t lastBytes = 0;
};
// Works out the expected cut independently of the reader. With chunks of 1920 samples and 3840
// bytes and an out time of 4800, the third chunk starts at 3840 and would end at 5760, so 960 of
// its samples and 1920 of its bytes remain, and the frame count is 3.
SoundCut soundCut(const pm::MovieTrack& track, int64_t outTime) {
    std::vector<pm::SampleReference> refs;
    int64_t first = 0;
    // The references are fetched from media time 0 in a single call, which is why the running time
    // below can start at zero. A track with more references than the limit of one call does not
    // suit this helper.
    EXPECT_EQ(track.sampleReferences(0, pm::kMaxSampleReferences, refs, first), 0);
    SoundCut cut;
    int64_t at = 0;
    for (const auto& r : refs) {
        const int64_t span = static_cast<int64_t>(r.durationPerSample) * r.sampleCount;
        ++cut.frames;
        cut.lastSamples = r.sampleCount;
        cut.lastBytes = r.size;
        // An out point exactly on a chunk's end takes that chunk whole and stops there, rather
        // than counting a following chunk with no samples. Time minus start is a sample count only
        // because one sample lasts one time unit in constant-rate sound.
        if (at + span >= outTime) {
            cut.lastSamples = static_cast<uint32_t>(outTime - at);
            // The product is formed in 64 bits, since bytes times samples of a large chunk can
            // pass 32 bits. Multiplying before dividing keeps the result exact for whole samples.
            cut.lastBytes = static_cast<uint32_t>(static_cast<uint64_t>(r.size) * cut.lastSamples / r.sampleCount);
            break;
        }
        at += span;
    }
    return cut;
}

// ---------------------------------------------------------------------------------------------
// Track choice

TEST_F(MovieReader, AudioTrackChoice) {
    const std::string languages = fixtures().path(Fixture::Languages);      // fra, ger, eng (ids 2, 3, 4)
    const std::string disabled = fixtures().path(Fixture::DisabledTrack);   // ger disabled
    // Video is track 1 and the three tones become tracks 2, 3 and 4. All of them get the default
    // disposition because the mov muxer otherwise enables only the first track of a kind, and the
    // reader passes over disabled tracks. The French tracks 2 and 4 then show which of two matches
    // is kept.
    const std::string twoFrench = customMovie(
        "fra_eng_fra", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i", "sine=d=0.2",
                        "-f", "lavfi", "-i", "sine=d=0.2", "-f", "lavfi", "-i", "sine=d=0.2", "-map", "0", "-map", "1",
                        "-map", "2", "-map", "3", "-frames:v", "3", "-c:v", "rawvideo", "-pix_fmt", "uyvy422",
                        "-tag:v", "2vuy", "-c:a", "pcm_s16be", "-ac", "1", "-metadata:s:a:0", "language=fra",
                        "-metadata:s:a:1", "language=eng", "-metadata:s:a:2", "language=fra", "-disposition:a:0",
                        "default", "-disposition:a:1", "default", "-disposition:a:2", "default", "-t", "0.2"});
    struct Case {
        const char* name;
        std::string path;
        // A value of -1 means that the choice is not given. As the rows show, language 0 matches
        // the eng track, 1 matches fra and 2 matches ger, while 7 matches none. Indexes count from
        // 1 over the enabled sound tracks only.
        int32_t language1, language2, index1, index2;
        uint32_t trackId;  // 0: silence
    };
    // Languages are tried before indexes. In the second row language 1 asks for eng (track 4) and
    // wins, although fra (track 2), asked for by language 2, comes earlier in the file. In the
    // last row track 3 is disabled, so index 2 falls on track 4.
    const std::vector<Case> cases = {
        {"language 1 found", languages, 2, -1, -1, -1, 3},
        {"language 1 wins over an earlier language 2", languages, 0, 1, -1, -1, 4},
        {"language 2 when language 1 is missing", languages, 7, 2, -1, -1, 3},
        {"the last language-2 match stands", twoFrench, 7, 1, -1, -1, 4},
        {"index 1 when no language matches", languages, 7, -1, 3, -1, 4},
        {"index 2 when index 1 does not exist", languages, -1, -1, 9, 2, 3},
        {"neither language nor index: silence", languages, -1, -1, -1, -1, 0},
        {"disabled track skipped by language", disabled, 2, -1, -1, -1, 0},
        {"disabled track skipped by index", disabled, -1, -1, 2, -1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (source != nullptr) OS_DetachAndClear(source);
        Make(c.path);
        // Both choices must be set before the opening, which is where the track is picked. Setting
        // the index even when it is -1 matters: the default of 1 from Make would otherwise find a
        // track in the rows that expect silence.
        source->setTrackByLanguage(kOS_TrackType_Audio, c.language1, c.language2);
        source->setTrackIndex(kOS_TrackType_Audio, c.index1, c.index2);
        ASSERT_EQ(Open(), 0);
        const cMediaTrackInfo* info = source->getTrackInfo(0);
        if (c.trackId == 0) {
            // Silence has no media behind it, so no frames will ever be described for it. It has
            // to count as completely read from the start, or its decoder would wait for data that
            // cannot come.
            EXPECT_EQ(info->fMedia, nullptr);
            EXPECT_TRUE(source->isReadingFinished(kOS_TrackType_Audio)) << "silence is read at once";
            EXPECT_TRUE(source->getTrackInfo(0)->fState.readingAddedLastFrame.load());
        } else {
            ASSERT_NE(info->fMedia, nullptr);
            EXPECT_EQ(info->fMedia->trackId(), c.trackId);
            EXPECT_FALSE(source->isReadingFinished(kOS_TrackType_Audio));
        }
        // Holds for every row: whatever happens to the choice of sound, the picture's track is
        // found.
        EXPECT_TRUE(source->isRealTrackFound(kOS_TrackType_Video));
    }
}

// More than two channels refuses the audio only: the video opens, the audio plays silence and
// the application gets a warning.
TEST_F(MovieReader, SixChannelAudioPlaysSilenceAndTheVideoStays) {
    const std::string path = customMovie(
        "six_channels", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                         "sine=d=0.2", "-frames:v", "3", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy",
                         "-c:a", "pcm_s16be", "-ac", "6", "-t", "0.2"});
    Make(path);
    // Refusing the sound does not make the opening fail. The status stays 0 and the sound ends up
    // in the same state as a clip with no matching sound track.
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(source->isRealTrackFound(kOS_TrackType_Video));
    EXPECT_FALSE(source->isRealTrackFound(kOS_TrackType_Audio));
    EXPECT_TRUE(source->isReadingFinished(kOS_TrackType_Audio));
    EXPECT_EQ(ErrorRecorder::Get().Count(37109), 1);
    for (const auto& r : ErrorRecorder::Get().Records())
        if (r.id == 37109) {
            EXPECT_EQ(r.kind, kOS_Movie_ErrorType_Warning);
        }
}

// Only OpenQT is called, without resolving the in and out points afterwards, so these rows show
// that the range is already checked during the opening. An out point of 0.0 stands for the end of
// the clip and is not compared with the in point.
TEST_F(MovieReader, OpeningRefusals) {
    struct Case {
        const char* name;
        std::string path;
        double in, out;
        int32_t expected;
    };
    const std::string clip = fixtures().path(Fixture::Uncompressed);  // 0.2 s
    // The clip lasts 0.2 s, so an in point of 10.0 lies past its end, and 0.1 lies past an out
    // point of 0.05. The last row uses the same clip with a proper range, which shows that the
    // refusals come from the range and not from the file.
    const std::vector<Case> cases = {
        {"no video track", fixtures().path(Fixture::In24), 0.0, 0.0, -43},
        {"in point after the end", clip, 10.0, 0.0, 37105},
        {"in point after the out point", clip, 0.1, 0.05, 37106},
        {"not a movie", fixtures().path(Fixture::NotAMovie), 0.0, 0.0, pm::kMovieErrNotAMovie},
        {"in and out inside", clip, 0.04, 0.12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (source != nullptr) OS_DetachAndClear(source);
        Make(c.path);
        source->setInOut(c.in, c.out);
        EXPECT_EQ(source->OpenQT(), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// In and out points

TEST_F(MovieReader, InPointSnapsToTheNextSampleAndOutKeepsTheOffset) {
    Make(fixtures().path(Fixture::Uncompressed));
    // Frame 1 starts at 0.04 s and frame 2 at 0.08 s, so the in point moves from 0.05 to 0.08. The
    // out point moves by the same 0.03 s, from 0.13 to 0.16, and the played length stays 0.08 s.
    source->setInOut(0.05, 0.13);  // between frames 1 and 2 (0.04 s each)
    ASSERT_EQ(Open(), 0);
    const cMediaTrackInfo* v = source->getTrackInfo(1);
    const int64_t frame = v->fMediaTimeScale / 25;
    EXPECT_EQ(v->fMediaInTime, 2 * frame);
    // Describing starts from this time, so it must follow the moved in point; left at the
    // requested one, it would begin with the wrong frame.
    EXPECT_EQ(v->fNextInfoTime, 2 * frame);
    const int64_t expectedIn = static_cast<int64_t>(v->fMediaTimeScale * 0.05);
    // Each time is cut to whole units by itself before the sum. Adding in seconds and converting
    // once could differ by one unit, and the comparison is exact.
    EXPECT_EQ(v->fMediaOutTime, (2 * frame - expectedIn) + static_cast<int64_t>(0.13 * v->fMediaTimeScale));
    // PCM: every sample is a start.
    const cMediaTrackInfo* a = source->getTrackInfo(0);
    // The sound does not follow the picture's move to 0.08 s: each track snaps to its own samples,
    // so here the in point stays at the 0.05 s that was asked for.
    EXPECT_EQ(a->fMediaInTime, static_cast<int64_t>(a->fMediaTimeScale * 0.05));

    OS_DetachAndClear(source);
    Make(fixtures().path(Fixture::Uncompressed));
    source->setInOut(0.0, 50.0);  // past the end: capped at the media's duration
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(source->getTrackInfo(1)->fMediaOutTime, source->getTrackInfo(1)->fMedia->mediaDuration());
}

// ---------------------------------------------------------------------------------------------
// Field order

TEST_F(MovieReader, FieldOrderTable) {
    // This movie is uncompressed, so its codec says nothing about DV. It shows that a 720x486
    // picture is taken as lower field first by its size alone.
    const std::string ntsc486 = customMovie(
        "ntsc486", {"-f", "lavfi", "-i", "testsrc=size=720x486:rate=30000/1001", "-frames:v", "1", "-c:v",
                    "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"});
    struct Case {
        const char* name;
        std::string path;
        OS_Video_FieldOrder override;
        OS_Video_FieldOrder expected;
    };
    // Going by the rows, 2 is upper first, 3 is lower first and 1 is progressive. An override of 0
    // keeps the order found in the movie, and 4 swaps it: DV NTSC goes from 3 to 2, ProRes from 2
    // to 3. An override of 1 replaces the found order altogether.
    const std::vector<Case> cases = {
        {"DV PAL lower first", fixtures().path(Fixture::DvPal), 0, 3},
        {"DV NTSC lower first", fixtures().path(Fixture::DvNtsc), 0, 3},
        {"DV NTSC reversed: upper first", fixtures().path(Fixture::DvNtsc), 4, 2},
        {"720x486 lower first", ntsc486, 0, 3},
        {"another codec upper first", fixtures().path(Fixture::ProResApcn), 0, 2},
        {"another codec reversed", fixtures().path(Fixture::ProResApcn), 4, 3},
        {"progressive override kept", fixtures().path(Fixture::DvPal), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (source != nullptr) OS_DetachAndClear(source);
        Make(c.path, false);
        // The override is given before the opening, because the final order is settled there
        // together with the codec and the picture size. The getter then returns the resolved order
        // and no longer the value set here.
        source->setVideoFieldOrder(c.override);
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(source->getVideoFieldOrder(), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Describing frames

TEST_F(MovieReader, AddMoreFramesInfoTable) {
    const std::string clip = fixtures().path(Fixture::Uncompressed);  // 5 video frames, 0.2 s PCM mono
    const std::string longClip = longProRes();
    struct Case {
        const char* name;
        std::string path;
        uint8_t type;
        double in, out;
        int32_t capacity;
        int32_t expectedFrames;     // frames described by one call
        bool expectLast;            // Reading Added Last Frame afterwards
        double expectedLastSeconds; // duration of the last frame described (< 0: not checked)
        int32_t expected20007;
    };
    // With the out point at 0.1 s, frames start at 0.00, 0.04 and 0.08; the third would end at
    // 0.12 and is shortened to 0.02 s. With room for three of five frames, three are queued, one
    // warning is given and the last-frame mark stays unset. In the long clip 500 frames of 0.04 s
    // make up the 20 s limit, well below the capacity of 2000.
    const std::vector<Case> cases = {
        {"video to the end", clip, 1, 0.0, 0.0, 1000, 5, true, 0.04, 0},
        {"video frame straddling the out point is shortened", clip, 1, 0.0, 0.1, 1000, 3, true, 0.02, 0},
        // PCM: one frame per chunk of the file (-1: as many as the container lists up to the out point)
        {"PCM: one frame per reference, cut at the out point", clip, 0, 0.0, 0.1, 1000, -1, true, -1.0, 0},
        {"PCM to the end", clip, 0, 0.0, 0.0, 1000, -1, true, -1.0, 0},
        {"no room: warning and nothing queued", clip, 1, 0.0, 0.0, 3, 3, false, -1.0, 1},
        {"20 s queued and unread ends the call", longClip, 1, 0.0, 0.0, 2000, 500, false, -1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (source != nullptr) OS_DetachAndClear(source);
        ErrorRecorder::Get().Clear();
        // The old source is released and the new queue made before the next source is built,
        // because a source keeps the queue it was constructed with. Each row thus starts with an
        // empty queue of its own capacity.
        video->MakeQueue(c.capacity, 8u << 20);
        Make(c.path, c.type == 0, true);
        source->setInOut(c.in, c.out);
        ASSERT_EQ(Open(), 0);
        cFrameQueue* queue = video->Queue()->GetQueue(c.type);
        if (c.type == 0) source->setFramesQueued();  // describe audio alone
        source->AddMoreFramesInfo(c.type);
        if (c.expectedFrames < 0) {
            const cMediaTrackInfo* info = source->getTrackInfo(c.type);
            // The expectation uses the resolved out time in media units and not the seconds of the
            // row, so that rounding is the same on both sides. With no out point given, that time
            // is the end of the media and the last chunk stays whole.
            const SoundCut cut = soundCut(*info->fMedia, info->fMediaOutTime);
            ASSERT_EQ(queue->Count(), cut.frames);
            EXPECT_EQ(queue->At(queue->Tail()).fMediaDuration, cut.lastSamples);
            EXPECT_EQ(queue->At(queue->Tail()).fSize, cut.lastBytes) << "only the bytes that play";
            EXPECT_NEAR(queue->At(queue->Tail()).fDuration, cut.lastSamples / source->getSampleRate(), 1e-9);
        } else {
            EXPECT_EQ(queue->Count(), c.expectedFrames);
        }
        // The flag tells whether describing is complete, not whether a call returned. It stays
        // false when the call ended early for lack of room or at the 20 s limit, since a later
        // call has to go on from there.
        EXPECT_EQ(source->getTrackInfo(c.type)->fState.readingAddedLastFrame.load(), c.expectLast);
        EXPECT_EQ(ErrorRecorder::Get().Count(-20007), c.expected20007);
        if (c.expectedLastSeconds >= 0.0 && queue->Count() > 0) {
            const cMediaFrame& last = queue->At(queue->Tail());
            EXPECT_NEAR(last.fDuration, c.expectedLastSeconds, 1e-6);
            EXPECT_TRUE(last.fLastFrame);
        }
    }
}

// A fetch that did not fit resumes at the same entry once room was made.
TEST_F(MovieReader, DescribingResumesAtTheEntryThatDidNotFit) {
    // The clip has five frames and the queue three slots. The first call fills the queue, and the
    // source keeps its place at the fourth frame, so the second call adds just frames four and
    // five.
    const std::string clip = fixtures().path(Fixture::Uncompressed);
    video->MakeQueue(3, 8u << 20);
    Make(clip, false);
    ASSERT_EQ(Open(), 0);
    cFrameQueue* queue = video->Queue()->GetQueue(1);
    source->AddMoreFramesInfo(1);
    ASSERT_EQ(queue->Count(), 3);
    // This is the offset at which the third frame starts. The next frame described only has to lie
    // beyond it, because the frames follow each other in the file.
    const uint64_t thirdEnd = queue->At(queue->Tail()).fFileOffset;
    // The decoder takes the three: described, read by hand, released.
    video->Queue()->RemoveRemainingToReadFrames(source, 1);
    EXPECT_EQ(queue->Count(), 0);
    source->AddMoreFramesInfo(1);
    ASSERT_EQ(queue->Count(), 2);
    EXPECT_GT(queue->At(queue->Head()).fFileOffset, thirdEnd) << "resumes at the fourth frame";
    EXPECT_TRUE(queue->At(queue->Tail()).fLastFrame);

}

TEST_F(MovieReader, SyncFlagsAndVariableRateSound) {
    const std::string h264 = fixtures().path(Fixture::H264Aac);
    Make(h264);
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(source->isVariableBitRate());
    // Whether the video has frames that are not sync samples is found while its frames are
    // described, so the calls come before the check. The variable bit rate of the sound is already
    // known from the opening.
    source->AddMoreFramesInfo(1);
    source->AddMoreFramesInfo(0);
    EXPECT_TRUE(source->hasVideoNonSyncSamples());
    const auto packets = platform::movie::testing::probePackets(h264);
    // The sound's edit starts after its priming packet: packets from the in point on.
    int audioPackets = 0, videoPackets = 0;
    for (const auto& p : packets) {
        const uint8_t type = p.stream == 0 ? kOS_TrackType_Video : kOS_TrackType_Audio;
        // Packet times are compared directly with the in point, which works because both count in
        // the track's own media time scale. The conditional picks the counter to raise, so one
        // loop counts both streams.
        if (p.dts >= source->getTrackInfo(type)->fMediaInTime) (p.stream == 0 ? videoPackets : audioPackets) += 1;
    }
    EXPECT_EQ(video->Queue()->GetQueue(1)->Count(), videoPackets);
    EXPECT_EQ(video->Queue()->GetQueue(0)->Count(), audioPackets) << "one frame per AAC packet";

    OS_DetachAndClear(source);
    // The frames of the first clip were described but never read, so they are still in the old
    // queue. A fresh one keeps them out of the second clip's run.
    video->MakeQueue(1000, 8u << 20);
    Make(fixtures().path(Fixture::Uncompressed));
    ASSERT_EQ(Open(), 0);
    EXPECT_FALSE(source->isVariableBitRate());
    source->AddMoreFramesInfo(1);
    EXPECT_FALSE(source->hasVideoNonSyncSamples());
    EXPECT_TRUE(source->areFramesQueued());
}

// ---------------------------------------------------------------------------------------------
// ReadData timing and the adaptive read-ahead

TEST_F(MovieReader, ReadAheadAdaptationTable) {
    struct Case {
        const char* name;
        double minimum, mediaSeconds, readSeconds;
        double expectedMinimum;
        bool expectWarning;
    };
    // In the first row 1.0 s of media takes 2.0 s to read, a ratio of 2, so the minimum goes from
    // 1.0 to 2.0. In the last row the ratio is 3 and 0.5 becomes 1.5. In the third row the minimum
    // of 3.0 already exceeds the block's 1.0 s and is left alone, but the warning is still given.
    const std::vector<Case> cases = {
        {"twice too slow doubles the minimum", 1.0, 1.0, 2.0, 2.0, true},
        {"within 1.1 x real time: nothing", 1.0, 1.0, 1.05, 1.0, false},
        {"slow but the minimum is already above the block: warning only", 3.0, 1.0, 2.0, 3.0, true},
        {"three times slower", 0.5, 0.5, 1.5, 1.5, true},
    };
    const std::string clip = fixtures().path(Fixture::Uncompressed);
    // Reads are timed on a clock that the test controls, so a slow read costs no real time and the
    // results can be checked to 1e-9. TearDown takes the clock away again.
    FakeHostClock::Install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (source != nullptr) OS_DetachAndClear(source);
        ErrorRecorder::Get().Clear();
        Make(clip);
        // Only the file is opened, not the movie: ReadData needs bytes and no track information.
        ASSERT_EQ(source->getFile()->Open(clip.c_str()), 0);
        // The minimum is a global that a previous row may have raised, so every row sets its own
        // starting value.
        gMinimumReadaHeadTime = c.minimum;
        source->readSeconds = c.readSeconds;
        std::vector<uint8_t> buffer(4096);
        // The last two arguments are the numbers of audio and video frames in the block. That is
        // why the video count is 1 afterwards, and the byte count equals the 4096 asked for.
        ASSERT_EQ(source->ReadData(buffer.data(), 0, 4096, c.mediaSeconds, 0, 1), 0);
        EXPECT_NEAR(gMinimumReadaHeadTime.load(), c.expectedMinimum, 1e-9);
        const auto records = ErrorRecorder::Get().Records();
        ASSERT_EQ(records.size(), c.expectWarning ? 1u : 0u);
        if (c.expectWarning) {
            EXPECT_EQ(records[0].id, -20008);
            EXPECT_EQ(records[0].kind, kOS_Movie_ErrorType_Warning);
            // The delay is media time minus reading time and so is negative when reading falls
            // behind: -1.0 in the first row.
            EXPECT_NEAR(records[0].delay, c.mediaSeconds - c.readSeconds, 1e-9);
            EXPECT_NE(records[0].text.find("****Read too long (Bytes: 4096"), std::string::npos);
        }
        EXPECT_EQ(source->getBytesRead(), 4096u);
        EXPECT_EQ(source->getReadFrameCount(1), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Reading whole clips

// Every packet ffprobe lists is read once, with its own bytes; PCM is covered byte for byte.
TEST_F(MovieReader, ReadingAFixtureReproducesFfprobesPackets) {
    for (Fixture f : {Fixture::Uncompressed, Fixture::H264Aac, Fixture::Sowt, Fixture::ProResApch}) {
        SCOPED_TRACE(MovieFixtures::name(f));
        if (source != nullptr) OS_DetachAndClear(source);
        video->MakeQueue(1000, 8u << 20);
        const std::string path = fixtures().path(f);
        const auto file = fileBytes(path);
        const auto packets = platform::movie::testing::probePackets(path);
        bool hasAudio = false;
        for (const auto& p : packets) hasAudio |= p.stream != 0;
        Make(path, hasAudio, true);
        StartReading();
        std::vector<Consumed> gotAudio;
        // The sound is consumed on its own thread while this one takes the pictures. If one type
        // were consumed to its end first, the other's unreleased frames could fill the heap or the
        // read ahead and put the reader to sleep for good.
        std::thread audioConsumer([&] {
            if (hasAudio) gotAudio = ConsumeType(source, kOS_TrackType_Audio, &file);
        });
        const auto gotVideo = ConsumeType(source, kOS_TrackType_Video, &file);
        // The sound's results are written by the other thread, so they may be looked at only after
        // the join. The wait for the reader's end that follows is needed too, since closing the
        // movie comes after the last frame was handed out.
        audioConsumer.join();
        ASSERT_TRUE(WaitUntil([&] { return source->getReadingThread()->IsFinished(); }));
        EXPECT_EQ(source->getReadError(), 0);

        std::vector<std::pair<uint64_t, uint32_t>> expectVideo, gotV;
        // Pictures are compared packet by packet and in order, but sound is compared as a set of
        // byte offsets. The reader takes PCM in the container's chunks while ffprobe may divide
        // the same bytes into other packets, so only the bytes covered can be expected to agree.
        std::set<uint64_t> expectAudioBytes;
        for (const auto& p : packets) {
            // Packets before a track's first edit (the AAC priming packet) do not play.
            const uint8_t type = p.stream == 0 ? kOS_TrackType_Video : kOS_TrackType_Audio;
            if (p.dts < source->getTrackInfo(type)->fMediaInTime) continue;
            if (p.stream == 0)
                expectVideo.push_back({p.pos, p.size});
            else
                for (uint64_t b = p.pos; b < p.pos + p.size; ++b) expectAudioBytes.insert(b);
        }
        for (const auto& c : gotVideo) {
            gotV.push_back({c.offset, c.size});
            EXPECT_TRUE(c.bytesMatch);
        }
        EXPECT_EQ(gotV, expectVideo);
        std::set<uint64_t> gotAudioBytes;
        size_t audioBytes = 0;
        for (const auto& c : gotAudio) {
            EXPECT_TRUE(c.bytesMatch);
            for (uint64_t b = c.offset; b < c.offset + c.size; ++b) gotAudioBytes.insert(b);
            audioBytes += c.size;
        }
        // A set holds each offset once while the sum counts every byte delivered. Two frames of
        // 100 bytes that shared 10 would give a sum of 200 against 190 offsets.
        EXPECT_EQ(audioBytes, gotAudioBytes.size()) << "no audio byte twice";
        EXPECT_TRUE(gotAudioBytes == expectAudioBytes);
        EXPECT_EQ(video->Heap()->GetUsed(), 0u) << "every block went back";
        // The blocks of interleaved sound and pictures never overlap: no byte is read twice.
        auto blocks = source->Blocks();
        // Once the blocks are sorted by offset, comparing neighbours is enough: if each block
        // starts at or after the end of the one before it, no two blocks in the list can overlap.
        std::sort(blocks.begin(), blocks.end());
        for (size_t i = 1; i < blocks.size(); ++i)
            EXPECT_GE(blocks[i].first, blocks[i - 1].first + blocks[i - 1].second) << "block " << i;
        EXPECT_EQ(video->closedCalls.load() > 0, true);
        EXPECT_TRUE(source->isReadingFinished(kOS_TrackType_Video));
        // What the decoders need stays after the movie was closed.
        ASSERT_NE(source->getVideoCodecParameters(), nullptr);
        EXPECT_EQ(source->getVideoCodecParameters()->fourcc, source->getVideoFormat());
        EXPECT_EQ(source->getVideoCodecParameters()->width, source->getVideoWidth());
        EXPECT_EQ(source->getSoundCodecParameters() != nullptr, hasAudio);
        EXPECT_TRUE(source->isRealTrackFound(kOS_TrackType_Video));
    }
}

// A stop request that comes before the reader runs: nothing is opened, the tracks are told
// the source closed, and neither type can block its decoder.
TEST_F(MovieReader, StopBeforeTheReaderRunsOpensNothing) {
    Make(fixtures().path(Fixture::Uncompressed));
    // The request is made before the reader's thread exists, so the thread is certain to find it
    // at its start. It names only the audio type, yet the whole source is stopped, as the checks
    // on both types show.
    source->setRequest_StopReading(kOS_TrackType_Audio);
    StartReading();
    ASSERT_TRUE(WaitUntil([&] { return source->getReadingThread()->IsFinished(); }));
    // A stop is not a failure: the opening status stays 0 and no opening error is reported. The
    // file's opening count of zero shows that the request was seen before any file was touched.
    EXPECT_EQ(source->getOpeningStatus(), 0);
    EXPECT_EQ(source->fileOpenedCount.load(), 0);
    EXPECT_EQ(video->closedCalls.load(), 1);
    EXPECT_EQ(audio->closedCalls.load(), 1);
    for (uint8_t t : {uint8_t{0}, uint8_t{1}}) {
        EXPECT_TRUE(source->canDecompressingStart(t));
        EXPECT_TRUE(source->isReadingFinished(t));
        cMediaFrame* frame = nullptr;
        // The call returns true with no frame, which tells a decoder that it has reached the end.
        // If the type were not marked as finished, this call would wait and the test would hang.
        EXPECT_TRUE(video->Queue()->NextDecompressFrame(nullptr, source, t, &frame));
        EXPECT_EQ(frame, nullptr);
    }
    EXPECT_EQ(ErrorRecorder::Get().Count(-20000), 0);
}

// A clip shared by the video and the audio track is opened by each track for its own type, on
// whichever engine thread runs that track's opening (a reader thread that closed its clip, the
// release thread, the main thread in a force switch): two openings at once start one reader.
TEST_F(MovieReader, TwoTracksOpeningASharedClipAtOnceStartOneReader) {
    const std::string path = fixtures().path(Fixture::Uncompressed);
    // Whether the two openings really meet depends on thread timing, so a single round would prove
    // little. Each round uses a new source, because a source that was opened once already has its
    // reader.
    for (int round = 0; round < 200; ++round) {
        Make(path);
        for (uint8_t t : {uint8_t{0}, uint8_t{1}}) source->MarkGoingToOpenTrack(t);
        // The readers wait for the movie layer's lock: every reader started is still there when
        // the threads are counted.
        ASSERT_TRUE(gQuickTimeReadAPIMutex->Lock());
        std::atomic<int> ready{0};
        std::atomic<int> done{0};
        std::atomic<bool> go{false};
        std::atomic<bool> leave{false};
        // Each thread reports that it is ready and then spins without yielding, so that both leave
        // the loop as close together as possible. After opening they stay alive until told to
        // leave; a thread that ended early would lower the process count and hide a second reader.
        auto opener = [&](uint8_t type) {
            ready.fetch_add(1);
            while (!go.load()) {
            }
            EXPECT_EQ(source->OpenTrack(type), 0);
            done.fetch_add(1);
            while (!leave.load()) std::this_thread::yield();
        };
        std::thread a(opener, kOS_TrackType_Video);
        std::thread b(opener, kOS_TrackType_Audio);
        while (ready.load() < 2) std::this_thread::yield();
        // Taken when both opener threads exist and neither has been let go, so the later
        // difference holds only what the openings started. With 12 threads before, 13 after means
        // one reader and 14 means two.
        const int before = ProcessThreadCount();
        go = true;
        while (done.load() < 2) std::this_thread::yield();
        const int started = ProcessThreadCount() - before;
        // The openers are joined and the lock is given back before anything is asserted. A failed
        // ASSERT returns at once, and destroying a thread that was not joined would end the whole
        // process. The reader also needs the lock free to get to its end.
        leave = true;
        a.join();
        b.join();
        gQuickTimeReadAPIMutex->Unlock();
        ASSERT_LE(started, 1) << "round " << round;
        ASSERT_NE(source->getReadingThread(), nullptr);
        source->WantToStop();
        ASSERT_TRUE(WaitUntil([&] { return source->getReadingThread()->IsFinished(); }));
        OS_DetachAndClear(source);
    }
}

// The reader's end and the sound's end may come at the same moment on two threads. Whichever
// of them comes last sees the other and has the tracks collect the source: the sound's end is
// put at each look the reader's end takes at the source's records in turn.
TEST_F(MovieReader, TheSoundsEndAtAnyPointOfTheReadersEndHasTheSourceCollected) {
    const std::string clip = fixtures().path(Fixture::Uncompressed);
    // The loop has no fixed limit because the number of looks is not known here. It moves the
    // sound's end one look later each time, until the reader's end completes without reaching that
    // look.
    for (int at = 1;; ++at) {
        SCOPED_TRACE("the sound ends at look " + std::to_string(at));
        if (source != nullptr) OS_DetachAndClear(source);
        Make(clip);
        // Both types are set up as started and decoded, and the video's output is finished below.
        // That leaves two events open, the end of reading and the end of the sound's output, and
        // the source counts as finished only after both.
        for (uint8_t t : {kOS_TrackType_Audio, kOS_TrackType_Video}) {
            source->State(t).readingStarted.store(true);
            source->setDecompressingFinished(t);
        }
        source->setOutputFinished(kOS_TrackType_Video);
        // The two tracks live through all turns and their counters keep growing, so each turn is
        // judged by the increase.
        const int before = video->releaseCalls.load() + audio->releaseCalls.load();
        bool ended = false;
        source->onStateCall = [&] {
            ended = true;
            source->setOutputFinished(kOS_TrackType_Audio);
        };
        // The hook is armed after the set-up, so that only looks taken by the reader's end are
        // counted. It is disarmed right after that call, because the hook refers to a local of
        // this turn and must not run once the turn is over.
        source->stateCallsToHook.store(at);
        source->setReadingFinishedAllTracks();
        source->stateCallsToHook.store(0);
        const bool during = ended;
        // If the hook did not fire, the sound ends after the reader's end, which is the plain
        // order and the last case worth trying. Either way both events have happened before the
        // checks.
        if (!during) source->setOutputFinished(kOS_TrackType_Audio);
        EXPECT_TRUE(source->isFinished());
        // At least one request is asked for and not exactly one, because both ends may see each
        // other and each ask for the collection. Zero would mean that each thought the other was
        // still to come.
        EXPECT_GE(video->releaseCalls.load() + audio->releaseCalls.load() - before, 1) << "nobody had it collected";
        if (!during) break;  // the reader's end took fewer looks
    }
}

// A stop while the reader waits for room returns promptly; the destructor joins the thread
// with no lock held.
TEST_F(MovieReader, StopDuringReadingReturnsPromptly) {
    video->MakeQueue(2000, 256u * 1024u);  // a small heap: the reader soon sleeps for space
    Make(longProRes(), false, true);
    source->readSleepMicros = 200;
    StartReading();
    // Nothing is consumed in this test, so the reader must come to rest, either for lack of heap
    // space or because it has read far enough ahead. Both sleeps are accepted, as the stop has to
    // end either of them.
    ASSERT_TRUE(WaitUntil([&] { return source->getNoSpaceSleepCount() > 0 || source->getReadEnoughSleepCount() > 0; }));
    const auto asked = std::chrono::steady_clock::now();
    source->WantToStop();
    // The wait may take up to 2 s so that a slow stop still ends the test in order; the real
    // demand is the 500 ms checked next.
    ASSERT_TRUE(WaitUntil([&] { return source->getReadingThread()->IsFinished(); }, 2.0));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    bool wasLocked = false;
    // The finished reader must not have kept the movie layer's lock. The successful Try takes it,
    // so it is given back at once for the destructor and later tests.
    EXPECT_TRUE(gQuickTimeReadAPIMutex->Try(&wasLocked));
    gQuickTimeReadAPIMutex->Unlock();
    // Unread frames are gone; the read ones still wait for their decoder.
    const cFrameQueue* queue = video->Queue()->GetQueue(1);
    // The queue is a ring, so the walk starts at the head, takes as many steps as there are frames
    // and lets NextIndex wrap around. Comparing indexes with the tail would go wrong for an empty
    // queue.
    for (int32_t i = 0, at = queue->Head(); i < queue->Count(); ++i, at = queue->NextIndex(at))
        EXPECT_NE(queue->At(at).fState, kMediaFrame_Described);
    // The status lines can be written at any time.
    source->LogStatus(kOS_TrackType_Video);
    source->LogStatus(kOS_TrackType_Audio);
    video->Queue()->LogStatus(kOS_TrackType_Video);
    video->Queue()->LogGeneralStatus();
    // The decoder side of a stopped source drops what it did not decode.
    source->setRequest_StopDecompressing(kOS_TrackType_Video);
    source->setDecompressingFinished(kOS_TrackType_Video);
    EXPECT_EQ(video->Heap()->GetUsed(), 0u);
    OS_DetachAndClear(source);
}

// ---------------------------------------------------------------------------------------------
// Opening failures through a running engine: one -20000 per clip, one release per track.

class MovieReaderEngine : public ::testing::Test {
protected:
    // Here the tracks belong to a running engine: they are synchronized with each other in both
    // directions, added to the engine and given nodes. The output is ready as soon as Play is
    // called, so playing does not wait for a device.
    void SetUp() override {
        ErrorRecorder::Get().Clear();
        gLog_Progress_On = true;
        engine = new cOSMovie_Class(6, 1.0, 4.0, 1000, 2000, 4, 0.5, 16, &ErrorRecorder::Proc);
        output = new FakeOutputNode(&log, "Out");
        output->readyOnPlay = true;
        engine->AddOutput(output);
        video = new ReaderTrack(&log, engine, 0, "Video", FakeApplication::NextURLProc(),
                                FakeApplication::ReleasedURLProc());
        audio = new ReaderTrack(&log, engine, 2, "Audio", FakeApplication::NextURLProc(),
                                FakeApplication::ReleasedURLProc());
        EXPECT_EQ(audio->AddSynchronizedTrack(video), 0);
        EXPECT_EQ(video->AddSynchronizedTrack(audio), 0);
        EXPECT_EQ(engine->AddTrack(video), 0);
        EXPECT_EQ(engine->AddTrack(audio), 0);
        video->CreateTrackNode(nullptr);
        audio->CreateTrackNode(nullptr);
    }
    // Only the engine is detached, because the output and both tracks were added to it. In the
    // fixture without a running engine the tracks were never added and are detached one by one.
    // The logging switch is global and is put back for the tests that follow.
    void TearDown() override {
        cBasicClass::Detach(engine);
        gLog_Progress_On = false;
    }
    // Counts how often the application was told that this playlist entry was released. A clip
    // shared by two tracks is done at 2; a higher number would be a double release.
    int Released(int clip) {
        const auto r = app.Released();
        return static_cast<int>(std::count(r.begin(), r.end(), clip));
    }

    CallLog log;
    FakeApplication app{&log};
    cOSMovie_Class* engine = nullptr;
    FakeOutputNode* output = nullptr;
    ReaderTrack* video = nullptr;
    ReaderTrack* audio = nullptr;
};

TEST_F(MovieReaderEngine, EachOpeningFailureIsOneErrorAndOneReleasePerTrack) {
    const std::string clip = fixtures().path(Fixture::Uncompressed);
    // Settings are looked up by path, so cases that use the same movie with different in and out
    // points each need their own copy. The process id in the names keeps test runs that share the
    // directory from touching each other's files.
    const std::string copy = fixtureDirectory() + "/short_read_" + std::to_string(::getpid()) + ".mov";
    platform::movie::testing::writeFileBytes(copy, fileBytes(clip));
    const std::string late = fixtureDirectory() + "/late_in_" + std::to_string(::getpid()) + ".mov";
    const std::string crossed = fixtureDirectory() + "/crossed_" + std::to_string(::getpid()) + ".mov";
    const std::string replaced = fixtureDirectory() + "/replaced_" + std::to_string(::getpid()) + ".mov";
    const std::string replacement = fixtureDirectory() + "/replacement_" + std::to_string(::getpid()) + ".mov";
    platform::movie::testing::writeFileBytes(late, fileBytes(clip));
    platform::movie::testing::writeFileBytes(crossed, fileBytes(clip));
    platform::movie::testing::writeFileBytes(replaced, fileBytes(clip));
    platform::movie::testing::writeFileBytes(replacement, fileBytes(fixtures().path(Fixture::Sowt)));
    struct Case {
        const char* name;
        std::string path;
        double in, out;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"missing file", fixtureDirectory() + "/no_such_clip.mov", 0.0, 0.0, cNoCachedFile::kOpenError},
        {"no video track", fixtures().path(Fixture::In24), 0.0, 0.0, -43},
        {"in after the end", late, 10.0, 0.0, 37105},
        {"in after out", crossed, 0.1, 0.05, 37106},
        {"refused format", fixtures().path(Fixture::NotAMovie), 0.0, 0.0, pm::kMovieErrNotAMovie},
        {"short read", copy, 0.0, 0.0, cNoCachedFile::kShortReadError},
        {"file replaced between the two openings", replaced, 0.0, 0.0, kOSMovie_FileChangedError},
    };
    std::vector<FakeClip> playlist;
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        // The settings are filled under their mutex and before Play, since the engine's threads
        // look them up while clips are being opened. Each clip names the audio track as its shared
        // track and so is released twice.
        for (const Case& c : cases) {
            gClipSettings[c.path] = ClipSettings{c.in, c.out, 1, -1};
            FakeClip fake;
            fake.path = c.path;
            fake.sharedTrack = audio;
            playlist.push_back(fake);
        }
    }
    {
        std::lock_guard<std::mutex> lock(gTruncateMutex);
        // These paths make the rig change a file while its clip is being opened: one is cut short
        // and the other is replaced by a different movie. Only the two named copies are affected,
        // and the fixtures themselves stay whole.
        gTruncatePath = copy;
        gReplacePath = replaced;
        gReplacement = replacement;
    }
    app.SetPlaylist(playlist);
    ASSERT_EQ(engine->Play(false), 0);
    // Seven clips on two tracks make 14 releases. That all of them arrive also shows that a clip
    // that fails does not stop the playlist from moving on to the next one.
    ASSERT_TRUE(WaitUntil([&] { return app.Released().size() >= 2 * cases.size(); }, 20.0))
        << "every clip is released on both tracks";
    // Reaching the count says nothing about a release too many, so a short time is left for a late
    // one to arrive before the exact number is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(app.Released().size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Released(static_cast<int>(i)), 2);
        int errors = 0;
        for (const auto& r : ErrorRecorder::Get().Records()) {
            // Errors are matched by clip number as well as by code, so two errors for one clip
            // cannot make up for none on another.
            if (r.id != -20000 || r.clip != static_cast<int>(i)) continue;
            ++errors;
            EXPECT_EQ(r.text, "**** DoReadingAction File " + cases[i].path + ", Error: " +
                                  std::to_string(cases[i].code) + " ****");
        }
        EXPECT_EQ(errors, 1);
    }
    engine->Stop();
    for (const auto& p : {copy, late, crossed, replaced, replacement}) ::unlink(p.c_str());
}

// A good clip plays through the engine: every frame reaches the nodes and both tracks release it.
TEST_F(MovieReaderEngine, AClipIsReadDecodedAndReleased) {
    FakeClip fake;
    fake.path = fixtures().path(Fixture::Uncompressed);
    fake.sharedTrack = audio;
    app.SetPlaylist({fake});
    ASSERT_EQ(engine->Play(false), 0);
    ASSERT_TRUE(WaitUntil([&] { return Released(0) == 2; }));
    EXPECT_EQ(ErrorRecorder::Get().Count(-20000), 0);
    // The node is returned through a more general type, and the frame counter belongs to
    // ReaderNode. The cast gives null when the track has some other node.
    auto* videoNode = dynamic_cast<ReaderNode*>(video->getNode());
    auto* audioNode = dynamic_cast<ReaderNode*>(audio->getNode());
    ASSERT_NE(videoNode, nullptr);
    EXPECT_EQ(videoNode->framesTaken.load(), 5);
    EXPECT_EQ(audioNode->framesTaken.load(), 5) << "one PCM chunk per video frame in this file";
    engine->Stop();
}

// A clip whose sound ends well before its picture: the reader goes on to the picture's end, so
// every video frame is read and decoded, and the clip is released on both tracks.
TEST_F(MovieReaderEngine, AClipWhoseSoundEndsBeforeItsPictureHasEveryVideoFrameRead) {
    const std::string path = fixtureDirectory() + "/short_sound_" + std::to_string(::getpid()) + ".mov";
    // The picture lasts 2 s and the sound 0.5 s, so for the last 1.5 s there are only pictures.
    // The quotes keep a path with spaces in one piece for the shell, and -nostdin stops ffmpeg
    // from reading the test's own input.
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                                "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.5 -map 0:v -map 1:a "
                                "-c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le -ac 2 -f mov '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    FakeClip fake;
    fake.path = path;
    fake.sharedTrack = audio;
    app.SetPlaylist({fake});
    ASSERT_EQ(engine->Play(false), 0);
    ASSERT_TRUE(WaitUntil([&] { return Released(0) == 2; }, 10.0));
    EXPECT_EQ(ErrorRecorder::Get().Count(-20000), 0);
    auto* videoNode = dynamic_cast<ReaderNode*>(video->getNode());
    auto* audioNode = dynamic_cast<ReaderNode*>(audio->getNode());
    ASSERT_NE(videoNode, nullptr);
    ASSERT_NE(audioNode, nullptr);
    // Two seconds at 25 frames a second give 50. A reader that stopped with the sound would leave
    // the count well short of that. The sound is only checked for being there at all, since its
    // number of chunks is up to the muxer.
    EXPECT_EQ(videoNode->framesTaken.load(), 50) << "every video frame of the two seconds";
    EXPECT_GT(audioNode->framesTaken.load(), 0);
    engine->Stop();
    ::unlink(path.c_str());
}

}  // namespace
