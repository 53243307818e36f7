// The texture render interface and the mip conversions.

#include "mesh_anim/texture/TextureInterface.h"

#include "mesh_anim/texture/TextureObject.h"
#include "render_base/materials/Texture.h"

#include <algorithm>
#include <cstring>

// Presents a texture to the render device: its sizes, a revision that tells when a cached copy is
// stale, and mip bytes written into a buffer the caller supplies. The interface holds no pixels
// and reads the texture record on each call, so the texture has to outlive those calls.
// GetTextureData takes one of three paths: false colours, a straight row copy, or a per-pixel
// conversion to format 5. The first-mip choice starts from FirstMipToLoad, which is handed the
// client detail through the static pointer below.
const FTextureDetail* FTextureInterface::ClientDetail = nullptr;

namespace
{
bool IsBlockFormat(int32_t Format)
{
    return Format == 3 || Format == 7 || Format == 8 || Format == 15;
}

// The 256 colours of the palette as 32-bit values (entry 0 transparent black when masked).
void PaletteTable(const UTexture* Texture, uint32_t (&Table)[256])
{
    // Entries the palette does not fill stay zero, so an index past a short or missing palette
    // still reads a defined value.
    std::memset(Table, 0, sizeof(Table));
    if (Texture->Palette)
        for (int32_t I = 0; I < std::min(Texture->Palette->Colors.Num(), 256); ++I)
            std::memcpy(&Table[I], &Texture->Palette->Colors[I], 4);
    if (Texture->TextureFlags & TextureFlag_Masked)
        Table[0] = 0;
}

void Colourise(const FMipRecord& Mip, int32_t MipIndex, int32_t MipCount, uint8_t* Out, int32_t Pitch, int32_t Format)
{
    // For mip 1 of 4, X is 63, so the three bytes are 192, 255 and 63. C1 is 0 for mip 0, then
    // counts down from 255.
    const int32_t X = MipCount ? MipIndex * 255 / MipCount : 0;
    const int32_t C0 = 255 - X, C1 = (MipIndex * 255) & 0xFF, C2 = X;
    // Keeps the top five bits of each value, C0 lowest: 192, 255 and 63 pack to 0x1FF8.
    const uint32_t Packed = uint32_t(C0 >> 3) | (uint32_t(C1 & 0xF8) << 2) | (uint32_t(C2 & 0xF8) << 7);
    if (Format == 5)
    {
        for (int32_t Y = 0; Y < Mip.VSize; ++Y)
            for (int32_t P = 0; P < Pitch / 4; ++P)
            {
                uint8_t* Pixel = Out + int64_t(Y) * Pitch + P * 4;
                Pixel[0] = uint8_t(C0);
                Pixel[1] = uint8_t(C1);
                Pixel[2] = uint8_t(C2);
                Pixel[3] = 128;
            }
        return;
    }
    if (!IsBlockFormat(Format))
        return;
    // A block covers 4 x 4 pixels, so a side under 4 still takes one block, and Pitch separates
    // rows of blocks here.
    const int32_t Rows = std::max(Mip.VSize, 4) / 4;
    const int32_t BlockBytes = Format == 3 ? 8 : 16;
    const int32_t Blocks = std::max(Mip.USize, 4) / 4;
    for (int32_t R = 0; R < Rows; ++R)
        for (int32_t B = 0; B < Blocks; ++B)
        {
            uint32_t* Block = reinterpret_cast<uint32_t*>(Out + int64_t(R) * Pitch + B * BlockBytes);
            if (Format == 3)
            {
                Block[0] = 0;
                Block[1] = Packed;
                continue;
            }
            Block[0] = Format == 7 ? 0x77777777u : 0xFFFFFFFFu;
            Block[1] = Format == 7 ? 0x77777777u : 0x8081FFFFu;
            Block[2] = 0;
            Block[3] = Packed;
        }
}
} // namespace

int64_t TexturePixelBytes(int32_t Format, int64_t Pixels)
{
    switch (Format)
    {
    case 5: return Pixels * 4;
    case 10: return Pixels * 2;
    // Halving rounds down, which is why the block copy passes a width of at least 4.
    case 3:
    case 12: return Pixels / 2;
    default: return Pixels;
    }
}

FTextureInterface::FTextureInterface(UTexture* InTexture) : CacheKey(MakeRenderCacheId(RCT_Texture)), Texture(InTexture)
{
}

FTextureInterface::~FTextureInterface()
{
    FlushRenderResource(CacheKey);
}

int32_t FTextureInterface::GetRevision()
{
    // The flag is cleared as it is read, so several changes between two calls raise the revision
    // by one.
    if (Texture->TextureFlags & TextureFlag_RevisionDue)
    {
        Texture->TextureFlags &= ~TextureFlag_RevisionDue;
        ++Revision;
    }
    return Revision;
}

int32_t FTextureInterface::GetWidth()
{
    return Texture->USize;
}

int32_t FTextureInterface::GetHeight()
{
    return Texture->VSize;
}

int32_t TextureFirstDeviceMip(const UTexture* Texture)
{
    int32_t First = FirstMipToLoad(Texture, FTextureInterface::ClientDetail);
    // Steps back to larger mips while both sides are under 64: a 256 x 128 texture starting at mip
    // 3 (32 x 16) ends at mip 2 (64 x 32). The bound of 31 keeps the shift within a 32-bit
    // integer.
    while (First > 0 && First < 31 && (Texture->USize >> First) < 64 && (Texture->VSize >> First) < 64)
        --First;
    // The steps above can go below MinLod, so the limit is applied again.
    return std::max(First, Texture->MinLod);
}

FTextureInterface* TextureRenderInterface(UTexture* Texture)
{
    if (!Texture)
        return nullptr;
    if (!Texture->RenderInterface)
        Texture->RenderInterface = new FTextureInterface(Texture);
    // The cast is unchecked: whatever is stored in RenderInterface must be an FTextureInterface.
    return static_cast<FTextureInterface*>(Texture->RenderInterface);
}

int32_t FTextureInterface::GetFirstMip()
{
    return TextureFirstDeviceMip(Texture);
}

int32_t FTextureInterface::GetNumMips()
{
    return Texture->Mips.Num();
}

int32_t FTextureInterface::GetFormat()
{
    return Texture->Format;
}

int32_t FTextureInterface::GetWrapModeU()
{
    return Texture->FormatInfoA;
}

int32_t FTextureInterface::GetWrapModeV()
{
    return Texture->FormatInfoB;
}

int32_t FTextureInterface::GetWidthBits()
{
    return Texture->UBits;
}

int32_t FTextureInterface::GetHeightBits()
{
    return Texture->VBits;
}

void* FTextureInterface::GetRawTextureData(int32_t Mip)
{
    if (Mip < 0 || Mip >= Texture->Mips.Num() || !Texture->Mips[Mip].Data.Num())
        return nullptr;
    // This points into the mip's own array, so it goes stale when that array is resized or the
    // mips are emptied.
    return Texture->Mips[Mip].Data.GetData();
}

void FTextureInterface::GetTextureData(int32_t MipIndex, void* Destination, int32_t Pitch, int32_t Format, int32_t Flag)
{
    // A refused request leaves the destination untouched and reports nothing. The buffer's size is
    // not passed, so the caller must make room for Pitch bytes per row.
    if (MipIndex < 0 || MipIndex >= Texture->Mips.Num() || !Destination || Pitch <= 0)
        return;
    const FMipRecord& Mip = Texture->Mips[MipIndex];
    if (!Mip.Data.Num())
        return;
    uint8_t* Out = static_cast<uint8_t*>(Destination);
    if (Flag)
    {
        Colourise(Mip, MipIndex, Texture->Mips.Num(), Out, Pitch, Format);
        return;
    }
    const uint8_t* In = Mip.Data.GetData();
    const int64_t Have = Mip.Data.Num();
    const int32_t Own = Texture->Format;
    auto CopyRows = [&](int32_t Rows, int64_t RowBytes)
    {
        // All or nothing: when the mip holds fewer bytes than the rows need, none are copied.
        if (RowBytes <= 0 || Rows <= 0 || RowBytes * Rows > Have)
            return;
        if (RowBytes == Pitch)
        {
            std::memcpy(Out, In, size_t(RowBytes * Rows));
            return;
        }
        // Source rows are tightly packed, destination rows Pitch apart; a row longer than Pitch is
        // cut so that it cannot run into the next.
        for (int32_t R = 0; R < Rows; ++R)
            std::memcpy(Out + int64_t(R) * Pitch, In + RowBytes * R, size_t(std::min<int64_t>(RowBytes, Pitch)));
    };
    if (IsBlockFormat(Format))
    {
        // A row here is a row of blocks, four pixels high: a width of 8 in format 3 gives 4 bytes
        // times 4, two blocks of 8 bytes. The size follows the texture's own format, and the bytes
        // go out unconverted.
        CopyRows(std::max(Mip.VSize, 4) / 4, TexturePixelBytes(Own, std::max(Mip.USize, 4)) * 4);
        return;
    }
    if (Format == Own)
    {
        CopyRows(Mip.VSize, TexturePixelBytes(Own, Mip.USize));
        return;
    }
    if (Format != 5)
        return;
    const int64_t Pixels = int64_t(Mip.USize) * Mip.VSize;
    const int32_t RowPixels = Pitch / 4;
    auto Put = [&](int64_t Index, uint32_t Color)
    {
        // A zero USize makes Pixels zero, so the loops below never reach this division with it.
        const int64_t Y = Index / Mip.USize, X = Index % Mip.USize;
        std::memcpy(Out + (Y * RowPixels + X) * 4, &Color, 4);
    };
    if (Own == TextureFormat_P8 || Own == TextureFormat_P4)
    {
        uint32_t Table[256];
        PaletteTable(Texture, Table);
        if (Own == TextureFormat_P8)
        {
            for (int64_t I = 0; I < std::min(Pixels, Have); ++I)
                Put(I, Table[In[I]]);
        }
        else
        {
            // Two pixels share a byte, the low four bits first: 0x21 gives index 1, then index 2.
            for (int64_t I = 0; I < std::min(Pixels, Have * 2); ++I)
                Put(I, Table[(I & 1) ? (In[I / 2] >> 4) : (In[I / 2] & 15)]);
        }
        return;
    }
    if (Own == 10)
        for (int64_t I = 0; I < std::min(Pixels, Have / 2); ++I)
        {
            // The second byte of each pair becomes the grey and the first is dropped: bytes 0x34,
            // 0x12 give the opaque 0xFF121212.
            const uint32_t Grey = In[I * 2 + 1];
            Put(I, 0xFF000000u | (Grey << 16) | (Grey << 8) | Grey);
        }
}
