#pragma once
// Replication of the property modules member by member. Each module is one
// struct property of Actor with a replication index; a replicated member is
// addressed by that index plus the member's position in the struct
// property's list of replicated member names. The replication-list builders
// compare each member of an actor's module with its recently sent copy and
// write the indices of the members that changed.
//
// Comparisons are bit for bit: floats by their 32-bit patterns, vectors and
// rotators component by component, flags by their single bit. An object
// reference that the connection cannot send yet marks the channel as holding
// an unmapped reference and is sent only when the recent copy was not none.
//
// The struct properties and member positions are looked up once per process
// (the script package declaring Actor stays loaded); a missing one is
// reported once under the event Error.

#include "core/Names.h"

#include <cstdint>

class UClass;
class UObject;
class UStructProperty;

enum class EActorModule : uint8_t
{
    Position,
    Visual,
    Display,
    Collision,
    Physics,
    Light,
    UmbrallLighting,
    LightBeam,
    Sound,
    Network,
    Count
};

// The members that replicate one by one.
enum class EModuleMember : uint8_t
{
    // msCollision
    bCollideActors,
    bCollideWorld,
    bProjTarget,
    bBlockActors,
    bBlockPlayers,
    // msDisplay
    bUnlit,
    bIgnoreUmbrallLighting,
    bIgnoreDynamicUmbrallLighting,
    bEMFIsOn,
    EMFOpacity,
    EMFIntensity,
    HeatIntensity,
    DrawScale,
    DrawScale3D,
    GlassEffect,
    // msUmbrallLighting
    UmbrallRange,
    SpotHeight,
    SpotWidth,
    // msLight
    bSpecialLit,
    LightType,
    LightEffect,
    LightColor,
    LightMultiplier,
    LightRadius,
    // msLightBeam
    UsesLightBeam,
    UsesImprovedBeam,
    LightBeamMesh,
    LightBeamFalloffScale,
    LightBeamInitialAlpha,
    // msNetwork
    Role,
    RemoteRole,
    bTearOff,
    bNetOwner,
    SimAnim,
    // msPhysics
    Velocity,
    Physics,
    Base,
    // msPosition
    Location,
    Rotation,
    RelativeLocation,
    RelativeRotation,
    // msSound
    AmbientSound,
    SoundRadius,
    SoundVolume,
    SoundPitch,
    SoundOcclusion,
    // msVisual
    DrawType,
    RepSkin,
    Mesh,
    StaticMesh,
    Count
};

// What a connection says about an object reference.
class FRepReferenceContext
{
public:
    // Whether the object can be sent on this connection now.
    virtual bool CanSendObject(UObject* Object) = 0;
    // The actor channel holds a reference it could not send (retried later).
    virtual void MarkUnmappedReference() = 0;
    // The controller of the connection the list is built for (none when unknown).
    virtual UObject* GetReceivingController() { return nullptr; }

protected:
    ~FRepReferenceContext() = default;
};

// The module's struct property of Actor; the first struct property of the
// module's name in any package (for its member names).
UStructProperty* FindActorModuleProperty(EActorModule Module);
UStructProperty* FindModuleStruct(EActorModule Module);
// The 16-bit replication index of Actor's struct property of the module.
uint16_t GetModuleRepIndex(EActorModule Module);
// The member's module, and its position in its struct property's list of
// replicated names (the list's length when the name is absent).
EActorModule GetMemberModule(EModuleMember Member);
int32_t GetMemberPosition(EModuleMember Member);

// When the member of Current (a module's data) differs from Recent, writes
// BaseIndex + the member's position at Cursor, advances it and answers true.
// References need Context (null: every object counts as sendable).
bool AddRepIndexIfChanged(EModuleMember Member, int32_t*& Cursor, const void* Current, const void* Recent,
                          int32_t BaseIndex, FRepReferenceContext* Context = nullptr);

// Forgets the looked-up properties and positions (tests that restart the object system).
void ResetModuleReplicationCache();
// Counts the resets above: caches of looked-up properties kept elsewhere
// compare it with the value they were filled under.
uint32_t GetModuleReplicationGeneration();

// Whether Actor declares its modules as replicated struct properties (asked
// without reporting anything when it does not).
bool ActorModulesReplicate();
// Whether the actor channel sends the actors' replication lists: Actor's
// modules are the ones DeclareActorModuleProperties made. Modules a package
// declares without the lists keep the slot-by-slot comparison.
bool UsesReplicationLists();
// Whether Property is a member of one of Actor's replicated modules.
bool IsReplicatedModuleMember(const UObject* Property);

// Declares, on a class Actor that has no module struct properties yet, the
// ten modules as replicated struct properties whose members are the ones
// that replicate one by one (in the order of EModuleMember), each at its
// place in the C++ record. The properties are transient: saved files never
// hold them. The caller links Actor and its subclasses afterwards.
void DeclareActorModuleProperties(UClass* Actor);
