/*
 * Turns fluid settings and a list of emitters into a simulation descriptor, and ties the fluid
 * made from it to the lifetime of one physics object. The constructor builds the descriptor before
 * it takes the scene lock and creates the fluid under that lock. The Fluid pointer steers what
 * happens later: while it is null, Update and the destructor's body do nothing. ForgetSDKObjects
 * clears it, so destroying the object afterwards leaves the scene alone.
 */
#include "physics/fluid/PhysicsFluid.h"

#include "engine/actor/Actor.h"
#include "physics/scene/PhysicsSceneWrapper.h"

physdk::FluidDesc BuildFluidDesc(const FFluidSettings& S, const FFluidEmitterSettings* Emitters, int32_t NumEmitters,
                                 const FVector& Location, void* UserData)
{
    physdk::FluidDesc Desc;
    // Both ends are excluded: 0.5 replaces the default, while exactly 0 or 1 keeps it.
    const auto Within = [](float V) { return V > 0.0f && V < 1.0f; };
    // The test also keeps a negative count from turning into a huge unsigned one.
    if (S.MaxParticles > 0)
        Desc.MaxParticles = uint32_t(S.MaxParticles);
    if (S.RestParticlesPerMeter > 0.0f)
        Desc.RestParticlesPerMeter = S.RestParticlesPerMeter;
    if (S.RestDensity > 0.0f)
        Desc.RestDensity = S.RestDensity;
    if (S.KernelRadiusMultiplier > 1.0f)
        Desc.KernelRadiusMultiplier = S.KernelRadiusMultiplier;
    if (S.Stiffness > 0.0f)
        Desc.Stiffness = S.Stiffness;
    if (S.Viscosity > 0.0f)
        Desc.Viscosity = S.Viscosity;
    if (S.Damping > 0.0f)
        Desc.Damping = S.Damping;
    // Taken as it is, in the setting's own units.
    Desc.ExternalAcceleration = physdk::Vec3(S.ExternalAcceleration.X, S.ExternalAcceleration.Y,
                                             S.ExternalAcceleration.Z);
    if (Within(S.StaticCollisionRestitution))
        Desc.StaticCollisionRestitution = S.StaticCollisionRestitution;
    if (Within(S.StaticCollisionAdhesion))
        Desc.StaticCollisionAdhesion = S.StaticCollisionAdhesion;
    if (Within(S.DynamicCollisionRestitution))
        Desc.DynamicCollisionRestitution = S.DynamicCollisionRestitution;
    if (Within(S.DynamicCollisionAdhesion))
        Desc.DynamicCollisionAdhesion = S.DynamicCollisionAdhesion;
    // Only 1 picks the first choice; any other number means SPH here and static collision on the
    // next line.
    Desc.SimulationMethod = S.SimulationMethod == 1 ? physdk::FluidNoParticleInteraction : physdk::FluidSph;
    Desc.CollisionMethod = S.CollisionMethod == 1 ? physdk::FluidCollideDynamic : physdk::FluidCollideStatic;
    Desc.UserData = UserData;
    for (int32_t I = 0; I < NumEmitters; ++I)
    {
        const FFluidEmitterSettings& E = Emitters[I];
        physdk::FluidEmitterDesc Emitter;
        // The offset is added in engine units, before the conversion, and is not turned by any
        // rotation.
        Emitter.RelPose.t = ToSdk(Location + E.Offset);
        Emitter.Type = E.EmitterType == 1 ? physdk::EmitterConstantFlowRate : physdk::EmitterConstantPressure;
        Emitter.Shape = E.EmitterShape == 1 ? physdk::EmitterEllipse : physdk::EmitterRectangular;
        Emitter.MaxParticles = uint32_t(E.MaxParticles);
        // Engine lengths become simulation lengths: a DimensionX of 50 gives 0.5.
        Emitter.DimensionX = E.DimensionX * 0.01f;
        Emitter.DimensionY = E.DimensionY * 0.01f;
        Emitter.RandomPos = physdk::Vec3(E.RandomPosition.X, E.RandomPosition.Y, E.RandomPosition.Z);
        Emitter.RandomAngle = E.RandomAngle;
        Emitter.FluidVelocityMagnitude = E.VelocityMagnitude * 0.01f;
        Emitter.Rate = E.Rate;
        Emitter.ParticleLifetime = E.ParticleLifetime;
        Emitter.Flags |= 16;
        Emitter.UserData = UserData;
        Desc.Emitters.push_back(Emitter);
    }
    return Desc;
}

FPhysicsFluid::FPhysicsFluid(AActor* InActor, FPhysicsSceneWrapper* InWrapper, const FFluidSettings& Settings,
                             const FFluidEmitterSettings* Emitters, int32_t NumEmitters)
    : FPhysicsObject(InActor, InWrapper, 0)
{
    // Without an actor, the emitters are placed around a default FVector and the user data is
    // null.
    const physdk::FluidDesc Desc = BuildFluidDesc(Settings, Emitters, NumEmitters,
                                                  Actor ? Actor->msPosition.Location : FVector(), Actor);
    FSceneLock Lock(SceneWrapper);
    if (Lock.Scene)
        Fluid = Lock.Scene->CreateFluid(Desc);
}

FPhysicsFluid::~FPhysicsFluid()
{
    if (!Fluid)
        return;
    FSceneLock Lock(SceneWrapper);
    // Cleared before the release, so the fluid no longer points at the actor while it is being
    // torn down.
    Fluid->UserData = nullptr;
    if (Lock.Scene)
        Lock.Scene->ReleaseFluid(*Fluid);
}

void FPhysicsFluid::Update(int32_t)
{
    // The lock's scope is this one statement, so it is taken and given back at once.
    if (Fluid)
        FSceneLock Lock(SceneWrapper);
}

void FPhysicsFluid::ForgetSDKObjects()
{
    SceneWrapper = nullptr;
    Fluid = nullptr;
}
