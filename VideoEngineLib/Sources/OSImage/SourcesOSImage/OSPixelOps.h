#pragma once
// Pixel routines of the engine's surfaces: fills, copies and alpha composition over ARGB
// (4 bytes a pixel, memory order A, R, G, B, straight alpha) and '2vuy' (8-bit 4:2:2, byte
// order Cb, Y0, Cr, Y1 for each pixel pair).
//
// Every routine takes the data pointer(s) already offset to the cell, the row bytes, the area's
// position (pixels, lines) and size, and returns 0 or kOSPixel_GeometryRefused. The block
// routines (fills and '2vuy' routines) need 16-byte aligned data and row bytes and positions and
// widths on 16-byte block boundaries, as each describes; none of them reads or writes outside
// the rows it is given: negative positions and areas wider than the row are refused as well.
// The ARGB blend takes any geometry.
//
// Each routine exists as a scalar reference and in SSE2 and AVX2 forms that give the same
// bytes; the unsuffixed entry points use the best form the processor supports.
#include <cstddef>
#include <cstdint>

enum : int32_t { kOSPixel_GeometryRefused = 33503 };

// ARGB fill: x and width multiples of 4 pixels (one 16-byte block). Every pixel of the area
// becomes the high bytes of alpha, red, green, blue.
typedef int32_t (*ARGB_FillProc)(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width,
                                 int32_t height, uint16_t alpha, uint16_t red, uint16_t green, uint16_t blue);
// '2vuy' fill: x and width multiples of 8 pixels, width at least 8. Every pixel pair becomes
// Cb, Y, Cr, Y of the colour (see OSPixel_RGBTo2vuy).
typedef int32_t (*TwoVUY_FillProc)(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width,
                                   int32_t height, uint16_t red, uint16_t green, uint16_t blue);
// '2vuy' copy: destination x, source x and width multiples of 8 pixels.
typedef int32_t (*TwoVUY_CopyFromProc)(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                                       int32_t sourceRowBytes, int32_t destinationX, int32_t destinationY,
                                       int32_t sourceX, int32_t sourceY, int32_t width, int32_t height);
// ARGB over '2vuy': destination x a multiple of 4, source x and width multiples of 8 pixels.
// For each source pair the converted values are blended into the destination bytes with
// a = clamp(A - alphaOffset, 0, 255) of the pair's first pixel (Cb, Y0, Cr) and second (Y1):
// d + (s - d) x a / 255, truncated toward zero.
typedef int32_t (*TwoVUY_ARGBAlphaCopyProc)(uint8_t* destination, const uint8_t* source,
                                            int32_t destinationRowBytes, int32_t sourceRowBytes,
                                            int32_t alphaOffset, int32_t destinationX, int32_t destinationY,
                                            int32_t sourceX, int32_t sourceY, int32_t width, int32_t height);
// ARGB over ARGB, straight alpha, source on top, result in the destination. Exact where it
// matters: a source alpha of 0 leaves the destination pixel as it is; a source alpha of 255
// or a destination alpha of 0 (with a visible source) gives the source pixel. Elsewhere the
// result is within 1 of  alpha = As + Ad (1 - As),  colour = (Cs As + Cd Ad (1 - As)) / alpha.
typedef int32_t (*ARGB_AlphaBlendProc)(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                                       int32_t sourceRowBytes, int32_t destinationX, int32_t destinationY,
                                       int32_t sourceX, int32_t sourceY, int32_t width, int32_t height);

enum class OSPixelISA { kScalar, kSSE2, kAVX2 };

struct OSPixelRoutines {
    const char* name;
    ARGB_FillProc argbFill;
    TwoVUY_FillProc twoVUYFill;
    TwoVUY_CopyFromProc twoVUYCopyFrom;
    TwoVUY_ARGBAlphaCopyProc twoVUYAlphaCopy;
    ARGB_AlphaBlendProc argbAlphaBlend;
};

// The routines of one instruction set, or nullptr when this processor lacks it.
const OSPixelRoutines* OSPixel_Routines(OSPixelISA isa);
// The best instruction set this processor supports (decided once).
OSPixelISA OSPixel_BestISA();

// The entry points the surfaces install: the best available form of each routine.
int32_t ARGB_Fill_SSE(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint16_t alpha, uint16_t red, uint16_t green, uint16_t blue);
int32_t TwoVUY_Fill_SSE(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint16_t red, uint16_t green, uint16_t blue);
int32_t TwoVUY_CopyFrom_SSE(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                            int32_t sourceRowBytes, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                            int32_t sourceY, int32_t width, int32_t height);
int32_t TwoVUY_ARGBAlphaCopy_SSE(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                                 int32_t sourceRowBytes, int32_t alphaOffset, int32_t destinationX,
                                 int32_t destinationY, int32_t sourceX, int32_t sourceY, int32_t width,
                                 int32_t height);
int32_t ARGB_AlphaBlend(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                        int32_t sourceRowBytes, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                        int32_t sourceY, int32_t width, int32_t height);

// Byte copy of an ARGB area, row by row; overlapping areas of one buffer are handled.
// Refused only for negative positions or areas wider than a row.
int32_t ARGB_CopyRows(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                      int32_t sourceRowBytes, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                      int32_t sourceY, int32_t width, int32_t height);
// Paints an ARGB area of any geometry with an opaque colour (the fallback of a refused fill).
int32_t ARGB_Paint(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint16_t red, uint16_t green, uint16_t blue);

// The '2vuy' values of a fill colour, from the high bytes of the 16-bit components (rounded).
struct OSPixel2vuy {
    uint8_t cb, y, cr;
};
OSPixel2vuy OSPixel_RGBTo2vuy(uint16_t red, uint16_t green, uint16_t blue);
