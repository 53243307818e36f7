#pragma once
// The jammer launcher drops a jammer onto the ground below the player's
// hand or holster. The jammer beeps on the server, spins its vane ever
// slower as its lifetime runs out, and dies at the end of it or at the
// first damage it takes.

#include "engine/actor/PlayerInteractions.h"
#include "game/weapons/Gadget.h"

#include <cstdint>

// The action a quick use of the jammer launcher starts; the drop happens
// when it ends (with the right hand when the ending action is this one).
inline constexpr int32_t JammerDropAction = 3;
// Rotation units a degree.
inline constexpr float RotationUnitsPerDegree = 182.04445f;

class AJammerLauncher : public AGadget
{
    MG_DECLARE_CLASS(AJammerLauncher, AGadget, u"JammerLauncher")

public:
    AJammerLauncher() = default;

    int32_t OnActionEnd(int32_t Code) override;
    bool HasSecondaryAction() override;
    int32_t SecondaryAction() override { return JammerDropAction; }
    // The server's drop: a jammer on the ground below the hand or holster.
    void ServerUseJammerLauncher(bool bRightHand);
};

class AJammer : public APlayerInteractions
{
    MG_DECLARE_CLASS(AJammer, APlayerInteractions, u"Jammer")

public:
    AJammer() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // The natives' bodies.
    void JammerPostNetBeginPlay();
    void JammerDestroyed();

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // Any damage kills it.
    void ReceiveImpulse(int32_t Damage, AActor* InstigatedBy, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t Item, int32_t Kind, AActor* Shooter) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    float fLifeTime = 0.0f;
    float fVaneSpeed = 0.0f; // degrees a second, rotation units once begun
    float timeLeftBeforeDestroy = 0.0f;
    float fBeepInterval = 0.0f;
    float fBeepTimer = 0.0f;
    UClass* DestroyEffectClass = nullptr;
    UObject* BeepSound = nullptr;
    UObject* DeathSound = nullptr;
    UObject* JammerMeshInstance = nullptr;
    int32_t VaneBone = -1;
    FRotator VaneRotation;

private:
    void Die();
};

const FNativeFunctionRow* GetJammerNativeRows(int32_t& Count);
