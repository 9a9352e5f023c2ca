/*
 * Finds the movie header among the top-level boxes of a file, loads it whole into memory and
 * copies the facts about its tracks into a MovieBoxes. walk() steps over the top-level boxes
 * through a read callback, so one loop serves both a memory buffer and a descriptor. It passes the
 * loaded header to a Walker, whose methods mirror the nesting of the boxes: each container is
 * handed to forEachBox(), which calls back with the bounds of one child at a time. Sizes and entry
 * counts are compared with the enclosing bytes before the data behind them is read. The first
 * result other than kMovieOk travels up through the nested calls and ends the walk, leaving the
 * output partly filled.
 */
#include <platform/movie/CodecParameters.h>
#include <platform/movie/MovieBoxes.h>
#include <platform/movie/MovieErrors.h>

#include "ByteOrder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace platform::movie {
namespace {

using detail::be16;
using detail::be32;
using detail::be64;

// Being constexpr, it can label the cases in stbl(). The array type takes four characters plus the
// terminator, so a tag of another length does not compile.
constexpr std::uint32_t tag(const char (&s)[5]) { return fourcc(s); }

// Calls f(type, boxStart, payloadStart, boxEnd) for every child box in [begin, end).
// Fewer than 8 bytes left at the end is padding (a 32-bit zero terminator is common).
template <typename F>
int forEachBox(const std::uint8_t* d, std::uint64_t begin, std::uint64_t end, F&& f) {
    std::uint64_t p = begin;
    while (p < end) {
        if (end - p < 8) return kMovieOk;
        std::uint64_t size = be32(d + p);
        const std::uint32_t type = be32(d + p + 4);
        std::uint64_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits, which makes the header
        // 16 bytes long. Refusing a size below 16 keeps payloadStart at or before boxEnd, so that
        // the callbacks can compute `e - b` without wrapping.
        if (size == 1) {
            if (end - p < 16) return kMovieErrBrokenBox;
            size = be64(d + p + 8);
            header = 16;
            if (size < 16) return kMovieErrBrokenBox;
        } else if (size == 0) {
            // A size of 0 stands for a box that reaches to the end of its parent.
            size = end - p;
        } else if (size < 8) {
            return kMovieErrBrokenBox;
        }
        // Compared with the room left, not as `p + size > end`: a 64-bit size of 2^64 - 16 at p =
        // 32 would wrap to 16 and pass.
        if (size > end - p) return kMovieErrBrokenBox;
        if (const int r = f(type, p, p + header, p + size); r != kMovieOk) return r;
        // The size is at least 8 here, so the loop moves forward on each round and ends.
        p += size;
    }
    return kMovieOk;
}

// Per-track sample-table facts used for the consistency checks.
struct TableFacts {
    std::uint32_t constantSampleSize = 0;
    std::uint64_t sizeTableCount = 0;
    bool haveSizes = false;
    std::uint64_t chunkCount = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chunkRuns;  // first chunk, samples per chunk
};

// Walks one movie header that is already in memory. Positions are indexes into the buffer, counted
// from the first byte of the header box itself; the buffer is borrowed and must outlive the
// Walker.
class Walker {
public:
    Walker(const std::uint8_t* moov, std::uint64_t moovSize, std::uint64_t moovOffset,
           std::uint64_t fileSize, MovieBoxes& out)
        : d_(moov), size_(moovSize), base_(moovOffset), fileSize_(fileSize), out_(out) {}

    // `payload` is the length of the movie header's own box header, 8 or 16, because the buffer
    // starts with that header.
    int run(std::uint64_t payload) {
        return forEachBox(d_, payload, size_, [&](std::uint32_t type, std::uint64_t, std::uint64_t b, std::uint64_t e) {
            if (type == tag("mvhd")) return movieHeader(b, e);
            if (type == tag("cmov")) return kMovieErrUnsupported;
            if (type == tag("trak")) {
                TrackBoxes track;
                TableFacts facts;
                if (const int r = trak(b, e, track, facts); r != kMovieOk) return r;
                // Checked only once the whole track is walked, since the tables it compares may
                // come in any order. A track is appended after it passes, so tracks keep their
                // order in the file.
                if (const int r = checkTables(facts); r != kMovieOk) return r;
                out_.tracks.push_back(std::move(track));
            }
            return kMovieOk;
        });
    }

private:
    int movieHeader(std::uint64_t b, std::uint64_t e) {
        if (e - b < 4) return kMovieErrBrokenBox;
        // Version 1 stores the two leading dates in 64 bits instead of 32. The time scale thus
        // moves from 4 + 2 * 4 = 12 to 4 + 2 * 8 = 20, and the duration behind it grows to 64
        // bits.
        if (d_[b] == 1) {
            if (e - b < 32) return kMovieErrBrokenBox;
            out_.timeScale = be32(d_ + b + 20);
            out_.duration = be64(d_ + b + 24);
        } else {
            if (e - b < 20) return kMovieErrBrokenBox;
            out_.timeScale = be32(d_ + b + 12);
            out_.duration = be32(d_ + b + 16);
        }
        return kMovieOk;
    }

    int trak(std::uint64_t b, std::uint64_t e, TrackBoxes& t, TableFacts& f) {
        return forEachBox(d_, b, e, [&](std::uint32_t type, std::uint64_t s, std::uint64_t pb, std::uint64_t pe) {
            if (type == tag("tkhd")) return trackHeader(s, pb, pe, t);
            if (type == tag("edts")) {
                return forEachBox(d_, pb, pe, [&](std::uint32_t ty, std::uint64_t es, std::uint64_t eb, std::uint64_t ee) {
                    return ty == tag("elst") ? editList(es, eb, ee, t) : kMovieOk;
                });
            }
            if (type == tag("mdia")) return mdia(pb, pe, t, f);
            return kMovieOk;
        });
    }

    int trackHeader(std::uint64_t s, std::uint64_t b, std::uint64_t e, TrackBoxes& t) {
        if (e - b < 4) return kMovieErrBrokenBox;
        const bool v1 = d_[b] == 1;
        // The id follows the version word and two dates, which are 8 bytes each in version 1 and 4
        // bytes otherwise.
        const std::uint64_t idAt = v1 ? 20 : 12;
        if (e - b < idAt + 4) return kMovieErrBrokenBox;
        // The first byte of the word is the version; the flags are the lower 24 bits, with bit 0
        // marking an enabled track.
        t.trackFlags = be32(d_ + b) & 0xFFFFFF;
        t.enabled = (t.trackFlags & 1) != 0;
        t.trackId = be32(d_ + b + idAt);
        t.trackHeaderOffset = base_ + s;
        return kMovieOk;
    }

    int editList(std::uint64_t s, std::uint64_t b, std::uint64_t e, TrackBoxes& t) {
        if (e - b < 8) return kMovieErrBrokenBox;
        const bool v1 = d_[b] == 1;
        const std::uint64_t count = be32(d_ + b + 4);
        const std::uint64_t entry = v1 ? 20 : 12;
        // Bounds both the reserve and the loop below. A version 0 payload of 36 bytes has room for
        // (36 - 8) / 12 = 2 entries, so a count of 3 is refused.
        if (count > (e - b - 8) / entry) return kMovieErrBrokenTable;
        // A further edit list in the same track replaces the earlier one instead of adding to it.
        t.edits.clear();
        t.edits.reserve(count);
        const std::uint8_t* p = d_ + b + 8;
        for (std::uint64_t i = 0; i < count; ++i, p += entry) {
            MovieEdit edit;
            if (v1) {
                // Clearing the top bit keeps the signed duration from turning negative.
                edit.segmentDuration = static_cast<std::int64_t>(be64(p) & 0x7FFFFFFFFFFFFFFFull);
                edit.mediaTime = static_cast<std::int64_t>(be64(p + 8));
                edit.mediaRate = static_cast<std::int32_t>(be32(p + 16));
            } else {
                edit.segmentDuration = be32(p);
                // The signed cast comes before widening, so that 0xFFFFFFFF becomes -1, the mark
                // of an empty edit, and not 4294967295.
                edit.mediaTime = static_cast<std::int32_t>(be32(p + 4));
                edit.mediaRate = static_cast<std::int32_t>(be32(p + 8));
            }
            // -1 is the only negative media time with a meaning.
            if (edit.mediaTime < -1) return kMovieErrBrokenTable;
            t.edits.push_back(edit);
        }
        t.editListOffset = base_ + s;
        return kMovieOk;
    }

    int mdia(std::uint64_t b, std::uint64_t e, TrackBoxes& t, TableFacts& f) {
        return forEachBox(d_, b, e, [&](std::uint32_t type, std::uint64_t, std::uint64_t pb, std::uint64_t pe) {
            if (type == tag("mdhd")) return mediaHeader(pb, pe, t);
            if (type == tag("hdlr")) {
                if (pe - pb < 12) return kMovieErrBrokenBox;
                // The handler type sits behind the version word and one more 32-bit field.
                // sampleDescriptions() chooses the image or sound layout by it, so it has to be
                // known before `minf` is walked.
                t.mediaType = be32(d_ + pb + 8);
                return kMovieOk;
            }
            if (type == tag("minf")) return minf(pb, pe, t, f);
            return kMovieOk;
        });
    }

    int mediaHeader(std::uint64_t b, std::uint64_t e, TrackBoxes& t) {
        if (e - b < 4) return kMovieErrBrokenBox;
        if (d_[b] == 1) {
            if (e - b < 34) return kMovieErrBrokenBox;
            t.mediaTimeScale = be32(d_ + b + 20);
            t.mediaDuration = be64(d_ + b + 24);
            // The language directly follows the duration, at 24 + 8 here and at 16 + 4 in the
            // shorter layout. It is kept raw, not yet turned into a language id.
            t.rawLanguage = be16(d_ + b + 32);
        } else {
            if (e - b < 22) return kMovieErrBrokenBox;
            t.mediaTimeScale = be32(d_ + b + 12);
            t.mediaDuration = be32(d_ + b + 16);
            t.rawLanguage = be16(d_ + b + 20);
        }
        return kMovieOk;
    }

    int minf(std::uint64_t b, std::uint64_t e, TrackBoxes& t, TableFacts& f) {
        return forEachBox(d_, b, e, [&](std::uint32_t type, std::uint64_t, std::uint64_t pb, std::uint64_t pe) {
            if (type == tag("dinf")) {
                return forEachBox(d_, pb, pe, [&](std::uint32_t ty, std::uint64_t, std::uint64_t db, std::uint64_t de) {
                    return ty == tag("dref") ? dataReferences(db, de, t) : kMovieOk;
                });
            }
            if (type == tag("stbl")) return stbl(pb, pe, t, f);
            return kMovieOk;
        });
    }

    int dataReferences(std::uint64_t b, std::uint64_t e, TrackBoxes& t) {
        if (e - b < 8) return kMovieErrBrokenBox;
        const std::uint64_t count = be32(d_ + b + 4);
        // The smallest entry is 12 bytes: a box header of 8 and a version word of 4.
        if (count > (e - b - 8) / 12) return kMovieErrBrokenTable;
        t.dataReferences.clear();
        std::uint64_t seen = 0;
        const int r = forEachBox(d_, b + 8, e, [&](std::uint32_t type, std::uint64_t s, std::uint64_t pb, std::uint64_t pe) {
            // Boxes beyond the announced count are passed over, though their sizes must still be
            // valid for the walk to succeed.
            if (seen == count) return kMovieOk;
            ++seen;
            if (pe - pb < 4) return kMovieErrBrokenBox;
            DataReference ref;
            ref.type = type;
            ref.flags = be32(d_ + pb) & 0xFFFFFF;
            // Flag bit 0 says that the media lies in this same file, in which case no target is
            // read.
            ref.selfContained = (ref.flags & 1) != 0;
            ref.fileOffset = base_ + s;
            if (!ref.selfContained && type == tag("url ")) {
                const char* text = reinterpret_cast<const char*>(d_ + pb + 4);
                const std::size_t room = static_cast<std::size_t>(pe - pb - 4);
                // The text may lack its terminator, so the search for it stops at the end of the
                // box.
                ref.target.assign(text, strnlen(text, room));
            }
            t.dataReferences.push_back(ref);
            return kMovieOk;
        });
        if (r != kMovieOk) return r;
        // Fewer boxes than announced is an error: a count of 2 with a single entry fails here.
        return seen == count ? kMovieOk : kMovieErrBrokenTable;
    }

    // Checks that a table's entry count fits its box: `header` bytes (after version and
    // flags) hold the count at `countAt`; entries of `entry` bytes follow.
    int fits(std::uint64_t b, std::uint64_t e, std::uint64_t header, std::uint64_t countAt, std::uint64_t entry,
             std::uint64_t* countOut = nullptr) {
        if (e - b < header) return kMovieErrBrokenBox;
        const std::uint64_t count = be32(d_ + b + countAt);
        // For example, a payload of 24 bytes with an 8-byte header and 8-byte entries takes a
        // count of at most (24 - 8) / 8 = 2.
        if (entry && count > (e - b - header) / entry) return kMovieErrBrokenTable;
        if (countOut) *countOut = count;
        return kMovieOk;
    }

    // Tables whose contents are not needed here are only checked for fit. The others also leave
    // their facts in `f` for checkTables(), or in the track.
    int stbl(std::uint64_t b, std::uint64_t e, TrackBoxes& t, TableFacts& f) {
        return forEachBox(d_, b, e, [&](std::uint32_t type, std::uint64_t, std::uint64_t pb, std::uint64_t pe) {
            switch (type) {
            case tag("stsd"): return sampleDescriptions(pb, pe, t);
            case tag("stts"): {
                std::uint64_t count = 0;
                if (const int r = fits(pb, pe, 8, 4, 8, &count); r != kMovieOk) return r;
                // An entry is a sample count followed by a duration. With 3 entries the last
                // duration is at 8 + 2 * 8 + 4 = 28; an empty table gives 0.
                t.lastSampleDuration = count ? be32(d_ + pb + 8 + (count - 1) * 8 + 4) : 0;
                return kMovieOk;
            }
            case tag("ctts"): return fits(pb, pe, 8, 4, 8);
            case tag("stss"):
            case tag("stps"): return fits(pb, pe, 8, 4, 4);
            // Both widths of chunk offset table fill the same count, since checkTables() needs the
            // number of chunks and not their offsets.
            case tag("stco"): return fits(pb, pe, 8, 4, 4, &f.chunkCount);
            case tag("co64"): return fits(pb, pe, 8, 4, 8, &f.chunkCount);
            case tag("stsc"): {
                std::uint64_t count = 0;
                if (const int r = fits(pb, pe, 8, 4, 12, &count); r != kMovieOk) return r;
                f.chunkRuns.clear();
                f.chunkRuns.reserve(count);
                for (std::uint64_t i = 0; i < count; ++i) {
                    const std::uint8_t* p = d_ + pb + 8 + i * 12;
                    // The third field of the 12-byte entry, the sample description index, is not
                    // kept.
                    f.chunkRuns.emplace_back(be32(p), be32(p + 4));
                }
                return kMovieOk;
            }
            case tag("stsz"): {
                if (pe - pb < 12) return kMovieErrBrokenBox;
                f.constantSampleSize = be32(d_ + pb + 4);
                f.sizeTableCount = be32(d_ + pb + 8);
                f.haveSizes = true;
                // A nonzero constant size means that no per-sample entries follow, so the count
                // has no table to fit. checkTables() bounds the samples in that case.
                return f.constantSampleSize == 0 ? fits(pb, pe, 12, 8, 4) : kMovieOk;
            }
            case tag("stz2"): {
                if (pe - pb < 12) return kMovieErrBrokenBox;
                const std::uint64_t bits = d_[pb + 7];
                const std::uint64_t count = be32(d_ + pb + 8);
                if (bits != 4 && bits != 8 && bits != 16) return kMovieErrBrokenTable;
                // Sizes are packed and the last byte may be partly used, hence the rounding up: 5
                // sizes of 4 bits take (20 + 7) / 8 = 3 bytes.
                if ((count * bits + 7) / 8 > pe - pb - 12) return kMovieErrBrokenTable;
                f.haveSizes = true;
                f.sizeTableCount = count;
                return kMovieOk;
            }
            case tag("sbgp"): {
                if (pe - pb < 4) return kMovieErrBrokenBox;
                // Version 1 has an extra 32-bit field in front of the count, which moves the count
                // from 8 to 12 and the entries from 12 to 16.
                return d_[pb] == 1 ? fits(pb, pe, 16, 12, 8) : fits(pb, pe, 12, 8, 8);
            }
            default: return kMovieOk;
            }
        });
    }

    // A constant sample size leaves the sample count to the chunk table; the count it implies
    // must stay in proportion to the file, or the index built from it would be absurdly large.
    int checkTables(const TableFacts& f) const {
        // With a constant size of 0 the samples are listed one by one, and the table's fit in its
        // box already bounds them.
        if (!f.haveSizes || f.constantSampleSize == 0 || f.chunkRuns.empty()) return kMovieOk;
        // Chunk and sample counts are both 32 bits wide, so a sum of their products can exceed 64
        // bits.
        unsigned __int128 total = 0;
        for (std::size_t i = 0; i < f.chunkRuns.size(); ++i) {
            const std::uint64_t first = f.chunkRuns[i].first;
            // A run lasts until the next run's first chunk. Chunks are numbered from 1, so the
            // last run ends before chunkCount + 1. With runs (1, 10) and (4, 5) and 5 chunks the
            // total is (4 - 1) * 10 + (6 - 4) * 5 = 40.
            const std::uint64_t next = i + 1 < f.chunkRuns.size() ? f.chunkRuns[i + 1].first : f.chunkCount + 1;
            // Runs must not go backwards, or the unsigned difference below would wrap to a huge
            // number.
            if (first == 0 || next < first) return kMovieErrBrokenTable;
            total += static_cast<unsigned __int128>(next - first) * f.chunkRuns[i].second;
        }
        // Allows 64 samples per byte of the file plus a fixed allowance for tiny files: 1000 bytes
        // permit 68096 samples.
        const unsigned __int128 limit = static_cast<unsigned __int128>(fileSize_) * 64 + 4096;
        return total > limit ? kMovieErrBrokenTable : kMovieOk;
    }

    int sampleDescriptions(std::uint64_t b, std::uint64_t e, TrackBoxes& t) {
        if (e - b < 8) return kMovieErrBrokenBox;
        const std::uint64_t count = be32(d_ + b + 4);
        // The smallest description is 16 bytes: the box header, 6 reserved bytes and the 2-byte
        // data reference index.
        if (count > (e - b - 8) / 16) return kMovieErrBrokenTable;
        t.sampleDescriptionCount = static_cast<std::uint32_t>(count);
        t.sampleFormats.clear();
        bool first = true;
        return forEachBox(d_, b + 8, e, [&](std::uint32_t type, std::uint64_t s, std::uint64_t pb, std::uint64_t pe) {
            if (t.sampleFormats.size() >= count) return kMovieOk;
            t.sampleFormats.push_back(type);
            // The format of each counted description is recorded, but only the first one is
            // decoded further.
            if (!first) return kMovieOk;
            first = false;
            if (pe - pb < 8) return kMovieErrBrokenBox;
            t.sampleFormat = type;
            // Copied from the box start, so the stored bytes include the size and type.
            t.firstSampleDescription.assign(d_ + s, d_ + pe);
            t.dataReferenceIndex = be16(d_ + pb + 6);
            if (t.mediaType == tag("vide")) return imageDescription(type, pb, pe, t);
            if (t.mediaType == tag("soun")) return soundDescription(type, pb, pe, t);
            return kMovieOk;
        });
    }

    int imageDescription(std::uint32_t format, std::uint64_t pb, std::uint64_t pe, TrackBoxes& t) {
        // pb points after the box header: 6 reserved, 2 data reference index, then the fields.
        if (pe - pb < 78) return kMovieErrBrokenBox;
        ImageDescription& im = t.image;
        im.format = format;
        im.width = be16(d_ + pb + 24);
        im.height = be16(d_ + pb + 26);
        // The name is a length byte and its text in a 32-byte field. Capping the length at 31
        // keeps the copy from running into the depth at offset 74.
        const std::uint8_t nameLength = std::min<std::uint8_t>(d_[pb + 42], 31);
        im.compressorName.assign(reinterpret_cast<const char*>(d_ + pb + 43), nameLength);
        im.depth = be16(d_ + pb + 74);
        t.hasImage = true;
        return kMovieOk;
    }

    int soundDescription(std::uint32_t format, std::uint64_t pb, std::uint64_t pe, TrackBoxes& t) {
        if (pe - pb < 28) return kMovieErrBrokenBox;
        SoundDescription& so = t.sound;
        so.format = format;
        const std::uint8_t* p = d_ + pb;
        so.version = be16(p + 8);
        so.channels = be16(p + 16);
        so.sampleSize = be16(p + 18);
        so.compressionId = static_cast<std::int16_t>(be16(p + 20));
        so.packetSize = be16(p + 22);
        // The rate is 16.16 fixed point: 0xBB800000 / 65536 gives 48000.
        so.sampleRate = be32(p + 24) / 65536.0;
        std::uint64_t extensions = pb + 28;
        // Version 1 inserts four 32-bit fields, so its extension boxes start at 28 + 16 = 44.
        if (so.version == 1) {
            if (pe - pb < 44) return kMovieErrBrokenBox;
            so.samplesPerPacket = be32(p + 28);
            so.bytesPerPacket = be32(p + 32);
            so.bytesPerFrame = be32(p + 36);
            so.bytesPerSample = be32(p + 40);
            extensions = pb + 44;
        } else if (so.version == 2) {
            if (pe - pb < 64) return kMovieErrBrokenBox;
            // Version 2 holds the rate as a big-endian 64-bit float. The bits are put in native
            // order first and then copied, as a pointer cast would break the aliasing rules.
            std::uint64_t bits = be64(p + 32);
            double rate;
            static_assert(sizeof rate == sizeof bits);
            std::memcpy(&rate, &bits, sizeof rate);
            so.sampleRate = rate;
            // The field is 32 bits wide; the cap keeps a very large value from turning negative as
            // an int.
            so.channels = static_cast<int>(std::min<std::uint32_t>(be32(p + 40), 0xFFFF));
            so.sampleSize = static_cast<int>(std::min<std::uint32_t>(be32(p + 48), 0xFFFF));
            so.formatSpecificFlags = be32(p + 52);
            so.constBytesPerAudioPacket = be32(p + 56);
            so.constFramesPerAudioPacket = be32(p + 60);
            so.compressionId = 0;
            extensions = pb + 64;
        } else if (so.version != 0) {
            // An unknown layout: keep the common fields, read no extensions.
            extensions = pe;
        }
        // Version 2 shows a variable rate by a sample size of 0, the older layouts by a
        // compression id of -2, which is why that id is read as signed.
        so.variableBitRate = so.version == 2 ? so.sampleSize == 0 : so.compressionId == -2;
        t.hasSound = true;
        return forEachBox(d_, extensions, pe, [&](std::uint32_t type, std::uint64_t, std::uint64_t wb, std::uint64_t we) {
            // The first such extension wins; its payload is stored without the box header.
            if (type == tag("wave") && !so.hasWaveExtension) {
                so.hasWaveExtension = true;
                so.waveExtension.assign(d_ + wb, d_ + we);
            }
            return kMovieOk;
        });
    }

    const std::uint8_t* d_;
    std::uint64_t size_;
    // File offset of the movie header; added to a buffer index, it gives the file offsets stored
    // in the output.
    std::uint64_t base_;
    std::uint64_t fileSize_;
    MovieBoxes& out_;
};

// Put to the first box only, to tell a movie from some other file early. Later boxes of unknown
// type are skipped by their size.
bool knownTopLevel(std::uint32_t type) {
    static constexpr std::uint32_t kTypes[] = {
        tag("ftyp"), tag("moov"), tag("mdat"), tag("free"), tag("skip"), tag("wide"), tag("pnot"),
        tag("PICT"), tag("uuid"), tag("junk"), tag("pdin"), tag("meta"), tag("styp"), tag("sidx"),
        tag("moof"), tag("mfra"), tag("prfl"), tag("udta"),
    };
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Reads exactly `n` bytes at `offset`; false on a short read or an error.
using ReadAt = bool (*)(void* ctx, std::uint64_t offset, std::uint8_t* buf, std::size_t n);

// Clears `out`, then steps from box to box, reading just their headers except for the movie
// header. Once that has been parsed, a malformed box behind it ends the walk with success, while a
// failed read is still an error.
int walk(void* ctx, ReadAt read, std::uint64_t fileSize, MovieBoxes& out) {
    out = MovieBoxes{};
    std::uint64_t p = 0;
    bool first = true;
    bool found = false;
    while (p < fileSize) {
        const std::uint64_t left = fileSize - p;
        if (left < 8) break;
        std::uint8_t h[16];
        // Reads 16 bytes where there are that many, so a 64-bit size is at hand without a second
        // read.
        const std::size_t headerRead = left >= 16 ? 16 : 8;
        if (!read(ctx, p, h, headerRead)) return kMovieErrIo;
        std::uint64_t size = be32(h);
        const std::uint32_t type = be32(h + 4);
        std::uint64_t header = 8;
        if (first && !knownTopLevel(type)) return kMovieErrNotAMovie;
        first = false;
        if (size == 1) {
            if (headerRead < 16) return found ? kMovieOk : kMovieErrTruncated;
            size = be64(h + 8);
            header = 16;
            if (size < 16) return found ? kMovieOk : kMovieErrBrokenBox;
        } else if (size == 0) {
            size = left;
        } else if (size < 8) {
            return found ? kMovieOk : kMovieErrBrokenBox;
        }
        if (size > left) {
            // A file cut short after its movie header still opens; its samples are checked later.
            if (found) break;
            return kMovieErrTruncated;
        }
        // Only the first movie header is parsed; another one is stepped over like any other box.
        if (type == tag("moov") && !found) {
            std::vector<std::uint8_t> moov;
            try {
                // The size was compared with the bytes left, so the allocation cannot exceed the
                // file size given.
                moov.resize(size);
            } catch (const std::bad_alloc&) {
                return kMovieErrNoMemory;
            }
            // The box is read together with its own header, which is why the walker gets `header`
            // as the place to start.
            if (!read(ctx, p, moov.data(), size)) return kMovieErrIo;
            out.movieHeaderOffset = p;
            Walker walker(moov.data(), size, p, fileSize, out);
            if (const int r = walker.run(header); r != kMovieOk) return r;
            found = true;
        }
        p += size;
    }
    return found ? kMovieOk : kMovieErrNotAMovie;
}

struct Memory {
    const std::uint8_t* data;
};

// Does no bounds check of its own: walk() asks only for ranges below the size it was given, which
// must be the size of this buffer.
bool readMemory(void* ctx, std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
    std::memcpy(buf, static_cast<Memory*>(ctx)->data + offset, n);
    return true;
}

// pread() leaves the descriptor's file position alone. Short reads are continued and interrupted
// ones repeated; reaching the end early, as when the file has shrunk since its size was taken,
// gives false.
bool readFd(void* ctx, std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
    const int fd = *static_cast<int*>(ctx);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

// The context lives on the stack, which suffices because walk() is done with it when it returns.
// The results are copies, so `data` may be freed afterwards.
int walkMovieBoxes(const std::uint8_t* data, std::uint64_t size, MovieBoxes& out) {
    Memory m{data};
    return walk(&m, readMemory, size, out);
}

// The descriptor stays open and remains the caller's; `fileSize` is taken as given and sets the
// limit of the walk.
int walkMovieFile(int fd, std::uint64_t fileSize, MovieBoxes& out) {
    return walk(&fd, readFd, fileSize, out);
}

}  // namespace platform::movie
