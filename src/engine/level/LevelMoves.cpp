// The level's moves: the swept move with carried attachments and the
// encroachment undo, its pawn form through the collision hash, teleports,
// placements and the actors' zone updates.

#include "engine/level/Level.h"

#include "core/MemoryStack.h"
#include "core/math/Matrix.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/Primitive.h"
#include "engine/level/LevelHits.h"
#include "engine/level/LevelPlacement.h"
#include "engine/model/Model.h"
#include "object/script/ScriptEvents.h"

#include <cmath>

namespace
{
// Restores a mark of a memory stack on every exit.
struct FStackGuard
{
    // The mark is taken here and popped by the destructor, so each return of a move gives back the
    // trace hits it took from GMemoryStack. Nothing allocated after the mark may be kept past the
    // scope.
    explicit FStackGuard(FMemoryStack& Stack) : Mark(Stack) {}
    ~FStackGuard() { Mark.Pop(); }
    FMemoryStackMark Mark;
};

// Both moves, the teleport and the placement turn such an actor away first, so their later steps
// can assume a movable one.
bool IsFixed(const AActor* Actor)
{
    return (Actor->ActorFlags2 & AF2_Static) || !(Actor->ActorFlags2 & AF2_Movable);
}

// A child carried by its parent's moves: listed and not attached to a bone.
bool TakesPart(const AActor* Child)
{
    return Child && !(Child->ActorFlags & AF_OutsideLists) && Child->AttachmentBone.IsNone();
}

// Unlike TakesPart this does not look at AF_OutsideLists, so a child outside the lists still keeps
// its parent off the short path, though CarryChildren then skips it.
bool HasUnbonedChild(const AActor* Actor)
{
    for (const AActor* Child : Actor->AttachedActors)
        if (Child && Child->AttachmentBone.IsNone())
            return true;
    return false;
}

bool CollidesAtAll(const AActor* Actor)
{
    return Actor->GetCollideActors() || Actor->GetCollideWorld();
}

// A time of 1 stands for an unobstructed move. The moves scale the delta only below 1 and return
// whether the time is above 0, so this has to run before the sweep.
void ResetMoveHit(FMoveHit& Hit)
{
    Hit.Time = 1.0f;
    Hit.Actor = nullptr;
    Hit.Material = nullptr;
    Hit.Extra = 0;
    Hit.Flags = 0;
    Hit.Item = -1;
    Hit.SecondItem = -1;
}

// Each angle reduced to 16 bits with its two lowest bits cleared, new minus old.
FRotator RotationChange(const FRotator& Old, const FRotator& New)
{
    // Differences within one step of four vanish: 5 to 7 gives 4 - 4 = 0. A turn across the wrap
    // comes out large, 0xFFFC to 4 giving 4 - 65532 = -65528, which is the same turn as +8 in
    // 16-bit angles.
    const auto Step = [](int32_t N, int32_t O) { return (N & 0xFFFC) - (O & 0xFFFC); };
    return FRotator(Step(New.Pitch, Old.Pitch), Step(New.Yaw, Old.Yaw), Step(New.Roll, Old.Roll));
}

// The offset was recorded under the parent's old rotation, so it is first taken into that frame
// and then turned out again by the new rotation.
FVector RotateLocal(const FVector& Relative, const FRotator& Old, const FRotator& New)
{
    const FVector Local = MakeRotationMatrix(Old).TransformPoint(Relative);
    return MakeRotationMatrixFromAngles(New.Roll, New.Yaw, New.Pitch).TransformPoint(Local);
}

// Call this after the new location is written. An actor that is not in the hash is left out of it,
// not added.
void TellHashMoved(ULevel* Level, AActor* Actor)
{
    if (Level->CollisionHash && (Actor->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash))
        Level->CollisionHash->UpdateActor(Actor);
}

// RelativeLocation is a plain difference in world axes, not turned into the base's frame: an actor
// at X 100 on a base at X 60 keeps 40. CarryChildren and PlaceActorAt build on it, so a move
// refreshes it once the location is final.
void NoteBaseRelation(AActor* Actor, bool RotationChanged)
{
    if (!(Actor->ActorFlags2 & AF2_KeepRelativeLocation) && Actor->msPhysics.Base && Actor->AttachmentBone.IsNone())
        Actor->msPosition.RelativeLocation = Actor->msPosition.Location - Actor->msPhysics.Base->msPosition.Location;
    if (RotationChanged)
        AActor::UpdateRelativeRotation(Actor);
}

// The short path of a move that needs no collision test; true when taken.
bool ShortMove(AActor* Actor, const FVector& Delta, const FRotator& NewRotation, bool Test, bool CollideTest)
{
    // A turn in place needs no test when the shape is a cylinder, since a cylinder given only by
    // its extent does not depend on the rotation. This holds for a colliding actor too.
    if (Delta.IsNullVector() && !HasUnbonedChild(Actor) && Actor->GetPrimitive()->UseCylinderCollision(Actor))
    {
        Actor->msPosition.Rotation = NewRotation;
        if (!Test)
        {
            AActor::UpdateRelativeRotation(Actor);
            Actor->NoteChange();
        }
        return true;
    }
    // Children have to be carried and collisions swept, which only the full path does. What gets
    // past this line moves the whole delta freely.
    if (HasUnbonedChild(Actor) || CollideTest)
        return false;
    Actor->msPosition.Location += Delta;
    if (!Test)
        Actor->NoteChange();
    if (!(NewRotation == Actor->msPosition.Rotation))
    {
        Actor->msPosition.Rotation = NewRotation;
        if (!Test)
            AActor::UpdateRelativeRotation(Actor);
    }
    return true;
}

void SetPhysicsEnabled(AActor* Actor, int32_t On)
{
    if (FActorPhysicsBody* Body = Actor->msPhysics.PhysicsObject)
        Body->SetEnabled(On);
}

// Moves the taking-part children with their parent (rotation change from Old to New).
void CarryChildren(ULevel* Level, AActor* Parent, const FVector& Delta, const FRotator& Old, const FRotator& New)
{
    const FRotator Change = RotationChange(Old, New);
    const bool Turned = !(Change == FRotator());
    for (int32_t Index = 0; Index < Parent->AttachedActors.Num(); ++Index)
    {
        AActor* Child = Parent->AttachedActors[Index];
        if (!TakesPart(Child))
            continue;
        FVector Offset;
        FRotator ChildRotation = Child->msPosition.Rotation + Change;
        // Without a turn the child just shares the parent's delta; with one it also has to swing
        // round the parent.
        if (Turned)
        {
            // The swing is the turned offset minus the old one: if the turn takes (100, 0, 0) to
            // (0, 100, 0), the child moves by (-100, 100, 0) on top of the parent's delta.
            const FVector Relative = Child->msPosition.RelativeLocation;
            Offset = RotateLocal(Relative, Old, New) - Relative;
            if (auto* Pawn = Cast<APawn>(Child))
                if ((Pawn->ActorFlags & AF_ControllerChild) && Pawn->Controller)
                {
                    // The controller turns along in pitch and yaw, so the pawn keeps its bearing
                    // to the turning parent. Roll is put back on the controller and kept on the
                    // pawn, so a tilting parent does not tilt them.
                    FRotator& Turn = Pawn->Controller->msPosition.Rotation;
                    const int32_t Roll = Turn.Roll;
                    Turn = Turn + Change;
                    Turn.Roll = Roll;
                    ChildRotation.Roll = Child->msPosition.Rotation.Roll;
                }
        }
        FMoveHit ChildHit;
        // The child makes a full move of its own, so its own children follow in turn. Ignoring
        // bases keeps the parent it rests on from blocking it, and the result is dropped because a
        // stuck child does not hold the parent back here.
        Level->MoveActorSwept(Child, Delta + Offset, ChildRotation, ChildHit, MoveOption_IgnoreBases);
    }
}
} // namespace

// Sweeps the actor along Delta, stops it at the first blocking hit, carries its children and then
// asks the actor about each child it now overlaps; a refusal puts the move back. Bumps, the zone
// and the change note come last, when the move is certain to stand. Returns false for a fixed
// actor, a refused move or one blocked at time 0.
bool ULevel::MoveActorSwept(AActor* Actor, const FVector& Delta, const FRotator& NewRotation, FMoveHit& Hit,
                            uint32_t Options, FVector* Remainder, int32_t* Extra)
{
    if (!Actor || IsFixed(Actor))
        return false;
    // Pawns take the capsule form. Extra is only handed on to it and is not written by the rest of
    // this method.
    if (Actor->IsA(APawn::StaticClass()))
        return MoveActorAndAttached(Actor, Delta, NewRotation, Hit, Options & ~MoveOption_IgnoreBases, Remainder,
                                    Extra);
    // A test move still writes the location, rotation and zone region. It leaves out the children,
    // the events, the bumps and the change notes, so a caller that only wants to probe has to
    // restore the position itself.
    const bool Test = (Options & MoveOption_Test) != 0;
    const bool NoBlock = (Options & MoveOption_NoBlock) != 0;
    if (Remainder)
        *Remainder = FVector();
    if (Delta.IsNullVector() && NewRotation == Actor->msPosition.Rotation)
        return true;
    if ((Delta.IsNullVector() || !CollidesAtAll(Actor)) &&
        ShortMove(Actor, Delta, NewRotation, Test, CollidesAtAll(Actor)))
        return true;

    FStackGuard Guard(GMemoryStack);
    ResetMoveHit(Hit);
    const FVector Start = Actor->msPosition.Location;
    // Only the translation is swept; a new rotation is applied without a test of its own.
    if (CollidesAtAll(Actor) && Delta.SizeSquared() > 0.0f)
    {
        uint32_t Flags = 0;
        if (Actor->GetCollideActors())
            Flags |= Trace_MoveActors | ((Options & MoveOption_IgnorePawns) ? 0u : Trace_Pawns);
        if (Actor->GetCollideWorld())
            Flags |= Trace_MoveWorld;
        FCheckHit* First = MultiLineCheck(GMemoryStack, Start, Start + Delta, Actor->GetCylinderExtent(),
                                          GetLevelInfoActor(), Flags, Actor);
        // An actor that neither collides with the world nor blocks anything reads no hits and goes
        // the whole way. Otherwise the first hit to pass the filters wins, so the order of the
        // list decides.
        if (Actor->GetCollideWorld() || Actor->GetBlockActors() || Actor->GetBlockPlayers())
            for (FCheckHit* Check = First; Check; Check = Check->Next)
            {
                AActor* Other = Check->Actor;
                if (!Other || Other == Actor)
                    continue;
                if ((Options & MoveOption_IgnoreBases) && AActor::IsBasedOn(Actor, Other))
                    continue;
                // Whatever rests on the mover must not stop it, since it is carried along
                // afterwards.
                if (AActor::IsBasedOn(Other, Actor) || !Actor->ShouldBlock(Other))
                    continue;
                // The fields are copied out because the list lives on the memory stack and is gone
                // when the guard pops.
                Hit.Item = Check->SubItem;
                Hit.Location = Check->Location;
                Hit.Normal = Check->Normal;
                Hit.Actor = Other;
                Hit.Material = Check->Material;
                Hit.Time = Check->Time;
                break;
            }
    }

    // With NoBlock the hit is still reported but does not shorten the move. Otherwise a delta of
    // 50 with a hit at time 0.4 applies 20.
    FVector Applied = (Hit.Time < 1.0f && !NoBlock) ? Delta * Hit.Time : Delta;
    // The body is off while the actor and its children are moved, so each way out below has to
    // switch it on again.
    if (Actor->GetCollideActors())
        SetPhysicsEnabled(Actor, 0);
    if (Remainder)
        *Remainder = Applied;
    // Components under 0.1 are dropped and handed back through Remainder: (12, 0.05, 0) moves by
    // (12, 0, 0) and leaves (0, 0.05, 0). The distance cut off by a hit is not part of the
    // remainder.
    const auto Snap = [](float V) { return std::fabs(V) < 0.1f ? 0.0f : V; };
    Applied = FVector(Snap(Applied.X), Snap(Applied.Y), Snap(Applied.Z));
    if (Remainder)
        *Remainder -= Applied;
    Actor->msPosition.Location += Applied;
    const FRotator OldRotation = Actor->msPosition.Rotation;
    Actor->msPosition.Rotation = NewRotation;
    TellHashMoved(this, Actor);

    if (!Test && Actor->AttachedActors.Num())
    {
        // All children are moved before the first overlap is checked, so the checks see them in
        // their new places.
        CarryChildren(this, Actor, Applied, OldRotation, NewRotation);
        for (int32_t Index = 0; Index < Actor->AttachedActors.Num() && !NoBlock; ++Index)
        {
            AActor* Child = Actor->AttachedActors[Index];
            if (!Child || (Child->ActorFlags & AF_OutsideLists) || !Child->ShouldBlock(Actor))
                continue;
            FCheckHit Overlap;
            // PointCheck answers 0 for an overlap. A volume child is tested with its own shape
            // against the actor's cylinder, other children the other way round, with the actor's
            // shape against the child's cylinder.
            const bool Overlaps = Child->IsBrushVolume()
                                      ? Child->GetPrimitive()->PointCheck(Overlap, Child, Actor->msPosition.Location,
                                                                          Actor->GetCylinderExtent(), 0) == 0
                                      : Actor->GetPrimitive()->PointCheck(Overlap, Actor, Child->msPosition.Location,
                                                                          Child->GetCylinderExtent(), 0) == 0;
            if (!Overlaps)
                continue;
            FScriptEventCall Call(Actor, ActorEvents::EncroachingOn);
            Call.Add(FScriptEventValue(static_cast<UObject*>(Child)));
            Call.Call();
            // Bit 0 of the event's result is the refusal; without it the next child is asked.
            if (!(Call.ResultWord() & 1))
                continue;
            // The parent refuses: the move and the children's moves are undone.
            Actor->msPosition.Location -= Applied;
            Actor->msPosition.Rotation = OldRotation;
            TellHashMoved(this, Actor);
            // This return skips the common tail, so the body has to be enabled here.
            SetPhysicsEnabled(Actor, 1);
            for (AActor* Back : Actor->AttachedActors)
                if (Back && !(Back->ActorFlags & AF_OutsideLists))
                {
                    FMoveHit BackHit;
                    MoveActorSwept(Back, -Applied, Back->msPosition.Rotation, BackHit, MoveOption_IgnoreBases);
                }
            return false;
        }
    }
    if (!Test)
        NoteBaseRelation(Actor, !(OldRotation == NewRotation));
    if (Actor->GetCollideActors())
        SetPhysicsEnabled(Actor, 1);
    // Both sides hear of the bump, unless the hit is world geometry or something the actor rests
    // on, which it would otherwise bump while merely standing there.
    if (!Test && Hit.Actor && !Hit.Actor->IsWorldGeometry() && !AActor::IsBasedOn(Actor, Hit.Actor))
    {
        Hit.Actor->NotifyBump(Actor);
        Actor->NotifyBump(Hit.Actor);
    }
    Actor->SetZone(Test, 0);
    if (!Test)
        Actor->NoteChange();
    return Hit.Time > 0.0f;
}

// Does the pawn's move with a capsule swept through the collision hash. The actor must be a pawn,
// since the cast is unchecked. Unlike the general form it asks no encroachment event, snaps no
// small components and leaves Remainder at zero.
bool ULevel::MoveActorAndAttached(AActor* Actor, const FVector& Delta, const FRotator& NewRotation, FMoveHit& Hit,
                                  uint32_t Options, FVector* Remainder, int32_t* Extra)
{
    auto* Pawn = static_cast<APawn*>(Actor);
    if (!Pawn || IsFixed(Pawn))
        return false;
    // A pawn whose physics body is asleep passes through other pawns.
    if (Pawn->msPhysics.PhysicsObject && !Pawn->msPhysics.PhysicsObject->IsAwake())
        Options |= MoveOption_IgnorePawns;
    const bool Test = (Options & MoveOption_Test) != 0;
    const bool NoBlock = (Options & MoveOption_NoBlock) != 0;
    ResetMoveHit(Hit);
    if (Remainder)
        *Remainder = FVector();
    // Pawns turn only about the vertical: a request for pitch 3000 and yaw 16384 becomes yaw 16384
    // alone.
    const FRotator YawOnly(0, NewRotation.Yaw, 0);
    if (Delta.IsNullVector() && YawOnly == Pawn->msPosition.Rotation)
        return true;
    if ((Delta.IsNullVector() || !CollidesAtAll(Pawn)) && ShortMove(Pawn, Delta, YawOnly, Test, CollidesAtAll(Pawn)))
        return true;

    FStackGuard Guard(GMemoryStack);
    FVector Applied = Delta;
    // A delta of 0.0001 or shorter, or a level without a hash, skips the sweep and the whole delta
    // is applied.
    if (CollidesAtAll(Pawn) && Delta.SizeSquared() > 0.0001f * 0.0001f && CollisionHash)
    {
        const auto Turn = MakeRotationMatrixFromAngles(Pawn->msPosition.Rotation.Roll, Pawn->msPosition.Rotation.Yaw,
                                                       Pawn->msPosition.Rotation.Pitch);
        // The capsule is placed by the rotation the pawn has before this move; the new yaw is
        // written only after the sweep.
        const FVector Offset = Turn.TransformPoint(Pawn->CapsuleOffset);
        // A lying pawn's capsule lies along its turned axis; an upright one
        // (or one without an axis) stands.
        FVector Axis = Turn.TransformPoint(Pawn->CollisionCylinder.Axis);
        // An axis shorter than 0.001 has no usable direction to normalise, so the capsule stands
        // upright.
        if (Axis.SizeSquared() < 1e-6f)
            Axis = FVector(0.0f, 0.0f, 1.0f);
        else
            Axis = Axis.NormalOrZero();
        // A pawn whose capsule the pawn work has not sized uses its cylinder.
        const bool Sized = Pawn->CapsuleRadius > 0.0f;
        float HalfHeight = Sized ? Pawn->CapsuleHalfHeight : Pawn->msCollision.CollisionHeight;
        const float Radius = Sized ? Pawn->CapsuleRadius : Pawn->msCollision.CollisionRadius;
        if (!Pawn->Controller || Pawn->Controller->msNetwork.RemoteRole == ROLE_AutonomousProxy)
            HalfHeight -= 0.1f;
        const FCapsule Capsule = MakeCapsuleFromCylinder(Pawn->msPosition.Location + Offset, Axis, HalfHeight, Radius, 0);
        const uint32_t Flags = Pawn->CollisionMode == 1 ? 1u : 4u;
        const int32_t Ignore = (Options & MoveOption_IgnorePawns) ? 5 : 0;
        if (CollisionHash->SweepCapsule(Pawn, Hit, Capsule, Delta, Flags, Ignore, 0.001f))
        {
            // A hit at or past the end counts as a free move, with no bump and no Extra written.
            if (Hit.Time >= 1.0f)
                Hit.Time = 1.0f;
            else
            {
                if (Extra)
                    *Extra = Hit.Extra;
                // A time of 0 or below leaves the pawn where it is, so a negative time cannot push
                // it backwards.
                if (!NoBlock)
                    Applied = Hit.Time > 0.0f ? Delta * Hit.Time : FVector();
                if (Hit.Actor && !Hit.Actor->IsWorldGeometry() && !AActor::IsBasedOn(Pawn, Hit.Actor))
                {
                    if (!(Hit.Actor->ActorFlags & AF_ControllerChild))
                        Hit.Actor->NotifyBump(Pawn);
                    Pawn->NotifyBump(Hit.Actor);
                }
            }
        }
    }
    // Saved before it is overwritten, because the children's swing and the base relation need both
    // rotations.
    const FRotator OldRotation = Pawn->msPosition.Rotation;
    Pawn->msPosition.Location += Applied;
    Pawn->msPosition.Rotation = YawOnly;
    TellHashMoved(this, Pawn);
    if (!Test && Pawn->AttachedActors.Num())
        CarryChildren(this, Pawn, Applied, OldRotation, YawOnly);
    if (!Test)
        NoteBaseRelation(Pawn, !(OldRotation == YawOnly));
    Pawn->SetZone(Test, 0);
    if (!Test)
        Pawn->NoteChange();
    return Hit.Time > 0.0f;
}

// Puts the actor at Location without any sweep. A test call still moves it, but leaves its flags,
// base and children alone.
bool ULevel::TeleportActor(AActor* Actor, const FVector& Location, bool Test, bool NoCheck, bool KeepBase)
{
    if (!Actor || IsFixed(Actor))
        return false;
    if (!Test)
    {
        Actor->msPhysics.PhysicsFlags |= PF_Teleported | PF_PlacedSinceSeen;
        if (!KeepBase)
            Actor->SetBase(nullptr, FVector(0.0f, 0.0f, 1.0f), 1);
        // Taken before the location is overwritten. Children shift by the same amount without
        // turning: a parent going from 100 to 300 takes a child from 130 to 330.
        const FVector Shift = Location - Actor->msPosition.Location;
        for (int32_t Index = 0; Index < Actor->AttachedActors.Num(); ++Index)
        {
            AActor* Child = Actor->AttachedActors[Index];
            // KeepBase is true for the children, since they have to stay attached to the parent
            // they travel with.
            if (TakesPart(Child))
                TeleportActor(Child, Child->msPosition.Location + Shift, false, NoCheck, true);
        }
    }
    Actor->msPosition.Location = Location;
    TellHashMoved(this, Actor);
    Actor->SetZone(Test, 0);
    if (!Test)
        Actor->NoteChange();
    return true;
}

// Children are placed from their recorded relative location, not shifted: with an offset of 40 and
// a parent placed at 500 the child lands at 540, wherever it was before. No collision is tested.
void ULevel::PlaceActorAt(AActor* Actor, const FVector& Location)
{
    if (!Actor || IsFixed(Actor))
        return;
    Actor->NoteChange();
    Actor->msPosition.Location = Location;
    TellHashMoved(this, Actor);
    if (!HasUnbonedChild(Actor) && !CollidesAtAll(Actor))
    {
        AActor::UpdateRelativeRotation(Actor);
        return;
    }
    for (int32_t Index = 0; Index < Actor->AttachedActors.Num(); ++Index)
    {
        AActor* Child = Actor->AttachedActors[Index];
        if (TakesPart(Child))
            PlaceActorAt(Child, Child->msPosition.RelativeLocation + Location);
    }
    NoteBaseRelation(Actor, false);
    // Passed as a test, so the region is updated without a zone change event.
    Actor->SetZone(1, 0);
}

// ---------------------------------------------------------------------------
// Zones.

namespace
{
// The region of the actor's location in its level's model; false when the
// model does not place it (zone number 0).
bool LocateRegion(AActor* Actor, FPointRegion& Region)
{
    // Without a level or a model there is nothing to search, and the callers then keep the region
    // they had.
    ULevel* Level = Actor->OwningLevel;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    auto* Model = Level ? Cast<UModel>(Level->Model) : nullptr;
    if (!Model)
        return false;
    Region = Model->LocatePointZone(Info, Actor->msPosition.Location);
    return Region.ZoneNumber != 0;
}
} // namespace

void AActor::SetZone(int32_t Test, int32_t Force)
{
    if (IsBeingDeleted())
        return;
    // The reset comes before the search, so a forced actor falls back to the level's own zone when
    // the model cannot place it, and the comparison below is made against that zone, not the one
    // it was in.
    if (Force)
        msPosition.ZoneRegion = FPointRegion{Level, -1, 0};
    FPointRegion Region;
    if (!LocateRegion(this, Region))
        return;
    // The event goes out before the region is stored, so its handler still finds the old region on
    // the actor.
    if (Region.Zone != msPosition.ZoneRegion.Zone && !Test)
        SendActorEvent(this, ActorEvents::ZoneChange, Region.Zone);
    msPosition.ZoneRegion = Region;
}

// Works like the actor's form but also tells the zones, in a fixed order: the old zone hears of
// the leaving, the pawn of the change, and the new zone of the entry.
void APawn::SetZone(int32_t Test, int32_t Force)
{
    if (IsBeingDeleted())
        return;
    if (Force)
        msPosition.ZoneRegion = FPointRegion{Level, -1, 0};
    FPointRegion Region;
    if (!LocateRegion(this, Region))
        return;
    AZoneInfo* Old = msPosition.ZoneRegion.Zone;
    const bool Tell = Region.Zone != Old && !Test && ReservedQueryC();
    if (Tell && Old)
        SendActorEvent(Old, ActorEvents::ActorLeaving, this);
    if (Tell)
        SendActorEvent(this, ActorEvents::ZoneChange, Region.Zone);
    // Stored between the events, so the new zone's handler finds the pawn already inside.
    msPosition.ZoneRegion = Region;
    if (Tell && Region.Zone)
        SendActorEvent(Region.Zone, ActorEvents::ActorEntered, this);
}

// The level info is its own zone wherever it stands, so no model is searched and both arguments
// are ignored.
void ALevelInfo::SetZone(int32_t, int32_t)
{
    if (!IsBeingDeleted())
        msPosition.ZoneRegion = FPointRegion{this, -1, 0};
}
