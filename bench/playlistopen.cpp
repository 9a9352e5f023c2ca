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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "AsRunLog.h"
#include "CPlaylistItem.h"
#include "UnchangedClips.h"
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

// The files and the playlist file's bytes.
QByteArray makeFixture(const fs::path& folder) {
    const plist::Data thumbnail = bench::thumbnailData();
    plist::Dictionary root;
    plist::Dictionary settings;
    playout::PlaylistSettings().saveToDict(settings);
    root.set("Document Settings", settings);
    for (int i = 0; i < kClips; ++i) {
        root.set(playout::clipKey(i), bench::unchangedClip(folder, i, thumbnail));
    }
    const std::string xml = plist::toXml(plist::Value(std::move(root)));
    return QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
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
    const double open = bench::median(opens), floor = bench::median(floors);
    std::printf("%d clips, %.1f MB of XML, %d runs; %d rows, %d offline\n", kClips,
                static_cast<double>(file.size()) / 1e6, runs, rows, offline);
    std::printf("open (document):       %8.2f ms\n", open);
    std::printf("floor (parse + stat):  %8.2f ms\n", floor);
    std::printf("ratio %.2f\n", open / floor);
    fs::remove_all(folder);
    return 0;
}
