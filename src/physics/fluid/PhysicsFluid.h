#pragma once
// The physics object of a fluid actor: its settings and emitters as the
// simulation's fluid descriptor, and the fluid made from it.

#include "engine/actor/PhysicsActors.h"
#include "physics/bodies/PhysicsObject.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>

// The descriptor of a fluid at Location (engine units): the layer's
// defaults, each replaced by its setting where the setting is in range.
physdk::FluidDesc BuildFluidDesc(const FFluidSettings& Settings, const FFluidEmitterSettings* Emitters,
                                 int32_t NumEmitters, const FVector& Location, void* UserData);

class FPhysicsFluid final : public FPhysicsObject
{
public:
    // Creates the fluid under the scene lock; without one when refused.
    FPhysicsFluid(AActor* InActor, FPhysicsSceneWrapper* InWrapper, const FFluidSettings& Settings,
                  const FFluidEmitterSettings* Emitters, int32_t NumEmitters);
    ~FPhysicsFluid() override;

    FPhysicsFluid* AsFluid() override { return this; }
    // Waits for any step in progress; changes nothing.
    void Update(int32_t Mode) override;
    void SyncWithActor(int32_t) override {}
    void WakeUp(float) override {}
    void AddForce(const FVector&) override {}
    void SetQueryable(bool) override {}
    void SetCollisionDisabled(bool) override {}
    physdk::Actor* GetSDKActor(int32_t) override { return nullptr; }
    void CollectSDKActors(std::vector<physdk::Actor*>&, int32_t) override {}
    float GetMass() override { return -1.0f; }
    float GetKineticEnergy() override { return -1.0f; }
    void ForgetSDKObjects() override;

    physdk::Fluid* GetFluid() const { return Fluid; }

private:
    physdk::Fluid* Fluid = nullptr;
};
