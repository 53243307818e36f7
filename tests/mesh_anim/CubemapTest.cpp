// Cubemaps and text bitmaps as the render device sees them, and the
// textures' own render interfaces made on first use.

#include "MeshTestSupport.h"

#include "mesh_anim/texture/Cubemap.h"
#include "mesh_anim/texture/TextureInterface.h"
#include "mesh_anim/texture/TextureObject.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

namespace
{
// Checks that each texture, cubemap and text bitmap gets one render interface on first request and
// returns the same one afterwards. The fixture builds bare objects in the transient package, and
// the tests fill in their fields by hand before asking the interface about them. A cubemap's
// answers are drawn from its face textures, so the tests change those faces and query again
// through the same interface pointer.
class CubemapTest : public MeshAnimTest
{
protected:
    template <class T>
    T* Make()
    {
        // MakeObject is given the class, and the native constructor is then run explicitly, so a
        // test must not touch the object's fields before Make returns.
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Object);
        return Object;
    }
    UTexture* Face(int32_t U, int32_t V)
    {
        auto* Texture = Make<UTexture>();
        // The format is set first so that TextureInit already sees P8 when it runs.
        Texture->Format = TextureFormat_P8;
        TextureInit(Texture, U, V);
        return Texture;
    }
};

TEST_F(CubemapTest, TexturesOwnOneRenderInterface)
{
    UTexture* A = Face(8, 8);
    UTexture* B = Face(8, 8);
    FTextureInterface* First = TextureRenderInterface(A);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(TextureRenderInterface(A), First);
    EXPECT_EQ(BitmapRenderInterface(A), First);
    EXPECT_EQ(First->GetTexture(), A);
    const uint64_t Other = TextureRenderInterface(B)->GetCacheId();
    EXPECT_EQ(First->GetCacheId() & 0xFF, 0xE0u);
    // The low byte is the same in both ids, so consecutive interfaces differ by 256, as 0x1E0 and
    // 0x2E0 would. This holds only if B's interface is the next one made after A's; the repeated
    // lookups of A in between must not use up an id.
    EXPECT_EQ(Other - First->GetCacheId(), 256u);
    EXPECT_EQ(TextureRenderInterface(nullptr), nullptr);
}

TEST_F(CubemapTest, WithoutFaceZeroTheMapIsFourByFourColour)
{
    auto* Cubemap = Make<UCubemap>();
    FCubemapInterface* Interface = CubemapRenderInterface(Cubemap);
    ASSERT_NE(Interface, nullptr);
    EXPECT_EQ(BitmapRenderInterface(Cubemap), Interface);
    EXPECT_EQ(Interface->GetCacheId() & 0xFF, 0xE0u);
    EXPECT_EQ(Interface->GetWidth(), 4);
    EXPECT_EQ(Interface->GetHeight(), 4);
    EXPECT_EQ(Interface->GetNumMips(), 1);
    EXPECT_EQ(Interface->GetFormat(), 5);
    EXPECT_EQ(Interface->GetFirstMip(), 0);
    EXPECT_EQ(Interface->GetWrapModeU(), 0);
    EXPECT_EQ(Interface->GetWrapModeV(), 0);
    EXPECT_EQ(Interface->GetBaseTexture(), Interface);
    EXPECT_EQ(Interface->GetCubemapInterface(), Interface);
    EXPECT_EQ(Interface->GetTextureInterface(), nullptr);
    EXPECT_EQ(Interface->GetRenderTargetInterface(), nullptr);
    // Slots run from 0 to 5, so -1 and 6 test just outside each end while 0 and 5 are valid but
    // empty.
    for (int32_t I : {-1, 0, 5, 6})
        EXPECT_EQ(Interface->GetFace(I), nullptr) << I;
}

TEST_F(CubemapTest, FaceZeroAnswersAndFacesShowTheirCurrentFrame)
{
    auto* Cubemap = Make<UCubemap>();
    UTexture* Front = Face(128, 32);
    // This value comes back through GetWrapModeU below.
    Front->FormatInfoA = 2;
    Front->LodBias = 3;
    Front->MaxLod = 8;
    // Three mips on top of the one left by TextureInit give the four expected below.
    Front->Mips.AddZeroed(3);
    Cubemap->FaceTextures[0] = Front;
    FCubemapInterface* Interface = CubemapRenderInterface(Cubemap);
    EXPECT_EQ(Interface->GetWidth(), 128);
    EXPECT_EQ(Interface->GetHeight(), 32);
    EXPECT_EQ(Interface->GetNumMips(), 4);
    EXPECT_EQ(Interface->GetFormat(), TextureFormat_P8);
    EXPECT_EQ(Interface->GetFirstMip(), 1); // 128 >> 1 is not below 64
    EXPECT_EQ(Interface->GetWrapModeU(), 2);

    // A face animating through a ring hands out the frame it shows.
    UTexture* Side = Face(8, 8);
    UTexture* SideNext = Face(8, 8);
    Side->NextFrame = SideNext;
    Cubemap->FaceTextures[3] = Side;
    EXPECT_EQ(Interface->GetFace(3), TextureRenderInterface(Side));
    // The slot still points at Side; only the frame it shows has moved, so GetFace must look up
    // the current frame on each call rather than keep an earlier result.
    TextureAdvanceFrame(Side);
    EXPECT_EQ(Interface->GetFace(3), TextureRenderInterface(SideNext));
    EXPECT_EQ(Interface->GetFace(0), TextureRenderInterface(Front));
}

TEST_F(CubemapTest, FaceDataComesFromTheFacesFrameAndMissingFacesWriteNothing)
{
    auto* Cubemap = Make<UCubemap>();
    UTexture* Front = Face(4, 4);
    Front->Mips.AddZeroed(1);
    Cubemap->FaceTextures[1] = Front;
    FCubemapInterface* Interface = CubemapRenderInterface(Cubemap);
    EXPECT_TRUE(Interface->HasFace(1));
    EXPECT_FALSE(Interface->HasFace(0));
    EXPECT_FALSE(Interface->HasFace(6));
    // Four rows of 16 bytes make 64. Both buffers start with the same fill, so bytes that neither
    // call writes still compare equal.
    std::vector<uint8_t> FromCube(64, 0xEE), FromFace(64, 0xEE);
    Interface->GetFaceData(1, 0, FromCube.data(), 16, 5, 0);
    TextureRenderInterface(Front)->GetTextureData(0, FromFace.data(), 16, 5, 0);
    EXPECT_EQ(FromCube, FromFace);
    std::vector<uint8_t> Missing(64, 0xEE);
    Interface->GetFaceData(0, 0, Missing.data(), 16, 5, 0);
    EXPECT_EQ(Missing, std::vector<uint8_t>(64, 0xEE));
}

TEST_F(CubemapTest, RevisionRisesForTheMapAndEachChangedFace)
{
    auto* Cubemap = Make<UCubemap>();
    Cubemap->FaceTextures[0] = Face(8, 8);
    Cubemap->FaceTextures[4] = Face(8, 8);
    FCubemapInterface* Interface = CubemapRenderInterface(Cubemap);
    EXPECT_EQ(Interface->GetRevision(), 1);
    TexturePropertyChanged(Cubemap->FaceTextures[4]);
    // Reading the revision collects pending changes: the one changed face lifts it from 1 to 2,
    // and the second read finds nothing new and stays at 2.
    EXPECT_EQ(Interface->GetRevision(), 2);
    EXPECT_EQ(Interface->GetRevision(), 2);
    TexturePropertyChanged(Cubemap);
    TexturePropertyChanged(Cubemap->FaceTextures[0]);
    TexturePropertyChanged(Cubemap->FaceTextures[4]);
    // The map and two faces each add one, so 2 becomes 5. The read also clears the face's due
    // flag, which keeps the same change from being counted twice.
    EXPECT_EQ(Interface->GetRevision(), 5);
    EXPECT_EQ(Cubemap->FaceTextures[0]->TextureFlags & TextureFlag_RevisionDue, 0u);
}

TEST_F(CubemapTest, TextBitmapMakesItsRenderTargetOnFirstUse)
{
    auto* Text = Make<UTextBitmap>();
    // The size is set before the first request because that call creates the target, which must
    // report 256 by 64.
    Text->USize = 256;
    Text->VSize = 64;
    EXPECT_EQ(Text->RenderTarget, nullptr);
    FRenderTargetResource* Target = TextBitmapRenderTarget(Text);
    ASSERT_NE(Target, nullptr);
    EXPECT_EQ(BitmapRenderInterface(Text), Target);
    EXPECT_EQ(TextBitmapRenderTarget(Text), Target);
    EXPECT_EQ(Target->GetWidth(), 256);
    EXPECT_EQ(Target->GetHeight(), 64);
    EXPECT_EQ(Target->GetFormat(), 5);
    EXPECT_EQ(Target->GetRenderTargetInterface(), Target);
    EXPECT_EQ(Target->GetCacheId() & 0xFF, 0xE0u);
}
} // namespace
