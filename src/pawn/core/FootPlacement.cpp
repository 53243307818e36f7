/*
 * Corrects where a pawn's feet and hands are held, writing targets for its limb controllers. For
 * each foot PlaceFoot predicts the landing, measures the animated ankle and sole, and then takes
 * one of three paths: standing, swinging or planted. The path yields a world ankle position W,
 * from which the offset for the controller is made. The foot's reach record carries the last
 * target, the step's start and the smoothing state into the next update, so the old values must be
 * read before the end of PlaceFoot replaces them. UpdateHandPlacement does simpler work,
 * refreshing the offset to a stored world target or clearing it.
 */
#include "pawn/core/FootPlacement.h"

#include "core/math/Rotator.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnLimbs.h"
#include "pawn/core/PawnMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// Lookahead flags of a foot: it swings (follows its animation), its step starts.
constexpr uint32_t FootSwinging = 0x1;
constexpr uint32_t FootStepStart = 0x2;
// A predicted landing further ahead than this (seconds) is not trusted.
constexpr float MaxLookahead = 100.0f;
// Per update a standing or swinging foot moves at most this far up or down.
constexpr float FootEase = 5.0f;
// Ground further than this from the bottom of the body is not the foot's.
constexpr float StandingReach = 48.0f;
// The step detector's horizontal offset (squared) that counts as steps.
constexpr float StepsSquared = 225.0f;
constexpr float MovingSpeed = 2.0f;
// A swinging foot's smoothed position keeps within this of the animation's.
constexpr float SmoothingSpan = 10.0f;
constexpr float SmoothingStart = 3.0f;
constexpr float SmoothingRate = 0.02f;
constexpr uint32_t SecondHand = 0x8;
constexpr uint32_t FirstHand = 0x4;

// The placement state a foot keeps in its reach record between updates.
struct FootState
{
    static float& RestHeight(FLimbReach& R) { return R.TargetScalar; }
    // The spaces differ: LastReference and Smoothed are mesh-space points, while StepStart, Heel
    // and Toe are in the world.
    static FVector& LastReference(FLimbReach& R) { return R.LimbPointA; }
    static FVector& Smoothed(FLimbReach& R) { return R.LimbPointB; }
    static FVector& StepStart(FLimbReach& R) { return R.LimbPointC; }
    static FVector& Heel(FLimbReach& R) { return R.ProbePoint; }
    static FVector& Toe(FLimbReach& R) { return R.LimbPointD; }
    // The amount is a float kept bit for bit in an integer word. Reading or writing that word as a
    // number would give a different value, so use this pair of accessors.
    static float Amount(const FLimbReach& R) { return std::bit_cast<float>(R.LimbWord1); }
    static void SetAmount(FLimbReach& R, float A) { R.LimbWord1 = std::bit_cast<uint32_t>(A); }
};

bool IsZero(const FVector& V)
{
    return V.X == 0.0f && V.Y == 0.0f && V.Z == 0.0f;
}

float Horizontal(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}

// Mesh space to world and back, with the instance's frame of this update.
struct FMeshFrame
{
    explicit FMeshFrame(const USkeletalMeshInstance& Instance)
        : ToWorld(Instance.MeshCoords), ToMesh(Instance.MeshCoords.Inverted())
    {
    }
    FVector World(const FVector& MeshPoint) const { return TransformPointByCoords(ToWorld, MeshPoint); }
    FVector Mesh(const FVector& WorldPoint) const { return TransformPointByCoords(ToMesh, WorldPoint); }
    FVector MeshDirection(const FVector& WorldVector) const { return TransformVectorByCoords(ToMesh, WorldVector); }
    FCoords ToWorld, ToMesh;
};

// The lookahead flags the channels' foot record gives: a foot swings while
// its next event is the touch-down; a step starts when that changed.
uint32_t LookaheadFlags(const FFootRecord& L)
{
    // Bit 0 is the present contact and bit 1 the one before. History 01 gives a step start without
    // swinging, 10 gives both flags, 00 swinging alone and 11 neither.
    const uint32_t H = L.ContactHistory;
    uint32_t Flags = (H & 1u) ? 0u : FootSwinging;
    if (((H >> 1) ^ H) & 1u)
        Flags |= FootStepStart;
    return Flags;
}

// From 100 towards 112 the height goes to 105, 110 and then 112. The limit holds per update,
// whatever time the update covers.
float EaseToward(float From, float To)
{
    return From + std::clamp(To - From, -FootEase, FootEase);
}

void Predict(APawn& Pawn, FLimbReach& R, const FFootRecord& L, const FMeshFrame& Frame)
{
    const float T = L.TimeToGround;
    // Written as a negated range so that a NaN time is refused as well. On this return Heel and
    // Toe keep their earlier values.
    if (!(T >= 0.0f && T < MaxLookahead))
        return;
    const FVector V = EffectiveVelocity(Pawn);
    const FVector Dir = RotatorToDirection(Pawn.msPosition.Rotation);
    FVector Forward;
    float Frac = 0.0f;
    const float Speed = V.Length();
    if (Speed > 0.01f)
    {
        // Only the part of the velocity along the facing counts. Facing X with velocity (300, 400,
        // 0), Along is 300 and Speed 500, so Frac is 0.6 and the landing half a second ahead moves
        // 150 forward. Moving straight sideways, Frac is 0.
        const float Along = V | Dir;
        Forward = Dir * Along;
        Frac = std::fabs(Along) / Speed;
    }
    const FVector& HeelOffset = L.SolePoint;
    const FVector& ToeOffset = L.ToePoint;
    const float Stride = Pawn.StrideScale;
    FVector& Heel = FootState::Heel(R);
    FVector& Toe = FootState::Toe(R);
    Heel = Frame.World(FVector(HeelOffset.X * Frac, HeelOffset.Y * Stride * Frac, HeelOffset.Z)) + Forward * T;
    Toe = Frame.World(FVector(ToeOffset.X * Frac, (Stride - 1.0f) * HeelOffset.Y + ToeOffset.Y * Stride * Frac,
                              ToeOffset.Z)) +
          Forward * T;
    FVector Contact, Normal;
    if (TraceFootGround(Pawn, Heel, Toe, Contact, Normal))
    {
        // Heel and toe rise or fall together, so the foot keeps its pitch and its lower point
        // meets the ground: heel 10, toe 14 and contact 12 become 12 and 16. If the trace finds
        // nothing, the predicted heights stay.
        const float Lift = Contact.Z - std::min(Heel.Z, Toe.Z);
        Heel.Z += Lift;
        Toe.Z += Lift;
    }
}

// The foot's reach record and the lookahead entry of its side.
FLimbReach* FootRecord(USkeletalMeshInstance* Instance, int32_t Index)
{
    // An index outside the records, such as a negative one, or a record that is not active gives
    // null, and PlaceFoot then leaves the foot alone.
    if (!Instance || Index < 0 || Index >= Instance->ReachRecords.Num())
        return nullptr;
    FLimbReach& R = Instance->ReachRecords[Index];
    return (R.ReachFlags & Reach_Active) ? &R : nullptr;
}
} // namespace

void SetFootRestHeight(FLimbReach& Record, float Height)
{
    FootState::RestHeight(Record) = Height;
}

void PlaceFoot(APawn& Pawn, int32_t Index)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(&Pawn);
    FLimbReach* Found = FootRecord(Instance, Index);
    const USkeletalMesh* Skeletal = Instance ? Instance->GetSkeletalMesh() : nullptr;
    if (!Found || !Skeletal)
        return;
    FLimbReach& R = *Found;
    // Any index other than FootControllers[0] is taken as the right foot.
    const int32_t Side = Index == Pawn.FootControllers[0] ? 0 : 1;
    const int32_t Bone = Skeletal->Skeleton.NamedBoneIndex[Side == 0 ? NB_LFoot : NB_RFoot];
    if (Bone < 0 || Bone >= Instance->MeshBoneCoords.Num())
        return;
    const FMeshFrame Frame(*Instance);
    const FFootRecord* L = Instance->RootNode ? Instance->RootNode->FootRecord(Side) : nullptr;

    // 1. Where the foot will land.
    const uint32_t Flags = L ? LookaheadFlags(*L) : FootSwinging;
    if (L)
        Predict(Pawn, R, *L, Frame);
    // GroundPoint still belongs to the previous update. It is copied throughout the swing and once
    // more at a step start, then left alone, so a planted foot remembers where its step began.
    if (Flags & (FootSwinging | FootStepStart))
        FootState::StepStart(R) = R.GroundPoint;

    // 2. The ankle (reference bone) and the sole under it.
    const FCoords& F = Instance->MeshBoneCoords[Bone];
    const FVector Am = F.Origin;
    const FVector A = Frame.World(Am);
    const FVector Sole = FootSoleOffset();
    // The sole offset is projected on the bone's axes before it is added to the ankle, so the sole
    // point turns with the foot.
    const FVector S = Frame.World(Am + FVector(Sole | F.XAxis, Sole | F.YAxis, Sole | F.ZAxis));
    // How high the animation holds the ankle above its rest height. With Am.Z -80 and a rest
    // height of -88, H is 8, and ground at 100 puts the ankle at 108.
    const float H = Am.Z - FootState::RestHeight(R);
    const float GroundZ = Pawn.msPosition.Location.Z - Pawn.CollisionCylinder.CollisionHeight;
    const bool OnSteps = (Pawn.PawnFlags & PawnFlag_ProbablyOnSteps) &&
                         Pawn.StepVector.X * Pawn.StepVector.X + Pawn.StepVector.Y * Pawn.StepVector.Y > StepsSquared;
    const bool Moving = Horizontal(EffectiveVelocity(Pawn)) > MovingSpeed;
    const FVector SpreadRef = Frame.World(FVector(Am.X, Am.Y * Pawn.StrideScale, Am.Z));

    // 3.
    if (IsZero(R.TargetPoint))
        R.TargetPoint = A;
    FVector W = A;
    FVector Contact, Normal;
    if (!Moving)
    {
        // 4. Standing: ease onto the ground under the sole.
        if (TraceFootGround(Pawn, A, S, Contact, Normal) && std::fabs(Contact.Z - GroundZ) < StandingReach)
            W.Z = EaseToward(R.TargetPoint.Z, Contact.Z + H);
        else
        {
            // With no usable ground the foot drops to the other foot's stored Heel height if that
            // is lower, and never rises to it. A zero Heel counts as unset.
            const int32_t Other = Pawn.FootControllers[Side == 0 ? 1 : 0];
            if (Other >= 0 && Other < Instance->ReachRecords.Num())
            {
                const FVector& OtherHeel = FootState::Heel(Instance->ReachRecords[Other]);
                if (W.Z > OtherHeel.Z && !IsZero(OtherHeel))
                    W.Z = OtherHeel.Z;
            }
        }
        FootState::Heel(R) = W;
    }
    else if (Flags & FootSwinging)
    {
        // 5. Swinging: follow the animation over the ground ahead.
        if (OnSteps || (R.LimbBits & FootSmoothingBit))
        {
            // The first update of a swing holds the last target, so the foot leaves from where it
            // stood. On steps later updates take the widened ankle and set the smoothing bit,
            // which keeps this branch in use after the steps end.
            if (Flags & FootStepStart)
                W = R.TargetPoint;
            else if (OnSteps)
            {
                W = SpreadRef;
                R.LimbBits |= FootSmoothingBit;
            }
            FVector Smoothed = Frame.Mesh(W);
            // In mesh space, with Am.X at 20, a point at 45 is brought back to 30. The result is
            // stored in mesh space, so it travels with the pawn.
            Smoothed.X = std::clamp(Smoothed.X, Am.X - SmoothingSpan, Am.X + SmoothingSpan);
            FootState::Smoothed(R) = Smoothed;
            W = Frame.World(Smoothed);
        }
        // The ankle-to-sole vector is moved to W, so the ground is sought under the corrected foot
        // and not under the animated one.
        if (TraceFootGround(Pawn, W, W + (S - A), Contact, Normal))
            W.Z = EaseToward(R.TargetPoint.Z, Contact.Z + H);
    }
    else
    {
        // 6. Planted.
        if (R.LimbBits & FootSmoothingBit)
        {
            FVector P = Am;
            if (OnSteps)
                P.Y *= Pawn.StrideScale;
            const FVector& Last = FootState::LastReference(R);
            // The foot's mesh Y travel since the last update. LastReference was stored with the
            // same widening whenever the pawn moved on steps, so the two values are comparable
            // there.
            const float D = P.Y - Last.Y;
            float Amount = FootState::Amount(R);
            if (Flags & FootStepStart)
                Amount = SmoothingStart;
            else if (Amount > 0.0f)
                Amount += std::fabs(D);
            if (Amount != 0.0f)
            {
                const FVector& Smoothed = FootState::Smoothed(R);
                // The blend is driven by travel, not time: it starts at 3 * 0.02 = 0.06 and is
                // complete when Amount reaches 50, after 47 more units.
                const float Fraction = std::clamp(Amount * SmoothingRate, 0.0f, 1.0f);
                P.X = Smoothed.X + Fraction * (P.X - Smoothed.X);
                // At Fraction 1 this gives Last.Y + D, which is P.Y itself, so the foot joins the
                // animation without a jump when the smoothing bit is cleared.
                P.Y = Smoothed.Y + Fraction * (Last.Y - Smoothed.Y) + D;
                if (Fraction >= 1.0f)
                {
                    Amount = 0.0f;
                    R.LimbBits &= ~FootSmoothingBit;
                }
            }
            FootState::SetAmount(R, Amount);
            W = Frame.World(P);
            // Smoothing settles only the horizontal place. The height stays at the last target
            // until the step below finds ground.
            W.Z = R.TargetPoint.Z;
        }
        else if (OnSteps)
        {
            W = SpreadRef;
            W.Z = R.TargetPoint.Z;
        }
        FVector& Heel = FootState::Heel(R);
        if (!IsZero(Heel))
        {
            FVector& Start = FootState::StepStart(R);
            if (IsZero(Start))
                Start = R.TargetPoint;
            if (TraceFootGround(Pawn, Heel, FootState::Toe(R), Contact, Normal))
            {
                Heel.Z = Contact.Z;
                const float StepLength = Horizontal(Heel - Start);
                const float Left = Horizontal(W - Heel);
                // Up or level: the new height by the middle of the step; down:
                // the old one for its first half; a slope: evenly throughout.
                float N = StepLength, D = StepLength * 0.5f;
                if (Pawn.PawnFlags & PawnFlag_OnSlope)
                    D = StepLength;
                else if (Start.Z > Contact.Z)
                    N = StepLength * 0.5f;
                // For a step of 40 with 30 left, going up gives 0.5, going down 0 and a slope
                // 0.25; with 10 left they give 1, 0.5 and 0.75. A step without length counts as
                // finished, which also avoids dividing by zero.
                const float Progress = D != 0.0f ? std::clamp((N - Left) / D, 0.0f, 1.0f) : 1.0f;
                W.Z = Start.Z + (Contact.Z - Start.Z) * Progress + H;
            }
        }
    }

    // 7.
    R.TargetOffset = Frame.MeshDirection(W - A);
    R.TargetPoint = W;
    R.GroundPoint = FVector(W.X, W.Y, W.Z - H);
    FVector Reference = Am;
    if (Moving && OnSteps)
        Reference.Y *= Pawn.StrideScale;
    FootState::LastReference(R) = Reference;
}

void UpdateFootPlacement(APawn& Pawn)
{
    // The left foot goes first, so a standing right foot that finds no ground reads the left one's
    // Heel from this update, while the left reads the right one's from the update before.
    PlaceFoot(Pawn, Pawn.FootControllers[0]);
    PlaceFoot(Pawn, Pawn.FootControllers[1]);
}

void UpdateHandPlacement(APawn& Pawn, uint32_t HandFlags)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(&Pawn);
    const USkeletalMesh* Skeletal = Instance ? Instance->GetSkeletalMesh() : nullptr;
    if (!Skeletal)
        return;
    auto KeepWorldTarget = [&](int32_t Index, int32_t NamedBone)
    {
        FVector Target, Offset, Ground, Hand;
        if (!GetBoneControllerTarget(&Pawn, Index, Target, Offset, Ground))
            return;
        if (!Instance->BoneLocation(Skeletal->Skeleton.NamedBoneIndex[NamedBone], Hand, false))
            return;
        const FMeshFrame Frame(*Instance);
        // The world target and ground point go back unchanged; only the offset is made anew, from
        // where the animation has now put the hand. The old Offset is read but not used.
        SetBoneControllerTarget(&Pawn, Index, Frame.MeshDirection(Target - Hand), Target, Ground);
    };
    // The hands differ: without HandMode_KeepTargets the right hand's target is cleared, while the
    // left hand's is left untouched.
    if (HandFlags & SecondHand)
    {
        if (HandFlags & HandMode_KeepTargets)
            KeepWorldTarget(Pawn.HandControllers[1], NB_RHand);
        else
            SetBoneControllerTarget(&Pawn, Pawn.HandControllers[1], FVector(), FVector(), FVector());
    }
    if ((HandFlags & FirstHand) && (HandFlags & HandMode_KeepTargets))
        KeepWorldTarget(Pawn.HandControllers[0], NB_LHand);
}
