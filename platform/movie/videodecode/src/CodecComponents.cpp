// The component table: the movie video formats the layer knows, each listed as a decompressor
// when the demuxer maps it to a codec that libavcodec decodes.
#include "platform/movie/CodecComponents.h"

#include <map>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::movie {
namespace {

constexpr std::uint32_t kManufacturer = fourcc("corv");

// Movie video formats: uncompressed and packed YUV and RGB, ProRes, DV, MPEG-2 (IMX), the
// MPEG-4 family and the older QuickTime codecs.
constexpr const char* kMovieVideoFormats[] = {
    "2Vuy", "2vuy", "yuvs", "yuv2", "yuvu", "y420", "raw ", "v210", "v216", "v308", "v408", "v410",
    "r210", "r408", "b64a", "b48r", "ap4h", "ap4x", "apch", "apcn", "apco", "apcs", "dv5n", "dv5p",
    "dvc ", "dvcp", "dvh2", "dvh3", "dvh5", "dvh6", "dvhp", "dvhq", "dvpp", "AVdn", "AVdh", "mx3n",
    "mx3p", "mx4n", "mx4p", "mx5n", "mx5p", "xdv5", "xdvc", "avc1", "avc3", "hvc1", "hev1", "mp4v",
    "jpeg", "mjpa", "mjpb", "png ", "icod", "cvid", "rle ", "rpza", "smc ", "SVQ1", "SVQ3", "h263",
};

// Packs four characters with the first in the highest byte, so "2vuy" becomes 0x32767579. Each
// character goes through unsigned char first, since a negative char would otherwise spread its
// sign bits over the higher bytes. The string must hold at least four characters.
std::uint32_t fourccOf(const char* s) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// libavformat's tags are stored first character low.
unsigned tagOf(std::uint32_t f) {
    // Reverses the four bytes for the lookup in libavformat's table: 0x32767579 becomes
    // 0x79757632.
    return ((f >> 24) & 0xFF) | (((f >> 16) & 0xFF) << 8) | (((f >> 8) & 0xFF) << 16) | ((f & 0xFF) << 24);
}

bool hasVideoDecoder(int codecId) {
    if (codecId == AV_CODEC_ID_NONE) return false;
    // The answer depends on the libavcodec in use: a codec id it knows but was built without a
    // decoder for gives null here.
    const AVCodec* decoder = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    return decoder && decoder->type == AVMEDIA_TYPE_VIDEO;
}

const std::vector<CodecComponent>& builtInComponents() {
    // Built at the first call and constant afterwards; C++ makes the initialisation of a local
    // static wait for one thread, so the table itself needs no lock.
    static const std::vector<CodecComponent> table = [] {
        std::vector<CodecComponent> out;
        // av_codec_get_id walks this list of tables up to the null entry.
        const AVCodecTag* const tags[] = {avformat_get_mov_video_tags(), nullptr};
        for (const char* name : kMovieVideoFormats) {
            const std::uint32_t f = fourccOf(name);
            // A tag the demuxer doesn't map comes back as AV_CODEC_ID_NONE, which hasVideoDecoder
            // refuses, so both kinds of gap drop the format here.
            if (!hasVideoDecoder(av_codec_get_id(tags, tagOf(f)))) continue;
            out.push_back({kComponentTypeDecompressor, f, kManufacturer, kComponentThreadSafe});
        }
        return out;
    }();
    return table;
}

// Guards gOverrides, whose keys are (type, subtype) pairs and whose values replace a component's
// flags.
std::mutex gOverridesLock;
std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> gOverrides;

}  // namespace

// Zero for type or subtype matches anything. Results keep the order of kMovieVideoFormats, and an
// override for a pair that isn't in the table adds no entry.
std::vector<CodecComponent> findCodecComponents(std::uint32_t type, std::uint32_t subtype) {
    std::vector<CodecComponent> out;
    std::lock_guard<std::mutex> lock(gOverridesLock);
    // The loop variable is a copy on purpose: an override changes the returned entry and leaves
    // the shared table with its built-in flags.
    for (CodecComponent c : builtInComponents()) {
        if ((type != 0 && c.type != type) || (subtype != 0 && c.subtype != subtype)) continue;
        if (auto it = gOverrides.find({c.type, c.subtype}); it != gOverrides.end()) c.flags = it->second;
        out.push_back(c);
    }
    return out;
}

// An empty optional removes the override, so the built-in flags show again; a value of 0 is an
// override like any other and reports flags of 0.
void overrideCodecComponentFlags(std::uint32_t type, std::uint32_t subtype, std::optional<std::uint32_t> flags) {
    std::lock_guard<std::mutex> lock(gOverridesLock);
    if (flags) {
        gOverrides[{type, subtype}] = *flags;
    } else {
        gOverrides.erase({type, subtype});
    }
}

bool videoDecoderAvailable(const CodecParameters& parameters) {
    return parameters.kind == MediaKind::Video && hasVideoDecoder(parameters.codecId);
}

}  // namespace platform::movie
