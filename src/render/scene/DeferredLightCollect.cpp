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
// What a collection pass knows of a light (FLightInfo::CollectState).
enum ECollectState : uint8_t
{
    Collect_Rejected = 1, // off, dynamic, faded out or outside the view: no leaf lists it
    Collect_Seen,         // seen in the view; each leaf's zone still decides
    Collect_Listed,       // on the list already
};

struct FCollectContext
{
    FWorldRenderState& State;
    FPlaneVolume Frustum;
    FVector Eye;
    uint32_t Pass;
};

// A new pass number for every collection, never 0 (the mark of a new record).
uint32_t NextCollectPass()
{
    static uint32_t Counter = 0;
    if (++Counter == 0)
        ++Counter;
    return Counter;
}

void PushLight(FLightListNode*& List, FLightInfo& Light, FMemoryStack& Stack)
{
    FLightListNode* Node = NewOnStack<FLightListNode>(Stack);
    Node->Light = &Light;
    Node->Next = List;
    List = Node;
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

// The light's checks that hold for every leaf: it is on, not of a dynamic
// kind, not faded out and (unless directional) its sphere is in the view.
bool PassesSharedChecks(FCollectContext& Context, AActor& Actor, FLightInfo& Light)
{
    if (IsDynamicLightKind(Light.Kind))
        return false;
    const uint32_t Flags = Actor.msLight.LightFlags;
    if ((!GShadowLightOptions.FullLighting && (Flags & LF_OptionalLight)) || Actor.msLight.LightType == 0 ||
        !(Actor.msLight.LightMultiplier > 0.0f) || Actor.msLight.LightRadius == 0.0f)
        return false;
    float Fade = 1.0f;
    if (!LightViewFade(Context.State, Actor, Light.Position, Context.Eye, Fade))
        return false;
    Light.DistanceFade = Fade;
    if (Light.Kind == LK_Directional)
        return true;
    const FPlane Sphere = LightSphere(Light);
    return Context.Frustum.SphereCheck(FVector(Sphere.X, Sphere.Y, Sphere.Z), Sphere.W) != VC_Outside;
}

void ConsiderLight(FCollectContext& Context, AActor* Actor, FLightInfo* Record, int32_t LeafZone)
{
    if (!Actor || Actor->IsBeingDeleted())
        return;
    FLightInfo& Light = Record ? *Record : GetActorLightRecord(Actor);
    if (Light.CollectPass != Context.Pass)
    {
        Light.CollectPass = Context.Pass;
        Light.CollectState = PassesSharedChecks(Context, *Actor, Light) ? Collect_Seen : Collect_Rejected;
    }
    if (Light.CollectState != Collect_Seen)
        return;
    if (Light.Kind != LK_Directional)
    {
        const FZoneVisibility* Zone = GetZoneVisibility(Context.State, LeafZone);
        if (!Zone || !IsSphereVisibleInZone(LightSphere(Light), *Zone))
            return;
    }
    if (!IsZoneInLightFilter(Actor, LeafZone))
        return;
    Light.CollectState = Collect_Listed;
    PushLight(Context.State.DeferredLights, Light, GRenderFrameStack);
}
} // namespace

void CollectDeferredLights(FWorldRenderState& State)
{
    UModel* Model = State.Model;
    if (!State.SceneNode || !Model || !State.LeafVisited)
        return;
    FCollectContext Context{State, {}, State.SceneNode->ViewOrigin, NextCollectPass()};
    State.SceneNode->GetViewFrustum(Context.Frustum);
    // Lights the list holds already are not pushed again.
    for (FLightListNode* Node = State.DeferredLights; Node; Node = Node->Next)
        if (Node->Light)
        {
            Node->Light->CollectPass = Context.Pass;
            Node->Light->CollectState = Collect_Listed;
        }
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
