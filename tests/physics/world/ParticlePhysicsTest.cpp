// Particles that ask for physics: an emitter actor of the particle physics
// type gets one slot per particle of each emitter, a sphere per live
// particle, positions read back and the sphere's touch kept for the particle.

#include "physics/world/RagdollWorldTest.h"

#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "physics/PhysicsParticleServices.h"
#include "physics/particles/ParticlePhysicsObject.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <random>

namespace
{

class ParticlePhysicsTest : public RagdollWorldTest
{
protected:
    void SetUp() override
    {
        RagdollWorldTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetParticleNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        ProcessPendingRegistrations();
        InstallPhysicsParticleServices();
    }
    void TearDown() override
    {
        UninstallPhysicsParticleServices();
        RagdollWorldTest::TearDown();
    }

    // An emitter actor with emitters of the given capacities, made into a
    // particle physics object.
    AEmitter* SpawnEmitterActor(const FVector& At, std::initializer_list<int32_t> Capacities)
    {
        auto* Actor = static_cast<AEmitter*>(Spawn(AEmitter::StaticClass(), nullptr, At));
        EXPECT_NE(Actor, nullptr);
        for (int32_t Capacity : Capacities)
        {
            auto* E = static_cast<UParticleEmitter*>(
                UObject::MakeObject(UParticleEmitter::StaticClass(), Actor, FName(), 0));
            E->Owner = Actor;
            E->ParticleCapacity = Capacity;
            if (Capacity > 0)
            {
                E->Particles.AddZeroed(Capacity);
                E->PhysicsPositions.AddZeroed(Capacity);
            }
            Actor->EmitterList.AddItem(E);
        }
        Actor->PhysicsType = PT_ParticlePhysics;
        Scene->CreateActorPhysics(Actor, 0, false);
        return Actor;
    }

    // A static floor box whose top is at z = 0.
    AActor* MakeFloor()
    {
        AActor* Floor = SpawnMover(FVector(500, 500, -50), 10.0f, 10.0f);
        EXPECT_TRUE(Scene->CreateBoxBody(Floor, FVector(1000, 1000, 50), false, FBodySettings(), 1.0f));
        return Floor;
    }

    // An emitter actor of one emitter with two slots whose first particle,
    // 4 units wide, starts at ParticleAt with Velocity and has its sphere.
    FParticle& DropParticle(const FVector& At, const FVector& ParticleAt, const FVector& Velocity, AEmitter*& Out)
    {
        Out = SpawnEmitterActor(At, {2});
        UParticleEmitter* E = Out->EmitterList[0];
        FParticle& P = E->Particles[0];
        P.Flags = PTF_Active;
        P.Location = ParticleAt;
        P.Velocity = Velocity;
        P.Size = FVector(4, 4, 4);
        EXPECT_TRUE(ParticleServices().RegisterPhysicsParticle(Out, E, 0));
        return P;
    }

    static FParticlePhysicsObject* ParticlesOf(AActor* Actor)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        return Object ? Object->AsParticles() : nullptr;
    }

    void Step(int32_t Steps)
    {
        for (int32_t I = 0; I < Steps; ++I)
        {
            Scene->Simulate(1.0f / 60.0f);
            ASSERT_TRUE(Scene->FetchResults());
        }
    }
};

TEST_F(ParticlePhysicsTest, SlotsSpheresAndPositionsFollowTheEmitters)
{
    AEmitter* Actor = SpawnEmitterActor(FVector(500, 500, 400), {4, 0});
    FParticlePhysicsObject* Object = ParticlesOf(Actor);
    ASSERT_NE(Object, nullptr);
    FParticleServices& Services = ParticleServices();
    EXPECT_TRUE(Services.HasPhysicsParticles(Actor));
    UParticleEmitter* Four = Actor->EmitterList[0];
    UParticleEmitter* Empty = Actor->EmitterList[1];
    EXPECT_EQ(Object->NumSlots(Four), 4);
    EXPECT_EQ(Object->NumSlots(Empty), 0);
    EXPECT_EQ(Object->GetMass(), 0.0f);
    EXPECT_EQ(Object->GetKineticEnergy(), 0.0f);
    EXPECT_EQ(Object->GetSDKActor(0), nullptr);
    EXPECT_FALSE(Object->ReleaseParticleBody(Empty, 0));
    std::vector<FVector> Positions{FVector(1, 1, 1)};
    EXPECT_TRUE(Object->GetParticlePositions(Empty, Positions));
    EXPECT_TRUE(Positions.empty());

    FParticle& P = Four->Particles[2];
    P.Location = FVector(600, 700, 300);
    P.Velocity = FVector(0, 0, 0);
    P.Size = FVector(5, 5, 5);
    ASSERT_TRUE(Services.RegisterPhysicsParticle(Actor, Four, 2));
    EXPECT_GT(Object->GetMass(), 0.0f);
    ASSERT_TRUE(Object->GetParticlePositions(Four, Positions));
    ASSERT_EQ(Positions.size(), 4u);
    EXPECT_EQ(Positions[0], FVector(0, 0, 0));
    EXPECT_NEAR(Positions[2].X, 600.0f, 1e-3f);
    EXPECT_NEAR(Positions[2].Z, 300.0f, 1e-3f);
    // A second body for the same slot replaces the first.
    physdk::Actor* First = Object->GetParticleBody(Four, 2)->Actor;
    const uint32_t Actors = Scene->GetWrapper()->GetScene()->GetNbActors();
    ASSERT_TRUE(Object->CreateParticleBody(Four, 2, P));
    EXPECT_EQ(Scene->GetWrapper()->GetScene()->GetNbActors(), Actors);
    EXPECT_NE(Object->GetParticleBody(Four, 2)->Actor, nullptr);
    (void)First;

    // Slots out of range, and emitters the object never had, are refused.
    EXPECT_FALSE(Object->CreateParticleBody(Four, 4, P));
    EXPECT_FALSE(Object->CreateParticleBody(Four, -1, P));
    EXPECT_FALSE(Services.RegisterPhysicsParticle(Actor, Four, 7));
    EXPECT_EQ(Object->GetParticleBody(Four, 4), nullptr);
    EXPECT_EQ(Object->GetParticleBody(nullptr, 0), nullptr);
    FParticleHit Hit;
    EXPECT_FALSE(Services.GetPhysicsContact(Actor, Four, 9, Hit));

    // The spheres fall and the particle system reads where they went.
    Step(30);
    Services.ReadPhysicsPositions(Actor, Four, Four->PhysicsPositions.GetData());
    EXPECT_LT(Four->PhysicsPositions[2].Z, 290.0f);
    EXPECT_EQ(Four->PhysicsPositions[1], FVector(0, 0, 0));

    Services.ReleasePhysicsParticle(Actor, Four, 2);
    EXPECT_EQ(Object->GetParticleBody(Four, 2)->Actor, nullptr);
    EXPECT_FALSE(Object->ReleaseParticleBody(Four, 2));
    EXPECT_EQ(Object->GetMass(), 0.0f);

    Scene->ReleaseActorPhysics(Actor);
    EXPECT_FALSE(Services.HasPhysicsParticles(Actor));
}

TEST_F(ParticlePhysicsTest, AFallingParticleBouncesOnAFloorAndKeepsItsContact)
{
    MakeFloor();
    AEmitter* Actor = nullptr;
    FParticle& P = DropParticle(FVector(500, 500, 100), FVector(500, 500, 60), FVector(0, 0, -100), Actor);
    FParticlePhysicsObject* Object = ParticlesOf(Actor);
    ASSERT_NE(Object, nullptr);
    UParticleEmitter* E = Actor->EmitterList[0];

    for (int32_t I = 0; I < 120 && !(P.Flags & PTF_PhysicsContact); ++I)
        Step(1);
    ASSERT_TRUE(P.Flags & PTF_PhysicsContact);
    FParticleHit Hit;
    ASSERT_TRUE(ParticleServices().GetPhysicsContact(Actor, E, 0, Hit));
    // The normal points up to the particle; the location is pushed out by its size.
    EXPECT_NEAR(Hit.Normal.Z, 1.0f, 1e-3f);
    EXPECT_NEAR(Hit.Location.Z, 4.0f, 2.0f);
    // The sphere rests on the floor rather than falling through.
    Step(60);
    std::vector<FVector> Positions;
    Object->GetParticlePositions(E, Positions);
    EXPECT_NEAR(Positions[0].Z, 4.0f, 2.0f);
}

TEST_F(ParticlePhysicsTest, OnlyTheEmittersOwnSpheresRecordContacts)
{
    AActor* Floor = MakeFloor();
    FBodySettings Settings;

    // An emitter actor whose body is a plain falling box: its shape's user
    // data is the actor, not a particle slot, and its touch of the floor
    // must mark no particle.
    auto* Boxed = static_cast<AEmitter*>(Spawn(AEmitter::StaticClass(), nullptr, FVector(300, 300, 40)));
    ASSERT_NE(Boxed, nullptr);
    ASSERT_TRUE(Scene->CreateBoxBody(Boxed, FVector(10, 10, 10), true, Settings, 100.0f));

    // A particle emitter beside it whose sphere falls onto the floor too.
    AEmitter* Actor = nullptr;
    FParticle& P = DropParticle(FVector(700, 700, 100), FVector(700, 700, 30), FVector(0, 0, 0), Actor);
    FParticlePhysicsObject* Object = ParticlesOf(Actor);
    ASSERT_NE(Object, nullptr);
    UParticleEmitter* E = Actor->EmitterList[0];

    Step(90);
    EXPECT_TRUE(P.Flags & PTF_PhysicsContact);
    EXPECT_FALSE(E->Particles[1].Flags & PTF_PhysicsContact);
    // The box came down onto the floor (it touched it).
    FPhysicsObject* BoxObject = FPhysicsScene::GetPhysicsObject(Boxed);
    ASSERT_NE(BoxObject, nullptr);
    EXPECT_NEAR(BoxObject->GetSDKActor(0)->GetGlobalPose().t.z, 0.1f, 0.02f);

    // A shape that is none of the object's spheres records nothing: the
    // floor's, and the sphere of a slot since released.
    physdk::Actor* Sphere = Object->GetParticleBody(E, 0)->Actor;
    ASSERT_NE(Sphere, nullptr);
    physdk::Shape* SphereShape = Sphere->GetShapes()[0];
    P.Flags = PTF_Active;
    EXPECT_TRUE(Object->RecordContact(*SphereShape, FVector(0, 0, 0), FVector(0, 0, 1)));
    EXPECT_TRUE(P.Flags & PTF_PhysicsContact);
    P.Flags = PTF_Active;
    FPhysicsObject* FloorObject = FPhysicsScene::GetPhysicsObject(Floor);
    ASSERT_NE(FloorObject, nullptr);
    physdk::Shape* FloorShape = FloorObject->GetSDKActor(0)->GetShapes()[0];
    EXPECT_FALSE(Object->RecordContact(*FloorShape, FVector(0, 0, 0), FVector(0, 0, 1)));
    EXPECT_FALSE(P.Flags & PTF_PhysicsContact);
}

// Thousands of fast particle spheres born, bouncing on a floor and killed at
// any moment of the frame: before the step, between the step and the fetch
// (the game thread kills particles while the simulation thread has stepped),
// and after it; frames are often too short for a step of their own, so the
// scene gathers contacts without stepping. The first emitter's sparks live
// long enough to come to rest and sleep before they go. The scene must never read a
// contact of a freed sphere (ASan), and it ends with no sphere but the live
// ones.
TEST_F(ParticlePhysicsTest, ChurnedSpheresLeaveNoContactBehind)
{
    MakeFloor();
    std::vector<AEmitter*> Actors;
    for (int32_t I = 0; I < 3; ++I)
        Actors.push_back(SpawnEmitterActor(FVector(300.0f + 200.0f * float(I), 500, 100), {48}));
    std::mt19937 Random(4242);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    const auto Between = [&](float Low, float High) { return Low + (High - Low) * Unit(Random); };
    FParticleServices& Services = ParticleServices();
    int32_t Born = 0, Killed = 0, KilledAsleep = 0;
    const auto Churn = [&](float BirthChance, float DeathChance)
    {
        for (AEmitter* Actor : Actors)
        {
            const float Death = Actor == Actors[0] ? DeathChance * 0.03f : DeathChance;
            UParticleEmitter* E = Actor->EmitterList[0];
            FParticlePhysicsObject* Object = ParticlesOf(Actor);
            ASSERT_NE(Object, nullptr);
            for (int32_t Slot = 0; Slot < E->Particles.Num(); ++Slot)
            {
                FParticle& P = E->Particles[Slot];
                const physdk::Actor* Sphere = Object->GetParticleBody(E, Slot)->Actor;
                if (Sphere && Unit(Random) < Death)
                {
                    KilledAsleep += Sphere->IsSleeping() ? 1 : 0;
                    Services.ReleasePhysicsParticle(Actor, E, Slot);
                    P.Flags = 0;
                    ++Killed;
                }
                else if (!(Sphere && Actor == Actors[0]) && Unit(Random) < BirthChance)
                {
                    // A spark shot at the floor fast enough for swept motion,
                    // sometimes into a slot whose sphere still lives.
                    P.Flags = PTF_Active;
                    P.Size = FVector(4, 4, 4);
                    P.Location = FVector(Between(0, 1000), Between(0, 1000), Between(5, 150));
                    P.Velocity = FVector(Between(-300, 300), Between(-300, 300), -Between(200, 1200));
                    ASSERT_TRUE(Services.RegisterPhysicsParticle(Actor, E, Slot));
                    ++Born;
                }
            }
        }
    };
    physdk::Scene* Sdk = Scene->GetWrapper()->GetScene();
    const uint32_t Others = Sdk->GetNbActors();
    for (int32_t Frame = 0; Frame < 700; ++Frame)
    {
        Churn(0.08f, 0.04f);
        // Often shorter than one step of the scene.
        Scene->Simulate(Between(0.002f, 0.03f));
        {
            FSceneLock Lock(Scene->GetWrapper());
            Churn(0.0f, 0.05f);
        }
        ASSERT_TRUE(Scene->FetchResults());
        Churn(0.0f, 0.03f);
    }
    int32_t Live = 0, Touches = 0;
    for (AEmitter* Actor : Actors)
    {
        Live += ParticlesOf(Actor)->NumSpheres();
        Touches += ParticlesOf(Actor)->NumContacts();
    }
    EXPECT_GT(Born, 3000);
    EXPECT_GT(Killed, 2000);
    EXPECT_GT(KilledAsleep, 5);
    EXPECT_GT(Touches, 500);
    EXPECT_EQ(Sdk->GetNbActors(), Others + uint32_t(Live));
}

} // namespace

// A scene that ends while an emitter holds no sphere still finds the
// emitter's object: it goes with the scene instead of keeping the scene's
// freed wrapper, and the next scene gives the emitter a fresh object.
TEST_F(ParticlePhysicsTest, TheScenesEndTakesAnEmitterThatHoldsNoSphere)
{
    AEmitter* Idle = SpawnEmitterActor(FVector(500, 500, 400), {2});
    AEmitter* Busy = nullptr;
    DropParticle(FVector(0, 0, 0), FVector(0, 0, 200), FVector(0, 0, 0), Busy);
    ASSERT_NE(ParticlesOf(Idle), nullptr);
    ASSERT_NE(ParticlesOf(Busy), nullptr);

    Scene->ResetScene();
    EXPECT_EQ(ParticlesOf(Idle), nullptr);
    EXPECT_EQ(ParticlesOf(Busy), nullptr);

    Scene->CreateActorPhysics(Idle, 0, false);
    FParticlePhysicsObject* Fresh = ParticlesOf(Idle);
    ASSERT_NE(Fresh, nullptr);
    UParticleEmitter* E = Idle->EmitterList[0];
    E->Particles[1].Flags = PTF_Active;
    E->Particles[1].Size = FVector(4, 4, 4);
    EXPECT_TRUE(ParticleServices().RegisterPhysicsParticle(Idle, E, 1));
    ParticleServices().ReleasePhysicsParticle(Idle, E, 1);
    EXPECT_EQ(Fresh->NumSpheres(), 0);
}
