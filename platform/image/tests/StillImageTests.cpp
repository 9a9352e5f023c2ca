/*
 * Runs the reader on pictures whose pixels are known in advance and on headers that must be
 * refused. Inputs are either built in memory (PSD files, bare PNG and TGA headers) or written as
 * raw pixels and encoded by the ffmpeg command, which therefore has to be on the path. Each test
 * that needs files takes a folder from tempDir, reads them back through readFile and compares
 * decode's output with the expected ARGB bytes. The last two tests cover readFile's refusals and
 * the clipping and scaling done by place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/image/StillImage.h"

using namespace platform::image;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds the running test's name to the folder, so tests do not overwrite each other's files. It
// must be called from inside a test, because elsewhere there is no current test to ask. The folder
// is left in place, so files of an earlier run may still be there.
fs::path tempDir() {
    const char* env = std::getenv("CORVANE_TEST_TMP");
    fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "platform_image_tests";
    dir /= ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    return dir;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Goes through the function under test. A failure is recorded but does not stop the caller, which
// then continues with an empty buffer.
Bytes readAll(const fs::path& path) {
    Bytes bytes;
    EXPECT_TRUE(readFile(path.string(), bytes).ok()) << path;
    return bytes;
}

// The assertion leaves only this helper, not the calling test, which goes on and then fails on the
// missing file. The -y option lets a repeated run overwrite old output, and -nostdin keeps the
// command from waiting for input.
void runFfmpeg(const std::string& args) {
    const std::string command = "ffmpeg -nostdin -v error -y " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A small picture with every alpha level represented and colours that differ per pixel.
constexpr int kW = 37, kH = 23;
Bytes referenceRgba() {
    Bytes rgba(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &rgba[(y * kW + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>(y * 11);
            p[2] = static_cast<std::uint8_t>(255 - x * 5);
            // The factor 3 is odd, so the first 256 of the 851 pixels take each alpha value
            // exactly once before the sequence repeats.
            p[3] = static_cast<std::uint8_t>((x + y * kW) * 3);  // all 256 levels across the picture
        }
    return rgba;
}

// Moves alpha to the front: 10, 20, 30, 40 becomes 40, 10, 20, 30. The length must be a multiple
// of 4.
Bytes rgbaToArgb(const Bytes& rgba) {
    Bytes argb(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}

// High byte first, as PSD and PNG store their numbers: 32001 becomes 7D 01 (hex).
void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// An uncompressed RGB PSD with an alpha channel: header, three empty sections, then the
// merged image as planes R, G, B, A.
Bytes makePsd(const Bytes& rgba, int w, int h, unsigned channels = 4, std::uint32_t headerRows = 0,
              std::uint32_t headerColumns = 0) {
    // A non-zero headerRows or headerColumns is written in place of the real size while the planes
    // keep w x h, so a header can claim a huge picture with a tiny body. At most 4 channels can be
    // asked for, since each is read from one byte of an RGBA pixel.
    Bytes b = {'8', 'B', 'P', 'S'};
    put16(b, 1);
    // Six reserved bytes, zero by the format.
    b.insert(b.end(), 6, 0);
    put16(b, channels);
    put32(b, headerRows ? headerRows : static_cast<std::uint32_t>(h));
    put32(b, headerColumns ? headerColumns : static_cast<std::uint32_t>(w));
    // Eight bits per channel, then colour mode 3, which is RGB.
    put16(b, 8);
    put16(b, 3);
    put32(b, 0);  // colour-mode data
    put32(b, 0);  // image resources
    put32(b, 0);  // layers and masks
    put16(b, 0);  // raw image data
    // PSD stores whole planes, not interleaved pixels, so the channel loop is the outer one. For
    // 37 x 23 with 4 channels this adds 3404 bytes to the 40 before it.
    for (unsigned c = 0; c < channels; ++c)
        for (int i = 0; i < w * h; ++i) b.push_back(rgba[i * 4 + c]);
    return b;
}

// Turns a top-left-origin uncompressed TGA into the same picture stored bottom-up.
Bytes flipTgaToBottomUp(const Bytes& tga, int w, int h) {
    Bytes out = tga;
    EXPECT_EQ(out[2], 2);  // uncompressed true colour
    // Bit 5 of the descriptor says that the first stored row is the top one. It has to be set in
    // the input, otherwise clearing it below would change nothing and the reversed rows would show
    // the picture upside down.
    EXPECT_TRUE(out[17] & 0x20);
    out[17] = static_cast<std::uint8_t>(out[17] & ~0x20);
    // Pixels follow the 18-byte header and the identification field; no colour map is allowed for,
    // which suits true-colour files.
    const std::size_t start = 18 + out[0];
    const std::size_t row = static_cast<std::size_t>(w) * (out[16] / 8);
    // Only the rows change places: stored row 0 receives row 22 of a 23-row picture. The rest,
    // including anything after the pixels, stays as copied from the input.
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[start + y * row], &tga[start + (h - 1 - y) * row], row);
    return out;
}

}  // namespace

// Five encodings of one RGBA picture must give identical bytes. All are lossless with 8 bits per
// channel, so no tolerance is needed. The cases cover both TGA row orders, run-length coding and
// PSD's separate planes.
TEST(StillImage, EveryFormatDecodesToTheSamePixels) {
    const fs::path dir = tempDir();
    const Bytes rgba = referenceRgba();
    writeFile(dir / "ref.rgba", rgba);
    // Raw pixels carry no header, so the layout and size must be stated before the input file.
    const std::string in = "-f rawvideo -pix_fmt rgba -s " + std::to_string(kW) + "x" + std::to_string(kH) + " -i " +
                           (dir / "ref.rgba").string() + " -frames:v 1 ";
    runFfmpeg(in + "-pix_fmt rgba " + (dir / "ref.png").string());
    runFfmpeg(in + "-pix_fmt bgra -rle 0 " + (dir / "top.tga").string());
    runFfmpeg(in + "-pix_fmt bgra -rle 1 " + (dir / "rle.tga").string());

    struct Case {
        const char* name;
        Bytes data;
        Format format;
    };
    // Kept in a variable because two cases use it: as written by ffmpeg, and flipped to bottom-up
    // order.
    const Bytes topTga = readAll(dir / "top.tga");
    const Case cases[] = {
        {"png", readAll(dir / "ref.png"), Format::png},
        {"tga top-left origin", topTga, Format::targa},
        {"tga bottom-left origin", flipTgaToBottomUp(topTga, kW, kH), Format::targa},
        {"tga run-length", readAll(dir / "rle.tga"), Format::targa},
        {"psd", makePsd(rgba, kW, kH), Format::psd},
    };
    // One expected array serves all the cases, which also shows that the row order is normalised
    // to top-down.
    const Bytes expected = rgbaToArgb(rgba);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniffFormat(c.data.data(), c.data.size()), c.format);
        Header header;
        ASSERT_TRUE(readHeader(c.data.data(), c.data.size(), header).ok());
        EXPECT_EQ(header.width, kW);
        EXPECT_EQ(header.height, kH);
        EXPECT_TRUE(header.hasAlpha);
        EXPECT_EQ(header.depth, 32);
        Picture picture;
        const Status s = decode(c.data.data(), c.data.size(), picture);
        ASSERT_TRUE(s.ok()) << s.message;
        EXPECT_EQ(picture.width, kW);
        EXPECT_EQ(picture.height, kH);
        EXPECT_TRUE(picture.argb == expected);
    }
}

// Files without an alpha channel must report hasAlpha as false and still deliver 255 in each alpha
// byte. Grey is included because its single sample has to be repeated in red, green and blue.
TEST(StillImage, PicturesWithoutAlphaAreOpaque) {
    const fs::path dir = tempDir();
    Bytes rgb(kW * kH * 3), grey(kW * kH);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 5);
    writeFile(dir / "ref.rgb", rgb);
    writeFile(dir / "ref.grey", grey);
    const std::string size = " -s " + std::to_string(kW) + "x" + std::to_string(kH) + " -i ";
    runFfmpeg("-f rawvideo -pix_fmt rgb24" + size + (dir / "ref.rgb").string() + " " + (dir / "rgb.png").string());
    // The same RGB pixels go into the TGA as bgr24, so red and blue are swapped in the file and
    // have to come back in the right order.
    runFfmpeg("-f rawvideo -pix_fmt rgb24" + size + (dir / "ref.rgb").string() + " -pix_fmt bgr24 " +
              (dir / "rgb.tga").string());
    runFfmpeg("-f rawvideo -pix_fmt gray" + size + (dir / "ref.grey").string() + " " + (dir / "grey.png").string());

    struct Case {
        const char* file;
        bool grey;
    };
    for (const Case c : {Case{"rgb.png", false}, Case{"rgb.tga", false}, Case{"grey.png", true}}) {
        SCOPED_TRACE(c.file);
        const Bytes data = readAll(dir / c.file);
        Picture picture;
        ASSERT_TRUE(decode(data.data(), data.size(), picture).ok());
        EXPECT_FALSE(picture.hasAlpha);
        // Gathers all 851 pixels into one flag, so a wrong picture gives one failure and not
        // hundreds.
        bool same = true;
        for (int i = 0; i < kW * kH; ++i) {
            const std::uint8_t* p = &picture.argb[i * 4];
            const std::uint8_t r = c.grey ? grey[i] : rgb[i * 3], g = c.grey ? grey[i] : rgb[i * 3 + 1],
                               b = c.grey ? grey[i] : rgb[i * 3 + 2];
            same = same && p[0] == 255 && p[1] == r && p[2] == g && p[3] == b;
        }
        EXPECT_TRUE(same);
    }
}

// Palette, grey with alpha and 16-bit pictures, checked against the ffmpeg command's own
// conversion of the same file to RGBA (16-bit components may round differently by 1).
TEST(StillImage, OtherPixelLayoutsMatchTheFfmpegConversion) {
    const fs::path dir = tempDir();
    writeFile(dir / "ref.rgba", referenceRgba());
    const std::string in = "-f rawvideo -pix_fmt rgba -s " + std::to_string(kW) + "x" + std::to_string(kH) + " -i " +
                           (dir / "ref.rgba").string() + " -frames:v 1 ";
    struct Case {
        const char* file;
        const char* pixelFormat;
        int tolerance;
    };
    // The 8-bit layouts must match exactly. The 16-bit ones are reduced to 8 bits by both sides,
    // and each may round its own way, hence the 1.
    const Case cases[] = {{"pal.png", "pal8", 0}, {"ya.png", "ya8", 0}, {"deep.png", "rgba64be", 1},
                          {"grey16.png", "gray16be", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        runFfmpeg(in + "-pix_fmt " + c.pixelFormat + " " + (dir / c.file).string());
        // Converts the encoded file, not the original pixels: a palette of at most 256 colours
        // can't hold every colour of the reference, so only the file's own content is a fair
        // comparison.
        runFfmpeg("-i " + (dir / c.file).string() + " -f rawvideo -pix_fmt rgba " + (dir / c.file).string() + ".rgba");
        const Bytes expected = rgbaToArgb(readAll(dir / (std::string(c.file) + ".rgba")));
        const Bytes data = readAll(dir / c.file);
        Picture picture;
        const Status s = decode(data.data(), data.size(), picture);
        ASSERT_TRUE(s.ok()) << s.message;
        // Has to stop the test on a mismatch, because the loop below indexes both arrays by the
        // expected size.
        ASSERT_EQ(picture.argb.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int(picture.argb[i]) - int(expected[i])));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(StillImage, OversizeHeadersAreRefusedBeforeDecoding) {
    // Builds exactly 33 bytes, the least that readPngHeader accepts: signature, length, type, 13
    // bytes of data and the checksum. The five bytes after the size mean 8 bits per channel, RGB
    // with alpha, and default compression, filter and interlace.
    auto png = [](std::uint32_t w, std::uint32_t h) {
        Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        put32(b, 13);
        b.insert(b.end(), {'I', 'H', 'D', 'R'});
        put32(b, w);
        put32(b, h);
        b.insert(b.end(), {8, 6, 0, 0, 0});
        put32(b, 0);  // checksum, never reached
        return b;
    };
    // Little-endian sizes, so 16385 is stored as 01 40 (hex). The 64 zero bytes after the header
    // get it past the "data cut short" check, so that the size limit is what refuses it.
    // Descriptor 0x28 means 8 alpha bits and top-left origin.
    auto tga = [](unsigned w, unsigned h) {
        Bytes b(18 + 64, 0);
        b[2] = 2;
        b[12] = static_cast<std::uint8_t>(w);
        b[13] = static_cast<std::uint8_t>(w >> 8);
        b[14] = static_cast<std::uint8_t>(h);
        b[15] = static_cast<std::uint8_t>(h >> 8);
        b[16] = 32;
        b[17] = 0x28;
        return b;
    };
    const Bytes pixel(4, 0);
    struct Case {
        const char* name;
        Bytes data;
        Error error;
    };
    // Sizes one step past the default limits, and values near the top of the 32-bit range that
    // would turn negative as ints. 2^31 columns are a bad header in PNG, whose own maximum is one
    // less, while PSD's 4 billion columns merely exceed the limit.
    const Case cases[] = {
        {"png 16385 columns", png(16385, 10), Error::tooLarge},
        {"png 32001 rows", png(100, 32001), Error::tooLarge},
        {"png 2^31 columns", png(0x80000000u, 1), Error::badHeader},
        {"png no pixels", png(0, 10), Error::badHeader},
        {"tga 16385 columns", tga(16385, 2), Error::tooLarge},
        {"tga 65535 x 65535", tga(65535, 65535), Error::tooLarge},
        {"psd 32001 rows", makePsd(pixel, 1, 1, 4, 32001, 1), Error::tooLarge},
        {"psd 4 billion columns", makePsd(pixel, 1, 1, 4, 1, 0xFFFFFFFFu), Error::tooLarge},
        {"psd no channels", makePsd(pixel, 1, 1, 0), Error::badHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Header header;
        // Both entry points must give the same error, since decode passes on what readHeader
        // reports before it opens a decoder.
        EXPECT_EQ(readHeader(c.data.data(), c.data.size(), header).error, c.error);
        Picture picture;
        const Status s = decode(c.data.data(), c.data.size(), picture);
        EXPECT_EQ(s.error, c.error);
        EXPECT_FALSE(s.message.empty());
        EXPECT_TRUE(picture.argb.empty());
    }
    // The limits are the caller's to lower.
    const Bytes small = png(64, 64);
    Header header;
    // The fields are file bytes, rows and columns, in that order: 64 rows against a limit of 63
    // here, and 33 bytes against a limit of 16 in the next check.
    EXPECT_EQ(readHeader(small.data(), small.size(), header, Limits{1u << 20, 63, 16384}).error, Error::tooLarge);
    EXPECT_EQ(readHeader(small.data(), small.size(), header, Limits{16, 32000, 16384}).error, Error::tooLarge);
}

TEST(StillImage, SniffingAndDamagedData) {
    const Bytes rgba = referenceRgba();
    const Bytes psd = makePsd(rgba, kW, kH);
    Bytes noise(300);
    // Byte 1 becomes 151 + 7 = 158, which is no TGA colour-map type, so the header test rejects
    // the noise and no format is found.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 151 + 7);
    Bytes footerOnly(100, 0xEE);  // an insane header behind a TGA footer: recognised, then refused
    // Copies 18 bytes so that the closing NUL, which is part of the footer, is included.
    std::memcpy(&footerOnly[footerOnly.size() - 18], "TRUEVISION-XFILE.", 18);
    // Half of 3444 bytes leaves the header whole and the planes incomplete, so the header check
    // passes and the decoder is the one to refuse.
    Bytes cutPsd(psd.begin(), psd.begin() + static_cast<long>(psd.size() / 2));
    // Ends after the chunk type, 16 bytes in, so the signature is recognised but there is no size
    // to read.
    Bytes badPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

    struct Case {
        const char* name;
        Bytes data;
        Format format;
        Error error;
    };
    const Case cases[] = {
        {"empty", {}, Format::unknown, Error::empty},
        {"noise", noise, Format::unknown, Error::unknownFormat},
        {"tga footer, bad header", footerOnly, Format::targa, Error::badHeader},
        {"psd cut in half", cutPsd, Format::psd, Error::decodeFailed},
        {"png header cut short", badPng, Format::png, Error::badHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniffFormat(c.data.data(), c.data.size()), c.format);
        Picture picture;
        const Status s = decode(c.data.data(), c.data.size(), picture);
        EXPECT_EQ(s.error, c.error) << s.message;
        EXPECT_TRUE(picture.argb.empty());
    }
}

TEST(StillImage, ReadFileRefusesWhatIsNotAnOrdinaryFile) {
    const fs::path dir = tempDir();
    writeFile(dir / "small.bin", Bytes(100, 7));
    const fs::path fifo = dir / "fifo";
    // Removes the pipe of an earlier run, because mkfifo fails when the name already exists.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    Bytes bytes;
    EXPECT_TRUE(readFile((dir / "small.bin").string(), bytes).ok());
    EXPECT_EQ(bytes, Bytes(100, 7));
    // A directory can be opened for reading, so it is the later type check that has to refuse it.
    EXPECT_EQ(readFile(dir.string(), bytes).error, Error::notRegularFile);
    EXPECT_EQ(readFile(fifo.string(), bytes).error, Error::notRegularFile);  // and does not block
    EXPECT_EQ(readFile((dir / "missing.png").string(), bytes).error, Error::fileError);
    // The file holds 100 bytes, one more than this limit allows. `bytes` was filled by the first
    // call, so finding it empty afterwards shows that a failed read clears old content.
    EXPECT_EQ(readFile((dir / "small.bin").string(), bytes, Limits{99, 32000, 16384}).error, Error::tooLarge);
    EXPECT_TRUE(bytes.empty());
}

TEST(StillImage, PlaceCopiesClipsAndScales) {
    Picture p;
    p.width = 3;
    p.height = 2;
    p.hasAlpha = true;
    // Alpha is 40 times the pixel's index, from 0 to 200, so each byte tells which source pixel
    // landed where.
    for (int i = 0; i < 6; ++i) p.argb.insert(p.argb.end(), {static_cast<std::uint8_t>(i * 40), 1, 2, 3});

    // At (2, 1) in a 4 x 3 destination: the last column falls outside and is clipped.
    Bytes dst(4 * 3 * 4, 0xAA);
    // The rectangle spans columns 2 to 4 and rows 1 to 2, and the destination ends at column 3.
    // The row length of 16 bytes is 4 pixels of 4 bytes.
    ASSERT_TRUE(place(p, dst.data(), 16, 4, 3, 2, 1, 3, 2));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t* d = &dst[(y * 4 + x) * 4];
            if (y >= 1 && x >= 2) {
                // Works back to the source index: destination (3, 2) is source column 1 of row 1,
                // index 4, so alpha is 160.
                EXPECT_EQ(d[0], ((y - 1) * 3 + (x - 2)) * 40) << x << "," << y;
                EXPECT_EQ(d[3], 3);
            } else {
                // Pixels outside the rectangle must keep the fill value.
                EXPECT_EQ(d[0], 0xAA) << x << "," << y;
            }
        }

    // A uniform picture scaled up stays uniform.
    Picture u;
    // hasAlpha stays false here, yet the alpha of 200 must arrive unchanged, because place copies
    // all four bytes whatever the flag says.
    u.width = 4;
    u.height = 4;
    u.argb.assign(4 * 4 * 4, 0);
    for (std::size_t i = 0; i < u.argb.size(); i += 4) {
        u.argb[i] = 200;
        u.argb[i + 1] = 10;
        u.argb[i + 2] = 20;
        u.argb[i + 3] = 30;
    }
    Bytes big(16 * 8 * 4, 0);
    // Enlarges 4 times across and 2 times down, so both axes interpolate with different weights.
    // As these sum to 256 on each axis, exact equality can be demanded.
    ASSERT_TRUE(place(u, big.data(), 64, 16, 8, 0, 0, 16, 8));
    for (std::size_t i = 0; i < big.size(); i += 4) {
        ASSERT_EQ(big[i], 200) << i;
        ASSERT_EQ(big[i + 1], 10) << i;
        ASSERT_EQ(big[i + 3], 30) << i;
    }
}
