// DDS and TGA files as textures are loaded from them: any bytes are checked
// by DecodeImage, and an image it accepts has every level's texels present
// in full (read here end to end, and decoded for the compressed formats).

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/ImageFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace plat::d3d9;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FImage Image;
    std::string Error;
    if (!DecodeImage(Data, Size, Image, Error))
        return 0;
    const FFormatInfo* Info = FindFormatInfo(Image.Format);
    if (!Info || Image.Levels.empty())
        std::abort();
    uint32_t Sum = 0;
    for (const FImageLevel& Level : Image.Levels)
    {
        if (Level.Texels.size() != FormatSurfaceBytes(*Info, Level.Width, Level.Height))
            std::abort();
        for (uint8_t Byte : Level.Texels)
            Sum += Byte;
        if (IsBlockFormat(*Info))
        {
            FColour Block[16];
            for (size_t At = 0; At + Info->BlockBytes <= Level.Texels.size(); At += Info->BlockBytes)
                DecodeColourBlock(Image.Format, Level.Texels.data() + At, Block);
        }
    }
    return Sum == 0xFFFFFFFFu ? 1 : 0;
}
