// The modern materials in a package: every class's own fields (colours,
// factors, texture slots with their coordinate sets, the blend's layers) are
// written by the package writer and read back as they were.

#include "RenderBaseTestSupport.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"
#include "render_base/materials/ModernMaterial.h"

namespace
{
// OF_Public matters here: the test hands the same flag to SavePackageFile with no object named, so
// the flag is what marks these materials for saving. The static_cast is unchecked, but it fits
// because the object is made from T's own class.
template <class T> T* MakeIn(UObject* Outer, const char16_t* Name)
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer, FName(Name), OF_Public));
}

// Yields null when the object found is not a T, so each caller asserts the pointer before reading
// a field.
template <class T> T* Load(const char16_t* Path)
{
    return Cast<T>(UObject::LoadObjectByPath(T::StaticClass(), nullptr, Path, nullptr, 0));
}
} // namespace

TEST_F(RenderBaseTest, ModernMaterialsStoreTheirFieldsInAPackage)
{
    // The loads further down give only a package name, ModernStore, and no file name. The pattern
    // *.mgx matches the name the package is saved under, ModernStore.mgx.
    GSystem = Cast<USystem>(UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(GSystem, nullptr);
    GSystem->SystemPaths.AddItem(FString(u"*.mgx"));
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"ModernStore"));
    auto* Layer = MakeIn<UEmissiveModernMaterial>(Package, u"Glow");
    Layer->ModernKind = 3;
    Layer->ModernFlags = 3;
    // Source is set to 2 on this set alone. The other set keeps its defaults, so finding 2 at
    // index 1 after loading shows that the sets kept their order.
    FTexCoordSet Second;
    Second.Source = 2;
    Layer->CoordinateSets.AddItem(FTexCoordSet());
    Layer->CoordinateSets.AddItem(Second);
    Layer->DiffuseColor = FColor(10, 20, 30, 40);
    Layer->AlphaReference = 0.25f;
    Layer->DiffuseFlags = 1;
    Layer->SpecularIntensity = 0.5f;
    Layer->SpecularPower = 12.0f;
    Layer->MaskChannel = 2;
    // The three normal factors differ from one another, so reading them back in the wrong order
    // would give a wrong value in the checks.
    Layer->NormalFactorA = 0.75f;
    Layer->NormalFactorB = 0.125f;
    Layer->NormalFactorC = 2.0f;
    Layer->EmissiveMode = 1;
    Layer->EmissiveStrength = 4.0f;
    auto* Other = MakeIn<UEvolvedModernMaterial>(Package, u"Rust");
    Other->CoordinateSets.AddItem(FTexCoordSet());
    Other->DiffuseColor = FColor(200, 100, 50, 255);
    // A slot naming another material of the package, on the second set.
    Other->DiffuseSlot.Texture = Layer;
    Other->DiffuseSlot.CoordSet = 1;
    Other->EvolvedMode = 2;
    Other->EvolvedFactor = 0.3f;
    Other->EvolvedOffset = -1.5f;
    auto* Glass = MakeIn<UTranspEmissiveModernMaterial>(Package, u"Glass");
    Glass->Opacity = 0.4f;
    Glass->TranspEmissiveStrength = 3.0f;
    auto* Blend = MakeIn<UMultiBasicModernMaterial>(Package, u"Blend");
    Blend->OwnCoordinateSets.AddItem(Second);
    // Together with the mask slot below, the blend refers to three objects of three different
    // classes, all inside the same package.
    Blend->LayerA = Layer;
    Blend->LayerB = Other;
    Blend->LayerBlend = 0.6f;
    Blend->HardSwitch = 1;
    Blend->BlendMaskSlot.Texture = Glass;
    ASSERT_EQ(SavePackageFile(Package, nullptr, OF_Public, u"ModernStore.mgx", GWarningOutput), 1);

    // Detach, mark and purge run in this order so that the file becomes the only source of the
    // materials. Once the purge has run, Package, Layer, Other, Glass and Blend must not be used
    // again.
    DetachLoaders(Package, 0, 1);
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Package || UObject::IsInside(*It, Package))
            It->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
    // Proves that the purge worked. If Glow were still in memory, a load could return that object
    // and the checks below would pass without reading the file.
    ASSERT_EQ(UObject::FindObjectByPath(UModernMaterial::StaticClass(), nullptr, u"ModernStore.Glow", false), nullptr);

    auto* G = Load<UEmissiveModernMaterial>(u"ModernStore.Glow");
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->ModernKind, 3);
    EXPECT_EQ(G->ModernFlags, 3u);
    // An assertion rather than an expectation, because the next line indexes element 1.
    ASSERT_EQ(G->CoordinateSets.Num(), 2);
    EXPECT_EQ(G->CoordinateSets[1].Source, 2);
    EXPECT_EQ(G->DiffuseColor, FColor(10, 20, 30, 40));
    EXPECT_FLOAT_EQ(G->AlphaReference, 0.25f);
    EXPECT_EQ(G->DiffuseFlags, 1);
    EXPECT_FLOAT_EQ(G->SpecularIntensity, 0.5f);
    EXPECT_FLOAT_EQ(G->SpecularPower, 12.0f);
    EXPECT_EQ(G->MaskChannel, 2);
    EXPECT_FLOAT_EQ(G->NormalFactorA, 0.75f);
    EXPECT_FLOAT_EQ(G->NormalFactorB, 0.125f);
    EXPECT_FLOAT_EQ(G->NormalFactorC, 2.0f);
    EXPECT_EQ(G->EmissiveMode, 1);
    EXPECT_FLOAT_EQ(G->EmissiveStrength, 4.0f);

    auto* R = Load<UEvolvedModernMaterial>(u"ModernStore.Rust");
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->DiffuseColor, FColor(200, 100, 50, 255));
    // Compares pointers: the stored reference must lead to the very object that was loaded by
    // path, not to a second copy with equal fields.
    EXPECT_EQ(R->DiffuseSlot.Texture, G);
    EXPECT_EQ(R->DiffuseSlot.CoordSet, 1);
    EXPECT_EQ(R->EvolvedMode, 2);
    EXPECT_FLOAT_EQ(R->EvolvedFactor, 0.3f);
    EXPECT_FLOAT_EQ(R->EvolvedOffset, -1.5f);

    auto* Gl = Load<UTranspEmissiveModernMaterial>(u"ModernStore.Glass");
    ASSERT_NE(Gl, nullptr);
    EXPECT_FLOAT_EQ(Gl->Opacity, 0.4f);
    EXPECT_FLOAT_EQ(Gl->TranspEmissiveStrength, 3.0f);

    auto* B = Load<UMultiBasicModernMaterial>(u"ModernStore.Blend");
    ASSERT_NE(B, nullptr);
    ASSERT_EQ(B->OwnCoordinateSets.Num(), 1);
    EXPECT_EQ(B->OwnCoordinateSets[0].Source, 2);
    EXPECT_EQ(B->LayerA, G);
    EXPECT_EQ(B->LayerB, R);
    EXPECT_FLOAT_EQ(B->LayerBlend, 0.6f);
    EXPECT_EQ(B->HardSwitch, 1);
    EXPECT_EQ(B->BlendMaskSlot.Texture, Gl);
    // GSystem points to an object that ends with the object system, which TearDown shuts down, so
    // the global is cleared first.
    GSystem = nullptr;
}
