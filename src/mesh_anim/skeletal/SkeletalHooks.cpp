// The skeletal side of the engine's mesh services: the bone and root-motion
// operations of actors with skeletal meshes.

#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "render_base/canvas/Canvas.h"

namespace
{
// Null or any other kind of mesh instance comes back as null, which each hook below answers with a
// neutral result (-1, unit coordinates, a default-constructed value) or by doing nothing.
USkeletalMeshInstance* AsInstance(UMeshInstance* Instance)
{
    return Instance && Instance->IsA(USkeletalMeshInstance::StaticClass())
               ? static_cast<USkeletalMeshInstance*>(Instance)
               : nullptr;
}

// Holds no state of its own: each call works only on the instance passed in, so one object can
// serve all actors.
class FSkeletalHooks final : public FSkeletalMeshHooks
{
public:
    int32_t BoneIndexByName(UMeshInstance* Instance, FName Bone) override
    {
        USkeletalMeshInstance* Skeletal = AsInstance(Instance);
        return Skeletal ? Skeletal->BoneIndexByName(Bone) : -1;
    }
    FCoords BoneCoords(UMeshInstance* Instance, int32_t Bone, bool WorldSpace) override
    {
        // Stays the unit frame when the instance is not skeletal, so callers get a usable frame
        // either way.
        FCoords Out = UnitCoords;
        if (USkeletalMeshInstance* Skeletal = AsInstance(Instance))
        {
            if (WorldSpace)
                Skeletal->BoneCoords(Bone, Out, true, false);
            else
                Skeletal->BoneCoordsMeshSpace(Bone, Out, true);
        }
        return Out;
    }
    FRotator BoneRotation(UMeshInstance* Instance, int32_t Bone) override
    {
        USkeletalMeshInstance* Skeletal = AsInstance(Instance);
        return Skeletal ? Skeletal->BoneRotation(Bone) : FRotator();
    }
    FVector TakeRootMotionTranslation(UMeshInstance* Instance) override
    {
        USkeletalMeshInstance* Skeletal = AsInstance(Instance);
        return Skeletal ? Skeletal->TakeRootMotionTranslation() : FVector();
    }
    FRotator TakeRootMotionRotation(UMeshInstance* Instance) override
    {
        USkeletalMeshInstance* Skeletal = AsInstance(Instance);
        return Skeletal ? Skeletal->TakeRootMotionRotation() : FRotator();
    }
    void RebaseRootMotion(UMeshInstance* Instance, int32_t Value) override
    {
        if (USkeletalMeshInstance* Skeletal = AsInstance(Instance))
            Skeletal->RebaseRootMotion(Value);
    }
    void RefreshBones(UMeshInstance* Instance) override
    {
        if (USkeletalMeshInstance* Skeletal = AsInstance(Instance))
            Skeletal->BoneRefresh();
    }
    void LinkAnimation(UMeshInstance* Instance, UObject* AnimationSet, UObject* Object) override
    {
        USkeletalMeshInstance* Skeletal = AsInstance(Instance);
        // The class check has to come before the static_cast, since the set arrives as a plain
        // UObject.
        if (Skeletal && AnimationSet && AnimationSet->IsA(UMeshAnimation::StaticClass()))
            Skeletal->LinkSkelAnim(static_cast<UMeshAnimation*>(AnimationSet), Object);
    }
    void HandOverAnimation(UMeshInstance* Instance, UObject* NewMesh) override
    {
        USkeletalMeshInstance* Skeletal = AsInstance(Instance);
        // Any UMesh passes, not only a skeletal one; SetMesh receives it as the base type.
        if (Skeletal && NewMesh && NewMesh->IsA(UMesh::StaticClass()))
            Skeletal->SetMesh(static_cast<UMesh*>(NewMesh));
    }
    void PlayOnChannel(UMeshInstance* Instance, int32_t Channel, FName Sequence, int32_t PlayFlags, float BlendInTime,
                       float Rate) override
    {
        USkeletalMeshInstance* Skeletal = AsInstance(Instance);
        // Channels are played through the root node, so an instance without one ignores the
        // request.
        if (Skeletal && Skeletal->RootNode)
            Skeletal->RootNode->PlayOnChannel(Channel, Sequence, PlayFlags, BlendInTime, Rate, 0.0f, FName());
    }
};

// Static storage keeps the object alive for the whole run, so the global pointer to it does not
// dangle after installation.
FSkeletalHooks Hooks;
} // namespace

void InstallSkeletalMeshHooks()
{
    GSkeletalMeshHooks = &Hooks;
    InstallLegacyNotifyMaker();
}

void PrintDebugLine(UCanvas* Canvas, uint32_t Colour, int32_t X, const FString& Text)
{
    if (!Canvas)
        return;
    // The colour is packed with its last component in the top byte: 0xFF204060 passes 0x20, 0x40,
    // 0x60 and then 0xFF. A value given without a top byte, such as 0x204060, passes 0 as the last
    // component.
    Canvas->DrawColor = FColor(uint8_t(Colour >> 16), uint8_t(Colour >> 8), uint8_t(Colour), uint8_t(Colour >> 24));
    // Only the horizontal pen position is set for each line; the vertical one carries on from the
    // previous text.
    Canvas->PenX = float(X);
    int32_t XL = 0, YL = 0;
    Canvas->WrapAndDrawText(true, XL, YL, Canvas->Font, 1.0f, 1.0f, false, *Text);
    // Takes 4 units off wherever the text call left the pen, which packs consecutive lines closer
    // together.
    Canvas->PenY -= 4.0f;
}

void DrawChannelDebug(UCanvas* Canvas, USkeletalMeshInstance* Instance)
{
    if (!Canvas || !Instance || !Instance->RootNode)
        return;
    // The node tree reports its lines through this callback and needs no canvas itself. The canvas
    // pointer is captured by value.
    Instance->RootNode->DrawDebug([Canvas](const FString& Text, uint32_t Colour, int32_t X)
                                  { PrintDebugLine(Canvas, Colour, X, Text); },
                                  0, 0, 1.0f);
}
