// The movie preview playing a 1080p ProRes clip with its sound, beside the ffmpeg command
// decoding the same clip at the same pace to the preview's picture size, in one run:
//   preview: CPU seconds of this process per second of playback (the picture and sound threads
//            and the main thread showing the pictures), the sound fed to a stream stepped at the
//            output's pace by a thread of the benchmark;
//   ffmpeg:  `ffmpeg -re -i clip -vf scale=320:180 -f null -`, its CPU per second of its run.
// Goal: the preview at most 1.3x the command. The clip is made with the ffmpeg command on the
// first run. Run by hand: bench_preview [--seconds N].
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include "MoviePreviewWidget.h"
#include "platform/audioout/PreviewStream.h"

extern char** environ;

namespace {

constexpr int kWidth = 320, kHeight = 180;  // the preview's picture
constexpr int kClipSeconds = 12;

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

bool MakeClip(const std::string& path) {
    if (access(path.c_str(), R_OK) == 0) return true;
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=" +
        std::to_string(kClipSeconds) +
        " -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=" + std::to_string(kClipSeconds) +
        "' -c:v prores_ks -profile:v 2 -c:a pcm_s16le -ac 2 -f mov '" + path + ".part' && mv '" + path + ".part' '" +
        path + "'";
    return std::system(command.c_str()) == 0;
}

struct Measure {
    double cpu = 0;       // seconds
    double wall = 0;      // seconds
    double pictures = 0;  // per second (the preview)
};

Measure RunPreview(const std::string& clip, double seconds) {
    MoviePreviewWidget preview;
    preview.resize(kWidth, kHeight + 40);
    preview.show();
    // The sound goes to a stream played at the output's pace, whatever this machine's outputs.
    auto stream = std::shared_ptr<platform::audioout::PreviewStream>(platform::audioout::PreviewStream::openStepped());
    std::atomic<bool> playing{true};
    std::thread output([&] {
        std::vector<float> period(2 * 480);
        auto due = std::chrono::steady_clock::now();
        while (playing.load()) {
            due += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(due);
            stream->step(period.data(), 480);
        }
    });
    preview.setSoundStream(stream);
    preview.setMoviePath(QString::fromStdString(clip));
    if (!preview.hasMovie()) {
        playing = false;
        output.join();
        std::fprintf(stderr, "the preview did not open %s\n", clip.c_str());
        return {};
    }
    // The first picture, so that opening is not measured.
    QEventLoop loop;
    while (preview.pictureTime() < 0) loop.processEvents(QEventLoop::AllEvents, 10);

    int shown = 0;
    std::int64_t last = preview.pictureTime();
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (preview.pictureTime() != last) {
            last = preview.pictureTime();
            ++shown;
        }
    });
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    const double cpu0 = ProcessCpu();
    const auto wall0 = std::chrono::steady_clock::now();
    preview.play();
    look.start();
    loop.exec();
    preview.stop();
    Measure m;
    m.cpu = ProcessCpu() - cpu0;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    m.pictures = shown / m.wall;
    playing = false;
    output.join();
    return m;
}

Measure RunFfmpeg(const std::string& clip, double seconds) {
    const std::string scale = "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight);
    const std::string duration = std::to_string(seconds);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-t", duration,
                                     "-i",     clip,       "-vf",       scale,   "-f",  "null", "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto wall0 = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "ffmpeg could not be started\n");
        return {};
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    m.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "ffmpeg failed\n");
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1.0, std::atof(argv[i + 1]));
    seconds = std::min<double>(seconds, kClipSeconds - 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = QStringLiteral(CORVANE_BENCH_DIR) + QStringLiteral("/preview");
    QDir().mkpath(dir);
    const std::string clip = (dir + QStringLiteral("/prores-1080.mov")).toStdString();
    if (!MakeClip(clip)) {
        std::fprintf(stderr, "the clip could not be made (ffmpeg missing?)\n");
        return 1;
    }
    const Measure preview = RunPreview(clip, seconds);
    const Measure ffmpeg = RunFfmpeg(clip, seconds);
    if (preview.wall <= 0 || ffmpeg.wall <= 0) return 1;
    const double previewRate = preview.cpu / preview.wall;
    const double ffmpegRate = ffmpeg.cpu / ffmpeg.wall;
    std::printf("1080p ProRes with sound, %.0f s, pictures %dx%d\n", seconds, kWidth, kHeight);
    std::printf("  preview playback: %.3f s CPU per s (%.1f pictures shown per s)\n", previewRate, preview.pictures);
    std::printf("  ffmpeg -re ... -vf scale=%d:%d -f null -: %.3f s CPU per s\n", kWidth, kHeight, ffmpegRate);
    std::printf("  ratio: %.2fx (goal at most 1.3x)\n", ffmpegRate > 0 ? previewRate / ffmpegRate : 0.0);
    return 0;
}
