// Opening a saved playlist of 1,000 clips whose files are unchanged, beside what opening cannot do
// without: in one run, over the same playlist file (every settings key, 1,000 clip dictionaries
// each with its file's date and an 80x60 thumbnail) and 1,000 small files in the build tree:
//   - open:  a playlist document reads the file (settings, clips, the missing-file check of each,
//            the durations and start times);
//   - floor: parse the file with the property-list layer (libplist), then one stat() of each
//            clip's file.
// The figure is the ratio of the medians. Run by hand: bench_playlistopen [--runs N].
#include <sys/stat.h>
#include <unistd.h>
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

#include "AsRunLog.h"
#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DefaultsAsRunPreferences.h"
#include "PlaylistFile.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"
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
        std::fprintf(stderr, "no TIFF writer\n");
        std::exit(1);
    }
    return plist::Data(bytes.begin(), bytes.end());
}

// The files and the playlist file's bytes.
QByteArray makeFixture(const fs::path& folder) {
    fs::create_directories(folder / "News");
    const plist::Data thumbnail = thumbnailData();
    plist::Dictionary root;
    plist::Dictionary settings;
    playout::PlaylistSettings().saveToDict(settings);
    root.set("Document Settings", settings);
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
        root.set(playout::clipKey(i), std::move(d));
    }
    const std::string xml = plist::toXml(plist::Value(std::move(root)));
    return QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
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

    const fs::path folder = fs::path(CORVANE_BENCH_DIR) / ("playlistopen-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const QByteArray file = makeFixture(folder);
    platform::defaults::Defaults defaults(QStringLiteral("com.example.bench-playlistopen"),
                                          QString::fromStdString((folder / "prefs.plist").string()));
    defaults.set(QStringLiteral("Path Prefix"), folder.string());
    defaults.set(QStringLiteral("Audio Output"), "WAV File Output");
    playout::DefaultsAsRunPreferences preferences(defaults);
    playout::AsRunLog asRun(preferences);
    platform::notify::NotificationCenter notifications;
    platform::alerts::RecordingPresenter alerts;
    playouttest::ScriptedEngine engine;
    playout::CVideoPlayer player(false, false,
                                 playout::CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), defaults,
                                                                 alerts, [](const std::string&) {}});
    const QString cache = QString::fromStdString(folder.string());

    std::vector<double> opens, floors;
    int rows = 0, offline = 0;
    for (int run = 0; run < runs; ++run) {
        {
            auto document = std::make_unique<playout::CVideoPlaylistDocument>(playout::CVideoPlaylistDocument::Services{
                player, defaults, asRun, notifications, alerts, cache, nullptr, nullptr, nullptr, {}, {},
                [](const QString&) {}, {}});
            const auto start = Clock::now();
            QString error;
            if (!document->readFromData(file, &error)) {
                std::fprintf(stderr, "not opened: %s\n", error.toLocal8Bit().constData());
                return 1;
            }
            opens.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            rows = document->numberOfRowsInTableView();
            offline = 0;
            for (const auto& clip : document->playlistArray()) offline += clip->isOffline() ? 1 : 0;
        }
        {
            const auto start = Clock::now();
            const plist::Value root = plist::read(std::string_view(file.constData(), static_cast<std::size_t>(file.size())));
            long long sizes = 0;
            const plist::Dictionary& playlist = *root.ifDictionary();
            for (int i = 0; i < kClips; ++i) {
                const std::string full =
                    folder.string() + *playlist.at(playout::clipKey(i)).ifDictionary()->at("File Path").ifString();
                struct stat st{};
                if (::stat(full.c_str(), &st) == 0) sizes += st.st_size;
            }
            floors.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (sizes == 0) std::fprintf(stderr, "no file was found\n");
        }
    }
    const double open = median(opens), floor = median(floors);
    std::printf("%d clips, %.1f MB of XML, %d runs; %d rows, %d offline\n", kClips,
                static_cast<double>(file.size()) / 1e6, runs, rows, offline);
    std::printf("open (document):       %8.2f ms\n", open);
    std::printf("floor (parse + stat):  %8.2f ms\n", floor);
    std::printf("ratio %.2f\n", open / floor);
    fs::remove_all(folder);
    return 0;
}
