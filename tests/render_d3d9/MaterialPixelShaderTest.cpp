// The material pixel shaders: the text of each class over shapes, that every
// text compiles, class objects shared per shape, and the shapes read from
// modern materials.

#include "D3DDeviceFixture.h"
#include "MaterialShaderFixture.h"
#include "ShaderCacheFolder.h"
#include "render_base/RenderBaseTestSupport.h"

#include "core/FileService.h"
#include "object/objects/Package.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"
#include "render_d3d9/shaders/LightBeamShaders.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <filesystem>
#include <optional>

using namespace d3d9test;

namespace
{
// Checks the material pixel shaders in three steps: the text written for a shape, the class
// objects and shader files shared between equal shapes, and the shapes read from materials and
// applied to a pass. The text tests make class objects without a device and search the text for
// fragments, so they pin single lines and not the whole text. The shared class table, the depth
// pre-pass switch and the compile counter outlive a test, so tests reset the table, put the switch
// back and compare the counter with an earlier reading.
bool Has(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// A shape: the coordinate set of each slot (-1 unused), the number of sets.
FD3DMaterialShaderKey Shape(std::vector<int32_t> Sets, int32_t SetCount = 1, int32_t Constants = 4)
{
    // Example: sets {0, 0, -1, 1} with a count of 2 give slots 0 and 1 coordinate set 0, leave
    // slot 2 unused and give slot 3 set 1. No set is projected, and every slot starts with kind 0.
    FD3DMaterialShaderKey Key;
    Key.ConstantCount = Constants;
    // Has to come before the move below, which leaves Sets without a size to rely on. SlotKinds
    // and SlotSets must have the same length.
    Key.SlotKinds.assign(Sets.size(), 0);
    Key.SlotSets = std::move(Sets);
    Key.SetProjected.assign(size_t(SetCount), 0);
    return Key;
}

// A class object outside the shared tables (no device: no shaders).
struct FLooseClass
{
    // The null device means the object gets its key and flags but no compiled shaders, which is
    // enough to write its text. A short flag list such as {1} leaves the remaining flags zero.
    explicit FLooseClass(uint8_t Type, const FD3DMaterialShaderKey& Key, FD3DMaterialShaderFlags Flags = {})
    {
        // Empties the whole shared table, so a class from an earlier case cannot be handed back.
        // It also means two of these must not be alive together, because the second would forget
        // the first one's object.
        ResetMaterialShaderClasses();
        Object = FindOrCreateShaderClass(Type, Key, Flags, nullptr);
    }
    ~FLooseClass() { ResetMaterialShaderClasses(); }
    // A missing object gives an empty text. Checks that something is absent pass on an empty text,
    // so they prove something only beside a check that the object exists or that a line is
    // present.
    std::string Text(int32_t Mode) const { return Object ? GenerateMaterialPixelShaderText(*Object, Mode) : ""; }
    FD3DMaterialShader* Object = nullptr;
};
} // namespace

TEST(D3DMaterialPixelShaderText, LayersOverShapes)
{
    const int32_t D = MaterialShaderDeferred, F = MaterialShaderForward;

    // A diffuse material without a diffuse texture takes its colour constant.
    {
        // Flag 0 asks for the alpha test, yet slot 1, the diffuse slot, is unused. There is no
        // alpha to test, so neither a clip nor a sampler may be written.
        FLooseClass C(MaterialShaderDiffuse, Shape({-1, -1}), {1});
        ASSERT_NE(C.Object, nullptr);
        EXPECT_TRUE(Has(C.Text(D), "Albedo = C_Albedo;\n"));
        EXPECT_FALSE(Has(C.Text(D), "clip("));
        EXPECT_FALSE(Has(C.Text(D), "sampler2D"));
    }
    // Alpha test: the forward pass clips always, the deferred pass only
    // without a depth pre-pass.
    {
        FLooseClass C(MaterialShaderDiffuse, Shape({-1, 0}), {1});
        // The threshold is 128/256 = 0.5. A texel alpha of 0.4 gives clip(-0.1) and the pixel is
        // dropped, while 0.5 gives clip(0) and it stays.
        const char* Clip = "clip(texel1.a - 128.f/256.0f); \nAlbedo = texel1 * C_Albedo;\n";
        EXPECT_TRUE(Has(C.Text(D), Clip));
        EXPECT_TRUE(Has(C.Text(F), Clip));
        // The switch is read when the text is written, not when the class is made, so the same
        // object now gives another deferred text. It is global and must be put back below, or
        // later tests would write their deferred texts without the clip.
        GMaterialShaderUseZPrepass = true;
        EXPECT_FALSE(Has(C.Text(D), "clip("));
        EXPECT_TRUE(Has(C.Text(F), Clip));
        GMaterialShaderUseZPrepass = false;
    }
    // Slots 0, 1 and 3 in use, 2 absent; a constant count of 2 still declares five.
    {
        FLooseClass C(MaterialShaderNormalMap, Shape({0, 0, -1, 1}, 2, 2));
        const std::string T = C.Text(D);
        for (const char* Want : {"sampler2D texture0 : register(s0);", "sampler2D texture1 : register(s1);",
                                 "sampler2D texture3 : register(s3);", "half4 texel3 = tex2D(texture3,texcoords1);",
                                 "float4 floatconstant4 : register(c4);", "half2 texcoords1 : TEXCOORD1",
                                 "half4 cTrackingFactor : register(c12);", "SurfaceSpaceNormal.xy = RangeUnpack2(texel3.ag);",
                                 "interface.PackedSpecularPower = C_Specular.y;", "output.r2 = ComputeRT2( interface );"})
            EXPECT_TRUE(Has(T, Want)) << Want;
        // Slot 2 is unused, so it leaves neither sampler nor texel, and without a slot 4 there is
        // no second normal. The shape is not two-sided and its tracking flag is zero, so the face
        // input and the tracking assignment are missing too.
        for (const char* Absent : {"texture2", "texel2", "floatconstant5", "vFace", "SurfaceSpaceNormal_Sub",
                                   "EmissiveCoefficient", "TrackingCoefficient = cTrackingFactor"})
            EXPECT_FALSE(Has(T, Absent)) << Absent;
        // One class object writes both texts. The forward one takes its specular power from
        // another component, reads a sampler at s12, and has the tracking factor as a zero
        // constant instead of in register c12.
        const std::string Fw = C.Text(F);
        EXPECT_TRUE(Has(Fw, "interface.SpecularPower = C_Specular.z;"));
        EXPECT_TRUE(Has(Fw, "sampler2D hdrscale : register(s12);"));
        EXPECT_TRUE(Has(Fw, "half4 cTrackingFactor = half4(0,0,0,0);"));
        EXPECT_TRUE(Has(Fw, "output.r0 = AmbientLight * half4(interface.Albedo,1);"));
        EXPECT_FALSE(Has(Fw, "ComputeRT0"));
    }
    // Types 3 and 4 write the same text.
    {
        const FD3DMaterialShaderKey K = Shape({-1, 0, 0, 0, 0});
        // The texts are copied out of the inner scopes because each class object is forgotten at
        // the end of its scope, before the next one is made.
        std::string Three, Four;
        {
            FLooseClass C(MaterialShaderNormalMap, K);
            Three = C.Text(D);
        }
        {
            FLooseClass C(MaterialShaderBasic, K);
            EXPECT_EQ(C.Object->GetShaderType(), MaterialShaderBasic);
            Four = C.Text(D);
        }
        EXPECT_EQ(Three, Four);
        EXPECT_TRUE(Has(Three, "SurfaceSpaceNormal = lerp(SurfaceSpaceNormal, SurfaceSpaceNormal_Sub,"));
    }
    // The specular mask: from the diffuse alpha, or a channel of its own texture.
    {
        struct FCase
        {
            uint8_t FromDiffuse, Channel;
            const char* Line; // null: no mask line
        };
        // Flag 1 picks the diffuse alpha, and the channel of 2 beside it in the first row does not
        // show in the line. With flag 1 at zero, flag 2 names the channel of texel2: 0 is alpha, 1
        // red and 3 blue.
        const FCase Cases[] = {{1, 2, "interface.SpecularBrightness *= texel1.a;\n"},
                               {0, 0, "interface.SpecularBrightness *= texel2.a;\n"},
                               {0, 1, "interface.SpecularBrightness *= texel2.r;\n"},
                               {0, 3, "interface.SpecularBrightness *= texel2.b;\n"},
                               {0, 7, nullptr}};
        for (const FCase& Case : Cases)
        {
            FLooseClass C(MaterialShaderSpecularMask, Shape({-1, 0, 0}), {0, Case.FromDiffuse, Case.Channel});
            const std::string T = C.Text(D);
            if (Case.Line)
            {
                EXPECT_TRUE(Has(T, Case.Line)) << Case.Line;
            }
            else
                EXPECT_FALSE(Has(T, "SpecularBrightness *=")) << "an unknown channel writes no broken line";
        }
    }
    // Two-sided shapes read the face in the deferred pass too; a YUV texture is converted.
    {
        FD3DMaterialShaderKey K = Shape({-1, 0});
        K.TwoSided = 1;
        // With this kind the raw sample goes into a temporary first. Red, green and blue each come
        // from a dot product with it, while alpha is taken over unchanged.
        K.SlotKinds[1] = 2;
        // The last of the eight flags is tracking. It brings in the assignment from
        // cTrackingFactor that the normal map case above must not have.
        FLooseClass C(MaterialShaderDiffuse, K, {0, 0, 0, 0, 0, 0, 0, 1});
        const std::string T = C.Text(D);
        EXPECT_TRUE(Has(T, "float vFace : VFACE"));
        EXPECT_TRUE(Has(T, "half4 VNormalInCameraSpace: TEXCOORD5"));
        EXPECT_TRUE(Has(T, "half __BackFaceSign__ = cfTransformDeterminantSign * (-1.0f * sign(vFace));"));
        EXPECT_TRUE(Has(T, "half4 tmpTexel1 = tex2D(texture1,texcoords0);"));
        EXPECT_TRUE(Has(T, "half4 texel1 = half4(dot(YUVtoR, tmp2texel1), dot(YUVtoG, tmp2texel1), dot(YUVtoB, "
                           "tmp2texel1), tmpTexel1.a);"));
        EXPECT_TRUE(Has(T, "interface.TrackingCoefficient = cTrackingFactor.x;"));
    }
    // Parallax shifts the coordinates of every other slot in use.
    {
        // Each slot gets its own set, so the shift can be told apart: slot 1 is sampled again at
        // texcoords1 plus the shift, while slot 0 keeps its plain coordinates.
        FD3DMaterialShaderKey K = Shape({0, 1}, 2);
        K.Parallax = 1;
        FLooseClass C(MaterialShaderDiffuse, K);
        const std::string T = C.Text(D);
        EXPECT_TRUE(Has(T, "half4 EyeVectorInTangentSpace: COLOR1"));
        EXPECT_TRUE(Has(T, "Parallax_texcoords_1 = texcoords1 + ParallaxCoord_Shift;\n"
                           "texel1 = tex2D(texture1,Parallax_texcoords_1);\n"));
        EXPECT_FALSE(Has(T, "texel0 = tex2D(texture0,Parallax"));
    }
    // More constants than c0 to c11 hold: no text at all.
    {
        // Thirteen constants would need c0 to c12, and the deferred text gives c12 to the tracking
        // factor. Twelve is therefore the most a shape can have, and the compile test below uses
        // that count.
        FLooseClass C(MaterialShaderDiffuse, Shape({-1, 0}, 1, 13));
        EXPECT_TRUE(C.Text(D).empty());
        EXPECT_TRUE(C.Text(F).empty());
    }
}

TEST(D3DMaterialPixelShaderText, EveryTextCompiles)
{
    std::vector<std::pair<uint8_t, FD3DMaterialShaderKey>> Shapes;
    // Walks the types by number, so a type numbered outside this range is not compiled here unless
    // its shapes are added separately.
    for (uint8_t Type = MaterialShaderDiffuse; Type <= MaterialShaderEvolved; ++Type)
    {
        Shapes.push_back({Type, Shape({-1, -1})});
        Shapes.push_back({Type, Shape({-1, 0, 0, 0, 0}, 1, 5)});
        // The upper end of the constant range, with two sets in use, slot 0 filled and a gap at
        // slot 3.
        Shapes.push_back({Type, Shape({0, 1, 1, -1, 1}, 2, 12)});
        // The class's extra texture and the second texture's mask.
        Shapes.push_back({Type, Shape({-1, 0, 0, 0, -1, 1, 0}, 2, 5)});
    }
    FD3DMaterialShaderKey Parallax = Shape({0, 1, 0, 1}, 2);
    Parallax.Parallax = 1;
    Shapes.push_back({MaterialShaderBasic, Parallax});
    FD3DMaterialShaderKey Yuv = Shape({-1, 0});
    Yuv.SlotKinds[1] = 1;
    Shapes.push_back({MaterialShaderDiffuse, Yuv});
    FD3DMaterialShaderKey TwoSided = Shape({-1, 0, -1, 0});
    TwoSided.TwoSided = 1;
    Shapes.push_back({MaterialShaderNormalMap, TwoSided});

    for (const auto& [Type, Key] : Shapes)
        for (int32_t Mode : {MaterialShaderDeferred, MaterialShaderForward})
        {
            // Alpha test, mask channel 1 and tracking are all on, so the optional lines they bring
            // reach the compiler wherever the type and the shape make use of them.
            FLooseClass C(Type, Key, {1, 0, 1, 0, 0, 0, 0, 1});
            ASSERT_NE(C.Object, nullptr);
            if (Mode == MaterialShaderDeferred && C.Object->IsTranslucent())
                continue; // translucent classes are drawn forward only
            const std::string Text = C.Text(Mode);
            ASSERT_FALSE(Text.empty());
            // The compiler hands back an empty result when it fails. The text itself is checked
            // for being empty first, so a generator that wrote nothing is not mistaken for a
            // compile error.
            EXPECT_FALSE(CompileShaderText(0, "ps_3_0", Text, "ps_main").empty())
                << "type " << int(Type) << " mode " << Mode << "\n"
                << Text;
        }
}

namespace
{
// Adds an own shader file folder and an empty class table to the device fixture. Class objects
// hold shaders made on the device, so teardown runs in reverse: classes first, then the folder,
// then the device.
class D3DMaterialShaderClassTest : public D3DDeviceTest
{
protected:
    void SetUp() override
    {
        D3DDeviceTest::SetUp();
        // A fresh folder makes the compile and file counts below exact. With files left by an
        // earlier run, shaders would be read instead of compiled and the counter would not move.
        Cache.emplace("mg_ps_cache_");
        ResetMaterialShaderClasses();
    }
    void TearDown() override
    {
        ResetMaterialShaderClasses();
        Cache.reset();
        D3DDeviceTest::TearDown();
    }
    std::optional<FShaderCacheFolder> Cache;
};
} // namespace

TEST_F(D3DMaterialShaderClassTest, OneShapeSharesOneClassAndOnePairOfShaders)
{
    UD3DRenderDevice& D = Open(64, 48);
    const FD3DMaterialShaderKey Key = Shape({-1, 0, 0, 0, -1});
    const FD3DMaterialShaderFlags Flags = {0, 1, 0, 0, 0, 1, 0, 0};
    // The counter runs on through the whole process, so only its growth means something here.
    const int32_t CompiledBefore = GShaderCacheStats.Compiled;

    FD3DMaterialShader* First = FindOrCreateShaderClass(MaterialShaderBasic, Key, Flags, D.Direct3DDevice);
    ASSERT_NE(First, nullptr);
    EXPECT_NE(First->DeferredShader, nullptr);
    EXPECT_NE(First->ForwardShader, nullptr);
    // One class compiles two shaders, the deferred and the forward one.
    EXPECT_EQ(GShaderCacheStats.Compiled, CompiledBefore + 2);
    EXPECT_EQ(FindOrCreateShaderClass(MaterialShaderBasic, Key, Flags, D.Direct3DDevice), First);
    EXPECT_EQ(GShaderCacheStats.Compiled, CompiledBefore + 2) << "a shared shape compiles nothing more";

    // Another tracking flag, another type id or another shape: another object.
    FD3DMaterialShaderFlags Tracking = Flags;
    Tracking[7] = 1;
    FD3DMaterialShader* Tracked = FindOrCreateShaderClass(MaterialShaderBasic, Key, Tracking, D.Direct3DDevice);
    FD3DMaterialShader* Three = FindOrCreateShaderClass(MaterialShaderNormalMap, Key, Flags, D.Direct3DDevice);
    EXPECT_NE(Tracked, First);
    EXPECT_NE(Three, First);
    EXPECT_EQ(AllMaterialShaderClasses().size(), 3u);
    // The last argument limits the stages to 4 and the shape has 5 sets, so no object comes back.
    EXPECT_EQ(FindOrCreateShaderClass(MaterialShaderBasic, Shape({-1, 0}, 5), Flags, D.Direct3DDevice, 4), nullptr)
        << "more coordinate sets than the adapter's stages";

    // Types 3 and 4 write the same text but keep their own files.
    size_t PixelFiles = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Cache->Root() / "psb"))
        PixelFiles += Entry.path().extension() == ".psb";
    // Three class objects with two shaders each. If the file depended on the text alone, the type
    // 3 and type 4 classes would share theirs and the count would be lower.
    EXPECT_EQ(PixelFiles, 6u);

    // Released and compiled again: read from the files, not compiled.
    ReleaseAllMaterialShaders();
    // Releasing drops the shaders but keeps the class objects in the table, so First, Tracked and
    // Three stay valid and can be filled again.
    EXPECT_EQ(First->DeferredShader, nullptr);
    const int32_t Compiled = GShaderCacheStats.Compiled;
    CompileAllMaterialShaders(D.Direct3DDevice);
    EXPECT_NE(First->DeferredShader, nullptr);
    EXPECT_NE(Three->ForwardShader, nullptr);
    EXPECT_EQ(GShaderCacheStats.Compiled, Compiled);
}

using D3DMaterialShapeTest = RenderBaseTest;

TEST_F(D3DMaterialShapeTest, ShapesOfModernMaterials)
{
    auto New = [](UClass* Class) { return UObject::MakeObject(Class, GetTransientPackage(), FName(), 0); };
    auto* Texture = static_cast<UTexture*>(New(UTexture::StaticClass()));
    auto MakeBasic = [&] {
        auto* M = static_cast<UBasicModernMaterial*>(New(UBasicModernMaterial::StaticClass()));
        M->CoordinateSets.AddItem(FTexCoordSet());
        M->CoordinateSets.AddItem(FTexCoordSet());
        // A slot pairs a texture with the index of the coordinate set it reads, and that index
        // must be below the number of sets added above.
        M->DiffuseSlot = {Texture, 0};
        M->NormalMapSlot = {Texture, 1};
        M->SecondNormalSlot = {Texture, 3}; // only 2 sets: unused
        return M;
    };
    UBasicModernMaterial* A = MakeBasic();
    UBasicModernMaterial* B = MakeBasic();

    uint8_t TypeA = 0, TypeB = 0;
    FD3DMaterialShaderKey KeyA, KeyB;
    FD3DMaterialShaderFlags FlagsA{}, FlagsB{};
    std::vector<UMaterial*> Textures;
    ASSERT_TRUE(DescribeModernMaterial(*A, TypeA, KeyA, FlagsA, Textures));
    ASSERT_TRUE(DescribeModernMaterial(*B, TypeB, KeyB, FlagsB, Textures));
    EXPECT_EQ(TypeA, MaterialShaderBasic);
    EXPECT_EQ(KeyA, KeyB);
    EXPECT_EQ(FlagsA, FlagsB);
    // Diffuse lands in slot 1, the normal map in slot 3 and the second normal in slot 4. The
    // second normal asks for set 3 while only sets 0 and 1 exist, so its slot reads -1, just like
    // an empty one.
    EXPECT_EQ(KeyA.SlotSets, (std::vector<int32_t>{-1, 0, -1, 1, -1}));
    EXPECT_EQ(KeyA.SetProjected.size(), 2u);
    EXPECT_EQ(KeyA.ConstantCount, 4);
    // The same list went through both calls and still has five entries, one per slot, so each call
    // starts it anew instead of adding to it.
    ASSERT_EQ(Textures.size(), 5u);
    EXPECT_EQ(Textures[1], Texture);

    // Tracking and two-sided change the flags and the key.
    B->MaterialFlags |= 1;
    // Two-sided ends up in the key and tracking in the flags. Either one is enough to make B need
    // another class object than A.
    B->ModernFlags |= 1;
    ASSERT_TRUE(DescribeModernMaterial(*B, TypeB, KeyB, FlagsB, Textures));
    EXPECT_EQ(FlagsB[7], 1);
    EXPECT_EQ(KeyB.TwoSided, 1);

    // Class by the most derived material class.
    struct FCase
    {
        UClass* Class;
        int32_t Type; // -1: no shader class
    };
    const FCase Cases[] = {{UDiffuseModernMaterial::StaticClass(), MaterialShaderDiffuse},
                           {UDiffuseSpecularModernMaterial::StaticClass(), MaterialShaderDiffuseSpecular},
                           {UDiffuseSpecularMaskModernMaterial::StaticClass(), MaterialShaderSpecularMask},
                           {UDiffuseSpecularMaskNormalMapModernMaterial::StaticClass(), MaterialShaderNormalMap},
                           {UBasicModernMaterial::StaticClass(), MaterialShaderBasic},
                           {UEmissiveModernMaterial::StaticClass(), MaterialShaderEmissive},
                           {UBiNormalModernMaterial::StaticClass(), MaterialShaderBiNormal},
                           {UTranspBasicModernMaterial::StaticClass(), MaterialShaderTranspBasic},
                           {UTranspEmissiveModernMaterial::StaticClass(), MaterialShaderTranspEmissive},
                           {UEvolvedModernMaterial::StaticClass(), MaterialShaderEvolved},
                           {UMultiBasicModernMaterial::StaticClass(), MaterialShaderBlend}};
    for (const FCase& Case : Cases)
    {
        auto* M = static_cast<UModernMaterial*>(New(Case.Class));
        // Without at least one set a material has no shape, as shown further down, and the row
        // would fail for a reason unrelated to its class.
        M->CoordinateSets.AddItem(FTexCoordSet());
        uint8_t Type = 0;
        const bool Described = DescribeModernMaterial(*M, Type, KeyA, FlagsA, Textures);
        EXPECT_EQ(Described, Case.Type >= 0);
        if (Described)
        {
            EXPECT_EQ(Type, Case.Type);
        }
    }

    // No coordinate set, or more than four: no shape.
    auto* None = static_cast<UModernMaterial*>(New(UDiffuseModernMaterial::StaticClass()));
    EXPECT_FALSE(DescribeModernMaterial(*None, TypeA, KeyA, FlagsA, Textures));
    // The material now goes from no sets to five, one more than the limit, and is refused again.
    for (int I = 0; I < 5; ++I)
        None->CoordinateSets.AddItem(FTexCoordSet());
    EXPECT_FALSE(DescribeModernMaterial(*None, TypeA, KeyA, FlagsA, Textures));
}

TEST_F(D3DMaterialShapeTest, CoordinateStagesFromCoordinateSets)
{
    FMatrix View = IdentityMatrix;
    View.M[3][0] = 10.0f; // a camera moved along x
    // An off-diagonal term keeps the upper 3x3 part from being its own transpose, so a wrong
    // transpose shows there as well as in the translation.
    View.M[0][1] = 0.5f;
    auto* Panner = static_cast<UTexPanner*>(
        UObject::MakeObject(UTexPanner::StaticClass(), GetTransientPackage(), FName(), 0));
    Panner->PanSpeed = 2.0f;
    // Taken at the same time, 1.5, that is passed to BuildTexCoordStage below, because the
    // panner's matrix depends on it. The matrix is copied, so the expected values do not hang on
    // the returned pointer.
    const FMatrix Pan = *Panner->GetTexCoordMatrix(1.5f);

    struct FCase
    {
        uint8_t Source;
        bool Modifier;
        int32_t WantSource; // -1: left as it was
        int32_t WantHasMatrix;
        FMatrix WantMatrix;
    };
    // A modifier is multiplied on after the camera matrix. For source 10 the product is transposed
    // as a whole, and since that reverses the factors, transposing each one in the same order
    // would give another matrix. Sources 9 and 11 share the texture source of 8 and 10 but carry
    // no matrix.
    const FCase Cases[] = {
        {3, false, 3, 0, IdentityMatrix},
        {3, true, 3, 1, Pan},
        {8, false, D3DTexSource_CameraPosition, 1, View.Inverted()},
        {8, true, D3DTexSource_CameraPosition, 1, View.Inverted() * Pan},
        {9, false, D3DTexSource_CameraPosition, 0, IdentityMatrix},
        {10, false, D3DTexSource_CameraReflection, 1, D3DTransposed(View)},
        {10, true, D3DTexSource_CameraReflection, 1, D3DTransposed(View * Pan)},
        {11, false, D3DTexSource_CameraReflection, 0, IdentityMatrix},
        {12, false, -1, 0, IdentityMatrix},
    };
    for (const FCase& Case : Cases)
    {
        FTexCoordSet Set;
        Set.Source = Case.Source;
        if (Case.Modifier)
        {
            Set.Transforms.AddItem(nullptr); // an empty entry is skipped
            Set.Transforms.AddItem(Panner);
        }
        FD3DTexCoordEntry Entry;
        // Source and Components start at values the call must replace. A Source still at -1
        // afterwards, as for source 12, shows that it was left alone.
        Entry.Source = -1;
        Entry.Components = 4;
        BuildTexCoordStage(Set, Entry, View, 1.5f);
        EXPECT_EQ(Entry.Source, Case.WantSource) << int(Case.Source);
        EXPECT_EQ(Entry.Components, 2);
        EXPECT_EQ(Entry.HasMatrix, Case.WantHasMatrix) << int(Case.Source);
        // Matrices are compared only where one is expected; in the other rows the identity is just
        // a filler.
        for (int R = 0; Case.WantHasMatrix && R < 4; ++R)
            for (int C = 0; C < 4; ++C)
            {
                EXPECT_NEAR(Entry.Matrix.M[R][C], Case.WantMatrix.M[R][C], 1e-4f) << int(Case.Source);
            }
    }
}


TEST_F(D3DMaterialInstanceTest, TwoMaterialsOfOneShapeShareAClassAndApplyToAPass)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    auto New = [](UClass* Class) { return UObject::MakeObject(Class, GetTransientPackage(), FName(), 0); };
    auto MakeBasic = [&](float Red) {
        auto* M = static_cast<UBasicModernMaterial*>(New(UBasicModernMaterial::StaticClass()));
        FTexCoordSet Set;
        // Source 1 is what RequiredUsage[6] answers to further down, while entry 5 stays zero.
        Set.Source = 1;
        M->CoordinateSets.AddItem(Set);
        M->DiffuseColor = FColor(uint8_t(Red * 255.0f), 0, 0, 255);
        M->ModernFlags = 1; // two-sided
        return M;
    };
    UBasicModernMaterial* A = MakeBasic(1.0f);
    UBasicModernMaterial* B = MakeBasic(0.5f);
    FD3DMaterialShaderInstance* IA = BuildMaterialShaderInstance(*A, D.Direct3DDevice);
    FD3DMaterialShaderInstance* IB = BuildMaterialShaderInstance(*B, D.Direct3DDevice);
    ASSERT_NE(IA, nullptr);
    ASSERT_NE(IB, nullptr);
    EXPECT_EQ(A->DeviceRecord, IA);
    EXPECT_EQ(IA->ShaderClass, IB->ShaderClass) << "one shape, one class object";
    EXPECT_EQ(AllMaterialShaderClasses().size(), 1u);
    EXPECT_EQ(BuildMaterialShaderInstance(*A, nullptr), IA) << "no device: the instance stays";

    FD3DPassState Pass;
    // A stale count on purpose: applying the material has to replace it with the number of the
    // instance's textures.
    Pass.StageCount = 9;
    ApplyMaterialShader(true, *IB, D.RenderContext, Pass);
    EXPECT_EQ(Pass.PixelShader, IB->ShaderClass->DeferredShader);
    EXPECT_NE(Pass.PixelShader, nullptr);
    EXPECT_EQ(Pass.StageCount, int32_t(IB->Textures.size()));
    EXPECT_EQ(Pass.TexCoordCount, 1);
    EXPECT_EQ(Pass.TexCoords[0].Source, 1);
    EXPECT_EQ(Pass.ConstantCount, 4);
    // Half of 255 is 127.5, cut to 127 when stored in a byte, so the constant is about 0.498
    // against the 0.502 expected here. The tolerance covers that step, yet A's red of 1.0 would
    // still fail.
    EXPECT_NEAR(Pass.Constants[1][0], 128.0f / 255.0f, 0.01f) << "B's own colour";
    EXPECT_EQ(Pass.TwoSided, 1);
    EXPECT_EQ(Pass.VertexShaderOverride, nullptr) << "no vertex shader source installed";

    D.RenderContext.UseGeneratedVertexShaders(true);
    // The same pass state is used again, so the forward shader has to replace the deferred one.
    // The vertex shader override appears only now, because generated vertex shaders were switched
    // on just before.
    ApplyMaterialShader(false, *IA, D.RenderContext, Pass);
    EXPECT_EQ(Pass.PixelShader, IA->ShaderClass->ForwardShader);
    EXPECT_NE(Pass.VertexShaderOverride, nullptr);
    EXPECT_EQ(Pass.VertexShaderOverride, IA->VertexShader);
    EXPECT_EQ(Pass.RequiredUsage[6], 1) << "the vertex set the coordinate set reads";
    EXPECT_EQ(Pass.RequiredUsage[5], 0);

    // A changed shape gets a new class; a shape without one leaves no instance.
    B->NormalMapSlot = {A, 0};
    // Slot 3 now reads set 0, which changes the key. IB may no longer be B's instance after this
    // call, so only the returned pointer is used from here on.
    FD3DMaterialShaderInstance* Rebuilt = RebuildMaterialShaderInstance(*B, D.Direct3DDevice);
    ASSERT_NE(Rebuilt, nullptr);
    EXPECT_NE(Rebuilt->ShaderClass, IA->ShaderClass);
    // The first class stays in the table beside the new one, since A's instance still uses it.
    EXPECT_EQ(AllMaterialShaderClasses().size(), 2u);
    B->CoordinateSets.Empty();
    EXPECT_EQ(RebuildMaterialShaderInstance(*B, D.Direct3DDevice), nullptr);
    EXPECT_EQ(B->DeviceRecord, nullptr);

    D.ReleaseModernMaterial(A);
    EXPECT_EQ(A->DeviceRecord, nullptr);
    // The failed rebuild has already left B without an instance, so this call also runs the case
    // where there is nothing to free.
    FreeMaterialShaderInstance(*B);
    D.RenderContext.UseGeneratedVertexShaders(false);
}

// The layers above the basic material: what each adds to the type 3 body,
// and the forward lighting and fog of the translucent classes.
TEST(D3DMaterialPixelShaderText, BranchLayersAndTranslucentLighting)
{
    const int32_t D = MaterialShaderDeferred, F = MaterialShaderForward;
    const FD3DMaterialShaderKey Full = Shape({-1, 0, -1, 0, -1, 1, 0}, 2, 5);
    // This key ends at slot 3, so the layers that look for slots 5 and 6 must treat slots beyond
    // its end as unused.
    const FD3DMaterialShaderKey NoExtra = Shape({-1, 0, -1, 0}, 1, 5);
    struct FCase
    {
        uint8_t Type;
        FD3DMaterialShaderKey Key;
        FD3DMaterialShaderFlags Flags;
        int32_t Mode;
        std::vector<std::string> Want;
        std::vector<std::string> NotWanted;
    };
    // Flag 3 chooses the blend. For the evolved type, 6 is the screen formula: 0.5 over 0.5 gives
    // 1 - 0.5 * 0.5 = 0.75, mixed in by the blend amount, while 9 declares the amount but writes
    // no such line. For the translucent types, 1 fades to the fog colour, and 2 fades to black and
    // zeroes alpha; a fog factor of 0.25 then keeps 0.75 of the colour.
    const FCase Cases[] = {
        {MaterialShaderEmissive, Full, {0, 0, 0, 0, 1, 0, 0, 0}, D,
         {"float EmissiveCoeff = C_Emissive.z * texel5.r;", "float EmissiveCoefficient;",
          "i.EmissiveCoefficient, i.EmissiveCoefficient"},
         {}},
        {MaterialShaderEmissive, NoExtra, {}, D, {"interface.EmissiveCoefficient.x = C_Emissive.z;"}, {"texel5"}},
        {MaterialShaderBiNormal, Full, {}, D, {"half3 NormalMapMix = lerp(texel3.xyz,texel5.xyz,C_BiNormal.x);"}, {}},
        {MaterialShaderBiNormal, NoExtra, {}, D, {"interface.Normal             = Normal;"}, {"NormalMapMix"}},
        {MaterialShaderEvolved, Full, {0, 0, 0, 6, 0, 0, 1, 0}, D,
         {"half Texture2_BlendAmount = C_Evolved.x;", "Texture2_BlendAmount *= texel6.r;",
          "texel5 = tex2D(texture5,tex5_NormalDisplace_coords);",
          "Albedo.rgb = lerp(Albedo.rgb, 1 - ((1 - Albedo.rgb) * (1 - texel5.rgb)), Texture2_BlendAmount);"},
         {}},
        {MaterialShaderEvolved, NoExtra, {0, 0, 0, 6, 0, 0, 1, 0}, D, {}, {"Texture2_BlendAmount"}},
        {MaterialShaderEvolved, Full, {0, 0, 0, 9, 0, 1, 0, 0}, D, {"half Texture2_BlendAmount"},
         {"Albedo.rgb = lerp(", "texel6.r", "NormalDisplace"}},
        {MaterialShaderTranspBasic, Full, {0, 0, 0, 1, 0, 0, 0, 0}, F,
         {"interface.Albedo.a *= C_TranspBasic.x;", "output.r0 = AmbientLight * interface.Albedo;",
          "void ComputeLightEffect(", "if (bLightIsOn[3])", "interface.LightThrough = 1;",
          "lerp(output.r0.rgb, FogColor.xyz, VNormalInCameraSpace.w)", "half4 VNormalInCameraSpace: TEXCOORD5"},
         {"output.r0.a = 0.0;"}},
        {MaterialShaderTranspEmissive, Full, {0, 0, 0, 2, 0, 0, 0, 0}, F,
         {"interface.EmissiveCoefficient.x = C_TranspEmissive.y;",
          "output.r0.rgb += interface.Albedo.rgb * interface.EmissiveCoefficient.x;",
          "lerp(output.r0.rgb, half3(0,0,0), VNormalInCameraSpace.w);\noutput.r0.a = 0.0;"},
         {}},
        // An opaque class in the forward pass: ambient only, no lights or fog.
        {MaterialShaderEmissive, Full, {}, F, {"output.r0 = AmbientLight * half4(interface.Albedo,1);"},
         {"ComputeLightEffect(0", "FogColor.xyz, VNormal"}},
    };
    for (const FCase& Case : Cases)
    {
        FLooseClass C(Case.Type, Case.Key, Case.Flags);
        const std::string T = C.Text(Case.Mode);
        for (const std::string& Line : Case.Want)
            EXPECT_TRUE(Has(T, Line)) << int(Case.Type) << ": " << Line;
        for (const std::string& Line : Case.NotWanted)
            EXPECT_FALSE(Has(T, Line)) << int(Case.Type) << ": " << Line;
    }
    // The translucent classes have no deferred shader.
    FLooseClass Transp(MaterialShaderTranspBasic, Full);
    // The object has to exist before it is asked. EveryTextCompiles relies on this same answer to
    // skip the deferred text of translucent classes.
    ASSERT_NE(Transp.Object, nullptr);
    EXPECT_TRUE(Transp.Object->IsTranslucent());
}
