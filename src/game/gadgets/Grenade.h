#pragma once
// Thrown grenades: projectiles that bounce (a sound at every touch) until
// their fuse burns down on the server, then go off. A frag grenade blasts
// the actors around it, a flash-bang blinds the local player and the
// computer-driven mercenaries that see it, and a smoke grenade releases a
// cloud that puts the pawns within reach into smoke. The grenades' emitters
// live here too: the frag explosion whose light fades, the smoke cloud and
// the gas cloud a sticky camera releases.

#include "engine/level/LevelWorld.h"
#include "game/gadgets/Projectile.h"
#include "mesh_anim/particles/Emitter.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

// The blast record shared by grenades and drones: the level's explosive
// record (effect, sound, outer and inner radius, damage, damage kind, done flag).
using FBlastParameters = FExplosiveRecord;

// AGrenade::GrenadeFlags.
inline constexpr uint32_t GrenadeFlag_Dropped = 0x1;
// The damage kind a grenade's blast hands to the pawns' controllers.
inline constexpr int32_t GrenadeBlastKind = 4;
// The timer of a grenade without a fuse length: it goes off at its first tick.
inline constexpr float GrenadeMinimumFuse = 0.001f;
// The pitch the flash-bang and smoke grenades add at set-up (45 degrees).
inline constexpr int32_t GrenadeSetUpPitch = 8192;
// What grenades start with when no game package gives its own defaults (the
// project's demo values): a small cylinder (its sweeps use three quarters
// of the radius), and for the frag grenade a fuse that leaves a throw across
// a demo room time to land, and a blast that takes 40 health within 150
// units and falls off to nothing at 400.
inline constexpr float GrenadeDemoRadius = 6.0f;
inline constexpr float FragDemoFuseTime = 3.0f;
inline constexpr int32_t FragDemoOuterRadius = 400;
inline constexpr int32_t FragDemoInnerRadius = 150;
inline constexpr int32_t FragDemoDamage = 40;
inline constexpr uint8_t FragDemoDamageKind = 1;
// The flash-bang and smoke grenades burn the frag's fuse; the smoke hangs
// for twenty seconds.
inline constexpr float FlashDemoFuseTime = FragDemoFuseTime;
inline constexpr float SmokeDemoFuseTime = FragDemoFuseTime;
inline constexpr float SmokeDemoDuration = 20.0f;

class AController;
class APawn;

// The computer-driven pawns' eyes, which the AI offers when it starts: whether
// a point lies in the controller's view cone, and a flash at a point. Until
// set, a flash-bang blinds no computer-driven pawn.
struct FFlashSightHooks
{
    bool (*InViewCone)(AController* Controller, const FVector& Point) = nullptr;
    void (*AddFlash)(AController* Controller, const FVector& Point) = nullptr;
};
extern FFlashSightHooks GFlashSightHooks;

class AGrenade : public AProjectile
{
    MG_DECLARE_CLASS(AGrenade, AProjectile, u"Grenade")

public:
    AGrenade() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Every touch plays the bounce sound; grenades never go off on contact.
    void ProcessTouch(AActor* Other, const FVector& HitLocation, const FVector& HitNormal) override;
    // The fuse's end: the grenade goes off where it lies.
    void Explode(const FVector& HitLocation, const FVector& HitNormal) override;
    // Base and frag: the blast of the grenade's record (none for the base).
    virtual void GoOff();
    // The launch velocity; the owning client hears of the launch.
    virtual void InitialLaunch(const FVector& Velocity);

    // The natives' bodies.
    // The fuse ran out: no more actor collision, physics off, then Explode.
    void FuseEnd();
    // The owning client draws the grenade leaving the weapon's hand.
    void ClientInitialLaunch();
    // The set-up every grenade shares on every machine.
    void GrenadeSetUp();
    void GrenadeDestroyed();
    // Logs where the grenade's flight ended ("Grenade: <class> ends at
    // (X=..,Y=..,Z=..)"): the server's at the fuse's end, each client's copy
    // as it goes with its channel.
    void LogTrajectoryEnd() const;

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    UClass* EffectClass = nullptr;
    UClass* TrailEmitterClass = nullptr;
    AActor* TrailEmitter = nullptr;
    float fFuseTime = 0.0f;
    UObject* BounceSound = nullptr;
    uint32_t GrenadeFlags = 0;
    FVector LaunchOffset;

protected:
    // The fuse's share still to burn (1 at the throw, 0 at the end).
    float FuseLeft() const;
};

class AFragGrenade : public AGrenade
{
    MG_DECLARE_CLASS(AFragGrenade, AGrenade, u"FragGrenade")

public:
    AFragGrenade() = default;
    static void StaticConstructor(UObject* DefaultObject);

    void* AsExplosiveInterface() override { return &BlastParams; }
    void* AsExplosiveInterfaceAlt() override { return &BlastParams; }

    void FragPostNetBeginPlay();
    void FragDestroyed();

    FBlastParameters BlastParams;
    UObject* LaunchSound = nullptr;
    UObject* ExplosionSound = nullptr;
};

// AFlashBangGrenade::FlashFlags.
inline constexpr uint32_t FlashFlag_GoneOff = 0x1;

class AFlashBangGrenade : public AGrenade
{
    MG_DECLARE_CLASS(AFlashBangGrenade, AGrenade, u"FlashBangGrenade")

public:
    AFlashBangGrenade() = default;
    static void StaticConstructor(UObject* DefaultObject);

    void GoOff() override { FlashFlags |= FlashFlag_GoneOff; }
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    void FlashPostNetBeginPlay();
    // The flash: the local player and the mercenaries that see it are blinded.
    void FlashDestroyed();
    // A line of sight from just above the grenade to the pawn's centre, or
    // else to its head or either upper arm.
    bool SeesPawn(APawn* Pawn);

    UClass* BlindingFlashClass = nullptr;
    UClass* FlashClass = nullptr;
    UClass* ExplosionEffectClass = nullptr;
    uint32_t FlashFlags = 0;
    UObject* ExplosionSound = nullptr;

private:
    bool BlindsLocalPlayer(APlayerController* Player, APawn* Pawn);
    void FlashComputerPawns();
};

// ASmokeGrenade::SmokeFlags.
inline constexpr uint32_t SmokeFlag_Spawned = 0x1;

class ASmokeGrenade : public AGrenade
{
    MG_DECLARE_CLASS(ASmokeGrenade, AGrenade, u"SmokeGrenade")

public:
    ASmokeGrenade() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // A dropped smoke grenade releases its smoke at its first touch.
    void ProcessTouch(AActor* Other, const FVector& HitLocation, const FVector& HitNormal) override;
    void GoOff() override;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    void SmokePostNetBeginPlay();

    float fSmokeDuration = 0.0f;
    float fSmokeStartTime = 0.0f;
    uint32_t SmokeFlags = 0;
};

class AGrenadeEmitter : public AEmitter
{
    MG_DECLARE_CLASS(AGrenadeEmitter, AEmitter, u"GrenadeEmitter")

public:
    AGrenadeEmitter() = default;
};

class AFragEmitter : public AGrenadeEmitter
{
    MG_DECLARE_CLASS(AFragEmitter, AGrenadeEmitter, u"FragEmitter")

public:
    AFragEmitter() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // The explosion's light shrinks and dims until it goes out.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    float fLightFadeRate = 0.0f;
};

class ASmokeEmitter : public AGrenadeEmitter
{
    MG_DECLARE_CLASS(ASmokeEmitter, AGrenadeEmitter, u"SmokeEmitter")

public:
    ASmokeEmitter() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // The server puts the living pawns within reach into smoke.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    UObject* EmitterSound = nullptr;
    float fEffectRadius = 0.0f;
};

class AStickyCamGazEmitter : public AEmitter
{
    MG_DECLARE_CLASS(AStickyCamGazEmitter, AEmitter, u"StickyCamGazEmitter")

public:
    AStickyCamGazEmitter() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // The server poisons the walking pawns within reach.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    UObject* EmitterSound = nullptr;
    float fEffectRadius = 0.0f;
    float fPoisonAmount = 0.0f;
};

// A cloud's reach: its radius plus the reach of the local player's pawn (the
// radius alone on a machine without a local player).
float CloudReach(AActor* Cloud, float EffectRadius);

const FNativeFunctionRow* GetGrenadeNativeRows(int32_t& Count);
