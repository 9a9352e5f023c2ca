/*
 * Builds PNG pictures from known raw pixels, loads them through the image loader and compares the
 * drawn bitmap byte by byte with what went in. Pixels pass from an RGBA vector through the ffmpeg
 * command to a file, then through LoadImage_FilePath or LoadImage_FromMemory to Create_ARGB, which
 * makes the bitmap that the enclosing rectangles are taken from. Wanted size and placement are set
 * before Create_ARGB, because a later call keeps the bitmap already made. The remaining tests
 * cover input that cannot be loaded or drawn, and drawing into a 2vuy surface whose rows a
 * transfer sequence then moves. The ffmpeg command must be on the path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "OSImageFormat.h"
#include "cSharedBuffer.h"

namespace {

// Gives up the creator's reference at the end of the scope, so an ASSERT that returns early from a
// test still releases the object.
struct Holder {
    cBasicClass* object;
    ~Holder() { cBasicClass::Detach(object); }
};

// A PNG of the given size made by the ffmpeg command from raw RGBA pixels.
std::string MakePng(const std::string& folder, const std::string& name, int width, int height,
                    const std::vector<uint8_t>& rgba) {
    // Both paths go into the shell command unquoted, so the folder and the name must be free of
    // spaces and shell characters. A name used twice in one folder overwrites the earlier files;
    // -y makes ffmpeg do so without asking.
    const std::string raw = folder + "/" + name + ".rgba", png = folder + "/" + name + ".png";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the raw file before ffmpeg opens it.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(width) +
                                "x" + std::to_string(height) + " -i " + raw + " -pix_fmt rgba " + png;
    // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value. The path is returned even when the command failed.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return png;
}

// The caller owns the reference that comes with the new buffer and hands it to a Holder.
cSharedBuffer* BufferOf(const std::vector<uint8_t>& bytes) {
    auto* buffer = new cSharedBuffer(static_cast<uint32_t>(bytes.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
    return buffer;
}

}  // namespace

// At natural size a 100 x 50 image gets a bitmap 112 pixels wide (rounded to 16): centred in it
// by default, or kept at its own coordinates when placed at the origin (as a logo is); what the
// image does not cover stays transparent.
TEST(StillImages, NaturalSizeImageIsCentredOrAtTheOriginOverTransparency) {
    enginetest::LogCapture logs;
    std::vector<uint8_t> rgba(100 * 50 * 4);
    // Red and green hold the low and high byte of the pixel's index, so no two of the 5000 pixels
    // share a colour and a shift by a row or a column shows up. Pixel 300 gets red 44, green 1 and
    // alpha 46.
    for (int i = 0; i < 100 * 50; ++i) {
        rgba[i * 4] = static_cast<uint8_t>(i);
        rgba[i * 4 + 1] = static_cast<uint8_t>(i >> 8);
        rgba[i * 4 + 2] = 200;
        rgba[i * 4 + 3] = static_cast<uint8_t>(1 + i % 255);  // never fully transparent
    }
    const std::string png = MakePng(logs.Folder(), "logo", 100, 50, rgba);

    struct Case {
        bool atOrigin;
        int firstColumn;        // where the image's column 0 lands
        // Edges run top, left, bottom, right. The exclusive form ends one past the last pixel and
        // widens the columns to multiples of 8; the inclusive form names the last covered row and
        // column unwidened.
        OS_Rect exclusive, inclusive;
    };
    const Case cases[] = {
        {false, 6, OS_Rect{0, 0, 50, 112}, OS_Rect{0, 6, 49, 105}},  // columns 6-105, aligned to 8: 0-112
        {true, 0, OS_Rect{0, 0, 50, 104}, OS_Rect{0, 0, 49, 99}},    // columns 0-99, aligned to 8: 0-104
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atOrigin ? "at the origin" : "centred");
        // Each case loads the file afresh, because the source data is gone once the bitmap has
        // been drawn.
        cImageFormat* image = LoadImage_FilePath(png.c_str());
        ASSERT_NE(image, nullptr);
        Holder h{image};
        EXPECT_EQ(image->GetNaturalWidth(), 100);
        EXPECT_EQ(image->GetNaturalHeight(), 50);
        EXPECT_TRUE(image->HasAlpha());
        // Size and placement must be set before Create_ARGB; the second call below shows that an
        // existing bitmap is not made again.
        image->SetWantedSize(image->GetNaturalWidth(), image->GetNaturalHeight());
        image->SetPlaceAtOrigin(c.atOrigin);
        ASSERT_EQ(image->Create_ARGB(), 0);
        EXPECT_EQ(image->GetSourceData(), nullptr);  // dropped once drawn
        EXPECT_EQ(image->Create_ARGB(), 0);          // a second call keeps the bitmap
        const cARGBBitmapSurface* bitmap = image->GetARGBBitmap();
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->GetWidth(), 112);
        ASSERT_EQ(bitmap->GetHeight(), 50);
        // Mismatches are counted and checked once, so a misplaced picture gives one failure
        // instead of up to 5600.
        int wrong = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 112; ++x) {
                const uint8_t* p = bitmap->CellData(1) + y * bitmap->GetRowBytes() + x * 4;
                const int column = x - c.firstColumn;
                if (column < 0 || column >= 100) {
                    // Outside the picture just the alpha byte is compared, since the colour of a
                    // fully transparent pixel does not matter.
                    wrong += p[0] != 0;
                } else {
                    const uint8_t* s = &rgba[(y * 100 + column) * 4];
                    // The file's R G B A becomes A R G B in the bitmap. The match is exact even at
                    // low alphas, so the colours are not multiplied by alpha.
                    wrong += !(p[0] == s[3] && p[1] == s[0] && p[2] == s[1] && p[3] == s[2]);
                }
            }
        EXPECT_EQ(wrong, 0);
        OS_Rect r;
        EXPECT_EQ(image->CalculateEnclosingRect(r, true), 0);
        EXPECT_EQ(r, c.exclusive);
        EXPECT_EQ(image->CalculateEnclosingRect(r, false), 0);
        EXPECT_EQ(r, c.inclusive);
    }
}

// Draws an opaque rectangle on a transparent picture and checks the rectangle found around it. The
// widths 112 and 64 are multiples of 16, so centring adds no margin and the expected columns are
// the picture's own.
TEST(StillImages, EnclosingRectangles) {
    enginetest::LogCapture logs;
    struct Case {
        const char* name;
        int width, height;
        int top, left, bottom, right;  // opaque square, exclusive edges; none when empty
        OS_Rect exclusive, inclusive;
    };
    // In the second case columns 13 to 20 are opaque: the exclusive left goes down to 8 and the
    // right edge 21 up to 24, while rows 10 to 18 are not widened.
    const Case cases[] = {
        {"opaque 112 x 50", 112, 50, 0, 0, 50, 112, {0, 0, 50, 112}, {0, 0, 49, 111}},
        {"8 x 8 square", 112, 50, 10, 13, 18, 21, {10, 8, 18, 24}, {10, 13, 17, 20}},
        {"fully transparent", 64, 16, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgba(size_t(c.width) * c.height * 4, 0);
        // The transparent case has all edges at 0, so this loop does not run and every alpha stays
        // 0.
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) rgba[(y * c.width + x) * 4 + 3] = 255;
        const std::string png = MakePng(logs.Folder(), "r", c.width, c.height, rgba);
        Holder h{LoadImage_FilePath(png.c_str())};
        auto* image = static_cast<cImageFormat*>(h.object);
        ASSERT_NE(image, nullptr);
        // Starts from non-zero edges, so that the zeros expected below must have been written by
        // the call.
        OS_Rect r{1, 1, 1, 1};
        image->CalculateEnclosingRect(r, true);
        EXPECT_EQ(r, (OS_Rect{0, 0, 0, 0})) << "no bitmap yet";
        ASSERT_EQ(image->Create_ARGB(), 0);
        image->CalculateEnclosingRect(r, true);
        EXPECT_EQ(r, c.exclusive) << r.top << "," << r.left << "," << r.bottom << "," << r.right;
        image->CalculateEnclosingRect(r, false);
        EXPECT_EQ(r, c.inclusive) << r.top << "," << r.left << "," << r.bottom << "," << r.right;
    }
}

TEST(StillImages, LoadingFailures) {
    enginetest::LogCapture logs;
    // An empty file is an image without a reader and without a bitmap.
    const std::string empty = logs.Folder() + "/empty.png";
    std::ofstream(empty).close();
    {
        Holder h{LoadImage_FilePath(empty.c_str())};
        auto* image = static_cast<cQTImageFormat*>(h.object);
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->HasImporter());
        // Success does not promise a bitmap: with nothing to draw the call returns 0 and
        // GetARGBBitmap stays null, so callers have to check both.
        EXPECT_EQ(image->Create_ARGB(), 0);
        EXPECT_EQ(image->GetARGBBitmap(), nullptr);
    }
    // Bytes no reader accepts, a header beyond the limits, a directory, a missing file: none.
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    cSharedBuffer* garbage = BufferOf(text);
    Holder hg{garbage};
    EXPECT_EQ(LoadImage_FromMemory(garbage), nullptr);
    // A refused load leaves no reference behind; the one counted here is the test's own.
    EXPECT_EQ(garbage->GetReferenceCount(), 1);
    // Calls TryFormat directly to see the error code, which LoadImage_FromMemory reduces to a null
    // result. The probe is declared after the holder of the buffer, so it is destroyed first.
    cQTImageFormat probe(garbage);
    EXPECT_EQ(probe.TryFormat(), -2018);

    // A PNG signature and an IHDR chunk written by hand: the width bytes 0x40 0x01 give 64 x 256 +
    // 1 = 16385, the height is 1. The log line checked below shows that the size was the ground
    // for refusal.
    std::vector<uint8_t> huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 0x40, 0x01, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0, 0, 0, 0};  // 16385 columns
    cSharedBuffer* big = BufferOf(huge);
    Holder hb{big};
    EXPECT_EQ(LoadImage_FromMemory(big), nullptr);
    EXPECT_EQ(logs.CountDebug("exceeds the limit"), 1);

    // A sound header over a damaged picture loads, then fails to draw and makes no bitmap.
    const std::string png = MakePng(logs.Folder(), "cut", 16, 16, std::vector<uint8_t>(16 * 16 * 4, 90));
    std::ifstream in(png, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The closing IEND chunk takes 12 bytes, so cutting 30 also removes the end of the picture
    // data while the header at the front stays whole.
    bytes.resize(bytes.size() - 30);
    cSharedBuffer* cut = BufferOf(bytes);
    Holder hc{cut};
    Holder hi{LoadImage_FromMemory(cut)};
    auto* damaged = static_cast<cImageFormat*>(hi.object);
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->Create_ARGB(), -8969);
    EXPECT_EQ(damaged->GetARGBBitmap(), nullptr);

    EXPECT_EQ(LoadImage_FilePath(logs.Folder().c_str()), nullptr);
    EXPECT_EQ(LoadImage_FilePath((logs.Folder() + "/missing.png").c_str()), nullptr);
    EXPECT_EQ(LoadImage_FilePath(nullptr), nullptr);
}

TEST(StillImages, DrawIntoAPortAndTransferSequences) {
    enginetest::LogCapture logs;
    std::vector<uint8_t> rgba(8 * 2 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;  // opaque white
        rgba[i + 1] = 255;
        rgba[i + 2] = 255;
        rgba[i + 3] = 255;
    }
    const std::string png = MakePng(logs.Folder(), "white", 8, 2, rgba);
    Holder h{LoadImage_FilePath(png.c_str())};
    auto* image = static_cast<cImageFormat*>(h.object);
    ASSERT_NE(image, nullptr);

    auto* port = new c2VUYBitmapSurface(32, 4, 1, nullptr);
    Holder hp{port};
    ASSERT_EQ(port->ClearAll(OS_Color{0, 0, 0}, 0, 1), 0);
    // Draw is called without Create_ARGB before it, so it has to prepare the bitmap itself. The
    // target is rows 1 and 2, columns 8 to 15, the same size as the picture.
    ASSERT_EQ(image->Draw(port, OS_Rect{1, 8, 3, 16}), 0);
    const uint8_t* row1 = port->CellData(1) + port->GetRowBytes();
    EXPECT_EQ(std::memcmp(row1 + 8 * 2, "\x80\xEA\x7F\xEA", 4), 0);  // converted as the alpha copy does
    EXPECT_EQ(std::memcmp(row1, "\x80\x10\x80\x10", 4), 0);
    EXPECT_EQ(std::memcmp(port->CellData(1) + 8 * 2, "\x80\x10\x80\x10", 4), 0);  // row 0 untouched

    // A sequence from the port to a world with other row bytes: logged, made, and it moves
    // the rows.
    std::vector<uint8_t> card(48 * 4, 0);
    // 24 pixels of 2 bytes fill the 48-byte rows, against 32 pixels and 64 bytes in the port, so
    // rows cannot be moved as one block.
    OS_GraphicsWorld destination{card.data(), 48, OS_Rect{0, 0, 4, 24}, kOSBitmap_PixelFormat_2vuy, 0};
    int32_t frameSize = 0;
    OS_ImageSequence sequence = nullptr;
    ASSERT_EQ(MakeImageSequenceForGWorld(port->GetGraphicsWorld(), &destination, &frameSize, &sequence), 0);
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(frameSize, 64 * 4);
    EXPECT_EQ(sequence->description.version, 2);
    EXPECT_EQ(sequence->description.fields, 2);
    EXPECT_EQ(sequence->description.fieldDetail, 9);
    EXPECT_EQ(logs.CountDebug("MakeImageSequenceForGWorld destinationRowbytes(48) different from source (64)"), 1);
    // A frame even one byte shorter than the reported size is refused with -50.
    EXPECT_EQ(OS_ImageSequence_DecompressFrame(sequence, port->CellData(1), frameSize - 1), -50);
    ASSERT_EQ(OS_ImageSequence_DecompressFrame(sequence, port->CellData(1), frameSize), 0);
    // Each destination row takes the first 48 bytes of its 64-byte source row; the last 8 pixels
    // are dropped.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(card.data() + y * 48, port->CellData(1) + y * 64, 48), 0) << y;
    OS_ImageSequence_End(sequence);
}
