/*
 * Turns transforms, dynamic lights and material chains into Direct3D 9 shader constants and
 * FD3DPassState records. SetTransform stores matrices in the context's current record and marks
 * them dirty; PreparePass later picks the shaders for Context.CurrentPassState and uploads the
 * dirty matrices, so it has to run after the transforms and the pass are set. Light and ambient
 * constants go straight to the device, while the handler and record fields are kept up to date
 * even when there is no device. For materials, CollectModifiers gathers a modifier chain into a
 * record, which FillTexCoordEntry and ApplyModifierBlending translate into pass fields.
 * FillGenericBlending does the smaller job of working out alpha test and sidedness alone.
 */
#include "render_d3d9/context/D3DPassHandler.h"

#include "render/scene/LightInfo.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/BlendModifiers.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/resources/D3DResources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

using namespace plat::d3d9;

// Directional lights are sent as a source half this distance away with this distance as their
// radius: 16382.5 units out, reaching 32765.
float GD3DFarDistance = 32765.0f;

namespace
{
// Matrices here multiply row vectors, while a constant register takes one row of four floats.
// Transposing puts a whole column into each register, so the shader gets each output component
// from one dot product.
FMatrix Transposed(const FMatrix& M)
{
    FMatrix T;
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            T.M[R][C] = M.M[C][R];
    return T;
}

// transpose(A x B1) and transpose(A x B2), the form the vertex constants
// take, in one step. Row C of a result is column C of its product: the sum
// of A's columns weighted by B's column C. A is transposed once for both, so
// that every term is a whole row of four floats, which the compiler keeps in
// one vector register.
void TransposedProducts(const FMatrix& A, const FMatrix& B1, const FMatrix& B2, FMatrix& Out1, FMatrix& Out2)
{
    float AT[4][4];
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            AT[C][R] = A.M[R][C];
    // The results are built in locals and copied out last, so an output may be the same matrix as
    // an input.
    float T1[4][4], T2[4][4];
    for (int C = 0; C < 4; ++C)
        for (int I = 0; I < 4; ++I)
        {
            // For C = 3 and I = 0 this is A[0][0]*B1[0][3] + A[0][1]*B1[1][3] + A[0][2]*B1[2][3] +
            // A[0][3]*B1[3][3], which is element [0][3] of A x B1 stored at [3][0].
            T1[C][I] = AT[0][I] * B1.M[0][C] + AT[1][I] * B1.M[1][C] + AT[2][I] * B1.M[2][C] + AT[3][I] * B1.M[3][C];
            T2[C][I] = AT[0][I] * B2.M[0][C] + AT[1][I] * B2.M[1][C] + AT[2][I] * B2.M[2][C] + AT[3][I] * B2.M[3][C];
        }
    std::memcpy(Out1.M, T1, sizeof(T1));
    std::memcpy(Out2.M, T2, sizeof(T2));
}

void SendPixel(IDirect3DDevice9* D, UINT Register, float X, float Y, float Z, float W)
{
    const float V[4] = {X, Y, Z, W};
    D->SetPixelShaderConstantF(Register, V, 1);
}

void SendVertex(IDirect3DDevice9* D, UINT Register, float X, float Y, float Z, float W)
{
    const float V[4] = {X, Y, Z, W};
    D->SetVertexShaderConstantF(Register, V, 1);
}

void SetBool(IDirect3DDevice9* D, UINT Register, bool On)
{
    // The device reads an array of BOOL, which is a four-byte integer, so the address of a C++
    // bool would not do.
    const BOOL Value = On ? TRUE : FALSE;
    D->SetPixelShaderConstantB(Register, &Value, 1);
}

FVector Normalised(const FVector& V)
{
    // A zero vector comes back as zero instead of being divided by its length.
    const float Length = std::sqrt(V.X * V.X + V.Y * V.Y + V.Z * V.Z);
    return Length > 0.0f ? FVector(V.X / Length, V.Y / Length, V.Z / Length) : FVector(0, 0, 0);
}

FVector ViewDirection(const FMatrix& View, const FVector& V)
{
    // W is 0, so the view's translation drops out and only its rotation and scale act; the scale
    // is then removed by normalising.
    const FPlane P = View.TransformPlane(FPlane(V.X, V.Y, V.Z, 0.0f));
    return Normalised(FVector(P.X, P.Y, P.Z));
}

bool IsIdentity(const FMatrix& M)
{
    return M == IdentityMatrix;
}

// Kept out of line with its size unknown to the caller, so that the size is
// not folded back in and the copy inlined after all.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::noipa]]
#else
[[gnu::noinline]]
#endif
void CopyBytes(void* To, const void* From, size_t Size)
{
    std::memcpy(To, From, Size);
}
} // namespace

// CopyPassState copies passes as raw bytes. A member with its own copy behaviour, such as a
// container, would break that, and this stops the build first.
static_assert(std::is_trivially_copyable_v<FD3DPassState>);

const FD3DModifierRecord& FreshModifierRecord()
{
    // Built on the first call and shared from then on. It is const, so a caller that wants to fill
    // a record has to take a copy.
    static const FD3DModifierRecord Fresh;
    return Fresh;
}

void CopyPassState(FD3DPassState& To, const FD3DPassState& From)
{
    // Copying a pass onto itself is skipped, since memcpy does not allow its source and
    // destination to overlap.
    if (&To != &From)
        CopyBytes(&To, &From, sizeof(FD3DPassState));
}

// ---------------------------------------------------------------------------
// Transforms and passes.

void FD3DPassHandler::SetTransform(FD3DRenderContext& Context, int32_t Kind, const FMatrix& Matrix)
{
    // Kind picks the matrix: 0 is world, 1 is view, 2 is projection. Any other value stores
    // nothing, but the products below are still rebuilt.
    FD3DRenderStateRecord& R = Context.Current();
    if (Kind == 0)
        R.World = Matrix;
    else if (Kind == 1)
    {
        R.View = Matrix;
        // ViewProjection is kept in step by both the view and the projection branch, so that a
        // change of world needs no more than the final products.
        R.ViewProjection = R.View * R.Projection;
    }
    else if (Kind == 2)
    {
        R.Projection = Matrix;
        R.ViewProjection = R.View * R.Projection;
        if (IDirect3DDevice9* D = Context.GetDevice()->Direct3DDevice)
        {
            // The inverse projection goes to pixel registers 204 to 207 at once and does not wait
            // for PreparePass, which never sends it. Setting the projection is therefore the one
            // way here to refresh it.
            const FMatrix T = Transposed(Matrix.Inverted());
            D->SetPixelShaderConstantF(204, &T.M[0][0], 4);
        }
    }
    // Both products depend on the world and the view, so they are rebuilt after every change. The
    // upload waits for PreparePass, and several changes between two draws cost one upload.
    TransposedProducts(R.World, R.ViewProjection, R.View, R.WorldViewProjectionT, R.WorldViewT);
    R.TransformDirty = 1;
}

void FD3DPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    // Starting from the default pass keeps settings of the previous material from leaking in,
    // because FillGenericBlending writes just the fields its material decides.
    CopyPassState(Context.Passes[0], Context.DefaultPass);
    FillGenericBlending(Context, Context.Passes[0], Material);
    Context.PassCount = 1;
}

IDirect3DPixelShader9* FD3DPassHandler::GetFallbackPixelShader(FD3DRenderContext& Context)
{
    // PreparePass pairs this with the invalid vertex shader when no generated one is found. It is
    // virtual so that a handler with other render targets can supply its own.
    return Context.GetDevice()->Targets.Shaders.Pixel[D3DPS_BlankPixelShader];
}

void FD3DPassHandler::PreparePass(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DStateCache& Cache = Device->StateCache;
    FD3DRenderStateRecord& R = Context.Current();
    // CurrentPassState is read without a test, so a pass has to be selected before this is called.
    const FD3DPassState& Pass = *Context.CurrentPassState;

    // The pass's own vertex shader is used only if the mesh declaration supplies every usage the
    // pass requires. One missing usage, or no declaration at all, sends the choice on to a
    // generated shader; a pass that requires nothing is covered by any declaration.
    bool Covered = Pass.VertexShaderOverride != nullptr;
    for (int32_t U = 0; Covered && U < D3DPassUsageCodes; ++U)
        if (Pass.RequiredUsage[U] && !(R.Declaration && R.Declaration->UsagePresent[U]))
            Covered = false;
    if (Covered)
        Cache.Pending.VertexShader = Pass.VertexShaderOverride;
    else if (!Context.VertexShaderSource)
    {
        // Without generated vertex shaders the whole pass draws through the
        // fixed-function pipeline (a material pixel shader needs the
        // interpolators only a generated vertex shader writes).
        Cache.Pending.VertexShader = nullptr;
        Cache.Pending.PixelShader = nullptr;
    }
    else if (IDirect3DVertexShader9* Shader = Context.FindVertexShader(R.Declaration, Pass))
        Cache.Pending.VertexShader = Shader;
    else
    {
        // Both shaders are replaced together: the pass's pixel shader would expect interpolators
        // that this vertex shader is not known to write.
        Cache.Pending.VertexShader = Device->Targets.Shaders.Vertex[D3DVS_Invalid];
        Cache.Pending.PixelShader = GetFallbackPixelShader(Context);
    }

    // The pending shaders above are chosen even without a device; just the constants below need
    // one.
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // Vertex registers 4 to 7 take world-view-projection, 8 to 11 world-view and 64 to 67 the
    // world matrix alone. The flag belongs to the current record and is cleared once all of them
    // are sent.
    if (R.TransformDirty)
    {
        D->SetVertexShaderConstantF(4, &R.WorldViewProjectionT.M[0][0], 4);
        D->SetVertexShaderConstantF(8, &R.WorldViewT.M[0][0], 4);
        const FMatrix WorldT = Transposed(R.World);
        D->SetVertexShaderConstantF(64, &WorldT.M[0][0], 4);
        // Bitwise: an equal view sends equal words.
        if (!Cache.SentViewKnown || std::memcmp(&Cache.SentView, &R.View, sizeof(FMatrix)) != 0)
        {
            const FMatrix ViewT = Transposed(R.View);
            D->SetPixelShaderConstantF(200, &ViewT.M[0][0], 4);
            // A change of world alone raises the same dirty flag. Remembering the view last sent
            // lets such a change skip pixel registers 200 to 203.
            Cache.SentView = R.View;
            Cache.SentViewKnown = true;
        }
        R.TransformDirty = 0;
    }
    if (Pass.Options[4])
    {
        // Row 3 of the inverse world-view matrix is where the camera-space origin lands in object
        // space, which makes it the eye position in the mesh's own coordinates.
        const FMatrix Inverse = (R.World * R.View).Inverted();
        SendVertex(D, 47, Inverse.M[3][0], Inverse.M[3][1], Inverse.M[3][2], 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Dynamic lights.

void FD3DLitPassHandler::ClearLights(FD3DRenderContext& Context)
{
    IDirect3DDevice9* D = Context.GetDevice()->Direct3DDevice;
    for (int32_t I = 0; I < 4; ++I)
    {
        // The slot is marked off even without a device. On the device the colour, the factors at
        // 29 and the enabling boolean are cleared; the registers at 13, 21, 25 and 33 keep their
        // last values.
        LightEnabled[I] = 0;
        if (!D)
            continue;
        SendPixel(D, UINT(17 + I), 0, 0, 0, 0);
        SendPixel(D, UINT(29 + I), 0, 0, 0, 0);
        SetBool(D, UINT(I), false);
    }
}

void FD3DLitPassHandler::SetLight(FD3DRenderContext& Context, int32_t Index, FLightInfo* Light)
{
    // There are four light slots, and an index outside 0 to 3 is ignored.
    if (Index < 0 || Index > 3)
        return;
    IDirect3DDevice9* D = Context.GetDevice()->Direct3DDevice;
    if (!Light)
    {
        // A null light switches the slot off through its boolean alone; the slot's float constants
        // stay as they were.
        LightEnabled[Index] = 0;
        if (D)
            SetBool(D, UINT(Index), false);
        return;
    }
    LightEnabled[Index] = 1;
    if (!D)
        return;
    SetBool(D, UINT(Index), true);
    const FMatrix& View = Context.Current().View;
    // Positions and directions are sent in view space, so a light has to be set again after the
    // view changes.
    const FVector Where = View.TransformPoint(Light->Position);
    const uint8_t Kind = Light->Kind;
    const UINT I = UINT(Index);
    AActor* Actor = Light->Actor;
    // The actor's byte is scaled to 0 to 1, so 255 becomes 1.0. A light without an actor gets zero
    // for the byte, the cone and the flags.
    const float ActorByte = Actor ? float(Actor->msLight.LightEffect) / 255.0f : 0.0f;
    const int32_t ConeByte = Actor ? int32_t(Actor->msLight.LightCone) : 0;
    const uint32_t ActorFlags = Actor ? Actor->msLight.LightFlags : 0u;
    // Falloff is 2 for spot and dynamic frustum lights, 4 for the two hemisphere kinds and 1 for
    // the rest. It travels in the w of the colour register, and the value 4 also selects the
    // hemisphere branch further down.
    float Falloff = 1.0f;
    bool PointLight = false;
    if (Kind == LK_Spot || Kind == LK_DynamicFrustum)
    {
        // Despite its name, this is true for the spot and frustum kinds, the ones that also get
        // cone terms and a direction.
        PointLight = true;
        Falloff = 2.0f;
    }
    else if (Kind == LK_Hemisphere || Kind == LK_DynamicHemisphere)
        Falloff = 4.0f;
    SendPixel(D, 17 + I, Light->Color.X, Light->Color.Y, Light->Color.Z, Falloff);
    SendPixel(D, 25 + I, Light->MinRadius, Light->FalloffStart, Light->Radius, ActorByte);
    // The clamp to 254 keeps x above zero: a cone byte of 0 gives 1.0, while 254 and 255 both give
    // 1/255. Flag bit 0 turns y off and bit 1 turns z on.
    SendPixel(D, 29 + I, (255.0f - float(std::clamp(ConeByte, 0, 254))) / 255.0f, (ActorFlags & 1) ? 0.0f : 1.0f,
              (ActorFlags & 2) ? 1.0f : 0.0f, 0.0f);
    SetBool(D, 4 + I, PointLight);
    if (PointLight)
    {
        SendPixel(D, 33 + I, Light->CosOuterCone, Light->InvConeRange, 0.0f, 0.0f);
        SendPixel(D, 13 + I, Where.X, Where.Y, Where.Z, 1.0f);
        const FVector Dir = ViewDirection(View, Light->Direction);
        SendPixel(D, 21 + I, Dir.X, Dir.Y, Dir.Z, 0.0f);
    }
    else if (Kind == LK_Directional)
    {
        // This overwrites the radii sent to the same register above, so it has to come after them.
        // A directional light has no radii of its own and gets 0, 1 and the far distance.
        SendPixel(D, 25 + I, 0.0f, 1.0f, GD3DFarDistance, ActorByte);
        const FVector Dir = ViewDirection(View, Light->Direction);
        // The light is placed against its direction of travel. Shining along +Z in view space, it
        // sits at z = -16382.5, well inside the radius just sent.
        const float Scale = -0.5f * GD3DFarDistance;
        SendPixel(D, 13 + I, Dir.X * Scale, Dir.Y * Scale, Dir.Z * Scale, 1.0f);
    }
    else if (Falloff == 4.0f)
    {
        SendPixel(D, 13 + I, Where.X, Where.Y, Where.Z, 1.0f);
        const FVector Dir = ViewDirection(View, Light->Direction);
        // The hemisphere direction is negated, the opposite sign to what cone lights put in the
        // same register.
        SendPixel(D, 21 + I, -Dir.X, -Dir.Y, -Dir.Z, 0.0f);
    }
    else
        SendPixel(D, 13 + I, Where.X, Where.Y, Where.Z, 1.0f);
}

void FD3DLitPassHandler::SetAmbientColor(FD3DRenderContext& Context, uint32_t Argb)
{
    // The factor is 1/255, so a channel of 0x80 becomes about 0.502. The top byte of the colour is
    // not used; w is set to 1 below.
    float Red = float((Argb >> 16) & 0xFF) * 0.003921569f;
    float Green = float((Argb >> 8) & 0xFF) * 0.003921569f;
    float Blue = float(Argb & 0xFF) * 0.003921569f;
    // The boost is added equally to all three channels without a clamp, so the ambient sent may
    // exceed 1.
    if (Context.AmbientBoost != 0.0f)
    {
        Red += Context.AmbientBoost;
        Green += Context.AmbientBoost;
        Blue += Context.AmbientBoost;
    }
    // The handler keeps its own copy so that Begin can send the ambient again.
    Ambient[0] = Red;
    Ambient[1] = Green;
    Ambient[2] = Blue;
    Ambient[3] = 1.0f;
    if (IDirect3DDevice9* D = Context.GetDevice()->Direct3DDevice)
        D->SetPixelShaderConstantF(12, Ambient, 1);
}

void FD3DLitPassHandler::ResetLights(FD3DRenderContext& Context, int32_t Enabled, int32_t UseDefault, int32_t,
                                     int32_t Value)
{
    FD3DRenderStateRecord& R = Context.Current();
    R.LightingEnabled = Enabled;
    R.LightingUseDefault = UseDefault;
    R.LightingOverride = Value;
    // The lights are switched off whatever the arguments say, so callers set theirs after this
    // call.
    ClearLights(Context);
    // With lighting off and the default wanted, a full white ambient takes the place of the
    // lights. In the other cases the ambient stays as it was.
    if (!Enabled && UseDefault)
        SetAmbientColor(Context, 0xFFFFFFu);
}

void FD3DLitPassHandler::Begin(FD3DRenderContext& Context)
{
    ClearLights(Context);
    // Register 12 is shared with other handlers, which may have written it since this one last
    // ran, so the kept ambient is sent again.
    if (IDirect3DDevice9* D = Context.GetDevice()->Direct3DDevice)
        D->SetPixelShaderConstantF(12, Ambient, 1);
    // Setting the projection to its own value changes no matrix, but it sends the inverse
    // projection again and marks the transforms dirty, so the next PreparePass uploads them.
    SetTransform(Context, 2, Context.Current().Projection);
}

// ---------------------------------------------------------------------------
// Materials through their modifiers.

UMaterial* BottomOfModifiers(UMaterial* Material)
{
    // A chain is short; the bound keeps a cycle that slipped past the
    // material's own check from hanging the frame.
    for (int32_t Step = 0; Material && Step < 64; ++Step)
    {
        UModifier* Modifier = Material->IsA(UModifier::StaticClass()) ? static_cast<UModifier*>(Material) : nullptr;
        if (!Modifier)
            return Material;
        Material = Modifier->Material;
    }
    // Reached for a null material, for a modifier with nothing under it, or after 64 modifiers. A
    // chain of 63 modifiers over a material still finds that material.
    return nullptr;
}

void CollectModifiers(UMaterial* Material, FD3DModifierRecord& Record, float Time)
{
    // Walks from the top down and adds to what the record already holds, so a caller that wants
    // this chain alone passes a fresh record.
    for (int32_t Step = 0; Material && Step < 64 && Material->IsA(UModifier::StaticClass()); ++Step)
    {
        if (Material->IsA(UTexModifier::StaticClass()))
        {
            UTexModifier* Tex = static_cast<UTexModifier*>(Material);
            if (FMatrix* M = Tex->GetTexCoordMatrix(Time))
            {
                // The upper modifier's matrix stands on the left, so with row vectors a coordinate
                // goes through the upper modifier first and then through those below.
                Record.Matrix = Record.Matrix * *M;
                Record.HasMatrix = 1;
            }
            // The first modifier from the top that names a source other than 13 wins. HasMatrix is
            // raised for a source alone too, as FillTexCoordEntry would otherwise return before
            // looking at the source.
            if (!Record.SourceSet && Tex->TexCoordSource != 13)
            {
                Record.SourceSet = 1;
                Record.Source = Tex->TexCoordSource;
                Record.HasMatrix = 1;
            }
        }
        else if (Material->IsA(UFinalBlend::StaticClass()))
        {
            UFinalBlend* Blend = static_cast<UFinalBlend*>(Material);
            // Plain assignment, so with several final blends in one chain the lowest one's values
            // remain.
            Record.FinalBlendSeen = 1;
            Record.FinalBlendValue = Blend->FrameBlendMode;
            Record.FinalBlendFlag = int32_t(Blend->BlendFlags & 1);
        }
        else if (Material->IsA(UColorModifier::StaticClass()))
        {
            UColorModifier* Color = static_cast<UColorModifier*>(Material);
            // These fields are assigned, not merged: the lowest colour modifier's values remain,
            // and its sidedness and alpha test replace what modifiers above it gave.
            Record.ColorSeen = 1;
            Record.BlendKind = Color->FrameBlendMode;
            Record.DepthWrite = (Color->ColorFlags & ColorModifier_DepthWrite) ? 1 : 0;
            Record.DepthTest = (Color->ColorFlags & ColorModifier_DepthTest) ? 1 : 0;
            Record.AlphaTest = (Color->ColorFlags & ColorModifier_AlphaTest) ? 1 : 0;
            Record.TwoSided = (Color->ColorFlags & ColorModifier_TwoSided) ? 1 : 0;
            Record.AlphaRef = Color->AlphaReference;
        }
        else if (Material->IsA(UOpacityModifier::StaticClass()))
        {
            UOpacityModifier* Opacity = static_cast<UOpacityModifier*>(Material);
            Record.OpacitySeen = 1;
            // Opacity modifiers can switch sidedness and alpha test on but not off, hence the OR.
            Record.TwoSided |= (Opacity->OpacityFlags & OpacityModifier_TwoSided) ? 1 : 0;
            Record.AlphaTest |= (Opacity->OpacityFlags & OpacityModifier_AlphaTest) ? 1 : 0;
            Record.OpacityFlag = int32_t(Opacity->OpacityFlags);
            Record.OpacityValue = Opacity->Opacity;
        }
        Material = static_cast<UModifier*>(Material)->Material;
    }
}

template <class T> T* FindMaterialThroughModifiers(UMaterial* Material, FD3DModifierRecord* Record, float Time)
{
    // The type of the bottom material is checked before the modifiers are collected, so the record
    // is untouched when null is returned. Without a record the time has no effect.
    UMaterial* Bottom = BottomOfModifiers(Material);
    if (!Bottom || !Bottom->IsA(T::StaticClass()))
        return nullptr;
    if (Record)
        CollectModifiers(Material, *Record, Time);
    return static_cast<T*>(Bottom);
}

// The template's body is in this source file, so each type that other files ask for needs an
// instantiation here, or the link fails.
template UTexture* FindMaterialThroughModifiers<UTexture>(UMaterial*, FD3DModifierRecord*, float);
template UBitmapMaterial* FindMaterialThroughModifiers<UBitmapMaterial>(UMaterial*, FD3DModifierRecord*, float);
template UModernMaterial* FindMaterialThroughModifiers<UModernMaterial>(UMaterial*, FD3DModifierRecord*, float);
template UDiffuseModernMaterial* FindMaterialThroughModifiers<UDiffuseModernMaterial>(UMaterial*,
                                                                                      FD3DModifierRecord*, float);
template UConstantMaterial* FindMaterialThroughModifiers<UConstantMaterial>(UMaterial*, FD3DModifierRecord*, float);
template UBasicModernMaterial* FindMaterialThroughModifiers<UBasicModernMaterial>(UMaterial*, FD3DModifierRecord*,
                                                                                  float);
template UEmissiveModernMaterial* FindMaterialThroughModifiers<UEmissiveModernMaterial>(UMaterial*,
                                                                                        FD3DModifierRecord*, float);

void FillTexCoordEntry(FD3DTexCoordEntry& Entry, const FD3DModifierRecord& Record, const FMatrix& View)
{
    // Without a matrix or source from the modifiers the entry keeps what the caller put there, so
    // callers reset it first.
    if (!Record.HasMatrix)
        return;
    // Component codes 0, 1 and 2 mean two, three and four components, and other codes are clamped
    // into that range. A projected record adds its flag on top.
    Entry.Components = std::clamp<int32_t>(Record.ComponentCode, 0, 2) + 2 + (Record.Projected ? D3DTexCoord_Projected : 0);
    const bool Plain = IsIdentity(Record.Matrix) && !Record.Projected;
    switch (Record.Source)
    {
    case 8:
        Entry.Source = D3DTexSource_CameraPosition;
        Entry.HasMatrix = 1;
        // Source 8 works from the world position: the inverse view takes the camera-space position
        // back to world space before the modifiers' matrix acts. Source 9 below stays in camera
        // space and so leaves the view out.
        Entry.Matrix = View.Inverted() * Record.Matrix;
        break;
    case 9:
        Entry.Source = D3DTexSource_CameraPosition;
        Entry.HasMatrix = IsIdentity(Record.Matrix) ? 0 : 1;
        Entry.Matrix = Record.Matrix;
        break;
    case 10:
        Entry.Source = D3DTexSource_CameraReflection;
        Entry.HasMatrix = 1;
        // With an identity modifier matrix and a view that only rotates, the transpose equals the
        // inverse, so the camera-space reflection vector is turned back to world space.
        Entry.Matrix = Transposed(View * Record.Matrix);
        break;
    case 11:
        Entry.Source = D3DTexSource_CameraReflection;
        Entry.HasMatrix = IsIdentity(Record.Matrix) ? 0 : 1;
        Entry.Matrix = Record.Matrix;
        break;
    case 13:
        // Source 13 reads coordinate set 0 and drops any matrix the modifiers built up.
        Entry.Source = 0;
        Entry.HasMatrix = 0;
        break;
    default:
        // Values up to 7 name a coordinate set of the mesh, and anything else that gets here, such
        // as 12, falls back to set 0. An identity matrix is left out unless the coordinates are
        // projected.
        Entry.Source = Record.Source <= 7 ? Record.Source : 0;
        Entry.HasMatrix = Plain ? 0 : 1;
        Entry.Matrix = Record.Matrix;
        break;
    }
}

void ApplyModifierBlending(FD3DPassState& Pass, const FD3DModifierRecord& Record)
{
    // One row for each blend kind: source factor, destination factor, and whether blending is on.
    // Kind 2 gives 5, 6 and 1. A kind outside 0 to 8 takes row 0, the one row with blending off.
    static constexpr int32_t Table[9][3] = {{2, 1, 0}, {9, 3, 1}, {5, 6, 1}, {2, 6, 1}, {2, 4, 1},
                                            {1, 4, 1}, {5, 2, 1}, {1, 2, 1}, {9, 2, 1}};
    const int32_t Kind = Record.BlendKind >= 0 && Record.BlendKind <= 8 ? Record.BlendKind : 0;
    Pass.SrcBlend = Table[Kind][0];
    Pass.DestBlend = Table[Kind][1];
    Pass.AlphaBlend = Table[Kind][2];
    Pass.DepthWrite = Record.DepthWrite;
    Pass.DepthFunc = Record.DepthTest ? 1 : 0;
    Pass.TwoSided = Record.TwoSided;
    Pass.AlphaTest = Record.AlphaTest;
    Pass.AlphaRef = Record.AlphaRef;
}

void FillProjectorCoordinates(FD3DTexCoordEntry& Entry, const FProjectorDrawState& Projector, const FMatrix& View)
{
    // Cleared first because the early return below leaves the matrix fields unset.
    Entry = FD3DTexCoordEntry{};
    if (Projector.Flags & 0x20)
    {
        // The geometry carries the projected coordinates itself.
        Entry.Source = 0;
        Entry.Components = 4 + D3DTexCoord_Projected;
        return;
    }
    Entry.Source = D3DTexSource_CameraPosition;
    Entry.Components = 4 + ((Projector.Flags & 1) ? D3DTexCoord_Projected : 0);
    Entry.HasMatrix = 1;
    // The entry starts from the camera-space position, so it goes back to world space through the
    // inverse view and then through the projector's matrix.
    Entry.Matrix = View.Inverted() * Projector.Matrix;
}

namespace
{
// A masked diffuse modern material cuts where its diffuse texture's alpha
// is under half, as its own shader does: that texture in stage 0 on its
// coordinate set. False when it is not masked or has no such texture.
bool FillMaskedModern(FD3DRenderContext& Context, FD3DPassState& Pass, UDiffuseModernMaterial& Diffuse)
{
    if (!Diffuse.UsesDiffuseFlag())
        return false;
    // The instance already attached to the material is used if there is one; otherwise it is built
    // here.
    FD3DMaterialShaderInstance* Instance = MaterialShaderInstanceOf(Diffuse);
    if (!Instance)
        Instance = BuildMaterialShaderInstance(Diffuse, Context.GetDevice()->Direct3DDevice);
    // Slot 1 is the diffuse texture whose alpha the material's shader clips on.
    constexpr size_t BaseSlot = 1;
    // The pass has not been written to up to this point, so returning false leaves it as the
    // caller had it.
    if (!Instance || Instance->Textures.size() <= BaseSlot || !Instance->Textures[BaseSlot])
        return false;
    Pass.Stages[0] = FD3DPassStage{};
    Context.BindMaterialTexture(Pass.Stages[0], Instance->Textures[BaseSlot]);
    Pass.TexCoords[0] = FD3DTexCoordEntry{};
    // An index past the material's coordinate sets keeps the default entry set just above.
    const int32_t Set = Diffuse.DiffuseSlot.CoordSet;
    if (Set < Diffuse.CoordinateSets.Num())
        BuildTexCoordStage(Diffuse.CoordinateSets[Set], Pass.TexCoords[0], Context.Current().View, Context.LevelTime);
    Pass.StageCount = Pass.TexCoordCount = 1;
    return true;
}

// What a projector material offers the passes that only cut and test: its
// image where it is a plain projected texture, else nothing drawn into depth.
bool FillProjectorBlending(FD3DRenderContext& Context, FD3DPassState& Pass, const FProjectorDrawState& Projector,
                           int32_t& Reference)
{
    // A projector with a base material, or without a texture set, binds no image and turns depth
    // writing off. True is still returned, so the caller enables the alpha test with reference 0.
    if (Projector.BaseMaterial || !Projector.HasTextureSet)
    {
        Reference = 0;
        Pass.DepthWrite = 0;
        return true;
    }
    FillProjectorCoordinates(Pass.TexCoords[0], Projector, Context.Current().View);
    Pass.Stages[0] = FD3DPassStage{};
    if (Projector.Textures[0])
        Context.BindMaterialTexture(Pass.Stages[0], Projector.Textures[0]);
    Pass.StageCount = Pass.TexCoordCount = 1;
    Reference = 127;
    return true;
}
} // namespace

bool FillGenericBlending(FD3DRenderContext& Context, FD3DPassState& Pass, UMaterial* Material)
{
    // Four kinds of material are tried in turn and the first match decides: diffuse modern, other
    // modern, projector, then everything else through its modifiers. The result says whether the
    // pass alpha tests, and then stage 0 may hold the texture to cut by.
    bool AlphaTest = false;
    int32_t Reference = 0;
    FProjectorDrawState Projector;
    if (UDiffuseModernMaterial* Diffuse =
            FindMaterialThroughModifiers<UDiffuseModernMaterial>(Material, nullptr, Context.LevelTime))
    {
        // Both modern branches take sidedness from bit 0 of ModernFlags. They pass no record, so
        // modifiers above a modern material have no say in its sidedness or its cut.
        Pass.TwoSided = (Diffuse->ModernFlags & 1) ? 1 : 0;
        if (FillMaskedModern(Context, Pass, *Diffuse))
        {
            AlphaTest = true;
            Reference = 128;
        }
    }
    else if (UModernMaterial* Modern = FindMaterialThroughModifiers<UModernMaterial>(Material, nullptr, 0.0f))
        Pass.TwoSided = (Modern->ModernFlags & 1) ? 1 : 0;
    else if (UMaterial* Bottom = BottomOfModifiers(Material); Bottom && Bottom->GetProjectorDrawState(Projector))
        AlphaTest = FillProjectorBlending(Context, Pass, Projector, Reference);
    else if (Material)
    {
        // The record serves the texture coordinates alone. It keeps the lowest colour modifier's
        // values while the topmost one counts here, so the loop below reads the modifiers itself.
        FD3DModifierRecord Record;
        CollectModifiers(Material, Record, Context.LevelTime);
        // The first colour modifier from the top decides the cut and the
        // sidedness, unless a final blend at the top decides the blending;
        // opacity modifiers add sidedness. The sidedness they give starts
        // from one-sided, not from what the previous material left.
        const bool FinalBlendOnTop = Material->IsA(UFinalBlend::StaticClass());
        bool ColorDecided = false;
        bool OpacitySeen = false;
        int32_t TwoSided = 0;
        UMaterial* M = Material;
        for (int32_t Step = 0; M && Step < 64 && M->IsA(UModifier::StaticClass());
             ++Step, M = static_cast<UModifier*>(M)->Material)
        {
            if (M->IsA(UColorModifier::StaticClass()) && !FinalBlendOnTop && !ColorDecided)
            {
                const UColorModifier* Color = static_cast<UColorModifier*>(M);
                ColorDecided = true;
                TwoSided = (Color->ColorFlags & ColorModifier_TwoSided) ? 1 : 0;
                AlphaTest = (Color->ColorFlags & ColorModifier_AlphaTest) != 0;
                Reference = Color->AlphaReference;
            }
            else if (M->IsA(UOpacityModifier::StaticClass()))
            {
                OpacitySeen = true;
                TwoSided |= (static_cast<UOpacityModifier*>(M)->OpacityFlags & OpacityModifier_TwoSided) ? 1 : 0;
            }
        }
        // If no modifier decided and the bottom is not a texture either, the sidedness already in
        // the pass stands.
        if (ColorDecided || OpacitySeen)
            Pass.TwoSided = TwoSided;
        if (Bottom && Bottom->IsA(UTexture::StaticClass()))
        {
            UTexture* Texture = static_cast<UTexture*>(Bottom);
            if (!ColorDecided)
            {
                // Masked texels cut at half; an alpha-blended texture only
                // where it is wholly transparent.
                if (Texture->TextureFlags & TextureFlag_Masked)
                {
                    AlphaTest = true;
                    Reference = 127;
                }
                else if (Texture->TextureFlags & 2)
                    AlphaTest = true;
                // The texture's own two-sided flag counts only when neither a colour nor an
                // opacity modifier has spoken.
                if (!OpacitySeen)
                    Pass.TwoSided = (Texture->TextureFlags & 4) ? 1 : 0;
            }
            // The cut a colour modifier asks for is the texture's too.
            if (AlphaTest)
            {
                // The texture is bound only for a cut; without one its colours have no part in
                // this pass.
                Context.BindMaterialTexture(Pass.Stages[0], Texture);
                Pass.StageCount = 1;
                Pass.TexCoordCount = 1;
                Pass.TexCoords[0] = FD3DTexCoordEntry{};
                FillTexCoordEntry(Pass.TexCoords[0], Record, Context.Current().View);
            }
        }
    }
    Pass.AlphaTest = AlphaTest ? 1 : 0;
    Pass.AlphaRef = Reference;
    // A texture left in stage 0 by an earlier fill must not be sampled by a pass that does not
    // cut.
    if (!AlphaTest)
        Pass.Stages[0].Texture = nullptr;
    return AlphaTest;
}

uint32_t PackColorArgb(const float Color[4])
{
    // Adding 0.5 rounds to the nearest byte, and the clamp keeps a channel from spilling into its
    // neighbour. The input order is red, green, blue, alpha, so {1, 0.5, 0, 1} packs to
    // 0xFFFF8000.
    auto Byte = [](float V) { return uint32_t(std::clamp(V, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (Byte(Color[3]) << 24) | (Byte(Color[0]) << 16) | (Byte(Color[1]) << 8) | Byte(Color[2]);
}

FD3DFixedFunctionState FixedFunctionStateOf(FD3DRenderContext& Context, const FD3DPassState& Pass)
{
    const FD3DRenderStateRecord& R = Context.Current();
    FD3DFixedFunctionState State;
    State.World = R.World;
    State.View = R.View;
    State.Projection = R.Projection;
    const int32_t Stage = Pass.FixedStage;
    // The stage has to lie within the pass's count and the array and hold a texture; otherwise
    // BaseStage and TexCoordIndex keep their defaults.
    if (Stage >= 0 && Stage < Pass.StageCount && Stage < D3DPassStages && Pass.Stages[Stage].Texture)
    {
        State.BaseStage = Stage;
        const int32_t Entry = Pass.FixedTexCoord;
        // Just sources 0 to 7 are coordinate sets in the vertex data. Camera position and
        // reflection sources are not, and they leave the default index.
        if (Entry >= 0 && Entry < Pass.TexCoordCount && Entry < D3DPassTexCoords &&
            Pass.TexCoords[Entry].Source >= 0 && Pass.TexCoords[Entry].Source <= 7)
            State.TexCoordIndex = Pass.TexCoords[Entry].Source;
    }
    // The constant-colour shaders keep their colour in c0.
    IDirect3DPixelShader9* const* Fixed = Context.GetDevice()->Targets.Shaders.Pixel;
    // For those two shaders the colour is taken from the pass constants so that the fixed-function
    // draw matches; every other pass uses its FixedColor.
    if (Pass.PixelShader && Pass.ConstantCount > 0 &&
        (Pass.PixelShader == Fixed[D3DPS_ConstantColor] || Pass.PixelShader == Fixed[D3DPS_ConstantColorNoDiffuse]))
        State.Color = PackColorArgb(Pass.Constants[0]);
    else
        State.Color = Pass.FixedColor;
    return State;
}

// ---------------------------------------------------------------------------

FMatrix D3DPerspectiveMatrix(float Far, float Near, float AngleA, float AngleB, float ScaleS, float ScaleT)
{
    // After the divide by w, depth is Q * (z - Near) / z, which is 0 at Near and 1 at Far. With
    // Near 1 and Far 101, Q is 1.01, and z = 101 gives 1.01 * 100 / 101 = 1. Far and Near must
    // differ, and neither angle's tangent may be zero.
    const float Q = Far / (Far - Near);
    return FMatrix::FromRows(FPlane(ScaleS / std::tan(AngleA), 0, 0, 0), FPlane(0, ScaleT / std::tan(AngleB), 0, 0),
                             FPlane(0, 0, Q, 1), FPlane(0, 0, -Q * Near, 0));
}

int32_t D3DTestBit128(const uint64_t Set[2], int32_t Bit)
{
    if (Bit < 0 || Bit > 127)
        return 0;
    // The upper bits of the index choose the word and the low six the bit within it: bit 70 is bit
    // 6 of Set[1]. An index outside 0 to 127 has already counted as not set.
    return (Set[Bit >> 6] >> (Bit & 63)) & 1 ? 1 : 0;
}

FMatrix D3DTransposed(const FMatrix& M)
{
    // Gives other source files the transpose that is private to this one.
    return Transposed(M);
}
