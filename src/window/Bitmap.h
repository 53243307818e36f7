#pragma once
// Windows bitmap files for the splash window and the wizard's logo.

#include "core/Array.h"

#include <cstddef>
#include <cstdint>

// What a bitmap file holds, after its headers were checked.
struct FBitmapFileInfo
{
    int32_t Width = 0;
    int32_t Height = 0; // rows; the file may store them bottom-up or top-down
    int32_t BitsPerPixel = 0;
    uint32_t PixelOffset = 0; // where the pixel rows start in the file
    uint32_t PixelBytes = 0;  // the bytes the rows take
    uint32_t PaletteEntries = 0;
};

// Checks a bitmap file's bytes: the "BM" file header, an info header of at
// least 40 bytes inside the file, a width and height of 1 to 16,384, a
// supported depth (1, 4, 8, 24 or 32 bits, no compression), a palette and
// pixel rows that lie inside the file. False (and Error set) otherwise.
bool ParseBitmapFile(const uint8_t* Bytes, size_t Count, FBitmapFileInfo& Out, const char16_t** Error = nullptr);

// Reads the file and makes a bitmap of it; 0 when the file cannot be read or
// is not a bitmap this program takes (the reason goes to the log). Width and
// Height receive the bitmap's size (0 without one).
uintptr_t LoadBitmapFile(const char16_t* Path, int32_t& Width, int32_t& Height);
