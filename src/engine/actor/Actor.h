#pragma once
// AActor: the base of every object that lives in a level. Its record is the
// ten property modules (ActorModules.h) followed by the actor's bookkeeping:
// owner, level, flag words, render copy link, timer, life span, zones.
//
// Life of an actor: constructed (six empty connection slots) -> spawned or
// loaded into a level (OwningLevel and Level set, render copy decided, added
// to the collision hash) -> playing (TickActor every frame) -> being
// destroyed (bDeleteMe: the level skips it) -> torn down -> freed by the
// level after the frame. The level (engine/level) decides when each step
// runs; this class carries the steps themselves.
//
// Script calls into an actor are dropped until its level has begun play.
// Every change the render copy must see goes through NoteChange; setters of
// module members are plain stores.
//
// The collision rules and the generic physics are the actor's own
// (ActorCollision.cpp, ActorPhysics.cpp); moves and line checks are the
// level's (engine/level).

#include "core/Array.h"
#include "core/math/Box.h"
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/actor/ActorModules.h"
#include "engine/actor/BodySettings.h"
#include "engine/actor/ConstraintSetup.h"
#include "object/objects/Object.h"

#include <cstdint>

class ULevel;
class ALevelInfo;
class APlayerController;
struct FOccluderHull;
class FSerializer;
class UPrimitive;
struct FCheckHit;
struct FMoveHit;
struct FReplicatedState;
class FRepReferenceContext;

// ---------------------------------------------------------------------------
// Actor flags (AActor::ActorFlags).
inline constexpr uint32_t AF_DeleteMe = 0x1; // being destroyed (bDeleteMe)
inline constexpr uint32_t AF_PendingDestroy = 0x2;
inline constexpr uint32_t AF_OutsideLists = 0x4; // lives in SideActors, not in the lists
inline constexpr uint32_t AF_BrushBlocker = 0x8;
inline constexpr uint32_t AF_BrushVolume = 0x10;
inline constexpr uint32_t AF_PlayerCheck = 0x20;
inline constexpr uint32_t AF_ControllerChild = 0x40;
inline constexpr uint32_t AF_CountsAsPlayer = 0x80;
inline constexpr uint32_t AF_KindC = 0x100;
inline constexpr uint32_t AF_Hidden = 0x400; // bHidden
inline constexpr uint32_t AF_OwnerSeeA = 0x800;
inline constexpr uint32_t AF_OwnerSeeB = 0x1000;
inline constexpr uint32_t AF_InEventEntries = 0x20000;   // entries in the second named-event table
inline constexpr uint32_t AF_InEventListeners = 0x40000; // entries in the dispatch table
inline constexpr uint32_t AF_TraceTarget = 0x80000;

// Actor flags 2 (AActor::ActorFlags2).
inline constexpr uint32_t AF2_KeepRelativeLocation = 0x1;
inline constexpr uint32_t AF2_TimerLoop = 0x2; // bTimerLoop
inline constexpr uint32_t AF2_RemoveAttach = 0x80;
inline constexpr uint32_t AF2_Static = 0x1000;
inline constexpr uint32_t AF2_NoDelete = 0x2000;
inline constexpr uint32_t AF2_TicksAlone = 0x4000;
inline constexpr uint32_t AF2_NoContacts = 0x8000; // excluded from physics contact lists
inline constexpr uint32_t AF2_TickParity = 0x10000;
inline constexpr uint32_t AF2_DormantTick = 0x20000; // eligible for the dormant tick skip
inline constexpr uint32_t AF2_WorldGeometry = 0x40000;
inline constexpr uint32_t AF2_AlignToFloor = 0x80000; // bAlignToFloor: landing turns the actor to the slope
inline constexpr uint32_t AF2_OnlyAffectPawns = 0x100000;
inline constexpr uint32_t AF2_ApplyMovement = 0x400000;
inline constexpr uint32_t AF2_Movable = 0x10000000;
inline constexpr uint32_t AF2_FindFloorAtSpawn = 0x40000000;

// Actor flags 3 (AActor::ActorFlags3).
inline constexpr uint32_t AF3_TickWhilePaused = 0x1;
inline constexpr uint32_t AF3_StartupStateEntered = 0x2;
inline constexpr uint32_t AF3_KindA = 0x4;
inline constexpr uint32_t AF3_AIListened = 0x8;
inline constexpr uint32_t AF3_AIPerceivable = 0x10; // the AI's senses look at it
inline constexpr uint32_t AF3_Operational = 0x20; // also kind B of the lists
inline constexpr uint32_t AF3_LateList = 0x40;    // collision category 4
inline constexpr uint32_t AF3_NeedsRenderCopy = 0x80;

// Render copy states (AActor::CopyState).
inline constexpr uint8_t COPY_Undecided = 0;
inline constexpr uint8_t COPY_Source = 1; // CopyLink: the copy
inline constexpr uint8_t COPY_Copy = 2;   // CopyLink: the source
inline constexpr uint8_t COPY_None = 3;   // CopyLink: the actor itself

// Collision categories: the section of the level's list 0 an actor lives in.
inline constexpr int32_t CAT_LevelInfo = 1;
inline constexpr int32_t CAT_Static = 2;
inline constexpr int32_t CAT_Ordinary = 3;
inline constexpr int32_t CAT_Late = 4;

// A reference-counted record an actor shares with the renderer; it starts
// with its count. Releasing the last reference frees it.
struct FReferencedRecord
{
    int32_t RefCount = 0;
    virtual ~FReferencedRecord() = default;
};
void ReleaseReferencedRecord(FReferencedRecord* Record);

// A component record: a reference-counted record first, three lists after it.
struct FComponentRecord
{
    FReferencedRecord* Shared = nullptr;
    int32_t Word = 0;
    TArray<int32_t> Lists[3];
};

// The object an actor's renderer keeps for it (deleted with the actor).
class FActorRenderObject
{
public:
    virtual ~FActorRenderObject() = default;
};

// The actor's render record (the scene renderer's): the bounds the renderer
// refreshes, the link box of the zone links, the zone and ambient colours.
// A box whose minimum x exceeds its maximum x by exactly 1.0 is empty.
class FActorRenderData
{
public:
    virtual ~FActorRenderData() = default;
    virtual void RefreshBounds(AActor* Actor) = 0;

    FBox Bounds;
    FBox LinkBox;
    FColor ZoneColor;
    FColor AmbientColor;
};

// The light record the scene renderer keeps on a light actor (its own
// class; the actor owns it and deletes it with itself).
class FActorLightRecord
{
public:
    virtual ~FActorLightRecord() = default;
};

// The light fields the renderer's light records read besides those of the
// light module (brightness, radius, colour, type and flags): the radii are in
// the same units as the light radius (0: not used), the cones in units of
// which 255 are a quarter turn, the kind one of the light kinds (0 point,
// 1 spot, 2 directional, 3 dynamic frustum, 4 dynamic point, 5 hemisphere,
// 6 dynamic hemisphere).
struct FLightShapeFields
{
    float MinRadius = 0.0f;
    float FalloffStartRadius = 0.0f;
    float InnerCone = 0.0f;
    float OuterCone = 0.0f;
    uint8_t LightKind = 0;
    // The light's two intensities in the alternative display mode 36; it
    // takes part in that mode only when both are non-zero.
    float AlternateIntensity[2] = {0.0f, 0.0f};
    // Dynamic lights fade with the view distance: fully gone at
    // ViewFadeDistance (below 0: never faded), full from ViewFadeStart
    // (below 0: no ramp). Their shadows are drawn up to ShadowDistance
    // (below 0: the zone's, then the level's default) measured from the
    // point ShadowOffset units along the light's direction, fading over the
    // last ShadowFadePercent per cent, at most MaxShadowFade / 255.
    float ViewFadeDistance = -1.0f;
    float ViewFadeStart = -1.0f;
    float ShadowDistance = -1.0f;
    float ShadowOffset = 0.0f;
    float ShadowFadePercent = 0.0f;
    uint8_t MaxShadowFade = 255;
    // A shadow-casting light's shadow map: the used part of the shadow
    // texture in X and Y ((byte + 1) / 256 of each side), the near fraction
    // of its depth range (clamped to [0, 0.99]) and, for a frustum light, the
    // cone factor (the near face's size over the far face's; 0.99 or more:
    // a parallel box). The range and the half width and height of a frustum
    // light are the projected lighting module's.
    uint8_t ShadowResolutionX = 255;
    uint8_t ShadowResolutionY = 255;
    float NearFraction = 0.0f;
    float ConeFactor = 0.5f;
    // LRF_* bits.
    uint8_t RenderFlags = 0;
};

// Light render flag bits (FLightShapeFields::RenderFlags): the lit actors'
// light caches test the light's visibility with line checks.
inline constexpr uint8_t LRF_OcclusionTested = 0x10;

// Lit-actor lighting bits (AActor::LightingFlags): the actor keeps a cache
// of its lights and fades them in and out as line checks find them.
inline constexpr uint8_t ALF_TracedLighting = 0x80;
// It may refuse the lights with the dynamic bit, or those without it.
inline constexpr uint8_t ALF_RefusesDynamicLights = 0x01;
inline constexpr uint8_t ALF_RefusesStaticLights = 0x02;

// The engine's visual variant mode: which of the two alternative visual
// references of an actor a save writes (Mode 0 or 1, with its Count) and a
// load keeps (Selector).
struct FVisualVariantSetting
{
    int32_t Mode = 0;
    int32_t Count = 0;
    int32_t Selector = 0;
};
extern FVisualVariantSetting GVisualVariant;

// Sets or clears a bit of a module's flag word.
inline void SetModuleFlag(uint32_t& Word, uint32_t Bit, bool Value)
{
    Word = Value ? (Word | Bit) : (Word & ~Bit);
}

// The point where the line from Start towards End crosses the plane through
// PlanePoint with PlaneNormal (the line must not be parallel to the plane).
FVector LinePlaneIntersection(const FVector& Start, const FVector& PlaneNormal, const FVector& PlanePoint,
                              const FVector& End);

class AActor : public UObject
{
    MG_DECLARE_CLASS(AActor, UObject, u"Actor")

public:
    AActor();
    ~AActor() override;
    // Declares the members the script package mirrors (the ten module struct
    // properties and the bookkeeping members script reads) for the layout check.
    static void StaticConstructor(UObject* DefaultObject);

    // -----------------------------------------------------------------------
    // Object operations.
    void CallScriptFunction(UFunction* Function, void* Params, uint32_t OptionalBits) override;
    void CallNativeFunction(UFunction* Function, void* Params, uint32_t OptionalBits) override;
    void RunStateCode(float DeltaSeconds) override;
    void AfterLoad() override;
    void TearDown() override;
    void SerializeContents(FSerializer& Ar) override;
    int32_t IsBeingDestroyed() override { return (ActorFlags & AF_DeleteMe) ? 1 : 0; }
    void ReleaseAfterFailure() override {}
    void RefreshDerivedFlags(int32_t, int32_t, int32_t) override {}
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    void MarkPropertyModified(UProperty* Property) override;
    // Network play: the net driver's services decide where a replicated call runs.
    int32_t InterceptFunctionCall(UFunction* Function, void* Params, void* Result) override;

    // -----------------------------------------------------------------------
    // The actor's own operations (overridden by the actor classes).
    virtual void RefreshLinkedState() {}
    // Enters StartupState (or "Auto" when none) and sets AF3_StartupStateEntered.
    virtual void GotoStartupState();
    virtual void GetLocationAndRotation(FVector& OutLocation, FRotator& OutRotation);
    // "[AActor::GetAlertMessage] not overloaded in class %s", in a shared buffer.
    virtual const char16_t* GetAlertMessage();
    virtual void* AsDeviceInterface() { return nullptr; }
    virtual void* AsDeviceInterfaceAlt() { return nullptr; }
    virtual void* AsExplosiveInterface() { return nullptr; }
    virtual void* AsExplosiveInterfaceAlt() { return nullptr; }
    // 0.0; doors and windows answer how much sound they block.
    virtual float GetSoundBlockingFactor() { return 0.0f; }

    virtual AActor* IsPlayerPawn() { return nullptr; }
    // The hull of an occluder actor (none: the actor hides nothing).
    virtual const FOccluderHull* GetOccluderHull() { return nullptr; }
    // A light's reach in the alternative display mode 36.
    virtual float GetAlternateLightRadius() { return msLight.LightRadius; }
    virtual bool IsControlledByPlayer() { return false; }
    virtual int32_t ReservedQueryA() { return 0; }
    // The actor tick: 1 when the actor was handled, 0 when it was deferred
    // (put on the level's spawn record to tick after its owner).
    virtual int32_t TickActor(float DeltaSeconds, int32_t TickType);
    // The special tick of actors that want one (answers 0 when it cannot tick yet).
    virtual int32_t IsReadyToTick() { return 1; }
    virtual bool WantsSpecialTick() { return false; }
    virtual void RenderHookA() {}
    virtual void RenderHookB() {}
    virtual void RenderHookC() {}
    virtual void RenderHookD() {}
    virtual void AddToCollisionHash();
    virtual void RefreshPhysicsObject();
    // What kind of physics object the actor's physics builds: a cloth (its
    // settings; none for other actors), a rope, or an aggregate of bodies.
    virtual const FClothSettings* GetClothSettings() const { return nullptr; }
    virtual bool IsRopeActor() const { return false; }
    virtual bool IsAggregateActor() const { return false; }
    // Teleports the actor to a location received from the server.
    virtual void ApplyReplicatedLocation(const FVector& NewLocation);
    // GetSkin(Index) when Index is a valid skin index, else none.
    virtual UObject* GetSkinChecked(int32_t Index);
    virtual int32_t ReservedQueryB() { return 0; }
    virtual void ReservedHookA() {}
    virtual void LightHookA() {}
    virtual void LightHookB() {}
    virtual void LightHookC() {}
    virtual void LightHookD() {}
    virtual void NotifyBulletPassed(const FVector&) {}
    // Damage and a push from a blast (the receiving classes decide what they do).
    virtual void ReceiveImpulse(int32_t, AActor*, const FCheckHit&, const FVector&, uint8_t, int32_t, int32_t, AActor*)
    {
    }
    // Starts the actor's own sound (a pawn bumped into it) unless it plays already.
    virtual void StartActorSound();
    // A breakable object breaks with the velocity of what hit it.
    virtual void ReplicateInteractionTable(const FVector&) {}
    // A projectile notes that it hit a breakable object (its impact velocity is its velocity).
    virtual void NoteBreakableHit() {}
    virtual void AddPhysicsContact(AActor* Other);
    virtual void RemovePhysicsContact(AActor* Other);
    // Sends "LostChild" to the old owner and "GainedChild" to the new one.
    virtual void SetOwner(AActor* NewOwner);
    virtual void NotifyBump(AActor* Other);
    // The floor normal is accepted for overriders.
    virtual void SetBase(AActor* NewBase, const FVector& FloorNormal, int32_t Notify);
    virtual void NotifyAnimEnd(FName Sequence, int32_t Channel);
    virtual void PlayMeshAnim(float DeltaSeconds);
    // 1 when the actor may tick now; else it goes on the level's spawn record.
    virtual int32_t CheckOwnerTicked();
    virtual void TickScriptAndTimers(float DeltaSeconds);
    // The simulated proxy's tick.
    virtual void TickScriptAndTimersAgain(float DeltaSeconds) { TickScriptAndTimers(DeltaSeconds); }
    // The end-of-tick hook.
    virtual void ReservedHookB(float) {}
    // Whether a local player controls the actor.
    virtual int32_t ReservedQueryC() { return 0; }
    virtual void UpdateSubRecords() {}
    // The skeletal pose update composed the legs (pawns) or the whole
    // skeleton; foot placement follows. Pawns override it.
    virtual void AfterBoneUpdate() {}
    virtual float GetScaledSoundVolume(float Scale);
    virtual void SetZone(int32_t Test, int32_t Force);
    virtual void PhysicsStep(float DeltaSeconds);
    virtual void FindFloorBase();
    virtual bool HasLinkedTargets() { return true; }
    virtual int32_t FindLinkedTarget(int32_t) { return -1; }
    virtual AActor* GetCollisionRootActor();
    virtual void PhysicsHookA() {}
    virtual void LinkDuplicate(AActor* Copy);
    virtual void UnlinkDuplicate();
    virtual void RemapCopyReferences();
    virtual void RegisterStaticMeshUse();
    virtual void RegisterSkinUse();
    virtual int32_t ReservedQueryD() { return 0; }
    virtual int32_t ReservedQueryE() { return 0; }
    virtual bool IsActorValid() { return true; }
    virtual void CollectReferencedMeshes(TArray<UObject*>& List);
    virtual bool IsOperational() { return (ActorFlags3 & AF3_Operational) != 0; }
    virtual float GetProgressPercent() { return 0.0f; }
    virtual void AddProgress(float) {}
    // A client copy takes a run of received values (ReplicatedState.cpp):
    // the network code writes them over the values SaveReplicatedState kept,
    // then calls this. A class with more to do when its values arrive
    // overrides it and runs the actor's steps first.
    virtual void ApplyReplicatedState(FReplicatedState& Saved);
    // The server's list of this actor's replicated properties that must go
    // to one connection (ActorReplicationList.cpp): the replication index of
    // every one whose value differs from Recent (the connection's shadow
    // copy, laid out as the actor's class) is written at Cursor; answers the
    // cursor after them. The list the class builders of the actor's class
    // chain make; a class with members of its own in C++ overrides it and
    // runs this first.
    virtual int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context);

    // -----------------------------------------------------------------------
    // Lifecycle and render copy.

    // Marks a change the render copy must pick up (or unlinks the zones of
    // an actor without a copy).
    void NoteChange();
    // Decides the render copy at spawn or load; 1.
    int32_t CreateDuplicate();
    // Refreshes the render copy from its source; 0 for actors that are not sources.
    int32_t SyncDuplicate();
    int32_t ReleaseDuplicate();
    void UnlinkFromZones();
    void UpdateZoneLinks();

    // -----------------------------------------------------------------------
    // Relations: touching, collision switches, ownership, bases.
    bool IsBeingDeleted() const { return (ActorFlags & AF_DeleteMe) != 0; }
    static bool BeginTouch(AActor* Actor, AActor* Other);
    static void EndTouch(AActor* Actor, AActor* Other, int32_t QuietFirst);
    static void SetCollisionFlags(AActor* Actor, bool CollideActors, bool BlockActors, bool BlockPlayers);
    static bool IsBasedOn(const AActor* Actor, const AActor* Other);
    static void UpdateRelativeRotation(AActor* Actor);
    static void StartTimer(AActor* Actor, bool Loop, float Rate);
    static int32_t AttachActorToBone(AActor* Actor, AActor* Other, FName Bone);
    static int32_t DetachActorFromBone(AActor* Actor, AActor* Other);
    AActor* FindRenderRootActor();
    // 1 level info, 2 static, 4 late list, 3 others.
    int32_t GetCollisionCategory();

    // -----------------------------------------------------------------------
    // Placement (ActorTransforms.cpp). Local points are row vectors times the
    // matrix; the pivot offset is always scaled by the draw scale, the axes
    // only when WithScale is set.
    static void BuildLocalToWorld(FMatrix& Out, const AActor* Actor, bool WithScale);
    // Translation by -Location, the inverse rotation, 1 / draw scale, then
    // translation by the pivot offset.
    static void BuildWorldToLocal(const AActor* Actor, FMatrix& Out);
    FCoords GetLocalToWorldCoords() const;
    FCoords GetWorldToLocalCoords() const;
    // The centre of the static mesh's (else the mesh's) local bounds placed in
    // the world, or the location for an actor with neither.
    static FVector GetBoundsCenter(const AActor* Actor);
    static FPhysicsBodyRecord* GetPhysicsBodyFor(const AActor* Actor, int32_t Index);
    // The top owner when it is a player controller with the player flag, else none.
    static APlayerController* GetOwningPlayerController(AActor* Actor);

    // -----------------------------------------------------------------------
    // Collision rules (ActorCollision.cpp). OverlapsActor is one-sided: only
    // this actor's cylinder counts, doubled.
    virtual bool ShouldBlock(AActor* Other);
    virtual bool OverlapsActor(AActor* Other, FCheckHit* Hit);
    virtual bool IsTraceTarget(AActor* Source, uint32_t TraceFlags);
    // The actor's collision shape: its brush when that is a primitive, its
    // static mesh when CollidesAsItsMesh, else the engine's cylinder primitive.
    virtual UPrimitive* GetPrimitive();
    // Whether an actor drawn as a static mesh is met by the mesh's own
    // collision: by default a static, colliding one (a crate or a shelf of the
    // level never moves, and a cylinder is a poor stand-in for a box).
    virtual bool CollidesAsItsMesh() const
    {
        return (ActorFlags2 & AF2_Static) && GetCollideActors();
    }
    bool IsWorldGeometry() const { return (ActorFlags2 & AF2_WorldGeometry) != 0; }
    bool IsBrushBlocker() const { return msVisual.Brush && (ActorFlags & AF_BrushBlocker); }
    bool IsBrushVolume() const { return msVisual.Brush && (ActorFlags & AF_BrushVolume); }
    bool CountsAsPlayer() { return IsPlayerPawn() || (ActorFlags & AF_CountsAsPlayer); }
    // (CollisionRadius, CollisionRadius, CollisionHeight).
    FVector GetCylinderExtent() const
    {
        return FVector(msCollision.CollisionRadius, msCollision.CollisionRadius, msCollision.CollisionHeight);
    }

    // -----------------------------------------------------------------------
    // Generic physics (ActorPhysics.cpp): modes 0 to 4, falling, landing,
    // stepping up, sliding.
    virtual void SetPhysics(uint8_t NewMode, AActor* NewBase, const FVector* NewFloor);
    virtual void LimitVelocity();
    virtual void HandleWallHit(const FVector& HitNormal, AActor* Wall);
    virtual void HandleLanding(const FVector& HitNormal, AActor* Floor, float RemainingTime, int32_t Iterations);
    virtual void FallingPhysics(float DeltaTime, int32_t Iterations);
    virtual FRotator SlopeRotation(const FVector& FloorNormal, FRotator& Rotation);
    virtual void SignalHitWall(const FVector& HitNormal, AActor* Wall);
    virtual void ClimbStep(const FVector& GravityDir, const FVector& DesiredDir, FVector Delta, const FMoveHit& Hit);
    bool MoveSmooth(const FVector& Delta);
    void AnimationDrivenPhysics(float DeltaTime);

    // -----------------------------------------------------------------------
    // Ticking.
    static void AdvanceTimer(AActor* Actor, float DeltaSeconds);
    bool HasTickedIn(const ULevel* InLevel) const;
    void MarkTickedIn(const ULevel* InLevel);

    // -----------------------------------------------------------------------
    // Delayed named events (kept sorted by due time in msNetwork.DelayedEvents).
    struct FEventDelay
    {
        FName Event;
        float Delay = 0.0f;
    };
    static void ScheduleDelayedEvent(int32_t* Counter, AActor* Actor, const FEventDelay& Pair, int32_t Value);
    static void ScheduleDelayedEvents(AActor* Actor, const TArray<FEventDelay>& Pairs, int32_t* Counter, int32_t Value);
    static void RunDueDelayedEvents(AActor* Actor, float Now);
    // Recomputes PF_HasOpenPhysicsEntries from the physics records.
    static void RefreshOpenPhysicsEntriesFlag(AActor* Actor);

    // -----------------------------------------------------------------------
    // Named events (NamedEvents.h): registration in the two process-wide
    // tables and the dispatch that calls "onSMS" on every listener.
    static void AddNamedEventListeners(const TArray<FName>& Names, AActor* Actor, int32_t Value);
    static void AddNamedEventEntries(const TArray<FName>& Names, AActor* Actor, int32_t Value);
    static void RemoveFromNamedEventListeners(AActor* Actor);
    static void RemoveFromNamedEventEntries(AActor* Actor);
    static void DispatchNamedEvent(FName Name, AActor* Sender);

    // Clears the C++ references of the record to objects being destroyed;
    // non-zero when one was cleared. The clean-up runs it next to the class's
    // own clearing of script-described references. A class that keeps more
    // actor references in C++ clears them too, before the actors are freed.
    virtual int32_t ClearDestroyedNativeReferences();

    // -----------------------------------------------------------------------
    // Module accessors: plain loads and stores (no net-dirty bit, no
    // notification), in the modules' order. The module natives of the
    // collision, display, umbral lighting, light beam, physics and visual
    // modules go through them; no class overrides them. The flag words'
    // unnamed bits have their getters (and setters) by number.

    // msVisual.
    uint8_t GetDrawType() const { return msVisual.DrawType; }
    UObject* GetBrush() const { return msVisual.Brush; }
    UObject* GetStaticMesh() const { return msVisual.StaticMesh; }
    UObject* GetMesh() const { return msVisual.Mesh; }
    UObject* GetMaterial() const { return msVisual.Material; }
    UObject* GetRepSkin() const { return msVisual.RepSkin; }
    int32_t GetSkinCount() const { return msVisual.Skins.Num(); }
    // No bound check: the caller passes a valid index (GetSkinChecked checks).
    UObject* GetSkin(int32_t Index) const { return msVisual.Skins[Index]; }
    UObject* GetVisualRefA() const { return msVisual.VisualRefA; }
    UObject* GetVisualRefB() const { return msVisual.VisualRefB; }
    UObject* GetMeshInstance() const { return msVisual.MeshInstance; }
    int32_t GetSkinsByteCount() const { return msVisual.Skins.Num() * 4; }
    int32_t GetSkinsCapacityBytes() const { return msVisual.Skins.Capacity() * 4; }
    void SetDrawType(uint8_t Value) { msVisual.DrawType = Value; }
    void SetBrush(UObject* Value) { msVisual.Brush = Value; }
    void SetStaticMesh(UObject* Value) { msVisual.StaticMesh = Value; }
    void SetMesh(UObject* Value) { msVisual.Mesh = Value; }
    void SetMaterial(UObject* Value) { msVisual.Material = Value; }
    void SetRepSkin(UObject* Value) { msVisual.RepSkin = Value; }
    // New entries of AddSkins and InsertSkins are not cleared.
    void AddSkins(int32_t Count) { msVisual.Skins.AddUninitialized(Count); }
    void AddSkin(UObject* Skin) { msVisual.Skins.AddItem(Skin); }
    void SetSkin(int32_t Index, UObject* Skin) { msVisual.Skins[Index] = Skin; }
    void EmptySkins() { msVisual.Skins.Empty(); }
    void InsertSkins(int32_t Index, int32_t Count) { msVisual.Skins.InsertUninitialized(Index, Count); }
    void RemoveSkins(int32_t Index, int32_t Count) { msVisual.Skins.Remove(Index, Count); }
    void InsertZeroedSkins(int32_t Index, int32_t Count) { msVisual.Skins.InsertZeroed(Index, Count); }
    void SetVisualRefA(UObject* Value) { msVisual.VisualRefA = Value; }
    void SetVisualRefB(UObject* Value) { msVisual.VisualRefB = Value; }
    void SetMeshInstance(UObject* Value) { msVisual.MeshInstance = Value; }

    // msCollision.
    // (Radius + 1, Radius + 1, Height + 1).
    FVector GetCollisionExtent() const;
    float GetCollisionBoundingRadius() const;
    float GetCollisionRadius() const { return msCollision.CollisionRadius; }
    float GetCollisionHeight() const { return msCollision.CollisionHeight; }
    bool GetCollideActors() const { return (msCollision.CollisionFlags & CF_CollideActors) != 0; }
    bool GetCollideWorld() const { return (msCollision.CollisionFlags & CF_CollideWorld) != 0; }
    bool GetBlockActors() const { return (msCollision.CollisionFlags & CF_BlockActors) != 0; }
    bool GetBlockPlayers() const { return (msCollision.CollisionFlags & CF_BlockPlayers) != 0; }
    bool GetCollisionBit4() const { return (msCollision.CollisionFlags & CF_Bit4) != 0; }
    bool GetCollisionBit5() const { return (msCollision.CollisionFlags & CF_AllowOverlap) != 0; }
    bool GetProjTarget() const { return (msCollision.CollisionFlags & CF_ProjTarget) != 0; }
    bool GetCollisionBit6() const { return (msCollision.CollisionFlags & CF_Bit6) != 0; }
    bool GetCollisionBit2() const { return (msCollision.CollisionFlags & CF_Bit2) != 0; }
    AActor* GetTouching(int32_t Index) const { return msCollision.TouchingActors[Index]; }
    bool IsTouching(const AActor* Other) const
    {
        return msCollision.TouchingActors.ContainsItem(const_cast<AActor*>(Other));
    }
    void SetCollisionRadius(float Value) { msCollision.CollisionRadius = Value; }
    void SetCollisionHeight(float Value) { msCollision.CollisionHeight = Value; }
    void SetCollideActors(bool Value) { SetModuleFlag(msCollision.CollisionFlags, CF_CollideActors, Value); }
    void SetCollideWorld(bool Value) { SetModuleFlag(msCollision.CollisionFlags, CF_CollideWorld, Value); }
    void SetBlockActors(bool Value) { SetModuleFlag(msCollision.CollisionFlags, CF_BlockActors, Value); }
    void SetBlockPlayers(bool Value) { SetModuleFlag(msCollision.CollisionFlags, CF_BlockPlayers, Value); }
    void SetProjTarget(bool Value) { SetModuleFlag(msCollision.CollisionFlags, CF_ProjTarget, Value); }
    void SetCollisionBit4(bool Value) { SetModuleFlag(msCollision.CollisionFlags, CF_Bit4, Value); }
    void SetCollisionValue(int32_t Value) { msCollision.CollisionValue = Value; }

    // msPhysics.
    AActor* GetBase() const { return msPhysics.Base; }
    uint8_t GetPhysics() const { return msPhysics.Physics; }
    const FVector& GetVelocity() const { return msPhysics.Velocity; }
    float GetVelocityZ() const { return msPhysics.Velocity.Z; }
    FVector& GetVelocityRef() { return msPhysics.Velocity; }
    const FVector& GetAcceleration() const { return msPhysics.Acceleration; }
    FVector& GetAccelerationRef() { return msPhysics.Acceleration; }
    bool IsBouncing() const { return (msPhysics.PhysicsFlags & PF_Bouncing) != 0; }
    bool IsInterpolating() const { return (msPhysics.PhysicsFlags & PF_Interpolating) != 0; }
    bool IsTeleported() const { return (msPhysics.PhysicsFlags & PF_Teleported) != 0; }
    bool GetPhysicsBit3() const { return (msPhysics.PhysicsFlags & PF_Bit3) != 0; }
    // Plain stores: the full base change is SetBase, the mode change SetPhysics.
    void StoreBase(AActor* Value) { msPhysics.Base = Value; }
    void StorePhysics(uint8_t Value) { msPhysics.Physics = Value; }
    void SetVelocity(const FVector& Value) { msPhysics.Velocity = Value; }
    void SetAcceleration(const FVector& Value) { msPhysics.Acceleration = Value; }
    void SetVelocityX(float Value) { msPhysics.Velocity.X = Value; }
    void SetVelocityY(float Value) { msPhysics.Velocity.Y = Value; }
    void SetVelocityZ(float Value) { msPhysics.Velocity.Z = Value; }
    void SetAccelerationX(float Value) { msPhysics.Acceleration.X = Value; }
    void SetAccelerationY(float Value) { msPhysics.Acceleration.Y = Value; }
    void SetAccelerationZ(float Value) { msPhysics.Acceleration.Z = Value; }
    void SetBouncing(bool Value) { SetModuleFlag(msPhysics.PhysicsFlags, PF_Bouncing, Value); }
    void SetInterpolating(bool Value) { SetModuleFlag(msPhysics.PhysicsFlags, PF_Interpolating, Value); }
    void SetTeleported(bool Value) { SetModuleFlag(msPhysics.PhysicsFlags, PF_Teleported, Value); }
    void SetPhysicsBit3(bool Value) { SetModuleFlag(msPhysics.PhysicsFlags, PF_Bit3, Value); }

    // msSound.
    UObject* GetAmbientSound() const { return msSound.AmbientSound; }
    float GetSoundRadius() const { return msSound.SoundRadius; }
    uint8_t GetSoundVolume() const { return msSound.SoundVolume; }
    uint8_t GetSoundPitch() const { return msSound.SoundPitch; }
    uint8_t GetSoundOcclusion() const { return msSound.SoundOcclusion; }
    float GetSoundValueA() const { return msSound.SoundValueA; }
    float GetSoundValueB() const { return msSound.SoundValueB; }
    FVector& GetSoundVector() { return msSound.SoundVector; }
    void SetAmbientSound(UObject* Value) { msSound.AmbientSound = Value; }
    void SetSoundRadius(float Value) { msSound.SoundRadius = Value; }
    void SetSoundVolume(uint8_t Value) { msSound.SoundVolume = Value; }
    void SetSoundPitch(uint8_t Value) { msSound.SoundPitch = Value; }

    // msDisplay.
    FVector& GetDrawScale3D() { return msDisplay.DrawScale3D; }
    float GetDrawScale() const { return msDisplay.DrawScale; }
    float GetDisplayValueA() const { return msDisplay.DisplayValueA; }
    UObject* GetDisplayPrimitive() const { return msDisplay.DisplayPrimitive; }
    float GetCullDistance() const { return msDisplay.CullDistance; }
    float GetDisplayValueB() const { return msDisplay.DisplayValueB; }
    FName* GetZoneTag() { return &msDisplay.ZoneTag; }
    uint8_t GetAmbientBrightness() const { return msDisplay.AmbientBrightness; }
    uint8_t GetMaxLights() const { return msDisplay.MaxLights; }
    uint8_t GetStyle() const { return msDisplay.Style; }
    bool GetDisplayBit0() const { return (msDisplay.DisplayFlags & 0x1u) != 0; }
    bool GetHideInNormalVision() const { return (msDisplay.DisplayFlags & DF_HideInNormalVision) != 0; }
    bool GetDisplayBit2() const { return (msDisplay.DisplayFlags & 0x4u) != 0; }
    uint8_t GetGlassEffect() const { return msDisplay.GlassEffect; }
    bool GetDisplayBit4() const { return (msDisplay.DisplayFlags & 0x10u) != 0; }
    bool GetDisplayBit5() const { return (msDisplay.DisplayFlags & DF_LevelGeometryTarget) != 0; }
    bool GetDisplayBit6() const { return (msDisplay.DisplayFlags & 0x40u) != 0; }
    bool GetRenderWithBase() const { return (msDisplay.DisplayFlags & DF_RenderWithBase) != 0; }
    bool GetIgnoreUmbrallLighting() const { return (msDisplay.DisplayFlags & DF_IgnoreUmbrallLighting) != 0; }
    bool GetIgnoreDynamicUmbrallLighting() const { return (msDisplay.DisplayFlags & DF_IgnoreDynamicUmbrallLighting) != 0; }
    bool GetDisplayBit10() const { return (msDisplay.DisplayFlags & 0x400u) != 0; }
    FVector GetPivotOffset() const { return msDisplay.PivotOffset; }
    float GetHeatOpacity() const { return msDisplay.HeatOpacity; }
    float GetDisplayValueC() const { return msDisplay.DisplayValueC; }
    float GetHeatIntensity() const { return msDisplay.HeatIntensity; }
    bool GetSideFadeEffect() const { return (msDisplay.DisplayFlags & DF_SideFadeEffect) != 0; }
    float GetEMFIntensity() const { return msDisplay.EMFIntensity; }
    float GetEMFOpacity() const { return msDisplay.EMFOpacity; }
    bool GetEMFIsOn() const { return (msDisplay.DisplayFlags & DF_EMFIsOn) != 0; }
    void SetDrawScale3D(const FVector& Value) { msDisplay.DrawScale3D = Value; }
    void SetDrawScale(float Value) { msDisplay.DrawScale = Value; }
    void SetCullDistance(float Value) { msDisplay.CullDistance = Value; }
    void SetMaxLights(uint8_t Value) { msDisplay.MaxLights = Value; }
    void SetAmbientBrightness(uint8_t Value) { msDisplay.AmbientBrightness = Value; }
    void SetStyle(uint8_t Value) { msDisplay.Style = Value; }
    void SetHideInNormalVision(bool Value) { SetModuleFlag(msDisplay.DisplayFlags, DF_HideInNormalVision, Value); }
    void SetIgnoreUmbrallLighting(bool Value) { SetModuleFlag(msDisplay.DisplayFlags, DF_IgnoreUmbrallLighting, Value); }
    void SetPivotOffset(const FVector& Value) { msDisplay.PivotOffset = Value; }
    void SetGlassEffect(uint8_t Value) { msDisplay.GlassEffect = Value; }
    void SetIgnoreDynamicUmbrallLighting(bool Value) { SetModuleFlag(msDisplay.DisplayFlags, DF_IgnoreDynamicUmbrallLighting, Value); }
    void SetDisplayPrimitive(UObject* Value) { msDisplay.DisplayPrimitive = Value; }
    void SetHeatOpacity(float Value) { msDisplay.HeatOpacity = Value; }
    void SetHeatIntensity(float Value) { msDisplay.HeatIntensity = Value; }
    void SetDisplayValueC(float Value) { msDisplay.DisplayValueC = Value; }
    void SetSideFadeEffect(bool Value) { SetModuleFlag(msDisplay.DisplayFlags, DF_SideFadeEffect, Value); }
    void SetEMFIntensity(float Value) { msDisplay.EMFIntensity = Value; }
    void SetEMFOpacity(float Value) { msDisplay.EMFOpacity = Value; }
    void SetEMFIsOn(bool Value) { SetModuleFlag(msDisplay.DisplayFlags, DF_EMFIsOn, Value); }

    // msUmbrallLighting.
    UObject* GetUmbrallMaterial() const { return msUmbrallLighting.UmbrallMaterial; }
    float GetUmbrallValueA() const { return msUmbrallLighting.UmbrallValueA; }
    float GetUmbrallRange() const { return msUmbrallLighting.UmbrallRange; }
    float GetSpotHeight() const { return msUmbrallLighting.SpotHeight; }
    float GetSpotWidth() const { return msUmbrallLighting.SpotWidth; }
    float GetUmbrallValueB() const { return msUmbrallLighting.UmbrallValueB; }
    float GetUmbrallValueC() const { return msUmbrallLighting.UmbrallValueC; }
    void SetUmbrallMaterial(UObject* Value) { msUmbrallLighting.UmbrallMaterial = Value; }
    void SetUmbrallRange(float Value) { msUmbrallLighting.UmbrallRange = Value; }
    void SetSpotHeight(float Value) { msUmbrallLighting.SpotHeight = Value; }
    void SetSpotWidth(float Value) { msUmbrallLighting.SpotWidth = Value; }

    // msLightBeam.
    UObject* GetLightBeamMesh() const { return msLightBeam.LightBeamMesh; }
    float GetLightBeamFalloffScale() const { return msLightBeam.LightBeamFalloffScale; }
    bool GetUsesLightBeam() const { return (msLightBeam.BeamFlags & BF_UsesLightBeam) != 0; }
    bool GetUsesImprovedBeam() const { return (msLightBeam.BeamFlags & BF_UsesImprovedBeam) != 0; }
    uint8_t GetLightBeamInitialAlpha() const { return msLightBeam.LightBeamInitialAlpha; }
    void SetUsesLightBeam(bool Value) { SetModuleFlag(msLightBeam.BeamFlags, BF_UsesLightBeam, Value); }

    bool GetHidden() const { return (ActorFlags & AF_Hidden) != 0; }

    // -----------------------------------------------------------------------
    // The record after the object header.
    FPositionModule msPosition;
    FVisualModule msVisual;
    FDisplayModule msDisplay;
    FCollisionModule msCollision;
    FPhysicsModule msPhysics;
    FLightModule msLight;
    FUmbrallLightingModule msUmbrallLighting;
    FLightBeamModule msLightBeam;
    FSoundModule msSound;
    FNetworkModule msNetwork;

    AActor* Owner = nullptr;
    ALevelInfo* Level = nullptr; // the level's level info
    ULevel* OwningLevel = nullptr;
    AActor* NextDestroyed = nullptr; // chain of the level's destroyed actors
    uint32_t ListKindMask = 0;       // the kind lists of the level the actor was added to
    int32_t BookWord = 0;
    uint32_t ActorFlags = 0;
    TArray<FReferencedRecord*> ReferencedRecords;
    TArray<FComponentRecord*> ComponentRecords;
    FActorRenderData* RenderData = nullptr;
    FActorRenderObject* RenderObject = nullptr;
    int32_t ZoneLinkStamp = 0;
    float LastDrawnTime = 0.0f; // level time of the last draw
    TArray<int32_t> DrawList;
    int32_t DrawWord = 0;
    UObject* ActorSound = nullptr;
    int32_t SoundWord = 0;
    UObject* SavedVisualRef = nullptr;
    int32_t SavedVisualStamp = 0;
    TArray<void*> ProjectorRecords; // render records of the projectors on the actor
    TArray<int32_t> BookLists[3];
    TArray<AActor*> AttachedActors; // the actors based on this one
    FName AttachmentBone;           // bone of the base's skeletal mesh
    int32_t TimerWord = 0;
    float TimerRate = 0.0f;    // period of the timer; 0: no timer
    float TimerCounter = 0.0f; // time gathered toward the next timer event
    int32_t InstigatorWord = 0;
    AActor* Instigator = nullptr;
    float LifeSpan = 0.0f; // seconds; 0: unlimited
    TArray<int32_t> Zones; // leaves of the level's model the link box touches
    float LatentFloat = 0.0f;
    FName Tag;
    int32_t TagWord = 0;
    FName StartupState;
    int32_t StateWords[2] = {};
    uint32_t ActorFlags2 = 0;
    uint32_t ActorFlags3 = 0;
    uint8_t CopyState = COPY_Undecided;
    AActor* CopyLink = nullptr;
    int32_t ChangeCount = 0;
    int32_t LastWord = 0;

    // Where the actor last stood in its level's lists: list 0, then its
    // first eight kind lists (a hint the lists check before they search).
    int32_t ListSlots[9] = {};

    // The renderer's records are rebuilt when RenderStamp differs from the
    // stamp they were built from; NoteChange moves it on.
    int32_t RenderStamp = 0;
    FActorLightRecord* LightRecord = nullptr;
    uint8_t StencilByte = 0; // the stencil value the actor's pixels are drawn with
    FLightShapeFields LightShape;
    uint8_t LightingFlags = 0; // ALF_* bits of the actor as a lit receiver

    // The rigid body the actor's physics gets (PT_None: none) and its settings.
    uint8_t PhysicsType = PT_None;
    FBodySettings BodySettings;
    FActorCollisionGroups PhysicsGroups;
    // The joints the body starts with: 0 none, 1 or 2 (ropes rebuild their
    // attachments only at 2), each tying it to another actor or the world.
    uint8_t ConstraintSwitch = 0;
    TArray<FActorConstraint> Constraints;
    // Actors whose bodies do not collide with this one's (null: the level's
    // world actor).
    TArray<AActor*> NoCollisionActors;
};

// Event names the actor code sends.
namespace ActorEvents
{
inline constexpr FName Destroyed{301};
inline constexpr FName GainedChild{302};
inline constexpr FName LostChild{303};
inline constexpr FName Timer{308};
inline constexpr FName Touch{313};
inline constexpr FName UnTouch{314};
inline constexpr FName Bump{315};
inline constexpr FName EndState{317};
inline constexpr FName BaseChange{318};
inline constexpr FName Attach{319};
inline constexpr FName Detach{320};
inline constexpr FName AnimEnd{324};
inline constexpr FName Tick{336};
inline constexpr FName PreBeginPlay{355};
inline constexpr FName BeginPlay{356};
inline constexpr FName PostBeginPlay{357};
inline constexpr FName Auto{690};
inline constexpr FName HitWall{309};
inline constexpr FName Landed{311};
inline constexpr FName ActorEntered{321};
inline constexpr FName ActorLeaving{322};
inline constexpr FName ZoneChange{323};
inline constexpr FName EncroachingOn{327};
inline constexpr FName NotifyHitWall{353};
inline constexpr FName onSMS{2922};
inline constexpr FName ActorIsRelevant{2942};
inline constexpr FName PostNetBeginPlay{3002};
inline constexpr FName PlayerInput{163};
inline constexpr FName ReplicateActionsToServer{5536};
} // namespace ActorEvents

// Sends a script event with no parameter / one object / one float to an
// actor (nothing when the actor lacks the function).
void SendActorEvent(AActor* Actor, FName Event);
void SendActorEvent(AActor* Actor, FName Event, UObject* Argument);
void SendActorEvent(AActor* Actor, FName Event, float Argument);
