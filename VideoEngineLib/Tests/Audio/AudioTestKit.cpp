/*
 * Surrounds the audio nodes with sources, clips and tracks that the test controls. A test either
 * writes a constant signal into a ring that the output plays, or registers a clip's file, whose
 * sound is indexed into packets. Those packets go to the decoder directly, or are copied into a
 * source that sends them through a frame queue. A clip has to be registered before its packets can
 * be asked for, and a mutex guards the clip map and the track's queue. Media and recordings are
 * made and read back through shell commands.
 */
#include "AudioTestKit.h"
#include "platform/system/PublishFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "LogCapture.h"

namespace audiotest {

// A frame is two 32-bit floats, 8 bytes, so the default 48000 frames make a ring of 384000 bytes.
RingSource::RingSource(uint32_t frames) : fRing(frames * 8, 1) { setIsOutputSupported(true); }
RingSource::~RingSource() = default;

void RingSource::SetAudioOutputInfo(const OS_SoundDescription& description) {
    received = description;
    ++infoCalls;
}

// Returns true, without a ring, only when writing is finished and everything has been read. Until
// then even an empty ring is handed out, so late data shows up as missing bytes and not as the end
// of the clip.
bool RingSource::GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted) {
    *waitingToStart = false;
    *sourceStarted = false;
    if (fRing.IsWritingFinished() && fRing.GetTotalRead() == fRing.GetTotalWritten()) {
        *ring = nullptr;
        *waitingToStart = true;
        return true;
    }
    // Reported once per clip; StartNextClip clears the flag so that the next call reports a start
    // again.
    if (!fStarted) {
        fStarted = true;
        *sourceStarted = true;
    }
    *ring = &fRing;
    return false;
}

bool RingSource::FinishedUsingAudioData(cVirtualRingBuffer* ring, uint32_t bytes) {
    return ring->AdvanceRead_and_isFinishedReadingAllData(bytes);
}

int32_t RingSource::Check(cNode_Graph**) { return 0; }

// Needs room for all the frames at once: with less, the assertion fails and nothing is written.
void RingSource::Write(uint32_t frames, float left, float right) {
    uint8_t* at = nullptr;
    const uint32_t room = fRing.LengthAvailableToWrite(&at) / 8;
    ASSERT_GE(room, frames);
    auto* f = reinterpret_cast<float*>(at);
    for (uint32_t i = 0; i < frames; ++i) {
        f[2 * i] = left;
        f[2 * i + 1] = right;
    }
    // The length is announced after the samples are in place, so the reader is not offered frames
    // that are still being filled.
    fRing.DidWriteLength(frames * 8);
}

void RingSource::Finish() { fRing.SetWritingFinished(true); }

// The variable applies to the whole process and replaces an earlier folder, so a test calls this
// before it sets up its node.
std::string FreshRecordingFolder() {
    const std::string dir = enginetest::MakeTempFolder("rec");
    ::setenv("CORVANE_RECORDING_FOLDER", dir.c_str(), 1);
    return dir;
}

bool Run(const std::string& commandLine) { return std::system(commandLine.c_str()) == 0; }

// Returns standard output with its trailing newline and ignores the exit status; the result is
// empty when the command cannot be started.
std::string Capture(const std::string& commandLine) {
    std::string out;
    if (FILE* p = ::popen(commandLine.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// Converts into a raw file next to the recording and loads that. A failed conversion is recorded
// as a test failure, but the function still returns whatever it could read.
std::vector<float> ReadWav(const std::string& path) {
    const std::string raw = path + ".f32";
    EXPECT_TRUE(Run("ffmpeg -nostdin -y -v error -i '" + path + "' -f f32le '" + raw + "'"));
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
    const std::string dir = enginetest::MakeTempFolder("media");
    const std::string path = dir + "/" + name;
    // ffmpeg writes under a temporary name, so the final path does not appear until the file is
    // complete. The real name stays at the end because ffmpeg picks the container from the
    // extension, and the process number keeps parallel runs apart.
    const std::string partial = dir + "/.partial-" + std::to_string(::getpid()) + "-" + name;
    if (!Run("ffmpeg -nostdin -y -v error " + ffmpegArgs + " '" + partial + "'")) return {};
    if (!platform::system::publishFileNoReplace(partial, path)) return {};
    return path;
}

}  // namespace audiotest

#include <fcntl.h>

#include <chrono>
#include <thread>

#include "cAVFrameQueue.h"
#include "cDataSource.h"
#include "cNode_Graph.h"

namespace audiotest {

FileClipInput::~FileClipInput() {
    for (auto& [source, state] : fClips)
        if (state->fd >= 0) ::close(state->fd);
}

// Indexes the sound from the source's in point to its end. The clip enters the map only on
// success; otherwise why names the step that failed. A clip without a file is registered with no
// packets.
bool FileClipInput::Register(cDataSource* source, const Clip& clip, std::string* why) {
    auto state = std::make_unique<State>();
    state->clip = clip;
    if (!clip.path.empty()) {
        std::unique_ptr<platform::movie::MovieFile> movie;
        const int error = platform::movie::MovieFile::open(clip.path, movie);
        if (error != 0) {
            *why = "open " + std::to_string(error);
            return false;
        }
        const platform::movie::MovieTrack* track =
            movie->indexedTrack(1, platform::movie::fourcc("soun"), platform::movie::TrackSelection::All);
        if (track == nullptr) {
            *why = "no sound track";
            return false;
        }
        state->params = track->codecParameters();
        const double scale = track->mediaTimeScale();
        // Seconds become media time units: an in point of 2 s at a scale of 48000 starts at 96000.
        int64_t time = static_cast<int64_t>(source->getInPoint() * scale);
        const uint32_t perPacket = track->constantRateSound() ? track->samplesPerPacket() : 1;
        const uint32_t packetBytes = track->constantRateSound() ? track->bytesPerPacket() : 0;
        // One-sample packets are bundled by 1024 and packets of 300 samples by three; those of
        // 1024 samples or more go out singly.
        const uint32_t group = perPacket >= 1024 ? 1 : 1024 / perPacket;  // packets per frame handed out
        for (;;) {
            std::vector<platform::movie::SampleReference> refs;
            int64_t first = 0;
            if (track->sampleReferences(time, platform::movie::kMaxSampleReferences, refs, first) != 0 || refs.empty())
                break;
            for (const auto& r : refs) {
                if (track->constantRateSound()) {
                    const uint32_t packets = r.sampleCount / perPacket;
                    // With one-sample packets, a reference of 2500 is cut into 1024, 1024 and 452,
                    // the second starting 1024 * packetBytes further into the file.
                    for (uint32_t p = 0; p < packets; p += group) {
                        const uint32_t n = std::min(group, packets - p);
                        state->packets.push_back({r.offset + static_cast<uint64_t>(p) * packetBytes, n * packetBytes,
                                                  n * perPacket * r.durationPerSample / scale});
                    }
                } else {
                    state->packets.push_back({r.offset, r.size, r.sampleCount * r.durationPerSample / scale});
                }
                first += static_cast<int64_t>(r.sampleCount) * r.durationPerSample;
            }
            // The call sets first, and the loop above moves it past each reference, so the next
            // request continues where this one ended. Without this step the same references would
            // come back for ever.
            time = first;
        }
        state->fd = ::open(clip.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (state->fd < 0 || state->packets.empty()) {
            *why = "no packets";
            return false;
        }
    }
    // Locked only now, when the state is complete, so that indexing a file does not hold up a
    // thread working on other clips.
    std::lock_guard<std::mutex> lock(fMutex);
    fClips[source] = std::move(state);
    return true;
}

bool FileClipInput::hasSound(cDataSource* source) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fClips.find(source);
    return it != fClips.end() && !it->second->clip.path.empty();
}

bool FileClipInput::getCodecParameters(cDataSource* source, platform::movie::CodecParameters* params) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fClips.find(source);
    if (it == fClips.end()) return false;
    *params = it->second->params;
    return true;
}

// Gives out the clip's packets in order. False means an unknown source, no packets left or a short
// read, and last is then not set.
bool FileClipInput::nextFrame(cNode_Thread*, cDataSource* source, cAudioClipFrame* frame, bool* last) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fClips.find(source);
    if (it == fClips.end()) return false;
    State& s = *it->second;
    if (s.next >= s.packets.size()) return false;
    // The position moves on before the read, so a packet that cannot be read is skipped by the
    // next call.
    const size_t index = s.next++;
    const Packet& p = s.packets[index];
    // Each packet gets its own buffer, owned through frame->handle until releaseFrame, so several
    // frames can be out at once.
    auto* bytes = new std::vector<uint8_t>(p.size);
    if (::pread(s.fd, bytes->data(), p.size, static_cast<off_t>(p.offset)) != static_cast<ssize_t>(p.size)) {
        delete bytes;
        return false;
    }
    // The default of -1 matches no packet. The noise depends only on the byte's position, so runs
    // repeat: it begins with 0xA5, then 0xA5 ^ 37 = 0x80.
    if (static_cast<int>(index) == s.clip.corruptPacket)
        for (size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
    frame->data = bytes->data();
    frame->size = p.size;
    frame->duration = p.duration;
    frame->handle = bytes;
    *last = s.next == s.packets.size();
    ++fOutstanding;
    return true;
}

// Expects a frame filled by nextFrame; frame->data points into the deleted vector and is invalid
// from here on.
void FileClipInput::releaseFrame(cDataSource*, cAudioClipFrame* frame) {
    std::lock_guard<std::mutex> lock(fMutex);
    delete static_cast<std::vector<uint8_t>*>(frame->handle);
    frame->handle = nullptr;
    --fOutstanding;
}

std::vector<FileClipInput::Packet> FileClipInput::PacketsOf(cDataSource* source) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fClips.find(source);
    return it != fClips.end() ? it->second->packets : std::vector<Packet>{};
}

std::string FileClipInput::PathOf(cDataSource* source) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fClips.find(source);
    return it != fClips.end() ? it->second->clip.path : std::string();
}

QueueFedSource::QueueFedSource(enginetest::CallLog* log, cAVFrameQueue* queue, std::vector<FileClipInput::Packet> packets,
                               const std::string& path, bool ownPair)
    : FakeDataSource(log), fQueue(queue), fOwnPair(ownPair), fPackets(std::move(packets)) {
    fFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

QueueFedSource::~QueueFedSource() {
    if (fFd >= 0) ::close(fFd);
}

// Describes at most 400 packets per call and resumes at fNext: 1000 packets take calls of 400, 400
// and 200. The clip's final packet is flagged as the last one.
int32_t QueueFedSource::AddMoreFramesInfo(uint8_t type) {
    if (type != kOS_TrackType_Audio) return 0;
    for (int n = 0; n < 400 && fNext < fPackets.size(); ++n, ++fNext) {
        const FileClipInput::Packet& p = fPackets[fNext];
        fQueue->AddFramesToRead(this, type, fNext + 1 == fPackets.size(), p.offset, p.size, 1, 1, p.duration, 0);
    }
    return 0;
}

// Reading at an explicit position leaves no file offset to keep in step; fewer bytes than asked
// for count as an error.
int32_t QueueFedSource::ReadData(void* buffer, int64_t position, int32_t bytes, double, int32_t, int32_t) {
    return ::pread(fFd, buffer, static_cast<size_t>(bytes), position) == bytes ? 0 : -36;
}

void QueueFedSource::ReadAll() {
    while (!fQueue->ReadNextBlock(nullptr, this, 0.5)) {
    }
    // Marked as finished before the decompressors are woken, so that a thread that was waiting for
    // more data finds the end already set.
    setReadingFinished(kOS_TrackType_Audio);
    fQueue->WakeUpDecompressors();
}

QueueAudioTrack::QueueAudioTrack(cOSMovie_Class* movie) : cTrack_OSAudio(movie, nullptr, nullptr, nullptr) {}

QueueAudioTrack::~QueueAudioTrack() {
    for (cDataSource* s : fQueue) cBasicClass::Detach(s);
    // Clips already handed out keep their reference until now, which keeps them alive while the
    // decode thread works on them.
    for (cDataSource* s : fHanded) cBasicClass::Detach(s);
}

cDataSource* QueueAudioTrack::NextDataSourceToDecompress(cNode_Thread* thread) {
    for (;;) {
        {
            // The lock ends with this block, before the sleep, so that Queue and Close can get in.
            // The queue is looked at before fClosed, so clips queued before Close are still handed
            // out.
            std::lock_guard<std::mutex> lock(fMutex);
            if (!fQueue.empty()) {
                cDataSource* s = fQueue.front();
                fQueue.pop_front();
                fHanded.push_back(s);
                return s;
            }
            if (fClosed) return nullptr;
        }
        if (thread->isThreadRequiredToStop()) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void QueueAudioTrack::Queue(cDataSource* source) {
    std::lock_guard<std::mutex> lock(fMutex);
    fQueue.push_back(source);  // takes the caller's reference
}

void QueueAudioTrack::Close() {
    std::lock_guard<std::mutex> lock(fMutex);
    fClosed = true;
}

}  // namespace audiotest
