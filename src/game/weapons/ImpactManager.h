#pragma once
// The level's bullet impacts: a fixed pool of decal projectors that hits
// re-place (merging close hits into one growing decal), the spark and debris
// effects kept nearest to the player first and bounded in number, blood
// effects and impact sounds. What a hit looks like comes from its impact
// type's default object; the pool's rules are DecalPool.h's.

#include "engine/actor/Actor.h"
#include "game/weapons/DecalPool.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;
class ULevel;

class ASImpactManager : public AActor
{
    MG_DECLARE_CLASS(ASImpactManager, AActor, u"SImpactManager")

public:
    ASImpactManager() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // One hit: a decal placed, grown or kept, an effect and a sound. Nothing
    // while the engine's impact effects are off.
    void AddImpact(UClass* ImpactType, uint8_t SurfaceKind, uint8_t MaterialKind, const FVector& HitLocation,
                   const FVector& HitNormal, const FVector& ShotDirection, bool bNoMerge);
    void SpawnBloodEffect(UClass* ImpactType, const FVector& Direction, const FVector& Location);
    void NotifyDestroyedEffect(AActor* Effect);
    // Whether an impact reported by this controller was already made here
    // (the local player's own weapon makes its impacts at once).
    bool IsOwnImpact(AActor* Instigating) const;

    // Spawns a decal of the class (this machine's own) into every slot of a
    // pool that holds none; nothing when any slot is filled.
    void FillDecalPool(UClass* DecalClass);

    // The bound of the effects a manager keeps that no script sized.
    static constexpr int32_t DefaultMaxEffects = 8;

    AActor* Decals[DecalPoolSize] = {};
    TArray<AActor*> Effects;
    int32_t MaxEffects = 0;

private:
    FVector PlayerLocation() const;
    void SpawnEffect(UObject* TypeDefaults, uint8_t SurfaceKind, const FVector& HitLocation, const FVector& HitNormal,
                     const FVector& ShotDirection);
};

// The decal actors' fields as a pool record, and back.
FPooledDecal ReadPooledDecal(AActor* Decal);
void WritePooledDecal(AActor* Decal, const FPooledDecal& State, bool bNewRoll);

// The level's impact manager (one per level; its script class or a subclass
// of it), or none.
AActor* FindLevelImpactManager(ULevel* InLevel);
// On the server: the level's impact manager, spawned (replicated to every
// client) when the level has none; none on a client.
ASImpactManager* SpawnLevelImpactManager(AActor* Game);

// AddBloodEffect on the level's impact manager: on a server it reaches every
// client (a listen server spawns the effect too), where the manager spawns
// the type's blood effect unless its own player made the shot.
void SendAddBloodEffect(AActor* Manager, UClass* ImpactType, const FVector& HitLocation, const FVector& Direction,
                        AActor* Instigating);

const FNativeFunctionRow* GetImpactManagerNativeRows(int32_t& Count);
