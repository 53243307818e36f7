/*
 * Turns a surface's memory into a 32-bit image file. The whole file is built in a byte vector,
 * header first and then the pixels from the top row down, and written in one go. Pixels come from
 * the memory copy alone, so whatever a backend drew must have been written back before the call.
 */
#include "platform/d3d9/SurfaceImage.h"

#include <cstdio>
#include <vector>

namespace plat::d3d9
{
namespace
{

void Put16(std::vector<uint8_t>& Out, uint32_t V)
{
    Out.push_back(uint8_t(V));
    Out.push_back(uint8_t(V >> 8));
}

void Put32(std::vector<uint8_t>& Out, uint32_t V)
{
    Put16(Out, V & 0xFFFF);
    Put16(Out, V >> 16);
}

// Only Text is lowered, so Tail has to be given in lower case.
bool EndsWith(const std::string& Text, const char* Tail)
{
    const std::string T(Tail);
    if (Text.size() < T.size())
        return false;
    for (size_t I = 0; I < T.size(); ++I)
    {
        char C = Text[Text.size() - T.size() + I];
        if (C >= 'A' && C <= 'Z')
            C = char(C + 32);
        if (C != T[I])
            return false;
    }
    return true;
}

} // namespace

bool WriteSurfaceImage(const FSurface& Surface, const std::string& Path)
{
    if (!Surface.Info || !Surface.Info->Colour || !Surface.Memory)
        return false;
    const uint32_t W = Surface.Desc.Width, H = Surface.Desc.Height;
    std::vector<uint8_t> File;
    const bool Tga = EndsWith(Path, ".tga");
    if (Tga)
    {
        // Uncompressed true colour, 32 bits, rows from the top (descriptor bit 5).
        const uint8_t Header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(W), uint8_t(W >> 8), uint8_t(H),
                                    uint8_t(H >> 8), 32, 0x28};
        File.assign(Header, Header + 18);
    }
    else
    {
        File.push_back('B');
        File.push_back('M');
        // The pixels start after 14 bytes of file header and 40 of info header; a 2 by 2 image
        // makes 54 + 16 = 70 bytes.
        Put32(File, 54 + W * H * 4);
        Put32(File, 0);
        Put32(File, 54);
        Put32(File, 40);
        Put32(File, W);
        Put32(File, uint32_t(-int32_t(H))); // rows from the top
        Put16(File, 1);
        Put16(File, 32);
        Put32(File, 0);
        Put32(File, W * H * 4);
        Put32(File, 2835);
        Put32(File, 2835);
        Put32(File, 0);
        Put32(File, 0);
    }
    for (uint32_t Y = 0; Y < H; ++Y)
        for (uint32_t X = 0; X < W; ++X)
        {
            FColour C;
            UnpackColour(Surface.Desc.Format, Surface.Memory + size_t(Y) * Surface.Pitch + X * Surface.Info->BlockBytes, C);
            // Four bytes per pixel keep each BMP row a multiple of four, so no row padding is
            // needed.
            Put32(File, ColourToD3D(C));
        }
    std::FILE* Out = std::fopen(Path.c_str(), "wb");
    if (!Out)
        return false;
    const bool Written = std::fwrite(File.data(), 1, File.size(), Out) == File.size();
    // The file is closed even after a short write, and a failing close counts as failure because
    // buffered data may be lost there.
    return std::fclose(Out) == 0 && Written;
}

} // namespace plat::d3d9
