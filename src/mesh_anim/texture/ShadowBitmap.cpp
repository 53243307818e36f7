// The shadow bitmap material's update.

#include "mesh_anim/texture/ShadowBitmap.h"

#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/resources/RenderResource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Renders an actor's shadow into a texture when the material is asked for. GetRenderedMaterial
// drives it: a dirty shadow first has its actor drawn from the light into one target by
// RenderSilhouette, then RenderBlur draws nine shifted quads into a second target. The two steps
// share the view's render interface and the Failed flag, which decides whether the caller gets
// this material or SubstituteMaterial. Targets and helper materials are made on first use and kept
// for later renders.
MG_IMPLEMENT_CLASS(UShadowBitmapMaterial)

namespace
{
// One quad over the whole target, shifted by (DX, DY) texels.
class FShadowQuadStream : public FVertexStream
{
public:
    FShadowQuadStream(float Width, float Height, float DX, float DY)
    {
        const float X[2] = {DX, Width + DX}, Y[2] = {DY, Height + DY};
        // Two triangles sharing the diagonal from (1,0) to (0,1), written out as six vertices
        // because the quad is drawn without indices.
        const int32_t Corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
        for (int32_t I = 0; I < 6; ++I)
        {
            float* V = Vertices[I];
            V[0] = X[Corners[I][0]];
            V[1] = Y[Corners[I][1]];
            V[2] = 0.0f;
            // Texture coordinates stay at 0 and 1 whatever the shift, so DX and DY move the whole
            // image across the target.
            V[3] = float(Corners[I][0]);
            V[4] = float(Corners[I][1]);
        }
    }
    uint64_t GetCacheId() override { return 0; }
    int32_t GetRevision() override { return 1; }
    // Five floats of 4 bytes: 12 for the position, 8 for the texture coordinate. This must agree
    // with the rows of Vertices and with GetComponents.
    int32_t GetStride() override { return 20; }
    int32_t GetByteSize() override { return 6 * 20; }
    int32_t IsDynamic() override { return 1; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override
    {
        Components[0] = {VCT_Float3, VU_Position};
        Components[1] = {VCT_Float2, VU_TexCoord0};
        return 2;
    }
    void CopyData(void* Destination) override { std::memcpy(Destination, Vertices, sizeof(Vertices)); }

    float Vertices[6][5] = {};
};

template <class T>
T* MakeTransientObject(UObject* Outer)
{
    auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer, FName(), 0));
    if (Object)
        UObject::RunNativeConstructor(Object);
    return Object;
}
} // namespace

FColor ShadowFlatColor(uint8_t Fade)
{
    return FColor(128, 128, 128, uint8_t(255 - Fade));
}

// The fade falls with the square of the scaled distance. With B = 0.5 the fade is 0.75, so a
// ShadowDarkness of 200 gives 150, and ShadowFlatColor turns that into alpha 105. Without a camera
// or a positive CullDistance the darkness is used unfaded.
uint8_t ShadowFadeByte(const UShadowBitmapMaterial& Material, const FShadowView& View, const FVector& Origin)
{
    float Fade = 1.0f;
    if (View.bHasCamera && Material.CullDistance > 0.0f)
    {
        const float T = std::tan(View.FieldOfView * 0.008726646f);
        const float B = (Origin - View.ViewerLocation).Length() * T / Material.CullDistance;
        Fade = 1.0f - std::clamp(B * B, 0.0f, 1.0f);
    }
    const float Byte = float(Material.ShadowDarkness) * Fade;
    // Capped before the cast, since converting a float outside the byte's range is undefined;
    // negative values and NaN give 0.
    return Byte >= 0.0f ? uint8_t(std::min(Byte, 255.0f)) : 0;
}

UShadowBitmapMaterial::~UShadowBitmapMaterial()
{
    delete BlurredTarget;
    delete SilhouetteTarget;
}

UMaterial* UShadowBitmapMaterial::GetRenderedMaterial(FShadowView& View)
{
    // Tested first, so a disabled shadow renders nothing and keeps its Dirty flag.
    if (ShadowFlags & ShadowFlag_Disabled)
        return SubstituteMaterial;
    // A failed render is tried again while the shadow is dirty, so the
    // shadow comes back once its targets can be used.
    if ((ShadowFlags & ShadowFlag_Dirty) && ShadowActor && View.RenderInterface)
    {
        FRenderInterface& RI = *View.RenderInterface;
        const int32_t SavedPass = RI.CurrentPass;
        RI.CurrentPass = 0;
        const FVector Origin = ShadowActor->msPosition.Location + FVector(0, 0, 5);
        RI.PushState();
        if (RenderSilhouette(View, Origin))
        {
            // Gives the blur the state held before the silhouette, and keeps pushes and pops
            // balanced: the PopState below closes either path.
            RI.PopState();
            RI.PushState();
            RenderBlur(View);
        }
        RI.PopState();
        RI.CurrentPass = SavedPass;
        ShadowFlags &= ~ShadowFlag_Dirty;
    }
    return (ShadowFlags & ShadowFlag_Failed) ? SubstituteMaterial : this;
}

bool UShadowBitmapMaterial::RenderSilhouette(FShadowView& View, const FVector& Origin)
{
    FRenderInterface& RI = *View.RenderInterface;
    if (!SilhouetteTarget)
        SilhouetteTarget = new FRenderTargetResource(USize, VSize, Format);
    // An unset CanRenderTo counts as permission.
    if (View.CanRenderTo && !View.CanRenderTo(SilhouetteTarget))
    {
        ShadowFlags |= ShadowFlag_Failed;
        return false;
    }
    RI.SetRenderTarget(SilhouetteTarget);
    // Same grey as the flat shadow colour, so only alpha tells the actor from the background.
    RI.Clear(1, FColor(128, 128, 128, 255), 1, 1.0f, 1, ~0u);
    // The actor is drawn from the light with the flat shadow colour.
    if (!FlatColor)
        FlatColor = MakeTransientObject<UConstantColor>(GetOuter());
    if (FlatColor)
        FlatColor->Color = ShadowFlatColor(ShadowFadeByte(*this, View, Origin));
    RI.CurrentPass = 6;
    RI.SetMaterial(FlatColor);
    // LightDirection points from the actor towards the light: with (0,0,1) and distance 100 the
    // camera sits 100 above Origin, looking down.
    const FVector Camera = Origin + LightDirection * LightDistance;
    if (View.DrawActor)
        View.DrawActor(RI, ShadowActor, Camera, (-LightDirection).ToRotator(), LightFov);
    RI.CurrentPass = 0;
    return true;
}

void UShadowBitmapMaterial::RenderBlur(FShadowView& View)
{
    FRenderInterface& RI = *View.RenderInterface;
    if (!BlurredTarget)
        BlurredTarget = new FRenderTargetResource(USize, VSize, Format);
    if (View.CanRenderTo && !View.CanRenderTo(BlurredTarget))
    {
        ShadowFlags |= ShadowFlag_Failed;
        return;
    }
    RI.SetRenderTarget(BlurredTarget);
    RI.Clear(1, FColor(0, 0, 0, 255), 1, 1.0f, 1, 0);
    if (!BlurBlend)
        BlurBlend = MakeTransientObject<UFinalBlend>(GetOuter());
    if (BlurBlend)
    {
        BlurBlend->FrameBlendMode = 6;
        BlurBlend->BlendFlags &= ~3u;
    }
    // Nine taps of weight 1 of 9: alpha 255 * 1 / 9.
    const uint8_t Alpha = uint8_t(std::clamp(255.0f * 1.0f / 9.0f, 0.0f, 255.0f));
    // 255 / 9 is 28.33, cut to 28, so the nine alphas add up to 252.
    for (int32_t Row = 0; Row < 3; ++Row)
        for (int32_t Column = 0; Column < 3; ++Column)
        {
            // Shifts are 1.5, 0 and -1.5 texels on each axis, a 3 by 3 grid centred on the
            // unshifted quad.
            FShadowQuadStream Quad(float(USize), float(VSize), 1.5f - 1.5f * float(Column), 1.5f - 1.5f * float(Row));
            RI.SetMaterial(BlurBlend);
            RI.SetDrawColor(FColor(128, 128, 128, Alpha));
            const int32_t First = RI.SetDynamicStream(&Quad);
            RI.DrawPrimitive(PrimTriangleList, First, 2, First, First + 5);
        }
    // Cleared only here, once both targets were accepted.
    ShadowFlags &= ~ShadowFlag_Failed;
}
