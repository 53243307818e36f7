// Cube map and composite uploads: which faces and levels are filled, when
// the device object is kept, the fallback to face 0 when cube textures are
// off, and the images of a composite drawn at their texels with their values
// kept.

#include "D3DDeviceFixture.h"

namespace d3d9test
{
namespace
{
// A cube of 32-bit faces whose texels are 16 x face + mip; face 3 is missing.
class FTestCubemap final : public FCubemap
{
public:
    // A new cache id for each object keeps its record apart from those of other textures.
    FTestCubemap(int32_t InEdge, int32_t InMips) : Id(MakeRenderCacheId(RCT_Texture)), Edge(InEdge), Mips(InMips) {}
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return Revision; }
    FTextureResource* GetBaseTexture() override { return this; }
    // Of the interface queries, only this one and the base texture answer with the object; the
    // null ones mark it as a cube map and nothing else.
    FTextureResource* GetCubemapInterface() override { return this; }
    FTexture* GetTextureInterface() override { return nullptr; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override { return Edge; }
    int32_t GetHeight() override { return Edge; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return Mips; }
    int32_t GetFormat() override { return 5; }
    bool HasFace(int32_t Face) override { return Face != 3; }
    // Notes every face and level asked for, then fills the level with one value that names both.
    // The device's own pitch is used to step between rows, since it may be wider than the texels.
    void GetFaceData(int32_t Face, int32_t Mip, void* Destination, int32_t Pitch, int32_t Format, int32_t) override
    {
        Filled.push_back({Face, Mip});
        EXPECT_EQ(Format, 5);
        // Each level halves the edge and never goes below one texel: 8, 4, 2, 1.
        const int32_t Size = std::max(Edge >> Mip, 1);
        const uint32_t Texel = uint32_t(16 * Face + Mip);
        for (int32_t Y = 0; Y < Size; ++Y)
            for (int32_t X = 0; X < Size; ++X)
                std::memcpy(static_cast<uint8_t*>(Destination) + Y * Pitch + 4 * X, &Texel, 4);
    }
    uint64_t Id;
    // Raised by a test to say that the contents changed while the id stays the same.
    int32_t Revision = 1;
    int32_t Edge, Mips;
    std::vector<std::pair<int32_t, int32_t>> Filled;
};

// Images of one 32-bit texel each, at the given positions; image k draws
// 0xC0DE0000 + k and answers 100 + k.
class FTestComposite final : public FCompositeTexture
{
public:
    FTestComposite(int32_t InWidth, int32_t InHeight, std::vector<std::pair<int32_t, int32_t>> InPositions)
        : Id(MakeRenderCacheId(RCT_Texture)), Width(InWidth), Height(InHeight), Positions(std::move(InPositions))
    {
    }
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return Revision; }
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return nullptr; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return this; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override { return Width; }
    int32_t GetHeight() override { return Height; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 5; }
    int32_t GetFormat() override { return 5; }
    int32_t GetImageCount() override { return int32_t(Positions.size()); }
    // Positions are handed over as given, even outside the texture, so leaving such images out is
    // up to the upload.
    void GetImagePosition(int32_t Image, int32_t& X, int32_t& Y) override
    {
        X = Positions[size_t(Image)].first;
        Y = Positions[size_t(Image)].second;
    }
    // Writes a single texel at the address it is given, so the caller has already moved that
    // address to the image's position. The value returned is what the record should keep for the
    // image.
    uint32_t DrawImage(int32_t Image, void* Destination, int32_t, int32_t) override
    {
        const uint32_t Texel = 0xC0DE0000u + uint32_t(Image);
        std::memcpy(Destination, &Texel, 4);
        return 100u + uint32_t(Image);
    }
    uint64_t Id;
    int32_t Revision = 1;
    int32_t Width, Height;
    std::vector<std::pair<int32_t, int32_t>> Positions;
};

// Reads the first texel of a face's level, which is enough because each level is filled with one
// value. A failed lock gives 0xFFFFFFFF, a value the test cubes never hold.
uint32_t CubeTexel(IDirect3DCubeTexture9* Cube, int32_t Face, UINT Level)
{
    D3DLOCKED_RECT Locked;
    if (Cube->LockRect(D3DCUBEMAP_FACES(Face), Level, &Locked, nullptr, 0) != D3D_OK)
        return 0xFFFFFFFFu;
    uint32_t Texel = 0;
    std::memcpy(&Texel, Locked.pBits, 4);
    Cube->UnlockRect(D3DCUBEMAP_FACES(Face), Level);
    return Texel;
}

uint32_t Texel(IDirect3DTexture9* Texture, int32_t X, int32_t Y)
{
    D3DLOCKED_RECT Locked;
    if (Texture->LockRect(0, &Locked, nullptr, 0) != D3D_OK)
        return 0xFFFFFFFFu;
    uint32_t Value = 0;
    // Rows are a pitch apart and texels four bytes, so (5, 3) lies at 3 x pitch + 20.
    std::memcpy(&Value, static_cast<uint8_t*>(Locked.pBits) + Y * Locked.Pitch + 4 * X, 4);
    Texture->UnlockRect(0);
    return Value;
}
} // namespace

using D3DTextureUpload = D3DDeviceTest;

TEST_F(D3DTextureUpload, CubeFacesFillEveryLevelOfEveryPresentFace)
{
    struct FCase
    {
        const char* What;
        int32_t MipCubes;
        UINT Levels;
    };
    // An edge of 8 has four levels down to 1 x 1; without mip-mapped cubes only the first is made.
    for (const FCase& Case : {FCase{"mip-mapped cube textures", 1, 4}, FCase{"single-level cube textures", 0, 1}})
    {
        SCOPED_TRACE(Case.What);
        UD3DRenderDevice& D = Open(800, 600);
        // The switches are overwritten after Open but before the lookup, which is what creates the
        // texture.
        D.CubemapsUsable = 1;
        D.MipCubeMaps = Case.MipCubes;
        FTestCubemap Cube(8, 4);
        FD3DTexture* Record = D.RenderContext.LookupTextureRecord(&Cube);
        ASSERT_NE(Record, nullptr);
        ASSERT_NE(Record->CubeTexture, nullptr);
        EXPECT_EQ(Record->Texture, nullptr);
        EXPECT_EQ(Record->CubeTexture->GetLevelCount(), Case.Levels);
        // Face 3 is missing, leaving five: 20 fills with four levels, 5 with one.
        EXPECT_EQ(Cube.Filled.size(), 5 * Case.Levels) << "five faces, every level";
        for (const auto& [Face, Mip] : Cube.Filled)
            EXPECT_NE(Face, 3);
        // Face 2 gives 16 x 2 = 32 plus the level: 35 for level 3, or 32 when there is a single
        // level.
        EXPECT_EQ(CubeTexel(Record->CubeTexture, 2, Case.Levels - 1), uint32_t(32 + Case.Levels - 1));
        EXPECT_EQ(CubeTexel(Record->CubeTexture, 5, 0), 80u);

        // A new revision of the same size refills the same cube texture.
        IDirect3DCubeTexture9* Before = Record->CubeTexture;
        // The same object with a higher revision finds the same record, whose contents are now out
        // of date.
        Cube.Revision = 2;
        Cube.Filled.clear();
        D.RenderContext.LookupTextureRecord(&Cube);
        EXPECT_EQ(Record->CubeTexture, Before);
        EXPECT_EQ(Cube.Filled.size(), 5 * Case.Levels);
        // The device is shut down before it is dropped, so the next round opens a new one with
        // nothing cached.
        D.ShutdownDevice(&Viewport);
        Device.reset();
    }
}

TEST_F(D3DTextureUpload, WithoutCubeTexturesFaceZeroBecomesAPlainTexture)
{
    UD3DRenderDevice& D = Open(800, 600);
    D.CubemapsUsable = 0;
    FTestCubemap Cube(8, 4);
    FD3DTexture* Record = D.RenderContext.LookupTextureRecord(&Cube);
    ASSERT_NE(Record->Texture, nullptr);
    EXPECT_EQ(Record->CubeTexture, nullptr);
    EXPECT_EQ(Record->Texture->GetLevelCount(), 4u);
    for (const auto& [Face, Mip] : Cube.Filled)
        EXPECT_EQ(Face, 0);
    // Face 0 at level 0 holds 16 x 0 + 0 = 0.
    EXPECT_EQ(Texel(Record->Texture, 0, 0), 0u);
}

TEST_F(D3DTextureUpload, CompositeImagesAreDrawnAtTheirTexelsAndTheirValuesKept)
{
    UD3DRenderDevice& D = Open(800, 600);
    // The third image lies outside the 16 x 16 level: it is not drawn.
    FTestComposite Composite(16, 16, {{0, 0}, {5, 3}, {16, 0}, {-1, 2}});
    FD3DTexture* Record = D.RenderContext.LookupTextureRecord(&Composite);
    ASSERT_NE(Record->Texture, nullptr);
    // The composite claims five levels, but the images are placed in texels of the first only.
    EXPECT_EQ(Record->Texture->GetLevelCount(), 1u) << "one level whatever the mip count";
    EXPECT_EQ(Texel(Record->Texture, 0, 0), 0xC0DE0000u);
    EXPECT_EQ(Texel(Record->Texture, 5, 3), 0xC0DE0001u);
    // Values stay at their image's index, so skipped images keep a 0 instead of closing the gap.
    // The third is at x = 16, one past the last column, and the fourth at x = -1.
    EXPECT_EQ(Record->ImageValues, (std::vector<uint32_t>{100, 101, 0, 0}));

    // Fewer images on the next revision: the values shrink, the texture stays.
    IDirect3DTexture9* Before = Record->Texture;
    // The size stays 16 x 16, so the texture can be kept while the list of values must follow the
    // new image count.
    Composite.Positions.resize(1);
    Composite.Revision = 2;
    D.RenderContext.LookupTextureRecord(&Composite);
    EXPECT_EQ(Record->Texture, Before);
    EXPECT_EQ(Record->ImageValues, (std::vector<uint32_t>{100}));
}
} // namespace d3d9test
