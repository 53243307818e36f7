#pragma once
// The fixture of the collision, move, line check, physics and blast tests: a
// level (from LevelTest) whose model is a room built in code, with the
// level's collision hash, a script actor class that records the collision
// events, and native probes that record impulses and sounds.
//
// The step room: x 0..2048, y 0..1024, ceiling at z 512. The floor lies at
// z 0 up to x 1024, where a step rises to z 24 for the rest of the room.

#include "../LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"

#include <vector>

class UModel;

struct FImpulseRecord
{
    int32_t Strength = 0;
    AActor* Instigator = nullptr;
    FVector Location;
    FVector Impulse;
    uint8_t Type = 0;
    int32_t Kind = 0;
    int32_t BlastKind = 0;
    AActor* Source = nullptr;
};

// An actor of kind list 5 that may carry an explosive record and records what it receives.
class AImpulseProbe : public AActor
{
    MG_DECLARE_CLASS(AImpulseProbe, AActor, u"ImpulseProbe")

public:
    AImpulseProbe() = default;
    void* AsExplosiveInterface() override { return bExplosive ? &Explosive : nullptr; }
    void* AsExplosiveInterfaceAlt() override { return bExplosive ? &Explosive : nullptr; }
    void ReceiveImpulse(int32_t Strength, AActor* InInstigator, const FCheckHit& Hit, const FVector& Impulse,
                        uint8_t Type, int32_t Kind, int32_t BlastKind, AActor* Source) override;
    void StartActorSound() override { ++SoundsStarted; }

    bool bExplosive = false;
    FExplosiveRecord Explosive;
    std::vector<FImpulseRecord> Impulses;
    int32_t SoundsStarted = 0;
};

class AImpulseController : public AController
{
    MG_DECLARE_CLASS(AImpulseController, AController, u"ImpulseController")

public:
    AImpulseController() = default;
    void ReceiveImpulse(int32_t Strength, AActor* InInstigator, const FCheckHit& Hit, const FVector& Impulse,
                        uint8_t Type, int32_t Kind, int32_t BlastKind, AActor* Source) override;

    std::vector<FImpulseRecord> Impulses;
};

// A pawn of the tests (of kind list 5).
class AProbePawn : public APawn
{
    MG_DECLARE_CLASS(AProbePawn, APawn, u"ProbePawn")

public:
    AProbePawn() = default;
};

class WorldTest : public LevelTest
{
protected:
    void SetUp() override;

    // Collision flags of an ordinary solid mover.
    static constexpr uint32_t SolidFlags = CF_CollideActors | CF_CollideWorld | CF_BlockActors | CF_BlockPlayers;

    // Sizes and flags the actor and tells the collision hash; the actor is movable.
    void Configure(AActor* Actor, float Radius, float Height, uint32_t CollisionFlags = SolidFlags);
    // A recording mover (Touch, UnTouch, Bump, ZoneChange, Landed, HitWall) at Location.
    AActor* SpawnMover(const FVector& Location, float Radius = 20.0f, float Height = 40.0f,
                       uint32_t CollisionFlags = SolidFlags);
    AImpulseProbe* SpawnProbe(const FVector& Location, float Radius = 20.0f, float Height = 40.0f);
    // A pawn with a controller that records impulses; health 100.
    APawn* SpawnPawn(const FVector& Location, AImpulseController** OutController = nullptr);

    UModel* BuildStepRoom();

    UClass* MoverClass = nullptr;
    UModel* Room = nullptr;
};
