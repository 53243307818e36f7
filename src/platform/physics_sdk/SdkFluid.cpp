// Fluids: descriptors checked and kept by the scene. This layer has no
// particle simulation: a created fluid emits nothing and collides with
// nothing; its descriptor reads back exactly as it was given.

#include "platform/physics_sdk/SdkInternal.h"

#include <cmath>

namespace physdk
{

namespace
{
// Checks fluid and emitter descriptors field by field and lets the scene keep the fluids that
// pass. A fluid's check covers its emitters too, so one bad emitter refuses the whole fluid. The
// scene holds each fluid twice, in an owning list and in a list of plain pointers it hands out,
// and the two must change together.
bool Unit(float V)
{
    return V >= 0.0f && V <= 1.0f;
}
} // namespace

bool FluidEmitterDesc::IsValid() const
{
    return RelPose.IsFinite() && (Type == EmitterConstantPressure || Type == EmitterConstantFlowRate) &&
           (Shape == EmitterRectangular || Shape == EmitterEllipse) && DimensionX >= 0.0f && DimensionY >= 0.0f &&
           RandomAngle >= 0.0f && FluidVelocityMagnitude >= 0.0f && Rate >= 0.0f && ParticleLifetime >= 0.0f &&
           RepulsionCoefficient >= 0.0f && std::isfinite(RandomPos.x + RandomPos.y + RandomPos.z);
}

bool FluidDesc::IsValid() const
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 16 & 15 is 0, but 12 & 11 is
    // 8.
    const bool PowerOfTwo = PacketSizeMultiplier >= 4 && (PacketSizeMultiplier & (PacketSizeMultiplier - 1)) == 0;
    if (MaxParticles == 0 || MaxParticles > 32767 || !(RestParticlesPerMeter > 0.0f) || !(RestDensity > 0.0f) ||
        !(KernelRadiusMultiplier >= 1.0f) || !(MotionLimitMultiplier > 0.0f) || !PowerOfTwo || !(Stiffness > 0.0f) ||
        !(Viscosity > 0.0f) || !(Damping >= 0.0f) || !Unit(StaticCollisionRestitution) ||
        !Unit(StaticCollisionAdhesion) || !Unit(DynamicCollisionRestitution) || !Unit(DynamicCollisionAdhesion) ||
        !(CollisionResponseCoefficient >= 0.0f) ||
        !std::isfinite(ExternalAcceleration.x + ExternalAcceleration.y + ExternalAcceleration.z))
        return false;
    if (SimulationMethod != FluidSph && SimulationMethod != FluidNoParticleInteraction &&
        SimulationMethod != FluidMixedMode)
        return false;
    // Any bit besides the two known flags is refused; no flags at all is accepted.
    if (CollisionMethod & ~(FluidCollideStatic | FluidCollideDynamic))
        return false;
    for (const FluidEmitterDesc& Emitter : Emitters)
        if (!Emitter.IsValid())
            return false;
    return true;
}

Scene& FluidImpl::GetScene() const
{
    return Owner;
}

Fluid* SceneImpl::CreateFluid(const FluidDesc& Desc)
{
    Record("Scene.CreateFluid " + std::to_string(Desc.Emitters.size()));
    if (!Desc.IsValid() || ShouldFail("Scene.CreateFluid"))
        return nullptr;
    FluidList.push_back(std::make_unique<FluidImpl>(*this, Desc));
    FluidPtrs.push_back(FluidList.back().get());
    return FluidList.back().get();
}

void SceneImpl::ReleaseFluid(Fluid& F)
{
    Record("Scene.ReleaseFluid");
    // The plain pointer goes first, so the handed-out list never holds a destroyed fluid.
    std::erase(FluidPtrs, &F);
    std::erase_if(FluidList, [&](const std::unique_ptr<FluidImpl>& Item) { return Item.get() == &F; });
}

} // namespace physdk
