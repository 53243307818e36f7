// Textures from DDS and TGA files: the file's levels go into a texture of
// the file's size and format, or are converted and resized when the caller
// asks for another.

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/d3dx9/ImageFiles.h"
#include "platform/win32/Paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace plat::d3d9
{
namespace
{

// The colour of texel (X, Y) of a level, whatever its format.
FColour TexelOf(const FImage& Image, const FImageLevel& Level, uint32_t X, uint32_t Y)
{
    const FFormatInfo* Info = FindFormatInfo(Image.Format);
    FColour C{0, 0, 0, 1};
    if (IsBlockFormat(*Info))
    {
        // Pitch here spans a row of blocks, and the whole block is decoded to fetch one texel.
        // Texel (5, 6) lies in block (1, 1) at index 2 * 4 + 1 = 9.
        FColour Block[16];
        DecodeColourBlock(Image.Format, Level.Texels.data() + size_t(Y / 4) * Level.Pitch + size_t(X / 4) * Info->BlockBytes,
                          Block);
        return Block[(Y % 4) * 4 + X % 4];
    }
    UnpackColour(Image.Format, Level.Texels.data() + size_t(Y) * Level.Pitch + size_t(X) * Info->BlockBytes, C);
    return C;
}

uint32_t NextPowerOfTwo(uint32_t V)
{
    // Rounds up: 300 gives 512, 256 stays as it is, and 0 gives 1.
    uint32_t P = 1;
    while (P < V)
        P <<= 1;
    return P;
}

bool ReadWholeFile(const char* Path, std::vector<uint8_t>& Out)
{
    const std::string System = ToSystemPath(FromSystemPath(Path ? Path : ""));
    // A path that converts to nothing counts as a file that cannot be opened.
    std::FILE* File = System.empty() ? nullptr : std::fopen(System.c_str(), "rb");
    if (!File)
        return false;
    uint8_t Chunk[65536];
    size_t Read = 0;
    // Reads in chunks until nothing more comes, so the size need not be known beforehand.
    while ((Read = std::fread(Chunk, 1, sizeof(Chunk), File)) > 0)
        Out.insert(Out.end(), Chunk, Chunk + Read);
    std::fclose(File);
    return true;
}

} // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* Data, UINT Bytes, D3DXIMAGE_INFO* Out)
{
    if (!Data || !Out)
        return D3DERR_INVALIDCALL;
    // The image is decoded in full even though only its description is wanted, so a file whose
    // texels are refused gives no information either. Out is written only after success.
    FImage Image;
    std::string Error;
    if (!DecodeImage(static_cast<const uint8_t*>(Data), Bytes, Image, Error))
        return D3DXERR_INVALIDDATA;
    Out->Width = Image.Width;
    Out->Height = Image.Height;
    Out->Depth = 1;
    Out->MipLevels = Image.MipLevels;
    Out->Format = Image.Format;
    Out->ResourceType = Image.Cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    Out->ImageFileFormat = Image.Dds ? D3DXIFF_DDS : D3DXIFF_TGA;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* Device, const void* Data, UINT Bytes, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD, DWORD, D3DCOLOR ColourKey, D3DXIMAGE_INFO* Info, void*,
                                            IDirect3DTexture9** Out)
{
    if (!Device || !Data || !Out)
        return D3DERR_INVALIDCALL;
    *Out = nullptr;
    FImage Image;
    std::string Error;
    if (!DecodeImage(static_cast<const uint8_t*>(Data), Bytes, Image, Error))
    {
        std::fprintf(stderr, "D3DX: image not loaded: %s\n", Error.c_str());
        return D3DXERR_INVALIDDATA;
    }
    if (Image.Cube)
        return D3DERR_INVALIDCALL; // a cube map is not a 2D texture
    // Info describes the file, not the texture made from it, whose size and format may differ. The
    // same bytes have just been decoded, so the result is not checked.
    if (Info)
        D3DXGetImageInfoFromFileInMemory(Data, Bytes, Info);
    // Width and height are settled separately: 0 and the two file-size constants keep the file's
    // value, D3DX_DEFAULT rounds up to a power of two, and any other number is taken as given. A
    // 300 x 200 file becomes 512 x 256 with D3DX_DEFAULT.
    const bool FileSize = Width == 0 || Width == D3DX_DEFAULT_NONPOW2 || Width == D3DX_FROM_FILE;
    const uint32_t W = FileSize ? Image.Width : Width == D3DX_DEFAULT ? NextPowerOfTwo(Image.Width) : Width;
    const bool FileHeight = Height == 0 || Height == D3DX_DEFAULT_NONPOW2 || Height == D3DX_FROM_FILE;
    const uint32_t H = FileHeight ? Image.Height : Height == D3DX_DEFAULT ? NextPowerOfTwo(Image.Height) : Height;
    const D3DFORMAT Target = (Format == D3DFMT_UNKNOWN || Format == D3DFMT_FROM_FILE) ? Image.Format : Format;
    // Only when nothing changes can the stored bytes be copied. A colour key rules that out even
    // at equal size and format, since each texel must be compared.
    const bool Same = W == Image.Width && H == Image.Height && Target == Image.Format && ColourKey == 0;
    // A level count of 0 asks CreateTexture for the full chain down to 1 x 1.
    uint32_t Levels = MipLevels == D3DX_FROM_FILE ? Image.MipLevels : MipLevels == D3DX_DEFAULT ? 0 : MipLevels;
    const FFormatInfo* TargetInfo = FindFormatInfo(Target);
    // Compressed or unusual formats can still be copied as stored; a conversion needs a target
    // marked Colour, because PackColour writes it texel by texel.
    if (!TargetInfo || (!Same && !TargetInfo->Colour))
        return D3DERR_INVALIDCALL;
    IDirect3DTexture9* Texture = nullptr;
    if (Failed(Device->CreateTexture(W, H, Levels, Usage, Target, Pool, &Texture, nullptr)))
        return D3DERR_INVALIDCALL;
    // Asked of the texture, because Levels may be 0 and so does not tell how many were made.
    const uint32_t Made = Texture->GetLevelCount();
    for (uint32_t L = 0; L < Made; ++L)
    {
        D3DLOCKED_RECT Locked;
        D3DSURFACE_DESC Desc;
        Texture->GetLevelDesc(L, &Desc);
        if (Failed(Texture->LockRect(L, &Locked, nullptr, 0)))
            continue;
        if (Same && L < Image.Levels.size())
        {
            const FImageLevel& Level = Image.Levels[L];
            // Copied row by row because the locked pitch may be wider than the file's. In
            // compressed formats a row is a row of blocks, so a level 64 high takes 16 copies.
            const uint32_t Rows = FormatRows(*TargetInfo, Level.Height);
            for (uint32_t Row = 0; Row < Rows; ++Row)
                std::memcpy(static_cast<uint8_t*>(Locked.pBits) + size_t(Row) * Locked.Pitch,
                            Level.Texels.data() + size_t(Row) * Level.Pitch, Level.Pitch);
        }
        else
        {
            // Resampled from the top level (nearest texel), keyed colour made transparent.
            const FImageLevel& Top = Image.Levels[0];
            for (uint32_t Y = 0; Y < Desc.Height; ++Y)
                for (uint32_t X = 0; X < Desc.Width; ++X)
                {
                    // Half the source size is added so the sample falls at the middle of the
                    // target texel: shrinking 256 to 64, X = 1 reads (256 + 128) / 64 = 6. The
                    // product is 64-bit so that large sizes cannot overflow.
                    const uint32_t SX = std::min(uint32_t((uint64_t(X) * Top.Width + Top.Width / 2) / Desc.Width), Top.Width - 1);
                    const uint32_t SY = std::min(uint32_t((uint64_t(Y) * Top.Height + Top.Height / 2) / Desc.Height), Top.Height - 1);
                    FColour C = TexelOf(Image, Top, SX, SY);
                    // The key is compared with the whole colour, alpha included, so opaque black
                    // is 0xFF000000. A key of 0 means no keying.
                    if (ColourKey && ColourToD3D(C) == ColourKey)
                        C = {0, 0, 0, 0};
                    PackColour(Target, C,
                               static_cast<uint8_t*>(Locked.pBits) + size_t(Y) * Locked.Pitch + size_t(X) * TargetInfo->BlockBytes);
                }
        }
        Texture->UnlockRect(L);
    }
    // The lower levels are generated when the file did not supply them all or the texels were
    // converted. A complete chain from the file is left alone, since generating would replace its
    // stored levels.
    if (Made > 1 && (!Same || Image.Levels.size() < Made))
        Texture->GenerateMipSubLevels();
    *Out = Texture;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* Device, const char* Path, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColourKey, D3DXIMAGE_INFO* Info, void* Palette,
                                     IDirect3DTexture9** Out)
{
    if (!Device || !Path || !Out)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> Bytes;
    if (!ReadWholeFile(Path, Bytes))
    {
        *Out = nullptr;
        return D3DERR_NOTFOUND;
    }
    // Bytes can be freed on return because the texels have been copied into the texture by then.
    // The filters and the palette are handed on, but the function called leaves those parameters
    // unnamed and unused.
    return D3DXCreateTextureFromFileInMemoryEx(Device, Bytes.data(), UINT(Bytes.size()), Width, Height, MipLevels,
                                               Usage, Format, Pool, Filter, MipFilter, ColourKey, Info, Palette, Out);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* Device, const char* Path, IDirect3DTexture9** Out)
{
    // D3DX_DEFAULT for the size means a file that is not a power of two gets resampled, while a
    // 256 x 256 one keeps its stored texels.
    return D3DXCreateTextureFromFileExA(Device, Path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX, 0, nullptr, nullptr,
                                        Out);
}

} // namespace plat::d3d9
