/*
 * Decides whether a pawn on a vertical pipe can change to a horizontal pipe or a ledge, and how.
 * The two Try functions compare the candidate's position, height and facing with the look-ahead
 * data, then sweep capsules along the path the transfer would take. On success they shorten the
 * tick's vertical move and record the target element and transfer kind on the pawn and its
 * controller. Ledges go through ChooseLedgeSide for a usable side and CheckPipeVTopTransfer for
 * the kind, which also handles a walking pawn. Both Try functions read the pawn's Level and
 * Controller without a check, so the caller must ensure they exist.
 */
#include "pawn/movement/PipeVTransfers.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CollisionHash.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/PipeMoves.h"
#include "pawn/movement/PipeTypes.h"
#include "pawn/movement/SharedMoves.h"

#include <cmath>

namespace
{
constexpr uint32_t TopQueryFlags = 0x8000;
constexpr float DetourHalf = 55.0f;
constexpr float DetourRadius = 35.0f;
constexpr float DetourStep = 45.0f;
constexpr float SideStep = 45.0f;
constexpr float DropFromAbove = 218.0f;

const FVector Up(0.0f, 0.0f, 1.0f);

FPostureCylinder Upright(float Half, float Radius)
{
    FPostureCylinder C;
    C.Axis = Up;
    C.CollisionHeight = Half;
    C.CollisionRadius = Radius;
    return C;
}

// The X and Y axes of the frame turned toward D.
void FrameOf(const FVector& D, FVector& X, FVector& Y)
{
    // Rotators count 65536 units to a full turn, so 16384 is a quarter turn. Y is built from the
    // yaw alone and stays horizontal even when D is tilted.
    const FRotator R = D.ToRotator();
    X = RotatorToDirection(R);
    Y = RotatorToDirection(FRotator(0, R.Yaw + 16384, 0));
}

FVector WithZ(const FVector& V, float Z)
{
    return FVector(V.X, V.Y, Z);
}

bool Overlaps(APawn* Pawn, const FPostureCylinder& C, const FVector& At)
{
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return false;
    return Hash->OverlapCapsule(Pawn, MakeCapsuleFromCylinder(At, Up, C.CollisionHeight, C.CollisionRadius, 16), 1);
}

bool SweepFree(APawn* Pawn, const FPostureCylinder& C, const FVector& From, const FVector* Legs, int32_t Count)
{
    return SweepChainFree(Pawn, C, From, Legs, Count, nullptr, TopQueryFlags);
}

FVector Motion(APawn* Pawn, FName Sequence)
{
    FVector M;
    SequenceTotalMotion(Pawn, Sequence, M);
    return M;
}

void TakeLedge(APawn* Pawn, FPipeVLook& Look, int32_t Element, float Z, uint8_t Side, bool bSetSide)
{
    // Only the vertical move is shortened here; the caller must already have set the transfer
    // kind. With bSetSide false the left bit keeps its earlier value.
    Look.LimitTo(Z, Pawn->msPosition.Location.Z);
    Pawn->TargetElementId = Element;
    if (!bSetSide)
        return;
    if (Side)
        Pawn->Controller->TransferFlags |= TransferFlag_Left;
    else
        Pawn->Controller->TransferFlags &= ~TransferFlag_Left;
}

bool InBand(float V, float Low, float High)
{
    // Both limits are excluded: a value of exactly -10 is outside the band from -10 to -6.
    return V > Low && V < High;
}
} // namespace

bool IsDetourBlocked(APawn* Pawn, const FVector& Start, const FVector& Target, const FVector& PipePoint)
{
    const FPostureCylinder Body = Upright(DetourHalf + DetourRadius, DetourRadius);
    const FVector Straight = Target - Start;
    if (SweepChainFree(Pawn, Body, Start, &Straight, 1))
        return false;
    // N is the horizontal direction across the line from Start to the pipe, flipped to the side on
    // which Target lies. With Start at (0, 0), the pipe at (30, 0) and Target at (30, 40), the
    // legs are (0, 45) and (30, -5), so the path still ends exactly on Target.
    const FVector D = HorizontalUnit(PipePoint - Start);
    FVector N = (D ^ Up).NormalOrZero();
    if ((N | (Target - PipePoint)) < 0.0f)
        N = N * -1.0f;
    const FVector Legs[2] = {N * DetourStep, Target - (Start + N * DetourStep)};
    return !SweepChainFree(Pawn, Body, Start, Legs, 2);
}

bool ChooseLedgeSide(APawn* Pawn, const FRotator& Rot, const FVector& E1, const FVector& E2, const FVector& P,
                     uint8_t& bSide, uint8_t& bSideChanged, bool bCheckFacing, uint8_t& bBothSides)
{
    bBothSides = 1;
    const FVector N = (RotatorToDirection(Rot) ^ Up).NormalOrZero();
    // After the swap G1 leads to the end farther along N and belongs to side 1; G2 belongs to side
    // 0.
    FVector G1 = E1 - P, G2 = E2 - P;
    if ((N | G1) < (N | G2))
        std::swap(G1, G2);
    const FVector F = RotatorToDirection(Pawn->msPosition.Rotation);
    const float Need = 2.0f * Pawn->CollisionCylinder.CollisionRadius;
    // An end is usable when it lies at least one body width to the side. With the facing check it
    // must also be no more than about 10 degrees ahead of square to the pawn's facing.
    const auto Usable = [&](const FVector& G)
    { return std::fabs(N | G) >= Need && (!bCheckFacing || (G.NormalOrZero() | (F * -1.0f)) > -0.17f); };
    const bool b1 = Usable(G1), b2 = Usable(G2);
    if (!b1 && !b2)
        return false;
    // This must be worked out before bSide is corrected below. With a radius of 35 and ends 120
    // and -40 along N, only side 1 is usable: a bSide of 0 becomes 1, bSideChanged is 1 and
    // bBothSides 0.
    bSideChanged = (b1 && !b2 && !bSide) || (b2 && !b1 && bSide) ? 1 : 0;
    if (!(b1 && b2))
        bBothSides = 0;
    if (bSide && !b1)
        bSide = 0;
    else if (!bSide && !b2)
        bSide = 1;
    return true;
}

uint8_t CheckPipeVTopTransfer(APawn* Pawn, bool bClimbOnTop, float MaxFacingDot, const FVector& AltPlace,
                              const FVector& AltFacing, const FVector& Place, const FVector& Facing, uint8_t& bSide,
                              bool bTryOtherSide, const FVector& Offset)
{
    // Result 0 means no transfer. The function changes no pawn or controller state; bSide is its
    // only output besides the result, so callers store the kind themselves.
    if (!Pawn->Level || !Pawn->OwningLevel)
        return 0;
    const ALevelInfo& Info = *Pawn->Level;
    const bool bWalking = Pawn->msPhysics.Physics == PawnPhysics::Walking;
    const FVector& L = Pawn->msPosition.Location;
    FVector A;
    if (!bWalking && Pawn->iCurrentGE >= 0)
    {
        FVector B, Unused;
        GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, Unused);
    }
    const FVector F = RotatorToDirection(Pawn->msPosition.Rotation);
    const float S = bSide ? -1.0f : 1.0f;
    const FPostureCylinder& StandC = Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder& CrouchC = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FPostureCylinder Stand = Upright(StandC.CollisionHeight, StandC.CollisionRadius);
    const FPostureCylinder Crouch = Upright(CrouchC.CollisionHeight, CrouchC.CollisionRadius);
    // Lifts the crouched capsule until its bottom is 2 units above the top of the standing one:
    // half heights of 90 and 60 give 152.
    const float Rise = StandC.CollisionHeight + CrouchC.CollisionHeight + 2.0f;
    const float Forward = 2.0f * CrouchC.CollisionRadius + 18.0f;
    const float Aside = CrouchC.CollisionRadius + 10.0f;

    // W tells whether Place can be used and V whether AltPlace can. A walking pawn needs only free
    // room there, while a hanging one needs a free way round the pipe point A.
    const bool W = bWalking ? !Overlaps(Pawn, Stand, Place) : !IsDetourBlocked(Pawn, L, Place, A);
    // Passing the same place or facing twice switches the alternative off, as callers with a
    // single place do. On the pipe AltPlace must also be nearer than Place.
    bool V = !(AltPlace == Place) && !(AltFacing == Facing);
    if (V)
        V = bWalking ? !Overlaps(Pawn, Stand, AltPlace)
                     : FlatDistance(L, Place) > FlatDistance(L, AltPlace) && !IsDetourBlocked(Pawn, L, AltPlace, A);
    // The absolute value rejects facing straight along the direction as well as straight against
    // it. A limit of 0.9 shuts out about 26 degrees around both, and 1.0 practically turns the
    // test off.
    if (std::fabs(F | Facing) > MaxFacingDot)
        return 0;
    FVector X, Y;
    FrameOf(Facing, X, Y);
    if (bClimbOnTop)
    {
        if (!W)
            return 0;
        const FVector R = Motion(Pawn, Pawn->Action51AnimA);
        // The sequence's Y motion runs along the facing and its X motion to the side, so the
        // components change places here.
        const FVector Legs[3] = {X * R.Y, Up * R.Z, Y * R.X};
        return SweepFree(Pawn, Stand, Place, Legs, 3) ? PipeVTransfer_LedgeTop : 0;
    }
    if (!W && !V)
        return 0;
    enum class ENext
    {
        RouteA,
        RouteB,
        OtherSide
    } Next = ENext::OtherSide;
    const FVector Rising[2] = {Y * (Aside * S), Up * Rise};
    FVector Reached;
    // The crouched capsule goes sideways first and then up; Reached is where it ends, and the
    // forward sweep starts from there.
    if (SweepChainFree(Pawn, Crouch, Place, Rising, 2, &Reached, TopQueryFlags))
    {
        const FVector Ahead = X * Forward;
        if (SweepFree(Pawn, Crouch, Reached, &Ahead, 1))
        {
            if (bWalking)
                return W ? PipeVTransfer_LedgeSide : PipeVTransfer_LedgeSideHigh;
            return V ? PipeVTransfer_LedgeSideHigh : PipeVTransfer_LedgeSide;
        }
        // The way up is free but the way forward is not, so a hanging pawn tries the animated
        // routes. If even the rise is blocked, both routes are skipped and only the other side is
        // left.
        if (!bWalking)
            Next = V ? ENext::RouteA : ENext::RouteB;
    }
    if (Next == ENext::RouteA)
    {
        const FVector R = Motion(Pawn, bSide ? Pawn->Action62AnimB : Pawn->Action61AnimB);
        // Route A starts from AltPlace, so its motion is turned into the frame of AltFacing
        // instead of Facing. If it fails, route B is tried from Place.
        FVector AX, AY;
        FrameOf(AltFacing, AX, AY);
        const FVector Leg = AX * R.Y + AY * R.X + Up * R.Z;
        if (!IsDetourBlocked(Pawn, L, AltPlace, A) && SweepFree(Pawn, Stand, AltPlace, &Leg, 1))
            return PipeVTransfer_LedgeRouteA;
        Next = ENext::RouteB;
    }
    if (Next == ENext::RouteB)
    {
        const FVector R = Motion(Pawn, bSide ? Pawn->Action63AnimB : Pawn->Action64AnimB);
        // Offset is given in the sequence's own axes, so its Y shifts the motion along the facing.
        const FVector Leg = X * (Offset.Y + R.Y) + Y * (Offset.X + R.X) + Up * (Offset.Z + R.Z);
        if (!IsDetourBlocked(Pawn, L, Place, A) && SweepFree(Pawn, Stand, Place, &Leg, 1))
            return PipeVTransfer_LedgeRouteB;
    }
    if (!bTryOtherSide)
        return 0;
    // The side stays inverted even when 0 is returned, so bSide counts only with a nonzero result.
    // S still holds the first side's sign, which is why the sweep below uses -Aside.
    bSide = bSide ? 0 : 1;
    const FVector Other[2] = {Y * (-Aside * S), Up * Rise};
    if (!SweepChainFree(Pawn, Crouch, Place, Other, 2, &Reached, TopQueryFlags))
        return 0;
    const FVector Ahead = X * Forward;
    return SweepFree(Pawn, Crouch, Reached, &Ahead, 1) ? PipeVTransfer_LedgeSide : PipeVTransfer_LedgeRouteB;
}

bool TryPipeVToPipeH(APawn* Pawn, FPipeVLook& Look, int32_t Element, const FVector& U, const FVector& S)
{
    const ALevelInfo& Info = *Pawn->Level;
    AController& C = *Pawn->Controller;
    const FVector& L = Pawn->msPosition.Location;
    const FVector& A = Look.A;
    // An end counts as far when it is more than 70 units from the vertical pipe on the ground
    // plane. At least one end must be, and the two pipes must pass within 8 units of each other.
    const bool bFarU = FlatDistance(U, A) > 70.0f;
    const bool bFarS = FlatDistance(S, A) > 70.0f;
    if ((!bFarU && !bFarS) || SegmentSegmentDistance(U, A, S, Look.B) > 8.0f)
        return false;
    const FVector F = RotatorToDirection(Pawn->msPosition.Rotation);
    const float CH = Pawn->CollisionCylinder.CollisionHeight;
    // True when this tick's horizontal move brings the pawn more than 0.1 units closer to the
    // horizontal pipe.
    const bool bApproaching =
        DistanceToSegment(U, L, S) - DistanceToSegment(U, L + FVector(Look.Move.X, Look.Move.Y, 0.0f), S) > 0.1f;
    const bool bLevel = std::fabs(S.Z - Look.B.Z) < 40.0f;
    // Height of the horizontal pipe over the pawn's location after this tick's move; its sign
    // picks the transfer from below or from above.
    const float Rise = U.Z - (L.Z + Look.Dz);

    if ((Look.Dz > 0.0f || bApproaching) && Rise > 0.0f)
    {
        if (U.Z - L.Z > CH + 21.0f)
            return false;
        const float Limit = (bApproaching || bLevel) ? -0.4f : -0.7f;
        // The pawn must have its back to a far end: the angle between its facing and that end must
        // exceed about 114 degrees, or about 134 with the stricter limit.
        const bool bFacing = ((F | (U - S).NormalOrZero()) < Limit && bFarU) || ((F | (S - U).NormalOrZero()) < Limit && bFarS);
        if (!bFacing || Rise >= Info.PipeVToPipeHBelow)
            return false;
        // Side 1 stands for the end U and side 2 for S. With both ends far, the one behind the
        // pawn is taken.
        if (!bFarU)
            C.PipeVTransferSide = 2;
        else if (!bFarS)
            C.PipeVTransferSide = 1;
        else
            C.PipeVTransferSide = (F | (S - U)) < 0.0f ? 2 : 1;
        // With the pipe at 300, a distance of 100, the pawn at 190 and a move of 15, Rise is 95
        // and the move is cut to 10, so the pawn stops at 200.
        Look.LimitTo(U.Z - Info.PipeVToPipeHBelow, L.Z);
        Pawn->TargetElementId = Element;
        C.TransferKind = PipeVTransfer_PipeHBelow;
        return true;
    }
    // The transfer from above is considered only while no target element has been recorded.
    if (!((Look.Dz < 0.0f || bApproaching) && Rise < 0.0f && Pawn->TargetElementId == -1))
        return false;
    if (L.Z - U.Z > CH + 5.0f)
        return false;
    const bool bToward = (F | (S - U).NormalOrZero()) > 0.0f;
    // N points to the end behind the pawn, the one it will hang towards; bSideFar tells whether
    // the pipe reaches far enough on that side.
    FVector N = bToward ? U - S : S - U;
    const bool bSideFar = bToward ? bFarU : bFarS;
    if (bFarU && bFarS)
    {
        N.NormalizeIfLong();
        if ((F | (N * -1.0f)) < 0.75f)
            return false;
    }
    N.NormalizeIfLong();
    const int32_t Side = bToward ? 1 : 2;
    const FVector Place = WithZ(A + N * Info.PipeVHangDistance, U.Z + Info.Cylinder(EPostureCylinder::SpyStand).CollisionHeight);
    const FPostureCylinder Body = Upright(CH, Pawn->CollisionCylinder.CollisionRadius);
    uint8_t Kind = 0;
    if (bSideFar)
    {
        const FVector P = N ^ Up;
        // The pipe itself blocks a straight drop, so the body goes 45 aside, 218 down and back in
        // beneath it. The P side is tried first, so it wins when both are free.
        const FVector First[3] = {P * SideStep, Up * -DropFromAbove, P * -SideStep};
        const FVector Second[3] = {P * -SideStep, Up * -DropFromAbove, P * SideStep};
        if (SweepChainFree(Pawn, Body, Place, First, 3))
            Kind = PipeVTransfer_PipeHAboveRight;
        else if (SweepChainFree(Pawn, Body, Place, Second, 3))
            Kind = PipeVTransfer_PipeHAboveLeft;
        else
            return false;
    }
    else
    {
        // The horizontal pipe ends close to the vertical one on this side, so the pawn can drop
        // straight down. The pipe must then lie from 2 below to 18 above point A.
        if (U.Z - A.Z < -2.0f || U.Z - A.Z > 18.0f)
            return false;
        const FVector Drop = Up * -Info.PipeVToPipeHDrop;
        const FVector Back = N * -Info.PipeVToPipeHBack;
        // These are two separate sweeps: the drop from Place, and the move back from a point
        // PipeVUp lower.
        if (!SweepChainFree(Pawn, Body, Place, &Drop, 1) ||
            !SweepChainFree(Pawn, Body, Place - Up * Info.PipeVUp, &Back, 1))
            return false;
        Kind = PipeVTransfer_PipeHDown;
    }
    // Results are written after the last test, so a rejected pipe leaves the move, the target and
    // the controller as they were.
    C.PipeVTransferSide = Side;
    Look.LimitTo(Place.Z, L.Z);
    Pawn->TargetElementId = Element;
    C.TransferKind = Kind;
    return true;
}

bool TryPipeVToLedge(APawn* Pawn, FPipeVLook& Look, int32_t Element, const FVector& U, const FVector& S,
                     const FVector& G)
{
    const ALevelInfo& Info = *Pawn->Level;
    AController& C = *Pawn->Controller;
    const FVector& L = Pawn->msPosition.Location;
    const FVector& A = Look.A;
    const FVector& B = Look.B;
    if (std::fabs(U.Z - S.Z) > 1.2f || (C.TransferIntent == 0 && std::fabs(S.Z - B.Z) > 40.0f))
        return false;
    FVector K;
    DistanceToLine(U, S, B, K);
    // K is the ledge line's point nearest to the pipe. It must lie between the two ends or be
    // within 10 units of one of them.
    if (((S - K).NormalOrZero() | (U - K).NormalOrZero()) >= 0.0f && FlatDistance(U, K) > 10.0f &&
        FlatDistance(S, K) > 10.0f)
        return false;
    const float Rad = Pawn->CollisionCylinder.CollisionRadius;
    const float CH = Pawn->CollisionCylinder.CollisionHeight;
    const float Hang = Info.PipeVHangDistance;
    // Height of the ledge above the top of the pawn. A value of -CH puts the ledge level with the
    // pawn's location.
    const float H = U.Z - CH - L.Z;
    FVector Cp;
    DistanceToLine(K, K + G, B, Cp);
    float Hd = FlatDistance(K, Cp);
    // Hd is the distance from the ledge to the pipe, positive when the pipe stands on the side G
    // points to. The three bands below are chosen by it.
    if (((Cp - K) | G) <= 0.0f)
        Hd = -Hd;
    const bool bNear = FlatDistance(A, U) < Rad || FlatDistance(A, S) < Rad;
    const bool bTop = B.Z - S.Z < 40.0f;
    const bool bFull = Look.bTowardTop || Look.bFixedSide;
    const FVector F = RotatorToDirection(Pawn->msPosition.Rotation);
    uint8_t S0 = C.SideHint & 1;
    // Either of the two low hint bits fixes the side: 1 and 3 give side 1, and 2 gives side 0.
    // With neither set, the pawn's facing decides.
    if ((C.SideHint & 3) == 0)
        S0 = (((G ^ Up).NormalOrZero() | F) >= 0.0f) ? 1 : 0;
    const FVector Back = G * -1.0f;

    if (InBand(Hd, -10.0f, -6.0f))
    {
        if (H < -CH || H > 40.0f)
            return false;
        // With the pipe 8 units behind the ledge, the middle of this band, the added 8 puts Place
        // exactly Hang in front of it. The pawn's top ends 32 below the ledge.
        const FVector Place = WithZ(B + G * (Hang + 8.0f), U.Z - CH - 32.0f);
        const float M = bFull ? 1.0f : 0.95f;
        uint8_t Side = 0;
        uint8_t Kind;
        if (!bNear)
        {
            Look.LimitTo(Place.Z, L.Z);
            Kind = CheckPipeVTopTransfer(Pawn, true, M, Place, Back, Place, Back, Side, false, FVector());
        }
        else
        {
            Side = S0;
            uint8_t Changed = 0, Both = 0;
            // When the pipe continues well above the ledge, the ends are also checked against the
            // facing, and a side the pawn would have to change is refused.
            if (!ChooseLedgeSide(Pawn, Back.ToRotator(), S, U, Place, Side, Changed, !bTop, Both) ||
                (!bTop && Changed))
                return false;
            Look.LimitTo(Place.Z, L.Z);
            Kind = CheckPipeVTopTransfer(Pawn, false, M, Place, Back, Place, Back, Side, Both != 0,
                                         FVector(0.0f, Hd - 12.0f, 0.0f));
        }
        C.TransferKind = Kind;
        if (Kind == 0)
            return false;
        TakeLedge(Pawn, Look, Element, Place.Z, Side, true);
        return true;
    }
    if (InBand(Hd, -18.0f, -14.0f))
    {
        // This deeper band needs upward input and a ledge 24 to 40 above the pawn's top, and it
        // allows only the climb over the top. The left bit is not touched.
        if (bNear || Look.Input.Z <= 0.0f || S.Z - B.Z < -8.0f || S.Z - B.Z > 40.0f || H < 24.0f || H > 40.0f)
            return false;
        const FVector Place = WithZ(B + G * (Hang + 8.0f), U.Z - CH - 32.0f);
        uint8_t Side = 0;
        const uint8_t Kind = CheckPipeVTopTransfer(Pawn, true, bFull ? 1.0f : 0.95f, Place, Back, Place, Back, Side,
                                                   false, FVector());
        C.TransferKind = Kind;
        if (Kind == 0)
            return false;
        TakeLedge(Pawn, Look, Element, Place.Z, 0, false);
        return true;
    }
    if (!InBand(Hd, 6.0f, 10.0f))
        return false;
    // Facing along G means facing away from the ledge. The ledge must also lie within the pipe's
    // height, with 8 units to spare at both ends.
    if ((F | G) > 0.0f || H < -CH || H > 40.0f || U.Z < A.Z - 8.0f || U.Z > B.Z + 8.0f)
        return false;
    uint8_t Side = S0;
    const FVector Place = WithZ(A + G * Hang, U.Z - Info.PipeVLedgeReach);
    uint8_t Changed = 0, Both = 0;
    if (!ChooseLedgeSide(Pawn, Back.ToRotator(), S, U, Place, Side, Changed, !bTop, Both) || (!bTop && Changed))
        return false;
    // T runs along the ledge to the side where the pawn is, so Wd is the diagonal between T and G.
    // AltPlace is the same distance from the pipe on that diagonal, facing the pipe.
    FVector T = G ^ Up;
    if (((L - Cp) | T) < 0.0f)
        T = T * -1.0f;
    const FVector Wd = (G + T).NormalOrZero();
    const FVector AltPlace = WithZ(A + Wd * Hang, U.Z - Info.PipeVLedgeReach);
    const float M = bFull ? 1.0f : 0.9f;
    const uint8_t Kind =
        CheckPipeVTopTransfer(Pawn, false, M, AltPlace, Wd * -1.0f, Place, Back, Side, Both != 0, FVector());
    C.TransferKind = Kind;
    if (Kind == 0)
        return false;
    uint8_t Stored = Side;
    // A pawn facing the ledge almost squarely with both sides open also has the other side tested.
    // The same animated route on both sides gives no transfer. If only the other side allows a
    // side climb, it wins: kind 4 here and 3 there stores 3 and the opposite side.
    if (bTop && (F | G) < -0.9f && Both)
    {
        uint8_t Other = Side ? 0 : 1;
        const uint8_t Kind2 =
            CheckPipeVTopTransfer(Pawn, false, M, AltPlace, Wd * -1.0f, Place, Back, Other, false, FVector());
        const bool bRoute2 = Kind2 == PipeVTransfer_LedgeRouteB || Kind2 == PipeVTransfer_LedgeRouteA;
        if (bRoute2 && Kind2 == Kind)
            return false;
        const bool bSide2 = Kind2 == PipeVTransfer_LedgeSideHigh || Kind2 == PipeVTransfer_LedgeSide;
        const bool bSide1 = Kind == PipeVTransfer_LedgeSideHigh || Kind == PipeVTransfer_LedgeSide;
        if (bSide2 && !bSide1)
        {
            C.TransferKind = Kind2;
            Stored = Side ? 0 : 1;
        }
    }
    TakeLedge(Pawn, Look, Element, Place.Z, Stored, true);
    return true;
}
