// The instance's bone controllers, limb reach and foot placement: the glue
// between the controller and reach records and the instance's bone frames.

#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

#include <cmath>

namespace
{
// Final bound of VerticalOffset while foot placement is on; with placement off,
// ComputeVerticalOffset uses 30 instead.
inline constexpr float VerticalOffsetLimit = 32.0f;

// The lower bound is tested first, so it wins for a value below it even if the bounds are crossed.
float Clamp(float V, float Lo, float Hi)
{
    return V < Lo ? Lo : (V > Hi ? Hi : V);
}

// A vector shorter than 0.0001 (squared length under 1e-8) is returned as it is to avoid dividing
// by almost zero, so the result is not unit length in that case.
FVector Unit(const FVector& V)
{
    const float S = V.SizeSquared();
    return S >= 1e-8f ? V * (1.0f / std::sqrt(S)) : V;
}

// Points the axes of Frame (a bone's mesh frame) like Axes, keeping its origin.
void TakeAxes(FCoords& Frame, const FCoords& Axes)
{
    Frame.XAxis = Axes.XAxis;
    Frame.YAxis = Axes.YAxis;
    Frame.ZAxis = Axes.ZAxis;
}

// One step of a timed weight ramp from Start to Target over Duration: once
// the time has run out the weight rests at the target and the ramp is spent.
void StepWeightRamp(float& Weight, float& Start, float Target, float& Elapsed, float& Duration, float DeltaTime)
{
    // With Start 0, Target 1, Duration 0.5 and steps of 0.1, the weight goes 0.2, 0.4 and so on. A
    // Duration of 0 lands on the target in the first step and never reaches the division below.
    Elapsed += DeltaTime;
    if (Elapsed >= Duration)
    {
        // Start moves to the target as well, so a later ramp begins where this one ended. With
        // both times at zero, further steps come back here and hold the weight at Target.
        Weight = Start = Target;
        Duration = Elapsed = 0.0f;
    }
    else
        Weight = Start + (Target - Start) * Elapsed / Duration;
}
} // namespace

// ---------------------------------------------------------------------------
// Bone controllers

FBoneController* USkeletalMeshInstance::FindOrAddController(uint32_t Flags, FName Bone)
{
    // An unknown bone name gives null, and the setters that call this then leave both lists
    // untouched.
    const int32_t Index = BoneIndexByName(Bone);
    if (Index < 0)
        return nullptr;
    // The leading :: picks the free function of the same name instead of this method. The pointer
    // refers into the list's storage, so it must be used before anything else is added to or
    // removed from that list.
    return &::FindOrAddController((Flags & BC_WorldList) ? WorldControllers : MeshControllers, Index, Bone);
}

// Both sources are relative to the parent bone: the node tree's animated pose, which needs a
// RootNode, or the instance's current local frame. The unnamed last parameter has no effect, so
// world-list controllers start from the same base as mesh-list ones.
FVector USkeletalMeshInstance::ControllerBaseLocation(int32_t Bone, bool FromPose, bool) const
{
    if (FromPose)
        return Bone >= 0 && Bone < RootNode->Pose.Num() ? RootNode->Pose[Bone].Translation : FVector();
    return Bone >= 0 && Bone < LocalCoords.Num() ? LocalCoords[Bone].Origin : FVector();
}

FQuat USkeletalMeshInstance::ControllerBaseRotation(int32_t Bone, bool FromPose, bool) const
{
    // An index out of range yields this identity, so a blend starts from no turn rather than from
    // an invalid quaternion.
    const FQuat Identity(0.0f, 0.0f, 0.0f, 1.0f);
    if (FromPose)
        return Bone >= 0 && Bone < RootNode->Pose.Num() ? RootNode->Pose[Bone].Rotation : Identity;
    return Bone >= 0 && Bone < LocalCoords.Num() ? LocalCoords[Bone].GetRotation().ToQuatSimple() : Identity;
}

void USkeletalMeshInstance::SetBoneTranslation(FName Bone, uint32_t Flags, const FVector& Target, float BlendTime,
                                               float Speed)
{
    // The base is worked out on every call, but SetControllerTranslation takes it only if the move
    // channel was idle. Changing the target during a move therefore does not reset its starting
    // point.
    if (FBoneController* C = FindOrAddController(Flags, Bone))
        SetControllerTranslation(*C, Flags,
                                 ControllerBaseLocation(C->BoneIndex, Flags & BC_BaseFromPose, Flags & BC_WorldList),
                                 Target, BlendTime, Speed);
}

void USkeletalMeshInstance::SetBoneRotationTarget(FName Bone, uint32_t Flags, const FRotator& Target, float BlendTime,
                                                  float Speed)
{
    // A world-list target is a world rotation: the frame the rotator gives
    // in the world (taken into mesh space at each pose); a mesh-list target
    // is a bone rotation in the animation's own convention.
    FQuat Turn = (Flags & BC_WorldList) ? UnitCoords.RotatedBy(Target).ToQuat() : Target.ToQuatSimple();
    // The blend expects a unit quaternion, and the conversions above may leave a small length
    // error.
    Turn.Normalize();
    SetBoneRotationQuat(Bone, Flags, Turn, BlendTime, Speed);
}

void USkeletalMeshInstance::SetBoneRotationQuat(FName Bone, uint32_t Flags, const FQuat& Target, float BlendTime,
                                                float Speed)
{
    // The controller's own aim point is handed back in, so setting a rotation target does not
    // replace the stored point with something else.
    if (FBoneController* C = FindOrAddController(Flags, Bone))
        SetControllerRotation(*C, Flags,
                              ControllerBaseRotation(C->BoneIndex, Flags & BC_BaseFromPose, Flags & BC_WorldList),
                              Target, C->AimPoint, BlendTime, Speed);
}

void USkeletalMeshInstance::SetBoneAimPoint(FName Bone, uint32_t Flags, const FVector& Point, float BlendTime,
                                            float Speed)
{
    // The counterpart of SetBoneRotationQuat: here the stored target rotation is passed through
    // unchanged and the point is new.
    if (FBoneController* C = FindOrAddController(Flags, Bone))
        SetControllerRotation(*C, Flags,
                              ControllerBaseRotation(C->BoneIndex, Flags & BC_BaseFromPose, Flags & BC_WorldList),
                              C->TargetRotation, Point, BlendTime, Speed);
}

void USkeletalMeshInstance::ReleaseBoneController(FName Bone, uint32_t Flags, float BlendTime)
{
    // Only looks the bone up and does not create a controller. Flags must carry the same
    // BC_WorldList choice as when the controller was set, or the other list is searched; its move
    // bit also selects the channel to fade.
    const int32_t Index = BoneIndexByName(Bone);
    if (Index >= 0)
        ReleaseController((Flags & BC_WorldList) ? WorldControllers : MeshControllers, Index, Flags, BlendTime);
}

void USkeletalMeshInstance::UpdateBoneControllers(TArray<FBoneController>& List, float DeltaTime)
{
    for (FBoneController& C : List)
    {
        // Bases follow the local frames of the moment, so a controller fading out returns to the
        // current animation and not to the pose it started from. Idle channels keep their old
        // base.
        const bool Inside = C.BoneIndex >= 0 && C.BoneIndex < LocalCoords.Num();
        if (C.Flags & BC_MoveActive)
            C.BaseLocation = Inside ? LocalCoords[C.BoneIndex].Origin : FVector();
        if (C.Flags & BC_RotActive)
            C.BaseRotation = Inside ? LocalCoords[C.BoneIndex].ToQuat() : FQuat(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // Comes after the loop because it can remove controllers, which must not happen while the list
    // is being walked.
    UpdateControllerWeights(List, DeltaTime);
}

void USkeletalMeshInstance::ApplyMeshControllers()
{
    for (FBoneController& C : MeshControllers)
        if (C.BoneIndex >= 0 && C.BoneIndex < LocalCoords.Num())
        {
            // The function reads the controller as const and writes its flags to a separate
            // output, so a copy is passed and stored back afterwards. Passing C.Flags itself would
            // change the controller while it is being read.
            uint32_t Flags = C.Flags;
            ApplyControllerToLocal(C, LocalCoords[C.BoneIndex], LastDeltaTime, Flags);
            C.Flags = Flags;
        }
}

void USkeletalMeshInstance::ApplyWorldController(int32_t Bone)
{
    const int32_t Index = FindController(WorldControllers, Bone);
    // The root is excluded: the steps below read the frame of the bone's parent, and bone 0 has
    // none.
    if (Index < 0 || Bone <= 0 || Bone >= MeshBoneCoords.Num())
        return;
    FBoneController& Source = WorldControllers[Index];
    // The world targets in mesh space, lowered by the vertical offset.
    const FCoords WorldToMesh = MeshCoords.Inverted();
    auto ToMesh = [&](FVector P)
    {
        // P is a copy, so the caller's target stays intact. Subtracting before the transform
        // lowers the point along the world's vertical, even when the mesh is tilted.
        P.Z -= VerticalOffset;
        return TransformPointByCoords(WorldToMesh, P);
    };
    // Targets are converted and channels switched off on this copy. The stored controller keeps
    // its world-space values, which have to be converted afresh when the mesh has moved.
    FBoneController Mesh = Source;
    // With BC_MoveTowards the target is a point, so it takes the mesh's position and the vertical
    // offset into account; otherwise it is a displacement, and only its direction and scale are
    // converted.
    if (Mesh.Flags & BC_MoveTowards)
        Mesh.TargetLocation = ToMesh(Source.TargetLocation);
    else
        Mesh.TargetLocation = TransformVectorByCoords(WorldToMesh, Source.TargetLocation);
    Mesh.AimPoint = ToMesh(Source.AimPoint);
    if (Mesh.Flags & BC_RotBlend)
    {
        // The world frame of the target, its axes seen from mesh space (a
        // scaled mesh leaves them unit length).
        FCoords Target = QuatToCoordsAt(Source.TargetRotation, FVector());
        Target.XAxis = TransformVectorByCoords(WorldToMesh, Target.XAxis).SafeUnit();
        Target.YAxis = TransformVectorByCoords(WorldToMesh, Target.YAxis).SafeUnit();
        Target.ZAxis = TransformVectorByCoords(WorldToMesh, Target.ZAxis).SafeUnit();
        Mesh.TargetRotation = Target.ToQuat();
        Mesh.TargetRotation.Normalize();
    }
    FCoords& Frame = MeshBoneCoords[Bone];
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (Skeletal && (Mesh.Flags & (BC_AimX | BC_AimY | BC_AimZ)) &&
        Skeletal->Skeleton.SkeletonBones[Bone].Name == NamedBoneName(NB_Head))
    {
        // The head looks within its limits: the aim point becomes a point 200
        // units along the limited direction, seen from the parent's frame.
        const FCoords& Parent = MeshBoneCoords[Skeletal->Skeleton.SkeletonBones[Bone].ParentIndex];
        const FVector Offset = TransformVectorByCoords(Parent, Mesh.AimPoint - Frame.Origin);
        const FVector Look = HeadLookDirection(Offset);
        // The look direction is turned back from the parent's frame to mesh space, where the
        // controller works. The distance only places the point; the direction from the bone's
        // origin is what was limited.
        Mesh.AimPoint = Frame.Origin + TransformVectorByCoords(Parent.OrthonormalInverse(), Look) * 200.0f;
    }
    // A physical body of the bone may lock its axes: linear modes in body
    // bytes 2 to 4, angular ones in 5 to 7 (2 locks the axis).
    const FBoneBody* Body = nullptr;
    // The first body listed for the bone counts. Without one, Modes stays null and neither the
    // locks nor the axis limits below apply.
    if (Skeletal)
        for (const FBoneBody& Entry : Skeletal->BoneBodies)
            if (Entry.Bone == Skeletal->Skeleton.SkeletonBones[Bone].Name)
            {
                Body = &Entry;
                break;
            }
    const uint8_t* Modes = Body ? Body->Body.BodyBytes : nullptr;
    // The move is dropped only when all three axes are locked. A partial lock such as 2, 2, 0 lets
    // it run and is handled per axis after the controller has been applied.
    if (Modes && Modes[2] == 2 && Modes[3] == 2 && Modes[4] == 2)
        Mesh.Flags &= ~BC_MoveActive;
    // Unlike moves, turns are not limited per axis here: one or two locked angular axes leave the
    // rotation channel active.
    if (Modes && Modes[5] == 2 && Modes[6] == 2 && Modes[7] == 2)
        Mesh.Flags &= ~BC_RotActive;
    // The controller acts on the bone's rotation frame (the inverse of its coordinates).
    FCoords Rotation = Frame.OrthonormalInverse();
    // Inverting the axes does not keep the bone's location in Origin, and the controller moves
    // that location, so it is put back.
    Rotation.Origin = Frame.Origin;
    uint32_t Flags = Mesh.Flags;
    ApplyControllerToLocal(Mesh, Rotation, LastDeltaTime, Flags);
    // Only the two result bits are copied back. Copying all flags would also store the channels
    // switched off above for the locked body and end them for good.
    Source.Flags =
        (Source.Flags & ~(BC_MoveWithinLimit | BC_RotReached)) | (Flags & (BC_MoveWithinLimit | BC_RotReached));
    FVector NewOrigin = Rotation.Origin;
    if (Modes && (Modes[2] || Modes[3] || Modes[4]))
    {
        // Per axis of the parent's frame: mode 1 keeps at most the body's
        // limit of the move, mode 2 none of it.
        const FCoords& Parent = MeshBoneCoords[Skeletal->Skeleton.SkeletonBones[Bone].ParentIndex];
        const FVector Move = NewOrigin - Frame.Origin;
        const FVector Axes[3] = {Parent.XAxis, Parent.YAxis, Parent.ZAxis};
        // One limit serves all three axes, in both directions.
        const float Limit = Body->Body.BodyQuats[0][0];
        for (int32_t K = 0; K < 3; ++K)
        {
            // Unit length makes the dot product below a true distance along the axis, even if the
            // parent's axes are scaled.
            const FVector Axis = Unit(Axes[K]);
            const float Along = Move | Axis;
            float Kept = Along;
            if (Modes[2 + K] == 1)
                Kept = Clamp(Along, -Limit, Limit);
            else if (Modes[2 + K] == 2)
                Kept = 0.0f;
            // Removes the excess along this axis only. With a move of 12 and a limit of 5, mode 1
            // keeps 5 and takes 7 away, mode 2 takes away all 12, and mode 0 leaves the move
            // alone.
            NewOrigin = NewOrigin - Axis * (Along - Kept);
        }
    }
    // Inverts back from the rotation frame to the stored form. The origin is written last because
    // the axis limits measure the move from the old one.
    TakeAxes(Frame, Rotation.OrthonormalInverse());
    Frame.Origin = NewOrigin;
}

// ---------------------------------------------------------------------------
// Limb reach

void FLimbReach::AddChainBone(USkeletalMeshInstance* Instance, FName BoneName, FName ExtraBoneName)
{
    const USkeletalMesh* Skeletal = Instance ? Instance->GetSkeletalMesh() : nullptr;
    if (!Skeletal || BoneName.IsNone())
        return;
    const int32_t Bone = Instance->BoneIndexByName(BoneName);
    if (Bone < 0)
        return;
    // An absent or unknown extra bone does not stop the chain bone from being added; a negative
    // index stands for no extra.
    const int32_t Extra = ExtraBoneName.IsNone() ? -1 : Instance->BoneIndexByName(ExtraBoneName);
    AddChainBoneIndex(Skeletal->Skeleton, Bone, Extra);
}

void USkeletalMeshInstance::SolveLimbReach(FLimbReach& Record, uint32_t Options)
{
    // The solver's results are handed over in the Reach members, which each call overwrites, so a
    // caller has to apply one limb before solving the next.
    FLimbReachResult Result;
    // The previous points are put in first, so they survive when there is no actor or the solver
    // leaves them alone. Angles and axes start from the result's defaults instead.
    Result.MidPoint = ReachMidPoint;
    Result.EndPoint = ReachEndPoint;
    if (GetActor())
        ::SolveLimbReach(Record, std::span<const FCoords>(MeshBoneCoords.begin(), MeshBoneCoords.end()), VerticalOffset,
                         Options, Result);
    ReachAngle1 = Result.Angle1;
    ReachAxis1 = Result.Axis1;
    ReachAngle2 = Result.Angle2;
    ReachAxis2 = Result.Axis2;
    ReachMidPoint = Result.MidPoint;
    ReachEndPoint = Result.EndPoint;
}

void USkeletalMeshInstance::RotateBoneAxes(int32_t Bone, const FVector& Axis, float Angle)
{
    if (Bone < 0 || Bone >= MeshBoneCoords.Num())
        return;
    // The turn is made on the inverse frame and converted back, as with the world controllers.
    // Only the axes are stored, so the bone's origin, and with it the joint, must be moved
    // separately.
    FCoords I = MeshBoneCoords[Bone].OrthonormalInverse();
    MakeAxisAngleRotation(I, Axis, Angle);
    TakeAxes(MeshBoneCoords[Bone], I.OrthonormalInverse());
}

void USkeletalMeshInstance::ProcessReachRequest(FLimbReach& Record)
{
    // Read before the record handles its request, because that step may change the very flags
    // tested here.
    const bool SwitchOn = (Record.ReachFlags & Reach_Pending) && (Record.ReachFlags & Reach_On);
    Record.ProcessReachRequest();
    FPawnLimbState State;
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (!SwitchOn || !Skeletal || !OwnerLimbState(State))
        return;
    const int32_t Indices[4] = {State.LeftHand, State.RightHand, State.LeftFoot, State.RightFoot};
    const int32_t Bones[4] = {NB_LHand, NB_RHand, NB_LToe0, NB_RToe0};
    for (int32_t I = 0; I < 4; ++I)
    {
        const int32_t Bone = Skeletal->Skeleton.NamedBoneIndex[Bones[I]];
        // A record shared by several limbs marks each of their bones. Bones missing from the
        // skeleton have a negative index and are skipped.
        if (Indices[I] == Record.RecordIndex && Bone >= 0 && Bone < BoneReachFlags.Num())
            BoneReachFlags[Bone] |= 1;
    }
}

void USkeletalMeshInstance::UpdateReachRecords(float DeltaTime)
{
    if (!ChannelOwnerIsPawn())
        return;
    for (FLimbReach& R : ReachRecords)
    {
        // Handled before the ramps, so changes the request makes to a weight are stepped in this
        // same update.
        ProcessReachRequest(R);
        StepWeightRamp(R.Weight, R.WeightStart, R.WeightTarget, R.WeightElapsed, R.WeightDuration, DeltaTime);
        // Weights under 0.0001 count as fully faded out. The Active bit is what
        // ComputeVerticalOffset later tests to see whether a foot takes part.
        if (R.Weight >= 0.0001f)
            R.ReachFlags |= Reach_Active;
        else
        {
            R.HandMode &= ~HandMode_KeepTargets;
            R.ReachFlags &= uint8_t(~Reach_Active);
        }
        // The second ramp runs on its own and does not affect the Active bit.
        StepWeightRamp(R.AuxWeight, R.AuxStart, R.AuxTarget, R.AuxElapsed, R.AuxDuration, DeltaTime);
    }
}

// ---------------------------------------------------------------------------
// Foot placement

void USkeletalMeshInstance::ComputeVerticalOffset()
{
    FPawnLimbState State;
    AActor* Owner = GetActor();
    if (!OwnerLimbState(State))
        return;
    // Without foot placement the wanted offset is zero, while the current one is only brought
    // within 30 units: 31.5 becomes 30 and 12 stays 12.
    if (!State.FootPlacement)
    {
        DesiredVerticalOffset = 0.0f;
        VerticalOffset = Clamp(VerticalOffset, -30.0f, 30.0f);
        return;
    }
    // Both feet need a valid record; otherwise the offsets keep their previous values.
    if (State.LeftFoot < 0 || State.RightFoot < 0 || State.LeftFoot >= ReachRecords.Num() ||
        State.RightFoot >= ReachRecords.Num())
        return;
    const FLimbReach& Left = ReachRecords[State.LeftFoot];
    const FLimbReach& Right = ReachRecords[State.RightFoot];
    float C = 0.0f;
    const FVector Zero;
    // A target of exactly zero marks a foot that has not been given one. If either foot is unset,
    // or neither is active, C stays 0 and the offset is led back towards zero at the end.
    const bool Unset = Left.TargetPoint == Zero || Right.TargetPoint == Zero;
    const bool AnyActive = (Left.ReachFlags & Reach_Active) || (Right.ReachFlags & Reach_Active);
    if (!Unset && AnyActive)
    {
        const float LocationZ = Owner->msPosition.Location.Z;
        // The bottom of the collision shape, the height from which both feet are measured.
        const float Base = LocationZ - State.CollisionHalfHeight;
        // The weight fades a foot's ground height in from the base: with base 60, ground 70 and
        // weight 0.5 the height is 65. At weight 0 the foot sits at the base and asks for no
        // offset.
        const float HL = (Left.GroundPoint.Z - Base) * Left.Weight + Base;
        const float HR = (Right.GroundPoint.Z - Base) * Right.Weight + Base;
        const float Low = HL < HR ? HL : HR;
        const float High = HL < HR ? HR : HL;
        const FFootRecord* Lower = RootNode->FootRecord(HL < HR ? 0 : 1);
        // Without a record the history is 1. Its two lowest bits differ, so it is treated below
        // like a contact that has just changed.
        const uint32_t H = Lower ? Lower->ContactHistory : 1u;
        USkeletalMeshInstance* SupportInstance = nullptr;
        if (State.Support && State.Support->msVisual.MeshInstance &&
            State.Support->msVisual.MeshInstance->IsA(USkeletalMeshInstance::StaticClass()))
            SupportInstance = static_cast<USkeletalMeshInstance*>(State.Support->msVisual.MeshInstance);
        const float Horizontal = std::sqrt(State.Movement.X * State.Movement.X + State.Movement.Y * State.Movement.Y);
        if (SupportInstance && !State.HoldsSupport)
        {
            FVector Root;
            SupportInstance->BoneLocation(0, Root, true);
            // On a skeletal support the height comes from that mesh's root bone: root at 120 and
            // floor contact at 130 give 120 - 116 = 4.
            C = Root.Z - (State.FloorContact.Z - 14.0f);
            // Makes the difference in the step limit at the end zero, so the offset follows the
            // support at once instead of by at most 10.
            PrevVerticalOffset = C;
        }
        else if (State.SlopeFlag && Horizontal * Horizontal > 225.0f)
        {
            // Horizontal is above 15 in this branch (225 is its square), so the division is
            // defined.
            const float A = std::atan(std::fabs(State.Movement.Z) / Horizontal);
            const bool Stepping = Left.ProbePoint.Z > HL || Right.ProbePoint.Z > HR;
            // Starts at the contact height plus the earlier offset. If the owner is straight above
            // the contact, D is 0 and this height is used as it is.
            float T = State.FloorContact.Z + PrevVerticalOffset;
            const FVector Along = Owner->msPosition.Location - State.FloorContact;
            const float D = std::sqrt(Along.X * Along.X + Along.Y * Along.Y);
            if (D != 0.0f)
            {
                // The height changes by the slope over the distance from the contact: movement of
                // 50 vertically and 100 horizontally over 20 units gives 10. Stepping raises it,
                // at most to the owner's location; otherwise it drops, but not below 40 above the
                // lower foot.
                if (Stepping)
                    T = std::fmin(T + D * std::tan(A), LocationZ);
                else
                    T = std::fmax(T - D * std::tan(A), Low + 40.0f);
            }
            // Only an intermediate value here: it is limited below to give C, which then replaces
            // it.
            DesiredVerticalOffset = T - LocationZ;
            float G = 0.0f, Margin = 7.0f;
            if (State.CrouchLike)
                G = (High - Base) * 0.5f;
            else
            {
                G = Low - Base;
                // Compares the two latest bits of the lower foot's contact history. When they
                // differ, the guide value rises by 2 and the allowed band is halved.
                if (((H >> 0) & 1u) != ((H >> 1) & 1u))
                {
                    G += 2.0f;
                    Margin = 3.5f;
                }
                else
                    G -= Stepping ? 5.0f : 2.0f;
            }
            // Keeps the slope estimate near what the feet say. If the lower foot is 6 above the
            // base, with no stepping and unchanged contact, G is 4 and the band runs from -3 to
            // 11, so a wish of 15 becomes 11.
            C = Clamp(DesiredVerticalOffset, G - Margin, G + Margin);
        }
        else
            C = State.CrouchLike ? (High - Base) * 0.5f : Low - Base;
    }
    DesiredVerticalOffset = C;
    // Limits the change to 10 from the previous offset so the body does not jump: from 0 with a
    // wish of 25 the result is 10.
    VerticalOffset = PrevVerticalOffset + Clamp(C - PrevVerticalOffset, -10.0f, 10.0f);
    VerticalOffset = Clamp(VerticalOffset, -VerticalOffsetLimit, VerticalOffsetLimit);
}

void USkeletalMeshInstance::ApplyLegReach()
{
    FPawnLimbState State;
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (!Skeletal || !OwnerLimbState(State) || !State.FootPlacement)
        return;
    const int32_t* Named = Skeletal->Skeleton.NamedBoneIndex;
    const struct
    {
        int32_t Record;
        int32_t Thigh, Calf, Foot, Toe;
    } Legs[2] = {{State.LeftFoot, NB_LThigh, NB_LCalf, NB_LFoot, NB_LToe0},
                 {State.RightFoot, NB_RThigh, NB_RCalf, NB_RFoot, NB_RToe0}};
    for (const auto& Leg : Legs)
    {
        if (Leg.Record < 0 || Leg.Record >= ReachRecords.Num())
            continue;
        // Each leg must be applied before the next is solved, since both use the same Reach
        // members.
        SolveLimbReach(ReachRecords[Leg.Record], ReachMethodBend | ReachBendInTargetPlane);
        const int32_t Thigh = Named[Leg.Thigh], Calf = Named[Leg.Calf], Foot = Named[Leg.Foot], Toe = Named[Leg.Toe];
        // An angle of exactly zero means there is nothing to apply, and the leg keeps its animated
        // pose.
        if (ReachAngle1 == 0.0f || Thigh < 0 || Calf < 0 || Foot < 0)
            continue;
        RotateBoneAxes(Thigh, ReachAxis1, -ReachAngle1);
        RotateBoneAxes(Calf, ReachAxis2, -ReachAngle2);
        // The rotations left the joints where they were, so knee and ankle are moved to the solved
        // points. The foot's own axes are not touched, so it keeps its orientation.
        MeshBoneCoords[Calf].Origin = ReachMidPoint;
        MeshBoneCoords[Foot].Origin = ReachEndPoint;
        // The toe is rebuilt from its local frame because its parent chain has just moved. Index 0
        // is excluded since the root has no parent.
        if (Toe > 0 && Toe < MeshBoneCoords.Num())
            MeshBoneCoords[Toe] =
                LocalCoords[Toe].Concatenate(MeshBoneCoords[Skeletal->Skeleton.SkeletonBones[Toe].ParentIndex]);
    }
}

void USkeletalMeshInstance::ApplyArmReach(int32_t Bone, const FCoords& Local)
{
    FPawnLimbState State;
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (!Skeletal || !OwnerLimbState(State))
        return;
    const FSkeleton& Skeleton = Skeletal->Skeleton;
    const int32_t* Named = Skeleton.NamedBoneIndex;
    // Bones other than the two hands return here without any change, so this may be called for any
    // bone.
    const bool Right = Bone == Named[NB_RHand];
    if (!Right && Bone != Named[NB_LHand])
        return;
    const int32_t Record = Right ? State.RightHand : State.LeftHand;
    const int32_t Upper = Named[Right ? NB_RUpperArm : NB_LUpperArm];
    const int32_t Fore = Named[Right ? NB_RForeArm : NB_LForeArm];
    const int32_t ArmRoll = Named[Right ? NB_RArmRoll : NB_LArmRoll];
    const int32_t ForeRoll = Named[Right ? NB_RForeArmRoll : NB_LForeArmRoll];
    // Also catches a skeleton without a named hand, where a negative Bone would match the missing
    // index above.
    if (Record < 0 || Record >= ReachRecords.Num() || Upper < 0 || Fore < 0 || Bone < 0)
        return;
    FLimbReach& Reach = ReachRecords[Record];
    // The optional hook updates the hand's target and must run before the solve that uses it.
    if (GPawnLimbHooks)
        GPawnLimbHooks->RefreshHandReachTarget(GetActor(), Reach);
    // Arms may stretch to reach the target, an option the legs are not given.
    SolveLimbReach(Reach, ReachMethodBend | ReachStretch);
    if (ReachAngle1 == 0.0f)
        return;
    RotateBoneAxes(Upper, ReachAxis1, -ReachAngle1);
    RotateBoneAxes(Fore, ReachAxis2, -ReachAngle2);
    MeshBoneCoords[Fore].Origin = ReachMidPoint;
    MeshBoneCoords[Bone].Origin = ReachEndPoint;
    // The roll bones follow their segments, on the segment at their reference distance.
    auto PlaceRoll = [&](int32_t Roll, int32_t From, const FVector& To)
    {
        if (Roll < 0 || Roll >= MeshBoneCoords.Num())
            return;
        TakeAxes(MeshBoneCoords[Roll], MeshBoneCoords[From]);
        const FVector& Start = MeshBoneCoords[From].Origin;
        // Uses the segment's direction with the roll bone's reference length: with a length of 12
        // on a 30-unit segment, it sits 12 units from the start.
        MeshBoneCoords[Roll].Origin = Start + Unit(To - Start) * Skeleton.SkeletonBones[Roll].Offset.Length();
    };
    // Both calls rely on the rotated axes and the new forearm origin, so they follow the steps
    // above.
    PlaceRoll(ArmRoll, Upper, MeshBoneCoords[Fore].Origin);
    PlaceRoll(ForeRoll, Fore, ReachEndPoint);
    // Rebuilds the whole hand from its local frame, replacing the origin set above. It comes last
    // because the hand's parent must already have its final frame.
    MeshBoneCoords[Bone] = Local.Concatenate(MeshBoneCoords[Skeleton.SkeletonBones[Bone].ParentIndex]);
}
