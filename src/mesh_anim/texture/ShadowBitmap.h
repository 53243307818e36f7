#pragma once
// The shadow bitmap material: a texture holding the soft silhouette of one
// actor as seen from a light. When the renderer asks for the material to
// draw with and the silhouette is dirty, the actor is drawn from the light
// into a render target with a flat grey material whose alpha carries the
// shadow's darkness, and that image is blurred 3 x 3 into a second target
// that becomes the texture.
//
// ShadowFlags: bit 0 dirty, bit 1 the last render failed, bit 2 disabled.
// A failed render does not stop later ones: a dirty shadow is rendered again
// and recovers when the targets can be used; until then the substitute is
// drawn.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "render_base/materials/Texture.h"

#include <cstdint>
#include <functional>

class AActor;
class FRenderInterface;
class FRenderTargetResource;
class UConstantColor;
class UFinalBlend;

inline constexpr uint32_t ShadowFlag_Dirty = 0x1;
inline constexpr uint32_t ShadowFlag_Failed = 0x2;
inline constexpr uint32_t ShadowFlag_Disabled = 0x4;

// What the renderer gives the update: its render interface, the viewer,
// whether a target can be rendered into, and the draw of an actor from a
// camera (location, rotation, field of view in degrees).
struct FShadowView
{
    FRenderInterface* RenderInterface = nullptr;
    bool bHasCamera = false;
    FVector ViewerLocation;
    float FieldOfView = 90.0f;
    std::function<bool(FRenderTargetResource*)> CanRenderTo; // null: every target
    std::function<void(FRenderInterface&, AActor*, const FVector&, const FRotator&, float)> DrawActor;
};

class UShadowBitmapMaterial : public UBitmapMaterial
{
    MG_DECLARE_CLASS(UShadowBitmapMaterial, UBitmapMaterial, u"ShadowBitmapMaterial")

public:
    UShadowBitmapMaterial() = default;
    ~UShadowBitmapMaterial() override;

    // Renders the silhouette when dirty; the material itself, or the
    // substitute while disabled or while the last render failed.
    UMaterial* GetRenderedMaterial(FShadowView& View);

    FRenderTargetResource* BlurredTarget = nullptr;    // owned
    FRenderTargetResource* SilhouetteTarget = nullptr; // owned
    AActor* ShadowActor = nullptr;
    FVector LightDirection;
    float LightDistance = 0.0f;
    float LightFov = 0.0f;
    uint32_t ShadowFlags = 0;
    float CullDistance = 0.0f;
    uint8_t ShadowDarkness = 0;
    UMaterial* SubstituteMaterial = nullptr;
    // The flat colour the actor is drawn with and the blend of the blur taps.
    UConstantColor* FlatColor = nullptr;
    UFinalBlend* BlurBlend = nullptr;

private:
    bool RenderSilhouette(FShadowView& View, const FVector& Origin);
    void RenderBlur(FShadowView& View);
};

// The flat colour the actor is drawn with: (128, 128, 128, 255 - Fade).
FColor ShadowFlatColor(uint8_t Fade);
// The fade byte: ShadowDarkness scaled down as the viewer nears the cull distance.
uint8_t ShadowFadeByte(const UShadowBitmapMaterial& Material, const FShadowView& View, const FVector& Origin);
