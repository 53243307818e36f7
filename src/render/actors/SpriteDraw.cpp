/*
 * Draws an actor as a camera-facing quad and hooks that draw into the actor draw table.
 * DrawSpriteActor builds four world-space corners from the view's screen axes and writes them to
 * one static quad stream. A texture sprite is then wrapped in the shared blend from
 * GetSpriteBlend, which SetSpriteBlend adjusts to the texture and style; other materials are drawn
 * as they are. The stream and the blend carry over from sprite to sprite, so both must be filled
 * before each draw.
 */
#include "render/actors/SpriteDraw.h"

#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "engine/actor/Actor.h"
#include "render/actors/ActorPassSettings.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/StaticMeshBatch.h"
#include "render/scene/ViewQueries.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/SceneNode.h"

namespace
{
// The texture's alpha-channel bit (next to TextureFlag_Masked).
constexpr uint32_t SpriteTextureAlpha = 0x02;
constexpr int32_t PrimTriangleFanKind = 2;
constexpr uint32_t BlendUseMaterial = 0x8;

UFinalBlend* GSpriteBlend = nullptr;
FActorDrawHook GSavedSpriteHook = nullptr;
bool GSpriteInstalled = false;

FQuadVertexStream& SpriteQuad()
{
    static FQuadVertexStream Stream;
    return Stream;
}

// Blend settings by the texture's flags and the actor's style; any other
// style keeps what the shared material last received.
void SetSpriteBlend(UFinalBlend& Blend, const UTexture& Texture, uint8_t Style)
{
    // Masking wins over alpha, and alpha over the style: a texture with both flags gets the masked
    // settings.
    if ((Texture.TextureFlags & TextureFlag_Masked) || Style == 2)
    {
        Blend.FrameBlendMode = 0;
        Blend.BlendFlags |= 0x7;
        Blend.AlphaReference = 127;
        return;
    }
    if (Texture.TextureFlags & SpriteTextureAlpha)
    {
        Blend.FrameBlendMode = 2;
        // Clears bit 0x1 and sets 0x2 and 0x4, so 0xF becomes 0xE.
        Blend.BlendFlags = (Blend.BlendFlags & ~0x1u) | 0x6;
        Blend.AlphaReference = 0;
        return;
    }
    uint8_t Mode = 0;
    switch (Style)
    {
    case 3: Mode = 4; break;
    case 4: Mode = 1; break;
    case 6: Mode = 6; break;
    case 7: Mode = 5; break;
    default: return;
    }
    // Clears 0x1 and 0x4 and sets 0x2, so 0xF becomes 0xA.
    Blend.FrameBlendMode = Mode;
    Blend.BlendFlags = (Blend.BlendFlags & ~0x5u) | 0x2;
}

void DrawSpriteHook(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode*,
                    FProjectorListNode*)
{
    DrawSpriteActor(Node, Record.Actor, RI);
}
} // namespace

UFinalBlend* GetSpriteBlend()
{
    // If creation fails the pointer stays null, the caller gets null and the next call tries
    // again. The reference is registered once, right after the object is made.
    if (!GSpriteBlend)
    {
        GSpriteBlend = MakeTransientObject<UFinalBlend>();
        if (GSpriteBlend)
            AddNativeObjectReference(&GSpriteBlend);
    }
    return GSpriteBlend;
}

void DrawSpriteActor(FSceneNodeBase& Node, AActor* Actor, FRenderInterface* RI)
{
    if (!Actor || RI->CurrentPass == 2 || GetViewRenderMode(Node) == RenderMode_ShadowDepth)
        return;
    auto* Sprite = Cast<UMaterial>(Actor->GetMaterial());
    if (!Sprite)
        return;
    const float Scale = Actor->msDisplay.DrawScale;
    const FVector Scale3D = Actor->msDisplay.DrawScale3D;
    // R and U are half extents: a texture 64 wide at DrawScale 2 and X scale 1 reaches 64 units to
    // each side of the location.
    const FVector R = Node.ScreenPixelX.NormalOrZero() * (Scale * Scale3D.X * float(Sprite->GetWidth()) * 0.5f);
    // The minus turns U against ScreenPixelY, so with positive scales the V = 0 edge lies on the
    // positive ScreenPixelY side.
    const FVector U = Node.ScreenPixelY.NormalOrZero() * (-Scale * Scale3D.Y * float(Sprite->GetHeight()) * 0.5f);
    const FVector L = Actor->msPosition.Location;
    // The corners run around the quad, as the triangle fan needs: it draws 0-1-2 and 0-2-3.
    const FVector Corners[4] = {L - R - U, L + R - U, L + R + U, L - R + U};
    const float UVs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const uint32_t Grey = FColor::FromLinear(0.5f, 0.5f, 0.5f, 1.0f).ToPacked();
    FQuadVertexStream& Quad = SpriteQuad();
    for (int32_t I = 0; I < 4; ++I)
    {
        Quad.Vertices[I] = FQuadVertex{Corners[I].X, Corners[I].Y, Corners[I].Z, Grey, UVs[I][0], UVs[I][1]};
    }

    UMaterial* Material = Sprite;
    if (auto* Texture = Cast<UTexture>(Sprite))
        if (UFinalBlend* Blend = GetSpriteBlend())
        {
            Blend->Material = Texture;
            // SetSpriteBlend changes only the three lowest bits, so this one survives it.
            Blend->BlendFlags |= BlendUseMaterial;
            SetSpriteBlend(*Blend, *Texture, Actor->msDisplay.Style);
            Material = Blend;
        }
    const int32_t First = RI->SetDynamicStream(&Quad);
    // The corners are already in world space.
    RI->SetTransform(0, IdentityMatrix);
    RI->SetLightingMode(0, 1, nullptr, 0);
    ApplyActorPassSettings(RI, Actor, false);
    RI->SetMaterial(Material);
    RI->SetIndexBuffer(nullptr, 0);
    RI->DrawPrimitive(PrimTriangleFanKind, First, 2, -1, -1);
}

void InstallSpriteDraw()
{
    // Keeps a repeated install from overwriting the saved entry with DrawSpriteHook.
    if (GSpriteInstalled)
        return;
    GSpriteInstalled = true;
    GSavedSpriteHook = GActorDrawHooks.DrawSprite;
    if (!GActorDrawHooks.DrawSprite)
        GActorDrawHooks.DrawSprite = &DrawSpriteHook;
}

void UninstallSpriteDraw()
{
    if (!GSpriteInstalled)
        return;
    GSpriteInstalled = false;
    GActorDrawHooks.DrawSprite = GSavedSpriteHook;
}
