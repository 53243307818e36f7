#pragma once
// The physics object of an emitter actor whose particles ask for physics:
// each such particle gets a small sphere of its own in the scene while it
// lives; the particle system reads the spheres' positions back each frame,
// and a sphere's first touch leaves its contact in the particle's body.

#include "physics/bodies/PhysicsObject.h"

#include <cstdint>
#include <map>
#include <vector>

class AEmitter;
class UParticleEmitter;
struct FParticle;

// The physics type that gives an emitter actor its particle spheres.
inline constexpr uint8_t PT_ParticlePhysics = 10;

struct FParticleBody
{
    FVector ContactLocation; // the contact point pushed out by the particle's size
    FVector ContactNormal;   // towards the particle
    // The particle the sphere belongs to: its emitter and slot (the emitter's
    // particle array may move, so the record is looked up when needed).
    UParticleEmitter* Emitter = nullptr;
    int32_t Slot = -1;
    physdk::Actor* Actor = nullptr; // none: the slot has no sphere

    // The particle record, or none when the slot is empty or out of range.
    FParticle* Particle() const;
};

class FParticlePhysicsObject final : public FPhysicsObject
{
public:
    FParticlePhysicsObject(AEmitter* Owner, FPhysicsSceneWrapper* Wrapper);
    ~FParticlePhysicsObject() override;

    FParticlePhysicsObject* AsParticles() override { return this; }
    void SyncWithActor(int32_t) override {}
    void WakeUp(float Counter) override;
    void AddForce(const FVector& Force) override;
    void SetQueryable(bool bQueryable) override;
    void SetCollisionDisabled(bool) override {}
    int32_t GetBoneIndexOfShape(const physdk::Shape*) override { return -1; }
    physdk::Actor* GetSDKActor(int32_t) override { return nullptr; }
    void CollectSDKActors(std::vector<physdk::Actor*>&, int32_t) override {}
    float GetMass() override;
    float GetKineticEnergy() override;
    void ForgetSDKObjects() override;

    // One position per slot (engine units): a sphere's, or zero without one.
    bool GetParticlePositions(UParticleEmitter* Emitter, std::vector<FVector>& Out) const;
    // A sphere for the slot's particle (the slot's old sphere released first);
    // false for a slot the emitter did not have when the object was made or
    // a sphere the scene refused.
    bool CreateParticleBody(UParticleEmitter* Emitter, int32_t Slot, const FParticle& Particle);
    bool ReleaseParticleBody(UParticleEmitter* Emitter, int32_t Slot);
    // None for an unknown emitter or a slot out of range.
    FParticleBody* GetParticleBody(UParticleEmitter* Emitter, int32_t Slot);
    int32_t NumSlots(UParticleEmitter* Emitter) const;

    // The live spheres, the lowest of them (engine units; 0 without any)
    // and the touches recorded since the object was made.
    int32_t NumSpheres() const;
    float LowestSphereZ() const;
    int32_t NumContacts() const { return Contacts; }

    // Records a touch of one of this object's spheres: the contact point
    // pushed out along the normal by the particle's size, and the particle's
    // contact flag. False for a shape that is not one of its live spheres
    // (the shape's user data is trusted only once it is found among them).
    bool RecordContact(const physdk::Shape& Sphere, const FVector& Point, const FVector& Normal);

private:
    // Leaves the wrapper's list of objects it must find at the scene's end.
    void LeaveWrapperList();
    template <typename Fn> void ForEachSphere(Fn&& Each) const;
    void ReleaseBody(FParticleBody& Body);
    // The body the shape belongs to, or none.
    FParticleBody* BodyOfShape(const physdk::Shape& Sphere);

    std::map<UParticleEmitter*, std::vector<FParticleBody>> EmitterBodies;
    int32_t Contacts = 0;
};
