#pragma once
// The Engine package's skeletal mesh actor: a plain actor showing a skeletal
// mesh whose bones can be handed to its rag-doll. While the simulation
// drives it (physics type 2), a physics pose channel on slot 18 of its mesh
// instance takes the whole skeleton from the bodies; its tick steps the
// rag-doll and a hit pushes the bodies at the hit point.

#include "engine/actor/Actor.h"

class FAnimPhysicsChannel;

class ASkeletalMeshActor : public AActor
{
    MG_DECLARE_CLASS(ASkeletalMeshActor, AActor, u"SkeletalMeshActor")

public:
    ASkeletalMeshActor() = default;
    ~ASkeletalMeshActor() override;

    // The slot of the instance's channel set the pose channel takes.
    static constexpr int32_t PoseChannelSlot = 18;

    // The actor's tear-down, then its mesh instance's channels are cleared
    // and the pose channel released (objects are torn down before any goes).
    void TearDown() override;
    void AddToCollisionHash() override;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t A, int32_t B, AActor* Source) override;
    // A render copy shares the source's pose channel: it never owns one.
    void LinkDuplicate(AActor* Copy) override;

    // Installs the pose channel at full weight while the simulation drives
    // the actor; otherwise empties its bones.
    void SetupPhysicsPoseChannel();
    void ReleasePoseChannel();

    FAnimPhysicsChannel* PoseChannel = nullptr; // owned
};
