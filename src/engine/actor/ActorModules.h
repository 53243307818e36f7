#pragma once
// The ten property modules of an actor: structures embedded in the actor
// record, each declared to the object system by the script package as a
// struct property of Actor named after the module (msPosition ... msNetwork).
// Script reaches their members through those struct properties; engine code
// through the members below (or the actor's accessors, which reach the same
// storage). Member order and kinds are the script's: each member lies at the
// next offset aligned for its kind, so the script's linking and the C++
// layout agree (the actor's layout check compares them).
//
// Flag words: the named bits are the module's own; the unnamed ones are
// stored, copied and streamed like the others. Construction leaves every
// member zero (the class defaults fill them in).

#include "core/Array.h"
#include "core/Names.h"
#include "core/math/Color.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/PointRegion.h"

#include <cstdint>

class UObject;
class AActor;
class AZoneInfo;

// ---------------------------------------------------------------------------
// Enumerations (one byte each).

// Network roles (Role, RemoteRole).
inline constexpr uint8_t ROLE_None = 0;
inline constexpr uint8_t ROLE_DumbProxy = 1;
inline constexpr uint8_t ROLE_SimulatedProxy = 2;
inline constexpr uint8_t ROLE_AutonomousProxy = 3;
inline constexpr uint8_t ROLE_Authority = 4;

// Draw types.
inline constexpr uint8_t DT_None = 0;
inline constexpr uint8_t DT_Sprite = 1;
inline constexpr uint8_t DT_Mesh = 2;
inline constexpr uint8_t DT_Brush = 3;
inline constexpr uint8_t DT_RopeSprite = 4;
inline constexpr uint8_t DT_VerticalSprite = 5;
inline constexpr uint8_t DT_Terraform = 6;
inline constexpr uint8_t DT_SpriteAnimOnce = 7;
inline constexpr uint8_t DT_StaticMesh = 8;
inline constexpr uint8_t DT_ZoneListed = 11; // joins the per-zone actor lists

// Render styles (0: none).
inline constexpr uint8_t STY_Normal = 1;
inline constexpr uint8_t STY_Masked = 2;
inline constexpr uint8_t STY_Translucent = 3;
inline constexpr uint8_t STY_Modulated = 4;
inline constexpr uint8_t STY_Alpha = 5;

// Physics modes (5 to 14 belong to the pawn movement states).
inline constexpr uint8_t PHYS_None = 0;
inline constexpr uint8_t PHYS_Walking = 1;
inline constexpr uint8_t PHYS_Falling = 2;
inline constexpr uint8_t PHYS_Stationary = 3;
inline constexpr uint8_t PHYS_Animation = 4;

// ---------------------------------------------------------------------------
// msPosition

struct FPositionModule
{
    FVector Location;
    FVector RelativeLocation; // relative to the base
    FRotator Rotation;
    FRotator RelativeRotation;
    FPointRegion ZoneRegion;
};

// ---------------------------------------------------------------------------
// msVisual

struct FVisualModule
{
    uint8_t DrawType = DT_None;
    UObject* Brush = nullptr;
    UObject* StaticMesh = nullptr;
    UObject* Mesh = nullptr;
    UObject* Material = nullptr;
    // Two alternatives; which one a save writes follows the engine's variant mode.
    UObject* VisualRefA = nullptr;
    UObject* VisualRefB = nullptr;
    UObject* MeshInstance = nullptr; // the actor's own mesh instance
    UObject* RepSkin = nullptr;      // the skin replicated to clients
    TArray<UObject*> Skins;
};

// ---------------------------------------------------------------------------
// msDisplay

inline constexpr uint32_t DF_HideInNormalVision = 0x2;
inline constexpr uint32_t DF_Unlit = 0x8;
inline constexpr uint32_t DF_LevelGeometryTarget = 0x20; // answers level-geometry traces
inline constexpr uint32_t DF_RenderWithBase = 0x80;      // ambient colour and zones follow the base chain
inline constexpr uint32_t DF_IgnoreUmbrallLighting = 0x100;
inline constexpr uint32_t DF_IgnoreDynamicUmbrallLighting = 0x200;
inline constexpr uint32_t DF_NoViewList = 0x1000;
inline constexpr uint32_t DF_EMFIsOn = 0x2000;
inline constexpr uint32_t DF_SideFadeEffect = 0x4000;

struct FDisplayModule
{
    FVector PivotOffset;
    FVector DrawScale3D;
    float DrawScale = 0.0f;
    float DisplayValueA = 0.0f;
    UObject* DisplayPrimitive = nullptr; // keeps the actor in the per-zone lists
    float CullDistance = 0.0f;
    float DisplayValueB = 0.0f;
    FName ZoneTag;                 // not None: only zones of this tag stay in the zone list
    uint8_t AmbientBrightness = 0; // 255: pulsing
    uint8_t MaxLights = 0;
    uint8_t Style = 0;
    uint8_t GlassEffect = 0;
    uint32_t DisplayFlags = 0;
    float HeatOpacity = 0.0f;
    float DisplayValueC = 0.0f;
    float HeatIntensity = 0.0f;
    float EMFIntensity = 0.0f;
    float EMFOpacity = 0.0f;
    TArray<AActor*> DisplayActors;
};

// ---------------------------------------------------------------------------
// msCollision

inline constexpr uint32_t CF_CollideActors = 0x1;
inline constexpr uint32_t CF_CollideWorld = 0x2;
inline constexpr uint32_t CF_Bit2 = 0x4;
inline constexpr uint32_t CF_ProjTarget = 0x8;
inline constexpr uint32_t CF_Bit4 = 0x10;
inline constexpr uint32_t CF_AllowOverlap = 0x20;
inline constexpr uint32_t CF_Bit6 = 0x40;
inline constexpr uint32_t CF_BlockActors = 0x80;
inline constexpr uint32_t CF_BlockPlayers = 0x100;

struct FCollisionModule
{
    float CollisionRadius = 0.0f;
    float CollisionHeight = 0.0f;
    int32_t CollisionValue = 0;
    uint32_t CollisionFlags = 0;
    TArray<AActor*> PhysicsContacts; // filled by the physics contact reports
    TArray<AActor*> TouchingActors;
};

// ---------------------------------------------------------------------------
// msPhysics

inline constexpr uint32_t PF_Bouncing = 0x1;
inline constexpr uint32_t PF_Interpolating = 0x2;
inline constexpr uint32_t PF_Teleported = 0x4;
inline constexpr uint32_t PF_Bit3 = 0x8;
inline constexpr uint32_t PF_HasOpenPhysicsEntries = 0x200;
inline constexpr uint32_t PF_KeepPhysicsState = 0x400;

// One rigid body of an actor's physics object (defined by the physics integration).
struct FPhysicsBodyRecord;

// The physics body of an actor (owned by the physics integration).
class FActorPhysicsBody
{
public:
    virtual ~FActorPhysicsBody() = default;
    // The two refresh operations RefreshPhysicsObject runs, in order.
    virtual void RefreshShape() = 0;
    virtual void RefreshState() = 0;
    // The update after each physics step of the actor.
    virtual void Update(int32_t) {}
    // Switched off around the actor's own moves and blast line checks.
    virtual void SetEnabled(int32_t) {}
    // The body's state query: false makes a pawn's moves ignore pawns.
    virtual bool IsAwake() { return true; }
    // The body of the given index (a ragdoll has one per bone), or none.
    virtual FPhysicsBodyRecord* FindBody(int32_t) { return nullptr; }
};

// One record of the module's physics arrays: a reference and a flag word
// whose bit 0 marks the record as settled.
struct FPhysicsEntryRecord
{
    UObject* Reference = nullptr;
    uint32_t Flags = 0;
};
inline constexpr uint32_t PhysicsEntry_Settled = 0x1;

struct FPhysicsModule
{
    FVector Velocity;
    FVector Acceleration;
    AActor* Base = nullptr;
    FActorPhysicsBody* PhysicsObject = nullptr; // owned by the physics integration
    int32_t PhysicsWords[4] = {};
    uint8_t Physics = PHYS_None;
    uint32_t PhysicsFlags = 0;
    uint8_t PhysicsState = 0; // 0..3
    TSArray<FPhysicsEntryRecord> PhysicsEntries[3];
};

// ---------------------------------------------------------------------------
// msLight (read directly)

inline constexpr uint32_t LF_DynamicLight = 0x1;
inline constexpr uint32_t LF_Bit1 = 0x2;
inline constexpr uint32_t LF_OwnZoneOnly = 0x20;
inline constexpr uint32_t LF_SpecialLit = 0x40;
inline constexpr uint32_t LF_CastsShadows = 0x80;
inline constexpr uint32_t LF_OptionalLight = 0x400; // dropped without the device's full lighting
inline constexpr uint32_t LF_LightChanged = 0x800;

struct FLightModule
{
    TArray<int32_t> LightList;
    int32_t LightWordsA[2] = {};
    float LightRadius = 0.0f;
    int32_t LightWordsB[3] = {};
    float LightCone = 0.0f; // a whole number 0 to 255
    float LightMultiplier = 0.0f;
    FColor LightColor;
    uint8_t LightType = 0;
    uint8_t LightEffect = 0;
    uint32_t LightFlags = 0;
};

// ---------------------------------------------------------------------------
// msUmbrallLighting

inline constexpr uint32_t UF_InCollisionHash = 0x1; // joined the collision hash outside the editor

struct FUmbrallLightingModule
{
    UObject* UmbrallMaterial = nullptr;
    float UmbrallValueA = 0.0f;
    float UmbrallRange = 0.0f;
    int32_t UmbrallWordA = 0;
    float SpotHeight = 0.0f;
    float SpotWidth = 0.0f;
    float UmbrallValueB = 0.0f;
    float UmbrallValueC = 0.0f;
    int32_t UmbrallWords[8] = {};
    uint32_t UmbrallFlags = 0;
};

// ---------------------------------------------------------------------------
// msLightBeam

inline constexpr uint32_t BF_UsesLightBeam = 0x1;
inline constexpr uint32_t BF_UsesImprovedBeam = 0x2;

struct FLightBeamModule
{
    UObject* LightBeamMesh = nullptr;
    float LightBeamFalloffScale = 0.0f;
    uint8_t LightBeamInitialAlpha = 0;
    uint32_t BeamFlags = 0;
};

// ---------------------------------------------------------------------------
// msSound

inline constexpr uint32_t SF_IsPlaying = 0x2;

struct FSoundModule
{
    UObject* AmbientSound = nullptr;
    UObject* AmbientStopSound = nullptr;
    float SoundRadius = 0.0f;
    uint8_t SoundVolume = 0;
    uint8_t SoundPitch = 0;
    uint8_t SoundOcclusion = 0;
    uint32_t SoundFlags = 0;
    float SoundValueA = 0.0f;
    float SoundValueB = 0.0f;
    FVector SoundVector;
    TArray<int32_t> SoundList;
};

// ---------------------------------------------------------------------------
// msNetwork

inline constexpr uint32_t NF_SlotsUnused = 0x1; // every slot lookup answers none
inline constexpr uint32_t NF_ClientMayDestroy = 0x2;
inline constexpr uint32_t NF_NetDirty = 0x4;
inline constexpr uint32_t NF_WantsPostNetReceive = 0x8;
inline constexpr uint32_t NF_AlwaysRelevant = 0x10;
inline constexpr uint32_t NF_SkipActorPropertyReplication = 0x80;
inline constexpr uint32_t NF_ReplicateMovement = 0x200;
inline constexpr uint32_t NF_UpdateSimPosition = 0x1000;
inline constexpr uint32_t NF_TearOff = 0x8000;
inline constexpr uint32_t NF_InitialReplication = 0x10000;
inline constexpr uint32_t NF_NetOwner = 0x20000;
inline constexpr uint32_t NF_PendingActor = 0x80000;
inline constexpr uint32_t NF_WaitingForDependencies = 0x100000;

inline constexpr int32_t ActorNetSlotCount = 6;

// One per-connection replication slot.
struct FActorNetSlot
{
    UObject* Connection = nullptr;
    UObject* Channel = nullptr; // owned by the network code
    float NextUpdateTime = 0.0f;
};

// The simulated animation replicated to clients.
struct FSimAnim
{
    FName Sequence;
    uint8_t bLooping = 0;
    uint8_t SimAnimRate = 0;
    uint8_t SimAnimByte = 0;
    uint8_t Tween = 0;
};

// A named event due at a level time.
struct FDelayedEvent
{
    FName Event;
    float DueTime = 0.0f;
    int32_t Value = 0;
};

struct FNetworkModule
{
    FActorNetSlot Slots[ActorNetSlotCount];
    uint8_t SlotBits = 0; // bit i: slot i was constructed
    uint8_t RemoteRole = ROLE_None;
    uint8_t Role = ROLE_None;
    int32_t NetValueA = 0;
    float NetUpdateRate = 0.0f; // updates per second
    float NetPriority = 0.0f;
    int32_t NetValueB = 0;
    uint32_t NetFlags = 0;
    FSimAnim SimAnim;
    TArray<FDelayedEvent> DelayedEvents; // sorted by due time
};
