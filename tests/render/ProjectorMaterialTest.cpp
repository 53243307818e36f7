// The shared projector material: one object refilled per pair, the surface
// material stripped of its modifiers, the base flag by class, the flags
// copied from the projector record, the translucent early answer, and the
// collector keeping what the shared object and live records hold.

#include "RenderTestSupport.h"

#include "engine/Projector.h"
#include "engine/model/Model.h"
#include "object/objects/GarbageCollection.h"
#include "render/materials/ProjectorMaterial.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/materials/Texture.h"

namespace
{
class ProjectorMaterialTest : public RenderTest
{
protected:
    void TearDown() override
    {
        ResetSharedRenderObjects();
        RenderTest::TearDown();
    }
    static void Fill(FProjectorRenderInfo& Info, uint32_t DrawFlags, int32_t BlendKind)
    {
        Info.DrawFlags = DrawFlags;
        Info.BlendKind = BlendKind;
        Info.ProjectionMatrix.M[0][0] = 2.0f;
        Info.GradientMatrix.M[1][1] = 3.0f;
        Info.ProjectorVector = FVector(0, 0, -1);
    }
};

TEST_F(ProjectorMaterialTest, FillsTheSharedObjectForEachPair)
{
    FProjectorRenderInfo First;
    Fill(First, 0x1f, 0x102);
    First.GradientMaterial = Opaque();
    UMaterial* Surface = Opaque();
    UProjectorMaterial* Material = ResolveRenderMaterial(Surface, &First);
    ASSERT_NE(Material, nullptr);
    EXPECT_EQ(Material->ProjectorInfo, &First.MaterialSet);
    EXPECT_EQ(Material->SurfaceMaterial, Surface);
    EXPECT_EQ(Material->GradientMaterial, First.GradientMaterial);
    EXPECT_EQ(Material->BlendKind, 2); // the low byte
    EXPECT_EQ(Material->ProjectionMatrix.M[0][0], 2.0f);
    EXPECT_EQ(Material->GradientMatrix.M[1][1], 3.0f);
    EXPECT_EQ(Material->ProjectorVector, FVector(0, 0, -1));
    EXPECT_EQ(Material->ProjectorMaterialFlags & 0x3f, 0x1fu);

    // The next pair replaces every value; bit 5 is always cleared.
    Material->ProjectorMaterialFlags |= ProjectorMaterial_Cleared;
    FProjectorRenderInfo Second;
    Fill(Second, 0x5, 1);
    EXPECT_EQ(ResolveRenderMaterial(nullptr, &Second), Material);
    EXPECT_EQ(Material->ProjectorInfo, &Second.MaterialSet);
    EXPECT_EQ(Material->SurfaceMaterial, nullptr);
    EXPECT_EQ(Material->GradientMaterial, nullptr);
    EXPECT_EQ(Material->ProjectorMaterialFlags & 0x3f, 0x5u);
}

TEST_F(ProjectorMaterialTest, BaseFlagByClassAndModifiersStripped)
{
    FProjectorRenderInfo Info;
    Fill(Info, 0, 1);
    auto* Shader = Make<UShader>();
    Shader->ShaderFlags = 1;
    auto* Panner = Make<UTexPanner>();
    Panner->Material = Shader;
    UProjectorMaterial* Material = ResolveRenderMaterial(Panner, &Info);
    EXPECT_EQ(Material->SurfaceMaterial, Shader);
    EXPECT_TRUE(Material->ProjectorMaterialFlags & ProjectorMaterial_BaseFlag);

    // A texture is none of the known classes: bit 6 stays as the last pair left it.
    auto* Texture = Make<UTexture>();
    ResolveRenderMaterial(Texture, &Info);
    EXPECT_EQ(Material->SurfaceMaterial, Texture);
    EXPECT_TRUE(Material->ProjectorMaterialFlags & ProjectorMaterial_BaseFlag);

    struct FCase
    {
        UMaterial* Surface;
        bool Expected;
    };
    auto* Modern = Make<UModernMaterial>();
    Modern->ModernFlags = 0;
    auto* Specular = Make<ULitSpecularMaterial>();
    Specular->LitFlags = 1;
    auto* Normal = Make<UNormalMappedMaterial>();
    Normal->LitFlags = 0;
    auto* Empty = Make<UTexPanner>(); // wraps none: stripped to none, bit kept
    const FCase Cases[] = {{Modern, false}, {Specular, true}, {Empty, true}, {Normal, false}, {Texture, false}};
    int32_t Index = 0;
    for (const FCase& Case : Cases)
    {
        ResolveRenderMaterial(Case.Surface, &Info);
        EXPECT_EQ((Material->ProjectorMaterialFlags & ProjectorMaterial_BaseFlag) != 0, Case.Expected)
            << "case " << Index++;
    }
    EXPECT_EQ(StripMaterialModifiers(Empty), nullptr);
}

TEST_F(ProjectorMaterialTest, TranslucentSurfaceUnderAnOpaqueOnlyProjectorGetsNoRecord)
{
    FProjectorRenderInfo Info;
    Fill(Info, 0x3, 0);
    Info.MaterialSet.RenderFlags = 1;
    UMaterial* Glass = Translucent();
    UProjectorMaterial* Material = ResolveRenderMaterial(Opaque(), &Info);
    ASSERT_EQ(Material->ProjectorInfo, &Info.MaterialSet);
    UMaterial* Before = Material->SurfaceMaterial;
    ResolveRenderMaterial(Glass, &Info);
    EXPECT_EQ(Material->ProjectorInfo, nullptr);
    EXPECT_EQ(Material->BlendKind, 0);
    EXPECT_EQ(Material->SurfaceMaterial, Before); // the rest as the last pair left it

    // With a blend kind, or without bit 0, the translucent surface is drawn over.
    Info.BlendKind = 1;
    EXPECT_EQ(ResolveRenderMaterial(Glass, &Info)->ProjectorInfo, &Info.MaterialSet);
    Info.BlendKind = 0;
    Info.MaterialSet.RenderFlags = 0;
    EXPECT_EQ(ResolveRenderMaterial(Glass, &Info)->ProjectorInfo, &Info.MaterialSet);
}

TEST_F(ProjectorMaterialTest, TheCollectorKeepsTheSharedObjectAndWhatLiveRecordsHold)
{
    auto MakeNamed = [](const char16_t* Name)
    {
        auto* Texture =
            static_cast<UTexture*>(UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(Name), 0));
        UObject::RunNativeConstructor(Texture);
        return Texture;
    };
    auto Find = [](const char16_t* Path) { return UObject::FindObjectByPath(UTexture::StaticClass(), nullptr, Path, false); };
    auto* Info = new FProjectorRenderInfo();
    Info->RefCount = 1;
    Info->MaterialSet.ProjectedMaterial = MakeNamed(u"ProjectedPicture");
    Info->MaterialSet.SecondTexture = MakeNamed(u"SecondPicture");
    Info->MaterialSet.ThirdTexture = MakeNamed(u"ThirdPicture");
    Info->GradientMaterial = MakeNamed(u"GradientPicture");
    UProjectorMaterial* Material = ResolveRenderMaterial(nullptr, Info);
    MakeNamed(u"LoosePicture");

    CollectUnreachableObjects(0);
    EXPECT_EQ(GetSharedProjectorMaterial(), Material);
    EXPECT_NE(Find(u"Transient.ProjectedPicture"), nullptr);
    EXPECT_NE(Find(u"Transient.GradientPicture"), nullptr);
    EXPECT_NE(Find(u"Transient.SecondPicture"), nullptr);
    EXPECT_NE(Find(u"Transient.ThirdPicture"), nullptr);
    EXPECT_EQ(Find(u"Transient.LoosePicture"), nullptr);

    // A footprint record keeps its base material the same way.
    auto* Footprint = new FStaticProjectorInfo();
    Footprint->BaseMaterial = MakeNamed(u"BasePicture");
    CollectUnreachableObjects(0);
    EXPECT_NE(Find(u"Transient.BasePicture"), nullptr);

    // Once the records are gone their materials are free to go.
    delete Footprint;
    Material->GradientMaterial = nullptr;
    Info->ReleaseReference();
    CollectUnreachableObjects(0);
    EXPECT_EQ(Find(u"Transient.ProjectedPicture"), nullptr);
    EXPECT_EQ(Find(u"Transient.GradientPicture"), nullptr);
    EXPECT_EQ(Find(u"Transient.SecondPicture"), nullptr);
    EXPECT_EQ(Find(u"Transient.BasePicture"), nullptr);
}

// The device's view: the whole set the record carries (its textures as
// materials, its two values), the surface as the base, nothing without a
// record.
TEST_F(ProjectorMaterialTest, TheDrawStateCarriesTheWholeSet)
{
    UMaterial* Image = Opaque();
    UMaterial* Mask = Opaque();
    UMaterial* Relief = Opaque();
    FProjectorRenderInfo Info;
    Info.MaterialSet = FProjectorMaterialSet{1, Image, Mask, Relief, 0.75f, 20.0f};
    UMaterial* Surface = Opaque();
    UProjectorMaterial* Material = ResolveRenderMaterial(Surface, &Info);
    ASSERT_NE(Material, nullptr);
    FProjectorDrawState State;
    ASSERT_TRUE(Material->GetProjectorDrawState(State));
    EXPECT_EQ(State.BaseMaterial, Surface);
    EXPECT_EQ(State.HasTextureSet, 1);
    EXPECT_EQ(State.SetFlags, 1u);
    EXPECT_EQ(State.Textures[0], Image);
    EXPECT_EQ(State.Textures[1], Mask);
    EXPECT_EQ(State.Textures[2], Relief);
    EXPECT_EQ(State.ColorScale, 0.75f);
    EXPECT_EQ(State.Brightness, 20.0f);

    // A further reference that is no material is drawn as none.
    Info.MaterialSet.SecondTexture = Make<AProjector>();
    ASSERT_TRUE(Material->GetProjectorDrawState(State));
    EXPECT_EQ(State.Textures[1], nullptr);
    EXPECT_EQ(State.Textures[2], Relief);

    Material->ProjectorInfo = nullptr;
    ASSERT_TRUE(Material->GetProjectorDrawState(State));
    EXPECT_EQ(State.HasTextureSet, 0);
    EXPECT_EQ(State.Textures[0], nullptr);
}
} // namespace
