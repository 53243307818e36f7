/*
 * Gives particles of an emitter actor their own physics spheres, kept in one table of slots per
 * emitter. The tables are sized once in the constructor, and each sphere's shape points back at
 * its slot record, which is how a contact reported on a shape finds its particle.
 * CreateParticleBody fills a slot and ReleaseParticleBody empties it, while the calls on the whole
 * object visit only occupied slots. The scene wrapper also lists the object by raw pointer, so
 * destruction and ForgetSDKObjects both take it off that list.
 */
#include "physics/particles/ParticlePhysicsObject.h"

#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "physics/PhysicsManager.h"
#include "physics/bodies/ActorForces.h"
#include "physics/bodies/PrimitiveShapes.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <cstdint>

FParticle* FParticleBody::Particle() const
{
    // The slot is checked against the emitter's current particle array, whose length can differ
    // from the table made at construction. The result points into that array, so it should be used
    // at once and not stored.
    if (!Actor || !Emitter || Slot < 0 || Slot >= Emitter->Particles.Num())
        return nullptr;
    return &Emitter->Particles[Slot];
}

FParticlePhysicsObject::FParticlePhysicsObject(AEmitter* Owner, FPhysicsSceneWrapper* Wrapper)
    : FPhysicsObject(Owner, Wrapper, 0)
{
    if (Wrapper)
        Wrapper->LooseObjects.push_back(this);
    if (!Owner)
        return;
    for (UParticleEmitter* Emitter : Owner->EmitterList)
        if (Emitter)
        {
            std::vector<FParticleBody>& Slots = EmitterBodies[Emitter];
            // A negative capacity is raised to 0 first, since the cast to size_t would turn it
            // into a huge count. The table must not grow afterwards: shapes hold the addresses of
            // its elements, and a reallocation would leave them dangling.
            Slots.assign(size_t(std::max(Emitter->ParticleCapacity, 0)), FParticleBody());
        }
}

FParticlePhysicsObject::~FParticlePhysicsObject()
{
    // Done before the scene check, so the wrapper loses its pointer to this object even when there
    // is no scene left.
    LeaveWrapperList();
    physdk::Scene* Scene = SceneWrapper ? SceneWrapper->GetScene() : nullptr;
    if (!Scene)
        return;
    FSceneLock Lock(SceneWrapper);
    for (auto& Entry : EmitterBodies)
        for (FParticleBody& Body : Entry.second)
            if (Body.Actor)
            {
                if (Actor && Actor->msPhysics.PhysicsObject == this)
                    Actor->msPhysics.PhysicsObject = nullptr;
                Body.Actor->UserData = nullptr;
                ReleaseBody(Body);
            }
}

// Callers hold the scene lock. The record is reset even without a scene, but its contact fields
// stay until the slot is filled again.
void FParticlePhysicsObject::ReleaseBody(FParticleBody& Body)
{
    if (Body.Actor && SceneWrapper && SceneWrapper->GetScene())
    {
        // The shapes belong to the actor and go with it, so the caches have to let go of them
        // before the actor is released.
        SceneWrapper->ReleaseShapesFromCaches(*Body.Actor);
        SceneWrapper->GetScene()->ReleaseActor(*Body.Actor);
    }
    Body.Actor = nullptr;
    Body.Emitter = nullptr;
    Body.Slot = -1;
}

void FParticlePhysicsObject::LeaveWrapperList()
{
    if (!SceneWrapper)
        return;
    std::vector<FPhysicsObject*>& Loose = SceneWrapper->LooseObjects;
    // Does nothing when the object is not in the list. Erasing shifts the entries behind it, so
    // code that walks LooseObjects must not keep iterators across a call that ends up here.
    Loose.erase(std::remove(Loose.begin(), Loose.end(), static_cast<FPhysicsObject*>(this)), Loose.end());
}

void FParticlePhysicsObject::ForgetSDKObjects()
{
    // Must run before SceneWrapper is cleared, because LeaveWrapperList returns early without one.
    // The SDK actors are not released here; only the records of them are dropped, so the
    // destructor later finds nothing to release.
    LeaveWrapperList();
    SceneWrapper = nullptr;
    EmitterBodies.clear();
}

// Takes no lock itself; callers that change the spheres take it first.
template <typename Fn> void FParticlePhysicsObject::ForEachSphere(Fn&& Each) const
{
    for (const auto& Entry : EmitterBodies)
        for (const FParticleBody& Body : Entry.second)
            if (Body.Actor)
                Each(*Body.Actor);
}

void FParticlePhysicsObject::WakeUp(float Counter)
{
    FSceneLock Lock(SceneWrapper);
    ForEachSphere([Counter](physdk::Actor& Sphere) {
        // A counter of zero or less puts the spheres to sleep.
        if (Counter > 0.0f)
            Sphere.WakeUp(Counter);
        else
            Sphere.PutToSleep();
    });
}

void FParticlePhysicsObject::AddForce(const FVector& Force)
{
    FSceneLock Lock(SceneWrapper);
    ForEachSphere([&Force](physdk::Actor& Sphere) {
        // Each dynamic sphere receives the full force, not a share of it, so the total grows with
        // the number of spheres.
        if (Sphere.IsDynamic() && !(Sphere.GetBodyFlags() & physdk::BF_Kinematic))
            Sphere.AddForce(physdk::Vec3(Force.X, Force.Y, Force.Z), physdk::Force);
    });
}

void FParticlePhysicsObject::SetQueryable(bool bQueryable)
{
    FSceneLock Lock(SceneWrapper);
    // Affects only the spheres that exist at the time of the call.
    ForEachSphere([bQueryable](physdk::Actor& Sphere) { SetShapesRaycastable(Sphere, bQueryable); });
}

float FParticlePhysicsObject::GetMass()
{
    float Sum = 0.0f;
    ForEachSphere([&Sum](physdk::Actor& Sphere) { Sum += Sphere.GetMass(); });
    return Sum;
}

float FParticlePhysicsObject::GetKineticEnergy()
{
    float Sum = 0.0f;
    ForEachSphere([&Sum](physdk::Actor& Sphere) { Sum += Sphere.ComputeKineticEnergy(); });
    return Sum;
}

int32_t FParticlePhysicsObject::NumSlots(UParticleEmitter* Emitter) const
{
    const auto Found = EmitterBodies.find(Emitter);
    return Found == EmitterBodies.end() ? 0 : int32_t(Found->second.size());
}

FParticleBody* FParticlePhysicsObject::GetParticleBody(UParticleEmitter* Emitter, int32_t Slot)
{
    const auto Found = EmitterBodies.find(Emitter);
    if (Found == EmitterBodies.end() || Slot < 0 || Slot >= int32_t(Found->second.size()))
        return nullptr;
    // The record may have no sphere. Its address holds until ForgetSDKObjects or destruction, as
    // the table is not resized.
    return &Found->second[size_t(Slot)];
}

bool FParticlePhysicsObject::GetParticlePositions(UParticleEmitter* Emitter, std::vector<FVector>& Out) const
{
    Out.clear();
    const auto Found = EmitterBodies.find(Emitter);
    // An unknown emitter gives an empty list and still returns true, so the caller has to look at
    // the size of Out.
    if (Found == EmitterBodies.end())
        return true;
    Out.resize(Found->second.size(), FVector(0, 0, 0));
    for (size_t I = 0; I < Found->second.size(); ++I)
        if (const physdk::Actor* Sphere = Found->second[I].Actor)
            Out[I] = FromSdk(Sphere->GetGlobalPose().t);
    return true;
}

bool FParticlePhysicsObject::CreateParticleBody(UParticleEmitter* Emitter, int32_t Slot, const FParticle& Particle)
{
    physdk::Scene* Scene = SceneWrapper ? SceneWrapper->GetScene() : nullptr;
    // Slots were made with the object; an index outside them is refused.
    FParticleBody* Body = GetParticleBody(Emitter, Slot);
    if (!Scene || !Body || !Actor)
        return false;
    FSceneLock Lock(SceneWrapper);
    // The old sphere goes first, so a slot does not own two. If a later step fails, the slot is
    // left empty rather than with its former sphere.
    if (Body->Actor)
        ReleaseBody(*Body);

    physdk::ShapeDesc Sphere;
    Sphere.Type = physdk::ShapeSphere;
    // Engine units scaled to the scene's: a Size.X of 50 gives a radius of 0.5.
    Sphere.Radius = Particle.Size.X * 0.01f;
    Sphere.ShapeFlags = physdk::SF_Visualization | physdk::SF_DisableRaycasting;
    // BodyOfShape depends on this pointer to the slot record. The SDK actor's own user data is the
    // emitter actor instead.
    Sphere.UserData = Body;
    if (!Sphere.IsValid())
        return false;
    const FBodySettings& Settings = Actor->BodySettings;
    if (Settings.BodyFlags & (0x800u | 0x1000u))
        Sphere.Skeleton = GPhysicsManager.GetCCDSkeleton(Sphere, false);
    ApplyShapeMaterialAndGroups(Scene, Sphere, Actor->GetMaterial(), &Actor->PhysicsGroups, Actor->GetMaterial(), true,
                                false, true);
    ApplySkinWidth(Sphere, Actor->PhysicsGroups.Skin);
    ComputeShapeDensity(Scene, Sphere, Actor->PhysicsGroups.Skin <= 0.0f);

    physdk::BodyDesc BodyDesc = BodyDescFromSettings(Settings);
    // The threshold follows the sphere's own radius, so it differs between particles of different
    // size.
    BodyDesc.CcdMotionThreshold = Sphere.Radius;
    BodyDesc.LinearVelocity = ToSdk(Particle.Velocity);

    physdk::ActorDesc Desc;
    Desc.GlobalPose.t = ToSdk(Particle.Location);
    // Desc only points at BodyDesc and Sphere on the stack, so both must stay alive until
    // CreateActor has returned.
    Desc.Body = &BodyDesc;
    Desc.Density = 1000.0f;
    const uint32_t Flags = Actor->PhysicsGroups.Flags;
    if (Flags & CGF_ActorFlag2)
        Desc.Flags |= physdk::AF_DisableResponse;
    if (Flags & CGF_KinematicFlag)
        Desc.Flags |= physdk::AF_ContactModification;
    Desc.Group = 1;
    Desc.UserData = Actor;
    Desc.Shapes.push_back(&Sphere);
    Body->Actor = Scene->CreateActor(Desc);
    if (!Body->Actor)
        return false;
    // Filled in only after the scene has accepted the sphere. The contact is zeroed so that a new
    // particle does not inherit the touch of the slot's previous one.
    Body->Emitter = Emitter;
    Body->Slot = Slot;
    Body->ContactLocation = Body->ContactNormal = FVector(0, 0, 0);
    return true;
}

bool FParticlePhysicsObject::ReleaseParticleBody(UParticleEmitter* Emitter, int32_t Slot)
{
    // The game thread kills particles while the simulation thread may be
    // stepping the scene and reading its actors: release under the scene's lock.
    FSceneLock Lock(SceneWrapper);
    FParticleBody* Body = GetParticleBody(Emitter, Slot);
    // An empty slot returns false, so releasing twice does nothing the second time.
    if (!Body || !Body->Actor)
        return false;
    ReleaseBody(*Body);
    return true;
}

FParticleBody* FParticlePhysicsObject::BodyOfShape(const physdk::Shape& Sphere)
{
    // The sphere's user data names its slot; it counts only when it lies
    // within one of this object's slot lists and that slot holds this very
    // shape's actor.
    const auto Claimed = reinterpret_cast<uintptr_t>(Sphere.UserData);
    if (!Claimed)
        return nullptr;
    for (auto& Entry : EmitterBodies)
    {
        std::vector<FParticleBody>& Slots = Entry.second;
        const auto First = reinterpret_cast<uintptr_t>(Slots.data());
        // Compared as integers because the pointer may belong to no table here. If Claimed is
        // below First the subtraction wraps, and the test below rejects it. If a record took 48
        // bytes, an offset of 96 would name slot 2, while 100 would be refused as falling inside a
        // record.
        const uintptr_t Offset = Claimed - First;
        if (Slots.empty() || Claimed < First || Offset % sizeof(FParticleBody) != 0 ||
            Offset / sizeof(FParticleBody) >= Slots.size())
            continue;
        FParticleBody& Body = Slots[Offset / sizeof(FParticleBody)];
        // The slot may have been emptied or given another sphere since, so the actor has to match
        // as well.
        return Body.Actor == &Sphere.GetActor() ? &Body : nullptr;
    }
    return nullptr;
}

bool FParticlePhysicsObject::RecordContact(const physdk::Shape& Sphere, const FVector& Point, const FVector& Normal)
{
    FParticleBody* Body = BodyOfShape(Sphere);
    FParticle* Particle = Body ? Body->Particle() : nullptr;
    if (!Particle)
        return false;
    Body->ContactNormal = Normal;
    // With a contact at Z 0, an upward normal and Size.X 5, the stored location is at Z 5. Size.X
    // is used unscaled here because the point is in engine units.
    Body->ContactLocation = Point + Normal * Particle->Size.X;
    Particle->Flags |= PTF_PhysicsContact;
    // Counts every recorded touch, including repeated ones by the same sphere; releasing a sphere
    // does not lower it.
    ++Contacts;
    return true;
}

int32_t FParticlePhysicsObject::NumSpheres() const
{
    int32_t Count = 0;
    ForEachSphere([&Count](physdk::Actor&) { ++Count; });
    return Count;
}

float FParticlePhysicsObject::LowestSphereZ() const
{
    float Lowest = 0.0f;
    bool Any = false;
    ForEachSphere(
        [&](physdk::Actor& Sphere)
        {
            const float Z = FromSdk(Sphere.GetGlobalPose().t).Z;
            // The first sphere sets the value outright. Starting the minimum from 0 would report 0
            // for spheres at 30 and 50 instead of 30.
            Lowest = Any ? std::min(Lowest, Z) : Z;
            Any = true;
        });
    return Lowest;
}
