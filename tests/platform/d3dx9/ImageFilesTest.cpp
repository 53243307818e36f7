// DDS and TGA files: what a valid file gives, and a table of damaged headers
// (sizes, mip counts, pitches, runs) that are refused before any texel is read.

#include "platform/d3d9/DeviceFixture.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/d3dx9/ImageFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace d3dtest;

namespace
{

// Builds small DDS and TGA files byte by byte in memory and hands them to DecodeImage, then
// compares the levels, pitches and texels that come back with values worked out by hand. The
// damage table starts mostly from the same builders, spoils one property for each row and expects
// a refusal with a fitting message. One test goes further and turns a TGA into a texture through
// the D3DX loader. The last test is separate: it checks the D3DX matrix, plane and projection
// functions on results that can be computed on paper.
void Put32(std::vector<uint8_t>& Out, size_t At, uint32_t V)
{
    // The low byte goes first, so 124 is stored as 7C 00 00 00. Nothing here grows the vector, so
    // all four bytes from At must already exist.
    for (int I = 0; I < 4; ++I)
        Out[At + I] = uint8_t(V >> (8 * I));
}

// An uncompressed 32-bit DDS (or one of FourCC), texels of the given bytes.
std::vector<uint8_t> MakeDds(uint32_t Width, uint32_t Height, uint32_t Mips, uint32_t FourCC, size_t TexelBytes)
{
    // The 128 bytes are the 4-byte magic plus the 124-byte header, and all offsets below count
    // from the start of the file, magic included. Fields that are not written stay zero.
    std::vector<uint8_t> F(128 + TexelBytes, 0);
    std::memcpy(F.data(), "DDS ", 4);
    Put32(F, 4, 124);
    // The flags announce caps, height, width and pixel format; the mip count flag is added only
    // for more than one level. The pitch flag 0x8 stays off, so a case that wants the pitch looked
    // at must set it itself.
    Put32(F, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (Mips > 1 ? 0x20000 : 0));
    Put32(F, 12, Height);
    Put32(F, 16, Width);
    Put32(F, 28, Mips);
    Put32(F, 76, 32);
    // A FourCC replaces the bit masks. Without one, 0x41 means RGB with alpha, and the masks put
    // the bytes of a texel in the order blue, green, red, alpha.
    if (FourCC)
    {
        Put32(F, 80, 0x4);
        Put32(F, 84, FourCC);
    }
    else
    {
        Put32(F, 80, 0x41);
        Put32(F, 88, 32);
        Put32(F, 92, 0xFF0000);
        Put32(F, 96, 0xFF00);
        Put32(F, 100, 0xFF);
        Put32(F, 104, 0xFF000000u);
    }
    Put32(F, 108, 0x1000);
    // Each byte follows from its offset in the file: the first texel byte is 128 * 7 = 896, which
    // is cut to 128.
    for (size_t I = 128; I < F.size(); ++I)
        F[I] = uint8_t(I * 7);
    return F;
}

// Writes the 18-byte TGA header with no identification field and no colour map, then appends Body
// unchanged. Body must already be in the form Type calls for, raw texels for 2 or packets for 10;
// its length is not checked, which the damage cases use.
std::vector<uint8_t> MakeTga(uint8_t Type, uint16_t Width, uint16_t Height, uint8_t Bits, uint8_t Descriptor,
                             const std::vector<uint8_t>& Body)
{
    std::vector<uint8_t> F = {0, 0, Type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(Width), uint8_t(Width >> 8),
                              uint8_t(Height), uint8_t(Height >> 8), Bits, Descriptor};
    F.insert(F.end(), Body.begin(), Body.end());
    return F;
}

TEST(ImageFiles, DdsLevelsAreReadAsStored)
{
    // Four levels of 8x8, 4x4, 2x2 and 1x1 hold 85 texels, or 340 bytes at 4 bytes each.
    const size_t Bytes = (8 * 8 + 4 * 4 + 2 * 2 + 1) * 4;
    const std::vector<uint8_t> File = MakeDds(8, 8, 4, 0, Bytes);
    FImage Image;
    std::string Error;
    ASSERT_TRUE(DecodeImage(File.data(), File.size(), Image, Error)) << Error;
    EXPECT_EQ(Image.Format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(Image.Levels.size(), 4u);
    EXPECT_EQ(Image.Levels[1].Width, 4u);
    EXPECT_EQ(Image.Levels[1].Pitch, 16u);
    EXPECT_EQ(Image.Levels[3].Texels.size(), 4u);
    EXPECT_EQ(Image.Levels[1].Texels[0], File[128 + 256]); // level 1 follows level 0's 256 bytes
    const std::vector<uint8_t> Dxt = MakeDds(6, 6, 1, D3DFMT_DXT1, 4 * 8);
    // DXT1 stores 4x4 blocks of 8 bytes, so 6x6 rounds up to 2x2 blocks: 32 bytes in all and a
    // pitch of 2 * 8 = 16. Image still holds the DDS decoded above, so this call must replace its
    // contents.
    ASSERT_TRUE(DecodeImage(Dxt.data(), Dxt.size(), Image, Error)) << Error;
    EXPECT_EQ(Image.Format, D3DFMT_DXT1);
    EXPECT_EQ(Image.Levels[0].Pitch, 16u);
}

TEST(ImageFiles, TgaOrientationAndRuns)
{
    // Bottom-up rows (the TGA default): the first stored row is the bottom one.
    const std::vector<uint8_t> Raw = MakeTga(2, 2, 2, 32, 0x08, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255});
    FImage Image;
    std::string Error;
    ASSERT_TRUE(DecodeImage(Raw.data(), Raw.size(), Image, Error)) << Error;
    EXPECT_EQ(Image.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Image.Levels[0].Texels[0], 3); // top-left came from the second stored row
    // Rows are 8 bytes wide, so offset 12 is the bottom-right pixel, which is the second pixel of
    // the first stored row.
    EXPECT_EQ(Image.Levels[0].Texels[12], 2);
    // A run of three 24-bit pixels, top-down.
    const std::vector<uint8_t> Rle = MakeTga(10, 3, 1, 24, 0x20, {0x82, 10, 20, 30});
    // In the packet byte 0x82 the high bit marks a run and the low seven bits hold the length
    // minus one, so one stored pixel is repeated three times.
    ASSERT_TRUE(DecodeImage(Rle.data(), Rle.size(), Image, Error)) << Error;
    EXPECT_EQ(Image.Format, D3DFMT_X8R8G8B8);
    // The pixels are widened from 3 to 4 bytes, so the third starts at offset 8 with blue 10, and
    // byte 11 is the unused channel filled with 0xFF.
    EXPECT_EQ(Image.Levels[0].Texels[8], 10);
    EXPECT_EQ(Image.Levels[0].Texels[11], 0xFF);
}

TEST(ImageFiles, DamagedHeadersAreRefused)
{
    struct FCase
    {
        const char* Name;
        std::function<std::vector<uint8_t>()> Make;
        // Part of the expected message, so that a file refused for some other reason does not
        // pass.
        const char* InError;
    };
    // Most sizes sit just past a limit. 320 bytes cover levels 0 and 1 of the 8x8 file, so level 2
    // is the first missing; a 4x4 image has three levels, not nine; 8x8 DXT5 needs 64 bytes and
    // gets 63. The cube flags name one face of six. TGA packet 0x83 repeats four pixels into an
    // image of two, and 0x03 promises four raw pixels but only three bytes follow.
    const FCase Cases[] = {
        {"DDS shorter than its header", [] { auto F = MakeDds(4, 4, 1, 0, 64); F.resize(100); return F; }, "header"},
        {"DDS texels cut short", [] { auto F = MakeDds(4, 4, 1, 0, 64); F.resize(F.size() - 1); return F; }, "ends"},
        {"DDS mip levels cut short", [] { return MakeDds(8, 8, 4, 0, 8 * 8 * 4 + 4 * 4 * 4); }, "level 2"},
        {"DDS more mip levels than the size has", [] { return MakeDds(4, 4, 9, 0, 1024); }, "mip levels"},
        {"DDS zero width", [] { return MakeDds(0, 4, 1, 0, 64); }, "size"},
        {"DDS huge size", [] { return MakeDds(0x7FFFFFFF, 0x7FFFFFFF, 1, 0, 64); }, "size"},
        {"DDS wrong pitch", [] { auto F = MakeDds(4, 4, 1, 0, 64); Put32(F, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000); Put32(F, 20, 4096); return F; }, "pitch"},
        {"DDS unknown format", [] { return MakeDds(4, 4, 1, 0x12345678, 64); }, "format"},
        {"DDS cube with a missing face", [] { auto F = MakeDds(4, 4, 1, 0, 64 * 6); Put32(F, 112, 0x200 | 0x400); return F; }, "cube"},
        {"DDS compressed data cut short", [] { return MakeDds(8, 8, 1, D3DFMT_DXT5, 63); }, "ends"},
        {"TGA header short", [] { return std::vector<uint8_t>(17, 0); }, "short"},
        {"TGA raw texels cut short", [] { return MakeTga(2, 4, 4, 32, 0, std::vector<uint8_t>(63)); }, "past"},
        {"TGA run past the image", [] { return MakeTga(10, 2, 1, 32, 0, {0x83, 1, 2, 3, 4}); }, "run"},
        {"TGA run data cut short", [] { return MakeTga(10, 4, 1, 32, 0, {0x03, 1, 2, 3}); }, "early"},
        {"TGA colour-mapped", [] { return MakeTga(1, 2, 2, 8, 0, std::vector<uint8_t>(4)); }, "type"},
        {"TGA identification past the file", [] { auto F = MakeTga(2, 1, 1, 32, 0, {1, 2, 3, 4}); F[0] = 200; return F; }, "past"},
        {"TGA odd depth", [] { return MakeTga(2, 1, 1, 15, 0, {1, 2}); }, "depth"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const std::vector<uint8_t> File = Case.Make();
        // A fresh image for each row, so the check for empty levels below sees only what this
        // decode left behind.
        FImage Image;
        std::string Error;
        EXPECT_FALSE(DecodeImage(File.data(), File.size(), Image, Error));
        EXPECT_NE(Error.find(Case.InError), std::string::npos) << Error;
        EXPECT_TRUE(Image.Levels.empty());
    }
}

TEST(ImageFiles, TextureFromFileKeepsTheFilesSizeAndFormat)
{
    FDeviceHandle Device = MakeDevice(EGraphicsBackend::Recording, 8, 8);
    ASSERT_TRUE(Device);
    const std::vector<uint8_t> File = MakeTga(2, 3, 2, 32, 0x28, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                                  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
    IDirect3DTexture9* Texture = nullptr;
    D3DXIMAGE_INFO Info;
    // The NONPOW2 defaults keep the 3x2 size instead of rounding it up to powers of two, and
    // D3DFMT_UNKNOWN takes the format from the file.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device.Device, File.data(), UINT(File.size()), D3DX_DEFAULT_NONPOW2,
                                                  D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT,
                                                  D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, &Info, nullptr, &Texture),
              D3D_OK);
    D3DSURFACE_DESC Desc;
    Texture->GetLevelDesc(0, &Desc);
    EXPECT_EQ(Desc.Width, 3u);
    EXPECT_EQ(Desc.Height, 2u);
    EXPECT_EQ(Desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Texture->GetLevelCount(), 1u);
    EXPECT_EQ(Info.ImageFileFormat, D3DXIFF_TGA);
    D3DLOCKED_RECT Locked;
    ASSERT_EQ(Texture->LockRect(0, &Locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The second row begins Pitch bytes in, which may be more than the 12 bytes of its texels.
    // Descriptor 0x28 means top-down, so that row starts with the 13th stored byte.
    EXPECT_EQ(static_cast<uint8_t*>(Locked.pBits)[Locked.Pitch], 13);
    Texture->UnlockRect(0);
    Texture->Release();
    // Damaged files give no texture.
    const std::vector<uint8_t> Broken(File.begin(), File.end() - 1);
    // One byte short of the 24 that 3x2 texels need.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device.Device, Broken.data(), UINT(Broken.size()), 0, 0, 1, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, 1, 1, 0, nullptr, nullptr, &Texture),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXCreateTextureFromFileExA(Device.Device, "no/such/file.tga", 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_DEFAULT, 1, 1, 0, nullptr, nullptr, &Texture),
              D3DERR_NOTFOUND);
}

TEST(Math, InverseTransposeAndPlanes)
{
    D3DXMATRIX Rotation, Move, M, Inverse, Product;
    D3DXMatrixRotationY(&Rotation, 0.7f);
    D3DXMatrixTranslation(&Move, 3.0f, -2.0f, 5.0f);
    // With row vectors the left matrix applies first, so M rotates and then moves.
    D3DXMatrixMultiply(&M, &Rotation, &Move);
    ASSERT_NE(D3DXMatrixInverse(&Inverse, nullptr, &M), nullptr);
    D3DXMatrixMultiply(&Product, &M, &Inverse);
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            EXPECT_NEAR(Product.m[R][C], R == C ? 1.0f : 0.0f, 1e-5f);
    // A zero scale on y makes the determinant zero, so no inverse exists and the function reports
    // that with null.
    D3DXMATRIX Singular;
    D3DXMatrixScaling(&Singular, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(D3DXMatrixInverse(&Inverse, nullptr, &Singular), nullptr);
    // Row vectors: a point moves by the translation in the last row.
    const D3DXVECTOR3 Point{1, 1, 1};
    D3DXVECTOR3 Moved;
    D3DXVec3TransformCoord(&Moved, &Point, &Move);
    EXPECT_FLOAT_EQ(Moved.x, 4.0f);
    EXPECT_FLOAT_EQ(Moved.z, 6.0f);
    // A plane through three points: the points lie on it, the normal is unit length.
    const D3DXVECTOR3 A{0, 0, 1}, B{1, 0, 1}, C{0, 1, 1};
    D3DXPLANE Plane;
    // The edges from A are (1,0,0) and (0,1,0), their cross product is (0,0,1), and d is -1
    // because the points lie at z = 1. Swapping two points would flip all the signs.
    D3DXPlaneFromPoints(&Plane, &A, &B, &C);
    EXPECT_NEAR(D3DXPlaneDotCoord(&Plane, &B), 0.0f, 1e-6f);
    EXPECT_NEAR(Plane.c, 1.0f, 1e-6f);
    EXPECT_NEAR(Plane.d, -1.0f, 1e-6f);
    // A projection puts the near plane at depth 0 and the far plane at 1.
    D3DXMATRIX Projection;
    D3DXMatrixPerspectiveFovLH(&Projection, 1.0f, 1.5f, 2.0f, 100.0f);
    const D3DXVECTOR3 Near{0, 0, 2}, Far{0, 0, 100};
    D3DXVECTOR3 N, F;
    // TransformCoord also divides by w, which the depth checks depend on: with near 2 and far 100
    // the z scale is 100/98, giving 0/2 at the near plane and 100/100 at the far one.
    D3DXVec3TransformCoord(&N, &Near, &Projection);
    D3DXVec3TransformCoord(&F, &Far, &Projection);
    EXPECT_NEAR(N.z, 0.0f, 1e-6f);
    EXPECT_NEAR(F.z, 1.0f, 1e-6f);
}

} // namespace
