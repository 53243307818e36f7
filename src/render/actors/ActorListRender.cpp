/*
 * Draws actors outside the normal world render, either as a chosen list or one at a time by draw
 * type. For a list, each actor's leaves lead to the model's static light lists, LightQualifies
 * filters those lights, and the installed hook turns the survivors into the light list used for
 * the draw. Scratch memory comes from the frame stack and is given back when the list is done.
 */
#include "render/actors/ActorListRender.h"

#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/ViewQueries.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/SceneNode.h"

FBuildActorLightList GBuildActorLightList = nullptr;

namespace
{
// Whether a light may light the actor of the record (before the distance).
bool LightQualifies(AActor* LightActor, FLightInfo& Light, FActorRenderRecord& Record)
{
    AActor* Actor = Record.Actor;
    const uint32_t LightFlags = LightActor->msLight.LightFlags;
    if ((LightFlags & LF_ZoneLimited) &&
        LightActor->msPosition.ZoneRegion.ZoneNumber != Actor->msPosition.ZoneRegion.ZoneNumber)
        return false;
    if (Actor->GetDrawType() == DT_StaticMesh && (Actor->msLight.LightFlags & LF_LightChanged) == 0 &&
        (Light.Flags & (LIF_Dynamic | LIF_ChangedStatic)) == 0 && Record.BatchRefs.Num() > 0)
        return false; // a batched mesh carries its static lighting already
    if (LightActor->msLight.LightType == 0 || LightActor->msLight.LightMultiplier == 0.0f)
        return false;
    const FVector Centre(Record.BoundingSphere.X, Record.BoundingSphere.Y, Record.BoundingSphere.Z);
    // Dynamic kinds are decided by their light volume alone and return here, before the
    // special-lit and radius tests. The cast relies on these kinds being FShadowLightInfo records.
    if (IsDynamicLightKind(Light.Kind))
    {
        auto& Shadow = static_cast<FShadowLightInfo&>(Light);
        return SphereInsideFrustum(Shadow.LightVolume, Centre, Record.BoundingSphere.W);
    }
    // The XOR leaves the bit set when just one side has it, so special lights reach only special
    // actors and ordinary lights only ordinary ones.
    if (((LightFlags ^ Actor->msLight.LightFlags) & LF_SpecialLit) != 0)
        return false;
    if (Light.Kind == LK_Directional)
        return true;
    // Squares are compared to avoid a root. Radius 100 and sphere 20 reach 120: a centre 110 away
    // passes (14400 against 12100), one 130 away fails (16900).
    const float Reach = Light.Radius + Record.BoundingSphere.W;
    return Reach * Reach >= (Light.Position - Centre).SizeSquared();
}
} // namespace

int32_t CollectActorLeafLights(UModel* Model, FActorRenderRecord& Record, FLightInfo** Out)
{
    int32_t Count = 0;
    if (!Model)
        return 0;
    const TArray<int32_t>& Leaves = Record.Actor->Zones;
    for (int32_t L = 0; L < Leaves.Num() && Count < MaxActorListLights; ++L)
    {
        const int32_t Leaf = Leaves[L];
        if (Leaf < 0 || Leaf >= Model->Leaves.Num())
            continue;
        // A leaf's lights are a run in LightActors that starts at LeafLink and ends at a null
        // entry; a negative link means no lights. Out needs room for MaxActorListLights entries.
        for (int32_t Link = Model->Leaves[Leaf].LeafLink;
             Link >= 0 && Link < Model->LightActors.Num() && Model->LightActors[Link] && Count < MaxActorListLights;
             ++Link)
        {
            AActor* LightActor = Model->LightActors[Link];
            FLightInfo& Light = GetActorLightRecord(LightActor);
            if (!LightQualifies(LightActor, Light, Record))
                continue;
            // An actor spanning several leaves can meet the same light in each, so records already
            // taken are skipped.
            bool Seen = false;
            for (int32_t I = 0; I < Count && !Seen; ++I)
                Seen = Out[I] == &Light;
            if (!Seen)
                Out[Count++] = &Light;
        }
    }
    return Count;
}

void RenderActorList(TArray<AActor*>& Actors, FViewSceneNode& View, FRenderInterface* RI)
{
    FMemoryStackMark Mark(GRenderFrameStack);
    RI->PushState();
    RI->SetTransform(1, View.WorldToCamera);
    RI->SetTransform(2, View.Projection);
    UModel* Model = Cast<UModel>(View.Model);
    for (int32_t Index = 0; Index < Actors.Num(); ++Index)
    {
        AActor* Actor = Actors[Index];
        if (!Actor)
            continue;
        FActorRenderRecord& Record = GetActorRenderInfo(Actor);
        FLightListNode* Lights = nullptr;
        if ((Actor->msDisplay.DisplayFlags & DF_Unlit) == 0 && GetViewRenderMode(View) == RenderMode_Normal)
        {
            // Taken anew for each lit actor and released only by the mark's pop after the loop.
            FLightInfo** Candidates = AllocateOnStack<FLightInfo*>(GRenderFrameStack, MaxActorListLights);
            const int32_t Count = CollectActorLeafLights(Model, Record, Candidates);
            if (GBuildActorLightList)
                Lights = GBuildActorLightList(Record, View, Candidates, Count);
        }
        // Two mirrorings cancel out: determinant -1 with mirror sign -1 gives 1 and mode 0, while
        // only one negative gives mode 1.
        RI->SetCullMode(View.Determinant * Record.MirrorSign < 0.0f ? 1 : 0);
        FActorRenderRecord::Draw(RI, Record, View, Lights, nullptr);
    }
    RI->PopState();
    Mark.Pop();
}

void DrawActorByType(FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode* LeafLights,
                     FProjectorListNode* Projectors, FRenderInterface* RI)
{
    AActor* Actor = Record.Actor;
    // Lives to the end of the function, so that it covers whichever draw the switch picks.
    FScopedActorHit HitProxy(Node, Actor);
    RI->SetStencilOp(8, 127, 127, 1, 1, 1, 127);
    switch (Actor->GetDrawType())
    {
    case DT_Mesh:
        if (Actor->GetMesh() && GActorDrawHooks.DrawMesh)
            GActorDrawHooks.DrawMesh(RI, Record, Node, LeafLights, Projectors);
        break;
    case DT_StaticMesh:
        if (Actor->GetStaticMesh())
            DrawStaticMeshActorDirect(RI, Record, Node, LeafLights, Projectors);
        break;
    case DT_Rope:
    case DT_Cloth:
        // Rope and cloth share one hook, and without it they draw nothing.
        if (GActorDrawHooks.DrawPhysicsMeshProjectors)
            GActorDrawHooks.DrawPhysicsMeshProjectors(RI, Record, Node, LeafLights, Projectors);
        break;
    default:
        break;
    }}
