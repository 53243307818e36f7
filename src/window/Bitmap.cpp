/*
 * Checks a Windows bitmap file held in memory and makes a bitmap object from its pixel rows.
 * LoadBitmapFile reads the file, ParseBitmapFile proves that the headers, palette and rows lie
 * inside it, and only then do the pixels go to the platform layer. The parser fills Out as its
 * last step, so a refused file leaves Out as it was.
 */
#include "window/Bitmap.h"

#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "platform/win32/Gdi.h"

namespace
{

// Builds the value byte by byte, so it needs neither an aligned address nor a little-endian
// machine. The caller must have checked that four bytes are there.
uint32_t ReadU32(const uint8_t* At)
{
    return uint32_t(At[0]) | (uint32_t(At[1]) << 8) | (uint32_t(At[2]) << 16) | (uint32_t(At[3]) << 24);
}

uint16_t ReadU16(const uint8_t* At)
{
    return uint16_t(At[0] | (At[1] << 8));
}

constexpr size_t FileHeaderBytes = 14;
constexpr size_t InfoHeaderBytes = 40;
constexpr int32_t MaxSide = 16384;

bool Fail(const char16_t** Error, const char16_t* Reason)
{
    if (Error)
        *Error = Reason;
    return false;
}

} // namespace

bool ParseBitmapFile(const uint8_t* Bytes, size_t Count, FBitmapFileInfo& Out, const char16_t** Error)
{
    if (!Bytes || Count < FileHeaderBytes + InfoHeaderBytes)
        return Fail(Error, u"shorter than its headers");
    if (Bytes[0] != 'B' || Bytes[1] != 'M')
        return Fail(Error, u"not a bitmap file");
    const uint32_t PixelOffset = ReadU32(Bytes + 10);
    const uint8_t* Info = Bytes + FileHeaderBytes;
    const uint32_t InfoSize = ReadU32(Info);
    // Count is at least 54 here, so the subtraction cannot wrap.
    if (InfoSize < InfoHeaderBytes || InfoSize > Count - FileHeaderBytes)
        return Fail(Error, u"bad info header size");
    const int32_t Width = int32_t(ReadU32(Info + 4));
    const int32_t RawHeight = int32_t(ReadU32(Info + 8));
    const uint16_t Planes = ReadU16(Info + 12);
    const uint16_t Bits = ReadU16(Info + 14);
    const uint32_t Compression = ReadU32(Info + 16);
    const uint32_t ColorsUsed = ReadU32(Info + 32);
    // INT32_MIN has no positive counterpart in 32 bits, so the negation below would overflow.
    if (RawHeight == INT32_MIN)
        return Fail(Error, u"bad height");
    const int32_t Height = RawHeight < 0 ? -RawHeight : RawHeight;
    if (Width < 1 || Width > MaxSide || Height < 1 || Height > MaxSide)
        return Fail(Error, u"bad size");
    if (Planes != 1 || Compression != 0)
        return Fail(Error, u"compressed or multi-plane bitmaps are not supported");
    if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32)
        return Fail(Error, u"unsupported bit depth");
    // A palette bitmap carries its colours (all 2^bits of them unless the
    // header counts fewer).
    uint32_t PaletteEntries = 0;
    if (Bits <= 8)
    {
        PaletteEntries = ColorsUsed ? ColorsUsed : (1u << Bits);
        if (PaletteEntries > (1u << Bits))
            return Fail(Error, u"palette larger than the depth allows");
    }
    // Summed in 64 bits so that a huge header size cannot wrap. With a 40-byte info header and 256
    // colours the palette ends at 14 + 40 + 1024 = 1078.
    const uint64_t PaletteEnd = FileHeaderBytes + uint64_t(InfoSize) + uint64_t(PaletteEntries) * 4;
    if (PaletteEnd > Count)
        return Fail(Error, u"palette runs past the end of the file");
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
    // words or 16 bytes.
    const uint64_t RowBytes = ((uint64_t(Width) * Bits + 31) / 32) * 4;
    const uint64_t PixelBytes = RowBytes * uint64_t(Height);
    if (PixelOffset < PaletteEnd || uint64_t(PixelOffset) + PixelBytes > Count)
        return Fail(Error, u"pixel rows lie outside the file");
    Out.Width = Width;
    Out.Height = Height;
    Out.BitsPerPixel = Bits;
    Out.PixelOffset = PixelOffset;
    // The cast loses nothing: the largest accepted bitmap takes 16384 * 16384 * 4 bytes, which is
    // 2^30.
    Out.PixelBytes = uint32_t(PixelBytes);
    Out.PaletteEntries = PaletteEntries;
    return true;
}

uintptr_t LoadBitmapFile(const char16_t* Path, int32_t& Width, int32_t& Height)
{
    Width = Height = 0;
    TArray<uint8_t> Bytes;
    if (!Path || !ReadFileToByteArray(Bytes, GFileService, Path))
        return 0;
    FBitmapFileInfo Info;
    const char16_t* Error = nullptr;
    if (!ParseBitmapFile(Bytes.GetData(), size_t(Bytes.Num()), Info, &Error))
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Bitmap %s refused: %s", Path, Error ? Error : u"");
        return 0;
    }
    const uintptr_t Bitmap = plat::CreateBitmapFromPixels(Info.Width, Info.Height, Info.BitsPerPixel,
                                                          Bytes.GetData() + Info.PixelOffset, Info.PixelBytes);
    if (Bitmap)
    {
        Width = Info.Width;
        Height = Info.Height;
    }
    return Bitmap;
}
