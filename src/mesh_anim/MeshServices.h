#pragma once
// The mesh services the engine reaches through GEngineServices.Meshes. The
// lookups of an actor's instance and its animation advance are answered
// here; the bone and root-motion operations belong to skeletal meshes, which
// plug in through FSkeletalMeshHooks (until one is installed an actor has no
// skeletal instance and those operations answer neutrally).

#include "core/Names.h"
#include "core/math/Coords.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "object/objects/ObjectTable.h"

#include <cstdint>

class AActor;
class UObject;
class UMeshInstance;

class FSkeletalMeshHooks
{
public:
    virtual int32_t BoneIndexByName(UMeshInstance* Instance, FName Bone) = 0;
    virtual FCoords BoneCoords(UMeshInstance* Instance, int32_t Bone, bool WorldSpace) = 0;
    virtual FRotator BoneRotation(UMeshInstance* Instance, int32_t Bone) = 0;
    virtual FVector TakeRootMotionTranslation(UMeshInstance* Instance) = 0;
    virtual FRotator TakeRootMotionRotation(UMeshInstance* Instance) = 0;
    virtual void RebaseRootMotion(UMeshInstance* Instance, int32_t Value) = 0;
    virtual void RefreshBones(UMeshInstance* Instance) = 0;
    virtual void LinkAnimation(UMeshInstance* Instance, UObject* AnimationSet, UObject* Object) = 0;
    virtual void HandOverAnimation(UMeshInstance* Instance, UObject* NewMesh) = 0;
    // Empties the instance's per-frame list (once a frame, after the view lists).
    virtual void EmptyFrameList(UMeshInstance*) {}
    // Plays a sequence on one of the instance's animation channels.
    virtual void PlayOnChannel(UMeshInstance*, int32_t /*Channel*/, FName /*Sequence*/, int32_t /*PlayFlags*/,
                               float /*BlendInTime*/, float /*Rate*/)
    {
    }

protected:
    ~FSkeletalMeshHooks() = default;
};

// Every skeletal mesh instance (objects whose class chain holds "SkeletalMeshInstance").
class FSkeletalMeshInstanceIterator
{
public:
    FSkeletalMeshInstanceIterator();
    explicit operator bool() const { return bool(It); }
    FSkeletalMeshInstanceIterator& operator++();
    UMeshInstance* operator*() const;

private:
    void SkipOthers();

    FObjectIterator It;
};

// Null: no skeletal meshes.
extern FSkeletalMeshHooks* GSkeletalMeshHooks;

// Makes the mesh services the engine's (once; a second call does nothing),
// and gives the engine's services back.
void InstallMeshServices();
void UninstallMeshServices();

// The mesh instance through which the actor uses its mesh (draw type mesh
// with a UMesh), or null.
UMeshInstance* GetActorMeshInstance(AActor* Actor);
