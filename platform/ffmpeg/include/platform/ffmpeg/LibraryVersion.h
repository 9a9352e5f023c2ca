#pragma once
// The version of FFmpeg's container library (libavformat) the programs were built against and
// the one the process runs with.
namespace platform::ffmpeg {

struct LibraryVersion {
    int major = 0;
    int minor = 0;
};

LibraryVersion builtFormatLibraryVersion();
LibraryVersion runtimeFormatLibraryVersion();

} // namespace platform::ffmpeg
