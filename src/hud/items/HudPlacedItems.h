#pragma once
// Items placed in the world: attached to an actor (or a fixed point), or
// standing between the camera and a target. The facing-camera modes give the
// identity matrix while the HUD view has no owner.
//
// A parent item's matrix is always read through its ready flag (computed
// first when it is not ready).

#include "hud/items/HudItem.h"

class UHudItemToDisplay_InWorld : public UHudItemToDisplay
{
    MG_DECLARE_CLASS(UHudItemToDisplay_InWorld, UHudItemToDisplay, u"HudItemToDisplay_InWorld")

public:
    UHudItemToDisplay_InWorld() = default;
    // R(rotation) x T(location) of the attached actor, T(FixedPoint) with
    // UseFixedPoint, the identity without either; unchanged while the pose
    // is the cached one.
    void ComputeTransform() override;
    // From the attached actor to the viewer; 0 without either.
    float GetDistanceTo(AActor* Viewer) override;

    AActor* AttachedActor = nullptr;
    int32_t UseFixedPoint = 0;
    FVector FixedPoint;
    FVector CachedLocation;
    FRotator CachedRotation;
    int32_t CacheValid = 0;
};

class UHudItemToDisplay_FacingCamera : public UHudItemToDisplay
{
    MG_DECLARE_CLASS(UHudItemToDisplay_FacingCamera, UHudItemToDisplay, u"HudItemToDisplay_FacingCamera")

public:
    UHudItemToDisplay_FacingCamera() = default;
    // The base form, then ParentItem and FixedDistance.
    void SerializeContents(FSerializer& Ar) override;
    // Keeps the camera's orientation and stands D away from the origin (the
    // camera, or the parent's origin) towards the target: D is FixedDistance
    // long when that is above 0, else the distance clamped to [MinDistance,
    // MaxDistance].
    void ComputeTransform() override;
    // From the target (actor or point) to the viewer.
    float GetDistanceTo(AActor* Viewer) override;

    // The target point (TargetPoint or the target actor's location); false
    // without either.
    bool GetTargetPoint(FVector& Out) const;
    // T(origin of the parent's matrix) with a parent, else the camera's T.
    FMatrix GetOriginMatrix();

    AActor* TargetActor = nullptr;
    UHudItemToDisplay* ParentItem = nullptr;
    float FixedDistance = 40.0f;
    float MinDistance = 900.0f;
    float MaxDistance = 3000.0f;
    int32_t Mode = 0; // placement variant of the second facing-camera item
    FVector TargetPoint;
    int32_t UseTargetPoint = 0;
};

class UHudItemToDisplay_FacingCamera2 : public UHudItemToDisplay_FacingCamera
{
    MG_DECLARE_CLASS(UHudItemToDisplay_FacingCamera2, UHudItemToDisplay_FacingCamera, u"HudItemToDisplay_FacingCamera2")

public:
    UHudItemToDisplay_FacingCamera2() = default;
    // The facing-camera form, then PlacementScale and (only when loading or
    // saving) AxisMode.
    void SerializeContents(FSerializer& Ar) override;
    // Mode 0: the target relative to the anchor, scaled and reordered, in
    // front of the origin; other modes: the target's frame relative to the
    // anchor's, carried through the parent's (or the camera's) matrix. A
    // mode other than 0 without a target actor gives the identity.
    void ComputeTransform() override;

    // The components of P scaled by PlacementScale, then reordered by
    // AxisMode: 1 (X, Z, Y), 2 (Z, Y, X), 3 (Y, X, Z), else unchanged.
    FVector ScaleAndReorder(const FVector& P) const;

    AActor* AnchorActor = nullptr;
    FVector PlacementScale{1.0f, 1.0f, 0.0f};
    int32_t AxisMode = 1;
};
