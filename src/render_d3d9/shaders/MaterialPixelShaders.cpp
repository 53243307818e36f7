/*
 * Turns the shape of a material (type, key and flags) into ps_3_0 pixel shaders for a deferred and
 * a forward pass. DescribeModernMaterial produces the shape, and the two find-or-create functions
 * look it up in process-wide tables, so equal shapes share one class object. Compile then
 * generates the text, in which the virtual EmitBody of the class adds its layers, and loads or
 * compiles the code. A blend needs the class objects of its two sub-materials first. Device
 * shaders can be released and made again while the class objects stay.
 */
#include "render_d3d9/shaders/MaterialPixelShaders.h"

#include "core/LogOutput.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_base/resources/RenderResource.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <algorithm>
#include <memory>

using namespace plat::d3d9;

// Read while text is generated, so a change reaches only shaders made afterwards. A shader that
// already exists keeps the old choice until ReleaseShaders drops it and Compile runs again.
bool GMaterialShaderUseZPrepass = false;

namespace
{
// Index 0 is alpha, not red. An index has to stay below 4: the emitters either mask it or compare
// it before they read this table.
const char* const ChannelNames[] = {"a", "r", "g", "b"};

// The shared-by-shape class objects: one list per type and the registry of
// all of them. They live until the process ends (or a test resets them), so
// the table is never destroyed at exit, when the device may be gone.
struct FShaderClassTables
{
    std::vector<std::unique_ptr<FD3DMaterialShader>> ByType[MaterialShaderTypeCount];
    // Bare pointers in order of creation; ByType owns the objects. Both lists have to change
    // together, or the walks over the registry would reach destroyed classes.
    std::vector<FD3DMaterialShader*> Registry;
};
FShaderClassTables& Tables()
{
    static FShaderClassTables* Instance = new FShaderClassTables;
    return *Instance;
}

class FDiffuseShader : public FD3DMaterialShader
{
public:
    uint8_t GetShaderType() const override { return MaterialShaderDiffuse; }
    void EmitBody(std::string& Text, int32_t Mode) const override { EmitDiffuse(Text, Mode); }
};

class FDiffuseSpecularShader : public FD3DMaterialShader
{
public:
    uint8_t GetShaderType() const override { return MaterialShaderDiffuseSpecular; }
    void EmitBody(std::string& Text, int32_t Mode) const override
    {
        // EmitDiffuse has to come first in every body: it declares Albedo and the C_ names that
        // the later layers read.
        EmitDiffuse(Text, Mode);
        EmitSpecular(Text, Mode);
    }
};

class FSpecularMaskShader : public FD3DMaterialShader
{
public:
    uint8_t GetShaderType() const override { return MaterialShaderSpecularMask; }
    void EmitBody(std::string& Text, int32_t Mode) const override
    {
        // Each layer builds on the one before: the mask multiplies the SpecularBrightness that
        // EmitSpecular has just set, so swapping the two would lose the mask.
        EmitDiffuse(Text, Mode);
        EmitSpecular(Text, Mode);
        EmitSpecularMask(Text);
    }
};

// Types 3 and 4 share a body; their ids keep their caches and files apart.
class FNormalMapShader : public FD3DMaterialShader
{
public:
    explicit FNormalMapShader(uint8_t InType) : Type(InType) {}
    uint8_t GetShaderType() const override { return Type; }
    void EmitBody(std::string& Text, int32_t Mode) const override
    {
        EmitDiffuse(Text, Mode);
        EmitSpecular(Text, Mode);
        EmitSpecularMask(Text);
        EmitNormalMap(Text);
    }

private:
    uint8_t Type;
};

// Emissive (5): light of its own, scaled by a mask channel.
class FEmissiveShader : public FNormalMapShader
{
public:
    FEmissiveShader() : FNormalMapShader(MaterialShaderEmissive) {}
    // Adds the EmissiveCoefficient field to PS_INTERFACE and its default value; without it the
    // lines this body writes would name an undeclared member.
    bool HasEmission() const override { return true; }
    void EmitBody(std::string& Text, int32_t Mode) const override
    {
        FNormalMapShader::EmitBody(Text, Mode);
        // Slot 5 holds the optional mask. The channel is wrapped into the table instead of being
        // rejected: Flags[4] of 2 reads texel5.g, and 5 wraps to 1 and reads texel5.r.
        if (!Key.SlotInUse(5))
            Text += "interface.EmissiveCoefficient.x = C_Emissive.z;\n";
        else
            Text += std::string("float EmissiveCoeff = C_Emissive.z * texel5.") + ChannelNames[Flags[4] & 3] +
                    ";\ninterface.EmissiveCoefficient.x = EmissiveCoeff;\n";
    }
};

// Second normal map (6): the two maps mixed before the transform.
class FBiNormalShader : public FNormalMapShader
{
public:
    FBiNormalShader() : FNormalMapShader(MaterialShaderBiNormal) {}
    void EmitBody(std::string& Text, int32_t Mode) const override
    {
        FNormalMapShader::EmitBody(Text, Mode);
        // With either map absent the normal written by the base layers stands.
        if (!Key.SlotInUse(5) || !Key.SlotInUse(3))
            return;
        // Replaces the interface.Normal that the base body computed from the first map alone.
        // C_BiNormal.x is the share of the second map: 0 takes texel3, 1 takes texel5.
        Text += "half3 NormalMapMix = lerp(texel3.xyz,texel5.xyz,C_BiNormal.x);\n"
                "half3 MixedNormal;\n"
                "MixedNormal.xy = RangeUnpack2(NormalMapMix.xy);\n"
                "MixedNormal.z = NormalMapMix.z;\n"
                "MixedNormal = normalize(MixedNormal);\n"
                "interface.Normal = Transform_SurfaceSpace_Normal_in_WorkingSpace(vNormal.xyz, vTangent.xyz, "
                "MixedNormal, __BackFaceSign__, vTangent.w);\n";
    }
};

// Translucent (7) and translucent emissive (8).
class FTranslucentShader : public FNormalMapShader
{
public:
    explicit FTranslucentShader(uint8_t InType) : FNormalMapShader(InType) {}
    bool IsTranslucent() const override { return true; }
    bool HasEmission() const override { return GetShaderType() == MaterialShaderTranspEmissive; }
    void EmitBody(std::string& Text, int32_t Mode) const override
    {
        FNormalMapShader::EmitBody(Text, Mode);
        // Albedo has an alpha only where PS_INTERFACE is declared with a half4, which happens for
        // translucent shapes in the forward pass. Compile therefore asks for no deferred shader of
        // these types.
        Text += "interface.Albedo.a *= C_TranspBasic.x;\n";
        if (HasEmission())
            Text += "interface.EmissiveCoefficient.x = C_TranspEmissive.y;\n";
    }
};

// Second texture (9) blended into the albedo.
class FEvolvedShader : public FNormalMapShader
{
public:
    FEvolvedShader() : FNormalMapShader(MaterialShaderEvolved) {}
    void EmitBody(std::string& Text, int32_t Mode) const override
    {
        FNormalMapShader::EmitBody(Text, Mode);
        // Slot 5 is the second texture; without it the albedo of the base layers is final and the
        // rest has nothing to blend.
        if (!Key.SlotInUse(5))
            return;
        Text += "half Texture2_BlendAmount = C_Evolved.x;\n";
        if (Key.SlotInUse(6))
        {
            // Slot 6 is the mask of the blend amount. With Flags[5] at 1 the amount follows the
            // specular mask instead, chosen as in EmitSpecularMask: the alpha of texel1, or
            // channel Flags[2] of texel2.
            if (Flags[5] != 1)
                Text += "Texture2_BlendAmount *= texel6.r;\n";
            else if (Flags[1] == 1)
                Text += "Texture2_BlendAmount *= texel1.a;\n";
            else if (Flags[2] < 4)
                Text += std::string("Texture2_BlendAmount *= texel2.") + ChannelNames[Flags[2]] + ";\n";
        }
        // Fetches texel5 again at coordinates shifted by the finished normal. It therefore has to
        // follow the normal layer and precede the blend below, which reads the new texel5. Slot 5
        // is known to be in use here, so its set number is not -1.
        if (Flags[6] == 1 && Key.SlotInUse(3))
            Text += "half Texture2_NormalDisplaceAmount = C_Evolved.y;\n"
                    "half2 tex5_NormalDisplace_coords = texcoords" +
                    std::to_string(Key.SlotSets[5]) +
                    " + Texture2_NormalDisplaceAmount * interface.Normal.xy;\n"
                    "texel5 = tex2D(texture5,tex5_NormalDisplace_coords);\n";
        // Flags[3] is the index, so the order is part of the shape's meaning. Flags[3] of 1 writes
        // Albedo.rgb = lerp(Albedo.rgb, Albedo.rgb + texel5.rgb, Texture2_BlendAmount). A value of
        // 8 or more leaves the albedo unblended.
        static const char* const Blends[] = {
            "Albedo.rgb * texel5.rgb", "Albedo.rgb + texel5.rgb",       "Albedo.rgb - texel5.rgb",
            "abs(Albedo.rgb - texel5.rgb)", "min(Albedo.rgb, texel5.rgb)", "max(Albedo.rgb, texel5.rgb)",
            "1 - ((1 - Albedo.rgb) * (1 - texel5.rgb))", "texel5.rgb"};
        if (Flags[3] < 8)
            Text += std::string("Albedo.rgb = lerp(Albedo.rgb, ") + Blends[Flags[3]] + ", Texture2_BlendAmount);\n";
        // EmitDiffuse copied the albedo into the interface before this blend changed it, so it has
        // to be copied again.
        Text += "interface.Albedo.rgb = Albedo.rgb;\n";
    }
};

// The blend of two sub-materials (10). Each sub-material's body becomes a
// function of its own constants and texels; the blend mask scales the
// coefficient, and with the hard switch a texel that is nearly all one
// layer evaluates that layer alone.
class FBlendShader : public FD3DMaterialShader
{
public:
    FBlendShader(uint8_t InHardSwitch, FD3DMaterialShader* First, FD3DMaterialShader* Second)
        : HardSwitch(InHardSwitch), Sub{First, Second}
    {
    }
    uint8_t GetShaderType() const override { return MaterialShaderBlend; }
    bool Matches(uint8_t InHardSwitch, const FD3DMaterialShader* First, const FD3DMaterialShader* Second) const
    {
        // Comparing addresses is enough because sub-materials of equal shape share one class
        // object.
        return HardSwitch == InHardSwitch && Sub[0] == First && Sub[1] == Second;
    }

    void EmitFunctions(std::string& Text, int32_t Mode) const override
    {
        for (int32_t K = 0; K < 2; ++K)
        {
            const FD3DMaterialShaderKey& SubKey = Sub[K]->Key;
            Text += "PS_INTERFACE ComputeSubMaterial" + std::to_string(K + 1) +
                    "(float4 VPosition,half3 vNormal,half4 vTangent,float __BackFaceSign__";
            // The parameters carry the names and numbers of the sub-material's own shape. Its
            // EmitBody can then be used unchanged: inside the function floatconstant0 and texel0
            // are the sub-material's, not those of the blend.
            for (int32_t C = 0; C < SubKey.ConstantCount; ++C)
                Text += ",float4 floatconstant" + std::to_string(C);
            for (int32_t Slot = 0; Slot < int32_t(SubKey.SlotSets.size()); ++Slot)
                if (SubKey.SlotInUse(Slot))
                    Text += ",half4 texel" + std::to_string(Slot);
            Text += ")\n{\nPS_INTERFACE interface;\n";
            // The choice of power field has to match the PS_INTERFACE that the whole shader
            // declares: PackedSpecularPower in the deferred pass, SpecularPower in the forward
            // pass.
            EmitInterfaceDefaults(Text, false, false, Mode == MaterialShaderDeferred);
            Sub[K]->EmitBody(Text, Mode);
            Text += "return interface;\n}\n";
        }
    }

    void EmitBody(std::string& Text, int32_t Mode) const override
    {
        // The coefficient runs from the first layer at 0 to the second at 1; the alpha of slot 0,
        // when present, scales it per pixel.
        Text += "half BlendCoeff = floatconstant0.x;\n";
        if (Key.SlotInUse(0))
            Text += "BlendCoeff *= texel0.a;\n";
        Text += "PS_INTERFACE SubInterface1;\nPS_INTERFACE SubInterface2;\n";
        const char* Power = Mode == MaterialShaderDeferred ? "PackedSpecularPower" : "SpecularPower";
        // Branching needs a mask: without slot 0 the coefficient is one constant and does not vary
        // between pixels. With the switch, a coefficient of 0.003 calls only ComputeSubMaterial1,
        // 0.997 only ComputeSubMaterial2, and 0.5 calls both.
        if (Key.SlotInUse(0) && HardSwitch)
        {
            Text += "if (BlendCoeff < 0.006)\n{\n";
            EmitCall(Text, 0);
            EmitCopy(Text, 1, Power);
            Text += "}\nelse if (BlendCoeff > 0.994)\n{\n";
            EmitCall(Text, 1);
            EmitCopy(Text, 2, Power);
            Text += "}\nelse\n{\n";
            EmitBoth(Text, Power);
            Text += "}\n";
        }
        else
            EmitBoth(Text, Power);
    }

private:
    // The call of sub-material K with its block of the shader's constants
    // and texels: the first block after the blend's own, the second last.
    void EmitCall(std::string& Text, int32_t K) const
    {
        const FD3DMaterialShaderKey& A = Sub[0]->Key;
        const FD3DMaterialShaderKey& B = Sub[1]->Key;
        const FD3DMaterialShaderKey& Own = Sub[K]->Key;
        // Counted from the end, so the blend's own constants and slots may be of any number. With
        // 12 constants in the blend, 5 in the first layer and 6 in the second, the blocks start at
        // 12 - 5 - 6 = 1 and 12 - 6 = 6. The slots follow the same rule. The merged key has to
        // list the blend's part, then the first layer, then the second.
        const int32_t ConstantBase =
            K == 0 ? Key.ConstantCount - A.ConstantCount - B.ConstantCount : Key.ConstantCount - B.ConstantCount;
        const int32_t Slots = int32_t(Key.SlotSets.size());
        const int32_t SlotBase =
            K == 0 ? Slots - int32_t(A.SlotSets.size()) - int32_t(B.SlotSets.size()) : Slots - int32_t(B.SlotSets.size());
        Text += "SubInterface" + std::to_string(K + 1) + " = ComputeSubMaterial" + std::to_string(K + 1) +
                "(VPosition,vNormal,vTangent,__BackFaceSign__";
        for (int32_t C = 0; C < Own.ConstantCount; ++C)
            Text += ",floatconstant" + std::to_string(ConstantBase + C);
        // This walk has to visit the same slots as the parameter list in EmitFunctions, tested on
        // the sub-material's key. A slot skipped on one side only would shift or drop arguments,
        // and the call would no longer fit the function.
        for (int32_t Slot = 0; Slot < int32_t(Own.SlotSets.size()); ++Slot)
            if (Own.SlotInUse(Slot))
            {
                // A sub-material texel the blend's own shape does not fetch
                // (its set fell outside the merged sets) reads as zero.
                const int32_t Mine = SlotBase + Slot;
                Text += Key.SlotInUse(Mine) ? ",texel" + std::to_string(Mine) : std::string(",half4(0,0,0,0)");
            }
        Text += ");\n";
    }
    static void EmitCopy(std::string& Text, int32_t K, const char* Power)
    {
        // K counts from 1 here, as the names in the shader text do, while EmitCall counts from 0.
        // Fields that are not copied keep the defaults written before the body.
        const std::string S = "SubInterface" + std::to_string(K);
        Text += "interface.Albedo = " + S + ".Albedo;\ninterface.Normal = " + S + ".Normal;\n" +
                "interface.SpecularBrightness = " + S + ".SpecularBrightness;\n" + "interface." + Power + " = " + S +
                "." + Power + ";\n";
    }
    void EmitBoth(std::string& Text, const char* Power) const
    {
        EmitCall(Text, 0);
        EmitCall(Text, 1);
        Text += "interface.Albedo = lerp(SubInterface1.Albedo, SubInterface2.Albedo, BlendCoeff);\n"
                "interface.Normal = normalize(lerp(SubInterface1.Normal, SubInterface2.Normal, BlendCoeff));\n"
                "interface.SpecularBrightness = lerp(SubInterface1.SpecularBrightness, "
                "SubInterface2.SpecularBrightness, BlendCoeff);\n";
        // The power is not interpolated: the first layer's value is used for any coefficient that
        // gets here.
        Text += std::string("interface.") + Power + " = SubInterface1." + Power + ";\n";
    }

    uint8_t HardSwitch = 0;
    // Not owned. The sub-materials have to outlive the blend's text generation, which reads their
    // keys and bodies again each time a shader is made.
    FD3DMaterialShader* Sub[2] = {};
};

std::unique_ptr<FD3DMaterialShader> MakeShaderClass(uint8_t Type)
{
    // Blend has no case here because it cannot be built without its two sub-materials;
    // FindOrCreateBlendShaderClass makes it. The null result also covers unknown types.
    switch (Type)
    {
    case MaterialShaderDiffuse: return std::make_unique<FDiffuseShader>();
    case MaterialShaderDiffuseSpecular: return std::make_unique<FDiffuseSpecularShader>();
    case MaterialShaderSpecularMask: return std::make_unique<FSpecularMaskShader>();
    case MaterialShaderNormalMap:
    case MaterialShaderBasic: return std::make_unique<FNormalMapShader>(Type);
    case MaterialShaderEmissive: return std::make_unique<FEmissiveShader>();
    case MaterialShaderBiNormal: return std::make_unique<FBiNormalShader>();
    case MaterialShaderTranspBasic:
    case MaterialShaderTranspEmissive: return std::make_unique<FTranslucentShader>(Type);
    case MaterialShaderEvolved: return std::make_unique<FEvolvedShader>();
    default: return nullptr;
    }
}

void EmitRangeFunctions(std::string& Text)
{
    // Packing maps -1..1 to 0..1, so -1 becomes 0 and 0 becomes 0.5; unpacking reverses it. The
    // set may go into a shader only once, as a second copy would redefine the functions: the
    // deferred pass gets it through EmitTargetPacking, the forward pass directly.
    Text += "half RangePack1(half v) { return 0.5 * v + 0.5; }\n"
            "half RangeUnpack1(half v) { return 2.0 * v - 1.0; }\n"
            "half2 RangePack2(half2 v) { return 0.5 * v + 0.5; }\n"
            "half2 RangeUnpack2(half2 v) { return 2.0 * v - 1.0; }\n"
            "half3 RangePack3(half3 v) { return 0.5 * v + 0.5; }\n"
            "half3 RangeUnpack3(half3 v) { return 2.0 * v - 1.0; }\n";
}

void EmitInputs(std::string& Text, const FD3DMaterialShaderKey& Key, bool Forward, bool Translucent)
{
    std::vector<std::string> Inputs;
    if (Key.TwoSided)
        Inputs.push_back("float vFace : VFACE");
    // The fog of translucent forward shaders reads the w of this input, so it has to be declared
    // for them even when the material is one-sided.
    if (Key.TwoSided || (Forward && Translucent))
        Inputs.push_back("half4 VNormalInCameraSpace: TEXCOORD5");
    Inputs.push_back("half3 VNormalInWorldSpace:   TEXCOORD6");
    Inputs.push_back("half4 VTangent:              TEXCOORD7");
    if (Key.Parallax)
        Inputs.push_back("half4 EyeVectorInTangentSpace: COLOR1");
    // A projected set needs a third component to divide by. SetProjected of {0, 1} declares half2
    // texcoords0 on TEXCOORD0 and half3 texcoords1 on TEXCOORD1.
    for (int32_t Set = 0; Set < int32_t(Key.SetProjected.size()); ++Set)
        Inputs.push_back("half" + std::to_string(Key.SetIsProjected(Set) ? 3 : 2) + " texcoords" +
                         std::to_string(Set) + " : TEXCOORD" + std::to_string(Set));
    // Collected first and joined here because the closing bracket follows directly: the last input
    // must not end in a comma.
    for (size_t I = 0; I < Inputs.size(); ++I)
        Text += Inputs[I] + (I + 1 < Inputs.size() ? ",\n" : "\n");
}
} // namespace

// --- Text pieces ---------------------------------------------------------------

void EmitInterfaceDeclaration(std::string& Text, bool Emission, bool HalfFourAlbedo, bool PackedPower)
{
    // The three choices have to equal those given to EmitInterfaceDefaults, which assigns the
    // fields by name. A mismatch would assign to a field that this structure does not have.
    Text += "struct PS_INTERFACE\n{\n";
    Text += "float4 Position;\n";
    Text += HalfFourAlbedo ? "half4 Albedo;\n" : "half3 Albedo;\n";
    Text += "half3 Normal;\n";
    Text += "half SpecularBrightness;\n";
    Text += PackedPower ? "half PackedSpecularPower;\n" : "half SpecularPower;\n";
    Text += "half LightThrough;\n";
    if (Emission)
        Text += "float EmissiveCoefficient;\n";
    Text += "half TrackingCoefficient;\n";
    Text += "};\n";
}

void EmitTargetPacking(std::string& Text, bool Emission)
{
    EmitRangeFunctions(Text);
    // These functions take a PS_INTERFACE with PackedSpecularPower, so the structure has to be
    // declared first. The alpha of the first target holds three values as a sum: a power of 5 with
    // LightThrough 1 and no tracking gives 10/255 + 32/255 = 42/255. Position is stored reversed:
    // a depth of 0 becomes 65535 and a depth of 1 becomes 0.
    Text += "float PackPosition(float4 p) { return 65535.0 - 65535.0 * (p.z / p.w); }\n"
            "half3 PackNormal(half3 n) { return RangePack3(n); }\n"
            "half4 ComputeRT0(PS_INTERFACE i)\n{\n"
            "  return half4(PackNormal(i.Normal), i.PackedSpecularPower * 2.0/255.0 + i.LightThrough * 32.0/255.0 + "
            "i.TrackingCoefficient);\n}\n"
            "half4 ComputeRT1(PS_INTERFACE i)\n{\n  return half4(i.Albedo.rgb, i.SpecularBrightness);\n}\n"
            "float4 ComputeRT2(PS_INTERFACE i)\n{\n";
    Text += Emission ? "  return float4(PackPosition(i.Position), i.EmissiveCoefficient, i.EmissiveCoefficient, "
                       "i.EmissiveCoefficient);\n}\n"
                     : "  return float4(PackPosition(i.Position), 0, 0, 0);\n}\n";
}

// Gives each declared field a value before the layers run, so a layer that is absent leaves
// something defined. VPosition and vNormal have to be in scope, as parameters or locals of the
// surrounding function. The forward power starts at 1, the packed one at 0.
void EmitInterfaceDefaults(std::string& Text, bool Emission, bool HalfFourAlbedo, bool PackedPower)
{
    Text += "interface.Position = VPosition;\n";
    Text += HalfFourAlbedo ? "interface.Albedo = half4(0,0,0,1);\n" : "interface.Albedo = half3(0,0,0);\n";
    Text += "interface.Normal = normalize(vNormal.xyz);\n";
    Text += "interface.SpecularBrightness = 0;\n";
    Text += PackedPower ? "interface.PackedSpecularPower = 0;\n" : "interface.SpecularPower = 1;\n";
    Text += "interface.LightThrough = 0;\n";
    if (Emission)
        Text += "interface.EmissiveCoefficient = 0;\n";
    Text += "interface.TrackingCoefficient = 0;\n";
}

// --- Layer bodies ------------------------------------------------------------------

void FD3DMaterialShader::EmitDiffuse(std::string& Text, int32_t Mode) const
{
    Text += "half4 Albedo;\n\n";
    static const char* const Aliases[][2] = {
        {"half4", "C_Common_Param"}, {"half4", "C_Albedo"},          {"half4", "C_Specular"},
        {"half4", "C_DiffuseSpecularMaskNormal"},                   {"half4", "C_Basic"},
        {"float4", "C_Emissive"},    {"half4", "C_BiNormal"},        {"half4", "C_TranspBasic"},
        {"float4", "C_TranspEmissive"}, {"half4", "C_Evolved"},
    };
    // The first five names get floatconstant0 to floatconstant4 and the remaining five share
    // floatconstant4: C_Emissive at index 5 becomes min(5, 4) = 4. The types thus read the same
    // register under different names, and each body uses those of its own type.
    for (int32_t I = 0; I < 10; ++I)
        Text += std::string(Aliases[I][0]) + " " + Aliases[I][1] + " = floatconstant" + std::to_string(std::min(I, 4)) +
                ";\n";
    Text += "\n";

    // Slot 0 is the height map. A green value of 0.5 with a scale of 0.04 and a bias of 0.02 gives
    // a height of 0, so no shift. The used slots from 1 on are then fetched again at shifted
    // coordinates, which has to happen before texel1 is read below.
    if (Key.Parallax && Key.SlotInUse(0))
    {
        Text += "// Parallax correction\n"
                "half2 EyeVectorInTangentSpace_normalized = normalize(EyeVectorInTangentSpace.xyz).xy;\n"
                "half Height = texel0.g * C_Common_Param.y - C_Common_Param.z; // scale & bias \n"
                "half2 ParallaxCoord_Shift = -Height * EyeVectorInTangentSpace_normalized;\n";
        // The names are numbered by coordinate set, not by slot, so the larger of the two counts
        // is declared. Two slots on the same set assign the same shifted coordinates twice, which
        // changes nothing.
        const int32_t Count = int32_t(std::max(Key.SlotSets.size(), Key.SetProjected.size()));
        for (int32_t I = 0; I < Count; ++I)
            Text += "half2 Parallax_texcoords_" + std::to_string(I) + ";\n";
        for (int32_t Slot = 1; Slot < int32_t(Key.SlotSets.size()); ++Slot)
        {
            if (!Key.SlotInUse(Slot))
                continue;
            const std::string S = std::to_string(Key.SlotSets[size_t(Slot)]);
            const std::string I = std::to_string(Slot);
            Text += "Parallax_texcoords_" + S + " = texcoords" + S + " + ParallaxCoord_Shift;\n";
            Text += "texel" + I + " = tex2D(texture" + I + ",Parallax_texcoords_" + S + ");\n";
        }
    }

    if (!Key.SlotInUse(1))
        Text += "Albedo = C_Albedo;\n";
    else
    {
        // With a depth pre-pass the deferred pass draws only where the
        // pre-pass (which clips) left the depth: no second clip.
        if (Flags[0] && (!GMaterialShaderUseZPrepass || Mode == MaterialShaderForward))
            Text += "clip(texel1.a - 128.f/256.0f); \n";
        // The clip tests the alpha of the texture itself, before C_Albedo scales it: texels below
        // 128 / 256 = 0.5 are dropped.
        Text += "Albedo = texel1 * C_Albedo;\n";
    }

    // Translucent shapes carry the alpha along for blending. The other shapes copy only the
    // colour, since their interface albedo may be a half3.
    if (IsTranslucent())
        Text += "interface.Albedo = Albedo;\n";
    else
    {
        Text += "interface.Albedo.rgb = Albedo.rgb;\n";
        Text += "interface.LightThrough = C_Common_Param.x;\n";
        // The name exists in both passes, so the same line compiles in each; only the deferred
        // pass can give it a value other than zero.
        if (Flags[7] == 1)
            Text += "interface.TrackingCoefficient = cTrackingFactor.x;\n";
    }
}

void FD3DMaterialShader::EmitSpecular(std::string& Text, int32_t Mode) const
{
    Text += "interface.SpecularBrightness  = C_Specular.x;\n";
    // The two passes take the power from different components: the forward one uses C_Specular.z
    // directly as an exponent, the deferred one stores C_Specular.y for packing into the first
    // target.
    Text += Mode == MaterialShaderForward ? "interface.SpecularPower = C_Specular.z;\n"
                                          : "interface.PackedSpecularPower = C_Specular.y;\n";
}

void FD3DMaterialShader::EmitSpecularMask(std::string& Text) const
{
    if (!Key.SlotInUse(2))
        return;
    // Slot 2 has to be in use even when Flags[1] sends the read to the alpha of texel1. Otherwise
    // Flags[2] picks the channel, so 0 reads texel2.a and 3 reads texel2.b.
    if (Flags[1] == 1)
        Text += "interface.SpecularBrightness *= texel1.a;\n";
    else if (Flags[2] < 4)
        Text += std::string("interface.SpecularBrightness *= texel2.") + ChannelNames[Flags[2]] + ";\n";
    // Another channel value names no component: the mask is left out rather
    // than writing a line that cannot compile.
}

void FD3DMaterialShader::EmitNormalMap(std::string& Text) const
{
    if (!Key.SlotInUse(3))
        return;
    // Only x (alpha) and y (green) come from the map; z is rebuilt from the unit length. With x
    // 0.6 and y 0 it is sqrt(1 - 0.36) = 0.8, and C_DiffuseSpecularMaskNormal.x then scales it. A
    // scale below 1 lowers z, so after normalizing the bumps look steeper.
    Text += "half3 SurfaceSpaceNormal;\n"
            "SurfaceSpaceNormal.xy = RangeUnpack2(texel3.ag);\n"
            "SurfaceSpaceNormal.z = sqrt(1 - SurfaceSpaceNormal.x*SurfaceSpaceNormal.x - "
            "SurfaceSpaceNormal.y*SurfaceSpaceNormal.y) * C_DiffuseSpecularMaskNormal.x;\n";
    // The detail map tilts the base normal by adding x and y, and C_DiffuseSpecularMaskNormal.y
    // decides how much of that result is used: 0 keeps the base normal. A lerp shortens the
    // vector, hence the normalize that follows.
    if (Key.SlotInUse(4))
        Text += "half2 DetailNormal = RangeUnpack2(texel4.ag);\n"
                "half3 SurfaceSpaceNormal_Sub = normalize(half3(SurfaceSpaceNormal.xy + DetailNormal.xy, "
                "sqrt(1 - DetailNormal.x*DetailNormal.x - DetailNormal.y*DetailNormal.y) * "
                "C_DiffuseSpecularMaskNormal.z));\n"
                "SurfaceSpaceNormal = lerp(SurfaceSpaceNormal, SurfaceSpaceNormal_Sub, C_DiffuseSpecularMaskNormal.y);\n";
    Text += "SurfaceSpaceNormal = normalize(SurfaceSpaceNormal);\n"
            "half3 Normal = Transform_SurfaceSpace_Normal_in_WorkingSpace(vNormal.xyz, vTangent.xyz, "
            "SurfaceSpaceNormal, __BackFaceSign__, vTangent.w);\n"
            "interface.Normal             = Normal; \n";
}

void FD3DMaterialShader::EmitBody(std::string& Text, int32_t Mode) const
{
    EmitDiffuse(Text, Mode);
}

// --- The whole shader ------------------------------------------------------------

std::string GenerateMaterialPixelShaderText(const FD3DMaterialShader& Shader, int32_t Mode)
{
    const FD3DMaterialShaderKey& Key = Shader.Key;
    if (Key.ConstantCount > MaxMaterialShaderConstants || Key.ConstantCount < 0)
    {
        // Its constants would run into the fixed registers from c12.
        FLogOutput::WriteFormatted(GLogOutput, u"D3D9: a material shape with %i constants gets no pixel shader",
                                   Key.ConstantCount);
        // An empty text is the sign of refusal: GenerateMaterialPixelShader stops on it and the
        // class keeps a null shader.
        return {};
    }
    const bool Forward = Mode == MaterialShaderForward;
    const bool Emission = Shader.HasEmission();
    const bool Translucent = Forward && Shader.IsTranslucent();
    std::string Text;
    Text.reserve(8192);

    // Sampler and slot share their number, so a texture has to be bound at the stage of its slot.
    // Unused slots leave a gap and are not closed up.
    for (int32_t Slot = 0; Slot < int32_t(Key.SlotSets.size()); ++Slot)
        if (Key.SlotInUse(Slot))
            Text += "sampler2D texture" + std::to_string(Slot) + " : register(s" + std::to_string(Slot) + ");\n";
    if (Forward)
        Text += "sampler2D hdrscale : register(s12);\n";

    // At least five constants are declared even for a smaller shape, because EmitDiffuse names
    // floatconstant0 to floatconstant4 in any case.
    for (int32_t I = 0; I < std::max(Key.ConstantCount, 5); ++I)
        Text += "float4 floatconstant" + std::to_string(I) + " : register(c" + std::to_string(I) + ");\n";
    // Registers are declared in rising order: a backend that lays them out
    // as one block of constants needs them so.
    const char* DeterminantSign = "half cfTransformDeterminantSign : register(c40);\n";

    if (Forward)
    {
        // Each array fills four registers, so the blocks adjoin: c13 to c16, c17 to c20, and so on
        // up to c36. More lights would mean moving the registers behind them, here and where they
        // are set.
        Text += "half4 AmbientLight : register( c12 );\n"
                "float4 LightPositions[4] : register( c13 );\n"
                "half4 LightColors[4] : register( c17 );\n"
                "half4 LightDirections[4] : register( c21 );\n"
                "half4 LightAttenuationParams[4] : register( c25 );\n"
                "half4 LightBoolParams[4] : register( c29 );\n"
                "half4 LightSpotParams[4] : register( c33 );\n";
        Text += DeterminantSign;
        // EmitDiffuse can name cTrackingFactor in either pass. Here it is a constant zero because
        // c12, its register in the deferred pass, holds the ambient light.
        Text += "half4 FogColor\t  :register( c45 );\n"
                "half4x4 matWorldToCamera\t        :register( c200 );\n"
                "float4x4 matScreenToCamera\t      :register( c204 );\n"
                "bool bLightIsOn[4] : register( b0 );\n"
                "bool bLightIsSpot[4] : register( b4 );\n"
                "static const half4 cTrackingFactor = half4(0,0,0,0);\n";
        // Distance falls off linearly up to P.z: with P = (0, 0.1, 50) a distance of 45 gives 0.5
        // and one of 60 gives 0. A non-zero LightThrough uses the absolute N dot L, so light from
        // behind counts too. LightBoolParams.y scales the diffuse part and .z switches the
        // specular part on.
        Text += "half fComputeDistanceAttenuation(half d, half4 P)\n{\n"
                "  if (d > P.x) return saturate((P.z - d) * P.y);\n  return 0;\n}\n"
                "half fComputeConeAttenuation(half3 L, half3 D, half4 S)\n{\n"
                "  half c = dot(-L, D) - S.y;\n  if (c > 0) return saturate(c * S.x);\n  return 0;\n}\n"
                "half fComputeNdotL(half3 N, half3 L, half LightThrough)\n{\n"
                "  half d = dot(N, L);\n  if (LightThrough != 0) d = abs(d);\n  return d;\n}\n"
                "void Illuminate_Diffuse_Specular(half3 N, half3 L, half3 V, half3 Albedo, half Brightness, "
                "half Power, half LightThrough, int i, out half3 Diffuse, out half3 Specular)\n{\n"
                "  half NdotL = fComputeNdotL(N, L, LightThrough);\n"
                "  Diffuse = half3(0,0,0);\n  Specular = half3(0,0,0);\n"
                "  if (NdotL > 0)\n  {\n"
                "    Diffuse = Albedo * LightColors[i].rgb * NdotL;\n"
                "    if (LightBoolParams[i].z != 0)\n"
                "      Specular = LightColors[i].rgb * Brightness * pow(saturate(dot(N, normalize(L + V))), Power);\n"
                "  }\n}\n"
                "half3 Illuminate(half3 N, half3 L, half3 V, half3 Albedo, half Brightness, half Power, "
                "half LightThrough, int i)\n{\n"
                "  half3 Diffuse;\n  half3 Specular;\n"
                "  Illuminate_Diffuse_Specular(N, L, V, Albedo * LightBoolParams[i].y, Brightness, Power, "
                "LightThrough, i, Diffuse, Specular);\n"
                "  return Diffuse + Specular;\n}\n";
    }
    else
    {
        Text += "half4 cTrackingFactor : register(c12);\n";
        Text += DeterminantSign;
    }

    // A surface normal of (0, 0, 1) returns the vertex normal unchanged. The caller passes a
    // vNormal already multiplied by the back-face sign; multiplying by it again inside the cross
    // product cancels it, so the binormal does not turn over with the face.
    Text += "half3 Transform_SurfaceSpace_Normal_in_WorkingSpace(half3 vNormal, half3 vTangent, half3 SurfaceNormal, "
            "half BackFaceSign, half BinormalFlip)\n{\n"
            "  half3 T = normalize(vTangent);\n  half3 N = normalize(vNormal);\n"
            "  half3 B = BinormalFlip * cross(BackFaceSign * N, T);\n"
            "  return SurfaceNormal.x * T + SurfaceNormal.y * B + SurfaceNormal.z * N;\n}\n";

    if (Forward)
    {
        Text += "struct PS_OUTPUT\n{\nhalf4 r0 : COLOR0;\n};\n";
        EmitInterfaceDeclaration(Text, Emission, Translucent, false);
        // The layer bodies unpack normal maps in both passes.
        EmitRangeFunctions(Text);
    }
    else
    {
        Text += "struct PS_OUTPUT\n{\nhalf4 r0    : COLOR0;\nhalf4 r1    : COLOR1;\nfloat4 r2    : COLOR2;\n};\n";
        EmitInterfaceDeclaration(Text, Emission, false, true);
        EmitTargetPacking(Text, Emission);
    }
    // Has to stand after the structure and the range functions, which the sub-material functions
    // of a blend use, and before ps_main, which calls them.
    Shader.EmitFunctions(Text, Mode);
    // Runs after ps_main has moved position and normal into camera space, so light positions and
    // directions are read in that space too. The lower limit on d prevents a division by zero at
    // the light itself.
    if (Translucent)
        Text += "void ComputeLightEffect(int i, PS_INTERFACE interface, half3 V, inout half4 result)\n{\n"
                "  float3 L = LightPositions[i].xyz - interface.Position.xyz;\n"
                "  half d = length(L);\n  L = L / max(d, 0.0001);\n"
                "  half Attenuation = fComputeDistanceAttenuation(d, LightAttenuationParams[i]);\n"
                "  if (bLightIsSpot[i])\n"
                "    Attenuation *= fComputeConeAttenuation(L, LightDirections[i].xyz, LightSpotParams[i]);\n"
                "  if (Attenuation > 0)\n"
                "    result.rgb += Illuminate(interface.Normal, L, V, interface.Albedo.rgb, "
                "interface.SpecularBrightness, interface.SpecularPower, interface.LightThrough, i) * Attenuation;\n"
                "}\n";

    Text += "PS_OUTPUT ps_main(\nfloat4 VPosition:             TEXCOORD4,\n";
    // The line before ends in a comma, which is valid because EmitInputs writes at least the world
    // normal and the tangent.
    EmitInputs(Text, Key, Forward, Translucent);
    Text += ")\n{\n";

    // The determinant sign makes up for mirrored transforms, which reverse the winding and so the
    // sign of vFace. With a sign of 1, a negative vFace gives +1 and a positive one gives -1.
    if (Key.TwoSided)
        Text += "half __BackFaceSign__ = cfTransformDeterminantSign * (-1.0f * sign(vFace));\n"
                "half3 vNormal = VNormalInWorldSpace * __BackFaceSign__;\n";
    else
        Text += "const half __BackFaceSign__ = 1.0f;\nhalf3 vNormal = VNormalInWorldSpace;\n";
    Text += "half4 vTangent = VTangent;\nvTangent.w *= cfTransformDeterminantSign;\n";
    Text += "half4 YUVtoR = half4(1.164123535, 1.595794678, 0.0, -0.87065506);\n"
            "half4 YUVtoG = half4(1.164123535, -0.813476563, -0.391448975, 0.529705048);\n"
            "half4 YUVtoB = half4(1.164123535, 0.0, 2.017822266, -1.081668854);\n";

    for (int32_t Slot = 0; Slot < int32_t(Key.SlotSets.size()); ++Slot)
    {
        if (!Key.SlotInUse(Slot))
            continue;
        const int32_t Set = Key.SlotSets[size_t(Slot)];
        // Kinds may be fewer than slots; a slot without one counts as an ordinary texture. Kinds 1
        // and 2 are converted alike.
        const int32_t Kind = Slot < int32_t(Key.SlotKinds.size()) ? Key.SlotKinds[size_t(Slot)] : 0;
        const bool Yuv = Kind == 1 || Kind == 2;
        const std::string I = std::to_string(Slot);
        const std::string S = std::to_string(Set);
        Text += std::string("half4 ") + (Yuv ? "tmpTexel" : "texel") + I + " = ";
        // The set has three components; repeating z puts it into w, by which tex2Dproj divides.
        Text += Key.SetIsProjected(Set) ? "tex2Dproj(texture" + I + ",texcoords" + S + ".xyzz);\n"
                                        : "tex2D(texture" + I + ",texcoords" + S + ");\n";
        // The fourth factor of each YUV row is an offset, hence the 1 in the w of tmp2texel. A
        // texel of (16, 128, 128) / 255 comes out within 0.005 of black. The alpha passes through
        // unconverted.
        if (Yuv)
            Text += "half4 tmp2texel" + I + " = half4(tmpTexel" + I + ".r, tmpTexel" + I + ".g, tmpTexel" + I +
                    ".b, 1);\nhalf4 texel" + I + " = half4(dot(YUVtoR, tmp2texel" + I + "), dot(YUVtoG, tmp2texel" +
                    I + "), dot(YUVtoB, tmp2texel" + I + "), tmpTexel" + I + ".a);\n";
    }

    Text += "PS_INTERFACE interface;\n";
    // The texels are declared by now, so the layers can read them; the defaults have to precede
    // the body, which overwrites or scales them.
    EmitInterfaceDefaults(Text, Emission, Translucent, !Forward);
    Shader.EmitBody(Text, Mode);
    Text += "PS_OUTPUT output;\n";
    if (!Forward)
        Text += "  output.r0 = ComputeRT0( interface );\n  output.r1 = ComputeRT1( interface );\n"
                "  output.r2 = ComputeRT2( interface );\n";
    else
    {
        // Only now, since the layers build their normals from world-space inputs while the
        // lighting below works in camera space.
        Text += "interface.Normal = mul( interface.Normal, (half3x3)matWorldToCamera );\n"
                "interface.Position = mul( interface.Position, matScreenToCamera );\n";
        // Translucent classes (lit by up to four lights and fogged) come
        // with their layers; an opaque shape gets ambient light only.
        if (Translucent)
        {
            // EmitDiffuse leaves LightThrough at 0 for translucent shapes. It is set to 1 before
            // the lights, so that fComputeNdotL lights both sides of the surface.
            Text += "output.r0 = AmbientLight * interface.Albedo;\n";
            if (Emission)
                Text += "output.r0.rgb += interface.Albedo.rgb * interface.EmissiveCoefficient.x;\n";
            // Up to four lights, each only while every one before it is on.
            Text += "interface.LightThrough = 1;\n"
                    "half3 ToCamera = normalize(-interface.Position.xyz);\n"
                    "if (bLightIsOn[0])\n{\n  ComputeLightEffect(0, interface, ToCamera, output.r0);\n"
                    "  if (bLightIsOn[1])\n  {\n    ComputeLightEffect(1, interface, ToCamera, output.r0);\n"
                    "    if (bLightIsOn[2])\n    {\n      ComputeLightEffect(2, interface, ToCamera, output.r0);\n"
                    "      if (bLightIsOn[3])\n        ComputeLightEffect(3, interface, ToCamera, output.r0);\n"
                    "    }\n  }\n}\n";
            // The fog amount is the w of the camera-space normal. At 1 these two modes end in
            // black with an alpha of 0, the others in FogColor with their alpha kept.
            if (Shader.Flags[3] == 2 || Shader.Flags[3] == 3)
                Text += "output.r0.rgb = lerp(output.r0.rgb, half3(0,0,0), VNormalInCameraSpace.w);\n"
                        "output.r0.a = 0.0;\n";
            else
                Text += "output.r0.rgb = lerp(output.r0.rgb, FogColor.xyz, VNormalInCameraSpace.w);\n";
        }
        else
        {
            // The albedo is a half3 for opaque shapes, so an alpha of 1 is added.
            Text += "output.r0 = AmbientLight * half4(interface.Albedo,1);\n";
            if (Emission)
                Text += "output.r0.rgb += interface.Albedo * interface.EmissiveCoefficient.x;\n";
        }
        // Applies to both branches above: one fixed position of the scale texture is read for
        // every pixel, so the whole forward output gets the same factor.
        Text += "output.r0.rgb *= tex2D( hdrscale, half2(0.125, 0.125) ).r;\n";
    }
    Text += "return output;\n}\n";
    return Text;
}

// --- Class objects -------------------------------------------------------------------

FD3DMaterialShader::~FD3DMaterialShader()
{
    ReleaseShaders();
}

void FD3DMaterialShader::ReleaseShaders()
{
    if (DeferredShader)
        DeferredShader->Release();
    if (ForwardShader)
        ForwardShader->Release();
    // The null matters: GenerateMaterialPixelShader takes a non-null pointer as done, so a
    // released one left in place would never be replaced.
    DeferredShader = nullptr;
    ForwardShader = nullptr;
}

void GenerateMaterialPixelShader(FD3DMaterialShader& Shader, IDirect3DDevice9* Device, int32_t Mode)
{
    IDirect3DPixelShader9*& Out = Mode == MaterialShaderDeferred ? Shader.DeferredShader : Shader.ForwardShader;
    // An existing shader is kept, which makes repeated calls cheap and means that a rebuild needs
    // ReleaseShaders first.
    if (!Device || Out)
        return;
    const std::string Text = GenerateMaterialPixelShaderText(Shader, Mode);
    if (Text.empty())
        return;
    // The name includes a checksum of the text, so a changed generator or shape normally looks for
    // another file instead of loading outdated code.
    const FString Name = PixelShaderFileName(Shader.GetShaderType(), Mode, ShaderTextChecksum(Text));
    for (int32_t Attempt = 0; Attempt < 2 && !Out; ++Attempt)
    {
        // A file whose code the device refuses is compiled again once.
        const std::vector<DWORD> Code = LoadOrCompileShader(Name, PixelShaderBinaryVersion, 0, "ps_3_0", "ps_main",
                                                            [&] { return Text; }, Attempt > 0);
        // Failing to get any code ends the attempts; only a refusal by the device leads to the
        // second round.
        if (Code.empty())
            return;
        IDirect3DPixelShader9* Made = nullptr;
        if (Device->CreatePixelShader(Code.data(), &Made) == D3D_OK && Made)
            Out = Made;
    }
}

void FD3DMaterialShader::Compile(IDirect3DDevice9* Device)
{
    // Makes only what is still absent, so the lookups can call it on every hit. After a failure
    // the next call tries again.
    if (!IsTranslucent())
        GenerateMaterialPixelShader(*this, Device, MaterialShaderDeferred);
    GenerateMaterialPixelShader(*this, Device, MaterialShaderForward);
}

FD3DMaterialShader* FindOrCreateShaderClass(uint8_t Type, const FD3DMaterialShaderKey& Key,
                                            const FD3DMaterialShaderFlags& Flags, IDirect3DDevice9* Device,
                                            int32_t MaxStages)
{
    // The type is checked before it indexes ByType. The limit on coordinate sets is the smaller of
    // MaxStages and 6: five sets with MaxStages 4 are refused.
    if (Type >= MaterialShaderTypeCount || int32_t(Key.SetProjected.size()) > std::min(MaxStages, 6))
        return nullptr;
    FShaderClassTables& T = Tables();
    FD3DMaterialShader* Found = nullptr;
    for (const std::unique_ptr<FD3DMaterialShader>& Candidate : T.ByType[Type])
        if (Candidate->Flags == Flags && Candidate->Key == Key)
        {
            Found = Candidate.get();
            break;
        }
    if (!Found)
    {
        std::unique_ptr<FD3DMaterialShader> Made = MakeShaderClass(Type);
        if (!Made)
            return nullptr;
        Made->Key = Key;
        Made->Flags = Flags;
        Found = Made.get();
        // The pointer stays valid after the move below, since only the ownership is handed over
        // and the object keeps its address.
        T.Registry.push_back(Found);
        T.ByType[Type].push_back(std::move(Made));
    }
    // Also runs for a class found in the table, whose shaders may have been released. The class is
    // returned even if a shader could not be made, so callers have to expect null shaders.
    Found->Compile(Device);
    return Found;
}

FD3DMaterialShader* FindOrCreateBlendShaderClass(const FD3DMaterialShaderKey& Key, uint8_t HardSwitch,
                                                 FD3DMaterialShader* First, FD3DMaterialShader* Second,
                                                 IDirect3DDevice9* Device, int32_t MaxStages)
{
    if (!First || !Second || int32_t(Key.SetProjected.size()) > std::min(MaxStages, 6))
        return nullptr;
    FShaderClassTables& T = Tables();
    FD3DMaterialShader* Found = nullptr;
    // The cast holds because only this function adds to the blend list, and it adds nothing but
    // FBlendShader.
    for (const std::unique_ptr<FD3DMaterialShader>& Candidate : T.ByType[MaterialShaderBlend])
        if (static_cast<FBlendShader*>(Candidate.get())->Matches(HardSwitch, First, Second) && Candidate->Key == Key)
        {
            Found = Candidate.get();
            break;
        }
    if (!Found)
    {
        auto Made = std::make_unique<FBlendShader>(HardSwitch, First, Second);
        Made->Key = Key;
        // Recorded for readers of Flags; the search above compares the switch and the
        // sub-materials through Matches.
        Made->Flags = {HardSwitch, 0, 0, 0, 0, 0, 0, 0};
        Found = Made.get();
        T.Registry.push_back(Found);
        T.ByType[MaterialShaderBlend].push_back(std::move(Made));
    }
    Found->Compile(Device);
    return Found;
}

int32_t MaterialTextureKind(UMaterial* Texture)
{
    auto* Bitmap = Cast<UTexture>(Texture);
    FTextureResource* Resource = BitmapRenderResource(Bitmap);
    FFrameTexture* Frames = Resource ? Resource->GetFrameTextureInterface() : nullptr;
    if (!Frames)
        return 0;
    // Flag 2 stays 2, any other non-zero flag becomes 1, and a texture without frames is 0. The
    // result is part of the key, so kinds 1 and 2 lead to separate classes.
    const int32_t Flag = Frames->GetRingFlag();
    return Flag == 2 ? 2 : Flag != 0 ? 1 : 0;
}

bool DescribeModernMaterial(UModernMaterial& Material, uint8_t& Type, FD3DMaterialShaderKey& Key,
                            FD3DMaterialShaderFlags& Flags, std::vector<UMaterial*>& Textures)
{
    const int32_t SetCount = Material.CoordinateSets.Num();
    // Four sets take TEXCOORD0 to TEXCOORD3; the next semantic carries VPosition.
    if (SetCount < 1 || SetCount > 4)
        return false;
    TArray<FTextureSlot> Slots;
    Material.GatherTextureSlots(Slots);
    // At most 12 slots use s0 to s11, which leaves s12 to the hdrscale sampler of the forward
    // pass.
    if (Slots.Num() >= 13)
        return false;
    auto* Diffuse = Cast<UDiffuseModernMaterial>(&Material);
    auto* Multi = Diffuse ? nullptr : Cast<UMultiBasicModernMaterial>(&Material);
    // The last refusal: up to here none of the output arguments has been written, so they are
    // unchanged when the result is false.
    if (!Diffuse && !Multi)
        return false;
    // The most derived class with a shader class of its own.
    if (Multi)
        Type = MaterialShaderBlend;
    else if (Cast<UTranspEmissiveModernMaterial>(&Material))
        Type = MaterialShaderTranspEmissive;
    else if (Cast<UTranspBasicModernMaterial>(&Material))
        Type = MaterialShaderTranspBasic;
    else if (Cast<UEmissiveModernMaterial>(&Material))
        Type = MaterialShaderEmissive;
    else if (Cast<UBiNormalModernMaterial>(&Material))
        Type = MaterialShaderBiNormal;
    else if (Cast<UEvolvedModernMaterial>(&Material))
        Type = MaterialShaderEvolved;
    else if (Cast<UBasicModernMaterial>(&Material))
        Type = MaterialShaderBasic;
    else if (Cast<UDiffuseSpecularMaskNormalMapModernMaterial>(&Material))
        Type = MaterialShaderNormalMap;
    else if (Cast<UDiffuseSpecularMaskModernMaterial>(&Material))
        Type = MaterialShaderSpecularMask;
    else if (Cast<UDiffuseSpecularModernMaterial>(&Material))
        Type = MaterialShaderDiffuseSpecular;
    else
        Type = MaterialShaderDiffuse;

    Key = {};
    Key.ConstantCount = Material.GetShaderConstantCount();
    Textures.clear();
    for (int32_t I = 0; I < Slots.Num(); ++I)
    {
        const FTextureSlot& Slot = Slots[I];
        // A slot that cannot be used still gets an entry, so that slot numbers, samplers and
        // Textures stay aligned. With two sets, a slot asking for set 3 gets -1 and is left out of
        // the shader text.
        const bool Used = Slot.Texture && Slot.CoordSet < SetCount;
        Key.SlotSets.push_back(Used ? int32_t(Slot.CoordSet) : -1);
        Key.SlotKinds.push_back(Used ? MaterialTextureKind(Slot.Texture) : 0);
        Textures.push_back(Slot.Texture);
    }
    Key.SetProjected.assign(size_t(SetCount), 0);
    // Bit 0 is two-sided and bit 1 parallax: ModernFlags of 3 sets both.
    Key.TwoSided = uint8_t(Material.ModernFlags & 1);
    Key.Parallax = uint8_t((Material.ModernFlags >> 1) & 1);

    if (Multi)
    {
        // The blend's own value; its sub-materials' classes complete it.
        Flags = {uint8_t(Multi->HardSwitch ? 1 : 0), 0, 0, 0, 0, 0, 0, 0};
        return true;
    }
    // The emitters read these by position, so the order is fixed: 0 is the alpha clip, 1 and 2 the
    // specular mask, 3 the texture blend or the fog mode, 4 the emissive channel, 5 and 6 the
    // second texture's mask and displacement, 7 tracking.
    Flags = {uint8_t(Diffuse->UsesDiffuseFlag() ? 1 : 0),
             uint8_t(Diffuse->MaskIsDiffuseTexture() ? 1 : 0),
             Diffuse->GetMaskChannel(),
             Diffuse->GetFeatureByteA(),
             Diffuse->GetFeatureByteB(),
             uint8_t(Diffuse->SecondMaskIsSpecularMask() ? 1 : 0),
             uint8_t(Diffuse->HasEvolvedOffset() ? 1 : 0),
             uint8_t(Diffuse->UsesMaterialFlag() ? 1 : 0)};
    return true;
}

const std::vector<FD3DMaterialShader*>& AllMaterialShaderClasses()
{
    // This is the live list: creating a class can reallocate it, so no class may be created while
    // a caller iterates over it.
    return Tables().Registry;
}

void CompileAllMaterialShaders(IDirect3DDevice9* Device)
{
    for (FD3DMaterialShader* Shader : Tables().Registry)
        Shader->Compile(Device);
}

void ReleaseAllMaterialShaders()
{
    // Only the device shaders go; the class objects and pointers to them stay valid, and
    // CompileAllMaterialShaders can fill them again.
    for (FD3DMaterialShader* Shader : Tables().Registry)
        Shader->ReleaseShaders();
}

void ResetMaterialShaderClasses()
{
    FShaderClassTables& T = Tables();
    // Destroys the class objects themselves, so pointers handed out earlier become invalid. The
    // registry goes first because it refers to objects the lists own.
    T.Registry.clear();
    for (auto& List : T.ByType)
        List.clear();
}

void BuildTexCoordStage(const FTexCoordSet& Set, FD3DTexCoordEntry& Entry, const FMatrix& WorldToCamera, float Time)
{
    FMatrix M = IdentityMatrix;
    bool HasMatrix = false;
    if (Set.Transforms.Num() > 0)
    {
        // Set even if no transform supplies a matrix, in which case the identity is passed on. The
        // steps are multiplied on the right in list order.
        HasMatrix = true;
        for (int32_t I = 0; I < Set.Transforms.Num(); ++I)
            if (auto* Modifier = Cast<UTexModifier>(Set.Transforms[I]))
                if (const FMatrix* Step = Modifier->GetTexCoordMatrix(Time))
                    M = M * *Step;
    }
    Entry.Components = 2;
    const int32_t Source = Set.Source;
    if (Source <= 7)
        Entry.Source = Source;
    else if (Source == 8)
    {
        // Camera-space positions back into the world.
        const FMatrix CameraToWorld = WorldToCamera.Inverted();
        // The conversion stands to the left of the modifiers, so that they work on world
        // positions.
        M = HasMatrix ? CameraToWorld * M : CameraToWorld;
        HasMatrix = true;
        Entry.Source = D3DTexSource_CameraPosition;
    }
    else if (Source == 9)
        Entry.Source = D3DTexSource_CameraPosition;
    else if (Source == 10)
    {
        M = D3DTransposed(HasMatrix ? WorldToCamera * M : WorldToCamera);
        HasMatrix = true;
        Entry.Source = D3DTexSource_CameraReflection;
    }
    else if (Source == 11)
        Entry.Source = D3DTexSource_CameraReflection;
    Entry.HasMatrix = HasMatrix ? 1 : 0;
    // Without a matrix the entry keeps whatever it held, so readers have to check HasMatrix first.
    // A source above 11 likewise leaves Entry.Source as it was.
    if (HasMatrix)
        Entry.Matrix = M;
}
