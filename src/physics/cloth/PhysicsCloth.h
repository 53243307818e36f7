#pragma once
// The physics object of a cloth actor: the simulated cloth writes its
// particles straight into the object's render mesh; the object attaches the
// cloth to a static body of the actor's own collision shapes (or to what it
// touches), keeps the mesh, bounds and torn vertices in step each frame, and
// lets the cloth rest while nobody has drawn it for 20 frames.

#include "core/math/Vector.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/rendermesh/PhysicsRenderMesh.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <array>
#include <cstdint>
#include <vector>

struct FClothSettings;
struct FConstraintSetup;

class FPhysicsCloth final : public FPhysicsObject
{
public:
    // Creates the SDK cloth of the descriptor (its cooked mesh set) under the
    // scene lock, the receive buffers being the render mesh's arrays; UVs:
    // the cloth source's, one per welded vertex.
    FPhysicsCloth(AActor* InActor, const physdk::ClothDesc& Desc, FPhysicsSceneWrapper* InWrapper,
                  const std::vector<std::array<float, 2>>& SourceUVs, const FClothSettings& Settings);
    ~FPhysicsCloth() override;

    FPhysicsCloth* AsOtherKind() override { return this; }
    void Update(int32_t Mode) override;
    bool IsAwake() override { return Cloth && !Cloth->IsSleeping(); }
    void SyncWithActor(int32_t) override {}
    void WakeUp(float Counter) override;
    void AddForce(const FVector&) override {}
    void SetQueryable(bool bInQueryable) override { bQueryable = bInQueryable; }
    void SetCollisionDisabled(bool) override {}
    int32_t GetBoneIndexOfShape(const physdk::Shape*) override { return -1; }
    physdk::Actor* GetSDKActor(int32_t) override { return nullptr; }
    void CollectSDKActors(std::vector<physdk::Actor*>&, int32_t) override {}
    float GetMass() override { return -1.0f; }
    float GetKineticEnergy() override { return -1.0f; }
    void ForgetSDKObjects() override;

    // Above 0 lets the next update simulate again; 0 or less rests the cloth
    // and stops the updates.
    void SetFrozen(float Value);
    // Added to the cloth's own acceleration until the next update (engine units per second squared).
    void AddAcceleration(const FVector& Acceleration);
    // Ties the cloth to its attachment body's shapes, or to whatever it
    // touches when the actor asks for that or has no attachment body; with
    // JointRecords, one joint per record to the attachment body. False
    // without a cloth.
    bool Attach(bool bToCollidingShapes = false);
    // A force of Magnitude at Point (engine units) on the particles within Radius.
    void ApplyAtPoint(float Magnitude, const FVector& Point, float Radius);
    // The vertices the last update added by tearing and their box (simulation units).
    bool GetTornBounds(int32_t& OutCount, FVector& OutMin, FVector& OutMax) const;
    // A joint between the attachment body and another actor's part (none:
    // the world); the slot index, or -1.
    int32_t AttachJoint(AActor* Other, const FConstraintSetup& Setup, int32_t Part);
    void ReleaseJoint(int32_t Index);

    physdk::Cloth* GetCloth() const { return Cloth; }
    physdk::Actor* GetAttachmentBody() const { return AttachmentBody; }
    FPhysicsRenderMesh& GetRenderMesh() { return RenderMesh; }
    const physdk::Bounds3& GetWorldBounds() const { return WorldBounds; }
    bool IsQueryable() const { return bQueryable; }
    bool IsFrozen() const { return Frozen != 0; }
    uint32_t GetFlags() const { return Flags; }
    const std::vector<physdk::Joint*>& GetJoints() const { return Joints; }

private:
    void Synchronise();

    FPhysicsRenderMesh RenderMesh;
    physdk::Cloth* Cloth = nullptr;
    physdk::Actor* AttachmentBody = nullptr;
    std::vector<physdk::Joint*> Joints;
    uint32_t NumVertices = 0, NumIndices = 0, NumParentIndices = 0;
    std::vector<uint16_t> ParentIndices;
    physdk::Bounds3 WorldBounds;
    physdk::Vec3 BaseAcceleration;
    FVector AddedAcceleration;
    uint32_t Flags = 0;
    uint8_t Frozen = 0;
    int32_t TornCount = 0;
    physdk::Bounds3 TornBounds;
    std::vector<physdk::Vec3> SavedPositions, SavedVelocities;
    uint32_t IndexBumps = 2;
    float AttachmentTearFactor = 0.0f;
    float AttachmentResponse = 0.0f;
    bool bQueryable = true;
};

// A force on one particle of a cloth, in the engine's force modes (0 to 5;
// the force is in simulation units for the rate modes 2, 4 and 5 and scaled
// by 0.01 for the others). A tearable cloth also gets the tear request.
void AddClothVertexForce(int32_t Mode, const FVector& Force, physdk::Cloth& Cloth, uint32_t Vertex);
