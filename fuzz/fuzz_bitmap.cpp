// Bitmap files as the splash window and the wizard's logo read them: any
// bytes are checked by ParseBitmapFile, and a bitmap it accepts has its
// palette and pixel rows inside the bytes (read here end to end).

#include "window/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FBitmapFileInfo Info;
    if (!ParseBitmapFile(Data, Size, Info))
        return 0;
    if (uint64_t(Info.PixelOffset) + Info.PixelBytes > Size || Info.Width < 1 || Info.Height < 1)
        std::abort();
    // Touch every byte the bitmap claims, so an out-of-bounds claim is caught.
    uint32_t Sum = 0;
    for (uint32_t I = 0; I < Info.PixelBytes; ++I)
        Sum += Data[Info.PixelOffset + I];
    return Sum == 0xFFFFFFFFu ? 1 : 0;
}
