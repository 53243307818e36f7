/*
 * Implements the mesh service interface with fixed answers: object queries give null, yes-or-no
 * questions give false, and coordinates, rotations and vectors come back default-constructed. The
 * updating calls have empty bodies. No argument is read and the class adds no state, so calls may
 * come in any order and with null pointers.
 */
#pragma once
// Mesh services that answer every question neutrally; a test derives from
// them and overrides what it watches.

#include "engine/EngineServices.h"

class FNullMeshServices : public FMeshServices
{
public:
    virtual ~FNullMeshServices() = default;
    UObject* GetSkeletalInstance(AActor*) override { return nullptr; }
    void AdvanceAnimation(AActor*, float) override {}
    // Minus one can never be a valid index, whereas 0 could pass for the first bone.
    int32_t BoneIndexByName(UObject*, FName) override { return -1; }
    FCoords BoneCoords(UObject*, int32_t, bool) override { return FCoords(); }
    FRotator BoneRotation(UObject*, int32_t) override { return FRotator(); }
    FVector TakeRootMotionTranslation(UObject*) override { return FVector(); }
    FRotator TakeRootMotionRotation(UObject*) override { return FRotator(); }
    void RebaseRootMotion(UObject*, int32_t) override {}
    void RefreshBones(UObject*) override {}
    void LinkAnimation(UObject*, UObject*, UObject*) override {}
    void HandOverAnimation(UObject*, UObject*) override {}
    bool IsSkeletalMesh(UObject*) override { return false; }
    void EmptySkeletalFrameLists() override {}
    void PlayOnChannel(AActor*, int32_t, FName, int32_t, float, float) override {}
    void StampMeshInstance(AActor*, uint64_t) override {}
};
