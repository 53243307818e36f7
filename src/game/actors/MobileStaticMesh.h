#pragma once
// A static mesh the physics moves: each tick it takes its body's pose, and
// damage pushes its body at the point that was hit.

#include "engine/actor/Actor.h"

class AMobileStaticMeshActor : public AActor
{
    MG_DECLARE_CLASS(AMobileStaticMeshActor, AActor, u"MobileStaticMeshActor")

public:
    AMobileStaticMeshActor() = default;
    // Replaces the actor tick: the body's update, and the actor counts as ticked.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // The damage operation: a simulated body receives the momentum at the
    // hit location as an impulse; nothing else happens natively.
    void ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t A, int32_t B, AActor* Extra) override;
};
