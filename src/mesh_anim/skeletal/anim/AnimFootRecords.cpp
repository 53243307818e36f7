// Foot records of the channels: when each foot of a sequence touches down and
// lifts off, how long until it does at the channel's rate, and where the toe
// and sole are at the touch-down; groups blend their slots' records.

#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"

#include <cmath>
#include <vector>

namespace
{
// Wraps by a single turn, so the input must be above -1: -0.3 becomes 0.7, while 0.4 stays as it
// is.
float Fraction(float X)
{
    return X < 0.0f ? X + 1.0f : X;
}

FVector Lerp(const FVector& A, const FVector& B, float W)
{
    return A + (B - A) * W;
}

// Record 0 is the left foot and any other index the right, which must match the order in which
// CollectFootRecords appends them.
void FootBoneNames(int32_t Record, FName& Toe, FName& Foot)
{
    Toe = FName(Record == 0 ? u"L_Toe0" : u"R_Toe0");
    Foot = FName(Record == 0 ? u"L_Foot" : u"R_Foot");
}
} // namespace

// Works out where a bone is at any moment of the sequence without touching the channel's pose. The
// result is relative to the skeleton's own space, and a missing skeleton, chunk or bone yields
// UnitCoords, so callers then see an origin of zero rather than an error.
FCoords FAnimSequenceChannel::BoneCoordsAtTime(float AtPosition, FName BoneName) const
{
    const FSkeleton* Skeleton = Instance ? Instance->ChannelSkeleton() : nullptr;
    const FCompressedMotionChunk* Chunk = Sequence && Instance ? Instance->ChannelMotionChunk(Sequence->Name) : nullptr;
    if (!Skeleton || !Chunk)
        return UnitCoords;
    const int32_t Bone = Skeleton->FindBone(BoneName);
    if (Bone < 0 || Bone >= Skeleton->SkeletonBones.Num())
        return UnitCoords;
    // A reversed channel mirrors the position before it is scaled to chunk time: with MirrorEnd()
    // at 1 and a duration of 2, position 0.25 samples at 1.5.
    const float Time = (IsReversed() ? MirrorEnd() - AtPosition : AtPosition) * Chunk->ChunkDuration;
    const std::span<const int32_t> Map = Instance->ChannelBoneToTrack();
    // The chain from the bone up to the root, composed from the root down.
    std::vector<int32_t> Chain;
    for (int32_t B = Bone;; B = Skeleton->SkeletonBones[B].ParentIndex)
    {
        Chain.push_back(B);
        // Bone 0 is the root and ends the climb. The size test bounds the walk, so parent indices
        // that form a loop cannot keep it running.
        if (B == 0 || int32_t(Chain.size()) > Skeleton->SkeletonBones.Num())
            break;
    }
    FCoords Result = UnitCoords;
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
    {
        const int32_t B = *It;
        const int32_t Track = B < int32_t(Map.size()) ? Map[size_t(B)] : -1;
        // The skeleton's reference rotation and offset are the fallback: a bone beyond the map, or
        // one without a valid track in this chunk, keeps them.
        FQuat Rot = Skeleton->SkeletonBones[B].Rotation;
        FVector Pos = Skeleton->SkeletonBones[B].Offset;
        if (Track >= 0 && Track < Chunk->NumTracks())
            Chunk->SampleBone(Track, Time, Rot, Pos, false);
        const FCoords Local = QuatToCoordsAt(Rot, Pos);
        // The root comes first and has no parent to join; each later bone is placed in the frame
        // built so far, so the order from root to bone matters.
        Result = It == Chain.rbegin() ? Local : Local.Concatenate(Result);
    }
    return Result;
}

void FAnimSequenceChannel::UpdatePoints(FFootRecord& Record, FName Toe, FName Foot, float AtPosition) const
{
    Record.ToePoint = BoneCoordsAtTime(AtPosition, Toe).Origin;
    const FCoords F = BoneCoordsAtTime(AtPosition, Foot);
    const FVector Sole = FootSoleOffset();
    // The sole offset is given relative to the foot bone. Its dot products with the three axes
    // turn it before the foot's origin is added; with unit axes it is added unchanged.
    Record.SolePoint = F.Origin + FVector(Sole | F.XAxis, Sole | F.YAxis, Sole | F.ZAxis);
}

// Appends without emptying the list first, so left and right land at indices 0 and 1 only when
// FootRecords starts out empty.
void FAnimSequenceChannel::CollectFootRecords()
{
    if (!Sequence || !Instance || !Instance->ChannelOwnerIsPawn())
        return;
    // A side's pair sits at Side * 2 and Side * 2 + 1, and -1 marks a moment no notify supplied.
    float Times[4] = {-1.0f, -1.0f, -1.0f, -1.0f}; // left ground, left air, right ground, right air
    const char16_t* const Names[4] = {u"LFoot_OnGround", u"LFoot_OnAir", u"RFoot_OnGround", u"RFoot_OnAir"};
    int32_t Matches = 0;
    for (const FSequenceNotify& Entry : Sequence->Notifies)
    {
        if (!Entry.Notify)
            continue;
        const FName NotifyName = Instance->ChannelScriptNotifyName(Entry.Notify);
        if (NotifyName.IsNone())
            continue;
        for (int32_t I = 0; I < 4; ++I)
            if (NotifyName == FName(Names[I]))
            {
                // When a name occurs more than once, the last entry in the list wins.
                Times[I] = Entry.Time;
                ++Matches;
            }
    }
    // One matching notify is enough to create both records; without any, the channel takes no part
    // in foot blending.
    if (Matches == 0)
        return;
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        FFootRecord Record;
        Record.GroundTime = Times[Side * 2];
        Record.AirTime = Times[Side * 2 + 1];
        Record.PlayGroundTime = Record.PlayAirTime = 0.0f;
        FName Toe, Foot;
        FootBoneNames(Side, Toe, Foot);
        // BoneCoordsAtTime mirrors a reversed position again, so the two cancel and the pose is
        // sampled at the notify's own time: with MirrorEnd() at 1, a ground time of 0.3 becomes
        // 0.7 here and 0.3 again there.
        const float T = IsReversed() ? MirrorEnd() - Record.GroundTime : Record.GroundTime;
        UpdatePoints(Record, Toe, Foot, T);
        FootRecords.AddItem(Record);
    }
}

void FAnimSequenceChannel::EvaluateFootRecords()
{
    if (!Sequence || !Instance || !Instance->ChannelMotionChunk(Sequence->Name))
        return;
    const float Rate = GetRate();
    // D is the time one full pass takes at the current rate. A zero rate makes it 0, so both times
    // below become 0 and the contact bit is clear.
    const float D = Rate != 0.0f ? GetLength() / Rate : 0.0f;
    for (int32_t I = 0; I < FootRecords.Num() && I < 2; ++I)
    {
        FFootRecord& Record = FootRecords[I];
        FName Toe, Foot;
        FootBoneNames(I, Toe, Foot);
        UpdatePoints(Record, Toe, Foot, Record.PlayGroundTime);
        // A moment already passed counts towards the next loop: touch-down at 0.2, Position 0.9
        // and D 2 give -0.7, wrapped to 0.3, hence 0.6.
        Record.TimeToGround = Fraction(Record.PlayGroundTime - Position) * D;
        Record.TimeToAir = Fraction(Record.PlayAirTime - Position) * D;
        // The newest state goes into the lowest bit and is 1 while the foot is down, since
        // lift-off then comes before the next touch-down. With ground 0.2 and air 0.6, position
        // 0.4 leaves fractions 0.8 and 0.2, giving 1; position 0.7 leaves 0.5 and 0.9, giving 0.
        Record.ContactHistory = (Record.ContactHistory << 1) + (Record.TimeToGround > Record.TimeToAir ? 1u : 0u);
    }
}

void FAnimChannels::BlendFootRecords()
{
    int32_t Count = 0;
    for (FAnimChannel* C : Channels)
        if (C && C->Weight > 0.0f && C->FootRecords.Num() > Count)
            Count = C->FootRecords.Num();
    // Rebuilding only when the count changes lets ContactHistory and the toe and sole points carry
    // over from one update to the next.
    if (FootRecords.Num() != Count)
    {
        FootRecords.Empty(Count);
        FootRecords.AddZeroed(Count);
    }
    // The -1 also tells EvaluateFootRecords that no slot has contributed yet, so this method has
    // to run before it in every update.
    for (FFootRecord& Record : FootRecords)
        Record.PlayGroundTime = Record.PlayAirTime = Record.TimeToGround = Record.TimeToAir = -1.0f;
    for (int32_t I = 0; I < Count; ++I)
    {
        FFootRecord& Out = FootRecords[I];
        bool First = true;
        for (FAnimChannel* C : Channels)
        {
            if (!C || !(C->Weight > 0.0f) || I >= C->FootRecords.Num() || C->FootRecords[I].PlayGroundTime < 0.0f)
                continue;
            const FFootRecord& In = C->FootRecords[I];
            // The first contributor is taken whole whatever its weight, and later slots pull the
            // result towards themselves, so slot order matters: 0.2 from the first, then 0.6 at
            // weight 0.25, gives 0.3. A slot at full weight replaces what came before.
            if (First || C->Weight >= 1.0f)
            {
                Out.PlayGroundTime = In.PlayGroundTime;
                Out.PlayAirTime = In.PlayAirTime;
            }
            else
            {
                Out.PlayGroundTime += (In.PlayGroundTime - Out.PlayGroundTime) * C->Weight;
                Out.PlayAirTime += (In.PlayAirTime - Out.PlayAirTime) * C->Weight;
            }
            First = false;
        }
    }
    // The root pushes the blended times down: every channel then measures its
    // feet at the same touch-down moment.
    if (!Parent)
        for (int32_t I = 0; I < Count; ++I)
            for (FAnimChannel* C : Channels)
                if (C && C->Weight > 0.0f)
                    C->SetFootPair(I, FootRecords[I].PlayGroundTime, FootRecords[I].PlayAirTime);
}

void FAnimChannels::EvaluateFootRecords()
{
    // The slots go first because the merge below reads their fresh times and points; nested groups
    // are evaluated through the same call.
    for (FAnimChannel* C : Channels)
        if (C && C->Weight > 0.0f)
            C->EvaluateFootRecords();
    for (int32_t J = 0; J < FootRecords.Num(); ++J)
    {
        FFootRecord& Out = FootRecords[J];
        // Read before the loop overwrites the points, this is the toe-to-sole distance left by the
        // previous evaluation.
        const float PrevDistance = (Out.ToePoint - Out.SolePoint).Length();
        for (FAnimChannel* C : Channels)
        {
            if (!C || !(C->Weight > 0.0f) || J >= C->FootRecords.Num() || C->FootRecords[J].TimeToGround < 0.0f)
                continue;
            const FFootRecord& In = C->FootRecords[J];
            // The first contributor alone sets the times and shifts the history, so the history
            // gains at most one bit per call; later slots change only the points.
            if (Out.TimeToGround < 0.0f)
            {
                Out.TimeToGround = In.TimeToGround;
                Out.TimeToAir = In.TimeToAir;
                Out.ContactHistory = (Out.ContactHistory << 1) + (In.TimeToGround > In.TimeToAir ? 1u : 0u);
                Out.ToePoint = In.ToePoint;
                Out.SolePoint = In.SolePoint;
            }
            else if (C->Weight >= 1.0f)
            {
                Out.ToePoint = In.ToePoint;
                Out.SolePoint = In.SolePoint;
            }
            else
            {
                const float W = C->Weight;
                const FVector Toe = Lerp(Out.ToePoint, In.ToePoint, W);
                Out.SolePoint = Lerp(Out.SolePoint, In.SolePoint, W);
                const FVector Direction = Toe - Out.SolePoint;
                // Blending two points separately can shorten the distance between them, so the toe
                // is moved along the blended direction to keep the earlier distance. When toe and
                // sole nearly coincide there is no usable direction, and the plain blend avoids
                // dividing by almost zero.
                Out.ToePoint = Direction.SizeSquared() < 1e-8f
                                   ? Toe
                                   : Out.SolePoint + Direction * (PrevDistance / std::sqrt(Direction.SizeSquared()));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The physics channel

FAnimPhysicsChannel::FAnimPhysicsChannel(FAnimChannelHost* InInstance, FName InName)
    : FAnimChannel(ACK_Physics, InInstance, InName, PLAY_Immediate)
{
}

FAnimPhysicsChannel* FAnimPhysicsChannel::ConstructKind3(FAnimChannelHost* InInstance, FName InName)
{
    return new FAnimPhysicsChannel(InInstance, InName);
}

// Keeps PhysicsBones ascending and free of duplicates: adding 5 to 3, 7 gives 3, 5, 7, and adding
// 7 again changes nothing.
void FAnimPhysicsChannel::AddPhysicsBone(int32_t Bone)
{
    int32_t At = 0;
    while (At < PhysicsBones.Num() && PhysicsBones[At] < Bone)
        ++At;
    if (At < PhysicsBones.Num() && PhysicsBones[At] == Bone)
        return;
    PhysicsBones.Insert(At);
    PhysicsBones[At] = Bone;
}

// A negative level or depth means no limit, and 0 for both marks the named bone alone. Marks add
// to those already present; ClearBoneMarks empties them.
void FAnimPhysicsChannel::MarkBoneSubtree(FName BoneName, int32_t AncestorLevels, int32_t DescendantDepth)
{
    const FSkeleton* Skeleton = Instance ? Instance->ChannelSkeleton() : nullptr;
    if (!Skeleton)
        return;
    const int32_t Bone = Skeleton->FindBoneLinear(BoneName);
    if (Bone < 0)
        return;
    const int32_t Count = Skeleton->SkeletonBones.Num();
    AddPhysicsBone(Bone);
    const int32_t DepthLimit = DescendantDepth < 0 ? Count : DescendantDepth;
    std::vector<int32_t> Depth(size_t(Count), -1);
    Depth[size_t(Bone)] = 0;
    // A single forward pass is enough only because parents precede their children in the bone
    // array. With a depth limit of 1, a child gets depth 1 and is marked, while a grandchild fails
    // the test on its parent's depth.
    for (int32_t I = Bone + 1; I < Count; ++I)
    {
        const int32_t P = Skeleton->SkeletonBones[I].ParentIndex;
        if (P >= 0 && P < Count && Depth[size_t(P)] >= 0 && Depth[size_t(P)] < DepthLimit)
        {
            Depth[size_t(I)] = Depth[size_t(P)] + 1;
            AddPhysicsBone(I);
        }
    }
    const int32_t Levels = AncestorLevels < 0 ? Count : AncestorLevels;
    int32_t B = Bone;
    for (int32_t L = 0; L < Levels; ++L)
    {
        const int32_t P = Skeleton->SkeletonBones[B].ParentIndex;
        // A root that is its own parent, or has an index out of range, ends the climb before the
        // requested levels are used up.
        if (P == B || P < 0 || P >= Count)
            break;
        AddPhysicsBone(P);
        B = P;
    }
}

void FAnimPhysicsChannel::EvaluatePose()
{
    if (!IsPlaying() || !Instance)
        return;
    const FSkeleton* Skeleton = Instance->ChannelSkeleton();
    const int32_t Count = Skeleton ? Skeleton->SkeletonBones.Num() : 0;
    // The pose is cleared before the bodies are fetched, so without bodies no bone carries
    // BoneWritten. A channel that is not playing returns earlier and keeps its old pose.
    Pose.Empty(Count);
    Pose.AddZeroed(Count);
    TArray<FSimulatedBody> Bodies;
    if (!Skeleton || !Instance->ChannelSimulatedBodies(Bodies))
        return;
    static const FName ArmBones[4] = {FName(u"L_ForeArm"), FName(u"L_Hand"), FName(u"R_ForeArm"), FName(u"R_Hand")};
    for (const FSimulatedBody& Body : Bodies)
    {
        const int32_t B = Body.BoneIndex;
        if (Body.Skip || B < 0 || B >= Count || !PhysicsBones.ContainsItem(B))
            continue;
        const FSkeletonBone& Bone = Skeleton->SkeletonBones[B];
        const bool Arm = Bone.Name == ArmBones[0] || Bone.Name == ArmBones[1] || Bone.Name == ArmBones[2] ||
                         Bone.Name == ArmBones[3];
        FCoords Frame(ZeroVector, Body.XAxis, Body.YAxis, Body.ZAxis);
        // The body's axes are the columns of its rotation.
        Frame = Frame.OrthonormalInverse();
        FQuat Rotation = Frame.ToQuat();
        FBoneTransform& Out = Pose[B];
        // Forearms and hands keep the skeleton's offset and take only rotation from their body;
        // other bones take the body's origin too.
        Out.Translation = Arm ? Bone.Offset : Body.Origin;
        if (Arm)
        {
            // The twist is shared: the parent takes 60% of the roll.
            FRotator R = Rotation.ToRotator();
            // Angles are brought into the signed 16-bit range so that the percentages split the
            // short way round: a roll of 65000 becomes -536, giving the parent -321 and the bone
            // -214 instead of most of a turn.
            R.Pitch = int16_t(R.Pitch & 0xFFFF);
            R.Yaw = int16_t(R.Yaw & 0xFFFF);
            R.Roll = int16_t(R.Roll & 0xFFFF);
            const int32_t P = Bone.ParentIndex;
            if (P >= 0 && P < Count)
            {
                // The parent is written even when it is not in PhysicsBones. This replaces what an
                // earlier body wrote there, and a later body for the parent replaces this, so the
                // order of Bodies decides.
                FBoneTransform& ParentOut = Pose[P];
                ParentOut.Rotation = FRotator(0, 0, R.Roll * 60 / 100).ToQuatSimple();
                ParentOut.Translation = Skeleton->SkeletonBones[P].Offset;
                ParentOut.Flags |= BoneWritten;
            }
            Rotation = FRotator(R.Pitch, R.Yaw, R.Roll * 40 / 100).ToQuatSimple();
        }
        Out.Rotation = Rotation;
        Out.Flags |= BoneWritten;
    }
}
