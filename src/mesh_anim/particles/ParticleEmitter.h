#pragma once
// UParticleEmitter: one stream of particles of an emitter actor (AEmitter):
// its configuration (how many, how fast, where, how they move, grow, fade,
// collide and sound), its particle slots and the run-time counters of
// spawning, level of detail and budgets. The kinds (sprite, spark, trail,
// beam) derive from it. Life cycle here; spawning in ParticleSpawn.cpp,
// the update in ParticleUpdate.cpp, level of detail and the process-wide
// budget groups in ParticleDetail.cpp.

#include "core/Array.h"
#include "core/Names.h"
#include "core/math/Box.h"
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "mesh_anim/particles/ParticleServices.h"
#include "mesh_anim/particles/ParticleTypes.h"
#include "object/objects/Object.h"

#include <cstdint>

class AActor;
class AEmitter;
class FLightInfo;
class FRenderInterface;

// Flags (bit: switch).
inline constexpr uint32_t PEF_UseCollision = 1u << 0;
inline constexpr uint32_t PEF_UseNovodexCollision = 1u << 1;
inline constexpr uint32_t PEF_LimitHits = 1u << 2;
inline constexpr uint32_t PEF_UseChildSpeedScale = 1u << 3;
inline constexpr uint32_t PEF_UseColorScale = 1u << 4;
inline constexpr uint32_t PEF_FadesOut = 1u << 5;
inline constexpr uint32_t PEF_FadesIn = 1u << 6;
inline constexpr uint32_t PEF_TakesActorForces = 1u << 7;
inline constexpr uint32_t PEF_RestartOnEdit = 1u << 8;
inline constexpr uint32_t PEF_RespawnDead = 1u << 9;
inline constexpr uint32_t PEF_DisableWhenFinished = 1u << 10;
inline constexpr uint32_t PEF_AutoResetWhenFinished = 1u << 11;
inline constexpr uint32_t PEF_Disabled = 1u << 12;
inline constexpr uint32_t PEF_CollisionChanceByDistance = 1u << 13;
inline constexpr uint32_t PEF_LODFade = 1u << 14;
inline constexpr uint32_t PEF_LODSizeScaling = 1u << 15;
inline constexpr uint32_t PEF_NoLighting = 1u << 16;
inline constexpr uint32_t PEF_LightAtOwner = 1u << 17;
inline constexpr uint32_t PEF_MeshNormalVelocity = 1u << 18;
inline constexpr uint32_t PEF_UniformSpawnMeshScale = 1u << 19;
inline constexpr uint32_t PEF_UniformNormalVelocityScale = 1u << 20;
inline constexpr uint32_t PEF_MeshVertexColors = 1u << 21;
inline constexpr uint32_t PEF_MeshNormalThreshold = 1u << 22;
inline constexpr uint32_t PEF_MaterialSwitchA = 1u << 23;
inline constexpr uint32_t PEF_MaterialSwitchB = 1u << 24;
inline constexpr uint32_t PEF_MaterialSwitchC = 1u << 25;
inline constexpr uint32_t PEF_UseOrbit = 1u << 26;
inline constexpr uint32_t PEF_UseOrbitKeys = 1u << 27;
inline constexpr uint32_t PEF_UseSpin = 1u << 28;
inline constexpr uint32_t PEF_DampSpin = 1u << 29;
inline constexpr uint32_t PEF_AutoInitialSpawn = 1u << 30;
inline constexpr uint32_t PEF_DisableSpawning = 1u << 31;

// Flags2.
inline constexpr uint32_t PEF2_UseSizeKeys = 1u << 0;
inline constexpr uint32_t PEF2_UseAgeShrink = 1u << 1;
inline constexpr uint32_t PEF2_UniformSize = 1u << 2;
inline constexpr uint32_t PEF2_UseCellKeys = 1u << 3;
inline constexpr uint32_t PEF2_RandomCell = 1u << 4;
inline constexpr uint32_t PEF2_RestWhenSlow = 1u << 5;
inline constexpr uint32_t PEF2_TriggerTogglesDisabled = 1u << 6;
inline constexpr uint32_t PEF2_RestartOnTrigger = 1u << 7;
inline constexpr uint32_t PEF2_UseVelocityKeys = 1u << 8;
inline constexpr uint32_t PEF2_Warmup = 1u << 9;
inline constexpr uint32_t PEF2_Initialized = 1u << 10;
inline constexpr uint32_t PEF2_RenderPending = 1u << 11;
inline constexpr uint32_t PEF2_AllDead = 1u << 12;
inline constexpr uint32_t PEF2_WarmupDone = 1u << 13;

// Results of UpdateParticle.
inline constexpr int32_t PUR_Dead = 0;
inline constexpr int32_t PUR_Hidden = 1;
inline constexpr int32_t PUR_Simulated = 2;
inline constexpr int32_t PUR_Respawned = 3;

// Spawn placement bits.
inline constexpr int32_t PSP_NoPositionShift = 1;
inline constexpr int32_t PSP_NoOwnerLocation = 2;

// The process-wide particle budget groups.
inline constexpr int32_t ParticleBudgetGroups = 8;
extern int32_t GParticleBudgetLive[ParticleBudgetGroups];
int32_t ParticleBudget(int32_t Group);
// Forgets the live counts (tests). Whether collisions spawn particles into
// sibling emitters is the engine's GOptionUseSpawnOnCollision (read at engine
// start, then set by every full update from the detail level).
void ResetParticleGlobals();

// Most respawns of one slot in one update; a refused or repeating respawn
// chain ends there.
inline constexpr int32_t MaxRespawnsPerUpdate = 16;
// The most particle slots an emitter takes, and the most per-slot points a
// kind keeps for all its slots together (trail rings, beam points).
inline constexpr int32_t MaxParticleCapacity = 1 << 20;
inline constexpr int32_t MaxParticlePoints = 1 << 24;
// The most time one update moves a particle, whatever MaxUpdateDelta says.
inline constexpr float MaxParticleMoveSeconds = 600.0f;

// What a draw hands the emitters: the camera and the view's ambient colour.
struct FParticleScene
{
    FMatrix CameraToWorld = IdentityMatrix;
    FMatrix WorldToCamera = IdentityMatrix;
    FVector CameraLocation;
    FColor AmbientColor;
    // The viewing player sees the normal picture (render mode 5): the mesh
    // particles are lit then, and unlit in the special views.
    bool NormalRenderMode = true;
};

struct FParticleLights
{
    FLightInfo** Lights = nullptr;
    int32_t Count = 0;
};

class UParticleEmitter : public UObject
{
    MG_DECLARE_CLASS(UParticleEmitter, UObject, u"ParticleEmitter")

public:
    UParticleEmitter();
    ~UParticleEmitter() override;

    // -----------------------------------------------------------------------
    // Emitter operations.
    virtual void Initialize();
    virtual void CleanUp();
    virtual void Reset();
    virtual void Scale(float Factor);
    virtual void UpdateParticles(float DeltaSeconds, float Distance);
    virtual void AgeParticles(float DeltaSeconds, float Distance);
    // Draws the particles; the number drawn.
    virtual int32_t Render(const FParticleScene& Scene, const FParticleLights& Lights,
                           const FParticleLights& MoreLights, FRenderInterface* RI);
    virtual void ApplyActorForce(AActor*, float) {}
    virtual int32_t CheckMaterials() { return 0; }
    // Whether some of the particles draw in the opaque stage (the owner is
    // then drawn with the opaque actors as well).
    virtual bool HasOpaqueParts() { return false; }
    // The change of a configuration property (rebuilds when needed).
    virtual void PostEditChange(FName PropertyName);

    void AfterLoad() override;
    void TearDown() override;

    // -----------------------------------------------------------------------
    // Slots, spawning, update, level of detail.
    void KillParticle(int32_t Index, int32_t Reuse);
    float SpawnParticles(float Leftover, float Rate, float DeltaSeconds);
    int32_t SpawnParticle(int32_t Index, float Age, int32_t Extra, int32_t Placement, const FVector& Offset);
    void RunSpawning(float DeltaSeconds);
    void BeginUpdate(float DeltaSeconds, float Distance);
    int32_t UpdateParticle(int32_t Index, float DeltaSeconds);
    void FinishUpdate(int32_t RecomputeMaxSize);
    // Every slot in use is dead (and the stream has started).
    bool EveryParticleDied() const;
    // UpdateParticle again while it answers a respawn (bounded).
    int32_t UpdateSlot(int32_t Index, float DeltaSeconds);
    void Trigger();
    void AllocateParticles();
    void ApplyDistanceLOD(float Distance);
    static float DistanceToViewer(AActor* Actor);
    static bool BudgetAllows(int32_t Group);
    static uint8_t RandomParticleByte();

    AActor* GetOwnerActor() const;
    // A sibling emitter of the owner's list, or null.
    UParticleEmitter* GetSibling(int32_t Index) const;
    int32_t UpdateRange() const;
    bool Has(uint32_t Bit) const { return (Flags & Bit) != 0; }
    bool Has2(uint32_t Bit) const { return (Flags2 & Bit) != 0; }
    void Set2(uint32_t Bit, bool On) { Flags2 = On ? (Flags2 | Bit) : (Flags2 & ~Bit); }
    int32_t CountActiveParticles() const;

    // -----------------------------------------------------------------------
    // Configuration.
    FRangeVector ChildSpeedScaleRange;
    FRangeVector BounceDampingRange;
    FRangeVector SpawnPositionRange;
    FRangeVector MeshNormalVelocityRange;
    FRangeVector SpawnMeshScaleRange;
    FRangeVector OrbitCentreRange;
    FRangeVector OrbitRateRange;
    FRangeVector SpinRateRange;
    FRangeVector InitialSpinRange;
    FRangeVector SpinDampingRange;
    FRangeVector InitialSizeRange;
    FRangeVector InitialVelocityRange;
    FRangeVector OtherEmitterVelocityScaleRange;
    FRangeVector SpeedLossRange;
    TArray<FParticleColorScale> ColourKeys;
    TArray<float> CellKeys;
    TArray<FParticleRevolutionScale> OrbitKeys;
    TArray<FParticleSound> SoundEntries;
    TArray<FParticleVelocityScale> VelocityKeys;
    TArray<FParticleTimeScale> SizeKeys;
    FVector Acceleration;
    FVector SpawnPositionOffset;
    FVector MeshNormal;
    FVector NegativeSpinChance;
    FVector StartDirection;
    FRotator StartRotation;
    FRange RestartDelayRange;
    FRange LODNbParticlesReduceDistance;
    FRange CollisionLODDistance;
    FRange MeshNormalLimitRange;
    FRange SpawnSoundIndexRange;
    FRange SpawnSoundChanceRange;
    FRange HitSoundIndexRange;
    FRange HitSoundChanceRange;
    FRange InitialAgeRange;
    FRange LifeSpanRange;
    FRange StartDelayRange;
    FRange TriggerSpawnRange;
    FRange RadialVelocityRange;
    float ColourKeyRepeats = 0.0f;
    float AmbientBrightness = 1.0f;
    int32_t HitLimit = 0;
    int32_t CollisionSpawnEmitter = -1;
    int32_t CollisionSpawnAmount = 0;
    float CollisionChance = 1.0f;
    float FadeOutFrom = 0.0f;
    float FadeInUntil = 0.0f;
    int32_t ParticleCapacity = 0;
    uint8_t ParticleBudgetGroup = 0;
    uint8_t SpaceMode = 0;
    uint8_t StartDirectionPitchDown = 0;
    int32_t LocationFromEmitter = -1;
    uint8_t LODNbParticlesStrategy = 0;
    float LODFarSizePercent = 100.0f;
    float GuaranteedSpeedScale = 1.0f;
    float MaxUpdateDelta = 1.0f;
    int32_t LODMinParticles = 0;
    uint8_t MeshSpawnMode = 0;
    UObject* SpawnMesh = nullptr;
    int32_t MaterialSetting = 0;
    float OrbitKeyRepeats = 0.0f;
    uint8_t StartRotationMode = 0;
    float SizeKeyRepeats = 0.0f;
    uint8_t SpawnSoundMode = 0;
    uint8_t HitSoundMode = 0;
    float SpawnRate = 0.0f;
    float InitialSpawnRate = 0.0f;
    UObject* Texture = nullptr;
    int32_t TextureColumns = 0;
    int32_t TextureRows = 0;
    int32_t FirstCell = 0;
    int32_t LastCell = 0;
    int32_t PassOneValue = 0;
    int32_t PassThreeValue = 0;
    uint8_t RenderStyle = 0;
    float UnrenderedFullUpdateTime = 0.0f;
    float MinSquaredSpeed = 0.0f;
    float TriggeredSpawnRate = 0.0f;
    int32_t VelocityFromEmitter = -1;
    uint8_t RadialVelocityMode = 0;
    float VelocityKeyRepeats = 0.0f;
    float DragCoefficient = 0.0f;
    float WarmupLifetimeFraction = 0.0f;
    uint8_t LODFadeWidth = 0;
    uint32_t Flags = 0;
    uint32_t Flags2 = 0;

    // -----------------------------------------------------------------------
    // Run time.
    TArray<FVector> PhysicsPositions;
    TArray<FParticle> Particles;
    TArray<int32_t> FreeSlots;
    FBox BoundingBox;
    FVector PositionShift;
    FVector MeshNormalUnit;
    AEmitter* Owner = nullptr;
    float UnrenderedTime = 0.0f;
    float LODSizeScale = 1.0f;
    int32_t LODThreshold = 255;
    int32_t LODVisibleThreshold = 255;
    int32_t CollisionChanceThreshold = 0;
    int32_t ActiveParticleCount = 0;
    int32_t DeadCount = 0;
    int32_t GuaranteedCount = 0;
    int32_t InitialSpawnRemaining = 0;
    int32_t ParticleLimit = 0;
    int32_t SlotsInUse = 0;
    int32_t NextSlot = 0;
    float SpawnLeftover = 0.0f;
    int32_t SpawnCount = 0;
    float InitialDelayRemaining = 0.0f;
    float AutoResetCountdown = 0.0f;
    uint32_t CollisionSoundCursor = 0;
    uint32_t SpawningSoundCursor = 0;
    uint32_t MeshVertexCursor = 0;
    float LargestSizeKey = 1.0f;
    int32_t SpawningStopped = 0;
    int32_t PendingBurst = 0;
    int32_t TriggeredBudget = 0;

protected:
    // The frame of the start rotation (computed once per tick on the owner).
    const FCoords& SpawnFrame();
    void PlaySpawnSound();
    void HandleHit(int32_t Index, float DeltaSeconds, const FParticleHit& Hit, bool& Ended, int32_t& Result);
    void ComputeColour(FParticle& P, float Rel, bool HasLife);
    void MoveParticle(FParticle& P, float DeltaSeconds, float StartTime, float MoveScale);
    void RevolveParticle(FParticle& P, float DeltaSeconds, float StartTime);
    void ClampConfiguration();
};

// The kinds that run the base property change and then always rebuild.
void RebuildEmitter(UParticleEmitter* Emitter);
