// The mercenary's takedown of a knocked-out spy: which spy can be taken down
// from where the mercenary stands, and the start of the walk to it while the
// server is asked for permission.

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/states/StateBodies.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnPostures.h"

#include <cmath>

using namespace ControllerMath;

namespace
{
// The most a takedown may climb or drop, after the crouch corrections.
constexpr float TakedownHeightTolerance = 30.0f;
// The client's reach for a takedown; the server checks again with more.
constexpr float ClientTakedownReach = 500.0f;
constexpr uint8_t TakedownMoveType = 29;

float StandingHalfHeight(const APawn* Pawn)
{
    return StandCylinder(Pawn).CollisionHeight;
}
} // namespace

bool CanTerminateTarget(APawn* Target, AController* Asker, float MaxDist)
{
    APawn* Own = Asker ? Asker->Pawn : nullptr;
    if (!Target || !Own || Target == Own || Target->Health <= 0 || Own->Health <= 0)
        return false;
    if (!Target->IsInStateNamed(FName(u"PawnKO")) || Target->msPhysics.Physics != PHYS_Walking)
        return false;
    if (Target->HoldingPawn && Target->HoldingPawn != Own)
        return false;
    FVector From = Own->msPosition.Location;
    const FVector To = Target->msPosition.Location;
    const float Distance = SizeXY(To - From);
    if (Distance > MaxDist)
        return false;
    // Heights compared as if both stood.
    float Dz = To.Z - From.Z;
    if (IsCrouched(Own))
    {
        if (!CanStand(Own))
            return false;
        const float Rise = StandingHalfHeight(Own) - Own->msCollision.CollisionHeight;
        Dz -= Rise;
        From.Z += Rise;
    }
    if (IsCrouched(Target))
        Dz += StandingHalfHeight(Target) - Target->msCollision.CollisionHeight;
    if (std::fabs(Dz) > TakedownHeightTolerance)
        return false;
    // Nothing of the world between the two for the mercenary's cylinder
    // (the mercenary itself is never hit by its own sweep).
    ULevel* Level = Own->OwningLevel;
    if (Distance > 0.1f && Level)
    {
        const float Radius = Own->msCollision.CollisionRadius;
        FCheckHit Hit;
        if (!Level->TraceFirstBlockingHit(Hit, Own, From, To, Own->PawnTraceFlags(),
                                          FVector(Radius, Radius, Own->msCollision.CollisionHeight), GMemoryStack))
            return false;
    }
    return true;
}

APawn* FindTakedownVictim(AController* C)
{
    APawn* Own = C ? C->Pawn : nullptr;
    ULevel* Level = Own ? Own->OwningLevel : nullptr;
    if (!Level)
        return nullptr;
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    const TArray<AActor*>& Pawns = Level->Actors[ActorList_Pawns].Actors;
    for (int32_t I = 0; I < Pawns.Num(); ++I)
    {
        auto* Candidate = Cast<APawn>(Pawns[I]);
        if (Candidate && Candidate != Own && Candidate->IsA(APawnSpy::StaticClass()) &&
            CanTerminateTarget(Candidate, C, ClientTakedownReach))
            return Candidate;
    }
    return nullptr;
}

bool StartTakedown(AController* C)
{
    APawn* Victim = FindTakedownVictim(C);
    if (!Victim)
        return false;
    C->WalkToDest = Victim->msPosition.Location;
    C->ControllerFlags &= ~CtrlFlag::WalkToGranted;
    C->WalkToTolerance = 1.0f;
    C->WalkToCheckYaw = 1;
    C->WalkToYaw = Victim->msPosition.Rotation.Yaw + 32768;
    C->WalkToMoveType = TakedownMoveType;
    C->EnterStateAtLabel(FName(u"MercWalkTo"), FName(), 0);
    C->Pawn->HeldPawn = Victim;
    // The server checks the pair again and answers with the spot or a refusal.
    SendActorEvent(C, FName(u"AskPermissionToTerminate"), Victim);
    return true;
}
