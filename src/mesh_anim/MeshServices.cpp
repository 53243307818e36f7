// The engine's mesh services.

#include "mesh_anim/MeshServices.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"

FSkeletalMeshHooks* GSkeletalMeshHooks = nullptr;

namespace
{
UMeshInstance* SkeletalOf(UObject* Instance)
{
    // Null without hooks, whatever the instance is. A non-null result therefore proves that the
    // hooks are present, which is why the methods below call through GSkeletalMeshHooks without
    // testing it again.
    return GSkeletalMeshHooks ? static_cast<UMeshInstance*>(CastToSkeletalMeshInstance(Instance)) : nullptr;
}

class FMeshServicesImpl final : public FMeshServices
{
public:
    // This is more than a lookup: GetActorMeshInstance can make the actor's instance or replace a
    // stale one.
    UObject* GetSkeletalInstance(AActor* Actor) override { return SkeletalOf(GetActorMeshInstance(Actor)); }
    void AdvanceAnimation(AActor* Actor, float DeltaSeconds) override
    {
        // Goes through the instance's own virtual method, so it needs no hooks and also reaches
        // instances that are not skeletal.
        if (UMeshInstance* Instance = GetActorMeshInstance(Actor))
            Instance->AdvanceAnimation(DeltaSeconds);
    }
    int32_t BoneIndexByName(UObject* Instance, FName Bone) override
    {
        UMeshInstance* Skeletal = SkeletalOf(Instance);
        // -1 tells the caller there is no such bone when the instance is not skeletal or no hooks
        // are set.
        return Skeletal ? GSkeletalMeshHooks->BoneIndexByName(Skeletal, Bone) : -1;
    }
    FCoords BoneCoords(UObject* Instance, int32_t Bone, bool WorldSpace) override
    {
        UMeshInstance* Skeletal = SkeletalOf(Instance);
        return Skeletal ? GSkeletalMeshHooks->BoneCoords(Skeletal, Bone, WorldSpace) : FCoords();
    }
    FRotator BoneRotation(UObject* Instance, int32_t Bone) override
    {
        UMeshInstance* Skeletal = SkeletalOf(Instance);
        return Skeletal ? GSkeletalMeshHooks->BoneRotation(Skeletal, Bone) : FRotator();
    }
    FVector TakeRootMotionTranslation(UObject* Instance) override
    {
        UMeshInstance* Skeletal = SkeletalOf(Instance);
        return Skeletal ? GSkeletalMeshHooks->TakeRootMotionTranslation(Skeletal) : FVector();
    }
    FRotator TakeRootMotionRotation(UObject* Instance) override
    {
        UMeshInstance* Skeletal = SkeletalOf(Instance);
        return Skeletal ? GSkeletalMeshHooks->TakeRootMotionRotation(Skeletal) : FRotator();
    }
    void RebaseRootMotion(UObject* Instance, int32_t Value) override
    {
        if (UMeshInstance* Skeletal = SkeletalOf(Instance))
            GSkeletalMeshHooks->RebaseRootMotion(Skeletal, Value);
    }
    void RefreshBones(UObject* Instance) override
    {
        if (UMeshInstance* Skeletal = SkeletalOf(Instance))
            GSkeletalMeshHooks->RefreshBones(Skeletal);
    }
    void LinkAnimation(UObject* Instance, UObject* AnimationSet, UObject* Object) override
    {
        if (UMeshInstance* Skeletal = SkeletalOf(Instance))
            GSkeletalMeshHooks->LinkAnimation(Skeletal, AnimationSet, Object);
    }
    void HandOverAnimation(UObject* Instance, UObject* NewMesh) override
    {
        if (UMeshInstance* Skeletal = SkeletalOf(Instance))
            GSkeletalMeshHooks->HandOverAnimation(Skeletal, NewMesh);
    }

    // Depends only on the class name, so it answers the same with or without hooks.
    bool IsSkeletalMesh(UObject* Mesh) override { return CastToSkeletalMesh(Mesh) != nullptr; }
    void EmptySkeletalFrameLists() override
    {
        // The iterator finds instances without asking for hooks, so this test keeps the loop from
        // calling through null.
        if (!GSkeletalMeshHooks)
            return;
        for (FSkeletalMeshInstanceIterator It; It; ++It)
            GSkeletalMeshHooks->EmptyFrameList(*It);
    }

    void PlayOnChannel(AActor* Actor, int32_t Channel, FName Sequence, int32_t PlayFlags, float BlendInTime,
                       float Rate) override
    {
        if (UMeshInstance* Skeletal = SkeletalOf(GetActorMeshInstance(Actor)))
            GSkeletalMeshHooks->PlayOnChannel(Skeletal, Channel, Sequence, PlayFlags, BlendInTime, Rate);
    }
    void StampMeshInstance(AActor* Actor, uint64_t Frame) override
    {
        // The stamp fields belong to ULodMeshInstance; a plain UMeshInstance has none and is
        // passed over.
        if (auto* Instance = Cast<ULodMeshInstance>(GetActorMeshInstance(Actor)))
        {
            // The 64-bit frame is kept as two halves: 0x100000002 gives low 2 and high 1.
            Instance->PoseStampLow = uint32_t(Frame);
            Instance->PoseStampHigh = uint32_t(Frame >> 32);
        }
    }

    // The services found at installation, put back by UninstallMeshServices.
    FMeshServices* Previous = nullptr;
    bool Installed = false;
};

FMeshServicesImpl Services;
} // namespace

FSkeletalMeshInstanceIterator::FSkeletalMeshInstanceIterator() : It(UMeshInstance::StaticClass())
{
    // Moves to the first match at once, so the iterator stands either on a skeletal instance or at
    // the end.
    SkipOthers();
}

FSkeletalMeshInstanceIterator& FSkeletalMeshInstanceIterator::operator++()
{
    ++It;
    SkipOthers();
    return *this;
}

UMeshInstance* FSkeletalMeshInstanceIterator::operator*() const
{
    // Valid only while the iterator tests true; the walk covers UMeshInstance objects, which makes
    // the cast right.
    return static_cast<UMeshInstance*>(*It);
}

void FSkeletalMeshInstanceIterator::SkipOthers()
{
    // Tests the current object before moving, so one that already matches is not skipped.
    while (It && !CastToSkeletalMeshInstance(*It))
        ++It;
}

UMeshInstance* GetActorMeshInstance(AActor* Actor)
{
    if (!Actor || Actor->GetDrawType() != DT_Mesh)
        return nullptr;
    // The cast turns away meshes that are not UMesh, such as static meshes, which derive from
    // UPrimitive directly.
    UMesh* Mesh = Cast<UMesh>(Actor->GetMesh());
    return Mesh ? UMesh::GetInstanceForActor(Mesh, Actor) : nullptr;
}

void InstallMeshServices()
{
    // A second pass would store Services as its own predecessor, and uninstalling would then put
    // it back instead of the earlier services.
    if (Services.Installed)
        return;
    Services.Previous = GEngineServices.Meshes;
    GEngineServices.Meshes = &Services;
    Services.Installed = true;
    InstallSkeletalMeshHooks();
}

void UninstallMeshServices()
{
    // Without an installation Previous is null, and restoring it would wipe out whatever services
    // the engine has.
    if (!Services.Installed)
        return;
    GEngineServices.Meshes = Services.Previous;
    Services.Previous = nullptr;
    Services.Installed = false;
}
