#pragma once
// Still-image reading for logo files: the format is recognised from the bytes, the header is
// checked against size limits before anything is allocated, and the picture is decoded to
// straight (not premultiplied) ARGB: four bytes a pixel in memory order A, R, G, B, rows
// top-down, row bytes = width x 4.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::image {

enum class Format { unknown, png, targa, psd };

enum class Error {
    none,
    empty,            // no bytes at all
    unknownFormat,    // no reader recognises the bytes
    badHeader,        // recognised, but the header is inconsistent or cut short
    tooLarge,         // the file or the picture exceeds the limits
    unsupported,      // a variant of the format this reader does not decode
    decodeFailed,     // the decoder refused the data
    noMemory,
    notRegularFile,   // a directory, device, pipe or socket
    fileError,        // open or read failed
};

struct Limits {
    std::size_t maxFileBytes = std::size_t{256} << 20;
    int maxRows = 32000;
    int maxColumns = 16384;
};

struct Status {
    Error error = Error::none;
    std::string message;  // what went wrong, for the log; empty on success
    bool ok() const { return error == Error::none; }
};

struct Header {
    Format format = Format::unknown;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;  // the picture carries an alpha channel of its own
    int depth = 0;          // 32 with alpha, 24 without (8 for one-channel grey)
};

struct Picture {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<std::uint8_t> argb;  // width x height x 4 bytes; alpha 255 when !hasAlpha
    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * 4; }
};

const char* formatName(Format format);

// Recognises the format from the bytes alone: the PNG signature, "8BPS" for PSD, and for
// TGA (which has no signature) the "TRUEVISION-XFILE" footer or a consistent header.
Format sniffFormat(const std::uint8_t* data, std::size_t size);

// Reads the dimensions and the alpha flag from the header of the sniffed format, and refuses
// pictures beyond the limits (and data larger than the file cap).
Status readHeader(const std::uint8_t* data, std::size_t size, Header& out, const Limits& limits = {});

// Decodes the whole picture. The header is checked first, so nothing is allocated for a
// picture beyond the limits. On failure `out` is left empty.
Status decode(const std::uint8_t* data, std::size_t size, Picture& out, const Limits& limits = {});

// Reads a whole regular file (at most limits.maxFileBytes) into `out`.
Status readFile(const std::string& path, std::vector<std::uint8_t>& out, const Limits& limits = {});

// Draws a picture into an ARGB destination of the given size: the picture is copied (alpha
// included, not blended) into the rectangle at (x, y) of size w x h, scaled when that size
// differs from the picture's, and clipped to the destination. Returns false when scaling fails.
bool place(const Picture& picture, std::uint8_t* destination, std::size_t destinationRowBytes,
           int destinationWidth, int destinationHeight, int x, int y, int w, int h);

}  // namespace platform::image
