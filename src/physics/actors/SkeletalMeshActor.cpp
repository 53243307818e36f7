/*
 * Manages the physics pose channel of a skeletal mesh actor and passes ticks and hits to its
 * physics object. The channel is set up when the actor enters the collision hash, and it is
 * installed only for a simulated actor drawn as a mesh. The actor owns the channel while the mesh
 * instance's set merely refers to it, so the set must be cleared before the channel is deleted.
 */
#include "physics/actors/SkeletalMeshActor.h"

#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "engine/collision/CheckHit.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

#include <climits>

MG_IMPLEMENT_CLASS(ASkeletalMeshActor)

namespace
{
USkeletalMeshInstance* SkeletalInstanceOf(AActor& Actor)
{
    auto* Mesh = Cast<USkeletalMesh>(Actor.GetMesh());
    return Mesh ? Cast<USkeletalMeshInstance>(UMesh::GetInstanceForActor(Mesh, &Actor)) : nullptr;
}
} // namespace

// After a normal teardown the pointer is already null and the delete does nothing.
ASkeletalMeshActor::~ASkeletalMeshActor()
{
    // Torn down first (the instance no longer holds the channel).
    delete PoseChannel;
    PoseChannel = nullptr;
}

void ASkeletalMeshActor::TearDown()
{
    AActor::TearDown();
    ReleasePoseChannel();
}

void ASkeletalMeshActor::ReleasePoseChannel()
{
    if (!PoseChannel)
        return;
    // The channel may be in the instance's set: take it out first.
    if (auto* Instance = Cast<USkeletalMeshInstance>(GetMeshInstance()); Instance && Instance->RootNode)
        Instance->RootNode->Clear();
    delete PoseChannel;
    PoseChannel = nullptr;
}

void ASkeletalMeshActor::LinkDuplicate(AActor* Copy)
{
    AActor::LinkDuplicate(Copy);
    // The copy may carry the same channel pointer. Left in place, both actors would delete one
    // channel. The test against this keeps an actor from dropping its own.
    if (auto* Other = dynamic_cast<ASkeletalMeshActor*>(Copy); Other && Other != this)
        Other->PoseChannel = nullptr;
}

void ASkeletalMeshActor::AddToCollisionHash()
{
    AActor::AddToCollisionHash();
    SetupPhysicsPoseChannel();
}

void ASkeletalMeshActor::SetupPhysicsPoseChannel()
{
    auto* Instance = Cast<USkeletalMeshInstance>(GetMeshInstance());
    // An actor drawn as a mesh may have no instance set yet; it is then fetched through the mesh.
    if (!Instance && GetDrawType() == DT_Mesh)
        Instance = SkeletalInstanceOf(*this);
    if (!Instance || !Instance->RootNode)
        return;
    FAnimChannels* Set = Instance->RootNode;
    // Repeated setup starts from an empty set. A channel from an earlier call is kept for reuse,
    // but its bone marks are dropped so that they cannot carry over to another mesh.
    Set->Clear();
    if (PoseChannel)
        PoseChannel->PhysicsBones.Empty();
    auto* Mesh = Cast<USkeletalMesh>(GetMesh());
    if (GetDrawType() != DT_Mesh || !Mesh)
        return;
    if (!PoseChannel)
    {
        // Weight and target weight are equal and no blend time is left, so the pose applies in
        // full at once.
        PoseChannel = FAnimPhysicsChannel::ConstructKind3(Instance, FName());
        PoseChannel->Weight = 1.0f;
        PoseChannel->TargetWeight = 1.0f;
        PoseChannel->BlendTimeLeft = 0.0f;
    }
    if (PhysicsType == PT_Simulated)
    {
        // Starting at the first bone with no practical depth limit marks everything below it for
        // physics.
        if (Mesh->Skeleton.SkeletonBones.Num() > 0)
            PoseChannel->MarkBoneSubtree(Mesh->Skeleton.SkeletonBones[0].Name, 0, INT_MAX);
        Set->InstallChannel(PoseChannelSlot, PoseChannel, 0, 0.0f);
        // The slot is touched only if it exists: slot 3, for example, would need at least four
        // channels.
        if (Set->Channels.Num() > PoseChannelSlot)
            FAnimChannels::SetChannelWeightNow(PoseChannelSlot, Set, 1.0f);
        return;
    }
    // Without simulation the channel stays allocated for later use but marks no bones.
    PoseChannel->PhysicsBones.Empty();
    if (Set->Channels.Num() > PoseChannelSlot)
    {
        FAnimChannels::SetChannelBlend(PoseChannelSlot, Set, 1.0f, 0.0f, false);
        FAnimChannels::ClearPlayBits(Set, PoseChannelSlot);
    }
}

int32_t ASkeletalMeshActor::TickActor(float DeltaSeconds, int32_t)
{
    if (OwningLevel)
        MarkTickedIn(OwningLevel);
    // The animation advances before the physics object updates, so the update sees this tick's
    // pose.
    PlayMeshAnim(DeltaSeconds);
    if (FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this))
        Object->Update(0);
    return 1;
}

void ASkeletalMeshActor::ReceiveImpulse(int32_t, AActor*, const FCheckHit& Hit, const FVector& Momentum, uint8_t,
                                        int32_t, int32_t, AActor*)
{
    if (PhysicsType != PT_Simulated)
        return;
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this);
    // A ragdoll is tried before a single rigid body. Either takes the full momentum at the point
    // of the hit.
    if (FSkeletalPhysicsObject* Ragdoll = Object ? Object->AsSkeletal() : nullptr)
        Ragdoll->AddBodyForceAtPosition(Momentum, physdk::Impulse, 0, Hit.Location, 0, -1);
    else if (FBodyPhysicsObject* Body = Object ? Object->AsBody() : nullptr)
        Body->AddForceAtPosition(Momentum, physdk::Impulse, false, Hit.Location, false);
}
