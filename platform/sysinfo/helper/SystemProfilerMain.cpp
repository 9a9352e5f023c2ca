// system_profiler: the machine's profile for support bundles, as the support library runs it:
//   system_profiler SPHardwareDataType          the hardware overview as text
//   system_profiler -xml [-detailLevel full]    the whole profile as an XML property list
// "--root DIR" reads a fixture tree instead of "/" (and then lists no engine devices).
#include "platform/audioout/AudioOutput.h"
#include "platform/plist/Value.h"
#include "platform/sysinfo/SystemInfo.h"
#include "platform/videoout/VideoOut.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <QtGlobal>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Returns 2 for a wrong command line, which sets it apart from the 1 that main returns when the
// output fails.
int usage()
{
    std::fprintf(stderr, "usage: system_profiler [--root DIR] SPHardwareDataType | -xml [-detailLevel full]\n");
    return 2;
}

// Splits a packed library version into its three parts: 60 << 16 | 16 << 8 | 100 becomes
// "60.16.100".
std::string avVersion(unsigned v)
{
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff);
}

// Sinks that drop the log messages of the video and audio code.
void quietVideoLog(void*, const char*) {}
void quietAudioLog(const char*) {}

}  // namespace

int main(int argc, char** argv)
{
    namespace si = platform::sysinfo;
    si::Sources sources;
    bool fixture = false;
    bool xml = false;
    bool hardware = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its argument falls through to the usage text.
        if (a == "--root" && i + 1 < argc) {
            sources.root = argv[++i];
            fixture = true;
        } else if (a == "-xml") {
            xml = true;
        } else if (a == "-detailLevel" && i + 1 < argc) {
            ++i;  // every level gives the whole profile
        } else if (a == "SPHardwareDataType") {
            hardware = true;
        } else {
            return usage();
        }
    }
    // Equal means that both modes were asked for, or neither; exactly one is needed.
    if (xml == hardware)
        return usage();

    if (hardware) {
        const std::string text = si::hardwareOverview(sources.root);
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Output is buffered, so a full disk or a closed pipe may not show until the flush; its
        // result decides the exit status.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    sources.libraryVersions = {
        {"Qt", qVersion()},
        {"FFmpeg", av_version_info()},
        {"libavformat", avVersion(avformat_version())},
    };
    if (!fixture) {
        namespace vo = platform::videoout;
        // The sink goes in before the drivers are added, so their start-up messages are dropped
        // too.
        vo::Registry::setLogSink(quietVideoLog, nullptr);
        vo::Registry::shared().addBuiltInDrivers();
        for (std::size_t i = 0; i < vo::Registry::shared().count(); ++i) {
            // An index may yield no driver; it is passed over.
            if (auto driver = vo::Registry::shared().driverAt(i))
                sources.outputDevices.emplace_back(driver->identity().name, "video");
        }
        platform::audioout::setLogSink(quietAudioLog);
        for (const auto& device : platform::audioout::listDevices())
            sources.outputDevices.emplace_back(device.name, "audio");
        // The names have been copied into sources by now, so the device list is no longer needed.
        platform::audioout::releaseDevices();
    }
    try {
        // The text is complete before any of it is written, so a plist error leaves standard
        // output empty.
        const std::string text = platform::plist::toXml(platform::plist::Value(si::fullProfile(sources)));
        std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const platform::plist::Error& e) {
        std::fprintf(stderr, "system_profiler: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
