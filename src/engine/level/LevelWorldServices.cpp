// The engine's world services: the level's model zones, moves, line checks,
// zones and physics of actors, reached by the engine records and the natives
// through GEngineServices.World.

#include "engine/level/LevelWorldServices.h"

#include "core/MemoryStack.h"
#include "core/math/Matrix.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/Primitive.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"

namespace
{
// A null level, a level without a model and a model object of another class all come back as null,
// so the callers below have a single pointer to test.
UModel* ModelOf(ULevel* Level)
{
    return Level ? Cast<UModel>(Level->Model) : nullptr;
}
} // namespace

AActor* FLevelWorldServices::GetModelZoneActor(ULevel* Level, int32_t ZoneNumber)
{
    UModel* Model = ModelOf(Level);
    // Zone numbers run from 0 to Zones.Num() - 1: with 4 zones, 3 is looked up, while 4 and -1
    // give null.
    if (!Model || ZoneNumber < 0 || ZoneNumber >= Model->Zones.Num())
        return nullptr;
    return Model->Zones[ZoneNumber].ZoneActor;
}

int32_t FLevelWorldServices::GetLeafZone(ULevel* Level, int32_t Leaf)
{
    UModel* Model = ModelOf(Level);
    // The fallback 0 is also a zone number GetModelZoneActor accepts, so a caller cannot tell a
    // bad leaf from a leaf in zone 0.
    if (!Model || Leaf < 0 || Leaf >= Model->Leaves.Num())
        return 0;
    return Model->Leaves[Leaf].LeafZone;
}

// The query flags are ignored, and without a model Leaves keeps whatever the caller had in it.
void FLevelWorldServices::FindLeavesTouchingBox(ULevel* Level, const FBox& Box, uint32_t, TArray<int32_t>& Leaves)
{
    if (UModel* Model = ModelOf(Level))
        Model->FindLeavesTouchingBox(Box, Leaves, false);
}

// Like the two forwards after it, this dereferences Actor at once, so the caller must pass a
// non-null actor.
void FLevelWorldServices::SetZone(AActor* Actor, int32_t Test, int32_t Force)
{
    Actor->SetZone(Test, Force);
}

void FLevelWorldServices::FindFloorBase(AActor* Actor)
{
    Actor->FindFloorBase();
}

void FLevelWorldServices::PhysicsStep(AActor* Actor, float DeltaSeconds)
{
    Actor->PhysicsStep(DeltaSeconds);
}

int32_t FLevelWorldServices::MoveActorSwept(ULevel* Level, AActor* Actor, const FVector& Delta,
                                            const FRotator& NewRotation, FMoveHit& Hit, uint32_t Options)
{
    // With a null level the answer is 0 and Hit is not written.
    return Level && Level->MoveActorSwept(Actor, Delta, NewRotation, Hit, Options) ? 1 : 0;
}

int32_t FLevelWorldServices::TeleportActor(ULevel* Level, AActor* Actor, const FVector& Location, int32_t Test,
                                           int32_t NoCheck, int32_t KeepBase)
{
    return Level && Level->TeleportActor(Actor, Location, Test != 0, NoCheck != 0, KeepBase != 0) ? 1 : 0;
}

void FLevelWorldServices::TraceFirstBlockingHit(ULevel* Level, FCheckHit& Hit, AActor* Source, const FVector& End,
                                                const FVector& Start, uint32_t TraceFlags, const FVector& Extent)
{
    if (!Level)
    {
        InitCheckHit(Hit, nullptr, 1.0f);
        return;
    }
    // The level takes Start before End, the reverse of this service's own order. Both are plain
    // vectors, so a swap here would still compile.
    Level->TraceFirstBlockingHit(Hit, Source, Start, End, TraceFlags, Extent, GMemoryStack);
}

void FLevelWorldServices::WorldLineCheck(ULevel* Level, FCheckHit& Hit, AActor*, const FVector& Start,
                                         const FVector& Delta, uint32_t Flags)
{
    InitCheckHit(Hit, nullptr, 1.0f);
    UModel* Model = ModelOf(Level);
    // CollideLine takes the end before the start and returns zero for a hit, which is then
    // credited to the level info actor. Level needs no test of its own, because ModelOf finds no
    // model in a null level.
    if (Model && !Model->CollideLine(Hit, nullptr, Start + Delta, Start, FVector(), 0, Flags))
        Hit.Actor = Level->GetLevelInfoActor();
    else
    {
        // Set again so that a miss reports the full line and no actor, whatever CollideLine left
        // in these two fields.
        Hit.Time = 1.0f;
        Hit.Actor = nullptr;
    }
}

bool FLevelWorldServices::GetRenderBoundingSphere(AActor* Actor, FSphere& Sphere)
{
    UPrimitive* Primitive = Actor ? Actor->GetPrimitive() : nullptr;
    if (!Primitive)
        return false;
    const FSphere Local = Primitive->GetRenderBoundingSphere(Actor);
    // Only the location is added, the rotation is not applied here: a local centre of (0, 0, 10)
    // on an actor at (100, 0, 0) becomes (100, 0, 10), with the radius unchanged.
    Sphere = FSphere(FVector(Local) + Actor->msPosition.Location, Local.W);
    return true;
}

bool FLevelWorldServices::ContainsPointInLocalBox(AActor* Actor, const FVector& Point)
{
    UPrimitive* Primitive = Actor ? Actor->GetPrimitive() : nullptr;
    if (!Primitive)
        return false;
    const FBox Box = Primitive->GetRenderBoundingBox(Actor);
    // The location comes off first, so that the rotation turns about the actor's own origin.
    const FVector Local =
        MakeRotationMatrix(Actor->msPosition.Rotation).TransformPoint(Point - Actor->msPosition.Location);
    // The limits are inclusive: with X from -10 to 10 and an unrotated actor at X 100, a point at
    // X 110 is inside and one at 111 is not.
    return Local.X >= Box.Min.X && Local.X <= Box.Max.X && Local.Y >= Box.Min.Y && Local.Y <= Box.Max.Y &&
           Local.Z >= Box.Min.Z && Local.Z <= Box.Max.Z;
}

FLevelWorldServices GLevelWorldServices;
