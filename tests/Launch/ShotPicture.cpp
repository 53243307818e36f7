#include "ShotPicture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

double BitmapLitShare(const std::filesystem::path& File, int32_t Width, int32_t Height)
{
    std::ifstream In(File, std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    auto Read32 = [&](size_t At)
    {
        return At + 4 <= Bytes.size() ? uint32_t(uint8_t(Bytes[At])) | uint32_t(uint8_t(Bytes[At + 1])) << 8 |
                                            uint32_t(uint8_t(Bytes[At + 2])) << 16 |
                                            uint32_t(uint8_t(Bytes[At + 3])) << 24
                                      : 0u;
    };
    if (Bytes.size() < 54 || Bytes[0] != 'B' || Bytes[1] != 'M')
        return -1.0;
    const size_t Offset = Read32(10);
    const int32_t W = int32_t(Read32(18)), H = int32_t(Read32(22));
    const uint32_t Bits = uint32_t(uint8_t(Bytes[28])) | uint32_t(uint8_t(Bytes[29])) << 8;
    if (W != Width || (H != Height && H != -Height) || (Bits != 24 && Bits != 32))
        return -1.0;
    const size_t Pixel = Bits / 8, Stride = (size_t(W) * Pixel + 3) & ~size_t(3);
    if (Offset + Stride * size_t(Height) > Bytes.size())
        return -1.0;
    size_t Lit = 0;
    for (int32_t Y = 0; Y < Height; ++Y)
        for (int32_t X = 0; X < W; ++X)
        {
            const size_t At = Offset + size_t(Y) * Stride + size_t(X) * Pixel;
            if (uint8_t(Bytes[At]) > 16 || uint8_t(Bytes[At + 1]) > 16 || uint8_t(Bytes[At + 2]) > 16)
                ++Lit;
        }
    return double(Lit) / double(size_t(W) * size_t(Height));
}

FDriverLeakSuppressions::FDriverLeakSuppressions(const std::filesystem::path& Folder)
{
    const std::filesystem::path File = Folder / "driver_leaks.supp";
    std::ofstream(File) << "leak:libEGL\nleak:libEGL_mesa\nleak:libGLX\nleak:libGLdispatch\nleak:swrast_dri\n"
                           "leak:libgallium\nleak:libLLVM\nleak:libglapi\nleak:libdrm\n";
    if (const char* Saved = std::getenv("LSAN_OPTIONS"))
    {
        HadOptions = true;
        SavedOptions = Saved;
    }
    const std::string Options = (HadOptions ? SavedOptions + ":" : std::string()) + "suppressions=" + File.string();
    setenv("LSAN_OPTIONS", Options.c_str(), 1);
}

FDriverLeakSuppressions::~FDriverLeakSuppressions()
{
    if (HadOptions)
        setenv("LSAN_OPTIONS", SavedOptions.c_str(), 1);
    else
        unsetenv("LSAN_OPTIONS");
}
