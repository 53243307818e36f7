#pragma once
// Items that stay in the camera's frame: the in-camera item stands at a pose
// in camera space (or in a parent item's space), and the turning item stands
// at an offset in that frame and turns towards a target as a viewer sees it.
// Both animate their pose with the item's transitions (from the pose they
// are in to pose A or B) and additive animations (summed offsets, clamped to
// MaxAnimationOffset), in place of the base item's opacity-only animation.
// The squared-text item is an in-camera item that draws its texts as one
// stacked block.

#include "hud/items/HudItem.h"

class UHudItemToDisplay_InCamera : public UHudItemToDisplay
{
    MG_DECLARE_CLASS(UHudItemToDisplay_InCamera, UHudItemToDisplay, u"HudItemToDisplay_InCamera")

public:
    UHudItemToDisplay_InCamera() = default;
    // The base form, then ParentItem, Position, Rotation, HighlightEnabled
    // and Highlighted.
    void SerializeContents(FSerializer& Ar) override;
    // R(Rotation) x T(Position) (kept while the pose is unchanged) x the
    // parent's matrix, or the camera's.
    void ComputeTransform() override;
    // From the item's origin to the viewer.
    float GetDistanceTo(AActor* Viewer) override;
    void PlayEvent(int32_t Code) override;
    void TickAnimation() override;

    // Position and RestPosition (SetRotation: Rotation and RestRotation).
    void SetPosition(const FVector& NewPosition);
    void SetRotation(const FRotator& NewRotation);
    // The item's flag and that of every element and text.
    void SetHighlightEnabled(int32_t Value);
    void SetHighlighted(int32_t Value);

    UHudItemToDisplay* ParentItem = nullptr;
    FVector Position;
    FRotator Rotation;
    int32_t HighlightEnabled = 0;
    int32_t Highlighted = 0;
    FVector CachedPosition;
    FRotator CachedRotation;
    FMatrix LocalMatrix = IdentityMatrix;
    int32_t LocalReady = 0;
};

// The depth of an in-camera item that stands for something at a distance:
// the distance clamped to [200, 2600] and mapped onto [1100, 1800] by the
// slope 7/24 and its intercept (both in single precision). The item's
// position takes it as its depth (its X, ahead of the camera).
inline constexpr float InCameraDepthSlope = 0.29166666f;
extern const float InCameraDepthIntercept;
float InCameraDepthForDistance(float Distance);
void SetInCameraDepthFromDistance(UHudItemToDisplay_InCamera* Item, float Distance);

class UHudItemToDisplay_SquaredText : public UHudItemToDisplay_InCamera
{
    MG_DECLARE_CLASS(UHudItemToDisplay_SquaredText, UHudItemToDisplay_InCamera, u"HudItemToDisplay_SquaredText")

public:
    UHudItemToDisplay_SquaredText() = default;
    // The texts stacked below the projected item origin (moved by the first
    // text's offset), each wrapped into BlockWidth; a text starts only while
    // its y stays within BlockHeight of the first line, and y grows by
    // LineGap after every text.
    void DrawTexts(AHUD* Hud) override;

    int32_t LineGap = 25;
    int32_t GlyphHeight = 13;
    int32_t BlockWidth = 300;
    int32_t BlockHeight = 15;
    int32_t BlockFlag = 1;
};

class UHudItemToDisplay_Turning : public UHudItemToDisplay
{
    MG_DECLARE_CLASS(UHudItemToDisplay_Turning, UHudItemToDisplay, u"HudItemToDisplay_Turning")

public:
    UHudItemToDisplay_Turning() = default;
    // The base form, then ParentItem and TurningOffset.
    void SerializeContents(FSerializer& Ar) override;
    // W x T(TurningOffset) x (the parent's matrix or the camera's), W the
    // turn from the viewer's rotation (with its overridden components) to
    // the direction from the viewer to the target, clamped when asked. The
    // identity without an owner of the HUD view, a target or a viewer.
    void ComputeTransform() override;
    // From the target actor to the viewer.
    float GetDistanceTo(AActor* Viewer) override;
    void PlayEvent(int32_t Code) override;
    void TickAnimation() override;

    int32_t ClampRotation = 0;
    FRotator MinRotation;
    FRotator MaxRotation;
    AActor* TargetActor = nullptr;
    AActor* ViewerActor = nullptr;
    FVector TargetPoint;
    int32_t UseTargetPoint = 0;
    int32_t OverridePitch = 0, OverrideYaw = 0, OverrideRoll = 0;
    int32_t FixedPitch = 0, FixedYaw = 0, FixedRoll = 0;
    UHudItemToDisplay* ParentItem = nullptr;
    FVector TurningOffset;
};

// The queued additive animations of an item summed: the position offset
// (clamped to MaxLength), the rotation offset and the product of their
// opacities (Opacity untouched when none has an opacity curve).
struct FHudQueuedSum
{
    FVector Position;
    FRotator Rotation;
    bool AnyPosition = false; // an entry had a position curve
    bool AnyOpacity = false;
    float Opacity = 1.0f;
};
FHudQueuedSum SumQueuedAnimations(const TArray<FHudQueuedAnimation>& Queue, float MaxLength, float StartOpacity);
