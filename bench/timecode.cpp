// CPU cost of the timecode source's pollers: CPU seconds per minute of polling, for the reader box
// and the deck against their simulators, on a silent line and on a hung-up one, each beside the
// clock poller measured in the same run. The simulators run in a child process, so the process's
// CPU time is the poller's alone. CORVANE_BENCH_SECONDS sets each measurement's length (default 10).
#include "DeckSimulator.h"
#include "ReaderBoxSimulator.h"
#include "SimulatedPort.h"
#include "TimecodeLog.h"
#include "TimecodeSource.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

enum class Peer { None, ReaderBox, Deck, Silent, HungUp };

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// CPU seconds per minute of one poller.
double measure(int type, Peer peer, double seconds) {
    SimulatedPort port("bench-line");
    pid_t child = -1;
    if (peer == Peer::ReaderBox || peer == Peer::Deck) {
        child = fork();
        if (child == 0) {
            if (peer == Peer::ReaderBox) {
                ReaderBoxSimulator box(port, 10, 0, 0, 0);
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 2));
            } else {
                DeckSimulator deck(port);
                deck.setTime(10, 0, 0, 0);
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 2));
            }
            _exit(0);
        }
    }
    TimecodeSource source;
    source.setFramesPerSecond(25.0);
    source.setSelectedSourceType(type);
    source.setSelectedSerialPortName("bench-line");
    if (!source.start()) {
        std::fprintf(stderr, "the source of type %d did not start\n", type);
        std::exit(1);
    }
    if (peer == Peer::HungUp) port.closeMaster();  // the adapter pulled out while the line is open
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    source.stop();
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    return cpu / wall * 60.0;
}

}  // namespace

int main() {
    const char* length = std::getenv("CORVANE_BENCH_SECONDS");
    const double seconds = length ? std::atof(length) : 10.0;
    setTimecodeLogSink([](const std::string&) {});
    struct Row {
        const char* name;
        int type;
        Peer peer;
    } rows[] = {{"reader box, simulator", 1, Peer::ReaderBox}, {"reader box, silent line", 1, Peer::Silent},
                {"reader box, hung-up line", 1, Peer::HungUp},  {"deck, simulator", 2, Peer::Deck},
                {"deck, silent line", 2, Peer::Silent},          {"deck, hung-up line", 2, Peer::HungUp}};
    std::printf("%-26s %14s %14s %8s\n", "poller", "CPU s/min", "clock CPU s/min", "ratio");
    for (const Row& row : rows) {
        const double poller = measure(row.type, row.peer, seconds);
        const double clock = measure(0, Peer::None, seconds);
        std::printf("%-26s %14.4f %14.4f %8.2f\n", row.name, poller, clock, clock > 0 ? poller / clock : 0.0);
    }
    return 0;
}
