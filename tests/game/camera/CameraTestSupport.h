#pragma once
// The camera tests' world: a level with a walled box as its collision (the
// spheres the camera sweeps stop at the box's walls and at one inner wall),
// a player controller with its pawn and its player camera, and a frame step
// that advances the level clock and runs the controller's view step.

#include "engine/LevelTestSupport.h"

#include "core/SettingsStore.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CollisionHash.h"
#include "game/camera/PlayerCam.h"

#include <vector>

// The inside of an axis-aligned box, with an optional wall across it: the
// plane X = WallX between Y = WallMinY and WallMaxY, full height. Line
// checks find the listed target actors as boxes of their collision size.
class FWalledBoxHash final : public FCollisionHash
{
public:
    FVector Min{-1000.0f, -1000.0f, 0.0f};
    FVector Max{1000.0f, 1000.0f, 500.0f};
    bool bInnerWall = false;
    float WallX = 0.0f, WallMinY = 0.0f, WallMaxY = 0.0f;
    int32_t Sweeps = 0;
    std::vector<AActor*> Targets;

    void AddActor(AActor*) override {}
    void RemoveActor(AActor*) override {}
    void UpdateActor(AActor*) override {}
    FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                               const FVector&, uint32_t, AActor* Source) override;
    int32_t LineCheck(AActor*, FCheckHit&, int32_t, const FVector&, const FVector&, uint32_t, int32_t,
                      int32_t) override
    {
        return 0;
    }
    bool SweepCapsule(AActor* Source, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t,
                      int32_t, float) override;
    bool OverlapCapsule(AActor*, const FCapsule&, uint32_t) override { return false; }
};

class CameraTest : public LevelTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The camera parameter file of the test (replaces the store's copy).
    void UseParameterFile(const char16_t* Text);
    // One frame of Dt seconds: the clock, then the view step.
    void Frame(float Dt);

    FIniSettingsStore Store;
    FSettingsStore* SavedStore = nullptr;
    FWalledBoxHash* Hash = nullptr;
    APlayerController* Controller = nullptr;
    APawn* Pawn = nullptr;
    APlayerCam* Camera = nullptr;
    FVector ViewLocation;
    FRotator ViewRotation;
};

// The parameter file most tests use: every mode a plain orbit at distance
// 200 with no smoothing limits that matter.
extern const char16_t* const PlainParameterFile;
