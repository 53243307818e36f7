// The level and actor base records: class records and reference streaming.

#include "engine/LevelRecords.h"

#include "core/Serializer.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(ULevelBase)
MG_IMPLEMENT_CLASS(ULevel)
MG_IMPLEMENT_CLASS(AActor)
MG_IMPLEMENT_CLASS(AInfo)
MG_IMPLEMENT_CLASS(AZoneInfo)
MG_IMPLEMENT_CLASS(AGameInfo)
MG_IMPLEMENT_CLASS(ALevelInfo)
MG_IMPLEMENT_CLASS(AHUD)

void ULevelBase::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    for (AActor*& Actor : Actors)
        ObjStream::TypedRef(Ar, Actor);
}

void ULevel::SerializeContents(FSerializer& Ar)
{
    ULevelBase::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, LevelInfoCache);
}

void AActor::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, Level);
    ObjStream::TypedRef(Ar, Owner);
}

void ALevelInfo::SerializeContents(FSerializer& Ar)
{
    AZoneInfo::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, LocalPlayerController);
    ObjStream::TypedRef(Ar, Game);
}

void AHUD::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, OneFrameObject);
}

// ---------------------------------------------------------------------------
// The level's own work goes to the level service.

ALevelInfo* ULevel::GetLevelInfo()
{
    if (!LevelInfoCache && Actors.Num() && Actors[0] && Actors[0]->IsA(ALevelInfo::StaticClass()))
        LevelInfoCache = static_cast<ALevelInfo*>(Actors[0]);
    return LevelInfoCache;
}

int32_t ULevel::IsPaused()
{
    return Engine && Engine->PauseValue != 0;
}

void ULevel::Tick(int32_t InTickType, float DeltaSeconds)
{
    GEngineServices.Level->Tick(this, InTickType, DeltaSeconds);
}

void ULevel::CleanupDestroyedActors(int32_t Force)
{
    GEngineServices.Level->CleanupDestroyedActors(this, Force);
}

void ULevel::BuildViewLists()
{
    GEngineServices.Level->BuildViewLists(this);
}

void ULevel::UpdateAttachments()
{
    GEngineServices.Level->UpdateAttachments(this);
}

void ULevel::UpdateTorchLights()
{
    GEngineServices.Level->UpdateTorchLights(this);
}

void ULevel::ResetPawnFrameState()
{
    GEngineServices.Level->ResetPawnFrameState(this);
}

void ULevel::RunSpecialTickPasses(float DeltaSeconds, int32_t InTickType)
{
    GEngineServices.Level->RunSpecialTickPasses(this, DeltaSeconds, InTickType);
}

void ULevel::SetDetailMode(int32_t Mode)
{
    GEngineServices.Level->SetDetailMode(this, Mode);
}

void ULevel::BuildStaticRenderData(int32_t Flag)
{
    GEngineServices.Level->BuildStaticRenderData(this, Flag);
}

AActor* ULevel::SpawnPlayActor(UViewport* Viewport, int32_t InRemoteRole, const FTravelURL& PlayURL, FString& Error)
{
    return GEngineServices.Level->SpawnPlayActor(this, Viewport, InRemoteRole, PlayURL, Error);
}

AActor* ULevel::SpawnActorAtOrigin(UClass* ActorClass)
{
    return GEngineServices.Level->SpawnActorAtOrigin(this, ActorClass);
}

int32_t ULevel::ExecLevelCommand(const char16_t* Command, FLogOutput& Output)
{
    return GEngineServices.Level->ExecLevelCommand(this, Command, Output);
}

AActor* ALevelInfo::CacheLocalController()
{
    return GEngineServices.Level->CacheLocalController(this);
}
