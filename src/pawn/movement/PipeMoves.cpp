/*
 * Keeps no state of its own: the pipe modes call these helpers to record the held element, measure
 * ground distance, start a transfer and test a chain of sweeps for room.
 */
#include "pawn/movement/PipeMoves.h"

#include "core/Names.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/movement/PawnSweeps.h"

#include <cmath>

bool IsPipeLocal(const APawn* Pawn)
{
    // A pawn without a controller is not local, so code behind this test may use the controller.
    return Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

void NoteHeldElement(APawn* Pawn)
{
    Pawn->ReleasedElementId = Pawn->iCurrentGE;
    Pawn->ReleasedElementTime = Pawn->LevelTimeSeconds();
    Pawn->ReleasedElementPoint = Pawn->msPosition.Location;
}

float FlatDistance(const FVector& A, const FVector& B)
{
    const float DX = A.X - B.X, DY = A.Y - B.Y;
    return std::sqrt(DX * DX + DY * DY);
}

void StartTransfer(APawn* Pawn, int32_t Action, const char16_t* State)
{
    // The action is changed first, then the controller's state.
    PawnEvents::ChangeAction(Pawn, Action, true);
    if (Pawn->Controller && State)
        PawnEvents::ChangeControllerState(Pawn->Controller, FName(State));
}

bool SweepChainFree(APawn* Pawn, const FPostureCylinder& Cylinder, const FVector& Start, const FVector* Legs,
                    int32_t LegCount, FVector* End, uint32_t QueryFlags)
{
    FVector From = Start;
    FMoveHit Hit;
    for (int32_t I = 0; I < LegCount; ++I)
    {
        // The first hit ends the chain and leaves End unwritten, so callers may read it just after
        // a true result.
        if (LineCheckForMove(Pawn, Cylinder, Hit, From + Legs[I], From, 1, 16, 0.0001f, nullptr, QueryFlags))
            return false;
        From = From + Legs[I];
    }
    if (End)
        *End = From;
    return true;
}
