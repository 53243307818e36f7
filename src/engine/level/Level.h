#pragma once
// The level: every actor of a loaded map in its sorted lists, the pending
// actors, spawning and destruction with the two-stage release after the
// frame, the level tick and the actor tick.
//
// Spawning builds the actor from its class defaults and sends "PreBeginPlay",
// "BeginPlay", "PostBeginPlay" and "PostNetBeginPlay"; destruction takes it
// out of the lists (a hole), sends "EndState" and "Destroyed", drops its
// base, attachments and touches and tells its owner ("LostChild"). The
// destroyed actor stays in memory until the clean-up after the frame: the
// first clean-up clears every reference to it, a later one frees it.
//
// Work of other Parts reaches in through the level's members and the
// services of EngineServices.h: moves, line checks, zones and physics
// through GEngineServices.World, the collision hash through CollisionHash
// (engine/collision/CollisionHash.h),
// the render lists, detail mode, play actors and commands through
// GEngineServices.Level.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/TravelURL.h"
#include "engine/collision/CollisionHash.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/LevelActorLists.h"
#include "engine/level/LevelProjectors.h"
#include "engine/level/LevelRenderWork.h"
#include "engine/level/LevelWorld.h"
#include "engine/level/PendingActors.h"
#include "object/objects/Object.h"

#include <cstdint>
#include <deque>

class FLogOutput;
class UEngine;
class UViewport;
class AActor;
class ALevelInfo;
class FSerializer;
class FMemoryStack;

// One actor of the spawn record (newest first).
struct FSpawnRecordNode
{
    AActor* Actor;
    FSpawnRecordNode* Next;
};

// One of the level's nine actor groups by kind (LevelSerialize.cpp).
struct FActorGroup
{
    FString GroupName;
    FString NamePrefix;
    FString InfoA;
    FString InfoB; // stored with the level
    TArray<FString> Members;
    int32_t Values[3] = {0, 0, 0}; // Values[1]: LoadedOld (saved before the groups were)
};
inline constexpr int32_t LevelActorGroupCount = 9;

// The tick types of ULevel::TickType.
inline constexpr int32_t LevelTick_TimeOnly = 0;
inline constexpr int32_t LevelTick_ViewportsOnly = 1;
inline constexpr int32_t LevelTick_All = 2;

class ULevelBase : public UObject
{
    MG_DECLARE_CLASS(ULevelBase, UObject, u"LevelBase")

public:
    ULevelBase();
    void SerializeContents(FSerializer& Ar) override;

    FLevelActorLists Actors;
    FPendingActors PendingActors;
    TArray<AActor*> SideActors; // actors outside the lists
    UEngine* Engine = nullptr;
    FTravelURL URL;
    ALevelInfo* LevelInfoCache = nullptr;
    TArray<AActor*> DrawList;
    TArray<AActor*> LightList;
    TArray<AActor*> AttachmentUpdates; // actors that need attachment and skeletal updates
};

class ULevel : public ULevelBase
{
    MG_DECLARE_CLASS(ULevel, ULevelBase, u"Level")

public:
    ULevel();
    ~ULevel() override;
    void SerializeContents(FSerializer& Ar) override;
    void TearDown() override;
    void AfterLoad() override;
    // Whether the level exists and is not torn down.
    static bool IsLive(const ULevel* Level);
    static const TArray<ULevel*>& GetLiveLevels();

    // -----------------------------------------------------------------------
    // Actors.

    // A new actor of the class (null when refused, or when an event of its
    // start destroyed it). Template null: the class defaults. RemoteOwned
    // swaps the roles and skips "PostNetBeginPlay"; Pending puts the actor
    // among the pending actors instead of the lists.
    AActor* SpawnActorOfClass(UClass* ActorClass, FName ActorName, const FVector& Location, const FRotator& Rotation,
                              AActor* Template = nullptr, int32_t RemoteOwned = 0, AActor* Owner = nullptr,
                              AActor* Instigator = nullptr, uint8_t Pending = 0);
    // 1 when the actor is destroyed (or already was), 0 when refused.
    int32_t DestroyLevelActor(AActor* Actor, int32_t NetForce = 0);
    // The after-frame step: compacts the lists, clears references to the
    // destroyed actors and frees those of the clean-up before (all with Force).
    virtual void CleanupDestroyedActors(int32_t Force);
    void FreeActor(AActor* Actor);
    // List 0's first entry (cached).
    ALevelInfo* GetLevelInfoActor();
    // The zone info of a zone number of the model, or the level info.
    AActor* GetZoneActor(int32_t ZoneNumber);
    void AddToAttachmentUpdates(AActor* Actor, int32_t Always);
    void RemoveFromAttachmentUpdates(AActor* Actor, int32_t Always);
    // The actor's per-zone list (grown as needed).
    TArray<AActor*>& GetZoneActorList(int32_t ZoneNumber);

    // -----------------------------------------------------------------------
    // Ticking.

    // The level tick (TickType as set by the engine).
    virtual void Tick(int32_t InTickType, float DeltaSeconds);
    // Non-zero while the level is paused.
    virtual int32_t IsPaused();
    // The special-tick passes of the engine's separate actor tick.
    virtual void RunSpecialTickPasses(float DeltaSeconds, int32_t InTickType);
    // An actor of the class at the origin; null when it cannot be spawned.
    virtual AActor* SpawnActorAtOrigin(UClass* ActorClass);
    // Pushes the actor on the spawn record (from the engine memory stack).
    void PushSpawnRecord(AActor* Actor);
    // Drops the spawn record and lets its storage be reused (a tick's start).
    void BeginSpawnRecords();
    bool HasTicked(const AActor* Actor) const;

    // -----------------------------------------------------------------------
    // The level's other work (the level service's).

    // Refreshes the actors' render copies and rebuilds the view lists.
    virtual void BuildViewLists();
    // Works through the render-data jobs within the frame's budget
    // (LevelRenderWork.cpp).
    void ProcessRenderWork();
    // Empties both view lists and gives them that capacity (0 frees them).
    void ReserveViewLists(int32_t Capacity);
    // Deletes every render copy; the actors and attachment lists keep only
    // live actors (before another map is loaded).
    void ReleaseRenderCopies();
    // Brings attached actors to their parents (the frame's attachment update).
    virtual void UpdateAttachments();
    // The per-frame update of every torch light.
    virtual void UpdateTorchLights();
    // Empties every pawn's client action list (the world update's part).
    virtual void ResetPawnFrameState();
    virtual void SetDetailMode(int32_t Mode);
    virtual void BuildStaticRenderData(int32_t Flag);
    // The player's actor for a viewport (spawned or found); null with Error set.
    virtual AActor* SpawnPlayActor(UViewport* Viewport, int32_t RemoteRole, const FTravelURL& PlayURL, FString& Error);
    // The level's console commands; 1 when handled.
    virtual int32_t ExecLevelCommand(const char16_t* Command, FLogOutput& Output);

    // -----------------------------------------------------------------------
    // Moves, line checks and radius effects (LevelMoves.cpp,
    // LevelLineChecks.cpp, LevelBlasts.cpp; options and records in LevelWorld.h).

    // A swept move that stops at the first blocking hit and carries the
    // attached actors; true when the actor moved (Hit.Time above 0).
    bool MoveActorSwept(AActor* Actor, const FVector& Delta, const FRotator& NewRotation, FMoveHit& Hit,
                        uint32_t Options = 0, FVector* Remainder = nullptr, int32_t* Extra = nullptr);
    // The pawn form: a capsule sweep through the collision hash.
    bool MoveActorAndAttached(AActor* Pawn, const FVector& Delta, const FRotator& NewRotation, FMoveHit& Hit,
                              uint32_t Options = 0, FVector* Remainder = nullptr, int32_t* Extra = nullptr);
    // A jump without collision; false for a static or immovable actor.
    bool TeleportActor(AActor* Actor, const FVector& Location, bool Test, bool NoCheck, bool KeepBase);
    void PlaceActorAt(AActor* Actor, const FVector& Location);
    // The contacts of the segment (the box of half size Extent swept along
    // it), earliest first, from Stack: the world's model when bit 0x4 is set
    // and WorldInfo given, the actors of the collision hash when bit 0x01
    // (pawns), 0x10 (other actors) or 0x80 (world geometry actors) is set,
    // as AActor::IsTraceTarget admits them. Source is never hit.
    FCheckHit* MultiLineCheck(FMemoryStack& Stack, const FVector& Start, const FVector& End, const FVector& Extent,
                              ALevelInfo* WorldInfo, uint32_t TraceFlags, AActor* Source = nullptr);
    // The first blocking contact (Hit a copy of it; Time 1 and no actor when
    // none); the pass-through contacts before it are told. True when clear.
    bool TraceFirstBlockingHit(FCheckHit& Hit, AActor* Source, const FVector& Start, const FVector& End,
                               uint32_t TraceFlags, const FVector& Extent, FMemoryStack& Stack);
    bool IsPointInRainVolume(const FVector& Point);
    // Explodes an actor with an explosive record: damage and impulse to list 5.
    // Each pawn it reaches is logged ("Blast: <source class> reaches <pawn class>: <n> damage").
    void ApplyBlastToActors(AActor* Exploding, AActor* Instigator, int32_t BlastKind, const FVector& CenterOffset);
    // A copy's account of a blast that its server applies: logs, as
    // ApplyBlastToActors does, the pawns, dead or alive (the server's damage may come first), that the exploding
    // actor's record would reach from where it is and their damage; nothing is applied.
    void LogBlastReach(AActor* Exploding, const FVector& CenterOffset);
    // The stun impulse of a simulated explosion to the pawns that see the point.
    void ApplySimulatedExplosion(const FVector& Point, float Radius);
    void NotifyPhysicsContact(FPhysicsContact& Contact);
    void NotifyProjectileContact(FPhysicsContact& Contact);

    // -----------------------------------------------------------------------
    UObject* Model = nullptr; // the level's BSP model
    uint32_t ModelVariantFlags = 0;
    TArray<UObject*> ModelVariants;
    void* LevelAI = nullptr; // the level's AI world data
    uint32_t LevelAIFlags = 0;
    int32_t ReservedWord = 0;
    FCollisionHash* CollisionHash = nullptr; // the physics work's; null until a map is loaded

    // Projectors (LevelProjectors.cpp): each request appends one pair.
    void QueueProjectorAttach(AProjector* Projector);
    void QueueProjectorDetach(AProjector* Projector);
    void QueueProjectorAbandon(AProjector* Projector);
    // Takes the record out of every level list that holds it and drops the
    // detaching holder's reference.
    void ReleaseProjectorInfo(FProjectorRenderInfo* Info, int32_t Immediate);
    // The update's step: expired records get detach requests, then the
    // requests are carried out in order within the attach budget.
    void UpdateProjectors();
    // Drops the projector's waiting requests (it goes away).
    void ForgetProjectorRequests(AProjector* Projector);
    // Frees every record the level still holds (the level goes away).
    void ReleaseAllProjectors();
    FLevelProjectors Projectors;
    UObject* LevelObjects[16] = {};
    double LevelTime = 0.0;            // seconds
    AActor* DestroyedActors = nullptr; // destroyed since the last clean-up
    AActor* ActorsToFree = nullptr;    // waiting to be freed
    FSpawnRecordNode* SpawnRecord = nullptr;
    // The records' storage is the level's own, reused from the start of each
    // tick. Taken from the engine's memory stack, a record made inside a
    // nested mark of that stack (or while another thread used it) was freed
    // and handed out again while the level still linked it: a record linking
    // itself kept the tick's walk going forever.
    std::deque<FSpawnRecordNode> SpawnRecordPool;
    size_t SpawnRecordsUsed = 0;
    int32_t RecordSpawns = 0;
    int32_t TickParity = 0;
    int32_t NetTag = 0;
    TArray<AActor*> RainVolumes;
    TArray<TArray<AActor*>> LeafActorLists; // the static actors in each leaf of the model (never destroyed)
    TArray<TArray<AActor*>> ZoneActorLists;
    // The registries in which actors and the scene renderer keep their record lists.
    TArray<void*> RecordRegistries[3];
    int32_t RenderDataBuilt = 0;
    int32_t DebugSwitches[4] = {};
    int32_t TickType = LevelTick_All;
    FVector BelowWorldPoint;
    FNoiseTables NoiseTables; // filled when a map is loaded (BuildNoiseTables)
    // The stored form's part (LevelSerialize.cpp).
    FActorGroup ActorGroups[LevelActorGroupCount];
    TMapBase<FString, FString> LevelStrings;
    TMapBase<FString, FString> TravelInfo; // handed over by the map load that made it current
    FGeometrySet GeometrySet;
    TArray<FGeometryElement*> GeometryQuery; // the last QueryGeometryElements answer
    // Why the last load of the stored form was refused; empty when it was sound.
    FString LoadError;
    // Render-data jobs and the timed records that queue releases (the
    // records belong to the scene renderer).
    TArray<FRenderWorkJob> RenderWorkQueue;
    TArray<FTimedRenderRecord*> TimedRenderRecordsA;
    TArray<FTimedRenderRecord*> TimedRenderRecordsB;

private:
    void ClearReferencesToDestroyed(AActor* Actor);
};

// Whether a zone set (zone actors and a flags word) of the scene renderer
// accepts a zone of the engine's current level.
bool ZoneSetAcceptsZone(int32_t ZoneNumber, const TArray<AActor*>& ZoneActors, uint32_t SetFlags,
                        int32_t OwnZoneNumber);
inline constexpr uint32_t ZoneSet_OwnZoneOnly = 0x20;
