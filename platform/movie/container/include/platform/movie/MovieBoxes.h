#pragma once
// Our own reader of a movie file's box structure, for the facts the demuxer does not give:
// movie time scale and duration, each track's edits, raw language code, enabled flag, data
// references and first sample description. Every box size is checked against its parent: a
// size below 8 (other than 0 = "to the end of the parent" and 1 = "64-bit size follows") or a
// box past its parent's end ends the walk with an error code (MovieErrors.h).
#include <cstdint>
#include <string>
#include <vector>

namespace platform::movie {

struct MovieEdit {
    std::int64_t segmentDuration = 0;  // in movie time units
    std::int64_t mediaTime = 0;        // in media time units; -1 for an empty edit
    std::int32_t mediaRate = 0x10000;  // 16.16 fixed point
};

struct DataReference {
    std::uint32_t type = 0;            // 'alis', 'url ', 'rsrc' ...
    std::uint32_t flags = 0;           // 24-bit box flags; bit 0 = the data is in this file
    bool selfContained = false;
    std::uint64_t fileOffset = 0;      // where the entry's box starts in the file
    // The other file an external 'url ' entry names (its location text, as stored); empty for
    // a self-contained entry and for entries whose target is not plain text ('alis' records).
    std::string target;
};

struct ImageDescription {
    std::uint32_t format = 0;          // codec FourCC ('2vuy', 'apcn', 'dvh5' ...)
    int width = 0;
    int height = 0;
    int depth = 0;
    std::string compressorName;        // at most 31 characters
};

struct SoundDescription {
    std::uint32_t format = 0;          // data format FourCC ('twos', 'sowt', 'ima4', 'mp4a' ...)
    int version = 0;                   // 0, 1 or 2
    double sampleRate = 0.0;           // version 2: the stored double; older: 16.16 fixed point
    int sampleSize = 0;                // bits; version 2: constant bits per channel
    int channels = 0;
    int compressionId = 0;             // older layouts only; -2 = variable bit rate
    int packetSize = 0;
    // version 2: no constant bits per channel; older: compression id -2. A MovieTrack sets it
    // from its references instead: false when they merge constant-rate samples.
    bool variableBitRate = false;
    // version 1
    std::uint32_t samplesPerPacket = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t bytesPerSample = 0;
    // version 2
    std::uint32_t formatSpecificFlags = 0;
    std::uint32_t constBytesPerAudioPacket = 0;
    std::uint32_t constFramesPerAudioPacket = 0;
    // the 'wave' extension's contents (the boxes inside it, without its own 8-byte header)
    bool hasWaveExtension = false;
    std::vector<std::uint8_t> waveExtension;
};

struct TrackBoxes {
    std::uint32_t trackId = 0;
    std::uint32_t trackFlags = 0;      // tkhd flags; bit 0 = enabled
    bool enabled = false;
    std::uint64_t trackHeaderOffset = 0;  // file offset of the tkhd box
    std::vector<MovieEdit> edits;
    std::uint64_t editListOffset = 0;  // file offset of the elst box, 0 when there is none
    std::uint32_t mediaType = 0;       // media handler subtype: 'vide', 'soun', 'clcp' ...
    std::uint32_t mediaTimeScale = 0;
    std::uint64_t mediaDuration = 0;
    std::uint16_t rawLanguage = 0;
    std::vector<DataReference> dataReferences;
    std::uint32_t sampleDescriptionCount = 0;
    std::uint32_t sampleFormat = 0;    // first sample description's FourCC; 0 when there is none
    std::vector<std::uint32_t> sampleFormats;  // every sample description's FourCC, in order
    std::vector<std::uint8_t> firstSampleDescription;  // the first description's whole box
    std::uint16_t dataReferenceIndex = 0;  // 1-based, of the first sample description
    std::uint32_t lastSampleDuration = 0;  // the time-to-sample table's last delta (0 without one)
    bool hasImage = false;
    ImageDescription image;
    bool hasSound = false;
    SoundDescription sound;
};

struct MovieBoxes {
    std::uint64_t movieHeaderOffset = 0;  // file offset of the moov box
    std::uint32_t timeScale = 0;
    std::uint64_t duration = 0;
    std::vector<TrackBoxes> tracks;    // in file order
};

// Walks a whole movie file held in memory.
int walkMovieBoxes(const std::uint8_t* data, std::uint64_t size, MovieBoxes& out);

// Walks the movie file open on `fd` (of `fileSize` bytes), reading with pread only.
int walkMovieFile(int fd, std::uint64_t fileSize, MovieBoxes& out);

// Opens the plain file at `path` (never a URL, no other file it refers to) and walks its boxes:
// the movie's structure alone, data references left unresolved. kMovieOk or a MovieErrors.h code.
int walkMoviePath(const std::string& path, MovieBoxes& out);

// How many movies this process has opened, by walkMoviePath or MovieFile::open (for tests that
// check that a path opens none).
std::uint64_t movieOpenCount();

}  // namespace platform::movie
