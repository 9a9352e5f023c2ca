// Uploading a 70 MB support bundle to the local help desk: the help-desk client (in a process of
// its own, through the network transport, streaming the file) beside `curl --data-binary @file`
// to the same desk, one run each. Prints each one's time and peak memory (the process's maximum
// resident size) and their ratios. Run by hand: bench_helpdesk.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "FakeHelpDesk.h"
#include "ZendeskController.h"

// Handed to posix_spawnp so that the child gets this process's environment, PATH included.
extern char** environ;

namespace {

constexpr std::size_t kBundleSize = 70u * 1024u * 1024u;

// The defaults are what runProcess returns when the program could not be started; status -1 also
// stands for a child that did not exit normally.
struct Measure {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs one program to its end and measures it from outside, so the time includes starting the
// process. Both uploads go through here and are measured alike.
Measure runProcess(const std::vector<std::string>& arguments)
{
    // Holds pointers into the strings of arguments, which outlive the call. The list must end with
    // a null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Measure measure;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // A name without a slash, such as "curl", is searched for in PATH; the client is started by
    // its full path.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return measure;
    int status = 0;
    rusage usage{};
    // Waits for this child and fetches its own resource usage, which a plain waitpid would not
    // give.
    wait4(pid, &status, 0, &usage);
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes.
    measure.peakKilobytes = usage.ru_maxrss;
    measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measure;
}

// Turns the controller's callbacks into something runClient can poll. Both outcomes set done, but
// only a successful upload sets the token, so an empty token means failure.
class UploadDelegate : public ZendeskControllerDelegate_Protocol {
public:
    bool done = false;
    QString token;
    void filesUploadedWithToken(const QString& t) override
    {
        token = t;
        done = true;
    }
    void zendeskConnectionDidFail() override { done = true; }
    QVariantMap applicationInfo() override { return {}; }
};

// The client's side: one upload, exit status 0 when the desk gave a token.
int runClient(int argc, char** argv)
{
    // Must exist before the event loop below can run.
    QCoreApplication application(argc, argv);
    UploadDelegate delegate;
    ZendeskController client(&delegate);
    client.setDesk({QString::fromLocal8Bit(argv[2]), QString::fromLatin1(fakedesk::FakeHelpDesk::kAgentEmail),
                    QString::fromLatin1(fakedesk::FakeHelpDesk::kCredential), 600000});
    client.uploadFilesAtPath(QString::fromLocal8Bit(argv[3]));
    QDeadlineTimer deadline(600000);
    // Each pass waits at most 100 ms for events, so the ten-minute deadline is checked even when
    // nothing arrives.
    while (!delegate.done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return delegate.token.isEmpty() ? 1 : 0;
}

} // namespace

// Plays two roles: started by hand it is the benchmark, and with "--client", the desk's address
// and the file it is the process being measured.
int main(int argc, char** argv)
{
    // Tested first, so that the child goes straight to its upload and does not write the bundle or
    // start a desk.
    if (argc == 4 && std::strcmp(argv[1], "--client") == 0)
        return runClient(argc, argv);

    const std::string bundle = std::string(CORVANE_BENCH_DIR) + "/helpdesk-bundle.zip";
    {
        // The inner block closes the stream, so the whole file is written before either upload
        // reads it.
        std::ofstream out(bundle, std::ios::binary | std::ios::trunc);
        std::string block(1 << 20, '\0');
        unsigned value = 12345;
        // 70 blocks of 1 MiB make up kBundleSize exactly.
        for (std::size_t written = 0; written < kBundleSize; written += block.size()) {
            // A linear congruential generator on wrapping unsigned arithmetic; the top byte of
            // each value is used. The start value is fixed, so every run uploads the same bytes,
            // and value carries on from block to block so that the blocks differ.
            for (char& c : block)
                c = static_cast<char>((value = value * 1103515245u + 12345u) >> 24);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    fakedesk::FakeHelpDesk desk;
    desk.start();
    const std::string self = "/proc/self/exe";
    char executable[4096] = {};
    // readlink adds no terminating zero. Reading one byte less than the zero-filled buffer holds
    // keeps the last one in place.
    if (readlink(self.c_str(), executable, sizeof executable - 1) <= 0)
        return 1;

    // The uploads run one after the other, so they do not compete for the desk or the processor.
    const Measure client = runProcess({executable, "--client", desk.address(), bundle});
    const std::string pair = std::string(fakedesk::FakeHelpDesk::kAgentEmail) + "/" + fakedesk::FakeHelpDesk::kCredential;
    const Measure curl = runProcess({"curl", "-s", "-o", std::string(CORVANE_BENCH_DIR) + "/helpdesk-curl.out", "-u", pair,
                                     "-H", "Content-Type: application/binary", "--data-binary", "@" + bundle,
                                     desk.address() + "/api/v2/uploads.json?filename=helpdesk-bundle.zip"});
    desk.stop();
    std::remove(bundle.c_str());
    // Checked before the ratios, since a program that could not be started leaves zeros to divide
    // by.
    if (client.status != 0 || curl.status != 0) {
        std::fprintf(stderr, "an upload failed (client %d, curl %d)\n", client.status, curl.status);
        return 1;
    }
    std::printf("70 MB upload to the local desk, one run each\n");
    std::printf("  client: %.3f s, peak %ld kB\n", client.seconds, client.peakKilobytes);
    std::printf("  curl:   %.3f s, peak %ld kB\n", curl.seconds, curl.peakKilobytes);
    std::printf("  ratio client/curl: time %.2f, peak memory %.2f\n", client.seconds / curl.seconds,
                static_cast<double>(client.peakKilobytes) / static_cast<double>(curl.peakKilobytes));
    return 0;
}
