// The schedule editor's refresh over playlist files, beside Python's plistlib reading the same
// files, in one run:
//   - RefreshPurged: a 300-row schedule over 30 distinct playlists of the playout program, 300
//     clips each with a thumbnail, refreshed with the duration cache emptied before every row
//     (each row reads its playlist again), as the Refresh button does;
//   - RefreshCached: the same refresh without purge (every row after the first of each playlist
//     is a cache hit), as after an edit;
//   - the counter "plistlibRatio" of RefreshPurged: one refresh's time over the time `python3`
//     takes to load the same 300 files with plistlib (interpreter start-up measured apart and
//     taken off); below 1 the refresh is the faster.
// Run by hand: bench_scheduleeditor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "CPlaylistDatabase.h"
#include "ScheduleRefresh.h"

namespace {

constexpr int kPlaylists = 30;
constexpr int kClips = 300;
constexpr int kRows = 300;

const char* kWriter = R"PY(
import datetime, os, plistlib, sys
folder, media, thumb = sys.argv[1], sys.argv[2], sys.argv[3]
os.utime(media, (1600000000, 1600000000))
when = datetime.datetime.utcfromtimestamp(1600000000)
png = open(thumb, 'rb').read()
for p in range(30):
    d = {'Document Settings': {'MIDI Channel for Button 0': 0}}
    for c in range(300):
        d['Clip %d' % c] = {'File Name': 'clip %d' % c, 'File Path': media, 'Last Modification Date': when,
                            'File Duration': 10.0, 'In Point': 0.0, 'Out Point': 10.0, 'Duration': 10.0,
                            'Playback Mode': 0, 'Thumbnail': png, 'Metadata': {}}
    with open(os.path.join(folder, 'playlist-%02d.vpls' % p), 'wb') as f:
        plistlib.dump(d, f, fmt=plistlib.FMT_BINARY)
)PY";

const char* kLoader = R"PY(
import glob, os, plistlib, sys
paths = sorted(glob.glob(os.path.join(sys.argv[1], '*.vpls')))
for r in range(300):
    with open(paths[r % len(paths)], 'rb') as f:
        plistlib.load(f)
)PY";

struct Fixture {
    QTemporaryDir dir;
    std::vector<tools::PlaylistInfo> rows;
    double plistlibSeconds = 0;
    bool ok = false;

    static int run(const std::string& command) { return std::system(command.c_str()); }
    static double seconds(const std::string& command)
    {
        const auto start = std::chrono::steady_clock::now();
        if (run(command) != 0) return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Fixture()
    {
        const std::string folder = dir.path().toStdString();
        const std::string media = folder + "/clip.mov";
        const std::string thumb = folder + "/thumb.png";
        QFile(QString::fromStdString(media)).open(QIODevice::WriteOnly);
        QImage image(96, 54, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 2, y * 4, (x * y) & 255));
        image.save(QString::fromStdString(thumb), "PNG");
        QFile writer(dir.filePath(QStringLiteral("write.py")));
        writer.open(QIODevice::WriteOnly);
        writer.write(kWriter);
        writer.close();
        QFile loader(dir.filePath(QStringLiteral("load.py")));
        loader.open(QIODevice::WriteOnly);
        loader.write(kLoader);
        loader.close();
        if (run("python3 '" + folder + "/write.py' '" + folder + "' '" + media + "' '" + thumb + "'") != 0) return;
        for (int r = 0; r < kRows; ++r) {
            char name[64];
            std::snprintf(name, sizeof name, "/playlist-%02d.vpls", r % kPlaylists);
            rows.emplace_back(QString::fromStdString(folder + name));
        }
        const double startUp = seconds("python3 -c 'import glob, os, plistlib, sys'");
        const double load = seconds("python3 '" + folder + "/load.py' '" + folder + "'");
        plistlibSeconds = load - startUp;
        ok = startUp >= 0 && load >= 0;
    }
};

Fixture& fixture()
{
    static int argc = 1;
    static char name[] = "bench_scheduleeditor";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QGuiApplication(argc, argv);
    }
    static Fixture f;
    return f;
}

void refresh(benchmark::State& state, bool purge)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("python3 could not write or load the playlists");
        return;
    }
    tools::CPlaylistDatabase database;
    tools::ScheduleRefreshContext context;
    context.durations = &database;
    context.purge = purge;
    // One refresh outside the timing shows that every playlist reads whole.
    const double total = tools::refreshSchedule(f.rows, context).back().duration();
    if (total != kClips * 10.0) {
        state.SkipWithError(("the playlists did not read whole: " + std::to_string(total)).c_str());
        return;
    }
    if (purge) database.purgeDatabase();
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<tools::PlaylistInfo> rows = tools::refreshSchedule(f.rows, context);
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["plistlibSeconds"] = f.plistlibSeconds;
    // One refresh's time over plistlib's for the same files (below 1: faster than plistlib).
    if (purge && f.plistlibSeconds > 0 && state.iterations() > 0)
        state.counters["plistlibRatio"] = elapsed / static_cast<double>(state.iterations()) / f.plistlibSeconds;
}

void RefreshPurged(benchmark::State& state) { refresh(state, true); }
void RefreshCached(benchmark::State& state) { refresh(state, false); }

BENCHMARK(RefreshPurged)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RefreshCached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
