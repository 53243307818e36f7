/*
 * Replays received values on a client's actor as engine calls. SaveReplicatedState fills the
 * record before the network code overwrites the members; AActor::ApplyReplicatedState then swaps
 * the two, so that the actor is back in its old state and the record holds the goal. Each
 * difference is then passed on by a setter, a move or a teleport. The order matters: collision,
 * place and shape come first, then the base, then the offsets measured from that base, then the
 * skin, and the script event last. The record is working storage as well: its relative offsets may
 * be rewritten along the way.
 */
#include "engine/actor/ReplicatedState.h"

#include "core/math/Coords.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/SimAnim.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"

#include <utility>

namespace
{
constexpr FName PostNetReceiveEvent{354};
const FVector UpVector(0.0f, 0.0f, 1.0f);

// World geometry does not count as a base here: an actor standing on it is placed by its own
// location, and its relative offsets are not followed.
bool IsActorBase(const AActor* Base)
{
    return Base && !(Base->ActorFlags2 & AF2_WorldGeometry);
}

// Turns the actor in place: a zero-delta move that nothing blocks.
void TurnTo(AActor* Actor, const FRotator& Rotation)
{
    if (!GEngineServices.World)
        return;
    FMoveHit Hit;
    GEngineServices.World->MoveActorSwept(Actor->OwningLevel, Actor, FVector(), Rotation, Hit, MoveOption_NoBlock);
}

// A new static mesh or draw scale changes the actor's shape: the collision
// hash must not hold it under its old extent meanwhile.
void ApplyShape(AActor* Actor, const FReplicatedState& Received)
{
    FCollisionHash* Hash = Actor->OwningLevel ? Actor->OwningLevel->CollisionHash : nullptr;
    // Decided once, before anything changes, so that the removal and the re-adding at the end
    // match.
    const bool Rehash =
        Hash && Actor->msPhysics.PhysicsObject && (Actor->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash);
    if (Rehash)
        Hash->RemoveActor(Actor);
    Actor->msVisual.StaticMesh = Received.StaticMesh;
    Actor->msNetwork.NetFlags |= NF_NetDirty;
    // Without a static mesh the actor stops colliding and blocking altogether, whatever its flags
    // were before.
    if (!Received.StaticMesh)
    {
        Actor->msCollision.CollisionFlags &= ~(CF_BlockActors | CF_BlockPlayers);
        AActor::SetCollisionFlags(Actor, false, false, false);
    }
    Actor->msDisplay.DrawScale = Received.DrawScale;
    Actor->msNetwork.NetFlags |= NF_NetDirty;
    Actor->msDisplay.DrawScale3D = Received.DrawScale3D;
    Actor->msNetwork.NetFlags |= NF_NetDirty;
    // Only an actor taken out goes back in: adding it twice would list it twice.
    if (Rehash)
        Actor->AddToCollisionHash();
}

// An actor on another actor follows it: its world place comes from the
// received offsets unless it hangs on a bone (the mesh places it then).
void FollowBase(AActor* Actor, FReplicatedState& Received, bool BaseChanged)
{
    AActor* Base = Actor->GetBase();
    // On a skeletal mesh base with this flag the received offset is dropped, so the steps below
    // use a zero offset.
    if ((Actor->ActorFlags2 & AF2_ApplyMovement) && GEngineServices.Meshes &&
        GEngineServices.Meshes->IsSkeletalMesh(Base->GetMesh()))
        Received.RelativeLocation = FVector();
    if (!Actor->AttachmentBone.IsNone())
    {
        // On a bone the offsets are only stored; a move here would compete with the mesh for the
        // actor's place.
        Actor->msPosition.RelativeLocation = Received.RelativeLocation;
        Actor->msPosition.RelativeRotation = Received.RelativeRotation;
        return;
    }
    // A new base calls for the move even when the offset is unchanged, since the same offset now
    // means another place. The offset is added along the world axes: a base at (100, 0, 0) and an
    // offset of (0, 0, 50) put the actor at (100, 0, 50).
    if (BaseChanged || Received.RelativeLocation != Actor->msPosition.RelativeLocation)
    {
        if (GEngineServices.World)
            GEngineServices.World->TeleportActor(Actor->OwningLevel, Actor,
                                                 Base->msPosition.Location + Received.RelativeLocation, 0, 1, 1);
        // Stored after the teleport, so that the received offset is the one that stands.
        Actor->msPosition.RelativeLocation = Received.RelativeLocation;
    }
    if (BaseChanged || Received.RelativeRotation != Actor->msPosition.RelativeRotation)
    {
        // The relative rotation is measured in the base's frame, while TurnTo takes a world
        // rotation, so the two turns are combined first.
        const FCoords Relative = UnitCoords.RotatedBy(Received.RelativeRotation);
        const FCoords BaseFrame = UnitCoords.RotatedBy(Base->msPosition.Rotation);
        TurnTo(Actor, Relative.TransformBy(BaseFrame.OrthonormalInverse()).GetRotation());
    }
}

void ApplySkin(AActor* Actor, UObject* Skin)
{
    // The replicated skin takes slot 0. An actor without skins gets a slot only for a real skin,
    // so a null one does not add an empty entry. RepSkin is set either way, so the next comparison
    // finds no difference.
    if (Actor->GetSkinCount() > 0)
        Actor->SetSkin(0, Skin);
    else if (Skin)
        Actor->msVisual.Skins.AddItem(Skin);
    Actor->msVisual.RepSkin = Skin;
}
} // namespace

// Each member that ApplyReplicatedState swaps must be saved here; otherwise the swap would give
// the actor whatever the record held before.
void SaveReplicatedState(const AActor* Actor, FReplicatedState& Saved)
{
    Saved.Location = Actor->msPosition.Location;
    Saved.RelativeLocation = Actor->msPosition.RelativeLocation;
    Saved.DrawScale3D = Actor->msDisplay.DrawScale3D;
    Saved.Rotation = Actor->msPosition.Rotation;
    Saved.RelativeRotation = Actor->msPosition.RelativeRotation;
    Saved.Base = Actor->GetBase();
    Saved.bCollideActors = Actor->GetCollideActors();
    Saved.SimAnim = Actor->msNetwork.SimAnim;
    Saved.DrawScale = Actor->msDisplay.DrawScale;
    Saved.DrawType = Actor->GetDrawType();
    Saved.RepSkin = Actor->msVisual.RepSkin;
    Saved.StaticMesh = Actor->GetStaticMesh();
}

// Called through the actor, so that a class's own override runs; a null actor is ignored.
void ApplyReplicatedState(AActor* Actor, FReplicatedState& Saved)
{
    if (Actor)
        Actor->ApplyReplicatedState(Saved);
}

void AActor::ApplyReplicatedState(FReplicatedState& Saved)
{
    AActor* const Actor = this;
    // The actor takes its old values back; the record keeps the received ones.
    FReplicatedState& Received = Saved;
    // An actor at X 10 that received X 30 goes back to 10 here while the record keeps 30. The
    // location step below then sees a difference and really moves it; without the swap it would
    // seem to be there already.
    std::swap(Actor->msPosition.Location, Received.Location);
    std::swap(Actor->msPosition.Rotation, Received.Rotation);
    std::swap(Actor->msPosition.RelativeLocation, Received.RelativeLocation);
    std::swap(Actor->msPosition.RelativeRotation, Received.RelativeRotation);
    std::swap(Actor->msPhysics.Base, Received.Base);
    // The collide flag is one bit of a shared word, so it is exchanged by hand and the other
    // collision bits stay as they are.
    const bool ReceivedCollide = Actor->GetCollideActors();
    Actor->msCollision.CollisionFlags =
        (Actor->msCollision.CollisionFlags & ~CF_CollideActors) | (Received.bCollideActors ? CF_CollideActors : 0);
    Received.bCollideActors = ReceivedCollide;
    std::swap(Actor->msDisplay.DrawScale, Received.DrawScale);
    std::swap(Actor->msDisplay.DrawScale3D, Received.DrawScale3D);
    std::swap(Actor->msVisual.DrawType, Received.DrawType);
    std::swap(Actor->msVisual.RepSkin, Received.RepSkin);
    std::swap(Actor->msVisual.StaticMesh, Received.StaticMesh);

    // The simulated animation stays a plain store: the record holds the old one.
    if (Actor->GetMesh() && SimAnimChanged(Saved.SimAnim, Actor->msNetwork.SimAnim))
        PlaySimAnim(Actor);
    // The record carries no blocking flags, so the actor's present ones are passed on. This comes
    // before the moves, which then run under the received collide flag.
    if (Received.bCollideActors != Actor->GetCollideActors())
        AActor::SetCollisionFlags(Actor, Received.bCollideActors, Actor->GetBlockActors(), Actor->GetBlockPlayers());
    if (Received.Location != Actor->msPosition.Location)
        Actor->ApplyReplicatedLocation(Received.Location);
    if (Received.Rotation != Actor->msPosition.Rotation)
        TurnTo(Actor, Received.Rotation);
    if (Received.StaticMesh != Actor->GetStaticMesh() || Received.DrawScale != Actor->msDisplay.DrawScale ||
        Received.DrawScale3D != Actor->msDisplay.DrawScale3D)
        ApplyShape(Actor, Received);
    if (Received.DrawType != Actor->GetDrawType())
    {
        Actor->msVisual.DrawType = Received.DrawType;
        Actor->msNetwork.NetFlags |= NF_NetDirty;
    }

    // Kept for FollowBase, which must know whether the base changed after SetBase has replaced it.
    AActor* const OldBase = Actor->GetBase();
    if (Received.Base != OldBase)
    {
        if (Received.Base)
        {
            // Both sides hear of the contact before the actor is attached.
            SendActorEvent(Actor, ActorEvents::Bump, Received.Base);
            SendActorEvent(Received.Base, ActorEvents::Bump, Actor);
        }
        // Compared before SetBase, which gives the actor new offsets. If the offset was (0, 0, 40)
        // and none arrived, the record still says 40 and would pull the actor to the old offset on
        // the new base; the flag lets it take the new one instead.
        const bool SameOffset = Received.RelativeLocation == Actor->msPosition.RelativeLocation;
        const bool SameTurn = Received.RelativeRotation == Actor->msPosition.RelativeRotation;
        Actor->SetBase(Received.Base, UpVector, 1);
        // An offset the server left alone is the one the new base gives.
        if (SameOffset)
            Received.RelativeLocation = Actor->msPosition.RelativeLocation;
        if (SameTurn)
            Received.RelativeRotation = Actor->msPosition.RelativeRotation;
    }
    if (IsActorBase(Actor->GetBase()))
        FollowBase(Actor, Received, Actor->GetBase() != OldBase);

    // Moves that only catch up with received values must not leave the actor marked as teleported.
    Actor->msPhysics.PhysicsFlags &= ~PF_Teleported;
    if (Received.RepSkin != Actor->msVisual.RepSkin)
        ApplySkin(Actor, Received.RepSkin);
    // Sent last, so that the script sees all the values in place.
    if (Actor->msNetwork.NetFlags & NF_WantsPostNetReceive)
        SendActorEvent(Actor, PostNetReceiveEvent);
}
