// Loading a playlist's clips whose files are unchanged, beside what that load cannot do without:
// in one run, over the same property list of 1,000 clip dictionaries (each with its file's date
// and an 80x60 thumbnail, as a saved playlist has them) and 1,000 small files in the build tree:
//   - load:  parse the list, then make a clip of each dictionary (loadSettingsFromDict: the
//            file's date matches, so no movie is opened);
//   - floor: parse the list, then one stat() of each clip's file.
// The figure is the ratio of the medians; the goal is at most 2. Run by hand:
// bench_clipload [--runs N].
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include "CPlaylistItem.h"
#include "platform/defaults/Defaults.h"
#include "platform/movie/MovieBoxes.h"
#include "platform/plist/Value.h"

namespace {

namespace fs = std::filesystem;
namespace plist = platform::plist;
using Clock = std::chrono::steady_clock;

constexpr int kClips = 1000;
constexpr std::int64_t kFileDate = 1600000000;

plist::Data thumbnailData() {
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
    return plist::Data(bytes.begin(), bytes.end());
}

// The files and the list of their dictionaries, as XML.
std::string makeFixture(const fs::path& folder) {
    fs::create_directories(folder / "News");
    const plist::Data thumbnail = thumbnailData();
    plist::Array clips;
    for (int i = 0; i < kClips; ++i) {
        const std::string stored = "/News/clip" + std::to_string(i) + ".mov";
        const fs::path file = folder.string() + stored;
        std::ofstream(file) << "clip " << i;
        struct utimbuf times{static_cast<time_t>(kFileDate), static_cast<time_t>(kFileDate)};
        ::utime(file.c_str(), &times);
        plist::Dictionary d;
        d.set("File Path", stored);
        d.set("File Name", "clip" + std::to_string(i) + ".mov");
        d.set("Last Modification Date", plist::Date{kFileDate});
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
        clips.emplace_back(std::move(d));
    }
    return plist::toXml(plist::Value(std::move(clips)));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    QCoreApplication app(argc, argv);

    const fs::path folder = fs::path(CORVANE_BENCH_DIR) / "clipload";
    fs::remove_all(folder);
    const std::string xml = makeFixture(folder);
    platform::defaults::Defaults defaults(QStringLiteral("com.plenwickmedia.ClipLoadBench"),
                                          QString::fromStdString((folder / "prefs.plist").string()));
    defaults.set(QStringLiteral("Path Prefix"), folder.string());
    auto services = std::make_shared<playout::ClipServices>();
    services->defaults = &defaults;

    const std::uint64_t opensBefore = platform::movie::movieOpenCount();
    std::vector<double> loads, floors;
    std::size_t valid = 0;
    for (int run = 0; run < runs; ++run) {
        {
            const auto start = Clock::now();
            const plist::Value list = plist::read(xml);
            std::vector<playout::CPlaylistItemPtr> clips;
            clips.reserve(kClips);
            for (const plist::Value& entry : *list.ifArray()) {
                auto clip = playout::CPlaylistItem::create(services);
                clip->loadSettingsFromDict(*entry.ifDictionary());
                clips.push_back(std::move(clip));
            }
            loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            valid = static_cast<std::size_t>(std::count_if(clips.begin(), clips.end(), [](const auto& c) {
                return c->isValid() && !c->isOffline();
            }));
        }
        {
            const auto start = Clock::now();
            const plist::Value list = plist::read(xml);
            long long sizes = 0;
            for (const plist::Value& entry : *list.ifArray()) {
                const std::string full = folder.string() + *entry.ifDictionary()->at("File Path").ifString();
                struct stat st{};
                if (::stat(full.c_str(), &st) == 0) sizes += st.st_size;
            }
            floors.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (sizes == 0) std::fprintf(stderr, "no file was found\n");
        }
    }
    const double load = median(loads), floor = median(floors);
    std::printf("%d clips, %.1f MB of XML, %d runs; %zu clips valid on the quick path, %llu movies opened\n",
                kClips, static_cast<double>(xml.size()) / 1e6, runs, valid,
                static_cast<unsigned long long>(platform::movie::movieOpenCount() - opensBefore));
    std::printf("load (parse + clips):  %8.2f ms\n", load);
    std::printf("floor (parse + stat):  %8.2f ms\n", floor);
    std::printf("ratio %.2f (goal at most 2.00): %s\n", load / floor, load / floor <= 2.0 ? "met" : "NOT met");
    fs::remove_all(folder);
    return 0;
}
