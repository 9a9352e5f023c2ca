// A real movie clip: read by the movie reader into the track's frame queue pair, decoded by the
// video track node through the clip's own decompression context, and handed out frame by frame
// in order, from the in point to the out point.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "VideoTestKit.h"
#include "cAVFrameQueue.h"
#include "cBigChunkMemoryHeap.h"
#include "cNode_VideoTrack.h"
#include "cOSMovieDataSource.h"
#include "cOSMovie_Class.h"
#include "cVideoFrameBuffer.h"

using namespace videotest;

namespace {

// A video track with its own heap and queue pair that hands out the movie sources it is given.
class MovieTrack : public cTrack_Class {
public:
    // The queue is built on the heap, so the heap has to be made first.
    explicit MovieTrack(cOSMovie_Class* movie) : cTrack_Class(movie, 0, nullptr, nullptr, nullptr) {
        fMemoryHeap = new cBigChunkMemoryHeap(8u << 20, 128);
        fFrameQueue = new cAVFrameQueue(this, fMemoryHeap, 1000, 1000);
    }
    // The queue is let go before the heap it was made on.
    ~MovieTrack() override {
        cTrack_Class::Stop();
        OS_DetachAndClear(fFrameQueue);
        OS_DetachAndClear(fMemoryHeap);
    }
    void Add(cDataSource* source) {
        std::lock_guard<std::mutex> lock(fMutex);
        fSources.push_back(source);
    }
    // Stop is tested first, then waiting sources, then the closed flag, so sources queued before
    // WantToStop are still handed out. The sleep lies outside the lock's scope so that Add and
    // WantToStop can get in between two looks.
    cDataSource* NextDataSourceToDecompress(cNode_Thread* thread) override {
        for (;;) {
            if (thread != nullptr && thread->isThreadRequiredToStop()) return nullptr;
            {
                std::lock_guard<std::mutex> lock(fMutex);
                if (!fSources.empty()) {
                    cDataSource* s = fSources.front();
                    fSources.pop_front();
                    return s;
                }
                if (fClosed) return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void WantToStop() override {
        std::lock_guard<std::mutex> lock(fMutex);
        fClosed = true;
    }

private:
    std::mutex fMutex;
    std::deque<cDataSource*> fSources;
    bool fClosed = false;
};

}  // namespace

TEST(VideoMovieClip, ReadDecodedAndHandedOutFromInToOut) {
    // Frame N has luma 40 + 6N, so the 20 frames run from 40 to 154 and the number can be read
    // back from one pixel.
    const std::string path = MakeMedia(
        "movie_stamped_20.mov",
        "-f lavfi -i color=c=black:s=64x16:r=25 -frames:v 20 -vf geq=lum='40+6*N':cb=128:cr=128 -c:v rawvideo "
        "-pix_fmt uyvy422 -tag:v 2vuy");
    auto* movie = new cOSMovie_Class(6, 1.0, 4.0, 1000, 2000, 15, 0.5, 1000, nullptr);
    auto* track = new MovieTrack(movie);
    auto* source = new cOSMovieDataSource(track->getFrameQueue());
    source->setPath(path.c_str());
    // At 25 frames a second a frame lasts 0.04 s: 0.2 / 0.04 = 5 is the first frame, and 0.6 /
    // 0.04 = 15 is the first one left out.
    source->setInOut(0.2, 0.6);  // frames 5 to 14
    source->setTrack(kOS_TrackType_Video, track);
    ASSERT_EQ(source->OpenQT(), 0);
    source->SetMediaInOut(source->getTrackInfo(kOS_TrackType_Video));
    source->MarkGoingToOpenTrack(kOS_TrackType_Video);
    ASSERT_EQ(source->OpenTrack(kOS_TrackType_Video), 0);

    StandardHolder standard(MakeStandard(64, 16, {{64, 16, 1, 1.0}}));
    auto* node = new cNode_VideoTrack(track);
    ASSERT_EQ(node->SetVideoOutputInfo(standard.s), 0);
    track->Add(source);
    node->PrepareStart();

    std::vector<int> stamps;
    for (;;) {
        cVideoFrame* frame = nullptr;
        int32_t ready = 0;
        bool waiting = false;
        bool started = false;
        bool finished = false;
        // The track is not closed while frames are being taken, so the node may never report that
        // it finished; the source's own end of output has to end the wait as well.
        ASSERT_TRUE(WaitFor([&] {
            finished = node->GetVideoFrame(&frame, &ready, &waiting, &started);
            return frame != nullptr || finished || source->isOutputFinished(kOS_TrackType_Video);
        }));
        if (frame == nullptr) break;
        // In '2vuy' the bytes run Cb, Y, Cr, Y, so byte 1 is the first luma. Adding 3 before
        // dividing by 6 rounds to the nearest stamp: luma 70 gives 33 / 6 = 5.
        const uint8_t* pixels = frame->fFrameBuffer->GetCurrentSurface()->CellData(1);
        stamps.push_back((pixels[1] - 40 + 3) / 6);
        EXPECT_EQ(frame->fContext->getDataSource(), source);
        // The pixels and the context are read before this call, because the slot goes back to the
        // pool for the decoder to fill again.
        node->ReleaseVideoFrame(frame);
        if (source->isOutputFinished(kOS_TrackType_Video)) break;
    }
    EXPECT_EQ(stamps, (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(source->isOutputFinished(kOS_TrackType_Video));
    // The node is stopped before the source it reads from, and both before anything is detached.
    // The movie goes last because the track was made with it.
    track->WantToStop();
    node->WantToStop();
    node->Stop();
    source->WantToStop();
    source->Stop();
    cBasicClass::Detach(node);
    cBasicClass::Detach(source);
    cBasicClass::Detach(track);
    cBasicClass::Detach(movie);
}
