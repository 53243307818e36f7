// Texture objects, their render interface and mip conversions, and the
// shadow bitmap material drawn through the recording render interface.

#include "MeshTestSupport.h"

#include "engine/actor/Actor.h"
#include "engine/render/RenderResource.h"
#include "mesh_anim/texture/ShadowBitmap.h"
#include "mesh_anim/texture/TextureInterface.h"
#include "mesh_anim/texture/TextureObject.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Material.h"

#include <cstring>

namespace
{
// Checks textures, their render interfaces and the shadow material on small objects made in
// memory, with a recording render interface in place of a device. The texture tests set limits,
// flags or texels on a texture and compare what the free functions and FTextureInterface make of
// them with numbers worked out by hand. The shadow tests reuse the same object helpers and hand
// the material a view whose two callbacks lead back to the fixture. The material's flags decide
// what a request for it returns, and the recorded calls show whether it rendered.
class TextureTest : public MeshAnimTest
{
protected:
    template <class T>
    T* Make()
    {
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Object);
        return Object;
    }
    UTexture* MakeTexture(uint8_t Format, int32_t U, int32_t V)
    {
        UTexture* Texture = Make<UTexture>();
        // Set before TextureInit, which derives the size of the data from the format.
        Texture->Format = Format;
        TextureInit(Texture, U, V);
        return Texture;
    }
};

TEST_F(TextureTest, InitSizesAndZeroesOneMip)
{
    UTexture* Colour = MakeTexture(TextureFormat_RGBA8, 256, 128);
    ASSERT_EQ(Colour->Mips.Num(), 1);
    // 256 x 128 texels of 4 bytes.
    EXPECT_EQ(Colour->Mips[0].Data.Num(), 131072);
    EXPECT_EQ(Colour->UBits, 8);
    EXPECT_EQ(Colour->VBits, 7);
    EXPECT_EQ(Colour->ClampU, 256);
    for (uint8_t Byte : Colour->Mips[0].Data)
        ASSERT_EQ(Byte, 0);
    // The clear returns the number of texels it wrote, not of bytes.
    EXPECT_EQ(TextureClear(Colour, 0x11223344u), 256 * 128);
    uint32_t First = 0;
    std::memcpy(&First, Colour->Mips[0].Data.GetData(), 4);
    EXPECT_EQ(First, 0x11223344u);

    // Sizes that are no powers of two are stored rounded up: 100 x 60 becomes 128 x 64, hence 7
    // and 6 bits, at one byte per texel.
    UTexture* Palettised = MakeTexture(TextureFormat_P8, 100, 60);
    EXPECT_EQ(Palettised->UBits, 7);
    EXPECT_EQ(Palettised->VBits, 6);
    EXPECT_EQ(Palettised->Mips[0].Data.Num(), 128 * 64);
    // The clear does not handle this format and reports 0 texels.
    EXPECT_EQ(TextureClear(MakeTexture(10, 8, 8), 0xFFFFFFFFu), 0);
}

TEST_F(TextureTest, FrameAnimation)
{
    UTexture* A = MakeTexture(TextureFormat_RGBA8, 4, 4);
    UTexture* B = MakeTexture(TextureFormat_RGBA8, 4, 4);
    // B has no next frame, so the animation returns from it to A.
    A->NextFrame = B;
    // A ring A -> B -> none shows B, A, B ... one frame per tick at rate 0.
    std::vector<UTexture*> Shown;
    for (int32_t I = 0; I < 4; ++I)
    {
        TextureTick(A, 0.1f);
        Shown.push_back(A->AnimationFrame);
    }
    EXPECT_EQ(Shown, (std::vector<UTexture*>{B, A, B, A}));
    // A texture without a next frame shows itself.
    UTexture* Alone = MakeTexture(TextureFormat_RGBA8, 4, 4);
    TextureAdvanceFrame(Alone);
    EXPECT_EQ(Alone->AnimationFrame, Alone);

    // Fastest 10, slowest 5, ticks of 0.05 s: a frame every second tick.
    A->AnimationFrame = nullptr;
    // A rate of 10 asks for at least 0.1 s a frame, which is two of the ticks below.
    A->FastestFrameRate = 10.0f;
    A->SlowestFrameRate = 5.0f;
    int32_t Changes = 0;
    UTexture* Last = A->AnimationFrame;
    for (int32_t I = 0; I < 8; ++I)
    {
        TextureTick(A, 0.05f);
        // The comparison adds 0 or 1. Eight ticks make 0.4 s, so at 0.1 s a frame the picture
        // changes 4 times.
        Changes += A->AnimationFrame != Last;
        Last = A->AnimationFrame;
    }
    EXPECT_EQ(Changes, 4);

    // TickTo marks a ticking texture changed and remembers the time.
    A->TextureFlags = TextureFlag_TickChanges;
    // The flags were assigned whole above, so a RevisionDue bit left by the earlier ticks is gone
    // before this call.
    TextureTickTo(A, 2.0);
    EXPECT_EQ(A->LastUpdateTime, 2.0);
    EXPECT_TRUE(A->TextureFlags & TextureFlag_RevisionDue);
}

TEST_F(TextureTest, FirstMipStaysWithinTheLimits)
{
    UTexture* Texture = MakeTexture(TextureFormat_RGBA8, 128, 32);
    Texture->MinLod = 1;
    Texture->MaxLod = 4;
    // The biases reach past both limits, so the lowest and the highest must be held at 1 and 4.
    for (int32_t Bias : {-5, 0, 2, 3, 9})
    {
        Texture->LodBias = Bias;
        const int32_t First = FirstMipToLoad(Texture, nullptr);
        EXPECT_GE(First, 1);
        EXPECT_LE(First, 4);
    }
    const int32_t Groups[2] = {0, 3};
    // The loop above passes no detail; here the texture belongs to group 1 of a table of two.
    const FTextureDetail Detail{Groups, 2, 2};
    Texture->LodGroup = 1;
    Texture->LodBias = 1;
    EXPECT_EQ(FirstMipToLoad(Texture, &Detail), 3);
}

TEST_F(TextureTest, RenderInterfaceKeysRevisionsAndFirstMip)
{
    // A fixed start makes the ids independent of the textures and interfaces that earlier tests
    // made.
    SetRenderCacheIdCounter(10);
    UTexture* Texture = MakeTexture(TextureFormat_RGBA8, 128, 32);
    FTextureInterface First(Texture);
    FTextureInterface Second(Texture);
    EXPECT_EQ(First.GetCacheId() & 0xFF, 0xE0u);
    // The counter sits above the low byte, so the next interface is 256 further, even for the same
    // texture.
    EXPECT_EQ(Second.GetCacheId() - First.GetCacheId(), 256u);
    EXPECT_EQ(First.GetRevision(), 1);
    TexturePropertyChanged(Texture);
    EXPECT_EQ(First.GetRevision(), 2);
    // Reading the revision takes up the pending change, so a second read does not raise it again.
    EXPECT_EQ(First.GetRevision(), 2);

    // 128 x 32 with first 3: mip 1 keeps a side of 64.
    Texture->LodBias = 3;
    Texture->MaxLod = 8;
    // Mip 3 would be 16 x 4. The interface goes back to mip 1, which is 64 x 16.
    EXPECT_EQ(First.GetFirstMip(), 1);
    UTexture* Small = MakeTexture(TextureFormat_RGBA8, 16, 16);
    Small->LodBias = 2;
    Small->MaxLod = 8;
    FTextureInterface SmallInterface(Small);
    // No mip of a 16 x 16 texture has a side of 64, so the bias is given up and the full mip used.
    EXPECT_EQ(SmallInterface.GetFirstMip(), 0);
    Small->MinLod = 1;
    // MinLod holds even against that rule.
    EXPECT_EQ(SmallInterface.GetFirstMip(), 1);
}

TEST_F(TextureTest, MipConversions)
{
    UTexture* Texture = MakeTexture(TextureFormat_P8, 4, 2);
    Texture->Palette = Make<UPalette>();
    for (int32_t I = 0; I < 256; ++I)
        Texture->Palette->Colors.AddItem(FColor(uint8_t(I), 10, 20, 255));
    // The texels alternate between palette entries 0 and 1, so one row shows both the masked and a
    // plain entry.
    for (int32_t I = 0; I < 8; ++I)
        Texture->Mips[0].Data[I] = uint8_t(I % 2);
    Texture->TextureFlags |= TextureFlag_Masked;
    FTextureInterface Interface(Texture);
    uint32_t Pixels[8] = {};
    // The pitch is in bytes: a row of 4 texels at 4 bytes each is 16.
    Interface.GetTextureData(0, Pixels, 16, 5, 0);
    EXPECT_EQ(Pixels[0], 0u); // palette index 0 masked: transparent black
    FColor Expected(1, 10, 20, 255);
    uint32_t ExpectedBits = 0;
    // The expected bits come from an FColor in memory, so the check does not spell out its channel
    // order.
    std::memcpy(&ExpectedBits, &Expected, 4);
    EXPECT_EQ(Pixels[1], ExpectedBits);

    // Format 5 to format 0 writes nothing.
    UTexture* Colour = MakeTexture(TextureFormat_RGBA8, 2, 2);
    FTextureInterface ColourInterface(Colour);
    // The sevens would show a write.
    uint8_t Untouched[4] = {7, 7, 7, 7};
    ColourInterface.GetTextureData(0, Untouched, 2, 0, 0);
    EXPECT_EQ(Untouched[0], 7);

    // 16-bit grey: the high byte, opaque.
    UTexture* Grey = MakeTexture(10, 2, 1);
    // The second byte is the high one of the first 16-bit texel, which thus is 0x8000; its 0x80
    // goes to all three colour channels.
    Grey->Mips[0].Data[1] = 0x80;
    FTextureInterface GreyInterface(Grey);
    uint32_t Out[2] = {};
    GreyInterface.GetTextureData(0, Out, 8, 5, 0);
    EXPECT_EQ(Out[0], 0xFF808080u);
}

// ---------------------------------------------------------------------------
// Shadow bitmaps.

class ShadowBitmapTest : public TextureTest
{
protected:
    UShadowBitmapMaterial* MakeShadow()
    {
        auto* Shadow = Make<UShadowBitmapMaterial>();
        Shadow->USize = Shadow->VSize = 64;
        Shadow->Format = 5;
        // The actor and the substitute are also kept in the fixture, for the checks and for
        // TearDown.
        Shadow->ShadowActor = Actor = Make<AActor>();
        Shadow->LightDirection = FVector(0, 0, 1);
        Shadow->LightDistance = 100;
        Shadow->LightFov = 60;
        Shadow->ShadowDarkness = 200;
        Shadow->SubstituteMaterial = Substitute = Make<UConstantColor>();
        // Dirty from the start, so the first request renders.
        Shadow->ShadowFlags = ShadowFlag_Dirty;
        return Shadow;
    }
    void TearDown() override
    {
        // Deleting null does nothing, so a test without an actor may end here too.
        delete Actor;
        TextureTest::TearDown();
    }
    FShadowView View()
    {
        FShadowView Result;
        Result.RenderInterface = &Recorder;
        Result.DrawActor = [this](FRenderInterface& RI, AActor* Drawn, const FVector& Camera, const FRotator&, float)
        {
            DrawnActors.push_back(Drawn);
            Cameras.push_back(Camera);
            RI.DrawPrimitive(PrimTriangleList, 0, 1, 0, 2);
        };
        // TargetsUsable is read at each call, so a test can change it after making the view.
        Result.CanRenderTo = [this](FRenderTargetResource*) { return TargetsUsable; };
        return Result;
    }

    FRecordingRenderInterface Recorder;
    AActor* Actor = nullptr;
    UMaterial* Substitute = nullptr;
    bool TargetsUsable = true;
    std::vector<AActor*> DrawnActors;
    std::vector<FVector> Cameras;
};

TEST_F(ShadowBitmapTest, DirtyShadowRendersSilhouetteAndBlur)
{
    UShadowBitmapMaterial* Shadow = MakeShadow();
    Actor->msPosition.Location = FVector(10, 20, 30);
    Recorder.BeginRecording(nullptr, 0, 0);
    FShadowView Shadows = View();
    EXPECT_EQ(Shadow->GetRenderedMaterial(Shadows), Shadow);
    // A successful render clears the dirty bit.
    EXPECT_EQ(Shadow->ShadowFlags, 0u);
    ASSERT_EQ(DrawnActors.size(), 1u);
    // The camera stands 105 above the actor's Z of 30: the light distance of 100 along the light
    // direction and 5 more.
    EXPECT_EQ(Cameras[0], FVector(10, 20, 135));
    // One target for the silhouette and one for the blur, each cleared once.
    EXPECT_EQ(Recorder.CountCalls(u"SetRenderTarget"), 2);
    EXPECT_EQ(Recorder.CountCalls(u"Clear"), 2);
    // The actor's draw with the flat material, then the nine blur taps.
    ASSERT_EQ(Recorder.GetDraws().Num(), 10);
    EXPECT_EQ(Recorder.GetDraws()[0].Material, Shadow->FlatColor);
    // The alpha is 255 less the darkness of 200.
    EXPECT_EQ(Shadow->FlatColor->Color, FColor(128, 128, 128, 55));
    for (int32_t I = 1; I < 10; ++I)
        EXPECT_EQ(Recorder.GetDraws()[I].Material, Shadow->BlurBlend);
    EXPECT_EQ(Shadow->BlurBlend->FrameBlendMode, 6);
    // Clean: no render the next time.
    Recorder.BeginRecording(nullptr, 0, 0);
    // The recording was started again, so the count of 0 draws belongs to this request alone.
    EXPECT_EQ(Shadow->GetRenderedMaterial(Shadows), Shadow);
    EXPECT_EQ(Recorder.GetDraws().Num(), 0);
}

TEST_F(ShadowBitmapTest, DisabledAndActorlessShadows)
{
    UShadowBitmapMaterial* Shadow = MakeShadow();
    // The dirty bit stays set beside it: disabled wins, and nothing is rendered.
    Shadow->ShadowFlags |= ShadowFlag_Disabled;
    FShadowView Shadows = View();
    Recorder.BeginRecording(nullptr, 0, 0);
    EXPECT_EQ(Shadow->GetRenderedMaterial(Shadows), Substitute);
    EXPECT_EQ(Recorder.GetDraws().Num(), 0);

    UShadowBitmapMaterial* Alone = MakeShadow();
    Alone->ShadowActor = nullptr;
    // Without an actor the material returns itself and not the substitute, and it stays dirty, so
    // the request does not use up the pending render.
    EXPECT_EQ(Alone->GetRenderedMaterial(Shadows), Alone);
    EXPECT_EQ(Alone->ShadowFlags, ShadowFlag_Dirty);
}

TEST_F(ShadowBitmapTest, FailedShadowRecoversOnALaterRender)
{
    UShadowBitmapMaterial* Shadow = MakeShadow();
    FShadowView Shadows = View();
    TargetsUsable = false;
    Recorder.BeginRecording(nullptr, 0, 0);
    EXPECT_EQ(Shadow->GetRenderedMaterial(Shadows), Substitute);
    EXPECT_TRUE(Shadow->ShadowFlags & ShadowFlag_Failed);
    // Still failed and not dirty: the substitute, no render.
    EXPECT_EQ(Shadow->GetRenderedMaterial(Shadows), Substitute);
    // Marked dirty again once the targets work: rendered, and back.
    TargetsUsable = true;
    Shadow->ShadowFlags |= ShadowFlag_Dirty;
    // The failed bit is still set when this request starts; the render must clear it along with
    // the dirty bit.
    EXPECT_EQ(Shadow->GetRenderedMaterial(Shadows), Shadow);
    EXPECT_EQ(Shadow->ShadowFlags, 0u);
    // One draw in three requests: the failed attempt stopped before it drew the actor.
    EXPECT_EQ(DrawnActors.size(), 1u);
}

TEST_F(ShadowBitmapTest, FadeFollowsTheCullDistance)
{
    UShadowBitmapMaterial* Shadow = MakeShadow();
    FShadowView Shadows = View();
    const FVector Origin(0, 0, 0);
    EXPECT_EQ(ShadowFadeByte(*Shadow, Shadows, Origin), 200); // no cull distance: full darkness
    EXPECT_EQ(ShadowFlatColor(200), FColor(128, 128, 128, 55));
    Shadow->CullDistance = 100.0f;
    Shadows.bHasCamera = true;
    Shadows.FieldOfView = 90.0f; // t = tan(45 degrees) = 1
    Shadows.ViewerLocation = FVector(100, 0, 0);
    // The viewer is at the full cull distance of 100, so nothing of the shadow is left.
    EXPECT_EQ(ShadowFadeByte(*Shadow, Shadows, Origin), 0);
    EXPECT_EQ(ShadowFlatColor(0).A, 255);
    Shadows.ViewerLocation = FVector(50, 0, 0);
    // Half the cull distance leaves three quarters of 200, where a linear fade would leave 100.
    EXPECT_EQ(ShadowFadeByte(*Shadow, Shadows, Origin), 150);
}
} // namespace
