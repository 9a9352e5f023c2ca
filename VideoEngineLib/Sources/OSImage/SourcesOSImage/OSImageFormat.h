#pragma once
// Still images (the logo files: PNG, TGA, PSD) read into ARGB surfaces, the rectangle of an
// image that is not fully transparent, and the transfer sequences that move a surface into an
// output card's frame buffer.
#include <cstdint>

#include "OSBitmapSurface.h"
#include "OSGeometry.h"
#include "cBasicClass.h"

class cSharedBuffer;

// Status codes of the still images.
enum : int32_t {
    kOSImage_MemoryFull = -41,         // no memory for the data or the picture
    kOSImage_ParamErr = -50,
    kOSImage_NoImporter = -2018,       // no reader accepts the data
    kOSImage_BadData = -8969,          // the reader accepted the header but not the picture
};

class cImageFormat : public cBasicClass {
public:
    ~cImageFormat() override;

    virtual int32_t ReadHeader() = 0;
    virtual int32_t DeleteParser() = 0;
    virtual int32_t Create_ARGB() = 0;
    // Draws the image into a surface within the rectangle (scaled to it), while no ARGB bitmap
    // has been made and a reader is open.
    virtual int32_t Draw(cBitmapSurface* port, const OS_Rect& rect) = 0;

    // ReadHeader, then DeleteParser; returns what ReadHeader returned.
    int32_t TryFormat();
    // The bounding rectangle of the ARGB bitmap's pixels whose alpha is not 0; with `exclusive`
    // bottom and right are one past the last row and column and the rectangle is aligned by the
    // bitmap's OptimizeRect. {0, 0, 0, 0} when nothing shows or without a bitmap. Returns 0.
    int32_t CalculateEnclosingRect(OS_Rect& rect, bool exclusive) const;

    int16_t GetNaturalWidth() const { return fNaturalWidth; }
    int16_t GetNaturalHeight() const { return fNaturalHeight; }
    int16_t GetWantedWidth() const { return fWantedWidth; }
    int16_t GetWantedHeight() const { return fWantedHeight; }
    void SetWantedSize(int16_t width, int16_t height) {
        fWantedWidth = width;
        fWantedHeight = height;
    }
    bool HasAlpha() const { return fHasAlpha; }
    bool GetScaleToFit() const { return fScaleToFit != 0; }
    void SetScaleToFit(bool scale) { fScaleToFit = scale ? 1 : 0; }
    // At natural size the image is centred in its bitmap, whose width is rounded up to 16;
    // placed at the origin it keeps its own pixel coordinates (a logo drawn from the top-left
    // corner of the picture) and the rounding columns are on its right.
    bool GetPlaceAtOrigin() const { return fPlaceAtOrigin; }
    void SetPlaceAtOrigin(bool atOrigin) { fPlaceAtOrigin = atOrigin; }
    uint8_t GetUserByte() const { return fUserByte; }
    void SetUserByte(uint8_t value) { fUserByte = value; }
    cSharedBuffer* GetSourceData() const { return fSourceData; }
    cARGBBitmapSurface* GetARGBBitmap() const { return fARGBBitmap; }
    c2VUYBitmapSurface* Get2VUYBitmap() const { return f2VUYBitmap; }

protected:
    explicit cImageFormat(cSharedBuffer* sourceData);

    cSharedBuffer* fSourceData = nullptr;      // attached; dropped once the image is drawn
    int16_t fNaturalWidth = 0;
    int16_t fNaturalHeight = 0;
    int16_t fWantedWidth = 0;                  // 0 = the natural size
    int16_t fWantedHeight = 0;
    bool fHasAlpha = false;                    // the image's depth is 32
    cARGBBitmapSurface* fARGBBitmap = nullptr;  // attached
    c2VUYBitmapSurface* f2VUYBitmap = nullptr;  // attached; never made in this system
    uint8_t fScaleToFit = 0;                   // draw over the whole bitmap, not at natural size
    uint8_t fUserByte = 0;                     // callers may set it; nothing reads it
    bool fPlaceAtOrigin = false;               // at natural size: drawn at (0, 0), not centred
};

// The image format over the platform's still-image reader (PNG, TGA, PSD).
class cQTImageFormat : public cImageFormat {
public:
    explicit cQTImageFormat(cSharedBuffer* sourceData);
    ~cQTImageFormat() override;

    int32_t ReadHeader() override;
    int32_t DeleteParser() override { return 0; }
    int32_t Create_ARGB() override;
    int32_t Draw(cBitmapSurface* port, const OS_Rect& rect) override;

    bool HasImporter() const { return fImporterOpen; }

private:
    // The bodies of the three; the public forms turn anything raised inside into a status.
    int32_t ReadHeaderOf();
    int32_t Create_ARGBOf();
    int32_t DrawOf(cBitmapSurface* port, const OS_Rect& rect);
    void CloseImporter() { fImporterOpen = false; }
    bool fImporterOpen = false;  // the header was read and accepted
};

// An image over the shared buffer (attached), or nullptr when no reader accepts it. An empty
// buffer gives an image without a reader and without a bitmap.
cImageFormat* LoadImage_FromMemory(cSharedBuffer* buffer);
// Reads a whole regular file (at most 256 MiB) and loads it; nullptr on any failure.
cImageFormat* LoadImage_FilePath(const char* path);

// A transfer sequence: moves the pixels of a source world (one frame of frameSize bytes)
// into a destination world, converting between '2vuy' and ARGB when the formats differ.
struct OS_ImageDescription {
    int32_t version;       // 2
    int32_t pixelFormat;   // of the source
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    uint8_t fields;        // 2
    uint8_t fieldDetail;   // 9
};

struct OS_ImageSequenceRecord {
    OS_ImageDescription description;
    OS_GraphicsWorld destination;
    OS_Rect sourceRect;
    int32_t accuracy;      // 768, high quality
    int32_t frameSize;
};
typedef OS_ImageSequenceRecord* OS_ImageSequence;

// Builds the sequence from the source world to the destination world; the frame size is the
// source's row bytes x its height. Different row bytes are logged and accepted.
int32_t MakeImageSequenceForGWorld(const OS_GraphicsWorld* source, const OS_GraphicsWorld* destination,
                                   int32_t* frameSize, OS_ImageSequence* sequence);
// Moves one frame (the source pixels, `size` bytes) into the destination world.
int32_t OS_ImageSequence_DecompressFrame(OS_ImageSequence sequence, const void* data, int32_t size);
// Ends a sequence (null is ignored).
int32_t OS_ImageSequence_End(OS_ImageSequence sequence);
