// Exporting a one-minute range of a 1920x1080 25 fps ProRes 422 clip with stereo sound (made with
// the ffmpeg command into the build tree on the first run) beside the ffmpeg command's stream
// copy of the same range, in interleaved rounds:
//   - export: prepare, addMovie from 5 s to 65 s and saveMovieToFile through the movie exporter,
//     until its end report (the written file flushed to the disk before it is renamed);
//   - ffmpeg: `ffmpeg -ss 5 -to 65 -i clip -c copy -f mov out` as a whole process, and the same
//     followed by `sync out`, which flushes its file as the export does.
// Medians and minimums, and the median of each round's ratio. Run by hand: bench_export [--runs N].
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "MovieExporter.h"
#include "platform/alerts/Alert.h"

namespace {

using Clock = std::chrono::steady_clock;

bool MakeClip(const std::string& path) {
    if (access(path.c_str(), R_OK) == 0) return true;
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=70 "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=70 -c:v prores_ks -profile:v 2 "
        "-c:a pcm_s16le -ac 2 -f mov '" + path + ".part' && mv '" + path + ".part' '" + path + "'";
    return std::system(command.c_str()) == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    QCoreApplication app(argc, argv);
    const std::string dir = CORVANE_BENCH_DIR;
    const std::string clip = dir + "/export-prores-1080.mov";
    if (!MakeClip(clip)) {
        std::fprintf(stderr, "cannot make %s\n", clip.c_str());
        return 1;
    }
    const std::string ours = dir + "/export-ours.mov", theirs = dir + "/export-ffmpeg.mov";
    platform::alerts::RecordingPresenter alerts;
    playout::MovieExporter exporter(&alerts, [](const QString&) {});

    auto runExport = [&]() -> double {
        const auto t0 = Clock::now();
        if (!exporter.prepare() || !exporter.addMovie(QString::fromStdString(clip), 5.0, 65.0) ||
            !exporter.saveMovieToFile(QString::fromStdString(ours), true)) {
            return -1;
        }
        while (exporter.isExporting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const auto t1 = Clock::now();
        return exporter.lastResult().succeeded ? Seconds(t0, t1) : -1;
    };
    auto runFfmpeg = [&](bool sync) -> double {
        std::string command = "ffmpeg -nostdin -y -loglevel error -ss 5 -to 65 -i '" + clip + "' -c copy -f mov '" + theirs + "'";
        if (sync) command += " && sync '" + theirs + "'";
        const auto t0 = Clock::now();
        const int r = std::system(command.c_str());
        const auto t1 = Clock::now();
        return r == 0 ? Seconds(t0, t1) : -1;
    };

    // One round of each first, to have the clip in the page cache for all.
    if (runExport() < 0 || runFfmpeg(false) < 0) {
        std::fprintf(stderr, "a warm-up run failed: %s\n", exporter.lastResult().error.toLocal8Bit().constData());
        return 1;
    }
    std::vector<double> a, b, c, ratioB, ratioC;
    for (int i = 0; i < runs; ++i) {
        const double x = runExport(), y = runFfmpeg(false), z = runFfmpeg(true);
        if (x < 0 || y < 0 || z < 0) {
            std::fprintf(stderr, "round %d failed\n", i);
            return 1;
        }
        a.push_back(x);
        b.push_back(y);
        c.push_back(z);
        ratioB.push_back(x / y);
        ratioC.push_back(x / z);
    }
    std::printf("one-minute range of 1080p25 ProRes 422 + stereo PCM, %d rounds\n", runs);
    std::printf("  export (movie exporter, flushed)    median %.3f s  min %.3f s\n", Median(a), Min(a));
    std::printf("  ffmpeg -ss -to -c copy              median %.3f s  min %.3f s\n", Median(b), Min(b));
    std::printf("  ffmpeg -ss -to -c copy && sync      median %.3f s  min %.3f s\n", Median(c), Min(c));
    std::printf("  ratio export / ffmpeg               median %.2f\n", Median(ratioB));
    std::printf("  ratio export / ffmpeg + sync        median %.2f\n", Median(ratioC));
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    return 0;
}
