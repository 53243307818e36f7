/*
 * Builds and steps one SDK scene for a level and turns the SDK's callbacks into touch and contact
 * events between engine actors. The constructor sets up the scene, its boundary planes, the
 * default material and the collision filter. After that a step is StartSimulation followed by
 * FetchSimulationResults, paired through bSimulating. Callbacks find the engine actor in the SDK
 * actor's UserData, and a surface's material is found again through the UserData of the SDK
 * material. Stepping and destruction go through GetScene, which gives null once the SDK that made
 * the scene is gone.
 */
#include "physics/scene/PhysicsSceneWrapper.h"

#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"
#include "physics/CookedMeshStream.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsMaterial.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/particles/ParticlePhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Shared by all wrappers. At zero OnContactConstraint leaves contact impulses uncapped; a positive
// value turns the cap on.
float FPhysicsSceneWrapper::DefaultContactImpulseFactor = 0.0f;

// ---------------------------------------------------------------------------
// Materials

int32_t CombineModeOf(uint8_t Combine)
{
    // Zero and every value above 3 fall through to the minimum, so a stored 7 combines like 0.
    switch (Combine)
    {
    case 1:
        return physdk::CombineMultiply;
    case 2:
        return physdk::CombineAverage;
    case 3:
        return physdk::CombineMax;
    default:
        return physdk::CombineMin;
    }
}

void MaterialDescFromPhysicsMaterial(physdk::MaterialDesc& Desc, const FPhysicsMaterialValues& Values)
{
    Desc.DynamicFriction = Values.DynamicFriction;
    Desc.StaticFriction = Values.StaticFriction;
    Desc.Restitution = Values.Restitution;
    Desc.FrictionCombineMode = CombineModeOf(Values.FrictionCombine);
    Desc.RestitutionCombineMode = CombineModeOf(Values.RestitutionCombine);
}

// Makes a material for a surface from the given values or, without them, from the surface's own
// physics material. Index 0, the default material, is the answer for a null surface and also when
// the SDK refuses the new one.
uint16_t CreateSceneMaterial(physdk::Scene& Scene, UObject* Surface, const FPhysicsMaterialValues* Values)
{
    if (!Surface)
        return 0;
    // Declared out here because Values may point at it until the descriptor is filled.
    FPhysicsMaterialValues Own;
    if (!Values)
        if (const UPhysicsMaterial* Material = OwnPhysicsMaterial(Surface))
        {
            Own = Material->Values();
            Values = &Own;
        }
    physdk::MaterialDesc Desc;
    bool bValid = false;
    if (Values)
    {
        MaterialDescFromPhysicsMaterial(Desc, *Values);
        // The combine values as stored are what the test sees (a mapped 7 is still valid).
        bValid = Desc.DynamicFriction >= 0.0f && Desc.StaticFriction >= 0.0f && Desc.Restitution >= 0.0f &&
                 Desc.Restitution <= 1.0f;
    }
    // One bad number discards the whole set: a restitution of 1.5 gives the surface a copy of
    // material 0, and its own friction values are dropped as well.
    if (!bValid)
        if (physdk::Material* Default = Scene.GetMaterialFromIndex(0))
            Default->SaveToDesc(Desc);
    physdk::Material* Made = Scene.CreateMaterial(Desc);
    if (!Made)
        return 0;
    // FindSceneMaterialIndex matches this tag; without it each lookup would add another material
    // for the same surface.
    Made->UserData = Surface;
    return Made->GetMaterialIndex();
}

// The first call for a surface decides its material. Later calls return that index and ignore
// Values, so changed values do not reach a material that already exists. The search starts at 1
// because 0 is the default material.
uint16_t FindSceneMaterialIndex(physdk::Scene& Scene, UObject* Surface, const FPhysicsMaterialValues* Values)
{
    if (!Surface)
        return 0;
    const uint16_t Count = Scene.GetNbMaterials();
    for (uint16_t I = 1; I < Count; ++I)
        if (physdk::Material* M = Scene.GetMaterialFromIndex(I); M && M->UserData == Surface)
            return I;
    return CreateSceneMaterial(Scene, Surface, Values);
}

// Planes with outward normals in the form normal·p + D = 0. With Max.x = 5 the first is (1,0,0)
// with D = -5: a point at x = 5 gives 0, one inside at x = 3 gives -2.
void BoxFacePlanes(const physdk::Vec3& Min, const physdk::Vec3& Max, physdk::Plane Out[6])
{
    Out[0] = {physdk::Vec3(1, 0, 0), -Max.x};
    Out[1] = {physdk::Vec3(-1, 0, 0), Min.x};
    Out[2] = {physdk::Vec3(0, 1, 0), -Max.y};
    Out[3] = {physdk::Vec3(0, -1, 0), Min.y};
    Out[4] = {physdk::Vec3(0, 0, 1), -Max.z};
    Out[5] = {physdk::Vec3(0, 0, -1), Min.z};
}

// ---------------------------------------------------------------------------
// Construction

FPhysicsSceneWrapper::FPhysicsSceneWrapper(FPhysicsScene* InOwner, const std::vector<FVector>& LevelPoints)
    : CookingCache(GPhysicsManager.GetSdk(), GPhysicsManager.GetCooking()), Owner(InOwner)
{
    physdk::Sdk* Sdk = GPhysicsManager.GetSdk();
    // Remembered so that GetScene can tell this SDK from one created after it.
    SdkGeneration = GPhysicsManager.GetSdkGeneration();
    // This unlimited box stays only when there is no SDK; otherwise Bounds is started afresh
    // below.
    Bounds.Min = physdk::Vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    Bounds.Max = physdk::Vec3(FLT_MAX, FLT_MAX, FLT_MAX);
    if (!Sdk)
        return;
    physdk::SceneDesc Desc;
    Desc.Gravity = physdk::Vec3(0, 0, -9.81f);
    // The scene calls back into this object, so the wrapper must outlive it; the destructor
    // releases the scene first.
    Desc.Notify = this;
    Desc.ContactModify = this;
    Desc.TriggerReport = this;
    Desc.ContactReport = this;
    // With at most 8 steps of 1/60 s, one Simulate call covers about 0.133 s.
    Desc.MaxTimestep = 0.016666668f;
    Desc.MaxIter = 8;
    Desc.TimeStepMethod = 0;
    Desc.SimType = GPhysicsManager.UsesHardware() ? 1 : 0;
    // Works out to 0x48: 0x44 loses bit 0x4, leaving 0x40, and gains 0x8.
    Desc.Flags = (0x44u & ~0x4u) | 0x8u;
    const uint32_t Words[10] = {2, 0, 0, 8, 8, 0x100000, 1, 0x100000, 1, 0};
    std::copy(std::begin(Words), std::end(Words), Desc.ExtraWords);
    Desc.UserData = this;

    // The level's extent, widened by 21 m, bounds the scene.
    Bounds = physdk::Bounds3();
    bool bPlanes = false;
    if (!LevelPoints.empty())
    {
        for (const FVector& P : LevelPoints)
            Bounds.Include(ToSdk(P, 1.0f));
        // The factor 0.01 turns engine units into metres before the margin is added. An extent of
        // 0 to 1000 units becomes -21 to 31 m, and the planes below, 20 m further in, stand at -1
        // and 11 m.
        Bounds.Min = Bounds.Min * 0.01f - physdk::Vec3(21, 21, 21);
        Bounds.Max = Bounds.Max * 0.01f + physdk::Vec3(21, 21, 21);
        Desc.MaxBounds = &Bounds;
        bPlanes = true;
    }
    Scene = Sdk->CreateScene(Desc);
    // Scene is then null, and the step methods return without doing anything.
    if (!Scene)
        return;
    // The level keeps the descriptor's fixed 1/60 s steps. Steps cut from
    // each frame's length would make a body's path follow the frame rate: a
    // stack that stands at 60 frames a second topples on a loaded machine
    // whose frames run to the step clamp. With fixed steps the frames only
    // decide when the same steps run.

    if (bPlanes)
    {
        // One static plane per face of the level's extent plus 1 m, facing in.
        physdk::Plane Faces[6];
        BoxFacePlanes(Bounds.Min + physdk::Vec3(20, 20, 20), Bounds.Max - physdk::Vec3(20, 20, 20), Faces);
        for (const physdk::Plane& Face : Faces)
        {
            physdk::ShapeDesc Plane;
            Plane.Type = physdk::ShapePlane;
            // Only the normal is negated because the shape's plane reads normal·p = d. A face at x
            // = 11 comes as (1,0,0) with D = -11 and becomes (-1,0,0) with d = -11, which is still
            // x = 11. Negating both would put the plane at x = -11.
            Plane.PlaneNormal = -Face.Normal;
            Plane.PlaneD = Face.D;
            Plane.ShapeFlags = physdk::SF_Visualization | physdk::SF_DisableRaycasting;
            // A null surface gives index 0, so the planes use the default material whose values
            // are loaded further down.
            Plane.MaterialIndex = FindSceneMaterialIndex(*Scene, nullptr, nullptr);
            Plane.Groups = physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0};
            physdk::ActorDesc Actor;
            Actor.Shapes = {&Plane};
            Scene->CreateActor(Actor);
        }
    }

    // The default material: no "DefaultPhysMat" object is loaded by now, so the fixed values.
    physdk::MaterialDesc Default;
    MaterialDescFromPhysicsMaterial(Default, FPhysicsMaterialValues());
    // Replaces the modes that the conversion has just mapped. Surfaces with invalid values copy
    // this material, so a change here reaches them too.
    Default.FrictionCombineMode = 0;
    Default.RestitutionCombineMode = 0;
    if (physdk::Material* Zero = Scene->GetMaterialFromIndex(0))
        Zero->LoadFromDesc(Default);

    Scene->SetActorGroupPairFlags(0, 0, 0);
    Scene->SetActorGroupPairFlags(0, 1, 6);
    Scene->SetActorGroupPairFlags(1, 1, 6);
    Scene->SetFilterBool(true);
    // Xor with a zero constant leaves a shape's mask as it is, so the SwapAnd of the two shapes'
    // masks decides whether they collide.
    Scene->SetFilterConstant0(physdk::GroupsMask());
    Scene->SetFilterConstant1(physdk::GroupsMask());
    Scene->SetFilterOps(physdk::FilterXor, physdk::FilterXor, physdk::FilterSwapAnd);
}

// The stored pointer dangles once its SDK is destroyed, even if another has been created since.
// Comparing generations catches both cases, so use this rather than the member outside the
// constructor.
physdk::Scene* FPhysicsSceneWrapper::GetScene() const
{
    return GPhysicsManager.GetSdk() && GPhysicsManager.GetSdkGeneration() == SdkGeneration ? Scene : nullptr;
}

FPhysicsSceneWrapper::~FPhysicsSceneWrapper()
{
    // Whatever the owner did not release ends with the scene; the cooked
    // meshes its shapes used go after it, with the cooking cache.
    if (physdk::Scene* Alive = GetScene())
        GPhysicsManager.GetSdk()->ReleaseScene(*Alive);
    else
        CookingCache.Abandon(); // its meshes ended with their SDK
    Scene = nullptr;
}

// ---------------------------------------------------------------------------
// The step

void FPhysicsSceneWrapper::StartSimulation(float Seconds)
{
    // The local hides the member of the same name, so the code below can only use the checked
    // pointer.
    physdk::Scene* Scene = GetScene();
    // A second start before the fetch is ignored, and its Seconds are not added to the running
    // step.
    if (!Scene || bSimulating)
        return;
    Scene->Lock();
    LastStep = Seconds;
    bSimulating = true;
    Scene->Simulate(Seconds);
    Scene->FlushStream();
    Scene->Unlock();
}

bool FPhysicsSceneWrapper::FetchSimulationResults(bool bBlock)
{
    physdk::Scene* Scene = GetScene();
    // False here means that no step was running or the SDK is gone, not that a step failed.
    if (!Scene || !bSimulating)
        return false;
    Scene->Lock();
    const bool Result = Scene->FetchResults(1, bBlock);
    bSimulating = false;
    Scene->Unlock();
    return Result;
}

// Gives up the cache entries of an actor's convex and mesh shapes; other shape types are skipped.
// The caches look entries up by shape pointer, so call this while the actor still has its shapes.
// True when at least one cache held a shape.
bool FPhysicsSceneWrapper::ReleaseShapesFromCaches(physdk::Actor& Actor)
{
    bool Held = false;
    for (uint32_t I = 0; I < Actor.GetNbShapes(); ++I)
    {
        const physdk::Shape* Shape = Actor.GetShapes()[I];
        // The |= operator does not short-circuit, so every shape is released even after Held is
        // true; || would stop at the first.
        if (Shape->GetType() == physdk::ShapeConvex)
            Held |= ConvexCache.Release(Shape);
        else if (Shape->GetType() == physdk::ShapeMesh)
            Held |= MeshCache.Release(Shape);
    }
    return Held;
}

// ---------------------------------------------------------------------------
// Callbacks

namespace
{
// The cast is unchecked: an SDK actor's UserData must be an AActor or null. Callers must expect
// null.
AActor* EngineActor(const physdk::Actor* Actor)
{
    return Actor ? static_cast<AActor*>(Actor->UserData) : nullptr;
}
} // namespace

void FPhysicsSceneWrapper::OnContactNotify(physdk::ContactPair& Pair, uint32_t Events)
{
    AActor* A = EngineActor(Pair.Actors[0]);
    AActor* B = EngineActor(Pair.Actors[1]);
    // Drops contacts between two bodies of one actor, and pairs where neither side has an engine
    // actor.
    if (A == B)
        return;
    FPhysicsContact Contact;
    if (!Pair.ShapePairs.empty() && !Pair.ShapePairs[0].Patches.empty())
    {
        // Only the first point of the first patch is reported, however many the pair has. Without
        // patches the contact keeps its default point and normal.
        const physdk::ContactPatch& Patch = Pair.ShapePairs[0].Patches[0];
        // A direction has no length unit, so it is copied as it is, while the point goes through
        // FromSdk.
        Contact.Normal = FVector(Patch.Normal.x, Patch.Normal.y, Patch.Normal.z);
        if (!Patch.Points.empty())
            Contact.Point = FromSdk(Patch.Points[0].Position);
    }
    Contact.ActorA = A;
    Contact.ActorB = B;
    ULevel* Level = Owner ? Owner->GetLevel() : nullptr;
    // Start is tested first: if both bits are set, the end of the touch is not handled in this
    // call.
    if (Events & physdk::PF_NotifyOnStartTouch)
    {
        // A particle's sphere keeps its touch for the particle system, the
        // normal turned towards the particle (the stream's normal points
        // from the first actor to the second). Only the actor's particle
        // object knows which of its shapes are particle spheres: an emitter
        // may touch with a body of another kind.
        if (!Pair.ShapePairs.empty())
            for (int32_t Side = 0; Side < 2; ++Side)
            {
                physdk::Shape* Sphere = Pair.ShapePairs[0].Shapes[Side];
                FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Side == 0 ? A : B);
                if (FParticlePhysicsObject* Particles = Object ? Object->AsParticles() : nullptr; Sphere && Particles)
                    Particles->RecordContact(*Sphere, Contact.Point, Side == 0 ? Contact.Normal * -1.0f : Contact.Normal);
            }
        if (A && B)
        {
            if (AActor::BeginTouch(A, B))
                AActor::BeginTouch(B, A);
            if (AActor::BeginTouch(B, A))
                AActor::BeginTouch(A, B);
        }
        // Sent even when one side has no engine actor, so the receiver must accept a null ActorA
        // or ActorB.
        if (Level)
            Level->NotifyPhysicsContact(Contact);
    }
    else if (Events & physdk::PF_NotifyOnEndTouch)
    {
        if (A && B)
        {
            AActor::EndTouch(A, B, 0);
            AActor::EndTouch(B, A, 0);
        }
    }
}

// Touches run one way here, with the trigger as the first actor, whereas contacts are passed on in
// both directions.
void FPhysicsSceneWrapper::OnTrigger(physdk::Shape& TriggerShape, physdk::Shape& OtherShape, uint32_t Status)
{
    AActor* Trigger = EngineActor(&TriggerShape.GetActor());
    AActor* Other = EngineActor(&OtherShape.GetActor());
    if (!Trigger || !Other)
        return;
    if (Status & physdk::TriggerEnter)
        AActor::BeginTouch(Trigger, Other);
    else if (Status & physdk::TriggerLeave)
        AActor::EndTouch(Trigger, Other, 0);
}

bool FPhysicsSceneWrapper::OnJointBreak(float, void*)
{
    return false;
}

void FPhysicsSceneWrapper::OnWake(physdk::Actor** Actors, uint32_t Count)
{
    for (uint32_t I = 0; I < Count; ++I)
    {
        physdk::Actor* Sdk = Actors[I];
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(EngineActor(Sdk));
        FBodyPhysicsObject* Body = Object ? Object->AsBody() : nullptr;
        // An actor without a body object gets default settings and so usually ends in the last
        // branch below.
        const FBodySettings Settings = Body ? Body->GetSettings() : FBodySettings();
        // Tested before the kinematic flag, so a kinematic body marked never to sleep also gets
        // the unlimited counter.
        if (Settings.BodyFlags & BodyFlag_NeverSleep)
            Sdk->WakeUp(FLT_MAX);
        else if (Sdk->GetBodyFlags() & physdk::BF_Kinematic)
            Sdk->WakeUp(7.0f);
        else
            Sdk->WakeUp(Settings.WakeUpCounter);
        if (Body)
            Body->RestartSleepTimer();
    }
}

void FPhysicsSceneWrapper::OnSleep(physdk::Actor**, uint32_t)
{
}

bool FPhysicsSceneWrapper::OnContactConstraint(uint32_t& ChangeFlags, const physdk::Shape* Shape0,
                                               const physdk::Shape* Shape1, uint32_t, uint32_t,
                                               physdk::ContactModifyData& Data)
{
    if (!Shape0 || !Shape1)
        return true;
    physdk::Actor& A0 = Shape0->GetActor();
    physdk::Actor& A1 = Shape1->GetActor();
    // The cap needs two masses, so pairs with a static side are left unchanged.
    if (!A0.IsDynamic() || !A1.IsDynamic())
        return true;
    // The impulse factor: the engine's default (actors carry none of their own yet).
    const float K = DefaultContactImpulseFactor;
    if (K > 0.0f)
    {
        // The geometric mean of the masses scales the cap: masses 4 and 9 with a factor of 2 give
        // sqrt(36) * 2 = 12. The flag set next tells the SDK that MaxImpulse was changed.
        Data.MaxImpulse = std::sqrt(A1.GetMass() * A0.GetMass()) * K;
        ChangeFlags |= physdk::CM_MaxImpulse;
    }
    return true;
}
