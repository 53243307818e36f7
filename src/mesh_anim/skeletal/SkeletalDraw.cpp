// The skeletal mesh instance drawing its owner: the level-of-detail choice
// from what the view and the owner say, the light and overlay set-up of the
// draw call, and the draw of the chosen level with the saved pose.

#include "mesh_anim/skeletal/SkeletalMeshInstance.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "mesh_anim/MeshDrawCall.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <vector>

namespace
{
// Section materials through the instance's material lookup.
class FInstanceMaterials final : public FSkeletalMaterialSource
{
public:
    FInstanceMaterials(USkeletalMeshInstance& InInstance, AActor* InOwner) : Instance(InInstance), Owner(InOwner) {}
    UMaterial* SectionMaterial(int32_t MaterialIndex) override
    {
        UObject* Material = Instance.GetMaterial(MaterialIndex, Owner);
        return Material && Material->IsA(UMaterial::StaticClass()) ? static_cast<UMaterial*>(Material) : nullptr;
    }

private:
    USkeletalMeshInstance& Instance;
    AActor* Owner;
};

// The local player's pawn, drawn through this instance, whose controller is in
// a state that shows the pawn's own mesh close up.
bool WantsFinestDetail(const USkeletalMeshInstance* Instance, AActor* Owner, const FMeshDrawSettings* Settings)
{
    if (!Settings || !Owner || Owner != Settings->LocalPawn || Owner->msVisual.MeshInstance != Instance)
        return false;
    static const char16_t* const CloseUpStates[] = {u"SpyWalking2H", u"SpyWalkHacking", u"SpyOnPipeHFire",
                                                    u"SpyOnPipeH4PFire"};
    for (const char16_t* State : CloseUpStates)
        if (Settings->LocalControllerState == FName(State))
            return true;
    return false;
}
} // namespace

UObject* USkeletalMeshInstance::GetMaterial(int32_t Index, AActor* Owner)
{
    if (Owner && Index >= 0 && Index < Owner->GetSkinCount() && Owner->GetSkin(Index))
        return Owner->GetSkin(Index);
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    return Skeletal && Index >= 0 && Index < Skeletal->Materials.Num() ? Skeletal->Materials[Index] : nullptr;
}

void USkeletalMeshInstance::UpdateBounds()
{
    if (USkeletalMesh* Skeletal = GetSkeletalMesh())
        Skeletal->UpdateSkinBounds();
}

void USkeletalMeshInstance::PrepareFrame(const FMeshDrawCall* Call, const FMeshDrawScene* Scene, FSceneNodeBase* Node,
                                         FRenderInterface* RI, const FMeshDrawSettings* Settings)
{
    DrawOwner(Call, Scene, Node, RI, Settings, false);
}

void USkeletalMeshInstance::Render(const FMeshDrawCall* Call, const FMeshDrawScene* Scene, FSceneNodeBase* Node,
                                   FRenderInterface* RI, const FMeshDrawSettings* Settings)
{
    DrawOwner(Call, Scene, Node, RI, Settings, true);
}

void USkeletalMeshInstance::DrawOwner(const FMeshDrawCall* Call, const FMeshDrawScene* Scene, FSceneNodeBase* Node,
                                      FRenderInterface* RI, const FMeshDrawSettings* Settings, bool OverlaysOnly)
{
    USkeletalMesh* Skeletal = GetSkeletalMesh();
    AActor* Owner = GetActor();
    if (!Call || !RI || !Owner || !Skeletal || Skeletal->LodLevels.Num() == 0 || PrevBoneCoords.Num() == 0 ||
        !SkeletalPoseIsDrawable(PrevPoseStamp, GPreviousEngineFrameCounter))
        return;

    // Drawing uses the render copy of the owner when there is one.
    const FMatrix MeshToWorld = MeshFrameInWorld(GetActorCounterpart() ? 1 : 0);
    FVector Centre = Owner->msPosition.Location;
    if (Skeletal->LodCentreOnRoot)
        Centre = MeshToWorld.TransformPoint(PrevBoneCoords[0].Origin);

    FSkeletalLodInputs In;
    if (Node)
    {
        if (FViewSceneNode* View = Node->AsViewNode())
            In.FieldOfView = View->FieldOfView;
        if (Node->Viewport)
            In.ViewportWidth = Node->Viewport->SizeX;
        In.CentreDepth = Node->WorldToScreen.TransformPlane(FPlane(Centre, 1.0f)).W;
    }
    In.LodBias = Call->LodBias;
    In.DrawScale = Owner->msDisplay.DrawScale;
    In.DrawScale3D = Owner->msDisplay.DrawScale3D;
    In.RenderFrameStamp = GPreviousEngineFrameCounter;
    In.SkeletalDetail = Settings ? Settings->SkeletalDetail : 2;
    In.FromPrepareFrame = !OverlaysOnly;
    In.ForceFinest = !OverlaysOnly && WantsFinestDetail(this, Owner, Settings);
    FSkeletalLodState State{LodIndex, LodStamp, LodDistance};
    ChooseSkeletalLod(*Skeletal, In, State);
    // A level index kept from another mesh is brought into this one's range,
    // so that the level drawn is the level skinned.
    LodIndex = std::clamp(State.LodIndex, 0, Skeletal->LodLevels.Num() - 1);
    LodStamp = State.LodStamp;
    LodDistance = State.ScreenSize;

    // Lights of the actor the owner is drawn with.
    AActor* LightOwner = Owner;
    if (Owner->msDisplay.DisplayFlags & DF_RenderWithBase)
        if (AActor* Root = Owner->FindRenderRootActor())
            LightOwner = Root;

    std::vector<UMaterial*> Overlays(Call->OwnerOverlays.begin(), Call->OwnerOverlays.end());
    Overlays.insert(Overlays.end(), Call->ExtraMaterials.begin(), Call->ExtraMaterials.end());
    const bool TranslucentPass =
        Call->PassKind == MeshPass_Translucent || Call->PassKind == MeshPass_TranslucentOverlay;

    FInstanceMaterials Materials(*this, Owner);
    FSkeletalDrawSetup Setup;
    Setup.RI = RI;
    Setup.MeshToWorld = MeshToWorld;
    Setup.Materials = &Materials;
    Setup.Unlit = (LightOwner->msDisplay.DisplayFlags & DF_Unlit) || (Scene && !Scene->HasLightEnvironment);
    Setup.PassLighting = !Setup.Unlit && Call->LightingPass;
    Setup.Lights = Call->Lights;
    Setup.Overlays = Overlays;
    Setup.OverlaysOnly = OverlaysOnly;
    Setup.OverlayTranslucent = TranslucentPass;
    Setup.OverlaysAllowed =
        OverlaysOnly || (!(Scene && Scene->OverlaysDisabled) &&
                         (Call->PassKind == MeshPass_Main || Call->PassKind == MeshPass_TranslucentOverlay));
    Setup.BoneCoords = {PrevBoneCoords.begin(), PrevBoneCoords.end()};
    Setup.InverseRefPose = {Skeletal->InverseRefPose.begin(), Skeletal->InverseRefPose.end()};

    // The pool copies the stream when the device needs it; the instance
    // skins the level then.
    SkinVertexStream.SkinOnDemand = 1;
    SkinVertexStream.Owner = this;
    DrawSkeletalLevel(Skeletal->LodLevels[LodIndex], SkinVertexStream, Setup);
}
