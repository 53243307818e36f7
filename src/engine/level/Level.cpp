// The level record: its level info and zones, attachment updates, the
// references it streams, and the work it hands to the level service.

#include "engine/level/Level.h"

#include "core/Serializer.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/LevelSerialize.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

// Holds the level's registry of live levels, its reference walk, zone lookup, attachment list and
// pause test; drawing, spawning of play actors and commands are handed to the level service. A
// level enters the registry when constructed and leaves it at tear-down, so other code can test a
// pointer with IsLive before touching it. SerializeContents has two paths: loading and saving go
// through the stored form, while any other serializer is shown the references the level holds. The
// level info is looked up lazily from list 0 and then serves both the zone fallback and the pause
// test.
MG_IMPLEMENT_CLASS(ULevelBase)
MG_IMPLEMENT_CLASS(ULevel)

namespace
{
// The levels alive now: an actor torn down after its level (at shut-down the
// order of destruction is the object array's) leaves the level alone.
TArray<ULevel*>& LiveLevels()
{
    // Built on first use, so the list exists whenever the first level registers, whatever the
    // order of static construction.
    static TArray<ULevel*> Levels;
    return Levels;
}
} // namespace

ULevelBase::ULevelBase() = default;

ULevel::ULevel()
{
    Actors.SetLevel(this);
    InitActorGroups(*this);
    LiveLevels().AddItem(this);
}

ULevel::~ULevel()
{
    TearDownOnceInDestructor();
    // Finds nothing to remove when TearDown has already taken the level out.
    LiveLevels().RemoveItem(this);
}

void ULevel::TearDown()
{
    // Leaves the registry first, so IsLive already answers false while the projectors and the hash
    // are being released.
    LiveLevels().RemoveItem(this);
    ReleaseAllProjectors();
    delete CollisionHash;
    CollisionHash = nullptr;
    UObject::TearDown();
}

const TArray<ULevel*>& ULevel::GetLiveLevels()
{
    return LiveLevels();
}

bool ULevel::IsLive(const ULevel* Level)
{
    // Compares the pointer without following it, so asking about a level that has already been
    // destroyed is allowed. Null gives false.
    return Level && LiveLevels().ContainsItem(const_cast<ULevel*>(Level));
}

void ULevelBase::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    // The stored form does its own transfer of the base's data, so the reference walk below must
    // not run as well.
    if (Ar.IsLoading() || Ar.IsSaving())
    {
        SerializeLevelBaseStoredForm(*this, Ar);
        return;
    }
    for (AActor*& Actor : Actors.Lists[ActorList_All].Actors)
        ObjStream::TypedRef(Ar, Actor);
    // Collections keep every actor the level holds: those outside the lists,
    // the pending ones and the destroyed ones until the level frees them.
    for (AActor*& Actor : SideActors)
        ObjStream::TypedRef(Ar, Actor);
    // Each node's pointer is passed through a local copy, so a serializer that changes the
    // reference does not change the node.
    for (FPendingActorNode* Node = PendingActors.Head; Node; Node = Node->Next)
    {
        UObject* Actor = Node->Actor;
        Ar.TransferObjectRef(Actor);
    }
    ObjStream::TypedRef(Ar, LevelInfoCache);
}

void ULevel::SerializeContents(FSerializer& Ar)
{
    ULevelBase::SerializeContents(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
    {
        SerializeLevelStoredForm(*this, Ar);
        return;
    }
    if (Model)
        Ar.TransferObjectRef(Model);
    // Both chains are linked through NextDestroyed. A source actor's copy is reported along with
    // it, since the copy hangs only on CopyLink here.
    for (AActor* Chain : {DestroyedActors, ActorsToFree})
        for (AActor* Actor = Chain; Actor; Actor = Actor->NextDestroyed)
        {
            UObject* Reference = Actor;
            Ar.TransferObjectRef(Reference);
            if (Actor->CopyLink && Actor->CopyState == COPY_Source)
            {
                UObject* Copy = Actor->CopyLink;
                Ar.TransferObjectRef(Copy);
            }
        }
    for (UObject*& Object : LevelObjects)
        Ar.TransferObjectRef(Object);
    for (AActor*& Actor : RainVolumes)
        ObjStream::TypedRef(Ar, Actor);
}

ALevelInfo* ULevel::GetLevelInfoActor()
{
    // Only a successful cast is cached: with list 0 empty or its first entry of another class, the
    // result is null and the next call looks again.
    if (!LevelInfoCache)
    {
        FListIterationLock Lock(Actors, ActorList_All);
        const TArray<AActor*>& All = Actors[ActorList_All].Actors;
        if (All.Num() && All[0])
            LevelInfoCache = Cast<ALevelInfo>(All[0]);
    }
    return LevelInfoCache;
}

AActor* ULevel::GetZoneActor(int32_t ZoneNumber)
{
    if (AActor* Zone = GEngineServices.World->GetModelZoneActor(this, ZoneNumber))
        return Zone;
    return GetLevelInfoActor();
}

TArray<AActor*>& ULevel::GetZoneActorList(int32_t ZoneNumber)
{
    // Asking for zone 5 of an empty array adds six lists, 0 to 5. Growing may move the outer
    // array, so don't keep a returned reference across a call with a higher number. ZoneNumber
    // must not be negative.
    while (ZoneActorLists.Num() <= ZoneNumber)
        ZoneActorLists.Add();
    return ZoneActorLists[ZoneNumber];
}

void ULevel::AddToAttachmentUpdates(AActor* Actor, int32_t Always)
{
    if (!Actor || AttachmentUpdates.ContainsItem(Actor))
        return;
    if (Always || GetActorSkeletalInstance(Actor) || Actor->AttachedActors.Num())
        AttachmentUpdates.AddItem(Actor);
}

void ULevel::RemoveFromAttachmentUpdates(AActor* Actor, int32_t Always)
{
    if (!Actor)
        return;
    // Without Always the actor stays listed while either reason remains: one that lost its
    // skeletal instance but still has an attached actor is kept.
    if (Always || (!GetActorSkeletalInstance(Actor) && !Actor->AttachedActors.Num()))
        AttachmentUpdates.RemoveItem(Actor);
}

AActor* ULevel::SpawnActorAtOrigin(UClass* ActorClass)
{
    return SpawnActorOfClass(ActorClass, FName(), FVector(), FRotator());
}

bool ULevel::HasTicked(const AActor* Actor) const
{
    return Actor->HasTickedIn(this);
}

int32_t ULevel::IsPaused()
{
    // The engine's own pause wins outright. Otherwise a requester pauses the level only once its
    // start time is reached: with PauseStartTime 10.0, a LevelTime of 9.9 still gives 0.
    if (Engine && Engine->PauseValue != 0)
        return 1;
    ALevelInfo* Info = LevelInfoCache ? LevelInfoCache : GetLevelInfoActor();
    return Info && Info->PauseRequester && LevelTime >= double(Info->PauseStartTime) ? 1 : 0;
}

bool ZoneSetAcceptsZone(int32_t ZoneNumber, const TArray<AActor*>& ZoneActors, uint32_t SetFlags, int32_t OwnZoneNumber)
{
    // The own-zone flag decides alone and ignores the actor list. Without it an empty list accepts
    // every zone, while a filled one accepts nothing when there is no current level.
    if (SetFlags & ZoneSet_OwnZoneOnly)
        return ZoneNumber == OwnZoneNumber;
    if (!ZoneActors.Num())
        return true;
    ULevel* Level = GEngine ? GEngine->GetLevel() : nullptr;
    AActor* Zone = Level ? Level->GetZoneActor(ZoneNumber) : nullptr;
    return Zone && ZoneActors.ContainsItem(Zone);
}

// ---------------------------------------------------------------------------
// The level service's work.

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

int32_t ULevel::ExecLevelCommand(const char16_t* Command, FLogOutput& Output)
{
    return GEngineServices.Level->ExecLevelCommand(this, Command, Output);
}
