#pragma once
// The video value types shared by the output devices, the output node and the C interface.
#include <stdint.h>

typedef int32_t OS_Video_PixelFormat;      // 1 = '2vuy' (8-bit 4:2:2 Y'CbCr), 2 = 'raw ' (32-bit ARGB)
typedef int32_t OS_Video_RefreshRate;      // thousandths of a hertz (25 Hz = 25000)
typedef int32_t OS_Video_DisplayType;      // always 1
typedef int32_t OS_Video_FieldOrder;       // 0 automatic, 1 progressive, 2 upper first, 3 lower first, 4 reversed
typedef int32_t OS_Video_AlphaKeyingMode;  // 0 and -1: keyer off; 3: external key

enum {
    kOS_Video_PixelFormat_2vuy = 1,
    kOS_Video_PixelFormat_ARGB = 2,
};
