/*
 * Draws surface batches and opaque actors that have a light list, handing each list to the device
 * just before the draw that uses it. The lists come ready-made from the render state and the actor
 * records.
 */
#include "render/scene/LitSurfacePass.h"

#include "core/math/Matrix.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/PassSequence.h"
#include "render/scene/SurfaceBatch.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/SceneNode.h"

namespace
{
constexpr int32_t MaxDynamicLights = 1024;

// The device takes the lights as an array.
void SetLights(FRenderInterface* RI, const FLightListNode* List)
{
    // Lights past the array's size are left out. The array lives only until this function returns.
    FLightInfo* Lights[MaxDynamicLights];
    int32_t Count = 0;
    for (; List && Count < MaxDynamicLights; List = List->Next)
        Lights[Count++] = List->Light;
    RI->SetDynamicLights(Lights, Count);
}
} // namespace

void DrawLitSurfaces(FWorldRenderState& State)
{
    FRenderInterface* RI = State.RenderInterface;
    if (!RI || !State.SceneNode)
        return;
    RI->PushState();
    RI->SetTransform(0, IdentityMatrix);
    for (int32_t I = 0; I < State.SurfaceBatchCount; ++I)
    {
        // The list holds section numbers, which index both the batches and their lights.
        const int32_t Section = State.SurfaceBatchList[I];
        FSurfaceBatch* Batch = State.SurfaceBatches ? State.SurfaceBatches[Section] : nullptr;
        const FLightListNode* Lights = State.SectionLights ? State.SectionLights[Section] : nullptr;
        if (!Batch || !Lights)
            continue;
        SetLights(RI, Lights);
        DrawSurfaceBatch(*Batch, *State.SceneNode, RI, SurfaceDraw_Surfaces);
    }
    for (FRecordListNode* Node = State.OpaqueActors; Node; Node = Node->Next)
    {
        if (!Node->Record->AlternateLights)
            continue;
        SetLights(RI, Node->Record->AlternateLights);
        // DrawActorRecord passes no light list of its own, so the lights must be set on the device
        // first.
        DrawActorRecord(State, *Node->Record);
    }
    RI->PopState();
}
