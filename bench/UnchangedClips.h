#pragma once
// The clips of the loading benchmarks: small files in the build tree, each with a fixed date, and
// the dictionary a saved playlist holds for such a clip (that date and an 80x60 TIFF thumbnail),
// so that loading it finds the file unchanged and opens no movie.
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "platform/plist/Value.h"

namespace bench {

inline constexpr std::int64_t kUnchangedFileDate = 1600000000;

inline platform::plist::Data thumbnailData() {
    QImage image(80, 60, QImage::Format_RGB32);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) image.setPixel(x, y, qRgb(x * 3, y * 4, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.write(image)) {
        std::fprintf(stderr, "no TIFF writer: %s\n", writer.errorString().toLocal8Bit().constData());
        std::exit(1);
    }
    return platform::plist::Data(bytes.begin(), bytes.end());
}

// Makes clip i's file under folder/News and answers its dictionary (paths stored below the
// "Path Prefix" folder).
inline platform::plist::Dictionary unchangedClip(const std::filesystem::path& folder, int i,
                                                 const platform::plist::Data& thumbnail) {
    namespace plist = platform::plist;
    std::filesystem::create_directories(folder / "News");
    const std::string stored = "/News/clip" + std::to_string(i) + ".mov";
    const std::filesystem::path file = folder.string() + stored;
    std::ofstream(file) << "clip " << i;
    struct utimbuf times{static_cast<time_t>(kUnchangedFileDate), static_cast<time_t>(kUnchangedFileDate)};
    ::utime(file.c_str(), &times);
    plist::Dictionary d;
    d.set("File Path", stored);
    d.set("File Name", "clip" + std::to_string(i) + ".mov");
    d.set("Last Modification Date", plist::Date{kUnchangedFileDate});
    d.set("Should Overlay Logo", true);
    d.set("In Point", 1.0);
    d.set("Out Point", 9.0);
    d.set("Duration", 8.0);
    d.set("File Duration", 10.0);
    d.set("Video Standard", 0);
    d.set("Audio Sample Rate", 48000);
    d.set("Start Timecode", 0.0);
    d.set("MIDI Channel", 0);
    d.set("MIDI Note", 0);
    d.set("Volume", 1.0);
    d.set("Playback Mode", 0);
    d.set("Cuttable", true);
    d.set("Reverse Field Order", false);
    d.set("Horizontal Position", 0);
    d.set("Vertical Position", 0);
    d.set("Horizontal Size", 0);
    d.set("Vertical Size", 0);
    d.set("Actions", plist::Array{});
    plist::Dictionary metadata;
    metadata.set("Show", "News");
    d.set("Metadata", metadata);
    d.set("Languages", plist::Array{0});
    d.set("Thumbnail", thumbnail);
    return d;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
