#pragma once
// The inventory item base and the hand-held gun base (package MGXInventory).
// A gun keeps a small state byte that the server chooses and every machine
// applies, swaps its skins for an override skin and back, and counts the
// shots the server accepted so that other machines replay their effects.
// The fire protocols and hit resolution build on WeaponShot.h.

#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"
#include "game/weapons/WeaponShot.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class APawn;
class AController;
struct FReplicatedState;

// AMGXWeapon::WeaponFlags.
inline constexpr uint32_t WeaponFlag_StateRequested = 0x1;
inline constexpr uint32_t WeaponFlag_SkinsRestored = 0x2;
inline constexpr uint32_t WeaponFlag_SkinOverridden = 0x4;
// The gun has been attached to its owner pawn at least once.
inline constexpr uint32_t WeaponFlag_AttachTried = 0x8;
// AMGXWeapon::FireFlags.
inline constexpr uint32_t FireFlag_Firing = 0x1;

// WeaponEffectsSelectionBit of the game replication info.
inline constexpr int32_t WeaponEffect_NoMuzzleFlash = 1;
inline constexpr int32_t WeaponEffect_NoImpacts = 4;

// What a shot trace met: the first blocking contact of the trace.
struct FShotHit
{
    FVector Location;
    FVector Normal;
    float Distance = 0.0f;
    AActor* Actor = nullptr;
    UObject* Surface = nullptr; // the surface object (the material hit), or none
    int32_t Item = -1;          // the bone or part hit
    int32_t SurfaceIndex = -1;  // the level surface; -1 when the hit is not one
};

// Script members the gun reads on its owner pawn, on player controllers and
// on the inventory manager, by the names their script classes declare them
// under. A class without one reads as 0 / none.
// The state of the pawn's hands (its WeaponLoaded byte): 2, 3 and 5 hold the
// weapon in the hands, 1 and 4 leave them empty; 0 without a pawn.
uint8_t PawnHoldMode(const APawn* Pawn);
inline constexpr const char16_t* PawnAimPointValidMember = u"bAimPointValid";
inline constexpr const char16_t* PawnFireFeedbackMember = u"bNoFireFeedback";
inline constexpr const char16_t* PawnStateRequestMember = u"bWeaponStateRequest";
inline constexpr const char16_t* PawnHitConfirmSoundMember = u"HitConfirmSound";
inline constexpr const char16_t* PawnInventoryManagerMember = u"InventoryManager";
inline constexpr const char16_t* PlayerNoFireEffectsMember = u"bNoFireEffects";
inline constexpr const char16_t* PlayerFlashFlagsMember = u"MuzzleFlashFlags";
inline constexpr const char16_t* InventoryBinocularMember = u"myBinocular";
inline constexpr const char16_t* LevelFiringIndicatorMember = u"FiringIndicator";
// The engine's impact-effects switch: bullet impact decals and effects are
// made only while it is on.
extern bool GImpactEffectsEnabled;
// The controller's kick of the view for one shot, installed by the
// controller work at start-up; none leaves the view as it is.
extern void (*GWeaponFireRecoil)(AController* Controller);

// Whether binoculars are in use: their holder's controller is in one of the
// two binocular states.
bool IsBinocularInUse(AActor* Binocular);

// Bits of the player's flash flags.
inline constexpr uint8_t FlashFlag_ShowOwnFlash = 0x1;
inline constexpr uint8_t FlashFlag_OwnFlashLight = 0x4;

inline constexpr int32_t MaxWeaponSkins = 16;

class AInventoryItem : public AActor
{
    MG_DECLARE_CLASS(AInventoryItem, AActor, u"InventoryItem")

public:
    // Every machine has a copy of a carried item (a package's defaults may say otherwise).
    AInventoryItem() { msNetwork.RemoteRole = ROLE_SimulatedProxy; }
    static void StaticConstructor(UObject* DefaultObject);

    // The manager calls it after spawning the item and after reordering its list.
    virtual void InitItem() {}
    // An action the item started ended with Code: the follow-up action (0 none).
    virtual int32_t OnActionEnd(int32_t /*Code*/) { return 0; }
    virtual void SpareItemHook() {}
    // The server's list adds InventoryManager.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    AActor* InventoryManager = nullptr; // the owning inventory manager; replicated
    int32_t ItemWord = 0;
};

class AMGXWeapon : public AInventoryItem
{
    MG_DECLARE_CLASS(AMGXWeapon, AInventoryItem, u"MGXWeapon")

public:
    AMGXWeapon() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Both effect counters start at 0.
    void ResetEffectCounts();

    // -------------------------------------------------------------------
    // The gun's operations (WeaponFire.cpp), overridden by the guns.
    virtual bool IsWeaponEffectDisabled(int32_t Mask);
    virtual bool CanFire() { return false; }
    // Fires one shot under the game's protocol; the action the caller starts (0 none).
    virtual int32_t StartFire();
    virtual int32_t FireWithClientHitDetection();
    virtual int32_t FireWithServerTrace();
    // The server's resolution of a shot it traces itself.
    virtual void TraceFire(const FVector& Start, const FRotator& Aim);
    // The effects of one shot on this machine.
    virtual void PlayFireEffects(const FVector* HitLocation);
    virtual void ReloadAmmo() {}
    virtual int32_t StopFire();
    virtual void InitWeaponSkins(bool) {}
    virtual bool CanStartReload() { return false; }
    virtual bool UsesClientHitDetection();
    virtual float GetClipFraction() { return 1.0f; }
    virtual float GetAmmoFraction() { return 1.0f; }

    // The server natives' bodies (the guns extend the first four).
    virtual void ServerFireWeapon(const FVector& Start, const FRotator& Aim);
    virtual void ServerFireWeaponTouchPawn(const FVector& Start, const FRotator& Aim, const FVector& HitLocation,
                                           APawn* HitPawn, int32_t HitItem);
    virtual void NewServerFireWeapon(AActor* HitActor, int32_t HitItem, const FVector& Start, const FRotator& Aim);
    void NewServerFireWeaponHitPawn(APawn* HitPawn, int32_t HitItem, const FVector& HitLocation);
    void ServerBreakAllWindows(const FVector& Start, const FRotator& Aim);
    void ClientDoLocalEffect() { PlayFireEffects(nullptr); }
    // The server trace's damage for a hit Distance away (the base keeps it).
    virtual void ScaleDamageForDistance(float /*Distance*/) {}
    // Whether the server trace leaves dead pawns alone.
    virtual bool SparesDeadPawns() const { return true; }
    // The flash attached to "FX", hidden, skins set up, counters level.
    virtual void PostNetBeginPlay();
    // Asks the server for a state unless it is the one applied here.
    void RequestStateChange(uint8_t NewState);

    // The shot trace: along Aim for fRange when Aim is not zero, else
    // towards twice the owner's aim point (rescaled to Length when above 0)
    // when the owner's aim point is valid; false (nothing hit) otherwise.
    // A shot that starts inside the owner pawn's collision leaves it
    // unhindered (the owner met further along still stops it).
    bool TraceShot(const FRotator& Aim, const FVector& Start, FShotHit& Hit, float Length = -1.0f);
    // Whether Actor is the pawn holding the gun and Start lies inside its
    // collision cylinder: a shot from there is on its way out of it.
    bool IsLeavingHolder(const AActor* Actor, const FVector& Start) const;
    // The world place of the mesh's "FX" bone (bone 0 without one; the
    // gun's location without a skeletal mesh).
    FVector GetFXBoneLocation();
    // That place and the owner's aim (zero rotation without an owner).
    void GetFireStart(FVector& Start, FRotator& Aim);
    void ShowMuzzleFlash();
    void HideMuzzleFlash();
    // The gun's tick in place of the actor's; 1.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void TickWeapon(float DeltaSeconds);
    // On the authority: the gun's place and rotation from its bone on the
    // owner pawn's skeletal pose, and its zone from that place.
    void FollowOwnerBone();
    // The server's list adds OwnerPawn, serverState and iServerEffectCount.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    // The game replication info this machine reads: the game info's on the
    // server, the local player's copy on a client; none without one.
    AActor* ReplicationInfoHere() const;
    // The server's state byte.
    void ServerChangeState(uint8_t NewState) { serverState = NewState; }
    // Applies the server's state when it differs from the last applied one;
    // state 0 clears the request bit and restores the gun's skins.
    using AActor::ApplyReplicatedState;
    virtual bool ApplyReplicatedState();
    // Once: writes the override skin into the gun's skin entries.
    virtual void ApplyOverrideSkin();
    // Unless overridden: the gun's own skins back into its skin entries.
    virtual void RestoreWeaponSkins();
    // Inserts empty entries at the front of the skin list when it holds
    // fewer than the gun's skin count.
    void ReserveWeaponSkins();
    // The server accepted one reported shot.
    void CountServerShot() { ++iServerEffectCount; }
    // Whether shots were counted that this machine has not shown yet; one
    // replay catches up any number of them.
    bool HasUnplayedShots() const { return iServerEffectCount > iLocalEffectCount; }
    // Marks every counted shot as shown and, with an owner pawn, grows the
    // spread by one shot.
    void MarkShotPlayed();

    // The spread fields as one record.
    FWeaponSpread GetSpread() const;
    void SetSpread(const FWeaponSpread& Spread);

    UObject* OverrideSkin = nullptr;
    APawn* OwnerPawn = nullptr;
    uint8_t LastHoldMode = 0;
    float fLastFireTime = 0.0f;
    float fFireInterval = 0.0f;
    float fRange = 0.0f;
    int32_t iHitDamage = 0;
    uint8_t DamageType = 0;
    float fReloadPressTime = 0.0f;
    UClass* MuzzleFlashClass = nullptr;
    UObject* FireSound = nullptr;
    UObject* DryFireSound = nullptr;
    UObject* WeaponSkins[MaxWeaponSkins] = {};
    int32_t NumWeaponSkins = 0;
    uint32_t WeaponFlags = 0;
    float fSpreadFloor = 0.0f;
    float fSpread = 0.0f;
    float fSpreadPerShot = 0.0f;
    float fSpreadDecayRate = 0.0f;
    float fSpreadYaw = 0.0f;
    float fSpreadPitch = 0.0f;
    float fSpreadFullRange = 0.0f;
    float fSpreadRecoveryDelay = 0.0f;
    uint8_t serverState = 0;
    uint8_t clientState = 0;
    // The impact type (a class whose defaults describe the decal and effects).
    UClass* ImpactType = nullptr;
    AActor* MuzzleFlash = nullptr;
    float fMuzzleFlashTime = 0.0f;
    UObject* DamageCurve = nullptr;
    int32_t iDamage = 0;
    uint32_t FireFlags = 0;
    int32_t iLocalEffectCount = 0;
    int32_t iServerEffectCount = 0;

protected:
    // Whether the owner's inventory manager's binoculars are in use.
    bool ThroughBinocular() const;
    // The take-damage call of a hit on a pawn through its controller.
    void DamagePawn(APawn* Victim, int32_t Damage, const FVector& HitLocation, const FVector& Push,
                    const FShotDamageKind& Kind, int32_t HitItem, AActor* Shooter);
    // Whether the server shows weapon effects (clientDoLocalEffect before a shot).
    bool ServerShowsEffects() const;

private:
    // The skin count within 0..16 and within the skin list.
    int32_t UsableSkinCount() const;
};

const FNativeFunctionRow* GetWeaponNativeRows(int32_t& Count);
