/*
 * Builds test clips with the ffmpeg command and supplies both sides of a decoder comparison.
 * makeMedia writes a clip, readSoundTrack copies its coding and packets out through libavformat,
 * and referenceDecode has the command decode the same file to floats. bestMatch then aligns two
 * such decodes and measures how alike they are. Failures come back as an empty path, an empty
 * vector or false, so callers must check before using a result.
 */
#include "SoundFixture.h"
#include "platform/system/PublishFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace soundfixture {

// An empty variable counts as unset. Only the last folder level is created, and the mkdir result
// is ignored because the folder usually exists already.
std::string tempDir() {
    const char* env = std::getenv("CORVANE_TEST_TMP");
    std::string dir = env && *env ? env : "/tmp/corvane-sound-tests";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

bool run(const std::string& commandLine) { return std::system(commandLine.c_str()) == 0; }

// Output is appended by length, so zero bytes in binary data survive. The exit status is not
// passed on; a command that could not be started gives an empty string.
std::string capture(const std::string& commandLine) {
    std::string out;
    if (FILE* p = ::popen(commandLine.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string makeMedia(const std::string& name, const std::string& ffmpegArgs) {
    const std::string path = tempDir() + "/" + name;
    const std::string ext = name.substr(name.find_last_of('.') + 1);
    // The format is named explicitly because the command writes to a name ending in .part, from
    // which it could not infer one.
    const std::string format = ext == "mov" ? "mov" : ext == "wav" ? "wav" : ext;
    const std::string part = path + "." + std::to_string(::getpid()) + ".part";
    if (!run("ffmpeg -nostdin -y -v error " + ffmpegArgs + " -f " + format + " '" + part + "'"))
        return {};
    if (!platform::system::publishFileNoReplace(part, path)) return {};
    return path;
}

bool readSoundTrack(const std::string& path, SoundTrack* track, std::string* why) {
    AVFormatContext* fmt = nullptr;
    // A failed open leaves no context behind, so this early return has nothing to close.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        *why = "cannot open " + path;
        return false;
    }
    bool ok = false;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* st = fmt->streams[index];
            const AVCodecParameters* cp = st->codecpar;
            auto& p = track->params;
            p.kind = platform::movie::MediaKind::Sound;
            // libavformat keeps the first character in the lowest byte and fourcc values keep it
            // in the highest: 'twos' arrives as 0x736F7774 and becomes 0x74776F73.
            p.fourcc = __builtin_bswap32(cp->codec_tag);
            p.codecId = cp->codec_id;
            p.bitRate = cp->bit_rate;
            p.bitsPerCodedSample = cp->bits_per_coded_sample;
            p.bitsPerRawSample = cp->bits_per_raw_sample;
            p.extradata.assign(cp->extradata, cp->extradata + cp->extradata_size);
            p.sampleRate = cp->sample_rate;
            p.channels = cp->ch_layout.nb_channels;
            p.blockAlign = cp->block_align;
            p.frameSize = cp->frame_size;
            const char* name = avcodec_get_name(cp->codec_id);
            const std::size_t len = std::strlen(name);
            // Byte order and sample type are read from the codec's name: pcm_s24be is big-endian,
            // pcm_f32le is floating point. The FourCC cannot tell, as in24 occurs in both orders.
            p.bigEndian = len > 2 && std::strcmp(name + len - 2, "be") == 0;
            p.floatingPoint = std::strncmp(name, "pcm_f", 5) == 0;
            AVPacket* pkt = av_packet_alloc();
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index) {
                    // Copied, because av_packet_unref below releases the packet's buffer.
                    track->packets.emplace_back(pkt->data, pkt->data + pkt->size);
                    track->packetFrames.push_back(pkt->duration);
                }
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
            ok = true;
        } else {
            *why = "no sound track in " + path;
        }
    }
    avformat_close_input(&fmt);
    return ok;
}

// Trailing bytes that do not fill a whole float are dropped by the division.
std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// The process id in the output name keeps parallel test runs apart. The filter runs before the
// conversion to two channels, so a pan filter can decide how mono is spread.
std::vector<float> referenceDecode(const std::string& path, const std::string& filter) {
    const std::string out = path + "." + std::to_string(::getpid()) + ".ref.f32";
    std::string cmd = "ffmpeg -nostdin -y -v error -i '" + path + "'";
    if (!filter.empty()) cmd += " -af '" + filter + "'";
    cmd += " -ar 48000 -ac 2 -f f32le '" + out + "'";
    if (!run(cmd)) return {};
    auto samples = readFloats(out);
    std::remove(out.c_str());
    return samples;
}

namespace {

// Correlation of a[i] with b[i - lag] over i in [from, to).
Match compare(const std::vector<float>& a, const std::vector<float>& b, long lag, long from, long to) {
    double ab = 0, aa = 0, bb = 0, diff = 0;
    for (long i = from; i < to; ++i)
        for (int c = 0; c < 2; ++c) {
            // The caller must choose from and to so that both i and i - lag stay inside their
            // signals.
            const double x = a[2 * i + c], y = b[2 * (i - lag) + c];
            ab += x * y;
            aa += x * x;
            bb += y * y;
            diff += (x - y) * (x - y);
        }
    const double n = 2.0 * static_cast<double>(std::max(1L, to - from));
    // The tiny addend makes silence correlate as 0 instead of dividing by zero. The last value is
    // the level of a alone.
    return {lag, ab / std::sqrt(aa * bb + 1e-30), std::sqrt(diff / n), std::sqrt(aa / n)};
}

}  // namespace

Match bestMatch(const std::vector<float>& a, const std::vector<float>& b, long maxLag) {
    const long na = static_cast<long>(a.size() / 2), nb = static_cast<long>(b.size() / 2);
    // Find the lag on a window, then measure the whole overlap at that lag.
    const long window = 8192;
    Match best;
    // Below any real correlation, so the first usable lag replaces it; if it is still there after
    // the loop, no lag had enough overlap.
    best.correlation = -2.0;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        // Starts maxLag frames into the overlap. With maxLag 1100 and lag 200, a is read from 1300
        // and b from 1100; with lag -200, from 1100 and 1300.
        const long from = std::max(0L, lag) + maxLag;
        const long to = std::min({na, nb + lag, from + window});
        if (to - from < 64) continue;
        const Match m = compare(a, b, lag, from, to);
        if (m.correlation > best.correlation) best = m;
    }
    if (best.correlation < -1.0) return best;
    // Keeps i - lag within b at both ends: a positive lag starts later in a, a negative one ends
    // earlier if b runs out.
    const long from = std::max(0L, best.lag), to = std::min(na, nb + best.lag);
    return compare(a, b, best.lag, from, to);
}

}  // namespace soundfixture
