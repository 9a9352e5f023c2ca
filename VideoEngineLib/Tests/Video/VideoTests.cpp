// The video path from compressed frames to the pool of output frames: placement, the slots'
// first-use clear, exact '2vuy' bytes, decode-ahead and hand-out order of the video track node.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "VideoTestKit.h"
#include "cNode_VideoTrack.h"
#include "cVideoDecompressionError.h"
#include "cVideoDecompressorFactory.h"
#include "OSMovieReadAhead.h"
#include "cAVFrameQueue.h"
#include "cBigChunkMemoryHeap.h"
#include "cOSMovie_Class.h"
#include "cSynchronizer.h"
#include "OS_HostTimeBase.h"
#include "cTrack_OSVideo.h"
#include "cVideoFrameBuffer.h"
#include "platform/movie/VideoDecoder.h"

using namespace videotest;

namespace {


// The test pattern moves, so frames of one clip differ. Size and length are in the name, one file
// for each combination.
std::string Clip2vuy(int w, int h, int frames) {
    return MakeMedia("2vuy_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(frames) + ".mov",
                     "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                         ":rate=25 -frames:v " + std::to_string(frames) +
                         " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy");
}

}  // namespace

TEST(VideoPlacement, Table) {
    // The braces hold width, height, field order and aspect; a fifth value is the option kind, 0
    // when left out.
    StandardHolder hd(MakeStandard(1920, 1080, {{1920, 1080, 2, 1.0}}));
    StandardHolder ntsc(MakeStandard(720, 486, {{720, 486, 2, 1.0}}));
    StandardHolder pal(MakeStandard(720, 576, {{720, 576, 2, 1.0}}));
    StandardHolder odd(MakeStandard(720, 576, {{720, 576, 2, 1.2}}));
    StandardHolder big(MakeStandard(720, 576, {{720, 576, 2, 1.0, 2}}));
    const OS_Rect pictureRect{10, 20, 110, 220};
    // Rectangles are top, left, bottom, right. Centring 704 in 720 leaves (720 - 704) / 2 = 8 on
    // the left, so the picture spans 8 to 712. HD on SD gives negative edges: (576 - 1080) / 2 =
    // -252 and (720 - 1920) / 2 = -600. The non-square case has aspect 960 / 720 = 1 + 1/3.
    struct Case {
        const char* name;
        cOS_VideoOutputOptionInfo* standard;
        OS_Video_FieldOrder order;
        int dw, dh, sw, sh;
        const OS_Rect* rect;
        bool supported;
        OS_Rect destination;
        double aspect;
    } cases[] = {
        {"same size, same field order", hd.s, 2, 1920, 1080, 1920, 1080, nullptr, true, {0, 0, 1080, 1920}, 1.0},
        {"'dvh5' fills the HD frame", hd.s, 2, 1920, 1080, 1440, 1080, nullptr, true, {0, 0, 1080, 1920}, 1.0},
        {"lower field first moves up one line", ntsc.s, 3, 720, 486, 720, 486, nullptr, true, {-1, 0, 485, 720}, 1.0},
        {"progressive is not moved", ntsc.s, 1, 720, 486, 720, 486, nullptr, true, {0, 0, 486, 720}, 1.0},
        {"smaller picture centred", pal.s, 2, 704, 576, 704, 576, nullptr, true, {0, 8, 576, 712}, 1.0},
        {"HD on SD is a centre crop", pal.s, 1, 1920, 1080, 1920, 1080, nullptr, true, {-252, -600, 828, 1320}, 1.0},
        {"picture rectangle", pal.s, 2, 1920, 1080, 1920, 1080, &pictureRect, true, {10, 20, 110, 220}, 1.0},
        {"non-square option not supported", odd.s, 1, 960, 576, 720, 576, nullptr, false, {0, 0, 0, 0}, 1.0 + 1.0 / 3},
        {"option kind above 1 not supported", big.s, 1, 720, 576, 720, 576, nullptr, false, {0, 0, 576, 720}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cVideoPlacement p = OS_ComputeVideoPlacement(c.standard, c.order, c.dw, c.dh, c.sw, c.sh, c.rect);
        EXPECT_EQ(p.supported, c.supported);
        EXPECT_EQ(p.destination, c.destination);
        EXPECT_NEAR(p.aspect, c.aspect, 1e-9);
        // In this table deinterlacing goes with a picture rectangle and with nothing else, not
        // even with a field order that differs from the standard's.
        EXPECT_EQ(p.deinterlace, c.rect != nullptr);
    }
}

// Both the code and the stored size count: 'dvh5' is widened from 1440 to 1920 but left alone when
// it is 1920 already, and 'apcn' keeps 1440.
TEST(VideoPlacement, DisplaySizes) {
    struct Case {
        const char* fourcc;
        int w, h, dw, dh;
    } cases[] = {{"dvh5", 1440, 1080, 1920, 1080}, {"dvh6", 1280, 1080, 1920, 1080}, {"dvhp", 960, 720, 1280, 720},
                 {"dvhq", 960, 720, 1280, 720},    {"apcn", 1440, 1080, 1440, 1080}, {"dvh5", 1920, 1080, 1920, 1080}};
    for (const Case& c : cases) {
        int32_t dw = 0;
        int32_t dh = 0;
        // The first character lands in the top byte. The cast to uint8_t comes before the widening
        // so that a negative char cannot spread its sign over the other bytes.
        const uint32_t code = (uint32_t(uint8_t(c.fourcc[0])) << 24) | (uint32_t(uint8_t(c.fourcc[1])) << 16) |
                              (uint32_t(uint8_t(c.fourcc[2])) << 8) | uint32_t(uint8_t(c.fourcc[3]));
        OS_VideoDisplaySize(code, c.w, c.h, &dw, &dh);
        EXPECT_EQ(dw, c.dw) << c.fourcc;
        EXPECT_EQ(dh, c.dh) << c.fourcc;
    }
}

TEST(VideoFrameBuffer, SurfacesShareOneBuffer) {
    StandardHolder st(MakeStandard(1920, 1080, {{1920, 1080, 2, 1.0}, {1280, 720, 1, 1.0}}));
    auto* buffer = new cVideoFrameBuffer(st.s, false, false);
    // Surfaces are numbered from 1 in the order of the standard's options; with two options, index
    // 3 gives null.
    ASSERT_NE(buffer->GetSurfaceAtIndex(1), nullptr);
    ASSERT_NE(buffer->GetSurfaceAtIndex(2), nullptr);
    EXPECT_EQ(buffer->GetSurfaceAtIndex(3), nullptr);
    // Both sizes lie over the same memory, so drawing into one overwrites the other and a buffer
    // has one current surface at a time.
    EXPECT_EQ(buffer->GetSurfaceAtIndex(1)->GetGraphicsWorld()->baseAddress,
              buffer->GetSurfaceAtIndex(2)->GetGraphicsWorld()->baseAddress);
    EXPECT_EQ(buffer->GetPixelFormat(), 1);
    EXPECT_EQ(buffer->AlphaComposeVideoFrameBuffer(buffer), 35405);  // no current surface
    // A 1280x720 rectangle at aspect 1.0 matches the second option, so surface 2 becomes current.
    // Before this call there is no current surface and composing returns an error.
    buffer->SelectCurrentSurface(buffer->SurfaceIndexForRect(OS_Rect{0, 0, 720, 1280}, 1.0));
    EXPECT_EQ(buffer->GetCurrentSurfaceVideoOutputFrameBufferOptionIndex(), 2);
    EXPECT_EQ(buffer->GetCurrentSurface()->GetWidth(), 1280);
    cBasicClass::Detach(buffer);
    auto* argb = new cVideoFrameBuffer(st.s, true, false);
    // The second constructor argument switches the surfaces from pixel format 1 to 2.
    EXPECT_EQ(argb->GetSurfaceAtIndex(1)->getVideoPixelFormat(), 2);
    cBasicClass::Detach(argb);
}

TEST(VideoFrameQueue, RingOrderReserveAndRelease) {
    StandardHolder st(MakeStandard(64, 16, {{64, 16, 1, 1.0}}));
    // The capacity is the 3 frames asked for plus the reserve of 2.
    auto* pool = new cVideoFrameQueue(3, st.s, 1, 2);
    EXPECT_EQ(pool->GetCapacity(), 5);
    enginetest::CallLog log;
    auto* source = new enginetest::FakeDataSource(&log);
    // With the reserve of 2, four of five slots can be handed out before the decoder waits.
    std::vector<cVideoFrame*> got;
    for (int i = 0; i < 4; ++i) {
        got.push_back(pool->GetFirstFree(nullptr, source));
        ASSERT_NE(got.back(), nullptr);
        EXPECT_EQ(got.back()->fIndex, i);
    }
    // A stop request ends the wait for a slot.
    std::thread stopper([&] {
        // The pause gives the main thread time to be inside GetFirstFree, so the request has to
        // end a wait already under way and not just be seen on entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        source->setRequest_StopDecompressing(1);
    });
    EXPECT_EQ(pool->GetFirstFree(nullptr, source), nullptr);
    stopper.join();
    // Released in ring order; releasing with none in use raises 33510.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pool->PeekOldestInUse(), got[static_cast<size_t>(i)]);
        pool->ReleaseOldest();
    }
    // The output position moves one slot with each release, so after four it stands at slot 4,
    // where the next frame will be taken.
    EXPECT_EQ(pool->GetOutputIndex(), 4);
    try {
        pool->ReleaseOldest();
        ADD_FAILURE() << "no error";
    } catch (const OS_EngineError& e) {
        EXPECT_EQ(e.code, 33510);
    }
    // A source started by a force switch may use the reserve for its first frames.
    auto* forced = new enginetest::FakeDataSource(&log);
    forced->setStartedByForceSwitch(true);
    // The pool is empty again, and five calls take the whole ring, going from slot 4 round to slot
    // 3. Nothing gives slots back here, so a call that respected the reserve would wait without
    // end.
    for (int i = 0; i < 5; ++i) EXPECT_NE(pool->GetFirstFree(nullptr, forced), nullptr) << i;
    EXPECT_EQ(pool->GetInUse(), 5);
    cBasicClass::Detach(forced);
    cBasicClass::Detach(source);
    cBasicClass::Detach(pool);
}

// A '2vuy' clip decoded into '2vuy' slots holds the stored bytes exactly; a slot is cleared to the
// clip's background on its first use by the clip only.
TEST(VideoDecompression, TwoVuyExactAndFirstUseClear) {
    ClipData clip = ReadClip(Clip2vuy(704, 576, 6));
    ASSERT_EQ(clip.frames.size(), 6u);
    StandardHolder st(MakeStandard(720, 576, {{720, 576, 1, 1.0}}));
    auto* pool = new cVideoFrameQueue(2, st.s, 1, 1);  // 3 slots: frames 1 and 4 share slot 0
    enginetest::CallLog log;
    Track track;
    auto* source = new Source(&log, &clip, &track);
    source->setBackgroundColor(OS_ClipQuad{{-1, 0, 0, -1}});  // red
    cQT6VideoDecompressionContext* context = source->getVideoDecompressorForTrack(1, pool);
    // The 704 wide picture sits in the 720 wide frame with 8 pixels of border on each side; the
    // checks below use the left one.
    EXPECT_EQ(context->getPlacement().destination, (OS_Rect{0, 8, 576, 712}));

    std::vector<uint8_t> redPair(4);
    for (int frame = 0; frame < 6; ++frame) {
        if (frame >= 3) {  // make room: the output shows and gives back the oldest
            // From the fourth frame on all three slots are taken. The context is told first, while
            // the slot still holds its frame reference, and only then is the slot released. The
            // answer is false because the clip's last frame has not been output yet.
            EXPECT_FALSE(context->OutputFinishedForFrameRef(pool->PeekOldestInUse()->fFrameRef));
            pool->ReleaseOldest();
        }
        double wait = 0;
        double copy = 0;
        // Decoding runs on the test's own thread, one frame a call, and true comes back with the
        // clip's last frame.
        const bool last = context->DecompressNextFrame(nullptr, nullptr, &wait, &copy);
        EXPECT_EQ(last, frame == 5);
        cVideoFrame* slot = pool->GetSlot(frame % 3);
        EXPECT_EQ(slot->fContext, context);
        // Frame ids count from 1, while media time starts at 0 and grows by 0.04 s a frame.
        EXPECT_EQ(context->getFrameID(slot->fFrameRef), frame + 1);
        EXPECT_NEAR(slot->fMediaTime, frame * 0.04, 1e-9);
        cBitmapSurface* surface = slot->fFrameBuffer->GetCurrentSurface();
        const uint8_t* base = surface->CellData(1);
        const std::vector<uint8_t>& src = clip.frames[static_cast<size_t>(frame)];
        bool exact = true;
        // Rows are compared one at a time because the surface's row length need not be the clip's
        // 704 * 2 = 1408 bytes. The picture starts 8 pixels, or 16 bytes, into a row.
        for (int y = 0; y < 576 && exact; ++y)
            exact = std::memcmp(base + y * surface->GetRowBytes() + 8 * 2, src.data() + y * 704 * 2, 704 * 2) == 0;
        EXPECT_TRUE(exact) << "frame " << frame;
        // The first pixel pair lies in the border. Its colour is taken from the first slot as the
        // reference, so the test needs no conversion from red to '2vuy'.
        if (frame == 0) std::memcpy(redPair.data(), base, 4);
        if (frame < 3) {
            EXPECT_EQ(std::memcmp(base, redPair.data(), 4), 0);  // the border is the background
            // Decoding writes columns 8 to 711 and leaves the mark alone, so when the slot comes
            // round again only another clear could have removed it.
            std::memset(surface->CellData(1), 0x55, 4);          // a mark a later clear would remove
        } else {
            EXPECT_EQ(base[0], 0x55) << "a slot is cleared on its first use only";
        }
    }
    EXPECT_TRUE(source->isDecompressedLastFrame(1));
    // Decoding the last frame does not finish the output. The frames still in the pool have to be
    // given back first, and then all six count as output.
    while (pool->GetInUse() > 0) {
        context->OutputFinishedForFrameRef(pool->PeekOldestInUse()->fFrameRef);
        pool->ReleaseOldest();
    }
    EXPECT_TRUE(source->isOutputFinished(1));
    EXPECT_EQ(source->output.load(), 6);
    // This source was never added to the track, so the test gives everything back itself: the
    // queue from the context, then the context, then the source, and the pool last.
    context->ReleaseVideoFrameQueue(pool);
    cBasicClass::Detach(context);
    source->context = nullptr;
    cBasicClass::Detach(source);
    cBasicClass::Detach(pool);
}

// H.264 with B-frames is refused with a clear error; the same picture without B-frames decodes, and
// its non-sync samples go through the private slot to the same pictures.
TEST(VideoDecompression, H264BFramesRefusedPFramesPlay) {
    StandardHolder st(MakeStandard(320, 240, {{320, 240, 1, 1.0}}));
    // With -g 8 and eight frames the clip has one key frame at its start, and the rest depend on
    // earlier pictures. The two files differ in -bf alone.
    const std::string args = "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 8 -c:v libx264 -pix_fmt yuv420p ";
    ClipData withB = ReadClip(MakeMedia("h264_b.mov", args + "-bf 2 -g 8"));
    ClipData noB = ReadClip(MakeMedia("h264_p.mov", args + "-bf 0 -g 8"));
    // 10 + 2 slots hold all eight frames, so the loop below can decode without giving any back.
    auto* pool = new cVideoFrameQueue(10, st.s, 1, 2);
    enginetest::CallLog log;
    Track track;
    auto* bad = new Source(&log, &withB, &track);
    try {
        // The refusal comes while the context is being made, before any frame is decoded. The
        // source then holds no context, and detaching it is enough.
        bad->getVideoDecompressorForTrack(1, pool);
        ADD_FAILURE() << "B-frame stream accepted";
    } catch (const cVideoDecompressionError& e) {
        EXPECT_EQ(e.code, platform::movie::kVideoDecodeReordering);
        EXPECT_NE(std::string(e.text), "");
    }
    cBasicClass::Detach(bad);

    ASSERT_TRUE(noB.hasNonSync);
    auto* good = new Source(&log, &noB, &track);
    cQT6VideoDecompressionContext* context = good->getVideoDecompressorForTrack(1, pool);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->hasNonSyncSamples());
    for (int i = 0; i < 8; ++i) context->DecompressNextFrame(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(context->getDecodedCount(), 8);
    // The private slot holds the last picture, equal to the pool's last slot.
    cBitmapSurface* last = pool->GetSlot(7)->fFrameBuffer->GetCurrentSurface();
    cBitmapSurface* priv = pool->GetPrivateSlot()->fFrameBuffer->GetCurrentSurface();
    // The clip fills the whole 320x240 surface, so full rows can be compared without leaving out a
    // border.
    EXPECT_EQ(std::memcmp(last->CellData(1), priv->CellData(1), static_cast<size_t>(last->GetRowBytes()) * 240), 0);
    // And differs from the first (the test pattern moves).
    cBitmapSurface* first = pool->GetSlot(0)->fFrameBuffer->GetCurrentSurface();
    EXPECT_NE(std::memcmp(last->CellData(1), first->CellData(1), static_cast<size_t>(last->GetRowBytes()) * 240), 0);
    context->ReleaseVideoFrameQueue(pool);
    cBasicClass::Detach(context);
    good->context = nullptr;
    cBasicClass::Detach(good);
    cBasicClass::Detach(pool);
}

namespace {

// A video track node on a 17-slot pool (15 frames + reserve 2), over fake sources.
struct NodeRig {
    // The track is destroyed before the log and the standard, so the sources it lets go can still
    // reach the log.
    StandardHolder st{MakeStandard(64, 16, {{64, 16, 1, 1.0}})};
    enginetest::CallLog log;
    Track track;
    cNode_VideoTrack* node = nullptr;

    // The flag decides how many decoded frames make a clip ready for output: 15 when prepared and
    // 2 when not.
    explicit NodeRig(bool prepared) {
        node = new cNode_VideoTrack(&track);
        node->setFrameBufferCount(15);
        EXPECT_EQ(node->SetVideoOutputInfo(st.s), 0);
        node->setPrepared(prepared);
    }
    // The node's thread asks the track for sources and reads their clips, so it is stopped while
    // the track member still exists.
    ~NodeRig() {
        node->WantToStop();
        node->Stop();
        cBasicClass::Detach(node);
    }
    // The gate is set before the track gets the source, because a running node may take it at once
    // and its feed copies the gate when the context is made. The track owns the source; the
    // pointer is good until the rig goes.
    Source* Add(const ClipData* clip, std::shared_ptr<std::atomic<int>> gate = nullptr) {
        auto* s = new Source(&log, clip, &track);
        s->gate = std::move(gate);
        track.Add(s);
        return s;
    }
    // Takes the next frame as the output would, and gives it back.
    int ShowOne(Source** from = nullptr) {
        // Returns the frame's id, or 0 when the node gave none; ids start at 1, so the two cannot
        // be confused. The id and the source are read before the frame is released.
        cVideoFrame* frame = nullptr;
        int32_t ready = 0;
        bool waiting = false;
        bool started = false;
        node->GetVideoFrame(&frame, &ready, &waiting, &started);
        if (frame == nullptr) return 0;
        const int id = frame->fContext->getFrameID(frame->fFrameRef);
        if (from != nullptr) *from = static_cast<Source*>(frame->fContext->getDataSource());
        node->ReleaseVideoFrame(frame);
        return id;
    }
};

ClipData SmallClip(int frames) {
    // The 30-frame clip is read once and each call gets a shortened copy, so a count above 30
    // would add empty frames. The caller keeps the copy alive as long as the source that points to
    // it.
    static ClipData base = ReadClip(Clip2vuy(64, 16, 30));
    ClipData clip = base;
    clip.frames.resize(static_cast<size_t>(frames));
    return clip;
}

}  // namespace

TEST(VideoTrackNode, DecodeAheadAfterPrepareAndWithout) {
    for (bool prepared : {true, false}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        const int ahead = prepared ? 15 : 2;
        NodeRig rig(prepared);
        ClipData clip = SmallClip(20);
        // The gate stops the decoder one frame short of what readiness needs: 14 frames when
        // prepared, 1 when not.
        auto gate = std::make_shared<std::atomic<int>>(ahead - 1);
        Source* s = rig.Add(&clip, gate);
        rig.node->PrepareStart();
        ASSERT_TRUE(WaitFor([&] { return s->decoded.load() == ahead - 1; }));
        // Gives the node time to declare itself ready too early, which the next check would catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(rig.node->isReadyToStartOutput());
        EXPECT_EQ(rig.ShowOne(), 0) << "no frame before the clip is ready";
        // 100 is beyond the clip's 20 frames, so the gate holds nothing back from here on.
        gate->store(100);
        ASSERT_TRUE(WaitFor([&] { return rig.node->isReadyToStartOutput(); }));
        EXPECT_GE(s->decoded.load(), ahead);
        EXPECT_NE(rig.node->GetPreviewFrame(), nullptr);
        // Frames come out strictly in order.
        for (int i = 1; i <= 20; ++i) {
            int id = 0;
            // 20 frames do not fit the 17 slots, so the decoder depends on the frames given back
            // here and may lag behind; a 0 is simply tried again.
            ASSERT_TRUE(WaitFor([&] { return (id = rig.ShowOne()) != 0; }));
            EXPECT_EQ(id, i);
        }
        EXPECT_TRUE(s->isOutputFinished(1));
    }
}

TEST(VideoTrackNode, ShortClipsAndJunction) {
    // Without preparation two frames are needed for readiness, so the one-frame clip can be ready
    // only because it has ended.
    NodeRig rig(false);
    ClipData one = SmallClip(1);
    ClipData none = SmallClip(0);
    ClipData three = SmallClip(3);
    Source* a = rig.Add(&one);
    Source* empty = rig.Add(&none);
    Source* b = rig.Add(&three);
    rig.track.Close();
    rig.node->PrepareStart();
    // The last clip's end shows that the node has dealt with the two before it.
    ASSERT_TRUE(WaitFor([&] { return b->isDecompressingFinished(1); }));
    EXPECT_TRUE(a->isOutputStarted(1) || rig.node->isReadyToStartOutput()) << "a 1-frame clip is ready";
    // No frame of this clip will ever be released to finish its output, so the node has to do it
    // while going past. Otherwise the clip would never end.
    EXPECT_TRUE(empty->isOutputFinished(1)) << "a clip with no frame ends its output at once";
    std::vector<std::pair<Source*, int>> shown;
    for (int i = 0; i < 4; ++i) {
        Source* from = nullptr;
        int id = 0;
        ASSERT_TRUE(WaitFor([&] { return (id = rig.ShowOne(&from)) != 0; }));
        shown.emplace_back(from, id);
    }
    EXPECT_EQ(shown, (std::vector<std::pair<Source*, int>>{{a, 1}, {b, 1}, {b, 2}, {b, 3}}));
    EXPECT_TRUE(a->isOutputFinished(1));
    EXPECT_TRUE(b->isOutputFinished(1));
    // The empty clip is not counted, since none of its frames went out.
    EXPECT_EQ(rig.node->getSourcesOutput(), 2);
    cVideoFrame* frame = nullptr;
    int32_t ready = 0;
    bool waiting = false;
    bool started = false;
    // The track was closed, so the thread ends after the last clip; only then is the node sure to
    // report that it finished.
    ASSERT_TRUE(WaitFor([&] { return rig.node->isThreadBodyEnded(); }));
    EXPECT_TRUE(rig.node->GetVideoFrame(&frame, &ready, &waiting, &started)) << "finished after the last clip";
    try {
        rig.node->ReleaseVideoFrame(nullptr);
        ADD_FAILURE() << "release with none in use";
    } catch (const OS_EngineError& e) {
        EXPECT_EQ(e.code, 33510);
    }
}

TEST(VideoTrackNode, ForceSwitchedClipFramesAreDropped) {
    NodeRig rig(false);
    ClipData five = SmallClip(5);
    ClipData three = SmallClip(3);
    Source* a = rig.Add(&five);
    rig.node->PrepareStart();
    // All five frames are in the pool before the switch, so four remain to be dropped after the
    // first is shown.
    ASSERT_TRUE(WaitFor([&] { return a->isDecompressingFinished(1); }));
    EXPECT_EQ(rig.ShowOne(), 1);
    // The clip is switched away: its remaining decoded frames never reach the output.
    a->setRequest_StopOutput(1);
    Source* b = rig.Add(&three);
    // The mark is set while the track is still open, so the node may already be waiting for this
    // source.
    b->setStartedByForceSwitch(true);
    rig.track.Close();
    ASSERT_TRUE(WaitFor([&] { return b->isDecompressingFinished(1); }));
    for (int i = 1; i <= 3; ++i) {
        Source* from = nullptr;
        // The first id must be 1 and from the new clip: old frames are passed over inside the node
        // and do not reach the output as gaps or stale pictures.
        int id = 0;
        ASSERT_TRUE(WaitFor([&] { return (id = rig.ShowOne(&from)) != 0; }));
        EXPECT_EQ(from, b);
        EXPECT_EQ(id, i);
    }
    EXPECT_TRUE(a->isOutputFinished(1));
    // One frame was shown and four were dropped; dropped frames count as output too, which is what
    // lets the old clip finish.
    EXPECT_EQ(a->output.load(), 5) << "every frame of the switched clip was given back";
}

TEST(VideoTrackNode, CutAudioClipStartsWithoutAsking) {
    NodeRig rig(false);
    ClipData two = SmallClip(2);
    Source* a = rig.Add(&two);
    // The context copies this flag when it is made, so it has to be set before PrepareStart sets
    // the node to work.
    a->cutAudio = true;
    rig.track.Close();
    rig.node->PrepareStart();
    int id = 0;
    ASSERT_TRUE(WaitFor([&] { return (id = rig.ShowOne()) != 0; }));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(a->isOutputStarted(1));
}

// A clip's picture counts as started at the start of its slot as the output tells it (on the
// output's clock), not when the output's thread came to take its first frame: the clip's sound
// lines up with that time.
TEST(VideoTrackNode, AClipsPictureStartsAtItsSlotOnTheOutputsClock) {
    NodeRig rig(false);
    ClipData two = SmallClip(2);
    Source* a = rig.Add(&two);
    // Track and synchronizer must use the same position, as it ties the clip's entry to this
    // track.
    constexpr int32_t position = 1;
    rig.track.setPosition(position);
    a->setTrack(1, &rig.track);
    auto* synchronizer = new cSynchronizer(nullptr);
    synchronizer->TakeForNewClip();
    synchronizer->AddDataSource_NotReantrant(a, position, "Video Track", true, true, 1);
    a->setSynchronizer(synchronizer);
    rig.track.Close();
    rig.node->PrepareStart();
    // The slot lies 25 ms in the past, so a start time taken from the clock when the frame is
    // fetched could not equal it.
    const double slot = OS_HostTimeBase::GetCurrentTimeInSeconds() - 0.025;
    rig.node->SetSlotStart(slot);
    int id = 0;
    ASSERT_TRUE(WaitFor([&] { return (id = rig.ShowOne()) != 0; }));
    EXPECT_EQ(id, 1);
    // Compared exactly: the slot time has to be handed on as it was given, without any adjustment.
    EXPECT_EQ(synchronizer->clockMasterStartTime(), slot);
    // The second frame is shown and the thread has ended before the synchronizer is taken away, so
    // the node cannot still be using it. The source outlives it and therefore has its pointer
    // cleared.
    ASSERT_TRUE(WaitFor([&] { return rig.ShowOne() != 0; }));
    ASSERT_TRUE(WaitFor([&] { return rig.node->isThreadBodyEnded(); }));
    synchronizer->ReleaseDataSource(a, position);
    a->setSynchronizer(nullptr);
    cBasicClass::Detach(synchronizer);
}

// The play's first picture and its sound start together. When the output's thread comes to the
// picture's first slot late (held up by the host) and the sound, waiting for the picture, has
// meanwhile gone out past where it could start with that slot, the picture takes the next slot,
// with its sound: once, whatever the sound tells then.
TEST(VideoTrackNode, ThePlaysFirstPictureWaitsASlotForItsSoundWhenTheSoundWentOnPastItsSlot) {
    struct Case {
        const char* what;
        // The time is relative to the first slot, and a picture waits when it is later than that
        // slot. With 0.004 the next slot at 0.04 is late enough; with 0.05 even that one is too
        // early, yet the picture starts there.
        double inStepFromAfterSlot;  // seconds after the slot; 0: the sound told nothing
        bool waits;
    };
    const Case cases[] = {
        {"the sound told nothing", 0.0, false},
        {"the sound can still start with the slot", -0.001, false},
        {"the sound went on past the slot", 0.004, true},
        {"the sound went on past the next slot too: the picture waits once only", 0.05, true},
    };
    constexpr double kFrame = 0.04;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeRig rig(false);
        ClipData two = SmallClip(2);
        Source* a = rig.Add(&two);
        constexpr int32_t picture = 1, sound = 2;
        rig.track.setPosition(picture);
        a->setTrack(1, &rig.track);
        auto* synchronizer = new cSynchronizer(nullptr);
        synchronizer->TakeForNewClip();
        synchronizer->AddDataSource_NotReantrant(a, picture, "Video Track", true, true, kOS_TrackType_Video);
        synchronizer->AddDataSource_NotReantrant(a, sound, "Audio Track", true, false, kOS_TrackType_Audio);
        a->setSynchronizer(synchronizer);
        // The sound is made ready and waiting before the picture starts, as it would be when the
        // output's thread is late.
        synchronizer->setOutputCanStart(sound);
        synchronizer->SendOutputIsWaitingToStart(a, sound);
        const double slot = OS_HostTimeBase::GetCurrentTimeInSeconds() - 0.025;
        if (c.inStepFromAfterSlot != 0.0) synchronizer->SendOutputWentOnWithout(sound, slot + c.inStepFromAfterSlot);
        rig.track.Close();
        rig.node->PrepareStart();
        // Once the node is ready, a 0 from ShowOne means that the picture was held back and not
        // that it was still being decoded.
        ASSERT_TRUE(WaitFor([&] { return rig.node->isReadyToStartOutput(); }));
        rig.node->SetSlotStart(slot);
        EXPECT_EQ(rig.ShowOne(), c.waits ? 0 : 1);
        EXPECT_EQ(a->isOutputStarted(kOS_TrackType_Video), !c.waits);
        rig.node->SetSlotStart(slot + kFrame);
        // A picture that waited now shows its first frame, so the wait costs a slot but no frame;
        // otherwise the second frame is due.
        EXPECT_EQ(rig.ShowOne(), c.waits ? 1 : 2);
        // The recorded start is that of the slot the first frame really took: the given one, or
        // one frame of 0.04 s later.
        EXPECT_EQ(synchronizer->clockMasterStartTime(), c.waits ? slot + kFrame : slot);
        // After a wait the second frame is still in the pool and is shown here, so that both cases
        // end with the clip played out.
        if (c.waits) {
            ASSERT_TRUE(WaitFor([&] { return rig.ShowOne() != 0; }));
        }
        ASSERT_TRUE(WaitFor([&] { return rig.node->isThreadBodyEnded(); }));
        synchronizer->ReleaseDataSource(a, sound);
        synchronizer->ReleaseDataSource(a, picture);
        a->setSynchronizer(nullptr);
        cBasicClass::Detach(synchronizer);
    }
}

// A movie clip's context: DVCPRO HD shown at its display size, the clip's picture rectangle as
// the destination (deinterlaced), and no frames without a frame queue.
TEST(VideoDecompression, MovieClipContext) {
    StandardHolder hd(MakeStandard(1920, 1080, {{1920, 1080, 2, 1.0}}));
    auto* pool = new cVideoFrameQueue(2, hd.s, 1, 2);
    ClipData clip = ReadClip(Clip2vuy(64, 16, 2));
    enginetest::CallLog log;
    auto* source = new enginetest::FakeDataSource(&log);
    auto* plain = OS_NewVideoDecompressionContext(source, pool, 2, clip.params, false, false, nullptr);
    // The 64x16 picture is centred in the HD frame: (1080 - 16) / 2 = 532 and (1920 - 64) / 2 =
    // 928.
    EXPECT_EQ(plain->getPlacement().destination, (OS_Rect{532, 928, 548, 992}));
    // True means the end of the clip, so a caller that loops until then stops at once.
    EXPECT_TRUE(plain->DecompressNextFrame(nullptr, nullptr, nullptr, nullptr)) << "no queue, no frames";
    EXPECT_EQ(plain->getDecodedCount(), 0);
    cBasicClass::Detach(plain);
    OS_ClipQuad rect{{100, 50, 640, 360}};  // horizontal, vertical, width, height
    source->setPictureRect(rect);
    auto* placed = OS_NewVideoDecompressionContext(source, pool, 2, clip.params, true, false, nullptr);
    // The order changes from horizontal first to top, left, bottom, right: 50, 100, 50 + 360 =
    // 410, 100 + 640 = 740. The rectangle is set before the context is made.
    EXPECT_EQ(placed->getPlacement().destination, (OS_Rect{50, 100, 410, 740}));
    EXPECT_TRUE(placed->getPlacement().deinterlace);
    EXPECT_TRUE(placed->hasNonSyncSamples());
    cBasicClass::Detach(placed);
    cBasicClass::Detach(source);
    cBasicClass::Detach(pool);
}

// The video track sizes its read heap by the engine's video data rate and read-ahead, makes its
// frame queue pair with the engine's entry count, and its node once.
TEST(VideoTrack, AllocateAndNode) {
    // The 2000000 and the 600 come back below as the heap's data rate and the queue's entry count.
    auto* movie = new cOSMovie_Class(6, 1.0, 4.0, 1000, 2000000, 15, 0.5, 600, nullptr);
    auto* track = new cTrack_OSVideo(movie, nullptr, nullptr, nullptr);
    EXPECT_STREQ(track->getName(), "Video Track");
    EXPECT_EQ(track->getKind(), 0);
    EXPECT_EQ(track->getMediaType(), 1);
    EXPECT_EQ(track->getURLPriority(), 2);
    track->Allocate();
    ASSERT_NE(track->getMemoryHeap(), nullptr);
    // Room for the read-ahead time and three seconds more: a read-ahead of 5 s would give 2000000
    // * 8 = 16000000 bytes. The value is read at run time because it can be changed.
    EXPECT_EQ(track->getMemoryHeap()->GetSize(), static_cast<uint32_t>(2000000 * (gMaximumReadaHeadTime.load() + 3.0)));
    ASSERT_NE(track->getFrameQueue(), nullptr);
    EXPECT_EQ(track->getFrameQueue()->GetQueue(1)->Capacity(), 600);
    cNode_Graph* node = nullptr;
    cNode_Graph* again = nullptr;
    EXPECT_EQ(track->CreateTrackNode(&node), 0);
    // The second call must return the node already made, as two nodes on one track would share its
    // clips between them.
    EXPECT_EQ(track->CreateTrackNode(&again), 0);
    EXPECT_EQ(node, again);
    EXPECT_NE(dynamic_cast<cNode_VideoTrack*>(node), nullptr);
    // Free drops the queue while the track itself lives on; the track is then detached before the
    // movie it was made with.
    track->Free();
    EXPECT_EQ(track->getFrameQueue(), nullptr);
    cBasicClass::Detach(track);
    cBasicClass::Detach(movie);
}
