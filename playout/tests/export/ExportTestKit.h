#pragma once
// What the movie export tests share: small clips made with the ffmpeg command whose frames carry
// their clip and frame number as a row of black and white blocks, readers of an exported movie
// (frame count, stamps, sound samples) through the ffmpeg and ffprobe commands, and an event
// loop that runs until an export has ended.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "MovieExporter.h"

namespace exporttest {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 96;
constexpr int kBits = 14, kBlock = 8, kStampRows = 8;

inline std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

enum class Codec {
    ProRes,     // 'apcn', every frame a sync sample
    Mjpeg,      // 'jpeg': another codec of the same picture size
    Mpeg4Gop,   // 'mp4v', a sync sample every 10th frame, no reordering
};

// A stamped clip of `frames` frames at 25 fps with a stereo 48 kHz 16-bit tone of the same
// length; `extra` are more output options (e.g. "-movie_timescale 600"); with captions from an
// SCC file when given.
inline std::string makeClip(const fs::path& folder, const std::string& name, int clip, int frames,
                            Codec codec = Codec::ProRes, const std::string& extra = "",
                            const std::string& scc = "") {
    const std::string path = (folder / name).string();
    const double seconds = frames / 25.0;
    std::string command = "ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt uyvy422 -s " +
                          std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                          " -r 25 -i - -f lavfi -i sine=frequency=" + std::to_string(400 + 100 * clip) +
                          ":sample_rate=48000:duration=" + std::to_string(seconds);
    command += scc.empty() ? " -map 0:v -map 1:a " : " -i '" + scc + "' -map 0:v -map 1:a -map 2:s -c:s copy ";
    switch (codec) {
    case Codec::ProRes: command += "-c:v prores_ks -profile:v 2 "; break;
    case Codec::Mjpeg: command += "-c:v mjpeg -q:v 3 -pix_fmt yuvj422p "; break;
    case Codec::Mpeg4Gop: command += "-c:v mpeg4 -g 10 -bf 0 -q:v 3 "; break;
    }
    command += "-c:a pcm_s16le -ac 2 " + extra + " -f mov '" + path + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) return "";
    std::vector<unsigned char> frame(static_cast<std::size_t>(kWidth * kHeight * 2));
    for (int f = 0; f < frames; ++f) {
        const int value = (clip + 1) * 512 + f;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                unsigned char luma = static_cast<unsigned char>(60 + (clip % 8) * 20);
                if (y < kStampRows && x < kBits * kBlock) luma = ((value >> (x / kBlock)) & 1) != 0 ? 235 : 16;
                unsigned char* p = &frame[static_cast<std::size_t>((y * kWidth + x) * 2)];
                p[0] = 128;
                p[1] = luma;
            }
        std::fwrite(frame.data(), 1, frame.size(), pipe);
    }
    return pclose(pipe) == 0 ? path : "";
}

inline constexpr const char* kScc =
    "Scenarist_SCC V1.0\n\n00:00:00;00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c8e5 ecec ef80 942f 942f\n\n"
    "00:00:00;20\t942c 942c\n\n";

struct Stamp {
    int clip, frame;
    bool operator==(const Stamp& o) const { return clip == o.clip && frame == o.frame; }
};

inline std::ostream& operator<<(std::ostream& os, const Stamp& s) {
    return os << "(" << s.clip << "," << s.frame << ")";
}

// The stamps of every frame of the movie's video, in display order.
inline std::vector<Stamp> readStamps(const std::string& movie) {
    const std::string raw = capture("ffmpeg -nostdin -loglevel error -i '" + movie + "' -map 0:v -vf crop=" +
                                    std::to_string(kBits * kBlock) + ":" + std::to_string(kStampRows) +
                                    ":0:0 -f rawvideo -pix_fmt gray -");
    const std::size_t size = static_cast<std::size_t>(kBits * kBlock * kStampRows);
    std::vector<Stamp> stamps;
    for (std::size_t at = 0; at + size <= raw.size(); at += size) {
        int v = 0;
        for (int b = 0; b < kBits; ++b)
            if (static_cast<unsigned char>(raw[at + static_cast<std::size_t>((kStampRows / 2) * kBits * kBlock + b * kBlock + kBlock / 2)]) > 128)
                v |= 1 << b;
        stamps.push_back({(v >> 9) - 1, v & 511});
    }
    return stamps;
}

inline std::vector<Stamp> stampsOf(int clip, int first, int count) {
    std::vector<Stamp> s;
    for (int i = 0; i < count; ++i) s.push_back({clip, first + i});
    return s;
}

// ffprobe's count of the frames of the movie's first video stream (-1 when it reads none).
inline long countFrames(const std::string& movie) {
    const std::string out = capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 '" + movie + "'");
    return out.empty() ? -1 : std::atol(out.c_str());
}

// The sample frames of the movie's first sound stream, decoded.
inline long countSoundSamples(const std::string& movie) {
    const std::string raw = capture("ffmpeg -nostdin -loglevel error -i '" + movie + "' -map 0:a:0 -f s16le -ac 2 -");
    return static_cast<long>(raw.size() / 4);
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, sorted.
inline std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the event loop until the exporter has ended its export (at most `seconds`).
inline bool waitForExport(const playout::MovieExporter& exporter, int seconds = 120) {
    QElapsedTimer timer;
    timer.start();
    while (exporter.isExporting() && timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return !exporter.isExporting();
}

}  // namespace exporttest
