// A full check of a clip file with its thumbnail beside the ffmpeg command taking the same frame,
// in one run: a 4-second 1920x1080 25 fps ProRes 422 clip with stereo sound (made with the ffmpeg
// command into the build tree on the first run).
//   - check: setPath on a new clip (no stored date, so the movie is opened: structure, reference
//     and codec checks, description, and the 80 x 60 poster at half the duration, decoded from
//     its sync sample);
//   - ffmpeg: `ffmpeg -ss T -i clip -frames:v 1 -s 80x60 -f null -` with T the same time, as a
//     whole process.
// Medians and minimums of each. Run by hand: bench_clipcheck [--runs N].
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "CPlaylistItem.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

namespace {

using Clock = std::chrono::steady_clock;

bool MakeClip(const std::string& path) {
    if (access(path.c_str(), R_OK) == 0) return true;
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=4 -c:v prores_ks -profile:v 2 "
        "-c:a pcm_s16le -ac 2 -f mov '" + path + ".part' && mv '" + path + ".part' '" + path + "'";
    return std::system(command.c_str()) == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    QCoreApplication app(argc, argv);
    const std::string dir = CORVANE_BENCH_DIR;
    const std::string clipPath = dir + "/clipcheck-prores-1080.mov";
    if (!MakeClip(clipPath)) {
        std::fprintf(stderr, "cannot make %s\n", clipPath.c_str());
        return 1;
    }
    platform::defaults::Defaults defaults(QStringLiteral("com.plenwickmedia.ClipCheckBench"),
                                          QString::fromStdString(dir + "/clipcheck-prefs.plist"));
    platform::plist::Dictionary registered;
    registered.set("Path Prefix", "");
    registered.set("Logos Folder Path", "");
    registered.set("Enforce Audio Languages", false);
    defaults.registerDefaults(registered);
    platform::alerts::RecordingPresenter alerts;
    auto services = std::make_shared<playout::ClipServices>();
    services->defaults = &defaults;
    services->alerts = &alerts;
    services->diagnostic = [](const QString&) {};

    std::vector<double> check, command;
    double halfway = 0;
    for (int run = 0; run < runs; ++run) {
        auto clip = playout::CPlaylistItem::create(services);
        const auto start = Clock::now();
        clip->setPath(QString::fromStdString(clipPath));
        check.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!clip->isValid() || !clip->hasThumbnail()) {
            std::fprintf(stderr, "the clip did not check (reason %d)\n", clip->invalidReason());
            return 1;
        }
        halfway = clip->inPoint() + clip->duration() / 2;

        const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -ss " + std::to_string(halfway) + " -i '" + clipPath +
                                   "' -frames:v 1 -s 80x60 -f null -";
        const auto started = Clock::now();
        if (std::system(ffmpeg.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        command.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    std::printf("clip check with thumbnail at %.2f s of a 1080 ProRes clip, %d runs\n", halfway, runs);
    std::printf("  check   median %7.2f ms  min %7.2f ms\n", Median(check) * 1e3,
                *std::min_element(check.begin(), check.end()) * 1e3);
    std::printf("  ffmpeg  median %7.2f ms  min %7.2f ms\n", Median(command) * 1e3,
                *std::min_element(command.begin(), command.end()) * 1e3);
    return 0;
}
