#pragma once
// The demuxer's view of an opened movie file: our own I/O on the one descriptor, bounded by
// the size seen at open, and every other file it might ask for refused. Shared by the readers
// of the container layer; nothing here reads media for playing.
extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

namespace platform::movie::detail {

struct FileIo {
    int fd;
    std::int64_t size;
    std::int64_t position;
};

// The demuxer's context on `io`, freed with it. open() forces the demuxer named `format` and
// answers a MovieErrors.h code.
struct DemuxerSession {
    FileIo io{};
    AVIOContext* pb = nullptr;
    AVFormatContext* ctx = nullptr;
    DemuxerSession() = default;
    DemuxerSession(const DemuxerSession&) = delete;
    DemuxerSession& operator=(const DemuxerSession&) = delete;
    ~DemuxerSession();

    int open(int fd, std::uint64_t fileSize, const char* format, AVDictionary** options);
};

}  // namespace platform::movie::detail
