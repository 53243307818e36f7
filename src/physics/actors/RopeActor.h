#pragma once
// The Engine package's rope actor (the rappel rope derives from it): the
// level builds a simulated rope of capsule segments from its settings; its
// tick brings the actor and the rope's tube up to date, and a hit pushes a
// rigid body of its own with a twentieth of the momentum.

#include "core/Array.h"
#include "engine/actor/Actor.h"
#include "physics/rope/RopeSettings.h"

struct FPhysicsRenderMesh;

class ARope : public AActor
{
    MG_DECLARE_CLASS(ARope, AActor, u"Rope")

public:
    ARope() = default;
    // The settings' sizes and springs are the class's script properties, so
    // a map or a script sets them by name; the attachments stay native.
    static void StaticConstructor(UObject* Defaults);

    // The momentum share a hit gives the rope's body as an impulse.
    static constexpr float HitImpulseScale = 0.05f;

    bool IsRopeActor() const override { return true; }
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t A, int32_t B, AActor* Source) override;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedNativeReferences() override;
    // A duplicate publishes the rope's current tube to its render copy, so
    // the copy never draws a half-written frame.
    void LinkDuplicate(AActor* Copy) override;

    // The rope's tube (current and published state), or null while the
    // rope has no simulated body.
    FPhysicsRenderMesh* GetPhysicsState() const;

    FRopeSettings RopeSettings;
};
