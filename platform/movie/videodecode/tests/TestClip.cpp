#include "TestClip.h"
#include "platform/system/PublishFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

extern "C" {
#include <libavformat/avformat.h>
}

namespace testclip {

std::string mediaDir() {
    const char* env = std::getenv("CORVANE_TEST_TMP");
    std::string dir = env && *env ? env : std::string(CORVANE_TEST_BINARY_DIR) + "/tmp";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

std::string makeMedia(const std::string& name, const std::string& args) {
    // The arguments are part of the name, so a changed recipe never reuses an old file.
    const std::string path = mediaDir() + "/" + std::to_string(std::hash<std::string>{}(args) % 1000000) + "-" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    const std::string tmp = path + ".part" + std::to_string(::getpid());
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + tmp + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    if (rc != 0) return path;
    EXPECT_TRUE(platform::system::publishFileNoReplace(tmp, path));
    return path;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Clip readClip(const std::string& path) {
    Clip clip;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return clip;
    }
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        ADD_FAILURE() << "no video in " << path;
        avformat_close_input(&fmt);
        return clip;
    }
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    auto& p = clip.params;
    p.kind = platform::movie::MediaKind::Video;
    const std::uint32_t tag = par->codec_tag;
    p.fourcc = ((tag & 0xFF) << 24) | (((tag >> 8) & 0xFF) << 16) | (((tag >> 16) & 0xFF) << 8) | (tag >> 24);
    p.codecId = par->codec_id;
    p.bitRate = par->bit_rate;
    p.bitsPerCodedSample = par->bits_per_coded_sample;
    p.bitsPerRawSample = par->bits_per_raw_sample;
    p.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    p.width = par->width;
    p.height = par->height;
    p.videoDelay = par->video_delay;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == index) clip.packets.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return clip;
}

}  // namespace testclip
