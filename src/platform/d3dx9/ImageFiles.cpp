/*
 * Turns the bytes of a DDS or TGA file in memory into an FImage: a format, a size and a list of
 * levels that each own their texels. DecodeImage picks the decoder from the first four bytes. The
 * DDS path maps the file's channel masks or code to a Direct3D format, then copies the stored
 * faces and mip levels unchanged. The TGA path first gathers the texels into one flat buffer,
 * expanding runs if needed, then writes a single level with the top row first. Both return false
 * with a reason in Error, and both compare sizes with the bytes left before copying.
 */
#include "platform/d3dx9/ImageFiles.h"

#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <cstring>

namespace plat::d3d9
{
namespace
{

// Largest width or height accepted. It keeps the later products small: a row of 16384 four-byte
// texels is 65536 bytes.
constexpr uint32_t MaxImageSize = 16384;

// Reads byte by byte, so P needs no alignment and the host's byte order does not matter: 7C 00 00
// 00 gives 124. The casts come before the shifts so that a high top byte does not shift into the
// sign bit of an int.
uint32_t Read32(const uint8_t* P)
{
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

uint16_t Read16(const uint8_t* P)
{
    return uint16_t(P[0] | (P[1] << 8));
}

// The format a DDS pixel format names; unknown for one this layer does not load.
D3DFORMAT DdsFormat(const uint8_t* Pf)
{
    const uint32_t Flags = Read32(Pf + 4), FourCC = Read32(Pf + 8), Bits = Read32(Pf + 12);
    const uint32_t R = Read32(Pf + 16), G = Read32(Pf + 20), B = Read32(Pf + 24), A = Read32(Pf + 28);
    const bool Alpha = (Flags & 0x1) != 0;
    // The flag groups are tried in order and the first one set decides, so a code wins over any
    // masks stored beside it.
    if (Flags & 0x4)
    {
        switch (FourCC)
        {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return D3DFORMAT(FourCC);
        // Formats without masks are stored by their Direct3D number.
        case D3DFMT_A16B16G16R16:
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F: return D3DFORMAT(FourCC);
        default: return D3DFMT_UNKNOWN;
        }
    }
    if (Flags & 0x40)
    {
        // The alpha variant needs both the alpha flag and the exact mask. With either missing, the
        // texels load as the X format of the same layout and the top byte is ignored.
        if (Bits == 32 && R == 0xFF0000 && G == 0xFF00 && B == 0xFF)
            return Alpha && A == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        if (Bits == 32 && R == 0xFF && G == 0xFF00 && B == 0xFF0000)
            return Alpha && A == 0xFF000000u ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
        if (Bits == 32 && R == 0xFFFF && G == 0xFFFF0000u)
            return D3DFMT_G16R16;
        if (Bits == 24 && R == 0xFF0000 && G == 0xFF00 && B == 0xFF)
            return D3DFMT_R8G8B8;
        if (Bits == 16 && R == 0xF800 && G == 0x7E0 && B == 0x1F)
            return D3DFMT_R5G6B5;
        if (Bits == 16 && R == 0x7C00 && G == 0x3E0 && B == 0x1F)
            return Alpha && A == 0x8000 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        if (Bits == 16 && R == 0xF00 && G == 0xF0 && B == 0xF)
            return Alpha && A == 0xF000 ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
        return D3DFMT_UNKNOWN;
    }
    if (Flags & 0x20000)
    {
        if (Bits == 8 && R == 0xFF)
            return D3DFMT_L8;
        if (Bits == 16 && R == 0xFF && Alpha && A == 0xFF00)
            return D3DFMT_A8L8;
        if (Bits == 16 && R == 0xFFFF)
            return D3DFMT_L16;
        return D3DFMT_UNKNOWN;
    }
    if ((Flags & 0x2) && Bits == 8 && A == 0xFF)
        return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}

// Counts the levels down to 1 x 1, halving both sides and holding the shorter one at 1. 256 x 64
// gives 9: eight halvings of 256, plus the full-size level.
uint32_t FullMipCount(uint32_t Width, uint32_t Height)
{
    uint32_t Levels = 1;
    while (Width > 1 || Height > 1)
        Width = std::max(Width / 2, 1u), Height = std::max(Height / 2, 1u), ++Levels;
    return Levels;
}

} // namespace

// Checks the whole header before copying any texels. Levels are stored face by face, each face
// with its full mip chain, so level L of a face sits at Face * MipLevels + L; with 3 levels, face
// 2 level 1 is entry 7.
bool DecodeDds(const uint8_t* Data, size_t Size, FImage& Out, std::string& Error)
{
    Out = FImage();
    if (Size < 128 || std::memcmp(Data, "DDS ", 4) != 0 || Read32(Data + 4) != 124 || Read32(Data + 76) != 32)
    {
        Error = "not a DDS file (or its header is short)";
        return false;
    }
    // Offsets from here on count from the header, after the four-byte magic, so H + 72 is the same
    // pixel format block whose size field was checked at Data + 76.
    const uint8_t* H = Data + 4;
    const uint32_t Flags = Read32(H + 4), Height = Read32(H + 8), Width = Read32(H + 12);
    const uint32_t Pitch = Read32(H + 16), Caps2 = Read32(H + 108);
    uint32_t Mips = (Flags & 0x20000) ? Read32(H + 24) : 1;
    if (Mips == 0)
        Mips = 1;
    if (!Width || !Height || Width > MaxImageSize || Height > MaxImageSize)
    {
        Error = "DDS size " + std::to_string(Width) + " x " + std::to_string(Height) + " out of range";
        return false;
    }
    // Must follow the size check. It also bounds the shifts in the copy loop: a side of 16384
    // allows 15 levels at most, so L stays far below 32.
    if (Mips > FullMipCount(Width, Height))
    {
        Error = "DDS claims " + std::to_string(Mips) + " mip levels for " + std::to_string(Width) + " x " +
                std::to_string(Height);
        return false;
    }
    if (Caps2 & 0x200000)
    {
        Error = "DDS volume textures are not loaded";
        return false;
    }
    Out.Cube = (Caps2 & 0x200) != 0;
    if (Out.Cube && ((Caps2 & 0xFC00) != 0xFC00 || Width != Height))
    {
        Error = "DDS cube map without all six square faces";
        return false;
    }
    Out.Format = DdsFormat(H + 72);
    const FFormatInfo* Info = FindFormatInfo(Out.Format);
    // The format table is asked first, but an unknown format is refused even if the table has an
    // entry for it. Info is dereferenced from here on.
    if (!Info || Out.Format == D3DFMT_UNKNOWN)
    {
        Error = "DDS pixel format not supported";
        return false;
    }
    // A pitch given for uncompressed texels must be the rows' own size.
    if ((Flags & 0x8) && Pitch != 0 && !IsBlockFormat(*Info) && Pitch != FormatPitch(*Info, Width))
    {
        Error = "DDS pitch " + std::to_string(Pitch) + " does not match a row of " + std::to_string(Width) + " texels";
        return false;
    }
    Out.Width = Width;
    Out.Height = Height;
    Out.MipLevels = Mips;
    Out.Dds = true;
    const uint32_t Faces = Out.Cube ? 6 : 1;
    size_t At = 128;
    for (uint32_t Face = 0; Face < Faces; ++Face)
        for (uint32_t L = 0; L < Mips; ++L)
        {
            FImageLevel Level;
            Level.Width = std::max(Width >> L, 1u);
            Level.Height = std::max(Height >> L, 1u);
            Level.Pitch = FormatPitch(*Info, Level.Width);
            const size_t Bytes = FormatSurfaceBytes(*Info, Level.Width, Level.Height);
            // Size - At cannot wrap: Size is at least 128, where At starts, and At grows only by
            // amounts that passed this test.
            if (Bytes > Size - At)
            {
                Error = "DDS data ends before face " + std::to_string(Face) + " level " + std::to_string(L);
                // Drops the levels already copied, so a truncated file does not leave a partial
                // chain behind.
                Out = FImage();
                return false;
            }
            Level.Texels.assign(Data + At, Data + At + Bytes);
            At += Bytes;
            Out.Levels.push_back(std::move(Level));
        }
    return true;
}

// Out is filled only after the last check, so a failed call leaves it empty. Types 10 and 11 are
// the run-length forms of 2 (true colour) and 3 (grey).
bool DecodeTga(const uint8_t* Data, size_t Size, FImage& Out, std::string& Error)
{
    Out = FImage();
    if (Size < 18)
    {
        Error = "TGA header is short";
        return false;
    }
    const uint32_t IdLength = Data[0], MapType = Data[1], Type = Data[2];
    const uint32_t MapLength = Read16(Data + 5), MapEntryBits = Data[7];
    const uint32_t Width = Read16(Data + 12), Height = Read16(Data + 14), Bits = Data[16], Descriptor = Data[17];
    if (MapType > 1 || (Type != 2 && Type != 3 && Type != 10 && Type != 11))
    {
        Error = "TGA image type " + std::to_string(Type) + " is not loaded (true colour or grey only)";
        return false;
    }
    const bool Grey = Type == 3 || Type == 11;
    if ((Grey && Bits != 8) || (!Grey && Bits != 16 && Bits != 24 && Bits != 32))
    {
        Error = "TGA depth of " + std::to_string(Bits) + " bits not supported";
        return false;
    }
    if (!Width || !Height || Width > MaxImageSize || Height > MaxImageSize)
    {
        Error = "TGA size out of range";
        return false;
    }
    // Texels start after the 18-byte header, the id field and any colour map. The map is skipped,
    // not used; its entries round up to whole bytes, so 256 entries of 15 bits take 512 bytes.
    const size_t Skip = 18 + size_t(IdLength) + (MapType ? size_t(MapLength) * ((MapEntryBits + 7) / 8) : 0);
    if (Skip > Size)
    {
        Error = "TGA header fields run past the file";
        return false;
    }
    const uint32_t In = Bits / 8;
    const size_t Count = size_t(Width) * Height;
    std::vector<uint8_t> Raw(Count * In);
    const uint8_t* P = Data + Skip;
    const uint8_t* End = Data + Size;
    if (Type == 2 || Type == 3)
    {
        if (size_t(End - P) < Raw.size())
        {
            Error = "TGA texels run past the file";
            return false;
        }
        std::memcpy(Raw.data(), P, Raw.size());
    }
    else
    {
        // Run-length packets: every packet and every run is checked against both ends.
        size_t Done = 0;
        while (Done < Count)
        {
            if (P >= End)
            {
                Error = "TGA run-length data ends early";
                return false;
            }
            const uint8_t Head = *P++;
            // The low seven bits hold the run length less one. 0x83 repeats the one texel that
            // follows four times; 0x03 is followed by four separate texels. A run may cross the
            // end of a row, because Raw is filled as one flat sequence.
            const size_t Run = size_t(Head & 0x7F) + 1;
            if (Run > Count - Done)
            {
                Error = "TGA run passes the end of the image";
                return false;
            }
            if (Head & 0x80)
            {
                if (size_t(End - P) < In)
                {
                    Error = "TGA run-length data ends early";
                    return false;
                }
                for (size_t I = 0; I < Run; ++I)
                    std::memcpy(Raw.data() + (Done + I) * In, P, In);
                P += In;
            }
            else
            {
                if (size_t(End - P) < Run * In)
                {
                    Error = "TGA run-length data ends early";
                    return false;
                }
                std::memcpy(Raw.data() + Done * In, P, Run * In);
                P += Run * In;
            }
            Done += Run;
        }
    }
    // The file's blue, green, red byte order already matches these formats in memory, so channels
    // need no swapping. 24-bit texels widen to four bytes, with the spare byte set to 0xFF.
    Out.Format = Grey ? D3DFMT_L8 : Bits == 16 ? D3DFMT_A1R5G5B5 : Bits == 24 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    Out.Width = Width;
    Out.Height = Height;
    FImageLevel Level;
    Level.Width = Width;
    Level.Height = Height;
    const uint32_t OutBytes = Bits == 24 ? 4 : In;
    Level.Pitch = Width * OutBytes;
    Level.Texels.assign(size_t(Level.Pitch) * Height, 0);
    const bool TopFirst = (Descriptor & 0x20) != 0, RightToLeft = (Descriptor & 0x10) != 0;
    for (uint32_t Y = 0; Y < Height; ++Y)
        for (uint32_t X = 0; X < Width; ++X)
        {
            // Rows are stored bottom first unless the descriptor says otherwise: with a height of
            // 4, output row 0 then reads stored row 3.
            const uint32_t SourceY = TopFirst ? Y : Height - 1 - Y;
            const uint32_t SourceX = RightToLeft ? Width - 1 - X : X;
            const uint8_t* S = Raw.data() + (size_t(SourceY) * Width + SourceX) * In;
            uint8_t* D = Level.Texels.data() + size_t(Y) * Level.Pitch + size_t(X) * OutBytes;
            std::memcpy(D, S, In);
            if (Bits == 24)
                D[3] = 0xFF;
        }
    Out.Levels.push_back(std::move(Level));
    return true;
}

bool DecodeImage(const uint8_t* Data, size_t Size, FImage& Out, std::string& Error)
{
    if (!Data || Size == 0)
    {
        Error = "empty image";
        return false;
    }
    // TGA has no signature at its start, so everything else goes to that decoder, whose header
    // checks turn away foreign data. No loadable TGA is lost here: a second byte of 'D' would be a
    // map type above 1.
    if (Size >= 4 && std::memcmp(Data, "DDS ", 4) == 0)
        return DecodeDds(Data, Size, Out, Error);
    return DecodeTga(Data, Size, Out, Error);
}

} // namespace plat::d3d9
