// The logo over the picture and the clips' captions, end to end through the C interface onto
// "Movie File Output": the recording's pixels inside and outside the logo boxes, and its caption
// track read back with the ffmpeg command, slot by slot against the stamped pictures.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "EndToEndFixture.h"

using namespace e2e;

namespace {

// An opaque box of one colour in a logo file that is otherwise transparent.
struct Box {
    int x0, x1, y0, y1;  // [x0, x1) x [y0, y1) in picture (and logo file) coordinates
    int r, g, b;
};

std::string MakeLogo(const std::string& folder, const std::string& name, int width, int height, const Box& box) {
    const std::string path = folder + "/" + name;
    const std::string inside = "between(X\\," + std::to_string(box.x0) + "\\," + std::to_string(box.x1 - 1) +
                               ")*between(Y\\," + std::to_string(box.y0) + "\\," + std::to_string(box.y1 - 1) + ")";
    return Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"nullsrc=s=" + std::to_string(width) + "x" +
               std::to_string(height) + ",format=rgba,geq=r=" + std::to_string(box.r) + ":g=" + std::to_string(box.g) +
               ":b=" + std::to_string(box.b) + ":a='if(" + inside + "\\,255\\,0)'\" -frames:v 1 '" + path + "'")
               ? path
               : "";
}

// A colour in video-range BT.601 Y'CbCr.
struct Yuv {
    int y, cb, cr;
};
Yuv Bt601(int r, int g, int b) {
    return {static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)),
            static_cast<int>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)),
            static_cast<int>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255))};
}

// The part of the picture that holds the logo boxes, read back frame by frame as '2vuy' bytes.
constexpr int kRegionX = 384, kRegionY = 288, kRegionW = 256, kRegionH = 160;

std::vector<std::string> ReadRegion(const std::string& movie) {
    const std::string raw = Capture("ffmpeg -nostdin -loglevel error -i '" + movie + "' -map 0:v -vf crop=" +
                                    std::to_string(kRegionW) + ":" + std::to_string(kRegionH) + ":" +
                                    std::to_string(kRegionX) + ":" + std::to_string(kRegionY) +
                                    " -f rawvideo -pix_fmt uyvy422 -");
    const size_t size = static_cast<size_t>(kRegionW * kRegionH * 2);
    std::vector<std::string> frames;
    for (size_t at = 0; at + size <= raw.size(); at += size) frames.push_back(raw.substr(at, size));
    return frames;
}

// The pixel pairs of one recorded frame that are not what they should be: the box's colour
// inside `box` (when the clip has one), the clip's own grey elsewhere. Box edges are even, so
// no pair straddles one. Returns the number wrong and describes the first.
int WrongPairs(const std::string& frame, int clip, const Box* box, std::string* first) {
    const Yuv grey{60 + (clip % 8) * 20, 128, 128};  // the stamped clips' picture
    const Yuv logo = box != nullptr ? Bt601(box->r, box->g, box->b) : grey;
    int wrong = 0;
    for (int y = 0; y < kRegionH; ++y)
        for (int x = 0; x < kRegionW; x += 2) {
            const int px = kRegionX + x, py = kRegionY + y;
            const bool inside = box != nullptr && px >= box->x0 && px < box->x1 && py >= box->y0 && py < box->y1;
            const Yuv& want = inside ? logo : grey;
            const auto* p = reinterpret_cast<const uint8_t*>(frame.data()) + (y * kRegionW + x) * 2;
            // The logo is composed after decoding (exact but for the colour conversion's
            // rounding); the grey comes through the ProRes codec.
            const int slack = inside ? 2 : 3;
            const bool ok = std::abs(p[0] - want.cb) <= slack && std::abs(p[1] - want.y) <= slack &&
                            std::abs(p[2] - want.cr) <= slack && std::abs(p[3] - want.y) <= slack;
            if (!ok && wrong++ == 0)
                *first = "pixel " + std::to_string(px) + "," + std::to_string(py) + (inside ? " (logo)" : " (picture)") +
                         ": U Y V Y = " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                         std::to_string(p[2]) + " " + std::to_string(p[3]) + ", wanted " + std::to_string(want.cb) +
                         " " + std::to_string(want.y) + " " + std::to_string(want.cr);
        }
    return wrong;
}

// The recording's caption track, slot by slot: the field-1 byte pair of each caption sample (the
// ffmpeg command gives them as cc_data triplets, 0xFC then the pair), by its time in frames.
std::map<int64_t, uint16_t> ReadCaptionPairs(const std::string& movie) {
    const std::string text = Capture("ffprobe -v error -select_streams s:0 -show_packets -show_data -of compact '" +
                                     movie + "'");
    std::map<int64_t, uint16_t> pairs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t pts = line.find("|pts=");
        const size_t data = line.find("00000000: ");
        if (pts == std::string::npos || data == std::string::npos) continue;
        const int64_t slot = std::atoll(line.c_str() + pts + 5);
        // "00000000: fc94 20   ..": the first three bytes.
        std::string hex;
        for (char ch : line.substr(data + 10, 7))
            if (ch != ' ') hex += ch;
        if (hex.size() < 6 || hex.compare(0, 2, "fc") != 0) continue;
        pairs[slot] = static_cast<uint16_t>(std::strtoul(hex.substr(2, 4).c_str(), nullptr, 16));
    }
    return pairs;
}

// The first slot of each clip in the recording, by its stamps.
std::map<int, int64_t> FirstSlots(const std::vector<Stamp>& stamps) {
    std::map<int, int64_t> first;
    for (size_t k = 0; k < stamps.size(); ++k)
        if (stamps[k].frame == 0 && first.count(stamps[k].clip) == 0) first[stamps[k].clip] = static_cast<int64_t>(k);
    return first;
}

// One SRT cue: start and end in seconds, and its text lines joined.
struct Cue {
    double start, end;
    std::string text;
};
std::vector<Cue> ParseSrt(const std::string& srt) {
    std::vector<Cue> cues;
    std::istringstream lines(srt);
    std::string line;
    auto seconds = [](const std::string& t) {
        int h = 0, m = 0, s = 0, ms = 0;
        std::sscanf(t.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms);
        return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
    };
    while (std::getline(lines, line)) {
        const size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos) continue;
        Cue cue{seconds(line.substr(0, arrow)), seconds(line.substr(arrow + 5)), ""};
        while (std::getline(lines, line) && !line.empty() && line != "\r") cue.text += line;
        cues.push_back(cue);
    }
    return cues;
}

// The byte pairs of the fixture's SCC file, "Hello" popped on: one pair per output frame from
// the clip's first frame; the clear ("942c 942c") at 00:00:00;20, 20 frames of 29.97 fps =
// 0.667 s, which is the clip's frame round(0.667 x 25) = 17.
const uint16_t kHelloPairs[] = {0x9420, 0x9420, 0x94ae, 0x94ae, 0x9452, 0x9452, 0x97a1,
                                0x97a1, 0xc8e5, 0xecec, 0xef80, 0x942f, 0x942f};
constexpr int kClearFrame = 17;
constexpr int kEndOfCaptionPair = 11;  // the first "942f": the pop-on caption shows from here

uint16_t HelloPairAt(int frame) {
    if (frame < 13) return kHelloPairs[frame];
    if (frame == kClearFrame || frame == kClearFrame + 1) return 0x942c;
    return 0x8080;  // null pairs fill the frames a sample lasts beyond its pairs
}

// "Hello" at 0 s, "World" at 1 s, cleared at 2 s.
inline constexpr const char* kSccTwoCaptions =
    "Scenarist_SCC V1.0\n\n00:00:00;00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c8e5 ecec ef80 942f 942f\n\n"
    "00:00:01;00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 57ef f2ec 6480 942f 942f\n\n"
    "00:00:02;00\t942c 942c\n\n";
const uint16_t kWorldPairs[] = {0x9420, 0x9420, 0x94ae, 0x94ae, 0x9452, 0x9452, 0x97a1,
                                0x97a1, 0x57ef, 0xf2ec, 0x6480, 0x942f, 0x942f};

// The graph of the fixture, with the caption clips described as the controller describes them:
// the clip's path, reference, in and out points, ignore-when-wrong and don't-wait-for-me.
class TrimmedCaptions : public EndToEnd {
protected:
    static int32_t NextWithCaptionInOut(OS_TrackRecord track, void* value, OS_Movie_URLInfoRecord info) {
        auto* self = static_cast<TrimmedCaptions*>(value);
        const int32_t status = Next(track, value, info);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (track == self->captions && self->current >= 0) {
            const Entry& e = self->playlist[static_cast<size_t>(self->current)];
            if (e.in >= 0) OS_Movie_URLProperty_SetInOut(info, e.in, e.out);
            OS_Movie_URLProperty_IgnoreWhenWrong(info);
            OS_Movie_URLProperty_DontWaitForMeToStart(info);
        }
        return status;
    }
};

}  // namespace

// Clip 0 has a logo (a file the size of the picture) and captions, clip 1 none, clip 2 another
// logo from a file 600 pixels wide (not a multiple of 16). Every recorded frame shows its own
// clip's box, at the file's coordinates, and nothing else of a logo; no frame of clip 1 shows
// one; the captions of the clip with the logo read back as text. With sound the old clip's
// sound plays on past its last frame (the device plays a period behind): the logo still
// changes with the picture, on the new clip's first frame.
class LogoOverClips : public EndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(LogoOverClips, LogoIsComposedOnEveryFrameOfItsClipAndOnNoOther) {
    withSound = GetParam();
    const Box boxA{400, 464, 304, 336, 0, 0, 255};
    const Box boxB{528, 592, 400, 432, 0, 255, 0};
    const std::string logoA = MakeLogo(folder, "logo-a.png", kWidth, kHeight, boxA);
    const std::string logoB = MakeLogo(folder, "logo-b.png", 600, 450, boxB);
    ASSERT_FALSE(logoA.empty());
    ASSERT_FALSE(logoB.empty());
    const std::string scc = folder + "/hello.scc";
    std::ofstream(scc) << kScc;
    const int frames[3] = {20, 15, 20};
    playlist = {{MakeClip(folder, 0, frames[0], 500, scc)}, {MakeClip(folder, 1, frames[1], 1000)},
                {MakeClip(folder, 2, frames[2], 2000)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    playlist[0].logo = logoA;
    playlist[2].logo = logoB;
    const Box* boxes[3] = {&boxA, nullptr, &boxB};
    Build();
    PlayToEnd(8.0);

    const std::string recording = Recording(folder, ".mov");
    const std::vector<Stamp> stamps = ReadStamps(recording);
    const std::vector<std::string> regions = ReadRegion(recording);
    ASSERT_EQ(regions.size(), stamps.size());
    std::map<int, std::set<int>> seen;
    for (size_t k = 0; k < stamps.size(); ++k) {
        const Stamp& s = stamps[k];
        if (s.clip < 0 || s.clip > 2) continue;  // black before or after the clips
        seen[s.clip].insert(s.frame);
        std::string first;
        EXPECT_EQ(WrongPairs(regions[k], s.clip, boxes[s.clip], &first), 0)
            << "slot " << k << " (clip " << s.clip << " frame " << s.frame << "): " << first;
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(seen[c].size(), static_cast<size_t>(frames[c])) << "frames of clip " << c;
    const std::map<int, int64_t> first = FirstSlots(stamps);
    ASSERT_EQ(first.count(0), 1u);
    const std::string srt = Capture("ffmpeg -nostdin -v error -i '" + recording + "' -map 0:s -f srt -");
    const std::vector<Cue> cues = ParseSrt(srt);
    ASSERT_EQ(cues.size(), 1u) << srt;
    EXPECT_NE(cues[0].text.find("Hello"), std::string::npos) << srt;
    EXPECT_NEAR(cues[0].start, double(first.at(0) + kEndOfCaptionPair) / 25.0, 0.02) << srt;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, LogoOverClips, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithSound" : "PictureOnly");
                         });

// Clips 0 and 2 carry the SCC's "Hello", clip 1 no captions. A captioned clip's records go out
// one per slot of the card from the slot of the clip's first frame on: slot first + j holds the
// record of the clip's frame j. The picture is in step with them frame for frame; a frame that
// comes late is a slot whose picture repeats the frame before while the captions keep their
// slots, so the picture runs one frame behind them until it catches up. Every other slot holds
// no record. Read back as SRT, each "Hello" starts at the clip's end-of-caption frame on air,
// (first slot + 11) / 25 s, and ends at its clear, (first slot + 17) / 25 s.
TEST_F(EndToEnd, CaptionsAreRecordedInStepWithThePictureAndReadBackAsText) {
    const std::string scc = folder + "/hello.scc";
    std::ofstream(scc) << kScc;
    const int frames[3] = {30, 20, 30};
    playlist = {{MakeClip(folder, 0, frames[0], 500, scc)}, {MakeClip(folder, 1, frames[1], 1000)},
                {MakeClip(folder, 2, frames[2], 2000, scc)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    Build();
    PlayToEnd(8.0);

    const std::string recording = Recording(folder, ".mov");
    const std::vector<Stamp> stamps = ReadStamps(recording);
    const std::map<int64_t, uint16_t> pairs = ReadCaptionPairs(recording);
    ASSERT_FALSE(pairs.empty()) << "no caption track in " << recording;
    const std::map<int, int64_t> first = FirstSlots(stamps);
    ASSERT_EQ(first.count(0), 1u);
    ASSERT_EQ(first.count(2), 1u);
    std::map<int, std::set<int>> seen;
    for (size_t k = 0; k < stamps.size(); ++k) {
        const Stamp& s = stamps[k];
        const auto slot = static_cast<int64_t>(k);
        SCOPED_TRACE("slot " + std::to_string(k) + " (clip " + std::to_string(s.clip) + " frame " +
                     std::to_string(s.frame) + ")");
        if (s.clip >= 0 && s.clip <= 2) seen[s.clip].insert(s.frame);
        int clip = -1;  // the captioned clip whose records cover this slot
        for (int c : {0, 2})
            if (slot >= first.at(c) && slot < first.at(c) + frames[c]) clip = c;
        const auto at = pairs.find(slot);
        if (clip < 0) {
            EXPECT_EQ(at, pairs.end()) << "no record outside a captioned clip's slots";
            continue;
        }
        const int frame = static_cast<int>(slot - first.at(clip));
        ASSERT_NE(at, pairs.end());
        EXPECT_EQ(at->second, HelloPairAt(frame));
        EXPECT_TRUE(s.clip == clip && s.frame == frame) << "the picture is not in step with the captions";
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(seen[c].size(), static_cast<size_t>(frames[c])) << "frames of clip " << c;

    const std::string srt = Capture("ffmpeg -nostdin -v error -i '" + recording + "' -map 0:s -f srt -");
    const std::vector<Cue> cues = ParseSrt(srt);
    ASSERT_EQ(cues.size(), 2u) << srt;
    const int clips[2] = {0, 2};
    for (int i = 0; i < 2; ++i) {
        const double slot = static_cast<double>(first.at(clips[i]));
        EXPECT_NE(cues[static_cast<size_t>(i)].text.find("Hello"), std::string::npos) << srt;
        EXPECT_NEAR(cues[static_cast<size_t>(i)].start, (slot + kEndOfCaptionPair) / 25.0, 0.02) << srt;
        EXPECT_NEAR(cues[static_cast<size_t>(i)].end, (slot + kClearFrame) / 25.0, 0.02) << srt;
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A clip played from 0.4 s to 2.2 s of a file whose captions are "Hello" at 0 s (begun before the
// in point, so not shown), "World" at 1 s and a clear at 2 s, then a clip with "Hello" from its
// start. On air the clip's frame f (from 10) shows its record f - 10: none up to the "World"
// sample at (1.0 - 0.4) x 25 = 15, its pairs from there, the clear at (2.0 - 0.4) x 25 = 40; the
// out point ends its captions with its picture, so the next clip's captions start with it.
TEST_F(TrimmedCaptions, InAndOutPointsKeepTheCaptionsInStepWithThePicture) {
    const std::string two = folder + "/two.scc", hello = folder + "/hello.scc";
    std::ofstream(two) << kSccTwoCaptions;
    std::ofstream(hello) << kScc;
    playlist = {{MakeClip(folder, 0, 60, 500, two), 0.4, 2.2}, {MakeClip(folder, 1, 30, 1000, hello)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    Build(&NextWithCaptionInOut, false);
    PlayToEnd(8.0);

    const std::string recording = Recording(folder, ".mov");
    const std::vector<Stamp> stamps = ReadStamps(recording);
    const std::map<int64_t, uint16_t> pairs = ReadCaptionPairs(recording);
    auto expected = [](int clip, int frame) -> int {  // the pair on air, -1 for none
        if (clip == 1) return HelloPairAt(frame);
        const int j = frame - 10;
        if (j < 15) return -1;
        if (j < 28) return kWorldPairs[j - 15];
        if (j == 40 || j == 41) return 0x942c;
        return 0x8080;
    };
    std::map<int, std::set<int>> seen;
    for (size_t k = 0; k < stamps.size(); ++k) {
        const Stamp& s = stamps[k];
        if (s.clip < 0 || s.clip > 1) continue;
        seen[s.clip].insert(s.frame);
        SCOPED_TRACE("slot " + std::to_string(k) + " (clip " + std::to_string(s.clip) + " frame " +
                     std::to_string(s.frame) + ")");
        const auto at = pairs.find(static_cast<int64_t>(k));
        const int want = expected(s.clip, s.frame);
        if (want < 0) {
            EXPECT_EQ(at, pairs.end());
        } else {
            ASSERT_NE(at, pairs.end());
            EXPECT_EQ(at->second, want);
        }
    }
    EXPECT_EQ(seen[0].size(), 45u) << "frames 10 to 54 of clip 0";
    EXPECT_EQ(seen[1].size(), 30u);

    const std::map<int, int64_t> first = FirstSlots(stamps);
    int64_t start0 = -1;
    for (size_t k = 0; k < stamps.size() && start0 < 0; ++k)
        if (stamps[k].clip == 0 && stamps[k].frame == 10) start0 = static_cast<int64_t>(k);
    ASSERT_GE(start0, 0);
    ASSERT_EQ(first.count(1), 1u);
    const std::string srt = Capture("ffmpeg -nostdin -v error -i '" + recording + "' -map 0:s -f srt -");
    const std::vector<Cue> cues = ParseSrt(srt);
    ASSERT_EQ(cues.size(), 2u) << srt;
    EXPECT_NE(cues[0].text.find("World"), std::string::npos) << srt;
    EXPECT_NEAR(cues[0].start, double(start0 + 15 + kEndOfCaptionPair) / 25.0, 0.02) << srt;
    EXPECT_NEAR(cues[0].end, double(start0 + 40) / 25.0, 0.02) << srt;
    EXPECT_NE(cues[1].text.find("Hello"), std::string::npos) << srt;
    EXPECT_NEAR(cues[1].start, double(first.at(1) + kEndOfCaptionPair) / 25.0, 0.02) << srt;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(errors.empty()) << errors.front();
}
