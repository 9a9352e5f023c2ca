// Restart to air, in one run: the playout program started on a restart-position file, from the
// process's start to the resumed clip's first frame in the "Movie File Output" recording, beside
// the engine demo's start of play ("Playing...") to its first recorded frame, on the same clip
// (the engine demo's first clip). A frame counts as recorded once the recording holds one
// uncompressed 720x576 frame's bytes. Each is measured a few times; the table gives the median.
//
//   bench_restart [runs]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr long long kFrameBytes = 720LL * 576 * 2;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The size of the recording ("Output *.mov") in the folder; -1 when there is none.
long long recordingSize(const std::string& folder)
{
    long long size = -1;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("Output ", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".mov") == 0) {
                struct stat st {};
                if (::stat((folder + "/" + name).c_str(), &st) == 0)
                    size = std::max(size, static_cast<long long>(st.st_size));
            }
        }
        closedir(dir);
    }
    return size;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& output)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            replaced = replaced || entry.compare(0, entry.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv, envp;
    for (std::string& a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool fileHolds(const std::string& path, const std::string& needle)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text.find(needle) != std::string::npos;
}

// Waits for `ready` (polled every millisecond); the seconds from `from`, or -1 after 60 s.
template <typename Ready>
double secondsUntil(Clock::time_point from, Ready ready)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (Clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void end(pid_t pid, int signalNumber)
{
    ::kill(pid, signalNumber);
    ::waitpid(pid, nullptr, 0);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string base = std::string(CORVANE_BENCH_DIR) + "/restart";
    run("rm -rf '" + base + "' && mkdir -p '" + base + "'");

    std::vector<double> engine, program;
    std::string clip;
    for (int i = 0; i < runs; ++i) {
        // The engine demo: from its start of play to its first recorded frame.
        const std::string demo = base + "/demo-" + std::to_string(i);
        run("mkdir -p '" + demo + "'");
        const std::string demoOut = demo + "/out.txt";
        // Line-buffered, so that "Playing..." is in the file when it is printed.
        const pid_t demoPid = spawn({"/usr/bin/stdbuf", "-oL", ENGINE_DEMO, demo}, {}, demoOut);
        if (demoPid < 0)
            return 1;
        secondsUntil(Clock::now(), [&] { return fileHolds(demoOut, "Playing..."); });
        const auto playing = Clock::now();
        engine.push_back(secondsUntil(playing, [&] { return recordingSize(demo) >= kFrameBytes; }));
        ::waitpid(demoPid, nullptr, 0);
        clip = demo + "/clip1.mov";

        // The program on a restart-position file for that clip: from its start to the frame.
        const std::string home = base + "/program-" + std::to_string(i);
        const std::vector<std::string> env{"HOME=" + home + "/home",
                                           "XDG_CONFIG_HOME=" + home + "/config",
                                           "XDG_CACHE_HOME=" + home + "/cache",
                                           "XDG_DATA_HOME=" + home + "/data",
                                           "XDG_STATE_HOME=" + home + "/state",
                                           "QT_QPA_PLATFORM=offscreen",
                                           "DISPLAY=",
                                           "WAYLAND_DISPLAY=",
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
                                           "CORVANE_RECORDING_FOLDER=" + home + "/recordings"};
        run("mkdir -p '" + home + "/recordings' '" + home + "/home'");
        const pid_t profile = spawn({DEMO_PROFILE, "com.plenwickmedia.CorvaneVideo3", home + "/logs",
                                     home + "/Restart.vpls", clip},
                                    env, home + "/profile.txt");
        int status = 0;
        if (profile < 0 || ::waitpid(profile, &status, 0) != profile || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "bench_restart: the profile could not be made (%s)\n", (home + "/profile.txt").c_str());
            return 1;
        }
        const auto started = Clock::now();
        const pid_t pid = spawn({CORVANE_VIDEO}, env, home + "/run.txt");
        if (pid < 0)
            return 1;
        program.push_back(secondsUntil(started, [&] { return recordingSize(home + "/recordings") >= kFrameBytes; }));
        end(pid, SIGTERM);
    }
    std::printf("Restart to air on %s (%d runs, median):\n", clip.c_str(), runs);
    std::printf("  corvane-video, process start to the resumed clip's first recorded frame: %8.3f s\n", median(program));
    std::printf("  engine demo, start of play to the first recorded frame:                 %8.3f s\n", median(engine));
    return 0;
}
