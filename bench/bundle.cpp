// Support bundles: zipping a 70 MB bundle folder with our zip layer beside `zip -r -X` on the same
// folder (one run each, as a ratio), then the longest stall of the main thread's event loop
// while the bundle writer writes and zips a bundle holding that folder as a support file
// (a 1 ms timer's largest gap). The folder (logs as text, a movie-like part of random bytes) is
// made in the build tree and removed with everything else the run wrote. Run by hand: bench_bundle.
#include "Profiler.h"
#include "SupportBundleWriter.h"
#include "platform/zip/Zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool makeFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "/Support Files");
    std::mt19937_64 random(42);
    for (int f = 0; f < 5; ++f) {  // 5 x 10 MB of log lines
        QFile log(folder + QString("/Support Files/Kiro_LOG_2026-12-%1.log").arg(10 + f));
        if (!log.open(QIODevice::WriteOnly))
            return false;
        QByteArray text;
        for (long line = 0; text.size() < 10'000'000; ++line)
            text += "2026-12-19 06:12:" + QByteArray::number(line % 60) + ".123 Corvane Video[4242:17] clip " +
                    QByteArray::number(static_cast<qulonglong>(random() % 100000)) + " started on output 1\n";
        log.write(text);
    }
    QFile movie(folder + "/Support Files/clip.mov");
    if (!movie.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes(20'000'000, '\0');
    for (qsizetype i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    return movie.write(bytes) == bytes.size();
}

struct Host : SupportBundleHost {
    QStringList files;
    std::optional<QVariantMap> applicationInformationForSupport() override { return std::nullopt; }
    bool showInvolvedPlaylistsView() override { return false; }
    QStringList supportFilePathsWithDate(const QDateTime&) override { return files; }
};

struct Delegate : ProfilerDelegate_Protocol {
    QVariantMap applicationInfo() const override
    {
        return {{"bundleName", "Corvane Video"}, {"bundleVersion", "3"}, {"contactSupportVersion", "1.0.2"}};
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = QStringLiteral(CORVANE_BENCH_DIR "/bundle");
    const QString folder = base + "/Bundle";
    if (!makeFolder(folder)) {
        std::fprintf(stderr, "bench_bundle: cannot make %s\n", qPrintable(folder));
        QDir(base).removeRecursively();
        return 1;
    }
    QFile::remove(base + "/ours.zip");
    QFile::remove(base + "/theirs.zip");

    const auto a = Clock::now();
    const auto ours = platform::zip::zipFolder(base.toStdString(), "Bundle", (base + "/ours.zip").toStdString());
    const auto b = Clock::now();
    const std::string command = "cd '" + base.toStdString() + "' && zip -qr -X theirs.zip ./Bundle";
    const int status = std::system(command.c_str());
    const auto c = Clock::now();
    if (!ours.ok || status != 0) {
        std::fprintf(stderr, "bench_bundle: zip failed: %s\n", ours.error.c_str());
        QDir(base).removeRecursively();
        return 1;
    }
    std::printf("zip 70 MB: our layer %.3f s (%lld bytes), zip -r -X %.3f s (%lld bytes), ratio %.2f\n", seconds(a, b),
                static_cast<long long>(QFileInfo(base + "/ours.zip").size()), seconds(b, c),
                static_cast<long long>(QFileInfo(base + "/theirs.zip").size()), seconds(a, b) / seconds(b, c));

    // The writer on the main loop: the longest gap between ticks of a 1 ms timer.
    Delegate delegate;
    Profiler profiler(&delegate);
    profiler.setPreferencesFilePath({});
    profiler.setActionsFolderPath({});
    Host host;
    host.files = {folder + "/Support Files"};
    QVariantMap info = delegate.applicationInfo();
    SupportBundleSettings settings;
    settings.coredumpctl.clear();
    settings.systemLogs.journalctl.clear();
    settings.systemLogs.syslogFolder = base + "/none";
    settings.sizeBound = 1'000'000'000;
    SupportBundleWriter writer(profiler, host, info, settings);
    const QString parent = base + "/Desktop";
    QDir(parent).removeRecursively();
    QDir().mkpath(parent);

    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    bool ok = false;
    QObject::connect(&writer, &SupportBundleWriter::supportFolderZipped, [&](const SupportBundleResult& r) {
        ok = r.ok;
        app.quit();
    });
    const auto d = Clock::now();
    sinceTick.start();
    ticker.start();
    writer.createSupportFolderAtPath(parent, kGatherLogs);
    app.exec();
    const auto e = Clock::now();
    std::printf("bundle writer: %s in %.3f s, longest main-thread stall %.1f ms\n", ok ? "written" : "FAILED", seconds(d, e),
                static_cast<double>(longest) / 1e6);
    QDir(base).removeRecursively();  // some 200 MB: nothing stays in the build tree
    return ok ? 0 : 1;
}
