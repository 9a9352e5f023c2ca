/*
 * Turns still-image bytes into ARGB surfaces and moves frames of pixels between graphics worlds.
 * Loading keeps the bytes in a shared buffer and reads just the header; the picture itself is
 * decoded when a bitmap is made or the image is drawn. The importer flag links these stages: an
 * accepted header sets it, while a finished bitmap clears it and drops the source bytes, so direct
 * drawing has to come before that. Transfer sequences stand apart from the images: one is built
 * from two worlds, run for each frame and then ended by its owner.
 */
#include "OSImageFormat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "OS_Debug.h"
#include "OS_Types.h"
#include "cSharedBuffer.h"
#include "platform/image/StillImage.h"

namespace {

namespace image = platform::image;

// Serves both the header read and the decode. Errors without their own case become
// kOSImage_NoImporter, so a decode can return that code too.
int32_t HeaderStatus(image::Error error) {
    switch (error) {
        case image::Error::none: return 0;
        case image::Error::noMemory: return kOSImage_MemoryFull;
        case image::Error::decodeFailed: return kOSImage_BadData;
        default: return kOSImage_NoImporter;
    }
}

// The colour carries no alpha; the transparency comes from the alpha of 0 passed beside it to
// ClearAll.
const OS_Color kTransparentBlack = {0, 0, 0};

}  // namespace

// ---- cImageFormat ----------------------------------------------------------------------

cImageFormat::cImageFormat(cSharedBuffer* sourceData)
    : fSourceData(static_cast<cSharedBuffer*>(cBasicClass::Attach(sourceData))) {}

cImageFormat::~cImageFormat() {
    OS_DetachAndClear(fSourceData);
    OS_DetachAndClear(fARGBBitmap);
    OS_DetachAndClear(f2VUYBitmap);
}

// The parser is dropped even when the header was refused, and its own status is ignored. For
// cQTImageFormat that step does nothing, so the importer stays open afterwards, which
// Create_ARGBOf relies on.
int32_t cImageFormat::TryFormat() {
    const int32_t status = ReadHeader();
    DeleteParser();
    return status;
}

int32_t cImageFormat::CalculateEnclosingRect(OS_Rect& rect, bool exclusive) const {
    rect = OS_Rect{0, 0, 0, 0};
    if (fARGBBitmap == nullptr) return 0;
    const int32_t width = fARGBBitmap->GetWidth(), height = fARGBBitmap->GetHeight();
    // The limits start outside the bitmap and inverted, so the first visible pixel replaces all
    // four. A bottom still at -1 after the scan means that no pixel was found.
    int32_t top = height + 1, left = width + 1, bottom = -1, right = -1;
    // Pixels are not read while the bitmap is unlocked. The caller then gets the inverted start
    // values, for example {487, 721, -1, -1} for a 720 x 486 bitmap, still with status 0.
    if (!fARGBBitmap->IsLocked()) {
        rect = OS_Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), -1, -1};
        return 0;
    }
    const uint8_t* data = fARGBBitmap->CellData(1);
    const int32_t rowBytes = fARGBBitmap->GetRowBytes();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            // Alpha is the first of a pixel's four bytes; any value above 0 counts as visible.
            if (row[x * 4] == 0) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0) return 0;  // nothing shows
    // A single visible pixel at x = 5, y = 3 gives {3, 5, 3, 5} in the inclusive form and {3, 5,
    // 4, 6} here, before the alignment below.
    if (exclusive) {
        ++bottom;
        ++right;
    }
    rect = OS_Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                   static_cast<int16_t>(right)};
    // The alignment to 8-pixel blocks can make the result differ from the tight bounds. The
    // inclusive form stays exact.
    if (exclusive) fARGBBitmap->OptimizeRect(rect);
    return 0;
}

// ---- cQTImageFormat --------------------------------------------------------------------

cQTImageFormat::cQTImageFormat(cSharedBuffer* sourceData) : cImageFormat(sourceData) {}

cQTImageFormat::~cQTImageFormat() { CloseImporter(); }

// An engine error keeps its own code, and a failed allocation becomes kOSImage_MemoryFull.
// Exceptions of other types pass through to the caller.
int32_t cQTImageFormat::ReadHeader() {
    try {
        return ReadHeaderOf();
    } catch (const OS_EngineError& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return kOSImage_MemoryFull;
    }
}

int32_t cQTImageFormat::ReadHeaderOf() {
    // Having no data counts as success but opens no importer. This also covers a call after the
    // bitmap was made, when the source buffer has already been dropped.
    if (fSourceData == nullptr || fSourceData->GetSize() == 0 || fSourceData->GetData() == nullptr) return 0;
    // Closed before the new read, so a refused header leaves no importer open from an earlier
    // success. The natural size is overwritten only once a header is accepted.
    CloseImporter();
    image::Header header;
    const image::Status status =
        image::readHeader(static_cast<const uint8_t*>(fSourceData->GetData()), fSourceData->GetSize(), header);
    if (!status.ok()) {
        OS_Debug_Log("Still image not accepted: %s", status.message.c_str());
        return HeaderStatus(status.error);
    }
    // The reader's limits (16384 columns, 32000 rows) keep both sizes within 16 bits.
    fNaturalWidth = static_cast<int16_t>(header.width);
    fNaturalHeight = static_cast<int16_t>(header.height);
    fHasAlpha = header.depth == 32;
    fImporterOpen = true;
    return 0;
}

int32_t cQTImageFormat::Create_ARGB() {
    try {
        return Create_ARGBOf();
    } catch (const std::bad_alloc&) {
        return kOSImage_MemoryFull;
    }
}

int32_t cQTImageFormat::Create_ARGBOf() {
    // A repeated call succeeds at once. It must stop here because the first success released the
    // source bytes that decoding needs.
    if (fARGBBitmap != nullptr) return 0;
    if (!fImporterOpen) {
        const int32_t status = TryFormat();
        // The status can be 0 here: an empty source is accepted without an importer. A caller
        // therefore has to check GetARGBBitmap as well as the returned status.
        if (!fImporterOpen) return status;
    }
    // Each dimension falls back on its own: a wanted size of 0 x 240 for a 320 x 200 image asks
    // for 320 x 240.
    const int32_t width = fWantedWidth != 0 ? fWantedWidth : fNaturalWidth;
    const int32_t height = fWantedHeight != 0 ? fWantedHeight : fNaturalHeight;
    cARGBBitmapSurface* bitmap = nullptr;
    try {
        bitmap = new cARGBBitmapSurface(width, height, 1, nullptr);
    } catch (const OS_EngineError& e) {
        return e.code;
    }
    // The bitmap first: a size it cannot have is refused before the picture is decoded.
    image::Picture picture;
    const image::Status decoded =
        image::decode(static_cast<const uint8_t*>(fSourceData->GetData()), fSourceData->GetSize(), picture);
    if (!decoded.ok()) {
        OS_Debug_Log("Still image not decoded: %s", decoded.message.c_str());
        // The bitmap is not yet held by the image, so this local reference must be given up here.
        // The source and importer are kept, so the call can be repeated.
        cBasicClass::Detach(bitmap);
        return HeaderStatus(decoded.error);
    }
    // Everything the image does not cover (the rounding columns, a centred image's margins)
    // stays transparent.
    bitmap->ClearAll(kTransparentBlack, 0, 1);
    // Read back from the surface, because its width may have been rounded up beyond the requested
    // one.
    const int32_t bitmapWidth = bitmap->GetWidth(), bitmapHeight = bitmap->GetHeight();
    // These defaults cover the whole bitmap, rounding columns included, and are what scaling to
    // fit uses.
    int32_t x = 0, y = 0, w = bitmapWidth, h = bitmapHeight;
    if (!fScaleToFit) {
        w = fNaturalWidth;
        h = fNaturalHeight;
        if (!fPlaceAtOrigin) {
            // An image 100 pixels wide in a 112-pixel bitmap starts at x = 6. One larger than the
            // bitmap keeps offset 0 instead of getting a negative one, so its top-left corner
            // stays in view.
            if (w < bitmapWidth) x = (bitmapWidth - w) / 2;
            if (h < bitmapHeight) y = (bitmapHeight - h) / 2;
        }
    }
    if (!image::place(picture, bitmap->CellData(1), static_cast<size_t>(bitmap->GetRowBytes()), bitmapWidth,
                      bitmapHeight, x, y, w, h)) {
        cBasicClass::Detach(bitmap);
        return kOSImage_MemoryFull;
    }
    // The new surface's reference passes to the image only after every step has succeeded. From
    // here on the importer is closed and the source released, so Draw returns 0 without drawing.
    fARGBBitmap = bitmap;
    CloseImporter();
    OS_DetachAndClear(fSourceData);
    return 0;
}

int32_t cQTImageFormat::Draw(cBitmapSurface* port, const OS_Rect& rect) {
    try {
        return DrawOf(port, rect);
    } catch (const std::bad_alloc&) {
        return kOSImage_MemoryFull;
    }
}

int32_t cQTImageFormat::DrawOf(cBitmapSurface* port, const OS_Rect& rect) {
    // Draws nothing yet reports success once the bitmap exists or when no header was accepted. The
    // open importer also means that fSourceData is still held for the decode below.
    if (fARGBBitmap != nullptr || !fImporterOpen) return 0;
    if (port == nullptr || port->GetGraphicsWorld() == nullptr) return kOSImage_ParamErr;
    if (rect.IsEmpty()) return 0;
    image::Picture picture;
    const image::Status decoded =
        image::decode(static_cast<const uint8_t*>(fSourceData->GetData()), fSourceData->GetSize(), picture);
    if (!decoded.ok()) return HeaderStatus(decoded.error);
    const int32_t w = rect.Width(), h = rect.Height();
    // An ARGB port takes the scaled picture directly in its first cell, with no intermediate
    // surface.
    if (port->getVideoPixelFormat() == kOSBitmap_PixelFormat_ARGB) {
        return image::place(picture, port->CellData(1), static_cast<size_t>(port->GetRowBytes()), port->GetWidth(),
                            port->GetHeight(), rect.left, rect.top, w, h)
                   ? 0
                   : kOSImage_MemoryFull;
    }
    // A '2vuy' port: the picture is converted through an ARGB surface of the rectangle's size,
    // every pixel taken whole (the offset makes every alpha count as opaque).
    cARGBBitmapSurface* scratch = nullptr;
    try {
        scratch = new cARGBBitmapSurface(w, h, 1, nullptr);
    } catch (const OS_EngineError& e) {
        return e.code;
    }
    // The scratch surface may be wider than w through rounding. It is not cleared, as the picture
    // is scaled over exactly w x h and the compose step reads just that area.
    int32_t status = image::place(picture, scratch->CellData(1), static_cast<size_t>(scratch->GetRowBytes()),
                                  scratch->GetWidth(), scratch->GetHeight(), 0, 0, w, h)
                         ? 0
                         : kOSImage_MemoryFull;
    if (status == 0) status = port->AlphaCompose(scratch, -255, rect.left, rect.top, 0, 0, w, h, 1, 1);
    cBasicClass::Detach(scratch);
    return status;
}

// ---- loading ---------------------------------------------------------------------------

cImageFormat* LoadImage_FromMemory(cSharedBuffer* buffer) {
    cQTImageFormat* image = nullptr;
    try {
        image = new cQTImageFormat(buffer);
    } catch (const OS_EngineError&) {
        OS_Debug_Error("NULL Pointer");
        return nullptr;
    }
    // Detaching the refused image also gives up its reference to the buffer; the caller's own
    // reference is untouched.
    if (image->TryFormat() != 0) {
        cBasicClass::Detach(image);
        return nullptr;
    }
    return image;
}

cImageFormat* LoadImage_FilePath(const char* path) {
    if (path == nullptr) return nullptr;
    std::vector<uint8_t> bytes;
    const image::Status read = image::readFile(path, bytes);
    if (!read.ok()) {
        OS_Debug_Log("Still image not read: %s", read.message.c_str());
        return nullptr;
    }
    cSharedBuffer* buffer = nullptr;
    try {
        buffer = new cSharedBuffer(static_cast<uint32_t>(bytes.size()));
    } catch (const OS_EngineError&) {
        buffer = nullptr;
    }
    // A missing data pointer is a failure only when there are bytes to store.
    if (buffer == nullptr || (!bytes.empty() && buffer->GetData() == nullptr)) {
        OS_Debug_Error("NULL Pointer");
        cBasicClass::Detach(buffer);
        return nullptr;
    }
    // An empty vector may have a null data pointer, which must not be passed to memcpy.
    if (!bytes.empty()) std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
    cImageFormat* image = LoadImage_FromMemory(buffer);
    cBasicClass::Detach(buffer);  // the image keeps its own reference
    return image;
}

// ---- transfer sequences ----------------------------------------------------------------

namespace {

inline uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One row of ARGB to '2vuy' (chroma from the first pixel of each pair, rounded).
void RowARGBTo2vuy(uint8_t* d, const uint8_t* s, int32_t pixels) {
    // Pixels go in pairs because two of them share one Cb and Cr. With an odd count the last pixel
    // is not written: 5 pixels produce 8 bytes. Source alpha is ignored.
    for (int32_t x = 0; x + 1 < pixels; x += 2, s += 8, d += 4) {
        // Each 8-bit component moves into the high byte of a 16-bit one, so 255 becomes 65280.
        const OSPixel2vuy p0 = OSPixel_RGBTo2vuy(uint16_t(s[1] << 8), uint16_t(s[2] << 8), uint16_t(s[3] << 8));
        const OSPixel2vuy p1 = OSPixel_RGBTo2vuy(uint16_t(s[5] << 8), uint16_t(s[6] << 8), uint16_t(s[7] << 8));
        d[0] = p0.cb;
        d[1] = p0.y;
        d[2] = p0.cr;
        d[3] = p1.y;
    }
}

// One row of '2vuy' to opaque ARGB (BT.601 video range, 16 fractional bits).
void Row2vuyToARGB(uint8_t* d, const uint8_t* s, int32_t pixels) {
    for (int32_t x = 0; x + 1 < pixels; x += 2, s += 4, d += 8) {
        // Chroma is centred on 128, so a grey pair has cb and cr of 0 and gives equal red, green
        // and blue.
        const int32_t cb = s[0] - 128, cr = s[2] - 128;
        for (int i = 0; i < 2; ++i) {
            // Luma 16 is black and 235 is white: (219 x 76309 + 32768) >> 16 = 255. Values outside
            // that range, such as 255 giving 278, are why the results are clamped.
            const int32_t y = (s[i == 0 ? 1 : 3] - 16) * 76309;
            uint8_t* p = d + i * 4;
            p[0] = 255;
            p[1] = Clamp255((y + 104597 * cr + 32768) >> 16);
            p[2] = Clamp255((y - 25675 * cb - 53279 * cr + 32768) >> 16);
            p[3] = Clamp255((y + 132201 * cb + 32768) >> 16);
        }
    }
}

// A result of 0 marks a format that cannot be transferred; MakeImageSequenceForGWorld refuses it.
int32_t BytesPerPixel(int32_t format) {
    return format == kOSBitmap_PixelFormat_ARGB ? 4 : (format == kOSBitmap_PixelFormat_2vuy ? 2 : 0);
}

}  // namespace

int32_t MakeImageSequenceForGWorld(const OS_GraphicsWorld* source, const OS_GraphicsWorld* destination,
                                   int32_t* frameSize, OS_ImageSequence* sequence) {
    // Cleared before the checks, so a caller that ignores the status finds a null sequence after a
    // failure.
    if (sequence != nullptr) *sequence = nullptr;
    if (source == nullptr || destination == nullptr || frameSize == nullptr || sequence == nullptr)
        return kOSImage_ParamErr;
    const int32_t height = source->bounds.bottom - source->bounds.top;
    // Multiplied in 64 bits so that an oversized frame is detected instead of wrapping. An ARGB
    // frame with 7680 row bytes and 1080 rows gives 8294400; a negative height counts as 0.
    const int64_t size = int64_t{source->rowBytes} * std::max(height, 0);
    if (size > INT32_MAX || BytesPerPixel(source->pixelFormat) == 0 || BytesPerPixel(destination->pixelFormat) == 0)
        return kOSImage_ParamErr;
    *frameSize = static_cast<int32_t>(size);
    // Harmless to the transfer, which advances through source and destination by their own row
    // bytes.
    if (destination->rowBytes != source->rowBytes)
        OS_Debug_Log("MakeImageSequenceForGWorld destinationRowbytes(%d) different from source (%d)",
                     static_cast<int>(destination->rowBytes), static_cast<int>(source->rowBytes));
    auto* record = new (std::nothrow) OS_ImageSequenceRecord{};
    if (record == nullptr) return kOSImage_MemoryFull;
    record->description.version = 2;
    record->description.pixelFormat = source->pixelFormat;
    record->description.width = source->bounds.right - source->bounds.left;
    record->description.height = height;
    record->description.rowBytes = source->rowBytes;
    record->description.fields = 2;
    record->description.fieldDetail = 9;
    // The world is copied, but its baseAddress still points at the caller's pixels. That memory
    // must outlive the sequence, and later changes to the caller's world are not seen.
    record->destination = *destination;
    record->sourceRect = source->bounds;
    record->accuracy = 768;
    record->frameSize = *frameSize;
    *sequence = record;
    return 0;
}

int32_t OS_ImageSequence_DecompressFrame(OS_ImageSequence sequence, const void* data, int32_t size) {
    if (sequence == nullptr || data == nullptr || sequence->destination.baseAddress == nullptr) return kOSImage_ParamErr;
    // A buffer longer than one frame is accepted and the excess ignored; a shorter one would be
    // read past its end.
    if (size < sequence->frameSize) return kOSImage_ParamErr;
    const OS_ImageDescription& from = sequence->description;
    const OS_GraphicsWorld& to = sequence->destination;
    // Nothing is scaled: the area common to both worlds is moved, starting at the top-left pixel.
    const int32_t width = std::min<int32_t>(from.width, to.bounds.right - to.bounds.left);
    const int32_t rows = std::min<int32_t>(from.height, to.bounds.bottom - to.bounds.top);
    // Row bytes limit the width too: a '2vuy' row of 1440 bytes holds 720 pixels, but an ARGB
    // destination row of 2560 bytes takes 640, so 640 are moved.
    const int32_t fromBytes = BytesPerPixel(from.pixelFormat), toBytes = BytesPerPixel(to.pixelFormat);
    // Never past either row.
    const int32_t pixels = std::min({width, from.rowBytes / std::max(fromBytes, 1), to.rowBytes / std::max(toBytes, 1)});
    const auto* s = static_cast<const uint8_t*>(data);
    for (int32_t y = 0; y < rows && pixels > 0; ++y) {
        const uint8_t* sr = s + static_cast<ptrdiff_t>(y) * from.rowBytes;
        uint8_t* dr = to.baseAddress + static_cast<ptrdiff_t>(y) * to.rowBytes;
        // Equal formats are copied byte for byte, alpha included. The converting branches work in
        // pairs and leave the last pixel of an odd width unchanged.
        if (from.pixelFormat == to.pixelFormat)
            std::memcpy(dr, sr, static_cast<size_t>(pixels) * fromBytes);
        else if (from.pixelFormat == kOSBitmap_PixelFormat_ARGB)
            RowARGBTo2vuy(dr, sr, pixels);
        else
            Row2vuyToARGB(dr, sr, pixels);
    }
    return 0;
}

int32_t OS_ImageSequence_End(OS_ImageSequence sequence) {
    // Frees just the record; the destination pixels belong to whoever supplied the world.
    delete sequence;
    return 0;
}
