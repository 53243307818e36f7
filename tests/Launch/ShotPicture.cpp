/*
 * Reads bitmap screenshots into memory and reduces them to a few numbers, and separately adjusts
 * the leak checker's options for child processes. Both picture measurements decode the file
 * through one reader, which checks the header and size before touching any pixel and hands back
 * rows from the top down. A rejected file gives an invalid summary or -1, so a caller can tell it
 * from a black picture. The suppression object changes the process environment for its lifetime
 * and puts the former value back when destroyed.
 */
#include "ShotPicture.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>
#include <fstream>
#include <iterator>

namespace
{
// The pixels of a 24- or 32-bit bitmap of the size, the top row first
// whichever way the file stores its rows; false otherwise.
bool ReadBitmapRgb(const std::filesystem::path& File, int32_t Width, int32_t Height, std::vector<FShotRgb>& Out)
{
    std::ifstream In(File, std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // Assembles little-endian bytes through uint8_t, so a negative char cannot smear its sign over
    // the higher bits. A read past the end gives 0.
    auto Read32 = [&](size_t At)
    {
        return At + 4 <= Bytes.size() ? uint32_t(uint8_t(Bytes[At])) | uint32_t(uint8_t(Bytes[At + 1])) << 8 |
                                            uint32_t(uint8_t(Bytes[At + 2])) << 16 |
                                            uint32_t(uint8_t(Bytes[At + 3])) << 24
                                      : 0u;
    };
    if (Width <= 0 || Height <= 0 || Bytes.size() < 54 || Bytes[0] != 'B' || Bytes[1] != 'M')
        return false;
    const size_t Offset = Read32(10);
    const int32_t W = int32_t(Read32(18)), H = int32_t(Read32(22));
    const uint32_t Bits = uint32_t(uint8_t(Bytes[28])) | uint32_t(uint8_t(Bytes[29])) << 8;
    // A negative stored height marks rows kept top first, so either sign of the expected height is
    // accepted.
    if (W != Width || (H != Height && H != -Height) || (Bits != 24 && Bits != 32))
        return false;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3)
    // & ~3 gives 16.
    const size_t Pixel = Bits / 8, Stride = (size_t(W) * Pixel + 3) & ~size_t(3);
    // Offset is tested first, because the unsigned subtraction after it would wrap if Offset
    // exceeded the file size.
    if (Offset > Bytes.size() || Stride * size_t(Height) > Bytes.size() - Offset)
        return false;
    Out.clear();
    Out.reserve(size_t(W) * size_t(Height));
    // A positive height stores the bottom row first.
    for (int32_t Row = 0; Row < Height; ++Row)
        for (int32_t X = 0; X < W; ++X)
        {
            const int32_t Y = H > 0 ? Height - 1 - Row : Row;
            const size_t At = Offset + size_t(Y) * Stride + size_t(X) * Pixel;
            // The file stores blue, green, red, hence the reversed indexes; a fourth byte is
            // ignored.
            Out.push_back({uint8_t(Bytes[At + 2]), uint8_t(Bytes[At + 1]), uint8_t(Bytes[At])});
        }
    return true;
}

bool IsLit(const FShotRgb& P)
{
    return P.R > 16 || P.G > 16 || P.B > 16;
}

// Whether a lit pixel has the colour's hue: the same shares of red and
// green in the sum of its channels, within ShadeTolerance.
bool IsShadeOf(const FShotRgb& P, const FShotRgb& C)
{
    const double PSum = double(P.R) + double(P.G) + double(P.B);
    const double CSum = double(C.R) + double(C.G) + double(C.B);
    // Keeps both divisors above zero. Blue needs no test of its own, since the three shares add up
    // to 1: (100, 50, 50) matches (200, 100, 100), both having shares 0.5 and 0.25.
    if (!IsLit(P) || CSum <= 0.0)
        return false;
    return std::abs(double(P.R) / PSum - double(C.R) / CSum) <= ShadeTolerance &&
           std::abs(double(P.G) / PSum - double(C.G) / CSum) <= ShadeTolerance;
}
} // namespace

double BitmapLitShare(const std::filesystem::path& File, int32_t Width, int32_t Height)
{
    const FShotSummary Summary = SummarizeBitmap(File, Width, Height, {}, 0);
    return Summary.Valid ? Summary.LitShare : -1.0;
}

FShotSummary SummarizeBitmap(const std::filesystem::path& File, int32_t Width, int32_t Height,
                             std::initializer_list<FShotRgb> Colours, int32_t Tolerance)
{
    FShotSummary Summary;
    std::vector<FShotRgb> Pixels;
    if (!ReadBitmapRgb(File, Width, Height, Pixels) || Pixels.empty())
        return Summary;
    Summary.Valid = true;
    std::unordered_map<uint32_t, size_t> Counts;
    size_t Lit = 0, Near = 0, Shades = 0;
    for (const FShotRgb& P : Pixels)
    {
        Lit += IsLit(P) ? 1 : 0;
        ++Counts[uint32_t(P.R) << 16 | uint32_t(P.G) << 8 | P.B];
        // Stops at the first match, so a pixel near several colours counts once. The same pixel
        // may still count in both Shades and Near.
        for (const FShotRgb& C : Colours)
            if (IsShadeOf(P, C))
            {
                ++Shades;
                break;
            }
        for (const FShotRgb& C : Colours)
            if (std::abs(int32_t(P.R) - C.R) <= Tolerance && std::abs(int32_t(P.G) - C.G) <= Tolerance &&
                std::abs(int32_t(P.B) - C.B) <= Tolerance)
            {
                ++Near;
                break;
            }
    }
    size_t Largest = 0;
    for (const auto& Entry : Counts)
        Largest = std::max(Largest, Entry.second);
    // Every share is taken of all pixels, the shades too, not of the lit ones alone.
    const double All = double(Pixels.size());
    Summary.LitShare = double(Lit) / All;
    Summary.LargestColourShare = double(Largest) / All;
    Summary.NearColoursShare = double(Near) / All;
    Summary.ShadesShare = double(Shades) / All;
    return Summary;
}

double BitmapRegionBrightness(const std::filesystem::path& File, int32_t Width, int32_t Height, int32_t Left,
                              int32_t Top, int32_t Right, int32_t Bottom)
{
    std::vector<FShotRgb> Pixels;
    // The rectangle is clipped to the picture, and the mean divides by the clipped area: Left -5
    // and Right 10 average 10 columns.
    Left = std::max(Left, 0);
    Top = std::max(Top, 0);
    Right = std::min(Right, Width);
    Bottom = std::min(Bottom, Height);
    if (Left >= Right || Top >= Bottom || !ReadBitmapRgb(File, Width, Height, Pixels))
        return -1.0;
    double Sum = 0.0;
    for (int32_t Y = Top; Y < Bottom; ++Y)
        for (int32_t X = Left; X < Right; ++X)
        {
            const FShotRgb& P = Pixels[size_t(Y) * size_t(Width) + size_t(X)];
            Sum += (double(P.R) + double(P.G) + double(P.B)) / 3.0;
        }
    return Sum / (double(Right - Left) * double(Bottom - Top));
}

FDriverLeakSuppressions::FDriverLeakSuppressions(const std::filesystem::path& Folder)
{
    const std::filesystem::path File = Folder / "driver_leaks.supp";
    // The temporary stream closes at the end of this statement, so the list is on disk before the
    // variable names it.
    std::ofstream(File) << "leak:libEGL\nleak:libEGL_mesa\nleak:libGLX\nleak:libGLdispatch\nleak:swrast_dri\n"
                           "leak:libgallium\nleak:libLLVM\nleak:libglapi\nleak:libdrm\n";
    if (const char* Saved = std::getenv("LSAN_OPTIONS"))
    {
        // Tells a variable set to an empty string from an unset one, which the destructor must
        // restore differently.
        HadOptions = true;
        SavedOptions = Saved;
    }
    // Earlier options stay in front, joined by the colon that separates sanitizer options.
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
