// The info actors' records.

#include "engine/actor/InfoActors.h"

#include "core/Serializer.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(AInfo)
MG_IMPLEMENT_CLASS(AZoneInfo)
MG_IMPLEMENT_CLASS(AGameInfo)
MG_IMPLEMENT_CLASS(AGameReplicationInfo)
MG_IMPLEMENT_CLASS(ALevelInfo)

void AGameInfo::SerializeContents(FSerializer& Ar)
{
    AInfo::SerializeContents(Ar);
    // Reference walks keep the chatters' controllers known (the list is not stored).
    if (!Ar.IsLoading() && !Ar.IsSaving())
        for (FVoiceChatter& Chatter : VoiceChatters)
            ObjStream::TypedRef(Ar, Chatter.Controller);
}

void ALevelInfo::SerializeContents(FSerializer& Ar)
{
    AZoneInfo::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, LocalPlayerController);
    ObjStream::TypedRef(Ar, Game);
    // Only passes that neither load nor save visit the next four references, so the stream holds
    // just the controller and the game info; a reference added inside this block is walked but not
    // stored.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, ControllerList);
        ObjStream::TypedRef(Ar, PauseRequester);
        ObjStream::TypedRef(Ar, DefaultMaterial);
        ObjStream::TypedRef(Ar, PostProcessNoiseMaterial);
    }
}

AActor* ALevelInfo::CacheLocalController()
{
    return GEngineServices.Level->CacheLocalController(this);
}

bool ALevelInfo::HasTickDriver()
{
    // The tests run cheapest first: the controller list is searched only when the level is no
    // dedicated server and no local controller is cached yet.
    return NetMode == NetMode_DedicatedServer || LocalPlayerController || CacheLocalController();
}

namespace
{
// Shared walk of both precache calls. It does nothing without an owning level or on a dedicated
// server, and it skips the null entries the draw list can hold, so Visit gets a valid actor.
template <class F>
void ForEachDrawnActor(ALevelInfo& Info, F&& Visit)
{
    ULevel* Level = Info.OwningLevel;
    if (!Level || Info.NetMode == NetMode_DedicatedServer)
        return;
    for (AActor* Actor : Level->DrawList)
        if (Actor)
            Visit(*Actor);
}
} // namespace

void ALevelInfo::PrecacheActorMeshes()
{
    ForEachDrawnActor(*this, [](AActor& Actor) { Actor.RegisterStaticMeshUse(); });
}

void ALevelInfo::PrecacheActorMaterials()
{
    ForEachDrawnActor(*this, [](AActor& Actor) { Actor.RegisterSkinUse(); });
}
