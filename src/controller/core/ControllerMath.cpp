/*
 * Turns pawns and controllers, reads level time and tests posture and headroom for the controller
 * states; SetPawnYaw keeps pitch and roll and goes through SetPawnRotation.
 */
#include "controller/core/ControllerMath.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnPostures.h"

float LevelTimeOf(const AActor* Actor)
{
    return Actor && Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}

void SetPawnRotation(APawn* Pawn, const FRotator& Rotation)
{
    if (!Pawn)
        return;
    // Without a level there is no move to make, so the rotation is stored directly.
    if (!Pawn->OwningLevel)
    {
        Pawn->msPosition.Rotation = Rotation;
        return;
    }
    FMoveHit Hit;
    Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(), Rotation, Hit);
}

void SetPawnYaw(APawn* Pawn, int32_t Yaw)
{
    if (Pawn)
        SetPawnRotation(Pawn, FRotator(Pawn->msPosition.Rotation.Pitch, Yaw, Pawn->msPosition.Rotation.Roll));
}

void ApplyControllerRotation(AController* Controller)
{
    // A plain store of the rotation: no move runs here.
    if (Controller)
        Controller->msPosition.Rotation = Controller->ViewRotation;
}

bool IsCrouched(const APawn* Pawn)
{
    return Pawn && Pawn->Posture == Postures::Crouched;
}

bool CanStand(APawn* Pawn)
{
    return Pawn && ProbeCollision(Pawn, false);
}
