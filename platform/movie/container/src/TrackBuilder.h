#pragma once
// How the readers of the container layer fill a MovieTrack: its facts, its codec parameters and
// its sample references, every sample checked against the file's size.
#include <platform/movie/MovieFile.h>

#include <cstdint>
#include <memory>
#include <vector>

struct AVStream;

namespace platform::movie {

// One sample as an index gives it: media time, file offset of its bytes, size, key sample.
struct IndexEntry {
    std::int64_t time;
    std::uint64_t pos;
    std::uint32_t size;
    bool sync;
};

struct MovieTrackBuilder {
    static std::unique_ptr<MovieTrack> make(const TrackBoxes& boxes);
    static CodecParameters& codec(MovieTrack& t) { return t.codec_; }

    // The codec parameters from the track's facts and, when there is one, the demuxer's stream.
    static void fillCodec(MovieTrack& t, const AVStream* st);

    // The references from the demuxer's index of `st` (times made to start at 0).
    static int build(MovieTrack& t, const AVStream* st, std::uint64_t fileSize, std::int64_t movieDuration,
                     std::int64_t movieScale);

    // The references from `entries` (checked: inside the file, times from 0 and never going back).
    // Constant-rate sound gives its packet layout first (setPackets), so that its entries merge.
    static void setPackets(MovieTrack& t, const AVStream* st);
    static int layOut(MovieTrack& t, std::vector<IndexEntry>& entries, std::int64_t movieDuration,
                      std::int64_t movieScale);

    // Last steps once the references are there: the media's duration when its header gave none,
    // and how a sound reference turns into frames.
    static void finish(MovieTrack& t);

    static std::int64_t mediaEnd(const MovieTrack& t) { return t.mediaEnd_; }
};

// The readers of the files that are not made of boxes (StreamContainers.cpp).
enum class ContainerKind { Boxes, RawDv, Avi };

// What kind of file is open on `fd`, from its first bytes: a DV stream of whole frames, an AVI
// file, or (anything else) a movie of boxes, which the box walk then checks.
ContainerKind sniffContainer(int fd, std::uint64_t fileSize);

// Opens a raw DV or AVI file: the movie's facts as a box walk would give them, and its tracks.
int openStreamContainer(ContainerKind kind, int fd, std::uint64_t fileSize, MovieBoxes& boxes,
                        std::vector<std::unique_ptr<MovieTrack>>& tracks);

}  // namespace platform::movie
