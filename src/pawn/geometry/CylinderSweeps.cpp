// The straight cylinder probe and the floor walk built on it.

#include "pawn/geometry/CylinderSweeps.h"

#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"

#include <algorithm>
#include <cmath>

namespace
{
// How far a sweep reaches past its end, and how much a contact is pulled back.
constexpr float SweepSkin = 0.001f;
// A walker stands this far above the floor it found.
constexpr float Lift = 0.15f;
constexpr float FloorProbe = 36.0f;
// After a step the floor is looked for this much further down.
constexpr float AfterStepProbe = FloorProbe + 10.0f;
constexpr float StepUpHeight = 32.0f;
constexpr float WalkableZ = 0.7f;     // ground steeper than this is no floor
constexpr float StepGroundZ = 0.777f; // ground a step-up or a rim test may land on
constexpr float LedgeWallZ = 0.98f;   // blocking geometry flatter than this is a top to slide along
constexpr float Arrived = 0.01f;
constexpr int32_t StallSteps = 10;

constexpr int32_t GroundKind = 3;

bool IsBlockingKind(int32_t Kind)
{
    return Kind == 1 || Kind == 2;
}

float HorizontalLength(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}

FVector HorizontalUnit(const FVector& V)
{
    return FVector(V.X, V.Y, 0.0f).NormalOrZero();
}

FVector Lifted(FVector V)
{
    V.Z += Lift;
    return V;
}

// One floor walk: the cylinder, the level info that gives the collision
// world, and the outputs.
class FCylinderWalk
{
public:
    FCylinderWalk(ALevelInfo* InInfo, const FPostureCylinder& InCylinder, int32_t InSide)
        : Info(InInfo), Cylinder(InCylinder), Side(uint8_t(InSide))
    {
    }

    bool Sweep(const FVector& From, const FVector& To, FMoveHit& Hit) const
    {
        return LineCheckAgainstCylinder(From, Cylinder, Side, Hit, Info, To, nullptr, 0) != 0;
    }

    // The end of a walk stopped by an obstacle: dropped onto the floor in
    // front of it, with the obstacle's normal.
    bool StopAt(const FVector& At, const FVector& ObstacleNormal, FVector& OutEnd, FVector& OutNormal,
                int32_t& OutNoFloor) const
    {
        FMoveHit Drop;
        Sweep(At, At + FVector(0.0f, 0.0f, -FloorProbe), Drop);
        OutEnd = At + FVector(0.0f, 0.0f, -FloorProbe) * Drop.Time;
        OutNormal = ObstacleNormal;
        OutNoFloor = 0;
        return false;
    }

    // From a point raised over a contact, whether the cylinder can move on
    // over the obstacle: across it along W, or, when W meets a second face,
    // along that face. True when the raised point is a place to go on from.
    bool CanCross(const FVector& Raised, const FVector& ContactNormal, float Rise) const
    {
        const FVector W = HorizontalUnit(ContactNormal) * -1.0f;
        const float Reach = std::max(1.0f, 1.24f * Rise);
        FMoveHit Across;
        if (!Sweep(Raised, Raised + W * Reach, Across) || OnGround(Across, StepGroundZ, true))
            return true;
        const FVector V = HorizontalUnit(Across.Normal);
        const float Cross = W.Y * V.X - W.X * V.Y;
        if (!(std::fabs(Cross) > 0.1f))
            return false;
        FMoveHit Along;
        return !Sweep(Raised, Raised + FVector(V.Y, -V.X, 0.0f) * (Reach / Cross), Along) ||
               OnGround(Along, StepGroundZ, true);
    }

    // A hit of ground whose normal Z is above (Above) or below the limit.
    static bool OnGround(const FMoveHit& Hit, float Limit, bool Above)
    {
        return Hit.Extra == GroundKind && (Above ? Hit.Normal.Z > Limit : Hit.Normal.Z < Limit);
    }

    // The room test of a rim below: from the contact moved out along its
    // horizontal normal and raised, is there a floor to stand on? Second: a
    // second test was already made.
    enum class ERoom
    {
        Room,
        Retry,
    };
    ERoom RoomBeyond(const FMoveHit& Rim, bool Second) const
    {
        const FVector From = Rim.Location + HorizontalUnit(Rim.Normal) * (Cylinder.CollisionRadius + 0.1f) +
                             FVector(0.0f, 0.0f, Cylinder.CollisionHeight + Lift);
        FMoveHit Down;
        if (!Sweep(From, From + FVector(0.0f, 0.0f, -AfterStepProbe), Down) || OnGround(Down, StepGroundZ, false))
            return ERoom::Retry;
        if (!Second && IsBlockingKind(Down.Extra) && Down.Normal.Z < LedgeWallZ)
            return RoomBeyond(Down, true);
        return ERoom::Room;
    }

    ALevelInfo* Info;
    const FPostureCylinder& Cylinder;
    uint8_t Side;
};
} // namespace

int32_t LineCheckAgainstCylinder(const FVector& Start, const FPostureCylinder& Cylinder, uint8_t TraceKind,
                                 FMoveHit& Hit, AActor* Actor, const FVector& End, AActor* Source,
                                 uint32_t QueryFlags)
{
    Hit = FMoveHit{};
    const FVector Delta = End - Start;
    const float Length = Delta.Length();
    if (Length == 0.0f || !Actor)
        return 0;
    FCollisionHash* Hash = Actor->OwningLevel ? Actor->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return 0;
    const FCapsule Capsule =
        MakeCapsuleFromCylinder(Start, Cylinder.Axis, Cylinder.CollisionHeight, Cylinder.CollisionRadius, 0);
    const FVector Sweep = Delta * (1.0f + SweepSkin / Length);
    if (!Hash->SweepCapsule(Source, Hit, Capsule, Sweep, TraceKind == 1 ? 1u : 4u, int32_t(QueryFlags), SweepSkin))
        return 0;
    const float Reached = (Length + SweepSkin) * Hit.Time;
    Hit.Time = Reached > SweepSkin ? (Reached - SweepSkin) / Length : 0.0f;
    return 1;
}

bool SweepCylinderAgainstGeometry(ALevelInfo* Info, const FVector& Start, const FVector& Target, int32_t Side,
                                  bool bCrouched, FVector& OutEnd, FVector& OutNormal, int32_t& OutNoFloor,
                                  float StepRetryLimit, int32_t MaxSteps)
{
    const FVector Up(0.0f, 0.0f, 1.0f);
    OutNoFloor = 0;
    if (!Info)
    {
        OutEnd = Start;
        OutNormal = Up;
        OutNoFloor = 1;
        return false;
    }
    const FPostureCylinder& Cylinder =
        Info->Cylinder(!bCrouched ? EPostureCylinder::SpyStand
                                  : (Side == 1 ? EPostureCylinder::SpyCrouch : EPostureCylinder::MercCrouch));
    const FCylinderWalk Walk(Info, Cylinder, Side);
    const FVector Probe(0.0f, 0.0f, -FloorProbe);
    const FVector LongProbe(0.0f, 0.0f, -AfterStepProbe);

    // The floor under the start.
    FMoveHit Hit;
    if (!Walk.Sweep(Start, Start + Probe, Hit) || FCylinderWalk::OnGround(Hit, WalkableZ, false))
    {
        OutEnd = Start;
        OutNormal = Up;
        OutNoFloor = 1;
        return false;
    }
    FVector P = Lifted(Start + Probe * Hit.Time);
    FVector FloorNormal = Hit.Normal;
    FVector Delta = Target - P;
    FVector Move(Delta.X, Delta.Y, Delta.Z - (Delta | FloorNormal));
    float L = HorizontalLength(Move);
    if (L <= Arrived)
    {
        OutEnd = P;
        return true;
    }

    float StepLimit = Cylinder.CollisionRadius;
    FVector PreviousStart;
    bool bFirst = true;
    int32_t Stalled = 0;
    FVector Slide;
    bool bSliding = false;
    for (int32_t Step = 0; Step < MaxSteps; ++Step)
    {
        if (L > StepLimit)
        {
            Move = Move * (StepLimit / L);
            L = StepLimit;
        }
        const FVector S = P;
        if (!bFirst && S.X == PreviousStart.X && S.Y == PreviousStart.Y)
        {
            if (++Stalled > StallSteps)
                L = -1.0f; // ends the walk after this step
        }
        else
            Stalled = 0;
        PreviousStart = S;
        bFirst = false;

        // The step.
        FVector E = S + Move;
        FMoveHit Contact;
        Walk.Sweep(S, E, Contact);
        const bool bAtTarget =
            std::fabs(E.X - Target.X) <= 0.0001f && std::fabs(E.Y - Target.Y) <= 0.0001f && Contact.Time > 0.998f;
        bool bStepped = false; // went on over an obstacle: the floor test is skipped
        if (!bAtTarget && Contact.Time < 1.0f)
        {
            E = S + Move * Contact.Time;
            const float ContactZ = Contact.Location.Z;
            const float Bottom = E.Z - Cylinder.CollisionHeight;
            const bool bLowContact = Bottom - Lift <= ContactZ && ContactZ <= Bottom + StepUpHeight;
            if (bLowContact && IsBlockingKind(Contact.Extra))
            {
                // Step up onto it.
                const float Rise = std::max(1.0f, ContactZ - Bottom + 1.0f + Lift);
                const FVector Raised = E + FVector(0.0f, 0.0f, Rise);
                FMoveHit Above;
                if (Walk.Sweep(E, Raised, Above) || !Walk.CanCross(Raised, Contact.Normal, Rise))
                    return Walk.StopAt(E, Contact.Normal, OutEnd, OutNormal, OutNoFloor);
                P = Raised;
                FloorNormal = Up;
                bStepped = true;
            }
            else if (!(bLowContact && Contact.Normal.Z > StepGroundZ))
                return Walk.StopAt(E, Contact.Normal, OutEnd, OutNormal, OutNoFloor);
        }

        if (!bStepped)
        {
            // The floor after the step.
            FMoveHit Floor;
            if (!Walk.Sweep(E, E + LongProbe, Floor))
            {
                OutEnd = S;
                OutNormal = bSliding ? Slide * -1.0f : Up;
                OutNoFloor = 1;
                return false;
            }
            if (FCylinderWalk::OnGround(Floor, WalkableZ, false))
            {
                // Too steep: cut the move where it meets the slope's plane,
                // raised by the radius, and try again from the step's start.
                const FVector N = Floor.Normal;
                const float Fraction =
                    (N | (Floor.Location + FVector(0.0f, 0.0f, Cylinder.CollisionRadius + Lift) - S)) / (N | Move);
                if (std::isfinite(Fraction))
                    StepLimit = (Move * Fraction).Length();
                P = S;
            }
            else if (IsBlockingKind(Floor.Extra) && Floor.Normal.Z < LedgeWallZ)
            {
                // A rim below: is there room to stand beyond it?
                if (Walk.RoomBeyond(Floor, false) == FCylinderWalk::ERoom::Room)
                {
                    P = Lifted(E + LongProbe * Floor.Time);
                    FloorNormal = Up;
                }
                else if (!(StepRetryLimit > L))
                {
                    StepLimit = L * 0.5f;
                    P = S;
                }
                else
                {
                    OutEnd = S;
                    OutNormal = Move.SizeSquared() >= 1e-8f ? Move.NormalOrZero() * -1.0f : Move * -1.0f;
                    OutNoFloor = 1;
                    return false;
                }
            }
            else
            {
                if (IsBlockingKind(Floor.Extra))
                {
                    Slide = HorizontalUnit(Floor.Normal);
                    bSliding = true;
                }
                else
                    bSliding = false;
                P = Lifted(E + LongProbe * Floor.Time);
                FloorNormal = Floor.Normal;
            }
        }

        // The next move, along the floor.
        Delta = Target - P;
        const FVector Flat(Delta.X, Delta.Y, 0.0f);
        Move = Flat - FloorNormal * (Flat | FloorNormal);
        if (L != -1.0f)
            L = HorizontalLength(Move);
        if (L <= Arrived)
        {
            OutEnd = P;
            return true;
        }
    }
    // A walk that neither arrives nor stops within the cap: not known to reach.
    OutEnd = P;
    OutNoFloor = 0;
    return false;
}
