// The pawn's and the controllers' parts that the engine runs.

#include "engine/actor/ControllerRecords.h"

#include "core/Serializer.h"
#include "engine/EngineSubsystems.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(APawn)
MG_IMPLEMENT_CLASS(AController)
MG_IMPLEMENT_CLASS(APlayerController)
MG_IMPLEMENT_CLASS(AAIController)
MG_IMPLEMENT_CLASS(APlayerReplicationInfo)

void APawn::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, Controller);
        ObjStream::TypedRef(Ar, PlayerReplicationInfo);
        ObjStream::TypedRef(Ar, RelevanceCacheRealViewer);
        ObjStream::TypedRef(Ar, RelevanceCacheViewer);
    }
}

void AController::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, Pawn);
        ObjStream::TypedRef(Ar, NextController);
        ObjStream::TypedRef(Ar, PlayerReplicationInfo);
    }
}

AActor* APawn::IsPlayerPawn()
{
    auto* Player = Cast<APlayerController>(Controller);
    return Player && (Player->ActorFlags & AF_PlayerCheck) && Player->Player ? this : nullptr;
}

bool APawn::IsControlledByPlayer()
{
    return Controller && (Controller->ControllerFlags & ControllerFlag_IsPlayer);
}

int32_t APawn::CheckOwnerTicked()
{
    if (!AActor::CheckOwnerTicked())
        return 0;
    if (Controller && OwningLevel && !OwningLevel->HasTicked(Controller))
    {
        OwningLevel->PushSpawnRecord(this);
        return 0;
    }
    return 1;
}

int32_t APawn::ReservedQueryC()
{
    return Controller && Controller->IsLocalController() ? 1 : 0;
}

void APawn::ApplyReplicatedLocation(const FVector& NewLocation)
{
    if (msNetwork.Role != ROLE_SimulatedProxy)
        AActor::ApplyReplicatedLocation(NewLocation);
}

void APlayerController::SerializeContents(FSerializer& Ar)
{
    AController::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRef(Ar, PlayerInputHandler);
}

int32_t APlayerController::IsLocalController()
{
    return Player && Player->IsA(UViewport::StaticClass()) ? 1 : 0;
}
