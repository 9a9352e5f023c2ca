/*
 * Turns untrusted PNG, TGA or PSD bytes into straight ARGB, and also loads such files and draws
 * the result. Data passes through readHeader first: it caps the byte count, sniffs the format and
 * lets one header parser per format check sizes. Then decode hands the bytes to libavcodec,
 * compares the decoded size with the header and lets frameToArgb unpack the pixels. Results are
 * built in locals and moved to the caller's object on success, so a failed call leaves it empty or
 * default. Apart from constant tables nothing is shared between calls; errors travel back as
 * Status values, while place returns a bool.
 */
#include "platform/image/StillImage.h"
#include "platform/ffmpeg/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace platform::image {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The text is 17 characters long and the literal's own terminating NUL makes the array 18 bytes,
// so an 18-byte compare covers both without reading past it.
constexpr char kTgaFooter[] = "TRUEVISION-XFILE.";  // followed by a NUL byte
// Two 4-byte offsets stand before the 18 bytes of text, which gives 26.
constexpr std::size_t kTgaFooterSize = 26;
constexpr std::size_t kTgaHeaderSize = 18;

// Each byte is widened to 32 unsigned bits before the shift; a plain uint8_t would promote to int,
// and a top byte of 0x80 or more would then be shifted into the sign bit. The caller must have
// checked that four bytes are readable.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
// TGA stores its numbers low byte first, PNG and PSD high byte first. The bytes 25 00 (hex) are 37
// here but 9472 through be16.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

Status fail(Error error, std::string message) { return Status{error, std::move(message)}; }

// Requires room for a header and a footer side by side (44 bytes), so the two can't overlap and
// the subtraction below can't wrap. A match says nothing about whether the header itself is valid.
bool hasTgaFooter(const std::uint8_t* data, std::size_t size) {
    if (size < kTgaHeaderSize + kTgaFooterSize) return false;
    return std::memcmp(data + size - 18, kTgaFooter, 18) == 0;  // the text and its NUL
}

// The checks a TGA header must pass to be taken for one. Without a signature this is all
// there is, so it is strict about every field that has a fixed set of values.
bool tgaHeaderSane(const std::uint8_t* data, std::size_t size, std::string* why) {
    // Stores the reason only when the caller wants one: sniffFormat passes null because it needs
    // just yes or no, readTgaHeader passes a string for its message. Always returns false, so that
    // each check is a single return.
    auto refuse = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    // Must stay first, because the reads below go up to offset 17.
    if (size < kTgaHeaderSize) return refuse("TGA header cut short");
    const unsigned idLength = data[0], mapType = data[1], imageType = data[2];
    const unsigned mapLength = le16(data + 5), mapEntryBits = data[7];
    const unsigned width = le16(data + 12), height = le16(data + 14);
    const unsigned depth = data[16], descriptor = data[17];
    if (mapType > 1) return refuse("TGA colour-map type is neither 0 nor 1");
    // Bit 3 marks run-length coding; clearing it leaves the kind of image: 1 colour-mapped, 2 true
    // colour, 3 grey. Type 10 becomes 2, while type 18 stays 18 and fails the range check.
    const unsigned baseType = imageType & ~8u;
    if (imageType != baseType && imageType != (baseType | 8u)) return refuse("TGA image type unknown");
    if (baseType < 1 || baseType > 3) return refuse("TGA image type unknown");
    if (baseType == 1) {
        if (mapType != 1 || mapLength == 0) return refuse("TGA colour-mapped image without a colour map");
        if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
            return refuse("TGA colour-map entry size invalid");
        if (depth != 8 && depth != 16) return refuse("TGA index size invalid");
    } else if (baseType == 2) {
        if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return refuse("TGA pixel depth invalid");
    } else if (depth != 8 && depth != 16) {
        return refuse("TGA grey depth invalid");
    }
    // True-colour and grey images may carry a colour map too. Its size is added to the data offset
    // below, so the entry width has to be valid for them as well.
    if (mapType == 1 && mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
        return refuse("TGA colour-map entry size invalid");
    if (descriptor & 0xC0) return refuse("TGA interleaved images are not supported");
    if (width == 0 || height == 0) return refuse("TGA image has no pixels");
    // Entries occupy whole bytes, so 15 bits round up to 2 bytes: (15 + 7) / 8 = 2. A map of 256
    // entries of 24 bits takes 768 bytes.
    const std::size_t mapBytes = mapType == 1 ? std::size_t{mapLength} * ((mapEntryBits + 7) / 8) : 0;
    // At least one byte of pixel data must follow the header, the identification field and the
    // map. With neither field nor map, 18 bytes are refused and 19 pass. The amount is not
    // compared with width x height, since run-length data has no fixed size.
    if (kTgaHeaderSize + idLength + mapBytes >= size) return refuse("TGA data cut short");
    return true;
}

// Takes 64-bit values so that any 32-bit size from a file compares without turning negative. The
// limits are inclusive: with the defaults 16384 columns pass and 16385 are refused. Since the
// limits are ints, a size that passes can be cast to int by the callers.
Status checkLimits(const char* what, std::uint64_t width, std::uint64_t height, const Limits& limits) {
    if (width == 0 || height == 0) return fail(Error::badHeader, std::string(what) + " image has no pixels");
    if (height > static_cast<std::uint64_t>(limits.maxRows) || width > static_cast<std::uint64_t>(limits.maxColumns)) {
        return fail(Error::tooLarge, std::string(what) + " image of " + std::to_string(width) + " x " +
                                         std::to_string(height) + " exceeds the limit of " +
                                         std::to_string(limits.maxColumns) + " x " + std::to_string(limits.maxRows));
    }
    return {};
}

// Relies on sniffFormat having matched the 8-byte signature. The 33 bytes are that signature plus
// the first chunk: length 4, type 4, data 13, checksum 4. The checksum is not verified here.
Status readPngHeader(const std::uint8_t* data, std::size_t size, Header& h, const Limits& limits) {
    if (size < 33 || be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return fail(Error::badHeader, "PNG without an image header");
    const std::uint32_t width = be32(data + 16), height = be32(data + 20);
    // PNG allows at most 2^31 - 1 in either direction. Testing this before the limits makes 2^31
    // columns a bad header rather than a picture that is too large.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return fail(Error::badHeader, "PNG dimensions invalid");
    if (auto s = checkLimits("PNG", width, height, limits); !s.ok()) return s;
    const unsigned colourType = data[25];
    // Colour type 4 is grey with alpha and 6 is RGB with alpha; the other types can gain alpha
    // only through the chunk searched for below.
    bool alpha = colourType == 4 || colourType == 6;
    // A transparency chunk before the image data gives palette and key-colour images alpha.
    for (std::size_t at = 33; !alpha && at + 8 <= size;) {
        // `at` stands on a chunk's length field, and the loop condition guarantees that this and
        // the type after it are readable.
        const std::uint32_t length = be32(data + at);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0 || std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        if (std::memcmp(data + at + 4, "tRNS", 4) == 0) alpha = true;
        // Compares by subtraction: size - at is at least 8 here, so nothing wraps, whereas at +
        // length could overflow where size_t has 32 bits. A chunk whose data or 4-byte checksum
        // runs past the end stops the search without an error, and the decoder gets to judge the
        // data.
        if (length > size - at - 8 || size - at - 8 - length < 4) break;
        // Steps over length, type and checksum (12 bytes) and the data. A chunk at 33 with 9 bytes
        // of data puts the next one at 54.
        at += std::size_t{length} + 12;
    }
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);
    h.hasAlpha = alpha;
    h.depth = alpha ? 32 : (colourType == 0 ? 8 : 24);
    return {};
}

Status readTgaHeader(const std::uint8_t* data, std::size_t size, Header& h, const Limits& limits) {
    std::string why;
    // Checked again although the format is already known, because a footer alone is enough for
    // sniffFormat to answer TGA. This call also supplies the reason for the message.
    if (!tgaHeaderSane(data, size, &why)) return fail(Error::badHeader, why);
    const unsigned width = le16(data + 12), height = le16(data + 14);
    if (auto s = checkLimits("TGA", width, height, limits); !s.ok()) return s;
    const unsigned mapType = data[1], baseType = data[2] & ~8u, mapEntryBits = data[7], depth = data[16];
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);
    // Alpha needs a full 8 bits of it: 32-bit pixels, or 32-bit entries in the colour map of a
    // mapped image. The spare bit of a 16-bit pixel does not count.
    h.hasAlpha = (baseType == 2 && depth == 32) || (baseType == 1 && mapType == 1 && mapEntryBits == 32);
    h.depth = h.hasAlpha ? 32 : (baseType == 3 ? 8 : 24);
    return {};
}

// The fixed header is 26 bytes: signature 4, version 2, reserved 6, channels 2, height 4, width 4,
// bits 2, mode 2. Height comes before width, the reverse of PNG and TGA.
Status readPsdHeader(const std::uint8_t* data, std::size_t size, Header& h, const Limits& limits) {
    if (size < 26) return fail(Error::badHeader, "PSD header cut short");
    const unsigned version = be16(data + 4);
    if (version == 2) return fail(Error::unsupported, "PSD large-document format is not supported");
    if (version != 1) return fail(Error::badHeader, "PSD version unknown");
    const unsigned channels = be16(data + 12);
    const std::uint32_t height = be32(data + 14), width = be32(data + 18);
    const unsigned bits = be16(data + 22), mode = be16(data + 24);
    if (channels < 1 || channels > 56) return fail(Error::badHeader, "PSD channel count invalid");
    if (bits != 1 && bits != 8 && bits != 16 && bits != 32) return fail(Error::badHeader, "PSD channel depth invalid");
    if (auto s = checkLimits("PSD", width, height, limits); !s.ok()) return s;
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);
    const bool grey = mode == 1 || mode == 8;
    // A channel beyond those the colour mode needs is taken as alpha: the fourth in RGB (mode 3),
    // the second in grey or duotone (modes 1 and 8). In CMYK (mode 4) the fourth channel is an
    // ink, so four channels there give no alpha.
    h.hasAlpha = (mode == 3 && channels >= 4) || (grey && channels >= 2);
    h.depth = h.hasAlpha ? 32 : (grey || mode == 0 ? 8 : 24);
    return {};
}

// The libav free functions take the address of a pointer and set it to null. The deleter passes
// the address of its own parameter, a copy, which is enough because unique_ptr gives up its
// pointer anyway. The two deleters below work the same way.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Scales a component of `bits` bits to 8 bits with rounding.
inline std::uint8_t to8(unsigned value, int bits) {
    if (bits == 8) return static_cast<std::uint8_t>(value);
    // Adding half of max before dividing rounds to nearest. For 5 bits, 16 gives (16 x 255 + 15) /
    // 31 = 132; for 16 bits, 32768 gives 128. The largest product, 65535 x 255, still fits in 32
    // bits.
    const unsigned max = (1u << bits) - 1;
    return static_cast<std::uint8_t>((value * 255u + max / 2) / max);
}

// Converts any packed or planar RGB, grey or palette frame to straight ARGB.
Status frameToArgb(const AVFrame& frame, Picture& out) {
    // `out.argb` must already hold width x height x 4 bytes for the frame's size; decode compares
    // the sizes and allocates before it calls this.
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc) return fail(Error::unsupported, "decoder gave an unknown pixel format");
    const int w = frame.width, h = frame.height;
    const bool palette = (desc->flags & AV_PIX_FMT_FLAG_PAL) != 0;
    const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    // Palette entries bring their own alpha, so no separate alpha component is read for them.
    const bool hasAlphaComponent = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 && !palette;
    // Refuses what the loop below can't interpret: float samples, frames held in hardware, colour
    // that is neither RGB nor palette (more than two components, such as YUV), and palette formats
    // other than PAL8.
    if ((desc->flags & (AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_HWACCEL)) ||
        (!palette && !rgb && desc->nb_components > 2) || (palette && format != AV_PIX_FMT_PAL8)) {
        return fail(Error::unsupported, std::string("pixel format ") + desc->name + " is not supported");
    }
    const int colourComponents = palette ? 1 : (rgb ? 3 : 1);
    // The descriptor lists alpha as the last component: index 3 for RGBA, index 1 for grey with
    // alpha.
    const int alphaIndex = hasAlphaComponent ? desc->nb_components - 1 : -1;
    // In this one-bit format 0 means white, so the scaled value is inverted.
    const bool invertGrey = format == AV_PIX_FMT_MONOWHITE;

    // One row of samples per component, reused for each row: 0 to 2 for colour, grey or palette
    // index, and 3 for alpha.
    std::vector<std::uint32_t> line[4];
    for (auto& l : line) l.resize(static_cast<std::size_t>(w));
    const std::uint8_t* planes[4] = {frame.data[0], frame.data[1], frame.data[2], frame.data[3]};
    const int linesizes[4] = {frame.linesize[0], frame.linesize[1], frame.linesize[2], frame.linesize[3]};
    const auto* pal = reinterpret_cast<const std::uint32_t*>(frame.data[1]);
    for (int y = 0; y < h; ++y) {
        // The library call hides packing, planes and byte order and yields one 32-bit sample per
        // pixel, hence the final 4. The 0 before it asks for palette indices instead of looked-up
        // colours.
        for (int c = 0; c < colourComponents; ++c)
            av_read_image_line2(line[c].data(), planes, linesizes, desc, 0, y, c, w, 0, 4);
        if (alphaIndex >= 0) av_read_image_line2(line[3].data(), planes, linesizes, desc, 0, y, alphaIndex, w, 0, 4);
        std::uint8_t* d = out.argb.data() + static_cast<std::size_t>(y) * out.rowBytes();
        for (int x = 0; x < w; ++x, d += 4) {
            if (palette) {
                const std::uint32_t p = pal[line[0][x] & 0xFF];  // native 0xAARRGGBB
                d[0] = static_cast<std::uint8_t>(p >> 24);
                d[1] = static_cast<std::uint8_t>(p >> 16);
                d[2] = static_cast<std::uint8_t>(p >> 8);
                d[3] = static_cast<std::uint8_t>(p);
                continue;
            }
            // Components are numbered R, G, B whatever their order in memory, so BGRA needs no
            // case of its own. Each has its own depth because formats such as RGB565 mix 5 and 6
            // bits.
            if (rgb) {
                d[1] = to8(line[0][x], desc->comp[0].depth);
                d[2] = to8(line[1][x], desc->comp[1].depth);
                d[3] = to8(line[2][x], desc->comp[2].depth);
            } else {
                std::uint8_t g = to8(line[0][x], desc->comp[0].depth);
                if (invertGrey) g = static_cast<std::uint8_t>(255 - g);
                d[1] = d[2] = d[3] = g;
            }
            d[0] = alphaIndex >= 0 ? to8(line[3][x], desc->comp[alphaIndex].depth) : 255;
        }
    }
    return {};
}

// Bilinear resampling of straight ARGB with pixel centres aligned; 8-bit weights that sum to
// 256 per axis, so a uniform area stays exactly uniform.
void scaleBilinear(const Picture& in, Picture& out) {
    // Finds the two input pixels around an output pixel's centre, in 1/256 of a pixel; the -128 is
    // the half-pixel shift between centre and index. From 4 to 16 pixels, output 2 gives 5 x 4 x
    // 256 / 32 - 128 = 32: pixels 0 and 1 with weights 224 and 32. The product is taken in 64 bits
    // because it can outgrow 32.
    auto sample = [](int outIndex, int outSize, int inSize, int& i0, int& i1, unsigned& f) {
        const std::int64_t pos = ((2 * std::int64_t(outIndex) + 1) * inSize * 256) / (2 * std::int64_t(outSize)) - 128;
        if (pos <= 0) {
            i0 = i1 = 0;
            f = 0;
            return;
        }
        i0 = static_cast<int>(pos >> 8);
        f = static_cast<unsigned>(pos & 255);
        // Past the last centre there is no right-hand neighbour, so the edge pixel is repeated; i0
        // + 1 would read beyond the row or the picture.
        if (i0 >= inSize - 1) {
            i0 = i1 = inSize - 1;
            f = 0;
        } else {
            i1 = i0 + 1;
        }
    };
    for (int y = 0; y < out.height; ++y) {
        int y0, y1;
        unsigned fy;
        sample(y, out.height, in.height, y0, y1, fy);
        const std::uint8_t* r0 = in.argb.data() + std::size_t(y0) * in.rowBytes();
        const std::uint8_t* r1 = in.argb.data() + std::size_t(y1) * in.rowBytes();
        std::uint8_t* d = out.argb.data() + std::size_t(y) * out.rowBytes();
        for (int x = 0; x < out.width; ++x) {
            int x0, x1;
            unsigned fx;
            sample(x, out.width, in.width, x0, x1, fx);
            for (int c = 0; c < 4; ++c) {
                const unsigned top = r0[x0 * 4 + c] * (256 - fx) + r0[x1 * 4 + c] * fx;
                const unsigned bottom = r1[x0 * 4 + c] * (256 - fx) + r1[x1 * 4 + c] * fx;
                // Two passes of weights summing to 256 scale the value by 65536; 32768 rounds and
                // the shift scales back. The largest sum, 255 x 65536 + 32768, fits in 32 bits. A
                // uniform 200 comes out as 200.
                d[x * 4 + c] = static_cast<std::uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
            }
        }
    }
}

}  // namespace

const char* formatName(Format format) {
    switch (format) {
        case Format::png: return "PNG";
        case Format::targa: return "TGA";
        case Format::psd: return "PSD";
        case Format::unknown: break;
    }
    return "unknown";
}

// The two real signatures are tried first and TGA last, since its header test is only a
// plausibility check. A TGA answer may rest on the footer alone, so the header still has to be
// validated.
Format sniffFormat(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) return Format::unknown;
    if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) return Format::png;
    if (size >= 4 && std::memcmp(data, "8BPS", 4) == 0) return Format::psd;
    if (hasTgaFooter(data, size) || tgaHeaderSane(data, size, nullptr)) return Format::targa;
    return Format::unknown;
}

Status readHeader(const std::uint8_t* data, std::size_t size, Header& out, const Limits& limits) {
    // Reset before any check, so that each failing return leaves a default header. The parsers
    // work on the local `h`, which is copied out only on success.
    out = Header{};
    if (!data || size == 0) return fail(Error::empty, "no image data");
    if (size > limits.maxFileBytes)
        return fail(Error::tooLarge, "image data of " + std::to_string(size) + " bytes exceeds the limit of " +
                                         std::to_string(limits.maxFileBytes) + " bytes");
    Header h;
    h.format = sniffFormat(data, size);
    Status s;
    switch (h.format) {
        case Format::png: s = readPngHeader(data, size, h, limits); break;
        case Format::targa: s = readTgaHeader(data, size, h, limits); break;
        case Format::psd: s = readPsdHeader(data, size, h, limits); break;
        case Format::unknown: return fail(Error::unknownFormat, "not a PNG, TGA or PSD image");
    }
    if (s.ok()) out = h;
    return s;
}

Status decode(const std::uint8_t* data, std::size_t size, Picture& out, const Limits& limits) {
    out = Picture{};
    Header header;
    // The gate for all that follows: no decoder is opened and no pixel memory is reserved until
    // the size and format checks have passed.
    if (auto s = readHeader(data, size, header, limits); !s.ok()) return s;
    // The packet size is an int, and padding is added to it, so the sum must fit. The default file
    // cap of 256 MiB is far below this; the test matters when a caller raises the cap.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE))
        return fail(Error::tooLarge, "image data too large for the decoder");

    const AVCodecID id = header.format == Format::png     ? AV_CODEC_ID_PNG
                         : header.format == Format::targa ? AV_CODEC_ID_TARGA
                                                          : AV_CODEC_ID_PSD;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return fail(Error::unsupported, std::string("no ") + formatName(header.format) + " decoder available");
    // Owned by smart pointers from here on, so each early return below releases whatever was
    // allocated.
    std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!ctx || !frame || !packet) return fail(Error::noMemory, "no memory for the decoder");
    ctx->thread_count = 1;
    // Has the decoder apply the same bound to the dimensions it parses for itself: 32000 x 16384 =
    // 524288000 pixels by default. The cast comes first so that the product is 64-bit.
    ctx->max_pixels = static_cast<std::int64_t>(limits.maxRows) * limits.maxColumns;
    if (int e = avcodec_open2(ctx.get(), codec, nullptr); e < 0)
        return fail(Error::decodeFailed, "cannot open the decoder: " + ffmpeg::errorText(e));
    // libavcodec may read a little beyond the end of its input. av_new_packet adds zeroed padding
    // for that, which the caller's buffer may lack, so the bytes are copied.
    if (av_new_packet(packet.get(), static_cast<int>(size)) < 0) return fail(Error::noMemory, "no memory for the image data");
    std::memcpy(packet->data, data, size);
    packet->flags |= AV_PKT_FLAG_KEY;

    int e = avcodec_send_packet(ctx.get(), packet.get());
    if (e < 0) return fail(Error::decodeFailed, std::string(formatName(header.format)) + " data refused: " + ffmpeg::errorText(e));
    e = avcodec_receive_frame(ctx.get(), frame.get());
    // The decoder wants more input before it gives a frame. There is none, so a null packet
    // announces the end and makes it hand over what it holds; a second failure is final.
    if (e == AVERROR(EAGAIN)) {
        avcodec_send_packet(ctx.get(), nullptr);
        e = avcodec_receive_frame(ctx.get(), frame.get());
    }
    if (e < 0) return fail(Error::decodeFailed, std::string(formatName(header.format)) + " data refused: " + ffmpeg::errorText(e));
    // The pixel buffer is sized from the header but filled by the frame's dimensions, so a
    // difference would write outside it.
    if (frame->width != header.width || frame->height != header.height)
        return fail(Error::decodeFailed, "decoded picture size differs from the header");

    Picture picture;
    picture.width = header.width;
    picture.height = header.height;
    picture.hasAlpha = header.hasAlpha;
    // Both factors are within the limits checked above, so the product fits in 64 bits.
    const std::uint64_t bytes = std::uint64_t(header.width) * std::uint64_t(header.height) * 4u;
    if (bytes > std::numeric_limits<std::size_t>::max()) return fail(Error::tooLarge, "picture too large");
    try {
        picture.argb.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return fail(Error::noMemory, "no memory for a picture of " + std::to_string(bytes) + " bytes");
    }
    if (auto s = frameToArgb(*frame, picture); !s.ok()) return s;
    // Handed over only when complete; until here `out` is the empty picture set at the top.
    out = std::move(picture);
    return {};
}

Status readFile(const std::string& path, std::vector<std::uint8_t>& out, const Limits& limits) {
    out.clear();
    if (path.empty()) return fail(Error::fileError, "no path given");
    // Non-blocking open, so that a FIFO in place of the file cannot hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(Error::fileError, "cannot open \"" + path + "\": " + std::strerror(errno));
    // Declared right after the successful open, so that the descriptor is closed on each return
    // below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Inspects the open descriptor and not the path, so the type and size belong to the very file
    // that is read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return fail(Error::fileError, "cannot inspect \"" + path + "\": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(Error::notRegularFile, "\"" + path + "\" is not a regular file");
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limits.maxFileBytes)
        return fail(Error::tooLarge, "\"" + path + "\" is larger than " + std::to_string(limits.maxFileBytes) + " bytes");
    // The size is fixed here: bytes appended later are not read, and a file that shrinks ends in
    // the "ended early" error. An empty file succeeds with no bytes, which decode then reports as
    // Error::empty.
    const auto size = static_cast<std::size_t>(st.st_size);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return fail(Error::noMemory, "no memory to read \"" + path + "\"");
    }
    std::size_t done = 0;
    // read may deliver less than asked for or be interrupted by a signal, so it is repeated until
    // all bytes are in.
    while (done < size) {
        const ssize_t n = ::read(fd, bytes.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(Error::fileError, "cannot read \"" + path + "\": " + std::strerror(errno));
        if (n == 0) return fail(Error::fileError, "\"" + path + "\" ended early");
        done += static_cast<std::size_t>(n);
    }
    out = std::move(bytes);
    return {};
}

bool place(const Picture& picture, std::uint8_t* destination, std::size_t destinationRowBytes, int destinationWidth,
           int destinationHeight, int x, int y, int w, int h) {
    // Nothing to draw counts as success; false is kept for a scaling buffer that can't be
    // allocated.
    if (!destination || w <= 0 || h <= 0 || picture.width <= 0 || picture.height <= 0) return true;
    const Picture* source = &picture;
    Picture scaled;
    if (w != picture.width || h != picture.height) {
        scaled.width = w;
        scaled.height = h;
        scaled.hasAlpha = picture.hasAlpha;
        try {
            scaled.argb.resize(std::size_t(w) * std::size_t(h) * 4);
        } catch (const std::bad_alloc&) {
            return false;
        }
        scaleBilinear(picture, scaled);
        source = &scaled;
    }
    // Clip the placed rectangle to the destination.
    const int left = std::max(x, 0), top = std::max(y, 0);
    // Added in 64 bits because x + w can exceed an int. With x = 2, w = 3 and 4 columns, right is
    // min(5, 4) = 4 and two columns are copied.
    const int right = static_cast<int>(std::min<long long>(static_cast<long long>(x) + w, destinationWidth));
    const int bottom = static_cast<int>(std::min<long long>(static_cast<long long>(y) + h, destinationHeight));
    if (left >= right || top >= bottom) return true;
    for (int row = top; row < bottom; ++row) {
        // Clipping on the left or top skips source pixels: at x = -1, left is 0 and the copy
        // starts at source column 1.
        const std::uint8_t* s = source->argb.data() + std::size_t(row - y) * source->rowBytes() + std::size_t(left - x) * 4;
        std::memcpy(destination + std::size_t(row) * destinationRowBytes + std::size_t(left) * 4, s,
                    std::size_t(right - left) * 4);
    }
    return true;
}

}  // namespace platform::image
