/*
 * Works out the world matrix of items that sit on an actor, at a fixed point, or between the
 * camera and a target. Each ComputeTransform leaves its result in Transform, and child items read
 * their parent's through GetReadyTransform. The facing-camera items also read the shared HUD view,
 * so SetHudView has to run before they are computed for a frame. The second variant takes its
 * target from the first, and in Mode 0 its origin too, but combines them differently.
 */
#include "hud/items/HudPlacedItems.h"

#include "core/SerializeTypes.h"
#include "engine/LevelRecords.h"
#include "hud/items/HudDisplayElement.h"
#include "hud/items/HudMath.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(UHudItemToDisplay_InWorld)
MG_IMPLEMENT_CLASS(UHudItemToDisplay_FacingCamera)
MG_IMPLEMENT_CLASS(UHudItemToDisplay_FacingCamera2)

namespace
{
float DistanceBetween(const FVector& A, const FVector& B)
{
    return (A - B).Length();
}

// Unit(V) x Length; a vector too short to have a direction stays as it is.
FVector ScaledDirection(FVector V, float Length)
{
    // The vector is made unit length in place, then stretched: (3, 4, 0) with Length 10 becomes
    // (6, 8, 0).
    if (!V.NormalizeIfLong())
        return V;
    return V * Length;
}
} // namespace

// ---------------------------------------------------------------------------
// In the world.

void UHudItemToDisplay_InWorld::ComputeTransform()
{
    // UseFixedPoint wins over an attached actor, which is then ignored for the placement.
    if (AttachedActor && !UseFixedPoint)
    {
        const FVector& Location = AttachedActor->msPosition.Location;
        const FRotator& Rotation = AttachedActor->msPosition.Rotation;
        if (CacheValid && Location == CachedLocation && Rotation == CachedRotation)
            return;
        CachedLocation = Location;
        CachedRotation = Rotation;
        Transform = HudRotationMatrix(Rotation) * HudTranslationMatrix(Location);
        CacheValid = 1;
        return;
    }
    if (!AttachedActor && !UseFixedPoint)
    {
        Transform = IdentityMatrix;
        return;
    }
    // Both kinds of placement share one cache, so a fixed point is stored with a zero rotation; an
    // actor with that location and rotation would give the same matrix.
    if (CacheValid && CachedLocation == FixedPoint && CachedRotation == FRotator())
        return;
    CachedLocation = FixedPoint;
    CachedRotation = FRotator();
    Transform = HudTranslationMatrix(FixedPoint);
    CacheValid = 1;
}

float UHudItemToDisplay_InWorld::GetDistanceTo(AActor* Viewer)
{
    if (!AttachedActor || !Viewer)
        return 0.0f;
    return DistanceBetween(AttachedActor->msPosition.Location, Viewer->msPosition.Location);
}

// ---------------------------------------------------------------------------
// Facing the camera.

void UHudItemToDisplay_FacingCamera::SerializeContents(FSerializer& Ar)
{
    UHudItemToDisplay::SerializeContents(Ar);
    // The order is part of the stored form: swapping these two would misread existing data.
    ObjStream::TypedRef(Ar, ParentItem);
    Ar << FixedDistance;
}

bool UHudItemToDisplay_FacingCamera::GetTargetPoint(FVector& Out) const
{
    // The fixed target point wins over the target actor, whose location is otherwise read anew on
    // each call.
    if (UseTargetPoint)
    {
        Out = TargetPoint;
        return true;
    }
    if (!TargetActor)
        return false;
    Out = TargetActor->msPosition.Location;
    return true;
}

// Only the parent's position is taken; its rotation and scale are dropped, so the item keeps
// facing the camera however the parent is turned.
FMatrix UHudItemToDisplay_FacingCamera::GetOriginMatrix()
{
    // An item that is its own parent takes the camera (no endless recursion).
    if (ParentItem && ParentItem != this)
        return HudTranslationMatrix(MatrixOrigin(ParentItem->GetReadyTransform()));
    return GetHudView().HudCameraTranslation;
}

void UHudItemToDisplay_FacingCamera::ComputeTransform()
{
    const FHudView& View = GetHudView();
    FVector Target;
    if (!View.HudViewOwner || !GetTargetPoint(Target))
    {
        Transform = IdentityMatrix;
        return;
    }
    const FMatrix Origin = GetOriginMatrix();
    FVector D = Target - MatrixOrigin(Origin);
    const float L = D.Length();
    // A FixedDistance above 0, such as the default 40, switches the clamping off. With 0 and the
    // default limits, a target 500 away puts the item at 900, one at 5000 puts it at 3000, and one
    // at 2000 leaves it at 2000.
    if (FixedDistance > 0.0f)
        D = ScaledDirection(D, FixedDistance);
    else if (L < MinDistance)
        D = ScaledDirection(D, MinDistance);
    else if (L > MaxDistance)
        D = ScaledDirection(D, MaxDistance);
    // D is measured along world axes, so it is applied after the camera's rotation; before it, the
    // offset would be turned as well.
    Transform = View.HudCameraRotation * HudTranslationMatrix(D) * Origin;
}

float UHudItemToDisplay_FacingCamera::GetDistanceTo(AActor* Viewer)
{
    FVector Target;
    if (!Viewer || !GetTargetPoint(Target))
        return 0.0f;
    return DistanceBetween(Target, Viewer->msPosition.Location);
}

// ---------------------------------------------------------------------------
// Facing the camera, second variant.

void UHudItemToDisplay_FacingCamera2::SerializeContents(FSerializer& Ar)
{
    UHudItemToDisplay_FacingCamera::SerializeContents(Ar);
    StreamHudVector(Ar, PlacementScale);
    // A serializer that neither loads nor saves passes over AxisMode.
    if (Ar.IsLoading() || Ar.IsSaving())
        Ar << AxisMode;
}

FVector UHudItemToDisplay_FacingCamera2::ScaleAndReorder(const FVector& P) const
{
    // Scaling comes before the reordering, so PlacementScale refers to the axes of P. With the
    // default scale (1, 1, 0) and AxisMode 1, (10, 20, 30) becomes (10, 20, 0) and then (10, 0,
    // 20).
    const FVector S = P * PlacementScale;
    switch (AxisMode)
    {
    case 1: return FVector(S.X, S.Z, S.Y);
    case 2: return FVector(S.Z, S.Y, S.X);
    case 3: return FVector(S.Y, S.X, S.Z);
    default: return S;
    }
}

void UHudItemToDisplay_FacingCamera2::ComputeTransform()
{
    const FHudView& View = GetHudView();
    FVector Target;
    if (!View.HudViewOwner || !GetTargetPoint(Target))
    {
        Transform = IdentityMatrix;
        return;
    }
    // Without an anchor actor, offsets are measured from the world's origin.
    const FVector Anchor = AnchorActor ? AnchorActor->msPosition.Location : FVector();
    if (Mode == 0)
    {
        const FMatrix Origin = GetOriginMatrix();
        FVector P = Target - Anchor;
        if (FixedDistance > 0.0f)
            P = ScaledDirection(P, FixedDistance);
        // The offset is turned for any value but 0, while its length is changed only above 0; a
        // negative FixedDistance thus turns it and keeps its length.
        if (FixedDistance != 0.0f)
        {
            FRotator Camera = FRotator::FromCoordsAxes(View.HudCameraRotation);
            // With the pitch dropped, looking up or down doesn't shift the offset; the inverse
            // matrix then carries it from world axes into the camera's heading and roll.
            Camera.Pitch = 0;
            P = TransformHudPoint(P, HudRotationMatrix(Camera).Inverted());
        }
        // Here the offset comes before the camera's rotation, so it runs along the camera's axes,
        // unlike in the first variant.
        Transform = HudTranslationMatrix(ScaleAndReorder(P)) * View.HudCameraRotation * Origin;
        return;
    }
    // This mode reads the target actor's frame: without one there is nothing
    // to stand against.
    if (!TargetActor)
    {
        Transform = IdentityMatrix;
        return;
    }
    // This mode uses the parent's whole matrix, rotation included, where Mode 0 takes only its
    // position.
    const FMatrix A = ParentItem && ParentItem != this ? ParentItem->GetReadyTransform() : View.HudCameraMatrix;
    const FMatrix F = HudRotationMatrix(TargetActor->msPosition.Rotation) * HudTranslationMatrix(Target);
    FMatrix G = IdentityMatrix;
    if (AnchorActor)
    {
        const FRotator& Owner = View.HudViewOwner->msPosition.Rotation;
        // The frame stands at the anchor but is turned like the view's owner, without pitch. The
        // owner can't be null here, as that case has already returned.
        G = HudRotationMatrix(FRotator(0, Owner.Yaw, Owner.Roll)) * HudTranslationMatrix(Anchor);
    }
    // This is the target's position as seen from the anchor's frame: with an unrotated owner, an
    // anchor at (100, 0, 0) and a target at (150, 0, 0) give (50, 0, 0). Without an anchor it is
    // the target's world position.
    FVector P = MatrixOrigin(F * G.Inverted());
    if (FixedDistance > 0.0f)
        P = ScaledDirection(P, FixedDistance);
    P = ScaleAndReorder(P);
    // The offset is turned and moved by A, but only the resulting point is kept; the item's
    // orientation comes from the camera alone.
    const FVector Q = MatrixOrigin(HudTranslationMatrix(P) * A);
    Transform = View.HudCameraRotation * HudTranslationMatrix(Q);
}
