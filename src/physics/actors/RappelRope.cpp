/*
 * Keeps a simulated rope tied to moving targets by releasing and remaking its attachments on each
 * tick before the actor is synced with the rope. The array order is the order along the rope,
 * since every active attachment is measured from the last active one before it. The rope object
 * supplies the actual fraction and segment of an attachment, and these decide which segments get
 * special spring settings. Attachment targets are also shown to reference walks and cleared once
 * destroyed.
 */
#include "physics/actors/RappelRope.h"

#include "core/math/Geometry.h"
#include "engine/actor/DestroyedReferences.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "physics/rope/RopePhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

#include <cmath>

MG_IMPLEMENT_CLASS(ARappelRope)

namespace
{
// Stretches between two taut attachments: weightless and springy.
FRopeSettings TautSettings()
{
    FRopeSettings Settings;
    Settings.StretchSpring = 0.2f;
    Settings.StretchDamping = 5.0f;
    return Settings;
}

// The segments next to an attachment at a rope's end: nearly free.
FRopeSettings LooseEndSettings()
{
    FRopeSettings Settings;
    Settings.StretchSpring = 0.0001f;
    Settings.TwistSpring = 0.0001f;
    return Settings;
}

FVector BoneOrOrigin(AActor& Target, FName Bone)
{
    auto* Mesh = Cast<UMesh>(Target.GetMesh());
    auto* Instance = Mesh ? Cast<USkeletalMeshInstance>(UMesh::GetInstanceForActor(Mesh, &Target)) : nullptr;
    FVector Out = Target.msPosition.Location;
    // A missing mesh, a mesh that is not skeletal and an unknown bone all end with index -1 and
    // the target's location. After a failed lookup the location is assigned again, so the result
    // does not depend on what the call left in Out.
    const int32_t Index = Instance ? Instance->BoneIndexByName(Bone) : -1;
    // A bone the mesh lacks leaves the target's own location.
    if (Index >= 0 && !Instance->BoneLocation(Index, Out, true))
        Out = Target.msPosition.Location;
    return Out;
}
} // namespace

FVector ARappelRope::GetAttachmentPoint(const FRappelAttachment& Attachment)
{
    const FRopeAttachmentDef& Def = Attachment.Def;
    switch (Def.GeometryKind)
    {
    case RopeGeom_TargetPoint:
        if (!Def.Target)
            return FVector(0, 0, 0);
        if (Def.TargetPart < 0)
            return Def.Target->msPosition.Location;
        // The hand parts are tested before the general case, so for them BoneName is ignored.
        if (Def.TargetPart == RappelPart_LeftHand)
            return BoneOrOrigin(*Def.Target, FName(u"L_Hand"));
        if (Def.TargetPart == RappelPart_RightHand)
            return BoneOrOrigin(*Def.Target, FName(u"R_Hand"));
        return BoneOrOrigin(*Def.Target, Attachment.BoneName);
    case RopeGeom_WorldPoint:
        return Def.PointA;
    case RopeGeom_WorldLine:
        // The point slides along the line with the target but stops at its ends. On a line from X
        // 0 to X 100, a target at X 30 gives 30 and one at X 140 gives 100.
        return Def.Target ? NearestPointOnSegment(Def.PointA, Def.PointB, Def.Target->msPosition.Location)
                          : Def.PointA;
    default:
        return FVector(0, 0, 0);
    }
}

bool ARappelRope::UpdateAttachments()
{
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this);
    FRopePhysicsObject* Rope = Object ? Object->AsRope() : nullptr;
    // The negated comparison also turns away a NaN length, and the finite test an infinite one;
    // the length is a divisor below. The result is true even when nothing is placed.
    const float Length = RopeSettings.Length;
    // Positions along the rope are fractions of its length: without a rope
    // or a length there is nothing to place.
    if (!Rope || !(Length > 0.0f) || !std::isfinite(Length))
        return true;
    // Index of the last active attachment, which is not always I - 1 because inactive ones are
    // skipped.
    int32_t Prev = -1;
    for (int32_t I = 0; I < Attachments.Num(); ++I)
    {
        FRappelAttachment& Att = Attachments[I];
        float PrevFraction = 0.0f;
        int32_t PrevSegment = 0;
        // Prev was tied again earlier in this pass, so this reads its new place from the rope.
        if (Prev >= 0)
            Rope->GetAttachmentInfo(Attachments[Prev].Handle, PrevFraction, PrevSegment);
        if (Att.Handle >= 0)
        {
            // The taut stretch gets default settings back while the handle is still valid, as the
            // handle is needed to find its segment.
            if (Att.Slack <= 1.0f)
            {
                float Fraction = 0.0f;
                int32_t Segment = 0;
                if (Rope->GetAttachmentInfo(Att.Handle, Fraction, Segment))
                    Rope->SetSegmentRangeGravity(PrevSegment, Segment, FRopeSettings(), false);
            }
            Rope->ReleaseAttachment(Att.Handle);
            Att.Handle = -1;
        }
        // The old tie is already released here, so switching bActive off frees the rope at the
        // next update.
        if (!Att.bActive)
            continue;
        if (Prev < 0)
            Att.Def.Position = 0.0f;
        else
        {
            const float Distance = (GetAttachmentPoint(Attachments[Prev]) - GetAttachmentPoint(Att)).Length();
            // With the previous fraction at 0.25, a distance of 100, a slack of 1.2 and a length
            // of 400, the position is 0.25 + 120 / 400 = 0.55. End kind 1 adds 5 units, here
            // 0.0125.
            float Position = PrevFraction + Distance * Att.Slack / Length;
            if (Att.Def.EndKind == 1)
                Position += 5.0f / Length;
            Att.Def.Position = Position;
        }
        Att.Handle = Rope->Attach(Att.Def);
        float Fraction = 0.0f;
        int32_t Segment = 0;
        Rope->GetAttachmentInfo(Att.Handle, Fraction, Segment);
        if (Prev >= 0 && Att.Slack <= 1.0f)
            Rope->SetSegmentRangeGravity(PrevSegment, Segment, TautSettings(), true);
        if (Att.Def.EndKind >= 1 && Att.Def.EndKind <= 4)
        {
            // Kinds 1 and 2 loosen towards the segment before, 3 and 4 towards the one after: from
            // segment 12 that is 11 or 13.
            const int32_t Next = Att.Def.EndKind <= 2 ? Segment - 1 : Segment + 1;
            Rope->SetSegmentRangeGravity(Segment, Next, LooseEndSettings(), true);
        }
        // A springy attachment that has arrived holds rigidly from now on.
        if (Att.Def.Spring != 0.0f && Rope->GetAttachmentDistance(Att.Handle) <= 5.0f)
            Att.Def.Spring = 0.0f;
        Prev = I;
    }
    return true;
}

int32_t ARappelRope::TickActor(float, int32_t)
{
    if (OwningLevel)
        MarkTickedIn(OwningLevel);
    // The ties are renewed first, so the sync that follows works with this tick's attachments.
    UpdateAttachments();
    if (FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this))
        Object->SyncWithActor(0);
    return 1;
}

void ARappelRope::SerializeContents(FSerializer& Ar)
{
    ARope::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
        for (FRappelAttachment& Att : Attachments)
            ObjStream::TypedRef(Ar, Att.Def.Target);
}

int32_t ARappelRope::ClearDestroyedNativeReferences()
{
    int32_t Cleared = ARope::ClearDestroyedNativeReferences();
    for (FRappelAttachment& Att : Attachments)
        ClearIfDestroyed(Att.Def.Target, Cleared);
    return Cleared;
}
