// Cue-to-air through the playout controller beside the engine driven directly, in one run: a
// 10-second SD 50 Hz ProRes clip with stereo sound (made with the ffmpeg command into the build
// tree on the first run) on "Virtual Output" and "Virtual Audio Output".
//   - controller: startPlayingItem with cue, two seconds of the event loop (its 0.04 s timer
//     idles the engine), then playCuedItem; from playCuedItem to the first frame on the output;
//   - direct: the same graph built by the shared graph header, OS_Movie_PrepareStart, two seconds
//     of idling every 0.04 s, then OS_Movie_Play; from the Play to the first frame.
// The first frame is when the video track's time on air of the clip leaves 0. The goal: the
// controller's median at most one 40 ms tick above the engine's. Run by hand:
// bench_controller [--runs N].
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "CVideoPlayer.h"
#include "OSMovie.h"
#include "PlayoutGraph.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kStandard = "SD 50Hz (PAL)";

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool MakeClip(const std::string& path) {
    // An existing readable file is reused as it is. For that reason ffmpeg writes to a .part name
    // and the file is renamed only on success, so an interrupted run leaves nothing that a later
    // one would take for a finished clip. The .part ending tells ffmpeg no format, hence -f mov.
    if (access(path.c_str(), R_OK) == 0) return true;
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=720x576:rate=25:duration=10 "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=10 -c:v prores_ks -profile:v 2 "
        "-c:a pcm_s16le -ac 2 -f mov '" + path + ".part' && mv '" + path + ".part' '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// The movie's error callback for the direct run. It discards the reports, so DirectRun judges
// success by return codes and by whether the clip comes on air.
void Ignore(OS_MovieRecord, OS_TrackRecord, OS_Movie_ClipReference, OS_Movie_ErrorType, OS_Movie_Error_ID, double,
            const char*, va_list) {}

// The engine alone: the latency from OS_Movie_Play, or -1.
double DirectRun(const std::string& clip, const char* output, const char* mode) {
    playout::Playlist list;
    list.clips = {clip};
    OS_MovieRecord movie = nullptr;
    // The only early return: no movie exists yet. Later failures fall through to the Stop and
    // Delete at the end, with latency still -1.
    if (playout::CreateMovie(playout::EngineSizes{}, &Ignore, &movie) != 0) return -1;
    double latency = -1;
    if (playout::BuildGraph(movie, list, kStandard, output, mode, "Virtual Audio Output", nullptr) == 0 &&
        OS_Movie_PrepareStart(movie, true, true) == 0) {
        // Same two-second cue time as in ControllerRun, so both sides get equal time to prepare
        // before the start is measured.
        const auto cued = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < cued) {
            OS_Movie_DoIdle(movie);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        // Taken before the Play call, so the time spent inside that call is part of the latency.
        const auto start = Clock::now();
        auto nextIdle = start;
        if (OS_Movie_Play(movie, true) == 0)
            while (SecondsSince(start) < 10.0) {
                // Polling and idling run at different rates: the track is asked about every 200
                // microseconds, the engine idled every 40 ms. nextIdle begins at start, so the
                // first idle comes right after Play.
                if (Clock::now() >= nextIdle) {
                    OS_Movie_DoIdle(movie);
                    nextIdle += std::chrono::milliseconds(40);
                }
                bool playing = false;
                void* reference = nullptr;
                double time = 0;
                OS_Track_GetInfo(list.video, &playing, &reference, &time);
                // Both conditions matter: the reference shows that the track is on this clip, and
                // a time above 0 that it has begun to run. If this does not happen within 10
                // seconds, the run counts as failed.
                if (reference == playout::ReferenceFor(0) && time > 0) {
                    latency = SecondsSince(start);
                    break;
                }
                // This sleep limits the resolution: the latency can come out too long by roughly
                // one sleep plus the cost of a poll.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
    }
    OS_Movie_Stop(movie);
    OS_Movie_Delete(&movie);
    return latency;
}

// Through the controller: the latency from playCuedItem, or -1.
double ControllerRun(playout::CVideoPlayer& player, const std::string& clip) {
    if (!player.beginVideoOutputWithAudioTracks(1)) return -1;
    // Held until the function returns, because its address is what the track's reference is
    // compared with below.
    auto item = std::make_shared<playouttest::StandInClip>("bench", clip, 0.0, 10.0);
    double latency = -1;
    if (player.startPlayingItem(item, true, false)) {
        const auto cued = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < cued) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // As in DirectRun, the clock starts before the call that puts the clip on air.
        const auto start = Clock::now();
        if (player.playCuedItem())
            while (SecondsSince(start) < 10.0) {
                // Handles pending events and returns. The controller's idle timer fires only from
                // this loop, so waiting without it would stall the engine's idling.
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                bool playing = false;
                void* reference = nullptr;
                double time = 0;
                player.engine().Track_GetInfo(player.graph().gVideoTrack, &playing, &reference, &time);
                // The reference the controller gives the engine is compared with the item's own
                // address, where DirectRun uses ReferenceFor(0).
                if (reference == item.get() && time > 0) {
                    latency = SecondsSince(start);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
    }
    // The player is shared by all runs, so each one stops it and ends the output, and the next
    // begins the output again.
    player.stop();
    player.endVideoOutput();
    return latency;
}

struct Figures {
    double median = -1, best = -1, worst = -1;
    int failed = 0;
};

// Failed runs are counted and removed before sorting, or their -1 would become the best time. For
// example {0.030, -1, 0.050, 0.040} gives failed 1, best 0.030, median 0.040 and worst 0.050. An
// even number of values takes the upper of the middle two.
Figures Summarise(std::vector<double> values) {
    Figures f;
    f.failed = static_cast<int>(std::count(values.begin(), values.end(), -1.0));
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty()) return f;
    std::sort(values.begin(), values.end());
    f.median = values[values.size() / 2];
    f.best = values.front();
    f.worst = values.back();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            // Text that is not a number gives 0 from atoi, which is raised to 1, so there is at
            // least one run. A --runs without a value falls to the usage message.
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    const std::string folder = std::string(CORVANE_BENCH_DIR) + "/controller-media";
    if (std::system(("mkdir -p '" + folder + "/Logs'").c_str()) != 0) return 1;
    const std::string clip = folder + "/clip-sd50-prores422-10s.mov";
    if (!MakeClip(clip)) {
        std::fprintf(stderr, "bench_controller: the ffmpeg command could not make %s\n", clip.c_str());
        return 1;
    }

    platform::defaults::Defaults defaults("com.example.bench-controller", QString::fromStdString(folder + "/prefs.plist"));
    platform::alerts::RecordingPresenter alerts;
    playout::CVideoPlayer player(false, true,
                                 playout::CVideoPlayer::Services{playout::RealEngineApi::instance(),
                                                                 playouttest::startingClipCallbacks(), defaults,
                                                                 alerts, [](const std::string&) {}});
    // The mode names come from the player, so it has to exist before the video output mode can be
    // stored. All the settings below are in place before the first run begins the output.
    const QStringList modes = player.videoOutputModesForVideoOutput("Virtual Output", kStandard, 0);
    if (modes.isEmpty()) {
        std::fprintf(stderr, "bench_controller: \"Virtual Output\" offers no mode for %s\n", kStandard);
        return 1;
    }
    defaults.set("Video Standard Name", kStandard);
    defaults.set("Video Output", "Virtual Output");
    defaults.set("Video Output Mode", modes.first().toStdString());
    defaults.set("Audio Output", "Virtual Audio Output");
    defaults.set("As Run Logs Folder Path", folder + "/Logs");
    defaults.set("VideoBuffer", 5.0);
    // The first mode offered is used by both sides, so they are compared on the same output
    // format.
    const std::string mode = modes.first().toStdString();

    std::vector<double> direct, controller;
    // The two kinds of run alternate, so a change in the machine's load during the bench falls on
    // both rather than on one.
    for (int run = 0; run < runs; ++run) {
        direct.push_back(DirectRun(clip, "Virtual Output", mode.c_str()));
        controller.push_back(ControllerRun(player, clip));
    }
    const Figures d = Summarise(direct), c = Summarise(controller);
    // Zeroed first, so a failed getloadavg prints 0.0. Only the one-minute figure is shown.
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("Cue-to-air on \"Virtual Output\" (%s, %s), %d runs each, load average %.1f\n", kStandard, mode.c_str(),
                runs, load[0]);
    std::printf("  %-46s median %6.1f ms  best %6.1f ms  worst %6.1f ms  failed %d\n",
                "engine directly (Play after PrepareStart)", d.median * 1e3, d.best * 1e3, d.worst * 1e3, d.failed);
    std::printf("  %-46s median %6.1f ms  best %6.1f ms  worst %6.1f ms  failed %d\n",
                "controller (playCuedItem after a cued start)", c.median * 1e3, c.best * 1e3, c.worst * 1e3, c.failed);
    const double extra = c.median - d.median;
    // The failure counts are needed beside the difference: if every run on both sides failed, the
    // medians would both be -1 and extra would be 0, within the goal. With medians of 0.055 and
    // 0.020 extra is 0.035, and the goal is met.
    const bool met = d.failed == 0 && c.failed == 0 && extra <= 0.040;
    std::printf("  controller minus engine: %.1f ms (goal: at most one 40 ms tick): %s\n", extra * 1e3,
                met ? "met" : "NOT met");
    return met ? 0 : 1;
}
