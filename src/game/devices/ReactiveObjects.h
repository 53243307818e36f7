#pragma once
// Props that react when shot or bumped. The base keeps the look (mesh and
// skins) the server chose and makes clients show it. The standard object
// picks its reactions (a sound, a script trigger on another actor, new skins,
// a new mesh) from weighted lists, at random or by the health left, for a
// fast bump, for any damage and for three damage types; a reaction may hide
// it. The explosive object blasts when shot to nothing or bumped too fast,
// is kicked by physics, and after its fuse blasts again and disappears.

#include "engine/actor/InterestPoint.h"
#include "game/devices/Device.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

// FReactionEntry::iFlags: the object hides after this reaction.
inline constexpr int32_t ReactionFlag_Hide = 0x1;

// One reaction: a sound, a trigger actor or a mesh in Value, or a set of
// materials in Materials (skin lists), with its weight.
struct FReactionEntry
{
    UObject* Value = nullptr;
    TArray<UObject*> Materials;
    int32_t iWeight = 0;
    int32_t iFlags = 0;
};

struct FReactionList
{
    TArray<FReactionEntry> Entries;
    uint8_t HealthCondition = 0; // 0: none
};

// The entry a list gives for the roll R (0..99) at the given health; -1 when
// none is chosen. A list of one entry always gives it; a health condition
// that differs from the health chooses nothing (a skin list then gives its
// first entry), and one that equals it replaces the roll by the share of the
// health lost.
int32_t PickReaction(const FReactionList& List, int32_t R, int32_t Health, int32_t MaxHealth, bool bSkinList);

// A roll of the pseudo-random generator in 0..99.
int32_t RollReaction();

class AReactiveObjectBase : public AInterestPoint
{
    MG_DECLARE_CLASS(AReactiveObjectBase, AInterestPoint, u"ReactiveObjectBase")

public:
    AReactiveObjectBase() = default;
    static void StaticConstructor(UObject* DefaultObject);
    // On clients the mesh and skins follow the server's choice.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    void SerializeContents(FSerializer& Ar) override;

    // The begin play of a class without script: the look the server starts with.
    void GotoStartupState() override;
    virtual void PostNetBeginPlay();
    // Takes the object out of collision (once hidden).
    void LeaveCollision();

    TArray<UObject*> m_serverCurrentSkins;
    UObject* m_pServerCurrentstaticMesh = nullptr;
};

// One group of reactions: each list is applied when it has entries.
struct FReactionGroup
{
    FReactionList* Sounds = nullptr;
    FReactionList* Triggers = nullptr;
    FReactionList* Skins = nullptr;
    FReactionList* Meshes = nullptr;
};

class AStandardReactiveObject : public AReactiveObjectBase
{
    MG_DECLARE_CLASS(AStandardReactiveObject, AReactiveObjectBase, u"StandardReactiveObject")

public:
    AStandardReactiveObject() = default;
    static void StaticConstructor(UObject* DefaultObject);
    void ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t A, int32_t B, AActor* Extra) override;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    int32_t ClearDestroyedNativeReferences() override;
    void SerializeContents(FSerializer& Ar) override;

    void PostNetBeginPlay() override;
    // Applies the group with roll R; true when a chosen entry asks to hide.
    bool ApplyGroup(const FReactionGroup& Group, int32_t R);
    // The damage groups of a damage type (1 and 15 share one; 4 and 7 have
    // their own); an empty group for any other type.
    FReactionGroup TypedGroup(uint8_t DamageType);
    // On the server: the damage lowers the health and applies the general
    // and the typed group.
    void React(int32_t Amount, uint8_t DamageType);
    // On the server, unless hidden: the first pawn in contact faster than
    // fBumpSpeed applies the bump group.
    void CheckBumps();

    FReactionList BumpSounds, BumpTriggers;
    FReactionList DamageSounds, DamageTriggers, DamageSkins, DamageMeshes;
    FReactionList Damage1Sounds, Damage1Triggers, Damage1Skins, Damage1Meshes;
    FReactionList Damage4Sounds, Damage4Triggers, Damage4Skins, Damage4Meshes;
    FReactionList Damage7Sounds, Damage7Triggers, Damage7Skins, Damage7Meshes;
    float fBumpSpeed = 0.0f;
    int32_t iMaxHealth = 0;
    int32_t iHealth = 0;

private:
    template <class F>
    void ForEachList(F&& Visit);
};

// AexplosiveReactiveObject::iTeam: any side may set it off by bumping.
inline constexpr int32_t ExplosiveAnySide = 2;
// The damage event that arms the object.
inline constexpr int32_t ExplosiveDamageEvent = 2;

class AexplosiveReactiveObject : public TDevice<AReactiveObjectBase>
{
    MG_DECLARE_CLASS(AexplosiveReactiveObject, AReactiveObjectBase, u"explosiveReactiveObject")

public:
    AexplosiveReactiveObject() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    // The base tick; the physics body learns whether it runs on a client.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    int32_t MapDamageToEvent(int32_t Amount, AActor* Instigator, const FVector& HitLocation, const FVector& Momentum,
                             uint8_t DamageType, int32_t Extra) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    // ERO_Wait's tick: a fast pawn of the right side sets it off.
    void CheckBump();
    // ERO_Explode's begin: the fuse starts and the body is kicked.
    void Arm();
    // ERO_Explode's tick: the second blast after the fuse, then gone.
    void Fuse();
    // The blast around the object (5: the explosive's own kind).
    void Blast(AActor* Instigator);

    float fBumpSpeed = 0.0f;
    int32_t iTeam = ExplosiveAnySide;
    uint8_t ExplosiveFlags = 0; // bit 0 bDestructible
    uint8_t ePhysicsWakeValue = 0;
    float fFuseTime = 0.0f;
    int32_t iHealth = 0;
    float fExplodeTime = 0.0f;
    // Blasts applied (for the server's log and tests).
    int32_t BlastCount = 0;
};

inline constexpr uint8_t ERF_Destructible = 0x1;

const FNativeFunctionRow* GetReactiveObjectNativeRows(int32_t& Count);
