#include "render/scene/DeferredLightCollect.h"

#include "engine/actor/Actor.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/ShadowSlots.h"
#include "render/scene/ViewCulling.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cmath>

namespace
{
struct FCollectContext
{
    FWorldRenderState& State;
    FPlaneVolume Frustum;
    FVector Eye;
};

bool PushUniqueLight(FLightListNode*& List, FLightInfo& Light, FMemoryStack& Stack)
{
    for (FLightListNode* Node = List; Node; Node = Node->Next)
        if (Node->Light == &Light)
            return false;
    FLightListNode* Node = NewOnStack<FLightListNode>(Stack);
    Node->Light = &Light;
    Node->Next = List;
    List = Node;
    return true;
}

// The sphere a light's reach fits in: a spot's around its cone.
FPlane LightSphere(const FLightInfo& Light)
{
    if (Light.Kind != LK_Spot)
        return FPlane(Light.Position.X, Light.Position.Y, Light.Position.Z, Light.Radius);
    const float C = Light.CosOuterCone;
    const float Opening = std::sqrt(std::max(1.25f - C, 0.0f));
    if (C <= 0.0f || 0.5f / C > Opening)
    {
        const FVector Centre = Light.Position + Light.Direction * (Light.Radius * 0.5f);
        return FPlane(Centre.X, Centre.Y, Centre.Z, Light.Radius * Opening);
    }
    const float Radius = Light.Radius * 0.5f / C;
    const FVector Centre = Light.Position + Light.Direction * Radius;
    return FPlane(Centre.X, Centre.Y, Centre.Z, Radius);
}

void ConsiderLight(FCollectContext& Context, AActor* Actor, FLightInfo* Record, int32_t LeafZone)
{
    if (!Actor || Actor->IsBeingDeleted())
        return;
    FLightInfo& Light = Record ? *Record : GetActorLightRecord(Actor);
    if (IsDynamicLightKind(Light.Kind))
        return;
    const uint32_t Flags = Actor->msLight.LightFlags;
    if ((!GShadowLightOptions.FullLighting && (Flags & LF_OptionalLight)) || Actor->msLight.LightType == 0 ||
        !(Actor->msLight.LightMultiplier > 0.0f) || Actor->msLight.LightRadius == 0.0f)
        return;
    float Fade = 1.0f;
    if (!LightViewFade(Context.State, *Actor, Light.Position, Context.Eye, Fade))
        return;
    Light.DistanceFade = Fade;
    if (Light.Kind != LK_Directional)
    {
        const FPlane Sphere = LightSphere(Light);
        if (Context.Frustum.SphereCheck(FVector(Sphere.X, Sphere.Y, Sphere.Z), Sphere.W) == VC_Outside)
            return;
        const FZoneVisibility* Zone = GetZoneVisibility(Context.State, LeafZone);
        if (!Zone || !IsSphereVisibleInZone(Sphere, *Zone))
            return;
    }
    if (IsZoneInLightFilter(Actor, LeafZone))
        PushUniqueLight(Context.State.DeferredLights, Light, GRenderFrameStack);
}
} // namespace

void CollectDeferredLights(FWorldRenderState& State)
{
    UModel* Model = State.Model;
    if (!State.SceneNode || !Model || !State.LeafVisited)
        return;
    FCollectContext Context{State, {}, State.SceneNode->ViewOrigin};
    State.SceneNode->GetViewFrustum(Context.Frustum);
    const bool InsideWorld = State.SceneNode->ZoneNumber != 0;
    const int32_t Leaves = std::min(State.LeafCount, Model->Leaves.Num());
    for (int32_t Leaf = 0; Leaf < Leaves; ++Leaf)
    {
        if (!State.LeafVisited[Leaf])
            continue;
        const FModelLeaf& Data = Model->Leaves[Leaf];
        const int32_t Zone = InsideWorld ? Data.LeafZone : 0;
        for (int32_t Link = Data.LeafLink; Link >= 0 && Link < Model->LightActors.Num() && Model->LightActors[Link];
             ++Link)
            ConsiderLight(Context, Model->LightActors[Link], nullptr, Zone);
        if (State.LeafLights && State.LeafLights[Leaf])
            for (FLightInfo** Light = State.LeafLights[Leaf]; *Light; ++Light)
                ConsiderLight(Context, (*Light)->Actor, *Light, Zone);
    }
}
