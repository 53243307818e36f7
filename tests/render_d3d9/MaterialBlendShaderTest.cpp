// The blend of two sub-materials (its class shared per shape, its text and
// its compiled shaders), the YUV kind of a movie texture's slot, and the
// vertex shaders the instances keep being forgotten when the device lets
// its shaders go.

#include "MaterialShaderFixture.h"

#include "object/objects/Package.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_base/resources/RenderResource.h"
#include "render_d3d9/context/D3DMaterialInstances.h"

using namespace d3d9test;

namespace
{
bool Has(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// Makes an unnamed object in the transient package. The tests free the shader instances built for
// such objects, not the objects themselves.
template <class T> T* NewObj()
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
}

// Gives the material a single coordinate set, read from source 0.
template <class T> T* OneSetMaterial()
{
    auto* M = NewObj<T>();
    FTexCoordSet Set;
    Set.Source = 0;
    M->CoordinateSets.AddItem(Set);
    return M;
}

// A texture whose resource is a one-texel ring of frames (RingFlag 1: YUV).
UTexture* MovieTexture(int32_t RingFlag)
{
    auto* T = NewObj<UTexture>();
    // The flag passed here decides the kind that MaterialTextureKind finds for the slot.
    T->RenderInterface = new FSolidColorTexture(FColor(10, 20, 30, 255), RingFlag);
    return T;
}
} // namespace

using D3DMaterialBlendTest = D3DMaterialInstanceTest;

TEST_F(D3DMaterialBlendTest, TwoSubMaterialsBlendThroughOneSharedClass)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    auto* Diffuse = NewObj<UTexture>();
    auto* Mask = NewObj<UTexture>();
    // Builds a blend with one coordinate set of its own and a coefficient of 0.5. Without WithMask
    // the mask slot stays at its default, which changes the shape and so the generated text.
    auto MakeBlend = [&](UModernMaterial* A, UModernMaterial* B, bool WithMask, uint8_t HardSwitch) {
        auto* M = NewObj<UMultiBasicModernMaterial>();
        FTexCoordSet Set;
        M->OwnCoordinateSets.AddItem(Set);
        M->LayerA = A;
        M->LayerB = B;
        M->LayerBlend = 0.5f;
        M->HardSwitch = HardSwitch;
        if (WithMask)
            M->BlendMaskSlot = {Mask, 0};
        return M;
    };
    // The two layers differ on purpose: A has a diffuse texture and B has none, so the text shows
    // one function with a texel argument and one without.
    auto* A = OneSetMaterial<UBasicModernMaterial>();
    A->DiffuseSlot = {Diffuse, 0};
    auto* B = OneSetMaterial<UBasicModernMaterial>();

    UMultiBasicModernMaterial* First = MakeBlend(A, B, true, 1);
    FD3DMaterialShaderInstance* Instance = BuildMaterialShaderInstance(*First, Dev);
    ASSERT_NE(Instance, nullptr);
    FD3DMaterialShader* Class = Instance->ShaderClass;
    EXPECT_EQ(Class->GetShaderType(), MaterialShaderBlend);
    EXPECT_NE(A->DeviceRecord, nullptr) << "each sub-material gets its instance first";
    EXPECT_NE(B->DeviceRecord, nullptr);
    // 1 own set + 1 of A + 1 of B = 3.
    EXPECT_EQ(First->CoordinateSets.Num(), 3) << "the own set, then each layer's";
    EXPECT_NE(Class->DeferredShader, nullptr) << "the blend's deferred text compiles";
    EXPECT_NE(Class->ForwardShader, nullptr) << "and its forward text";

    // The same shape, hard switch and sub-classes share the object.
    UMultiBasicModernMaterial* Second = MakeBlend(A, B, true, 1);
    // A second material object with the same shape gets an instance of its own, but the compiled
    // class is the same pointer, so nothing is compiled twice.
    EXPECT_EQ(BuildMaterialShaderInstance(*Second, Dev)->ShaderClass, Class);
    UMultiBasicModernMaterial* Soft = MakeBlend(A, B, true, 0);
    EXPECT_NE(BuildMaterialShaderInstance(*Soft, Dev)->ShaderClass, Class) << "the hard switch is part of the key";

    // The text: the sub-materials as functions, called with their blocks of
    // constants and texels (blend 1 + A's 4 + B's 4; mask 0, A from slot 1).
    struct FCase
    {
        UMultiBasicModernMaterial* Material;
        bool HardSwitchLines;
    };
    // Asks for the hard switch but has no mask. The cases below expect no switch lines for it, so
    // the switch takes effect with a mask alone.
    UMultiBasicModernMaterial* NoMask = MakeBlend(A, B, false, 1);
    for (const FCase& Case : {FCase{First, true}, FCase{Soft, false}, FCase{NoMask, false}})
    {
        FD3DMaterialShaderInstance* I = BuildMaterialShaderInstance(*Case.Material, Dev);
        ASSERT_NE(I, nullptr);
        const std::string Text = GenerateMaterialPixelShaderText(*I->ShaderClass, MaterialShaderDeferred);
        // Inside the function the constants are numbered from 0 again, whatever block the caller
        // passes. texel1 keeps its number from the whole blend, because slot 0 is the mask.
        EXPECT_TRUE(Has(Text, "PS_INTERFACE ComputeSubMaterial1(float4 VPosition,half3 vNormal,half4 vTangent,"
                              "float __BackFaceSign__,float4 floatconstant0,float4 floatconstant1,"
                              "float4 floatconstant2,float4 floatconstant3,half4 texel1)"))
            << Text;
        // Constant 0 holds the blend's own values, so A's block is 1 to 4. The search text stops
        // at "texel", leaving the rest of the argument open.
        EXPECT_TRUE(Has(Text, "SubInterface1 = ComputeSubMaterial1(VPosition,vNormal,vTangent,__BackFaceSign__,"
                              "floatconstant1,floatconstant2,floatconstant3,floatconstant4,texel"))
            << Text;
        // B's block starts at 1 + 4 = 5, and the call ends after floatconstant8 because B has no
        // texture.
        EXPECT_TRUE(Has(Text, "SubInterface2 = ComputeSubMaterial2(VPosition,vNormal,vTangent,__BackFaceSign__,"
                              "floatconstant5,floatconstant6,floatconstant7,floatconstant8);"))
            << Text;
        EXPECT_EQ(Has(Text, "BlendCoeff *= texel0.a;"), Case.Material != NoMask);
        // Near either end of the coefficient the text branches instead of blending; both branches
        // have to come and go together.
        EXPECT_EQ(Has(Text, "if (BlendCoeff < 0.006)"), Case.HardSwitchLines);
        EXPECT_EQ(Has(Text, "else if (BlendCoeff > 0.994)"), Case.HardSwitchLines);
        EXPECT_TRUE(Has(Text, "interface.Albedo = lerp(SubInterface1.Albedo, SubInterface2.Albedo, BlendCoeff);"));
        // The packed specular power is taken from the first layer and not interpolated like the
        // albedo.
        EXPECT_TRUE(Has(Text, "interface.PackedSpecularPower = SubInterface1.PackedSpecularPower;"));
    }

    // Only plain opaque layers without parallax blend.
    auto* Translucent = OneSetMaterial<UTranspBasicModernMaterial>();
    EXPECT_EQ(BuildMaterialShaderInstance(*MakeBlend(A, Translucent, true, 1), Dev), nullptr);
    auto* Parallax = OneSetMaterial<UBasicModernMaterial>();
    Parallax->ModernFlags = 2;
    EXPECT_EQ(BuildMaterialShaderInstance(*MakeBlend(Parallax, B, true, 1), Dev), nullptr);
    EXPECT_EQ(BuildMaterialShaderInstance(*MakeBlend(A, nullptr, true, 1), Dev), nullptr);
    UMultiBasicModernMaterial* Self = MakeBlend(A, B, true, 1);
    // Building a blend builds its layers first, so a material that is its own layer would recurse
    // without end if it weren't refused.
    Self->LayerB = Self;
    EXPECT_EQ(BuildMaterialShaderInstance(*Self, Dev), nullptr) << "a blend of itself builds nothing";

    // Parallax and Translucent are listed although their blends failed, since a layer may already
    // have got its instance before the blend was turned down.
    for (UModernMaterial* M : std::initializer_list<UModernMaterial*>{First, Second, Soft, NoMask, A, B, Parallax, Translucent})
        FreeMaterialShaderInstance(*M);
}

TEST_F(D3DMaterialBlendTest, AMovieTextureInYuvIsFetchedWithConversion)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    struct FCase
    {
        int32_t RingFlag;
        int32_t Kind;
    };
    for (const FCase& Case : {FCase{0, 0}, FCase{1, 1}, FCase{2, 2}})
    {
        auto* M = OneSetMaterial<UDiffuseModernMaterial>();
        M->DiffuseSlot = {MovieTexture(Case.RingFlag), 0};
        FD3DMaterialShaderInstance* I = BuildMaterialShaderInstance(*M, D.Direct3DDevice);
        ASSERT_NE(I, nullptr);
        // Checked before the index below; in this material the diffuse texture sits in slot 1.
        ASSERT_GT(I->ShaderClass->Key.SlotKinds.size(), 1u);
        EXPECT_EQ(I->ShaderClass->Key.SlotKinds[1], Case.Kind) << Case.RingFlag;
        const std::string Text = GenerateMaterialPixelShaderText(*I->ShaderClass, MaterialShaderForward);
        // A slot that needs conversion first reads the raw texel into a temporary; kind 0 has no
        // such line.
        EXPECT_EQ(Has(Text, "half4 tmpTexel1 = tex2D(texture1,texcoords0);"), Case.Kind != 0);
        FreeMaterialShaderInstance(*M);
    }
    // A texture whose resource is no ring of frames, and a plain bitmap.
    auto* Plain = NewObj<UTexture>();
    EXPECT_EQ(MaterialTextureKind(Plain), 0);
    EXPECT_EQ(MaterialTextureKind(nullptr), 0);
}

TEST_F(D3DMaterialBlendTest, InstancesForgetTheirVertexShaderWhenTheDeviceResetsThem)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    FD3DRenderContext& C = D.RenderContext;
    // Has to be on before the apply, which then takes a vertex shader from the cache and stores it
    // in the instance.
    C.UseGeneratedVertexShaders(true);
    auto* M = OneSetMaterial<UBasicModernMaterial>();
    FD3DMaterialShaderInstance* I = BuildMaterialShaderInstance(*M, D.Direct3DDevice);
    ASSERT_NE(I, nullptr);
    FD3DPassState Pass;
    ApplyMaterialShader(false, *I, C, Pass);
    ASSERT_NE(I->VertexShader, nullptr);
    ASSERT_GT(C.GetVertexShaderCache()->Count(), 0);

    // The cache lets its shaders go while the instance still holds a pointer to one. If the
    // instance weren't told, its next apply would bind a released shader.
    C.ResetVertexShaders();
    EXPECT_EQ(I->VertexShader, nullptr) << "asked again at the next apply";
    EXPECT_EQ(C.GetVertexShaderCache()->Count(), 0);
    // Starts from an empty pass state, so the override checked below can come from this apply
    // alone.
    Pass = FD3DPassState{};
    ApplyMaterialShader(false, *I, C, Pass);
    EXPECT_NE(I->VertexShader, nullptr);
    EXPECT_EQ(Pass.VertexShaderOverride, I->VertexShader);

    // The device's release of its shaders resets them too.
    D.ReleaseFixedShaders();
    EXPECT_EQ(I->VertexShader, nullptr);
    // Puts the fixed shaders back before the test cleans up and the device closes.
    D.CreateFixedShaders();
    FreeMaterialShaderInstance(*M);
    C.UseGeneratedVertexShaders(false);
}
