#pragma once
// The Engine package's rope actor (the rappel rope derives from it): its
// body is driven by the simulation; its tick steps the body and a hit pushes
// the body at the hit point with a twentieth of the momentum.

#include "engine/actor/Actor.h"

class ARope : public AActor
{
    MG_DECLARE_CLASS(ARope, AActor, u"Rope")

public:
    ARope() = default;

    // The momentum share a hit gives the rope's body as an impulse.
    static constexpr float HitImpulseScale = 0.05f;

    bool IsRopeActor() const override { return true; }
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t A, int32_t B, AActor* Source) override;
};
