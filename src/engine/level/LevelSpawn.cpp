// Spawning and destroying actors, and the two-stage release of destroyed
// actors after the frame.

#include "engine/level/Level.h"

#include "core/MemoryStack.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "object/objects/Class.h"
#include "object/script/ScriptVM.h"

namespace
{
// The object flag a new actor carries.
constexpr uint32_t OF_SpawnedActor = 0x1;

const FVector UpVector(0.0f, 0.0f, 1.0f);

// Clean-up waits for this many destroyed actors that keep out of the
// physics contact lists before it runs for them alone.
constexpr int32_t ContactlessCleanupBatch = 5;

// Actors freed per clean-up (without force).
constexpr int32_t FreedPerCleanup = 2;

// A frame whose current state is the class itself counts as being in no state, so
// DestroyLevelActor sends no end of state for it.
bool InScriptState(AActor* Actor)
{
    const ObjectStateFrame* Frame = Actor->StateFrame;
    return Frame && Frame->CurrentState && Frame->CurrentState != Actor->GetClass();
}
} // namespace

// Nodes are taken from the pool by index and it grows only when all are in use. Each goes in
// front, so the chain runs from the latest spawn to the first. The links are addresses, so growth
// must leave existing nodes in place.
void ULevel::PushSpawnRecord(AActor* Actor)
{
    if (SpawnRecordsUsed == SpawnRecordPool.size())
        SpawnRecordPool.emplace_back();
    FSpawnRecordNode* Node = &SpawnRecordPool[SpawnRecordsUsed++];
    Node->Actor = Actor;
    Node->Next = SpawnRecord;
    SpawnRecord = Node;
}

// Rewinds the pool without freeing it. The next spawns overwrite the old nodes, so a chain read
// before this call must not be used after it.
void ULevel::BeginSpawnRecords()
{
    SpawnRecord = nullptr;
    SpawnRecordsUsed = 0;
}

// Builds the actor, enters it in a list, sets its fields, and only then runs its opening events.
// Answers null when the class is refused, construction fails, or the actor is destroyed by one of
// the events up to PostBeginPlay.
AActor* ULevel::SpawnActorOfClass(UClass* ActorClass, FName ActorName, const FVector& Location,
                                  const FRotator& Rotation, AActor* Template, int32_t RemoteOwned, AActor* Owner,
                                  AActor* Instigator, uint8_t Pending)
{
    if (!ActorClass || (ActorClass->ClassBits & CLASS_Abstract) || !ActorClass->IsChildOf(AActor::StaticClass()))
        return nullptr;
    auto* Defaults = static_cast<AActor*>(ActorClass->GetDefaultObject());
    // The same two flags make DestroyLevelActor refuse an actor, so one spawned with them could
    // not be removed through it.
    if (!Defaults || (Defaults->ActorFlags2 & (AF2_Static | AF2_NoDelete)))
        return nullptr;
    // Location is a reference, so its value is taken before construction can run code that changes
    // the vector behind it.
    const FVector SpawnLocation = Location;
    if (!Template)
        Template = Defaults;

    auto* Actor = static_cast<AActor*>(UObject::CreateAndConstruct(ActorClass, GetOuter(), ActorName, 0, Template));
    if (!Actor)
        return nullptr;
    AActor::RefreshOpenPhysicsEntriesFlag(Actor);
    Actor->msNetwork.NetFlags &= ~NF_WaitingForDependencies;

    // Stays 1 for a pending actor, which has no place in the main list. SetZone below only asks
    // whether the index is 0, the level info's slot.
    int32_t Index = 1;
    if (Pending)
        PendingActors.AddPendingActor(Actor);
    else
    {
        Index = Actors.AddActor(Actor);
        Actor->msNetwork.NetFlags &= ~NF_PendingActor;
    }

    ALevelInfo* Info = GetLevelInfoActor();
    Actor->SetFlags(OF_SpawnedActor);
    Actor->Tag = ActorClass->GetFName();
    Actor->msPosition.ZoneRegion = FPointRegion{Info, -1, 0};
    Actor->Level = Info;
    Actor->OwningLevel = this;
    Actor->RenderData = nullptr;
    Actor->LightRecord = nullptr;
    Actor->RenderObject = nullptr;
    // The new actor gets the opposite of the level's current parity.
    if (TickParity == 0)
        Actor->ActorFlags2 |= AF2_TickParity;
    else
        Actor->ActorFlags2 &= ~AF2_TickParity;

    // A copy of another machine's actor takes its roles from that machine
    // (its opening bunch). Any other actor is this machine's own: the game's
    // content names the authority's role in every actor's defaults, and a
    // class without such defaults (a native class spawned with no content
    // behind it) would otherwise stay outside the authority's tick, so its
    // script tick, state code and timers would never run.
    if (RemoteOwned)
        std::swap(Actor->msNetwork.Role, Actor->msNetwork.RemoteRole);
    else if (Actor->msNetwork.Role == ROLE_None)
        Actor->msNetwork.Role = ROLE_Authority;

    Actor->msVisual.Brush = nullptr;
    Actor->msPosition.Location = SpawnLocation;
    Actor->msPosition.Rotation = Rotation;
    Actor->SetOwner(Owner);
    Actor->Instigator = Instigator;

    Actor->CreateStateFrame();
    // Location, rotation and owner are set by now, so the collision hash and physics start from
    // the final placement, and both are ready before the first script event.
    Actor->AddToCollisionHash();
    Actor->RefreshPhysicsObject();
    if (Actor->PhysicsType != PT_None && GEngineServices.Physics)
        GEngineServices.Physics->InitActorPhysics(Actor);

    // Script may destroy the actor in any of these events, so each is followed by a test, and the
    // caller gets null rather than a destroyed actor.
    SendActorEvent(Actor, ActorEvents::PreBeginPlay);
    if (Actor->IsBeingDeleted())
        return nullptr;
    SendActorEvent(Actor, ActorEvents::BeginPlay);
    if (Actor->IsBeingDeleted())
        return nullptr;
    // The level info itself gets no zone events.
    Actor->SetZone(Index == 0 ? 1 : 0, 1);
    SendActorEvent(Actor, ActorEvents::PostBeginPlay);
    if (Actor->IsBeingDeleted())
        return nullptr;
    // Before play has begun, the actor is left without its startup state here.
    if (Info && (Info->LevelFlags & LevelInfoFlag_PlayBegun))
        Actor->GotoStartupState();
    if (Actor->GetCollideWorld() && !Actor->msPhysics.Base && (Actor->ActorFlags2 & AF2_FindFloorAtSpawn) &&
        (Actor->msPhysics.Physics == PHYS_None || Actor->msPhysics.Physics == PHYS_Stationary))
        Actor->FindFloorBase();
    // Reached only by actors that survived the events above.
    if (RecordSpawns)
        PushSpawnRecord(Actor);
    if (!RemoteOwned)
        SendActorEvent(Actor, ActorEvents::PostNetBeginPlay);

    Actor->CreateDuplicate();
    Actor->NoteChange();
    AddToAttachmentUpdates(Actor, 0);
    // Puts the first update slightly in the past, so it is already due: at driver time 50 and a
    // rate of 10 it becomes 50 - 0.09 = 49.91. The rate test also prevents a division by zero.
    if (GNetDriver && Actor->msNetwork.NetUpdateRate > 0.0f)
        for (FActorNetSlot& Slot : Actor->msNetwork.Slots)
            Slot.NextUpdateTime = float(GNetDriver->Time - 0.9 / double(Actor->msNetwork.NetUpdateRate));
    return Actor;
}

// Takes the actor out of play but does not free it: it ends up in DestroyedActors for
// CleanupDestroyedActors. Answers 1 when it is destroyed or already on its way, 0 when the request
// is refused.
int32_t ULevel::DestroyLevelActor(AActor* Actor, int32_t NetForce)
{
    if (!Actor)
        return 0;
    if (Actor->ActorFlags2 & (AF2_Static | AF2_NoDelete))
        return 0;
    // An actor whose destruction is already under way (destroyed again from
    // one of its own events) counts as destroyed.
    if (Actor->ActorFlags & (AF_DeleteMe | AF_PendingDestroy))
        return 1;
    // Without authority over the actor, the caller needs NetForce or the actor's own permission
    // flag.
    if (Actor->msNetwork.Role != ROLE_Authority && !NetForce && !(Actor->msNetwork.NetFlags & NF_ClientMayDestroy))
        return 0;

    // A player whose connection still has its control channel is not destroyed by this call. The
    // channel is closed and the answer is 0, before the actor has been changed at all.
    if (Actor->ActorFlags & AF_PlayerCheck)
        if (auto* Player = Cast<APlayerController>(Actor))
            if (auto* Connection = Cast<UNetConnection>(Player->Player))
                if (GEngineServices.NetDriver && GEngineServices.NetDriver->HasControlChannel(Connection) &&
                    Connection->State != 1)
                {
                    GEngineServices.NetDriver->CloseControlChannel(Connection);
                    return 0;
                }

    if ((Actor->ActorFlags3 & AF3_AIListened) && Actor->Level && GEngineServices.AI)
    {
        int32_t Steps = 0;
        // The step limit ends the walk even if the controller list loops back on itself.
        for (AController* Controller = Actor->Level->ControllerList; Controller && Steps < 65536;
             Controller = Controller->NextController, ++Steps)
            if (auto* AI = Cast<AAIController>(Controller))
                GEngineServices.AI->ForgetActor(AI, Actor);
    }

    // Stays -1 for actors outside the main list, which makes the ClearActor call near the end skip
    // them.
    int32_t Index = -1;
    if (Actor->ActorFlags & AF_OutsideLists)
    {
        if (Actor->msNetwork.NetFlags & NF_PendingActor)
            PendingActors.RemovePendingActor(Actor);
        SideActors.RemoveItem(Actor);
    }
    else if (Actor->msNetwork.NetFlags & NF_PendingActor)
        PendingActors.RemovePendingActor(Actor);
    else
    {
        FListWriteGuard Guard(Actors[ActorList_All]);
        Index = Actors.FindDynamicActor(Actor);
        // The dynamic search does not cover the level info's slot, so entry 0 is compared on its
        // own.
        if (Index < 0 && Actors[ActorList_All].Actors.Num() && Actors[ActorList_All].Actors[0] == Actor)
            Index = 0;
    }
    // Has to be set before the first event below: a script that destroys the actor again then gets
    // 1 at the top instead of starting a second run.
    Actor->ActorFlags |= AF_PendingDestroy;

    if (InScriptState(Actor))
    {
        SendEndState(Actor);
        if (Actor->IsBeingDeleted())
            return 1;
    }

    SendActorEvent(Actor, ActorEvents::Destroyed);
    // A controller leaves the level's controller list, whether or not its
    // script removed it, and its pawn lets go of it: neither may lead to a
    // freed controller.
    if (auto* Gone = Cast<AController>(Actor); Gone && Actor->Level)
    {
        // The pawn may have another controller by now, and that link must stay.
        if (Gone->Pawn && Gone->Pawn->Controller == Gone)
            Gone->Pawn->Controller = nullptr;
        UnlinkController(Actor->Level, Gone);
    }
    AActor::RemoveFromNamedEventListeners(Actor);
    AActor::RemoveFromNamedEventEntries(Actor);
    RemoveFromAttachmentUpdates(Actor, 1);
    if (CollisionHash)
        CollisionHash->RemoveActor(Actor);
    if (Actor->msPhysics.PhysicsObject && GEngineServices.Physics)
        GEngineServices.Physics->ReleaseActorBody(Actor);

    if (Actor->msPhysics.Base)
    {
        Actor->SetBase(nullptr, UpVector, 1);
        if (Actor->IsBeingDeleted())
            return 1;
    }
    {
        // Each attached actor leaves the list as it drops its base.
        TArray<AActor*> Attached = Actor->AttachedActors;
        for (AActor* Other : Attached)
        {
            // Dropping one actor can change the base of another in the copied list, so each is
            // tested again before its turn.
            if (Other && Other->msPhysics.Base == Actor)
                Other->SetBase(nullptr, UpVector, 1);
            if (Actor->IsBeingDeleted())
                return 1;
        }
    }
    TArray<AActor*>& Touching = Actor->msCollision.TouchingActors;
    for (int32_t Entry = 0; Entry < Touching.Num(); ++Entry)
    {
        AActor* Other = Touching[Entry];
        if (Other && Other->IsTouching(Actor))
        {
            AActor::EndTouch(Actor, Other, 1);
            // EndTouch takes the entry out and the next one moves into its place, so the index
            // steps back. After entry 0 goes, the loop looks at 0 again and finds the former entry
            // 1.
            --Entry;
            if (Actor->IsBeingDeleted())
                return 1;
        }
    }
    Actor->msCollision.PhysicsContacts.Empty();

    // Sent while the owner link still stands, so the owner's script can tell whose child it lost.
    if (Actor->Owner)
    {
        SendActorEvent(Actor->Owner, ActorEvents::LostChild, Actor);
        if (Actor->IsBeingDeleted())
            return 1;
    }

    if (GNetDriver && GEngineServices.NetDriver)
        GEngineServices.NetDriver->NotifyActorDestroyed(GNetDriver, Actor);
    Actor->NoteChange();
    if (Index >= 0)
        Actors.ClearActor(Actor, Index);

    // Set only now, after the events and the removals, since the tests above use the deleted state
    // to leave early.
    Actor->ActorFlags |= AF_DeleteMe;
    if (Engine && Engine->Audio)
        Engine->Audio->NoteActorDestroyed(Actor);
    // The chain runs through the actors themselves, so an actor may be linked here only once.
    Actor->NextDestroyed = DestroyedActors;
    DestroyedActors = Actor;
    return 1;
}

void ULevel::ClearReferencesToDestroyed(AActor* Actor)
{
    if (!Actor)
        return;
    int32_t Cleared =
        Actor->GetClass() ? Actor->GetClass()->ClearDestroyedReferences(reinterpret_cast<uint8_t*>(Actor)) : 0;
    // The native pass runs whatever the class pass found. Any cleared reference raises the change
    // count of an actor that has a render copy.
    Cleared |= Actor->ClearDestroyedNativeReferences();
    if (Cleared && Actor->CopyState == COPY_Source)
        ++Actor->ChangeCount;
}

// Works in two stages. Actors from an earlier call are freed first; then references to the newly
// destroyed ones are cleared and they join the chain to free. Without Force they therefore outlive
// this call, with Force both stages finish in it.
void ULevel::CleanupDestroyedActors(int32_t Force)
{
    if (!Force)
        Actors.Compact();

    for (int32_t Freed = 0; ActorsToFree && (Force || Freed < FreedPerCleanup); ++Freed)
    {
        AActor* Actor = ActorsToFree;
        // The link is read before the actor is freed, as it lives inside the actor. At two per
        // call, a chain of five needs three calls.
        ActorsToFree = Actor->NextDestroyed;
        FreeActor(Actor);
    }

    if (!DestroyedActors)
        return;
    bool AnyInContacts = false;
    int32_t Count = 0;
    for (AActor* Actor = DestroyedActors; Actor; Actor = Actor->NextDestroyed, ++Count)
        if (!(Actor->ActorFlags2 & AF2_NoContacts))
            AnyInContacts = true;
    // Four actors that all keep out of contacts wait for a later call; a fifth, or a single one
    // that can be in contacts, lets the clean-up go on.
    if (!Force && !AnyInContacts && Count < ContactlessCleanupBatch)
        return;

    // Render copies are marked together with their sources, ahead of the sweeps, so that contacts
    // with a copy are dropped too.
    for (AActor* Actor = DestroyedActors; Actor; Actor = Actor->NextDestroyed)
        if (Actor->CopyState == COPY_Source && Actor->CopyLink)
            Actor->CopyLink->ActorFlags |= AF_DeleteMe;

    if (Force || AnyInContacts)
    {
        {
            FListIterationLock Lock(Actors, ActorList_OpenPhysics);
            for (AActor* Actor : Actors[ActorList_OpenPhysics].Actors)
            {
                if (!Actor)
                    continue;
                TArray<AActor*>& Contacts = Actor->msCollision.PhysicsContacts;
                // Walked from the back, so a removal does not shift entries still to be tested.
                for (int32_t Entry = Contacts.Num() - 1; Entry >= 0; --Entry)
                    if (Contacts[Entry] && (Contacts[Entry]->ActorFlags & (AF_DeleteMe | AF_PendingDestroy)))
                        Contacts.Remove(Entry);
            }
        }
        {
            // Every actor of the level (not only those that tick with the
            // others): an actor left pointing at a freed one would read it.
            FListIterationLock Lock(Actors, ActorList_All);
            const TArray<AActor*>& All = Actors[ActorList_All].Actors;
            for (int32_t Entry = 0; Entry < All.Num(); ++Entry)
                ClearReferencesToDestroyed(All[Entry]);
        }
        for (FPendingActorNode* Node = PendingActors.Head; Node; Node = Node->Next)
            if (Node->Actor && (Node->Actor->ActorFlags & AF_OutsideLists) &&
                (Force || !(Node->Actor->ActorFlags2 & AF2_TicksAlone)))
                ClearReferencesToDestroyed(Node->Actor);
        for (AActor* Actor : SideActors)
            ClearReferencesToDestroyed(Actor);
    }

    // The destroyed chain joins the end of the chain to free.
    AActor** Tail = &ActorsToFree;
    // Following the address of the link makes an empty chain need no special case. Joining at the
    // end means older actors are freed first.
    while (*Tail)
        Tail = &(*Tail)->NextDestroyed;
    *Tail = DestroyedActors;
    DestroyedActors = nullptr;
    if (Force)
        while (ActorsToFree)
        {
            AActor* Actor = ActorsToFree;
            ActorsToFree = Actor->NextDestroyed;
            FreeActor(Actor);
        }
}

void ULevel::FreeActor(AActor* Actor)
{
    if (!Actor)
        return;
    if (UObject* Instance = Actor->msVisual.MeshInstance)
    {
        // Cleared before the deletion, so the actor never holds a dangling instance.
        Actor->msVisual.MeshInstance = nullptr;
        delete Instance;
    }
    if (Actor->CopyState == COPY_Source)
    {
        if (AActor* Copy = Actor->CopyLink)
        {
            if (Copy->IsRegistered())
            {
                Copy->TearDownOnce();
                delete Copy;
            }
        }
        // With the link gone, the actor's own teardown below cannot reach the copy.
        Actor->CopyLink = nullptr;
        Actor->CopyState = COPY_Undecided;
    }
    // Teardown has to come before the deletion, and is left out for an actor that is not
    // registered.
    if (Actor->IsRegistered())
        Actor->TearDownOnce();
    delete Actor;
}
