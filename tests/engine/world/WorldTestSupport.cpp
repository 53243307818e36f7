/*
 * Builds the world that the collision and physics tests run in and supplies the actors they place
 * there. SetUp registers the native test classes, makes the level, gives it the step room and a
 * collision hash, and builds the mover class last. The spawn helpers depend on that finished
 * state: each spawns an actor, sets its position and passes it to Configure, which sizes it and
 * updates the hash. Impulses delivered to a probe or controller are appended to its own list for
 * the test to read.
 */
#include "WorldTestSupport.h"

#include "../model/ModelTestSupport.h"
#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"

MG_IMPLEMENT_CLASS(AImpulseProbe)
MG_IMPLEMENT_CLASS(AImpulseController)
MG_IMPLEMENT_CLASS(AProbePawn)

void AImpulseProbe::ReceiveImpulse(int32_t Strength, AActor* InInstigator, const FCheckHit& Hit, const FVector& Impulse,
                                   uint8_t Type, int32_t Kind, int32_t BlastKind, AActor* Source)
{
    // Only the location is kept from the hit; the other arguments are stored unchanged, in the
    // field order of FImpulseRecord, since the record is filled by position.
    Impulses.push_back({Strength, InInstigator, Hit.Location, Impulse, Type, Kind, BlastKind, Source});
}

void AImpulseController::ReceiveImpulse(int32_t Strength, AActor* InInstigator, const FCheckHit& Hit,
                                        const FVector& Impulse, uint8_t Type, int32_t Kind, int32_t BlastKind,
                                        AActor* Source)
{
    Impulses.push_back({Strength, InInstigator, Hit.Location, Impulse, Type, Kind, BlastKind, Source});
}

void WorldTest::SetUp()
{
    LevelTest::SetUp();
    RegisterNativeClass<AImpulseProbe>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<AImpulseController>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<AProbePawn>(FName(u"LevelTests"), 0, UObject::StaticClass());
    // Registration is completed here because the loop below needs the classes' default objects.
    // The flag goes on those defaults before any probe or pawn is spawned.
    ProcessPendingRegistrations();
    // Probes and pawns of the tests belong to kind list 5, which radius effects reach.
    for (UClass* Class : {AImpulseProbe::StaticClass(), AProbePawn::StaticClass()})
        static_cast<AActor*>(Class->GetDefaultObject())->ActorFlags |= AF_KindC;
    MakeLevel();
    Info->ActorFlags2 |= AF2_WorldGeometry; // the level info stands for the world's geometry
    Room = BuildStepRoom();
    Level->Model = Room;
    // Configure uses this hash without a null check, so no helper that calls it may run before
    // this point.
    Level->CollisionHash = GEngineServices.Physics->CreateCollisionHash(Level);
    MoverClass = MakeActorClass(u"Mover", {EActorEvent::Touch, EActorEvent::UnTouch, EActorEvent::Bump,
                                           EActorEvent::ZoneChange, EActorEvent::Landed, EActorEvent::HitWall});
}

void WorldTest::Configure(AActor* Actor, float Radius, float Height, uint32_t CollisionFlags)
{
    Actor->msCollision.CollisionRadius = Radius;
    Actor->msCollision.CollisionHeight = Height;
    Actor->msCollision.CollisionFlags = CollisionFlags;
    Actor->ActorFlags2 |= AF2_Movable;
    // The hash is told last, once position, size and flags have their final values; changing any
    // of them later needs another update.
    Level->CollisionHash->UpdateActor(Actor);
}

AActor* WorldTest::SpawnMover(const FVector& Location, float Radius, float Height, uint32_t CollisionFlags)
{
    AActor* Actor = Spawn(MoverClass, nullptr, Location);
    if (Actor)
    {
        // The location is written again after spawning, so the actor stands exactly at the
        // requested point when Configure updates the hash.
        Actor->msPosition.Location = Location;
        Configure(Actor, Radius, Height, CollisionFlags);
    }
    return Actor;
}

AImpulseProbe* WorldTest::SpawnProbe(const FVector& Location, float Radius, float Height)
{
    auto* Probe = static_cast<AImpulseProbe*>(Spawn(AImpulseProbe::StaticClass(), nullptr, Location));
    if (Probe)
    {
        Probe->msPosition.Location = Location;
        Configure(Probe, Radius, Height);
    }
    return Probe;
}

APawn* WorldTest::SpawnPawn(const FVector& Location, AImpulseController** OutController)
{
    auto* Pawn = static_cast<APawn*>(Spawn(AProbePawn::StaticClass(), nullptr, Location));
    auto* Controller = static_cast<AImpulseController*>(Spawn(AImpulseController::StaticClass()));
    // If either spawn fails the result is null and OutController is left untouched, so callers
    // should check the pawn before using the controller.
    if (!Pawn || !Controller)
        return nullptr;
    Pawn->msPosition.Location = Location;
    // Pawn and controller are linked in both directions, so code starting from either one finds
    // the other.
    Pawn->Controller = Controller;
    Controller->Pawn = Pawn;
    Pawn->Health = 100;
    Configure(Pawn, 20.0f, 40.0f);
    if (OutController)
        *OutController = Controller;
    return Pawn;
}

// Each AddRect call gives an axis (0 for x, 1 for y, 2 for z), the plane's coordinate on it, two
// corners, the side it faces and its owner. The corners' values on that axis don't place the
// rectangle: the raised floor has corners at z 0 but lies at 24.
UModel* WorldTest::BuildStepRoom()
{
    auto* Model = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Package, FName(), 0));
    auto* Zone0 = static_cast<AZoneInfo*>(UObject::MakeObject(AZoneInfo::StaticClass(), Package, FName(), 0));
    auto* Zone1 = static_cast<AZoneInfo*>(UObject::MakeObject(AZoneInfo::StaticClass(), Package, FName(), 0));
    auto* Zone2 = static_cast<AZoneInfo*>(UObject::MakeObject(AZoneInfo::StaticClass(), Package, FName(), 0));
    UObject* Floor = UObject::MakeObject(UPolys::StaticClass(), Package, FName(), 0);
    UObject* Wall = UObject::MakeObject(UPolys::StaticClass(), Package, FName(), 0);
    const float Top = 512.0f;
    FBspFixtureBuilder B;
    B.AddRect(2, 0.0f, {0, 0, 0}, {1024, 1024, 0}, 1, Floor);
    B.AddRect(2, 24.0f, {1024, 0, 0}, {2048, 1024, 0}, 1, Floor);
    // The face spans z 0 to 24 at x 1024 and looks towards negative x, into the lower half.
    B.AddRect(0, 1024.0f, {0, 0, 0}, {0, 1024, 24}, -1, Wall); // the step's face
    B.AddRect(2, Top, {0, 0, 0}, {2048, 1024, 0}, -1, Wall);
    B.AddRect(0, 0.0f, {0, 0, 0}, {0, 1024, Top}, 1, Wall);
    // Walls of the raised half start at z 24 and those of the lower half at 0, so they meet their
    // own floor.
    B.AddRect(0, 2048.0f, {0, 0, 24}, {0, 1024, Top}, -1, Wall);
    B.AddRect(1, 0.0f, {0, 0, 0}, {1024, 0, Top}, 1, Wall);
    B.AddRect(1, 0.0f, {1024, 0, 24}, {2048, 0, Top}, 1, Wall);
    B.AddRect(1, 1024.0f, {0, 0, 0}, {1024, 0, Top}, -1, Wall);
    B.AddRect(1, 1024.0f, {1024, 0, 24}, {2048, 0, Top}, -1, Wall);
    B.Build(Model, Zone0, Zone1, Zone2);
    Model->BoundingBox = FBox(FVector(0, 0, 0), FVector(2048, 1024, Top));
    return Model;
}
