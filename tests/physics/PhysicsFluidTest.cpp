// Fluid actors: the descriptor of their settings and emitters, what the
// layer refuses, and the fluid's life with its object and its scene.

#include "physics/fluid/PhysicsFluid.h"

#include "physics/PhysicsManager.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <gtest/gtest.h>

namespace
{

// Checks how fluid settings become a descriptor and how a fluid lives in a scene. The first test
// needs no physics manager, because BuildFluidDesc only fills in a record: it starts from
// defaults, takes over the settings that are in range and appends one entry per emitter. The
// second test starts the manager, offers the scene descriptors it has to refuse, then creates
// FPhysicsFluid objects and watches the scene's fluid count. There the scene has to be gone before
// the manager is released.
TEST(PhysicsFluid, SettingsReplaceTheDefaultsOnlyWithinTheirRanges)
{
    // All zeros: the defaults.
    const physdk::FluidDesc Defaults = BuildFluidDesc(FFluidSettings(), nullptr, 0, FVector(), nullptr);
    EXPECT_EQ(Defaults.MaxParticles, 32767u);
    EXPECT_FLOAT_EQ(Defaults.RestParticlesPerMeter, 50.0f);
    EXPECT_FLOAT_EQ(Defaults.RestDensity, 1000.0f);
    EXPECT_FLOAT_EQ(Defaults.KernelRadiusMultiplier, 1.2f);
    EXPECT_FLOAT_EQ(Defaults.MotionLimitMultiplier, 3.6f);
    EXPECT_EQ(Defaults.PacketSizeMultiplier, 16u);
    EXPECT_FLOAT_EQ(Defaults.Stiffness, 20.0f);
    EXPECT_FLOAT_EQ(Defaults.Viscosity, 6.0f);
    EXPECT_FLOAT_EQ(Defaults.Damping, 0.0f);
    EXPECT_EQ(Defaults.ExternalAcceleration, physdk::Vec3());
    EXPECT_FLOAT_EQ(Defaults.StaticCollisionRestitution, 0.5f);
    EXPECT_FLOAT_EQ(Defaults.StaticCollisionAdhesion, 0.05f);
    EXPECT_FLOAT_EQ(Defaults.DynamicCollisionRestitution, 0.5f);
    EXPECT_FLOAT_EQ(Defaults.DynamicCollisionAdhesion, 0.5f);
    EXPECT_FLOAT_EQ(Defaults.CollisionResponseCoefficient, 0.2f);
    EXPECT_EQ(Defaults.SimulationMethod, physdk::FluidSph);
    EXPECT_EQ(Defaults.CollisionMethod, physdk::FluidCollideStatic);
    EXPECT_EQ(Defaults.Flags, 25u);
    EXPECT_TRUE(Defaults.Emitters.empty());
    EXPECT_TRUE(Defaults.IsValid());

    FFluidSettings S;
    S.MaxParticles = 100;
    // The upper bound is exclusive: 1.0 is ignored and the default 0.5 stays, while the 0.75 for
    // dynamic collisions is taken.
    S.StaticCollisionRestitution = 1.0f;  // out of range: kept
    S.DynamicCollisionRestitution = 0.75f;
    S.KernelRadiusMultiplier = 1.0f;      // not above 1: kept
    S.Stiffness = 3.0f;
    S.ExternalAcceleration = FVector(0, 0, -980);
    // The zeros of the first descriptor gave Sph and Static, so 1 picks the other method in each
    // pair.
    S.SimulationMethod = 1;
    S.CollisionMethod = 1;
    // Only the address matters: it has to come back unchanged as the descriptor's UserData.
    int Marker = 0;
    const physdk::FluidDesc Set = BuildFluidDesc(S, nullptr, 0, FVector(), &Marker);
    EXPECT_EQ(Set.MaxParticles, 100u);
    EXPECT_FLOAT_EQ(Set.StaticCollisionRestitution, 0.5f);
    EXPECT_FLOAT_EQ(Set.DynamicCollisionRestitution, 0.75f);
    EXPECT_FLOAT_EQ(Set.KernelRadiusMultiplier, 1.2f);
    EXPECT_FLOAT_EQ(Set.Stiffness, 3.0f);
    EXPECT_EQ(Set.ExternalAcceleration, physdk::Vec3(0, 0, -980)); // not scaled
    EXPECT_EQ(Set.SimulationMethod, physdk::FluidNoParticleInteraction);
    EXPECT_EQ(Set.CollisionMethod, physdk::FluidCollideDynamic);
    EXPECT_EQ(Set.UserData, &Marker);
    // The other side of the bound: 1.0 above left the default 1.2 in place, and 2.0 is taken as
    // given.
    S.KernelRadiusMultiplier = 2.0f;
    EXPECT_FLOAT_EQ(BuildFluidDesc(S, nullptr, 0, FVector(), nullptr).KernelRadiusMultiplier, 2.0f);

    // Emitters sit at the actor plus their offset, lengths in metres.
    FFluidEmitterSettings Emitters[2];
    // An offset of 100 along X from an actor at z = 200 gives (1, 0, 2) in metres.
    Emitters[0].Offset = FVector(100, 0, 0);
    Emitters[0].DimensionX = 50.0f;
    Emitters[0].VelocityMagnitude = 300.0f;
    // A rate is not a length, so 40 stays 40, while the size of 50 becomes 0.5 and the speed of
    // 300 becomes 3.
    Emitters[0].Rate = 40.0f;
    Emitters[0].EmitterType = 1;
    Emitters[0].EmitterShape = 1;
    // Type and shape stay unset here, which gives constant pressure and a rectangle. The angle is
    // copied without scaling.
    Emitters[1].RandomAngle = 0.5f;
    const physdk::FluidDesc Emitting = BuildFluidDesc(FFluidSettings(), Emitters, 2, FVector(0, 0, 200), nullptr);
    ASSERT_EQ(Emitting.Emitters.size(), 2u);
    const physdk::FluidEmitterDesc& First = Emitting.Emitters[0];
    EXPECT_EQ(First.RelPose.t, physdk::Vec3(1, 0, 2));
    EXPECT_EQ(First.RelPose.M, physdk::Mat33());
    EXPECT_FLOAT_EQ(First.DimensionX, 0.5f);
    EXPECT_FLOAT_EQ(First.FluidVelocityMagnitude, 3.0f);
    EXPECT_FLOAT_EQ(First.Rate, 40.0f);
    EXPECT_EQ(First.Type, physdk::EmitterConstantFlowRate);
    EXPECT_EQ(First.Shape, physdk::EmitterEllipse);
    EXPECT_EQ(First.Flags, 25u);
    EXPECT_EQ(Emitting.Emitters[1].Type, physdk::EmitterConstantPressure);
    EXPECT_EQ(Emitting.Emitters[1].Shape, physdk::EmitterRectangular);
    EXPECT_FLOAT_EQ(Emitting.Emitters[1].RandomAngle, 0.5f);
}

TEST(PhysicsFluid, TheSceneKeepsValidFluidsAsDescribedAndTheObjectReleasesThem)
{
    ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams()));
    {
        // The inner block exists for this object: the scene is destroyed at its closing brace,
        // before Release below shuts the manager down.
        FPhysicsScene Scene(nullptr);
        physdk::Scene& Sdk = *Scene.GetWrapper()->GetScene();
        struct FCase
        {
            const char* Name;
            // A plain function pointer, so the lambdas in the table cannot capture anything and
            // work only on the descriptor they are given.
            void (*Change)(physdk::FluidDesc&);
        };
        // Each case spoils one field of a fresh descriptor. IsValid has to reject it, and the
        // scene has to answer with null and not with a fluid.
        const FCase Refused[] = {
            {"no particles", [](physdk::FluidDesc& D) { D.MaxParticles = 0; }},
            {"kernel below 1", [](physdk::FluidDesc& D) { D.KernelRadiusMultiplier = 0.5f; }},
            {"packet not a power of two", [](physdk::FluidDesc& D) { D.PacketSizeMultiplier = 12; }},
            {"restitution above 1", [](physdk::FluidDesc& D) { D.StaticCollisionRestitution = 1.5f; }},
            {"unknown method", [](physdk::FluidDesc& D) { D.SimulationMethod = 3; }},
            {"bad emitter", [](physdk::FluidDesc& D) { D.Emitters.emplace_back().Rate = -1.0f; }},
        };
        for (const FCase& Case : Refused)
        {
            physdk::FluidDesc D;
            Case.Change(D);
            EXPECT_FALSE(D.IsValid()) << Case.Name;
            EXPECT_EQ(Sdk.CreateFluid(D), nullptr) << Case.Name;
        }

        FFluidEmitterSettings Emitter;
        Emitter.Rate = 10.0f;
        FFluidSettings Settings;
        Settings.Viscosity = 2.0f;
        // Made on the heap so the test can end its life while the scene still exists and look at
        // the count afterwards.
        auto* Object = new FPhysicsFluid(nullptr, Scene.GetWrapper(), Settings, &Emitter, 1);
        ASSERT_NE(Object->GetFluid(), nullptr);
        EXPECT_EQ(Object->AsFluid(), Object);
        EXPECT_EQ(Sdk.GetNbFluids(), 1u);
        physdk::FluidDesc Stored;
        Object->GetFluid()->SaveToDesc(Stored);
        // The stored fluid equals a descriptor built at the origin, emitter included, so the scene
        // kept the settings as they were given.
        EXPECT_EQ(Stored, BuildFluidDesc(Settings, &Emitter, 1, FVector(), nullptr));
        EXPECT_EQ(Object->GetFluid()->GetNbEmitters(), 1u);
        Object->Update(0);
        // Deleting the object has to take its fluid out of the scene, so the count drops from 1 to
        // 0.
        delete Object;
        EXPECT_EQ(Sdk.GetNbFluids(), 0u);

        // A fluid the scene refuses leaves an object without one.
        Settings.DynamicCollisionAdhesion = 0.5f;
        // The negative rate is what the scene refuses, as in the bad emitter case above.
        // Construction still completes and GetFluid returns null.
        Emitter.Rate = -5.0f;
        FPhysicsFluid Without(nullptr, Scene.GetWrapper(), Settings, &Emitter, 1);
        EXPECT_EQ(Without.GetFluid(), nullptr);
        // Update has to cope with an object that never got a fluid. The call checks only that
        // nothing breaks.
        Without.Update(0);
    }
    // Reached after the object without a fluid and then the scene have been destroyed, in reverse
    // order of their creation.
    GPhysicsManager.Release();
}

} // namespace
