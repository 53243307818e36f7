/*
 * Moves a pawn that hangs on a ladder, one physics step at a time. PhysOnLadder reads the ladder's
 * segment and carries the pawn to its hold point, and climbs only once the pose is reached and
 * none of the listed ladder sequences plays. It then turns input, direction flags and the last
 * velocity into one vertical step, bounds it at both ends, sweeps the pawn and stores the velocity
 * it really got. That velocity and LadderTargetRung carry over to the next step. ReplayLadderMove
 * follows a given velocity and chooses no rungs.
 */
#include "pawn/movement/LadderClimbing.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LadderChecks.h"
#include "pawn/movement/LedgeHanging.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/SharedMoves.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float Rung = 64.0f;
constexpr float ClimbSpeed = 180.0f;
constexpr float SlideSpeed = 600.0f;
constexpr float HoldSpeed = 200.0f;
constexpr float HoldTurnRate = 60000.0f;
constexpr float EdgeRoom = 12.0f;
constexpr float Arrived = 0.1f;

constexpr int32_t ActionLetGo = 186;
constexpr int32_t ActionClimbOut = 189;
constexpr int32_t ActionEndSlide = 192;
constexpr int32_t ActionMercStepOff = 195;
constexpr int32_t ActionSpyStepOff = 297;

// False without a controller, so code behind bLocal can use Pawn->Controller untested. Also false
// when the controller's remote side is the autonomous proxy, since a player on another machine
// then steers it.
bool IsLocallyControlled(const APawn* Pawn)
{
    return Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

// Passes Pawn->Controller on without a null test, so call it only after IsLocallyControlled held.
void RequestState(APawn* Pawn, const char16_t* State)
{
    PawnEvents::ChangeControllerState(Pawn->Controller, FName(State));
}

// Whether channel 0 plays one of the ladder sequences of the given indices.
bool PlaysLadderAnim(const APawn* Pawn, FName Playing, std::initializer_list<int32_t> Indices)
{
    // None must not match: a LadderAnims slot left at None would otherwise count as playing.
    if (Playing.IsNone())
        return false;
    for (int32_t I : Indices)
        if (Pawn->LadderAnims[I] == Playing)
            return true;
    return false;
}

bool IsWorldActor(const AActor* Actor)
{
    return Actor && (Actor->ActorFlags2 & AF2_WorldGeometry) != 0;
}

// Whether Other is the pawn's base or one of its bases' bases.
bool InBaseChain(const APawn* Pawn, const AActor* Other)
{
    for (const AActor* Base = Pawn->msPhysics.Base; Base; Base = Base->msPhysics.Base)
        if (Base == Other)
            return true;
    return false;
}

bool Sweep(APawn* Pawn, const FVector& Delta, FMoveHit& Hit)
{
    const FVector& L = Pawn->msPosition.Location;
    return LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, L + Delta, L, Pawn->PawnTraceFlags(), 0, 0.0001f);
}

// The ladder's line with a whole number of rungs, N turned toward it from the pawn.
bool ReadLadder(APawn* Pawn, FVector& A, FVector& B, FVector& N)
{
    if (!Pawn->OwningLevel || !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, N))
        return false;
    const float Span = B.Z - A.Z;
    // A length that is no multiple of 64 is cut down to whole rungs: a span of 200 becomes 192,
    // counted from the floor of A.Z.
    if (std::fmod(Span, Rung) != 0.0f)
        B.Z = std::floor(A.Z) + Rung * std::floor(Span / Rung);
    const FVector& L = Pawn->msPosition.Location;
    // Only the horizontal offset decides the sign, so the hold point P - N * distance falls on the
    // side the pawn is already on.
    if ((FVector(A.X - L.X, A.Y - L.Y, 0.0f) | N) < 0.0f)
        N = N * -1.0f;
    return true;
}

FVector NearestOnSegment(const FVector& A, const FVector& B, const FVector& P)
{
    const FVector D = B - A;
    const float Len2 = D.SizeSquared();
    if (Len2 <= 0.0f)
        return A;
    return A + D * std::clamp(((P - A) | D) / Len2, 0.0f, 1.0f);
}

// While the climbing cycle runs the pawn may only go on the way it moves (a
// reversal waits for the next rung); at rest it may climb either way.
void MarkClimbDirections(APawn* Pawn)
{
    constexpr uint8_t MayClimbUp = 1u << 1;
    constexpr uint8_t MayClimbDown = 1u << 2;
    const float VZ = Pawn->msPhysics.Velocity.Z;
    uint8_t Flags = Pawn->LadderClimbFlags & ~(MayClimbUp | MayClimbDown);
    if (VZ > -0.5f)
        Flags |= MayClimbUp;
    if (VZ < 0.5f)
        Flags |= MayClimbDown;
    Pawn->LadderClimbFlags = Flags;
}

void EndSlide(APawn* Pawn)
{
    PawnEvents::ChangeAction(Pawn, ActionEndSlide, true);
}
} // namespace

void PhysOnLadder(APawn* Pawn, float DeltaTime, const FVector& Input)
{
    if (!Pawn->OwningLevel || !Pawn->Level || DeltaTime <= 0.0f)
        return;
    APawn& Climb = *Pawn;
    const bool bLocal = IsLocallyControlled(Pawn);
    const FAnimChannels* Root = PawnChannels(Pawn);
    const FName Playing = Root ? Root->ChannelAnimName(0) : FName();
    Pawn->ReleasedElementId = Pawn->iCurrentGE;
    Pawn->ReleasedElementTime = Pawn->LevelTimeSeconds();
    Pawn->ReleasedElementPoint = Pawn->msPosition.Location;
    const FVector Start = Pawn->msPosition.Location;

    FVector A, B, N;
    if (!ReadLadder(Pawn, A, B, N))
        return; // a stale or missing element ends the step
    if (Pawn->msPhysics.Base)
        Pawn->SetBase(nullptr, FVector(0.0f, 0.0f, 1.0f), 1);
    const float H = Pawn->CollisionCylinder.CollisionHeight;

    // Hold on at the ladder; a grab from a fall lands on a rung.
    FVector P = NearestOnSegment(A, B, Start);
    // Rounds the height of the feet to the nearest rung: 100 above A.Z gives floor(1.56 + 0.5) =
    // 2, so the pawn is carried to 128.
    if (PlaysLadderAnim(Pawn, Playing, {13, 14, 15, 16}))
        P.Z = A.Z + H + Rung * std::floor((Start.Z - A.Z - H) / Rung + 0.5f);
    bool bPosed = false;
    const bool bClear = MoveTowardPoint(Pawn, P - N * Pawn->Level->LadderHangDistance, N, DeltaTime,
                                        LedgeHangYaw(N * -1.0f), HoldSpeed, HoldSpeed, HoldTurnRate, bPosed);
    if (!bClear && bLocal)
    {
        if (Pawn->Health > 0)
        {
            PawnEvents::ChangeAction(Pawn, ActionLetGo, true);
            RequestState(Pawn, Pawn->bIsSpy ? u"SpyInTheAir" : u"MercInTheAir");
        }
        return;
    }
    Pawn->bAdjustingHang = bPosed ? 0 : 1;
    if (!bPosed || PlaysLadderAnim(Pawn, Playing, {3, 4, 9, 13, 14, 15, 16, 21}))
        return;

    // The climbing speed of this step and its limits.
    const bool bSliding = Climb.bSpeedDown && bLocal;
    const float VZ = Pawn->msPhysics.Velocity.Z;
    float Dz;
    if (bSliding)
    {
        // A slide gathers speed from the last step's velocity but stays between 180 and 600
        // downward. With VZ -300, input -600 and a step of 0.1 s, V is -360 and Dz -36.
        const float V = VZ + std::clamp(Input.Z, -SlideSpeed, ClimbSpeed) * DeltaTime;
        Dz = V < -SlideSpeed ? -SlideSpeed * DeltaTime : (V > -ClimbSpeed ? -ClimbSpeed * DeltaTime : V * DeltaTime);
    }
    else
        Dz = Input.Z * DeltaTime;
    // Input and velocity of opposite sign clear both flags, as the later test of each pair undoes
    // the earlier one. With both at zero the flags keep the last direction, so a released climber
    // still finds the rung it was heading for.
    if (Input.Z > 0.0f || VZ > 0.0f)
        Climb.bLadderGoingUp = 1;
    if (Input.Z < 0.0f || VZ < 0.0f)
        Climb.bLadderGoingUp = 0;
    if (Input.Z < 0.0f || VZ < 0.0f)
        Climb.bLadderGoingDown = 1;
    if (Input.Z > 0.0f || VZ > 0.0f)
        Climb.bLadderGoingDown = 0;
    const float Hi = bSliding ? ClimbSpeed * DeltaTime
                              : ClimbSpeed * DeltaTime * Pawn->SlowMotion * Pawn->AnimRates.LadderAnimRate;
    const float Lo = bSliding ? -SlideSpeed * DeltaTime : -ClimbSpeed * DeltaTime * Pawn->SlowMotion;
    auto Limit = [&](float V) { return std::clamp(V, Lo, std::max(Lo, Hi)); };
    Dz = Limit(Dz);

    // Rungs.
    const FVector& L = Pawn->msPosition.Location;
    // Height of the feet above the ladder's lower end, taken before the move; the collision
    // handling further down relies on this old value.
    const float Height = L.Z - A.Z - H;
    if (Climb.LadderTargetRung == -1)
    {
        const float G = Height / Rung;
        const float Frac = G - std::floor(G);
        const bool bUp = Climb.bLadderGoingUp != 0;
        // Going up takes the rung above, going down the one below, and with neither flag and no
        // slide the nearer one. At height 100 these are 128, 64 and 128.
        const bool bRoundUp = bUp || (!bUp && !Climb.bLadderGoingDown && !bSliding && Frac > 0.5f);
        float Next = (bRoundUp ? std::ceil(G) : std::floor(G)) * Rung;
        if (bSliding)
        {
            FMoveHit Below;
            // Rung -1 lies below the ladder, so the slide finds no rung to stop at. With a limit
            // of 320, rung height 256 is the first that can end it, unless a world floor is within
            // 50.
            if (Next > float(Climb.LadderSlideLimit) - Rung ||
                (Sweep(Pawn, FVector(0.0f, 0.0f, -50.0f), Below) && IsWorldActor(Below.Actor)))
                Next = -Rung;
        }
        if (Input.Z != 0.0f)
        {
            // Only a step that reaches the rung is checked for obstacles: from 120 a step of 9
            // covers rung 128. Heights 0 and 64 are left out by Next > Rung.
            const bool bWithinStep = Next > Rung && ((Dz > 0.0f && Next >= Height && Next <= Height + Dz) ||
                                                     (Dz < 0.0f && Next <= Height && Next >= Height + Dz));
            if (bWithinStep)
            {
                FMoveHit Hit;
                if (Sweep(Pawn, FVector(0.0f, 0.0f, Input.Z > 0.0f ? 69.0f : -69.0f), Hit) && Hit.Actor)
                {
                    // Another actor stops the climber at the rung in either direction, world
                    // geometry only on the way up; downward, MovePawn meets the floor itself.
                    if (!IsWorldActor(Hit.Actor) && !InBaseChain(Pawn, Hit.Actor))
                    {
                        Dz = Next - Height;
                        if (bSliding)
                            EndSlide(Pawn);
                        // Whoever is in the way and the climber bump each other.
                        AActor* Other = Hit.Actor;
                        PawnNotifyBump(Pawn, Other);
                        if (!Other->IsBeingDeleted())
                            Other->NotifyBump(Pawn);
                    }
                    else if (IsWorldActor(Hit.Actor) && Dz > 0.0f)
                        Dz = Next - Height;
                }
            }
        }
        else
        {
            Dz = Limit(Next - Height);
            if (bSliding && std::fabs(Next - Height) <= Arrived)
                EndSlide(Pawn);
        }
    }
    else
    {
        // A target rung left by a blocked move overrides the input until the pawn is within 0.1 of
        // it. Blocked at 150 while climbing, it returns to rung 2 at 128, so E is -22.
        const float E = float(Climb.LadderTargetRung) * Rung - Height;
        if (std::fabs(E) <= Arrived)
        {
            Climb.LadderTargetRung = -1;
            if (bSliding)
                EndSlide(Pawn);
        }
        Dz = Limit(E);
    }

    // The top: the head stays 12 below it unless the pawn climbs out.
    if (Dz > 0.0f && B.Z < L.Z + Dz + H + EdgeRoom)
    {
        // Fills the room that is left: with the top at 640 and the head at 620, a step of 15
        // shrinks to 8 and the head ends at 628.
        Dz = Limit(B.Z - (L.Z + H + EdgeRoom));
        int32_t Out = 0;
        if (Input.Z > 0.0f && bLocal && Pawn->Health > 0 &&
            CanClimbOutAtTop(Pawn->msPosition.Rotation, L, Pawn, Out, false))
        {
            PawnEvents::ChangeAction(Pawn, ActionClimbOut, true);
            RequestState(Pawn, u"OnLadder_ToPlateform");
            return;
        }
    }
    // The bottom: the feet stay 12 above it; a pawn pressing down there steps off.
    bool bStepOff = false;
    if (Dz < 0.0f && L.Z + Dz - H < A.Z + EdgeRoom)
    {
        // Feet at 15 above the end with a step of -6 get Dz -3. Stepping off waits for a later
        // step in which almost nothing is left to move.
        Dz = Limit(A.Z - (L.Z - H - EdgeRoom));
        bStepOff = std::fabs(Dz) <= Arrived && Input.Z < 0.0f && bLocal;
    }

    FMoveHit Hit;
    MovePawn(Pawn, FVector(0.0f, 0.0f, Dz), Hit);
    if (Hit.Time < 1.0f)
    {
        if (Climb.LadderTargetRung == -1)
        {
            // Blocked overhead, the pawn goes back to the rung below; blocked underfoot more than
            // 8 from a rung, it goes up to the next. At 150 these are rungs 2 and 3.
            const int32_t Below = int32_t(std::floor(Height / Rung));
            if (Climb.bLadderGoingUp && Hit.Normal.Z < -0.1f)
                Climb.LadderTargetRung = Below;
            else if (Climb.bLadderGoingDown && Hit.Normal.Z > 0.1f &&
                     std::fabs(Height - std::round(Height / Rung) * Rung) > 8.0f)
                Climb.LadderTargetRung = Below + 1;
        }
        if (Hit.Normal.Z > 0.707f && IsWorldActor(Hit.Actor) && (Climb.bLadderGoingDown || bSliding))
            bStepOff = bStepOff || bLocal;
        if (bSliding)
            EndSlide(Pawn);
    }
    if (bStepOff && Pawn->Health > 0)
    {
        if (Pawn->bIsSpy)
        {
            PawnEvents::ChangeAction(Pawn, ActionSpyStepOff, true);
            RequestState(Pawn, u"SpyWalking");
        }
        else
        {
            RequestState(Pawn, u"OnLadder_ToWalk_Dn");
            PawnEvents::ChangeAction(Pawn, ActionMercStepOff, true);
        }
    }
    // Taken from the distance really covered, the hold move included. MarkClimbDirections and the
    // next step read it, so it must be set first.
    Pawn->SetVelocity((Pawn->msPosition.Location - Start) * (1.0f / DeltaTime));
    MarkClimbDirections(Pawn);
}

void ReplayLadderMove(APawn* Pawn, float DeltaTime, FVector Velocity, bool bCapSpeed)
{
    if (DeltaTime <= 0.0f)
        return;
    FVector A, B, N;
    if (!ReadLadder(Pawn, A, B, N))
        return;
    const float Cap = SlideSpeed * 1.2f;
    if (bCapSpeed && Velocity.SizeSquared() > Cap * Cap)
        Velocity = Velocity.UnitCopy() * Cap;
    const FVector Start = Pawn->msPosition.Location;
    const FVector New = Start + Velocity * DeltaTime;
    const FVector Hold = NearestOnSegment(A, B, New) - N * (Pawn->Level ? Pawn->Level->LadderHangDistance : 0.0f);
    bool bPosed = false;
    // A straight climb has no heading of its own: the pawn keeps facing the ladder.
    const FVector Flat(Velocity.X, Velocity.Y, 0.0f);
    const int32_t Yaw = Flat.SizeSquared() > 0.0001f ? LedgeHangYaw(Flat.NormalOrZero() * -1.0f) : LedgeHangYaw(N * -1.0f);
    MoveTowardPoint(Pawn, Hold, N, DeltaTime, Yaw, HoldSpeed, HoldSpeed, HoldTurnRate, bPosed);
    FMoveHit Hit;
    // The hold move may already have covered part of the way; this one sweeps the rest, so
    // Velocity decides the final place.
    MovePawn(Pawn, New - Pawn->msPosition.Location, Hit);
    Pawn->SetVelocity((Pawn->msPosition.Location - Start) * (1.0f / DeltaTime));
}
