// The relations between actors that spawning, destruction and the natives
// keep consistent: touching, the collision switches, ownership, bases and
// bone attachments, physics contacts and the collision hash.

#include "engine/actor/Actor.h"

#include "core/math/Coords.h"
#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"

namespace
{
// Bases with this flag keep no list of attached actors and add no velocity of their own; SetBase
// treats them almost like having no base.
bool IsWorldGeometryBase(const AActor* Actor)
{
    return Actor && (Actor->ActorFlags2 & AF2_WorldGeometry);
}

// The bound of a base or owner chain walk (chains never form cycles).
constexpr int32_t ChainLimit = 1024;
} // namespace

// Records the touch on Actor's side alone; the other direction needs a second call. The list is
// read again at the end because the Touch handler may already have undone the touch.
bool AActor::BeginTouch(AActor* Actor, AActor* Other)
{
    if (Actor->msCollision.TouchingActors.ContainsItem(Other))
        return true;
    // Added before the event, so that a nested call for the same pair returns early instead of
    // sending Touch again.
    Actor->msCollision.TouchingActors.AddItem(Other);
    SendActorEvent(Actor, ActorEvents::Touch, Other);
    return Actor->msCollision.TouchingActors.ContainsItem(Other);
}

// Ends the touch on both sides. QuietFirst silences the event to Actor, but Other is still told if
// it lists Actor. Both events go out before the entry is removed, so handlers still see it.
void AActor::EndTouch(AActor* Actor, AActor* Other, int32_t QuietFirst)
{
    if (!QuietFirst && Actor->msCollision.TouchingActors.ContainsItem(Other))
        SendActorEvent(Actor, ActorEvents::UnTouch, Other);
    Actor->msCollision.TouchingActors.RemoveItem(Other);
    if (Other && Other->msCollision.TouchingActors.ContainsItem(Actor))
    {
        SendActorEvent(Other, ActorEvents::UnTouch, Actor);
        Other->msCollision.TouchingActors.RemoveItem(Actor);
    }
}

void AActor::SetCollisionFlags(AActor* Actor, bool CollideActors, bool BlockActors, bool BlockPlayers)
{
    if (Actor->GetCollideActors() && !CollideActors)
    {
        TArray<AActor*>& Touching = Actor->msCollision.TouchingActors;
        for (int32_t Index = 0; Index < Touching.Num();)
        {
            AActor* Other = Touching[Index];
            if (!Other)
            {
                ++Index;
                continue;
            }
            // Called from the other actor's side, which is told first; the second half then
            // removes Other from the list being walked. Index therefore stays where it is, as the
            // next entry moves into its place.
            EndTouch(Other, Actor, 0);
            // The entry left the list unless an event put it back.
            if (Index < Touching.Num() && Touching[Index] == Other)
            {
                Touching.RemoveItem(Other);
            }
        }
    }
    // The switches change after the untouch events, so those handlers still see the old values.
    uint32_t& Flags = Actor->msCollision.CollisionFlags;
    Flags = CollideActors ? (Flags | CF_CollideActors) : (Flags & ~CF_CollideActors);
    Flags = BlockActors ? (Flags | CF_BlockActors) : (Flags & ~CF_BlockActors);
    Flags = BlockPlayers ? (Flags | CF_BlockPlayers) : (Flags & ~CF_BlockPlayers);
    Actor->msNetwork.NetFlags |= NF_NetDirty;
}

void AActor::SetOwner(AActor* NewOwner)
{
    // LostChild is sent while Owner is still the old one, GainedChild once it is the new one.
    // Setting the same owner again sends both.
    if (Owner)
        SendActorEvent(Owner, ActorEvents::LostChild, this);
    Owner = NewOwner;
    if (NewOwner)
        SendActorEvent(NewOwner, ActorEvents::GainedChild, this);
    msNetwork.NetFlags |= NF_NetDirty;
}

// Moves the actor from one base to another, keeping velocity, attachment lists and script events
// in step. The floor normal is ignored, and Notify governs the BaseChange event alone.
void AActor::SetBase(AActor* NewBase, const FVector&, int32_t Notify)
{
    int32_t Steps = 0;
    // A base that rests on this actor, or is this actor, is refused without any change, which
    // keeps the chains free of loops.
    for (AActor* Link = NewBase; Link && Steps < ChainLimit; Link = Link->msPhysics.Base, ++Steps)
        if (Link == this)
            return;

    AActor* OldBase = msPhysics.Base;
    if (NewBase != OldBase)
    {
        if (OldBase)
            OldBase->NoteChange();
        if (NewBase)
            NewBase->NoteChange();
        // On a moving base the velocity is relative to it. An actor with 50 on a base moving at
        // 100 gets 150 on leaving; a new base moving at 30 makes that 120.
        if (OldBase && !IsWorldGeometryBase(OldBase))
            msPhysics.Velocity += OldBase->msPhysics.Velocity;
        if (NewBase && !IsWorldGeometryBase(NewBase))
            msPhysics.Velocity -= NewBase->msPhysics.Velocity;
        if (OldBase && !IsWorldGeometryBase(OldBase))
        {
            OldBase->AttachedActors.RemoveItem(this);
            // Detach is sent while the base field still holds the old base, but after the actor
            // has left its list.
            SendActorEvent(OldBase, ActorEvents::Detach, this);
            if (OwningLevel)
                OwningLevel->RemoveFromAttachmentUpdates(OldBase, 0);
        }
        msPhysics.Base = NewBase;
        NoteChange();
        if (NewBase && !IsWorldGeometryBase(NewBase))
        {
            // An actor on a bone, or one flagged to keep its offset, retains the relative location
            // it has.
            if (AttachmentBone.IsNone() && !(ActorFlags2 & AF2_KeepRelativeLocation))
            {
                msPosition.RelativeLocation = msPosition.Location - NewBase->msPosition.Location;
                UpdateRelativeRotation(this);
            }
            NewBase->AttachedActors.AddItem(this);
            SendActorEvent(NewBase, ActorEvents::Attach, this);
            if (OwningLevel)
                OwningLevel->AddToAttachmentUpdates(NewBase, 0);
        }
        if (Notify)
            SendActorEvent(this, ActorEvents::BaseChange);
    }
    // Runs even when the base did not change. Clients keep the bone name.
    if ((!NewBase || IsWorldGeometryBase(NewBase)) && !(Level && Level->NetMode == NetMode_Client))
        AttachmentBone = FName();
}

// Expresses the actor's rotation in the frame of its base by applying the inverse of the base's
// rotation. Actors on a bone are left out and keep their relative rotation.
void AActor::UpdateRelativeRotation(AActor* Actor)
{
    AActor* Base = Actor->msPhysics.Base;
    if (!Base || IsWorldGeometryBase(Base) || !Actor->AttachmentBone.IsNone())
        return;
    const FRotator Back = UnitCoords.InverseRotatedBy(Base->msPosition.Rotation).GetRotation();
    const FCoords Frame = UnitCoords.RotatedBy(Actor->msPosition.Rotation).RotatedBy(Back);
    Actor->msPosition.RelativeRotation = Frame.GetRotation();
}

void AActor::StartTimer(AActor* Actor, bool Loop, float Rate)
{
    // Restarts the count, so a running timer loses the time it had gathered.
    Actor->TimerCounter = 0.0f;
    if (Loop)
        Actor->ActorFlags2 |= AF2_TimerLoop;
    else
        Actor->ActorFlags2 &= ~AF2_TimerLoop;
    Actor->TimerRate = Rate;
}

int32_t AActor::AttachActorToBone(AActor* Actor, AActor* Other, FName Bone)
{
    UObject* Instance = GetActorSkeletalInstance(Actor);
    if (!Instance || Bone.IsNone() || !UObject::IsValidObject(Other))
        return 0;
    if (GEngineServices.Meshes->BoneIndexByName(Instance, Bone) < 0)
        return 0;
    // Set before SetBase, which would otherwise overwrite the relative location with the current
    // offset.
    Other->AttachmentBone = Bone;
    Other->SetBase(Actor, FVector(0.0f, 0.0f, 1.0f), 1);
    Other->NoteChange();
    return 1;
}

int32_t AActor::DetachActorFromBone(AActor* Actor, AActor* Other)
{
    if (!GetActorSkeletalInstance(Actor) || !Other)
        return 0;
    Other->SetBase(nullptr, FVector(0.0f, 0.0f, 1.0f), 1);
    // Cleared here as well, because SetBase leaves the name in place on a client.
    Other->AttachmentBone = FName();
    Other->NoteChange();
    return 1;
}

// The walk starts with Actor itself, so an actor counts as based on itself. A null on either side
// gives false.
bool AActor::IsBasedOn(const AActor* Actor, const AActor* Other)
{
    int32_t Steps = 0;
    for (const AActor* Link = Actor; Link && Steps < ChainLimit; Link = Link->GetBase(), ++Steps)
        if (Link == Other)
            return true;
    return false;
}

AActor* AActor::FindRenderRootActor()
{
    AActor* Root = this;
    int32_t Steps = 0;
    // Climbs while the current actor is drawn with its base; the first one without that flag, or
    // without a base, is the root.
    while ((Root->msDisplay.DisplayFlags & DF_RenderWithBase) && Root->msPhysics.Base && Steps++ < ChainLimit)
        Root = Root->msPhysics.Base;
    return Root;
}

void AActor::AddPhysicsContact(AActor* Other)
{
    if (!(msPhysics.PhysicsFlags & PF_HasOpenPhysicsEntries) || !Other)
        return;
    // Actors on their way out are refused, so the list takes in no entry that is about to be
    // destroyed.
    if ((Other->ActorFlags2 & AF2_NoContacts) || (Other->ActorFlags & (AF_DeleteMe | AF_PendingDestroy)))
        return;
    msCollision.PhysicsContacts.AddUniqueItem(Other);
}

void AActor::RemovePhysicsContact(AActor* Other)
{
    if (Other && (Other->ActorFlags2 & AF2_NoContacts))
        return;
    msCollision.PhysicsContacts.RemoveItem(Other);
}

void AActor::AddToCollisionHash()
{
    if (UObject* Defaults = GetClass() ? GetClass()->GetDefaultObject() : nullptr)
    {
        const uint32_t Static = static_cast<AActor*>(Defaults)->ActorFlags2 & AF2_Static;
        // The static bit is taken anew from the class defaults, dropping any change made on this
        // actor. This happens even when there is no hash to enter.
        ActorFlags2 = (ActorFlags2 & ~AF2_Static) | Static;
    }
    FCollisionHash* Hash = OwningLevel ? OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return;
    if (msPhysics.PhysicsState == 2 && !(msPhysics.PhysicsFlags & PF_KeepPhysicsState))
        msPhysics.PhysicsState = 0;
    msUmbrallLighting.UmbrallFlags |= UF_InCollisionHash;
    Hash->AddActor(this);
}
