#pragma once
// The projectile (package Engine): the base of thrown and launched objects
// whose flight the physics simulates as a rigid body. The server owns the
// true flight and replicates a compact move (location, velocity, counter);
// each client predicts ahead of the server by its lead time and steers its
// own body towards that prediction.

#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

// AProjectile::ProjectileFlags.
inline constexpr uint32_t ProjectileFlag_LaunchPending = 0x1;
// The prediction's step and gravity (-981 units/s² over one step).
inline constexpr float ProjectileStepTime = 0.02f;
inline constexpr float ProjectileGravityStep = -19.62f;
// The lead time of a client without a connection to the server.
inline constexpr float DefaultProjectileLeadTime = 0.2f;

// The replicated move; the counter grows (wrapping) at each server refresh.
struct FProjectileMove
{
    FVector Location;
    FVector Velocity;
    uint8_t Counter = 0;
};

class AProjectile;

// One prediction of a projectile's flight from a move record.
struct FProjectileSim
{
    AProjectile* Projectile = nullptr;
    float StepFraction = 1.0f;
    bool bHit = false;
    FVector HitNormal;
    FVector SimLocation;
    FVector SimVelocity;
    float StepTime = ProjectileStepTime;
    float Damping = 1.0f;
    float GravityStep = ProjectileGravityStep;
};

class AProjectile : public AActor
{
    MG_DECLARE_CLASS(AProjectile, AActor, u"Projectile")

public:
    AProjectile() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // A touch explodes the projectile unless it is its instigator's.
    virtual void ProcessTouch(AActor* Other, const FVector& HitLocation, const FVector& HitNormal);
    // The base destroys the projectile.
    virtual void Explode(const FVector& HitLocation, const FVector& HitNormal);

    // The natives' bodies.
    void NativeTouch(AActor* Other);
    // A client's copy starts its flight ahead of the server's.
    void ProjectilePostNetBeginPlay();

    // The authority publishes a new move; a client learns whether a new one arrived.
    bool RefreshServerMove();
    // The launchers' velocity: the body takes it; the authority publishes it.
    void SetProjectileVelocity(const FVector& NewVelocity);
    // A proxy's steering towards the server's flight, run each tick.
    void ClientCorrectMove();
    // Half the lag to the server (seconds), or the default without a connection.
    float LeadTime() const;
    // A projectile without a rigid body (its class gives it no collision
    // shape) flies by the prediction's own motion equations, in whole steps
    // of the prediction (the rest of the time waits for the next tick), and
    // rests where its sweep first hits: the server's flight is then the very
    // one its clients predict.
    void FlyWithoutBody(float DeltaSeconds);

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    FVector LaunchImpulse;
    uint32_t ProjectileFlags = 0;
    FProjectileMove ServerMoveEquation;
    uint8_t SeenMoveCounter = 0;
    // The time the flight without a body has still to fly (below one step).
    float UnflownTime = 0.0f;
};

void InitMoveSimulation(FProjectileSim& Sim, AProjectile* Projectile);
// Flies the prediction for Duration seconds in fixed steps, stopping at the
// first hit of its sphere; the part of the time flown (1 or a little more
// when all of it was flown).
float SimulateMove(FProjectileSim& Sim, float Duration);

// The rigid body of an actor takes a velocity. The physics service offers
// wakes and impulses only; until it offers a velocity the actor's own
// velocity is set and its body woken (one named seam).
void SetActorBodyVelocity(AActor* Actor, const FVector& Velocity);

const FNativeFunctionRow* GetProjectileNativeRows(int32_t& Count);
