/*
 * Connects the engine's physics interface to the physics manager, the simulation thread and the
 * scene of each level. A level needs its collision hash first, then a scene placed in that hash,
 * and the play stages then fill the scene with the level's body and the actors' bodies. Each
 * simulation step is begun, waited for and then copied to the actors. Calls about one actor find
 * its physics object through the actor and do nothing when there is none. Installing also sets
 * global hooks for drawing, ragdoll joints and actor descriptions, which uninstalling clears.
 */
#include "physics/PhysicsServices.h"
#include "physics/light/LightLevel.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/maps/LevelCommandTable.h"
#include "engine/render/PhysicsMeshSource.h"
#include "core/String.h"
#include "physics/PhysicsManager.h"
#include "physics/actors/VisualRope.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/cloth/PhysicsCloth.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "physics/particles/ParticlePhysicsObject.h"
#include "physics/softbody/SoftBody.h"
#include "physics/softbody/SoftBodyActor.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/rendermesh/PhysicsRenderMesh.h"
#include "physics/rope/RopePhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/SimulationThread.h"

FPhysicsScene* GetLevelPhysicsScene(ULevel* Level)
{
    // The cast gives null for a null hash and for a collision hash of another class, so such a
    // level simply has no scene.
    auto* Collision = Level ? dynamic_cast<FLevelCollision*>(Level->CollisionHash) : nullptr;
    return Collision ? Collision->GetScene() : nullptr;
}

namespace
{
class FPhysicsServicesImpl final : public FPhysicsServices
{
public:
    void StartSystem(int32_t, float SleepLinear, float SleepAngular, float Bounce) override
    {
        // The first argument is not used, and parameters not set here keep the defaults of
        // FPhysicsManagerParams.
        FPhysicsManagerParams Params;
        Params.SleepLinearVelocity = SleepLinear;
        Params.SleepAngularVelocity = SleepAngular;
        Params.BounceThreshold = Bounce;
        GPhysicsManager.Init(Params);
    }
    void ShutdownSystem() override { GPhysicsManager.Release(); }
    void StartSimulationThread() override { GetPhysicsSimulationThread().Start(); }
    void StopSimulationThread() override { GetPhysicsSimulationThread().StopAndWait(true); }
    void StartSimulationStep(double Seconds) override { GetPhysicsSimulationThread().BeginStep(Seconds); }
    void WaitForSimulationStep() override
    {
        // The wait has to come first: the bodies are copied to the actors only once the simulation
        // thread has finished moving them. Without a scene on the thread there is nothing to copy.
        GetPhysicsSimulationThread().WaitForStep();
        if (FPhysicsScene* Scene = GetPhysicsSimulationThread().GetScene())
            Scene->SyncActorBodies();
    }
    FCollisionHash* CreateCollisionHash(ULevel* Level) override { return new FLevelCollision(Level); }
    void CreateLevelScene(ULevel* Level) override
    {
        auto* Collision = Level ? dynamic_cast<FLevelCollision*>(Level->CollisionHash) : nullptr;
        // StartSystem must have brought up the SDK before this. Otherwise the level stays without
        // a scene, and later calls that look for one return early.
        if (!Collision || !GPhysicsManager.GetSdk())
            return;
        std::unique_ptr<FPhysicsScene> Scene(GPhysicsManager.CreateLevelPhysics(Level));
        if (!Scene)
            return;
        // The reset happens while the scene is still held here, before the collision object takes
        // ownership and makes it visible to GetLevelPhysicsScene.
        Scene->ResetScene();
        Collision->SetScene(std::move(Scene));
    }
    void BeginPlayStage(ULevel* Level, int32_t Stage) override
    {
        // Before the actors begin play the level's geometry becomes a body.
        FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
        if (!Scene)
            return;
        // Stages other than 1 and 2 do nothing. Stage 1 must precede stage 2 if the actors' bodies
        // are to find the level's body already in place.
        if (Stage == 1)
            Scene->CreateLevelBody();
        // Between "PreBeginPlay" and "BeginPlay" the level's actors get their bodies.
        if (Stage == 2)
            for (AActor* Actor : Level->Actors.Lists[ActorList_All].Actors)
                if (Actor && !Actor->IsBeingDeleted() && Actor->PhysicsType != PT_None && !Cast<ALevelInfo>(Actor))
                    Scene->CreateActorPhysics(Actor, 0, false);
    }
    void RefreshLevelScene(ULevel*) override {}
    void SetSimulationLevel(ULevel* Level) override
    {
        // A null level, or one without a scene, leaves the thread with no scene.
        GetPhysicsSimulationThread().SetScene(GetLevelPhysicsScene(Level));
    }
    void ReleaseActorBody(AActor* Actor) override
    {
        // Only the actor the body was made for releases it (a duplicate of
        // an actor carries the same pointer).
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        if (!Object || Object->GetActor() != Actor)
            return;
        // Only a live level's scene still holds the body (a level torn down
        // first has already let its actors' bodies go).
        ULevel* Level = ULevel::IsLive(Actor->OwningLevel) ? Actor->OwningLevel : nullptr;
        if (FPhysicsScene* Scene = GetLevelPhysicsScene(Level))
            Scene->ReleaseActorPhysics(Actor);
    }
    void WakeActorBody(AActor* Actor) override
    {
        if (FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor))
        {
            // A rigid body wakes with the counter from its own settings, a ragdoll with the one
            // from the actor's settings. Other kinds of physics object are left alone.
            if (FBodyPhysicsObject* Body = Object->AsBody())
                Body->WakeUp(Body->GetSettings().WakeUpCounter);
            else if (FSkeletalPhysicsObject* Ragdoll = Object->AsSkeletal())
                Ragdoll->WakeUp(Actor->BodySettings.WakeUpCounter);
        }
    }
    void AddActorImpulse(AActor* Actor, const FVector& Impulse) override
    {
        if (FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor))
        {
            // An impulse changes the velocity at once instead of acting over time. Only rigid
            // bodies and ragdolls take it; ropes held as another kind, cloths and particles ignore
            // it.
            if (FBodyPhysicsObject* Body = Object->AsBody())
                Body->AddForceInMode(Impulse, physdk::Impulse, false);
            else if (FSkeletalPhysicsObject* Ragdoll = Object->AsSkeletal())
                Ragdoll->AddBodyForce(Impulse, physdk::Impulse, 0, -1);
        }
    }

    void InitActorPhysics(AActor* Actor) override
    {
        if (!Actor)
            return;
        // IsLive is asked before the level is followed, since an actor may outlast its level. A
        // failed test gives a null level, hence no scene, and nothing is created.
        ULevel* Level = ULevel::IsLive(Actor->OwningLevel) ? Actor->OwningLevel : nullptr;
        if (FPhysicsScene* Scene = GetLevelPhysicsScene(Level))
            Scene->CreateActorPhysics(Actor, 0, false);
    }
    void SetActorBodyPose(AActor* Actor) override
    {
        // The actor must be the one the body was made for; otherwise a duplicate sharing the
        // pointer would move the original's body to its own place.
        if (FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor))
            if (Object->GetActor() == Actor)
                Object->SyncWithActor(1);
    }
    // A sum of 0.35 is returned as 35. The result is not capped, so several strong lights can give
    // more than 100.
    float LightLevelAt(const FVector& Point, AActor* Viewer) override
    {
        // The sum counts a full white light of brightness 1 as 1; callers
        // read percent (the pawn's light meter, the AI's senses).
        return 100.0f * ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true);
    }

    FPhysicsServices* Previous = nullptr;
    bool Installed = false;
};

FPhysicsServicesImpl Services;

// The mesh the renderer draws for a rope or cloth actor: a drawn-only
// rope's own tube, a simulated rope's tube, a cloth's mesh.
FPhysicsMeshSource* QueryActorRenderMesh(AActor* Actor)
{
    // Asked before any physics object is looked up, because a drawn-only rope holds its tube
    // itself.
    if (auto* Visual = Cast<AVisualRope>(Actor))
        return Visual->GetGeometry();
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
    // A duplicate that carries the original's pointer gets no mesh from here.
    if (!Object || Object->GetActor() != Actor)
        return nullptr;
    if (FRopePhysicsObject* Rope = Object->AsRope())
        return Rope->GetGeometry();
    if (FPhysicsCloth* Cloth = Object->AsOtherKind())
        return &Cloth->GetRenderMesh();
    return nullptr;
}

// A soft body: its particles, the lowest of them and the farthest any moved
// in its last step (near zero once it has settled). A particle emitter with
// spheres: how many live, the lowest, and the touches they recorded.
bool DescribePhysicsActor(AActor& Actor, FString& Out)
{
    if (auto* Soft = Cast<AESoftBodyActor>(&Actor); Soft && Soft->SoftBody)
    {
        float Lowest = 0.0f;
        float Moved = 0.0f;
        const TArray<FSBParticle>& Particles = Soft->SoftBody->Particles;
        for (int32_t I = 0; I < Particles.Num(); ++I)
        {
            const FSBParticle& P = Particles[I];
            // The first particle sets the starting value. Heights of 120 and 90 then give 90,
            // where a plain minimum with the initial 0 would report 0. With no particles both
            // figures stay 0.
            Lowest = I == 0 ? P.Position.Z : std::min(Lowest, P.Position.Z);
            Moved = std::max(Moved, (P.Position - P.OldPosition).Length());
        }
        Out = FString::FromFormat(u"softbody %i particles lowest %.1f step %.3f", Particles.Num(), Lowest, Moved);
        return true;
    }
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(&Actor);
    if (FParticlePhysicsObject* Particles = Object ? Object->AsParticles() : nullptr)
    {
        // Live particles are counted over the emitter's streams, with null streams adding nothing.
        // This is separate from the sphere count, as a live particle need not have a sphere.
        int32_t Live = 0;
        if (auto* Emitter = Cast<AEmitter>(&Actor))
            for (UParticleEmitter* Stream : Emitter->EmitterList)
                Live += Stream ? Stream->CountActiveParticles() : 0;
        Out = FString::FromFormat(u"spheres %i lowest %.1f touches %i live %i", Particles->NumSpheres(),
                                  Particles->LowestSphereZ(), Particles->NumContacts(), Live);
        return true;
    }
    // Out has not been written on this path, so the caller must check the result before using it.
    return false;
}
} // namespace

void InstallPhysicsServices()
{
    // Installing twice would make the services their own Previous and lose the ones to restore.
    if (Services.Installed)
        return;
    Services.Previous = GEngineServices.Physics;
    GEngineServices.Physics = &Services;
    Services.Installed = true;
    InstallSkeletalPhysicsHook();
    GLevelRagdollJointCommand = &ExecLevelRagdollJoints;
    GActorRenderMeshQuery = &QueryActorRenderMesh;
    GActorSoftBodyDraw = &DrawSoftBodyActor;
    GLevelPhysicsActorDetail = &DescribePhysicsActor;
}

void UninstallPhysicsServices()
{
    if (!Services.Installed)
        return;
    // Only the services pointer returns to its earlier value; the hooks below become null,
    // whatever they held before installation.
    GEngineServices.Physics = Services.Previous;
    Services.Previous = nullptr;
    Services.Installed = false;
    GSkeletalPhysicsHook = nullptr;
    GLevelRagdollJointCommand = nullptr;
    GActorRenderMeshQuery = nullptr;
    GActorSoftBodyDraw = nullptr;
    GLevelPhysicsActorDetail = nullptr;
}
