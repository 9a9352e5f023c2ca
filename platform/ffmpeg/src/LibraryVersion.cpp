/*
 * The built version comes from header macros fixed at compile time, the runtime one from unpacking
 * the single integer that the loaded library reports.
 */
#include "platform/ffmpeg/LibraryVersion.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/version.h>
}

namespace platform::ffmpeg {

LibraryVersion builtFormatLibraryVersion() { return {LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_MINOR}; }

LibraryVersion runtimeFormatLibraryVersion()
{
    const unsigned version = avformat_version();
    return {static_cast<int>(AV_VERSION_MAJOR(version)), static_cast<int>(AV_VERSION_MINOR(version))};
}

} // namespace platform::ffmpeg
