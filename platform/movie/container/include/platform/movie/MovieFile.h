#pragma once
// A movie file opened for playout: its tracks, their sample descriptions and codec parameters,
// and their sample references (where each sample lies in the file), as the engine's movie
// reader fetches them. The engine reads media bytes itself, through its own uncached reader, at
// the offsets given; only the programs' still pictures read a few samples through readMedia().
//
// The file is opened as a plain file (never a URL), its box structure is walked and checked,
// and the demuxer reads the movie header through our own I/O on that descriptor only: every
// other file it might ask for (external data references) is refused. Everything is copied out
// at open, so a MovieFile is immutable afterwards and its const calls are safe from any thread.
#include <platform/movie/CodecParameters.h>
#include <platform/movie/MovieBoxes.h>
#include <platform/movie/MovieErrors.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace platform::movie {

struct MovieTrackBuilder;

constexpr std::uint32_t kSampleNotSync = 1;  // SampleReference::flags: not a sync (key) sample
constexpr int kMaxSampleReferences = 500;    // records the engine asks for per fetch

struct SampleReference {
    std::uint64_t offset = 0;          // file offset of the first sample's bytes
    std::uint32_t size = 0;            // bytes of all `sampleCount` samples together
    std::uint32_t durationPerSample = 0;  // media time units
    std::uint32_t sampleCount = 0;
    std::uint32_t flags = 0;           // kSampleNotSync or 0
};

enum class TrackSelection { EnabledOnly, All };

class MovieTrack {
public:
    std::uint32_t trackId() const { return boxes_.trackId; }
    std::uint32_t mediaType() const { return boxes_.mediaType; }  // 'vide', 'soun', 'clcp' ...
    bool enabled() const { return boxes_.enabled; }
    std::int32_t mediaTimeScale() const { return static_cast<std::int32_t>(boxes_.mediaTimeScale); }
    std::int64_t mediaDuration() const { return mediaDuration_; }  // media time units
    std::uint16_t rawLanguageCode() const { return boxes_.rawLanguage; }
    int language() const;              // MovieLanguage.h id
    const std::vector<MovieEdit>& edits() const { return boxes_.edits; }
    const std::vector<DataReference>& dataReferences() const { return boxes_.dataReferences; }
    std::uint32_t sampleFormat() const { return boxes_.sampleFormat; }  // first description's FourCC
    const ImageDescription* imageDescription() const { return boxes_.hasImage ? &boxes_.image : nullptr; }
    const SoundDescription* soundDescription() const { return boxes_.hasSound ? &boxes_.sound : nullptr; }
    const CodecParameters& codecParameters() const { return codec_; }
    const TrackBoxes& boxes() const { return boxes_; }

    std::uint64_t sampleCount() const { return sampleCount_; }  // media samples
    bool hasNonSyncSamples() const { return hasNonSync_; }
    // Constant-rate sound (PCM, IMA 4:1): a reference may span many samples, and every
    // `samplesPerPacket` samples (1 for PCM) is a sample start.
    bool constantRateSound() const { return packetSamples_ > 0; }
    std::uint32_t samplesPerPacket() const { return packetSamples_; }
    std::uint32_t bytesPerPacket() const { return packetBytes_; }

    // Up to `maxRecords` references from the sample at `mediaTime` on; `firstTime` receives the
    // media time of the first one (the start of the sample holding `mediaTime`). Past the end:
    // no records, kMovieOk. A merged constant-rate record holding `mediaTime` is split there.
    int sampleReferences(std::int64_t mediaTime, int maxRecords, std::vector<SampleReference>& out,
                         std::int64_t& firstTime) const;

    // Track time (movie time units) to media time through the track's edits; -1 inside an
    // empty edit or past the last edit. Without edits the track time is the media time, rescaled.
    std::int64_t trackTimeToMediaTime(std::int64_t trackTime, std::int32_t movieTimeScale) const;

    // The media time of the last sync sample at or before the sample holding `mediaTime`; -1
    // when `mediaTime` lies outside the media or no sync sample comes before it.
    std::int64_t syncSampleAtOrBefore(std::int64_t mediaTime) const;

    // The first sample start at or after `mediaTime`; -1 when there is none.
    std::int64_t nextSampleTime(std::int64_t mediaTime) const;

    // The media time of the first sample that plays at or after `trackTime` (movie time
    // units): an in point inside an empty edit moves on to the next edit's media; -1 when no
    // sample plays from there on. This is the in-point rule of the engine's movie reader.
    std::int64_t nextSampleFromTrackTime(std::int64_t trackTime, std::int32_t movieTimeScale) const;

private:
    friend class MovieFile;
    friend struct MovieTrackBuilder;
    struct Record {
        std::int64_t time;
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t durationPerSample;
        std::uint32_t count;
        std::uint32_t flags;
    };
    std::size_t recordAt(std::int64_t mediaTime) const;

    TrackBoxes boxes_;
    CodecParameters codec_;
    std::vector<Record> records_;
    std::int64_t mediaDuration_ = 0;
    std::int64_t mediaEnd_ = 0;        // end of the last sample
    std::uint64_t sampleCount_ = 0;
    bool hasNonSync_ = false;
    std::uint32_t packetSamples_ = 0;  // constant-rate sound only
    std::uint32_t packetBytes_ = 0;
};

class MovieFile {
public:
    // Opens the movie at `path` (a file path; nothing else is interpreted). kMovieOk or an error
    // code of MovieErrors.h; `movie` is set only on success.
    static int open(const std::string& path, std::unique_ptr<MovieFile>& movie);
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    std::int32_t timeScale() const { return static_cast<std::int32_t>(boxes_.timeScale); }
    // Movie units; a header duration beyond the type's range reads as its largest value.
    std::int64_t duration() const {
        return boxes_.duration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(boxes_.duration);
    }
    double durationSeconds() const;

    // The opened file, for comparison with another descriptor on the same path.
    std::uint64_t fileSize() const { return fileSize_; }
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }

    // Reads `size` bytes at `offset` of the opened file into `out` (a few samples for a still
    // picture of the programs; the engine reads its media through its own reader).
    int readMedia(std::uint64_t offset, std::uint32_t size, std::uint8_t* out) const;

    std::size_t trackCount() const { return tracks_.size(); }
    const MovieTrack& track(std::size_t i) const { return *tracks_[i]; }

    // The `index`-th (1-based) track of `mediaType` ('vide', 'soun', 'clcp'), counting enabled
    // tracks only or all of them; nullptr when there is none.
    const MovieTrack* indexedTrack(int index, std::uint32_t mediaType, TrackSelection selection) const;

private:
    MovieFile() = default;
    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    MovieBoxes boxes_;
    std::vector<std::unique_ptr<MovieTrack>> tracks_;
};

}  // namespace platform::movie
