#pragma once
// The mercenaries' rifle: a clip and a reserve, a reload the controller plays
// as an action, damage that falls off with distance along a curve, and a
// count of the server's shots that every machine turns into effects.

#include "game/weapons/Weapon.h"
#include "mesh_anim/particles/Emitter.h"

#include <cstdint>

// AScann772Gun::GunFlags.
inline constexpr uint32_t GunFlag_Reloading = 0x1;
// The action code of a reload.
inline constexpr int32_t ReloadAction = 6;
inline constexpr int32_t RifleSleeveCount = 15;
// The progression counter (group D) a reload start counts.
inline constexpr int32_t RifleReloadStat = 9;

class AScann772Gun : public AMGXWeapon
{
    MG_DECLARE_CLASS(AScann772Gun, AMGXWeapon, u"Scann772Gun")

public:
    AScann772Gun() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool CanFire() override;
    // From the clip; an empty clip with a reserve asks for the reload action.
    int32_t StartFire() override;
    void PlayFireEffects(const FVector* HitLocation) override;
    // A full refill of clip and reserve.
    void ReloadAmmo() override;
    void InitWeaponSkins(bool Force) override;
    bool CanStartReload() override;
    float GetClipFraction() override;
    float GetAmmoFraction() override;
    // The end of the reload fills the clip from the reserve; the reserve is kept.
    int32_t OnActionEnd(int32_t Code) override;
    // The reload action when there is something to reload, else 0.
    int32_t StartReload();
    void SetAccessorySkin(bool On);
    // The damage curve's factor for a hit Distance away (1 without a curve).
    float Falloff(float Distance) const;

    void ScaleDamageForDistance(float Distance) override;
    bool SparesDeadPawns() const override { return false; }
    void ServerFireWeapon(const FVector& Start, const FRotator& Aim) override;
    void ServerFireWeaponTouchPawn(const FVector& Start, const FRotator& Aim, const FVector& HitLocation,
                                   APawn* HitPawn, int32_t HitItem) override;
    void NewServerFireWeapon(AActor* HitActor, int32_t HitItem, const FVector& Start, const FRotator& Aim) override;
    void PostNetBeginPlay() override;
    // The manager's setup of a spawned item: the gun takes its figure.
    void InitItem() override;
    // Shows the demo figure when the gun has no mesh yet: its "FX" bone is
    // where shots start, the flash hangs and a mercenary aims from. A
    // machine without the figure's package keeps a gun without a mesh.
    void WearDemoFigure();
    // Counters to 0, the casings and the flash spawned.
    void RiflePostBeginPlay();
    // The clip's skin (entry 4) follows the cartridges left.
    void UpdateClipSkin();

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // The rifle's own tick before the weapon's: the barrel cools, the clip
    // skin follows the cartridges, the bolt moves while firing.
    void TickRifle(float DeltaSeconds);
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    AActor* Sleeves[RifleSleeveCount] = {};
    float fGlowPerShot = 0.0f;
    float fGlowCoolDelay = 0.0f;
    int32_t SleeveIndex = 0;
    int32_t FireCount = 0;
    int32_t FireCountSeen = 0;
    int32_t iMaxAmmo = 0;
    int32_t iClipSize = 0;
    int32_t iClipAmmo = 0;
    int32_t iReserveAmmo = 0;
    int32_t iServerAmmo = 0;
    int32_t RifleWord = 0;
    AActor* SmokeEffect = nullptr;
    UObject* ClipSkin = nullptr;
    UObject* LowClipSkin = nullptr;
    UObject* AccessorySkinOn = nullptr;
    UObject* AccessorySkinOff = nullptr;
    float fBoltOffset = 0.0f;
    float fLastBoltOffset = 0.0f;
    float fBoltTravel = 0.0f;
    uint32_t GunFlags = 0;
    // The gun's aiming state: 1 aiming, 2 ammunition in hand, 3 in the gun.
    uint8_t MagazineState = 0;
    // The gun's own aim sequence, played while its holder aims with the second grid.
    FName AimAnim;
    // The barrel's glow (the actor's glow value of the shot effects).
    float BarrelGlow = 0.0f;

private:
    // The client effects of one shot after the counters (RifleEffects.cpp).
    void ThrowNextSleeve();
    FVector ShotDelta(const FVector* HitLocation, const FVector& Start, const FRotator& FireAim);
    void PlayShotTrail(const FVector& Start, const FVector& Delta, const FRotator& FireAim);
};

// Bits of the player's flash flags the rifle reads.
inline constexpr uint8_t FlashFlag_ThrowSleeves = 0x2;
// Material flags a shot reads: stops a shot / a thin surface shot through /
// a thin surface that lets a light shaft through.
inline constexpr uint32_t MaterialFlag_StopsShots = 0x1000;
inline constexpr uint32_t MaterialFlag_ShotThrough = 0x4000;
inline constexpr uint32_t MaterialFlag_LightShaft = 0x10000;
// How many surfaces a rifle shot's effects trace looks at.
inline constexpr int32_t RifleShotHits = 3;

// A shell casing: hidden and parked until the rifle throws it from its
// ejection bone; then a simulated body whose glow cools.
class ASleeveWeapon : public AActor
{
    MG_DECLARE_CLASS(ASleeveWeapon, AActor, u"SleeveWeapon")

public:
    ASleeveWeapon() = default;
    static void StaticConstructor(UObject* DefaultObject);

    void ThrowFrom(const FCoords& Bone);
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    float SleeveGlow = 0.0f;
};

// The rifle's barrel smoke: it knows its gun while that gun is a rifle and
// takes itself off the gun when it goes.
class AWeaponSmokeEffect : public AEmitter
{
    MG_DECLARE_CLASS(AWeaponSmokeEffect, AEmitter, u"WeaponSmokeEffect")

public:
    AWeaponSmokeEffect() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // The gun is its owner; any other owner leaves it without one.
    void SetOwner(AActor* NewOwner) override;
    void TearDown() override;
    int32_t ClearDestroyedNativeReferences() override;

    AScann772Gun* OwnerGun = nullptr;
};

const FNativeFunctionRow* GetRifleNativeRows(int32_t& Count);
