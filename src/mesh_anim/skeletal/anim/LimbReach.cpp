/*
 * Switches a limb's reach on and off and works out how far its two segments must turn to bring the
 * end joint to a target. RequestReach only marks a request, and ProcessReachRequest later turns it
 * into flags and a weight, at once or as a timed blend. SolveLimbReach changes nothing in the
 * record: it reads the chain lengths, offset and weight, picks a goal the limb can reach, and
 * writes axes, angles and joint positions to the result. The chain must be built beforehand, from
 * the upper joint to the end joint.
 */
#include "mesh_anim/skeletal/anim/LimbReach.h"

#include <cmath>
#include <numbers>

namespace
{
FVector Unit(const FVector& V)
{
    // A vector too short to normalise is returned unchanged, not as zero. UnitOrZero is for places
    // where a leftover short vector would matter.
    const float SizeSquared = V | V;
    return SizeSquared >= 1e-8f ? V / std::sqrt(SizeSquared) : V;
}

FVector UnitOrZero(const FVector& V)
{
    const float SizeSquared = V | V;
    return SizeSquared >= 1e-8f ? V / std::sqrt(SizeSquared) : ZeroVector;
}

float Length(const FVector& V)
{
    return std::sqrt(V | V);
}
} // namespace

float ReachAcos(float X)
{
    if (X < -1.0f)
        return std::numbers::pi_v<float>;
    // Written as a negation so that NaN, which fails every comparison, is caught here too and does
    // not reach acos.
    if (!(X < 1.0f))
        return 0.0f;
    return std::acos(X);
}

FVector RotateAboutAxis(const FVector& V, const FVector& K, float A)
{
    const float C = std::cos(A);
    const float S = std::sin(A);
    // Splits V into its parts along and across K and turns only the part across, so K must have
    // unit length. Turning X about Z by 90 degrees leaves only K ^ V, which is Y.
    return V * C + (K ^ V) * S + K * ((K | V) * (1.0f - C));
}

// Clears the run state but keeps Chain, so the limb need not be built again.
void FLimbReach::Reset()
{
    ReachFlags = 0;
    BlendTime = 0.0f;
    Slack = 0.0f;
    ReachParams[0] = 0.0f;
    HandMode = 0;
    Weight = WeightStart = WeightTarget = WeightDuration = WeightElapsed = 0.0f;
    AuxWeight = AuxStart = AuxTarget = AuxDuration = AuxElapsed = 0.0f;
    TargetScalar = 0.0f;
    LimbWord0 = LimbWord1 = 0;
    LimbBits &= ~7u;
    TargetOffset = TargetPoint = GroundPoint = ZeroVector;
    LimbPointA = LimbPointB = LimbPointC = ProbePoint = LimbPointD = ZeroVector;
}

void FLimbReach::SetTargets(const FVector& Offset, const FVector& Point, const FVector& Ground)
{
    TargetOffset = Offset;
    TargetPoint = Point;
    GroundPoint = Ground;
}

void FLimbReach::AddChainBoneIndex(const FSkeleton& Skeleton, int32_t Bone, int32_t ExtraBone)
{
    const int32_t Bones = Skeleton.SkeletonBones.Num();
    if (Bone < 0 || Bone >= Bones)
        return;
    if (Chain.Num() > 0)
    {
        // A link's length is known only once the next joint is added. Adding three bones whose
        // second and third offsets are 40 and 42 long leaves lengths 40, 42 and 0.
        float Length = ::Length(Skeleton.SkeletonBones[Bone].Offset);
        if (ExtraBone >= 0 && ExtraBone < Bones)
            Length += ::Length(Skeleton.SkeletonBones[ExtraBone].Offset);
        Chain.Last().Length = Length;
    }
    Chain.AddItem(FLimbReachLink{Bone, 0.0f});
}

void FLimbReach::RequestReach(bool Enable, uint8_t Index, float InBlendTime)
{
    // Repeating an enable on an active limb is ignored, since going on would zero its targets in
    // the middle of a reach. If a request is still pending, the newer one replaces it.
    if (Enable && (ReachFlags & Reach_Active) && !(ReachFlags & Reach_Pending))
        return;
    ReachFlags |= Reach_Pending;
    if (Enable)
    {
        ReachFlags |= Reach_On;
        TargetOffset = TargetPoint = GroundPoint = ZeroVector;
        LimbPointA = LimbPointB = LimbPointC = ProbePoint = LimbPointD = ZeroVector;
        LimbBits &= ~7u;
        LimbWord1 = LimbWord2 = 0;
    }
    else
        ReachFlags &= uint8_t(~Reach_On);
    BlendTime = InBlendTime;
    RecordIndex = Index;
}

void FLimbReach::ClearTargets()
{
    TargetOffset = TargetPoint = GroundPoint = ZeroVector;
    TargetScalar = 0.0f;
}

void FLimbReach::StartWeightBlend(float Target, float Duration, bool Force)
{
    // Without Force, a blend starts only when none is timed and the weight differs from Target. It
    // starts from the current weight, so the limb does not jump.
    if (Force || (WeightDuration == 0.0f && Weight != Target))
    {
        WeightStart = Weight;
        WeightTarget = Target;
        WeightDuration = Duration;
        WeightElapsed = 0.0f;
    }
}

void FLimbReach::ProcessReachRequest()
{
    if (!(ReachFlags & Reach_Pending))
        return;
    ReachFlags &= uint8_t(~Reach_Pending);
    const bool Active = (ReachFlags & Reach_Active) != 0;
    if (!(ReachFlags & Reach_On))
    {
        if (BlendTime <= 1e-5f)
        {
            ReachFlags &= uint8_t(~Reach_Active);
            Weight = WeightTarget = 0.0f;
        }
        else if (Active)
            StartWeightBlend(0.0f, BlendTime, WeightTarget != 0.0f);
        else
            ClearTargets();
        return;
    }
    if (BlendTime <= 1e-5f)
    {
        if (!Active)
            ClearTargets();
        ReachFlags |= Reach_Active;
        Weight = WeightTarget = 1.0f;
    }
    else if (!Active)
    {
        StartWeightBlend(1.0f, BlendTime, WeightTarget != 1.0f);
        if (!(HandMode & HandMode_KeepTargets))
            ClearTargets();
    }
}

void SolveLimbReach(const FLimbReach& Record, std::span<const FCoords> Frames, float VerticalOffset, uint32_t Options,
                    FLimbReachResult& Out)
{
    // Every early return below relies on these values: zero angles tell the caller to leave the
    // limb alone.
    Out.Axis1 = Out.Axis2 = FVector(1.0f, 0.0f, 0.0f);
    Out.Angle1 = Out.Angle2 = 0.0f;
    if (!(Record.ReachFlags & Reach_Active) || Record.Chain.Num() <= 2)
        return;
    for (int32_t I = 0; I < 3; ++I)
        if (Record.Chain[I].Bone < 0 || size_t(Record.Chain[I].Bone) >= Frames.size())
            return;
    const FVector A = Frames[size_t(Record.Chain[0].Bone)].Origin;
    const FVector B = Frames[size_t(Record.Chain[1].Bone)].Origin;
    const FVector C = Frames[size_t(Record.Chain[2].Bone)].Origin;
    const float L0 = Record.Chain[0].Length;
    const float L1 = Record.Chain[1].Length;

    const FVector uAB = Unit(B - A), uAC = Unit(C - A), uBC = Unit(C - B);
    const float dAC = Length(C - A);
    const float Alpha = ReachAcos(uAB | uAC);

    FVector T = C + Record.TargetOffset;
    T.Z -= VerticalOffset;
    // Without stretch, the target is kept at least 5 units below the first joint.
    if (!(Options & ReachStretch) && T.Z > A.Z - 5.0f)
        T.Z = A.Z - 5.0f;

    const FVector V = T - A;
    const float D = Length(V);
    // Slack shortens the usable reach so the limb does not lock straight. Lengths 40 and 42 with a
    // slack of 2 give a reach of 80 and a nearest distance of 2.
    const float Reach = L0 + L1 - Record.Slack;
    const float DMin = std::fabs(L0 - L1);
    if (D >= Reach)
    {
        if (Options & ReachStretch)
        {
            // At least 0.1 is held back even without slack, because a fully straight limb has no
            // bend direction.
            const float S = Record.Slack <= 0.0f ? 0.1f : Record.Slack;
            T = A + UnitOrZero(V) * (L0 + L1 - S);
        }
        else
        {
            const float H2 = V.X * V.X + V.Y * V.Y;
            if (H2 > Reach * Reach)
                return;
            // Keeps the horizontal place and moves only the height onto the sphere of radius
            // Reach. With a reach of 80 and a horizontal distance of 48, Rise is sqrt(6400 - 2304)
            // = 64. If the horizontal distance alone is too long, no height helps and the solve
            // stops.
            const float Rise = std::sqrt(Reach * Reach - H2);
            T.Z = T.Z < A.Z ? A.Z - Rise : A.Z + Rise;
        }
    }
    else if (D <= DMin)
        return;

    // The weight blends the goal, not the angles: at 0 the end joint stays at C, at 1 it goes to
    // T.
    const FVector E = C + (T - C) * Record.Weight;

    if (Options & ReachMethodSwing)
    {
        const FVector N = Unit(uAC ^ uAB);
        Out.Axis1 = Out.Axis2 = N;
        // Puts the middle joint L1 away from the goal, towards where it is now. This fixes the
        // second segment's length but does not enforce L0 for the first.
        const FVector M = E + Unit(B - E) * L1;
        Out.Angle1 = Alpha - ReachAcos(Unit(M - A) | uAC);
        Out.Angle2 = ReachAcos(Unit(E - M) | uBC);
        Out.MidPoint = M;
        Out.EndPoint = E;
        return;
    }
    if (Options & ReachMethodPlane)
    {
        const FVector W = E - A;
        const float DT = Length(W);
        // Phi is the triangle's angle at A and Psi the one at the middle joint, by the law of
        // cosines. Lengths 40 and 40 with a goal 40 away give 60 degrees for both.
        const float Phi = ReachAcos((L0 * L0 + DT * DT - L1 * L1) / (2.0f * L0 * DT));
        const float Psi = ReachAcos((L0 * L0 + L1 * L1 - DT * DT) / (2.0f * L0 * L1));
        const FVector uAT = Unit(W);
        const FVector N = Unit(uAC ^ uAB);
        Out.Axis2 = N;
        const FVector P = A + RotateAboutAxis(uAT * L0, N, Phi);
        const FVector PlaneNormal = UnitOrZero((B - A) ^ (C - A));
        const float PlaneD = PlaneNormal | A;
        // PlaneNormal points opposite to N, so adding along N drops P onto the limb's original
        // plane.
        const FVector PPrime = P + N * ((PlaneNormal | P) - PlaneD);
        const float Gamma = ReachAcos(Unit(PPrime - A) | Unit(P - A));
        const FVector MPlus = A + RotateAboutAxis(Unit(P - A) * L0, uAC, Gamma);
        const FVector MMinus = A + RotateAboutAxis(Unit(P - A) * L0, uAC, -Gamma);
        // Gamma has no sign, so both turns about AC are tried and the one closer to that plane is
        // kept.
        const FVector M =
            std::fabs((PlaneNormal | MPlus) - PlaneD) > std::fabs((PlaneNormal | MMinus) - PlaneD) ? MMinus : MPlus;
        const float Psi0 = ReachAcos((L0 * L0 + L1 * L1 - dAC * dAC) / (2.0f * L0 * L1));
        const FVector uAM = Unit(M - A);
        const float Angle = ReachAcos(uAM | uAB);
        Out.Angle1 = (N | Unit(uAB ^ uAM)) > 0.0f ? -Angle : Angle;
        // The change in the middle joint's inner angle. A straight limb of 40 and 40 has 180
        // degrees, so a goal 40 away gives 180 - 60 = 120.
        Out.Angle2 = Psi0 - Psi;
        Out.MidPoint = M;
        Out.EndPoint = E;
        return;
    }
    if (!(Options & ReachMethodBend))
        return;

    const FVector W = E - A;
    const float DT = Length(W);
    const float Phi = ReachAcos((DT * DT + L0 * L0 - L1 * L1) / (2.0f * DT * L0));
    const FVector uAT = Unit(W);
    FVector M;
    if (Options & ReachBendInTargetPlane)
    {
        // When the target direction is within about 26 degrees of the first segment, their cross
        // product gets short and unsteady, so the limb's own plane supplies the axis.
        FVector K = (uAT | uAB) >= 0.9f ? (uAC ^ uAB) : (uAT ^ uAB);
        K = Unit(K);
        const FVector M1 = A + RotateAboutAxis(uAT * L0, K, Phi);
        const FVector M2 = A + RotateAboutAxis(uAT * L0, -K, Phi);
        const FVector N = Unit(uAC ^ uAB);
        const FVector Q = Unit(uAB ^ (M2 - A));
        // Both mirrored positions fit the lengths. M2 is taken if going from AB to it turns the
        // same way as going from AC to AB, otherwise M1.
        M = (Q == N || (Q | N) > 0.0f) ? M2 : M1;
    }
    else if (uAT == uAC)
        M = B;
    else
    {
        const FVector K = Unit(uAC ^ uAT);
        const float Beta = ReachAcos(uAT | uAC);
        // The turn that carries AC onto AT also carries the bend plane's normal, so the limb keeps
        // bending to the same side as it swings.
        const FVector NPrime = RotateAboutAxis(Unit(uAC ^ uAB), K, Beta);
        M = A + RotateAboutAxis(uAT * L0, NPrime, Phi);
    }
    const FVector uAM = Unit(M - A);
    Out.Axis1 = Unit(uAB ^ uAM);
    Out.Angle1 = ReachAcos(uAM | uAB);
    const FVector U1 = Unit(C - B);
    const FVector U2 = Unit(E - M);
    Out.Axis2 = Unit(U1 ^ U2);
    // Measured from the second segment's direction before any turn, so it does not build on
    // Angle1.
    Out.Angle2 = ReachAcos(U2 | U1);
    Out.MidPoint = M;
    Out.EndPoint = E;
}
