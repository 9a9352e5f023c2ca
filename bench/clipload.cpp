// Loading a playlist's clips whose files are unchanged, beside what that load cannot do without:
// in one run, over the same property list of 1,000 clip dictionaries (each with its file's date
// and an 80x60 thumbnail, as a saved playlist has them) and 1,000 small files in the build tree:
//   - load:  parse the list, then make a clip of each dictionary (loadSettingsFromDict: the
//            file's date matches, so no movie is opened);
//   - floor: parse the list, then one stat() of each clip's file.
// The figure is the ratio of the medians; the goal is at most 2. Run by hand:
// bench_clipload [--runs N].
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "CPlaylistItem.h"
#include "UnchangedClips.h"
#include "platform/defaults/Defaults.h"
#include "platform/movie/MovieBoxes.h"
#include "platform/plist/Value.h"

namespace {

namespace fs = std::filesystem;
namespace plist = platform::plist;
using Clock = std::chrono::steady_clock;

constexpr int kClips = 1000;

// The files and the list of their dictionaries, as XML.
std::string makeFixture(const fs::path& folder) {
    const plist::Data thumbnail = bench::thumbnailData();
    plist::Array clips;
    for (int i = 0; i < kClips; ++i) {
        clips.emplace_back(bench::unchangedClip(folder, i, thumbnail));
    }
    return plist::toXml(plist::Value(std::move(clips)));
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
    const double load = bench::median(loads), floor = bench::median(floors);
    std::printf("%d clips, %.1f MB of XML, %d runs; %zu clips valid on the quick path, %llu movies opened\n",
                kClips, static_cast<double>(xml.size()) / 1e6, runs, valid,
                static_cast<unsigned long long>(platform::movie::movieOpenCount() - opensBefore));
    std::printf("load (parse + clips):  %8.2f ms\n", load);
    std::printf("floor (parse + stat):  %8.2f ms\n", floor);
    std::printf("ratio %.2f (goal at most 2.00): %s\n", load / floor, load / floor <= 2.0 ? "met" : "NOT met");
    fs::remove_all(folder);
    return 0;
}
