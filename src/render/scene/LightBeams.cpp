/*
 * Walks the frame's visible light actors and draws the beams of those whose shadow record was
 * chosen for this frame, using the actor's own render record. It relies on the visible light list,
 * the in-view flag and the visible index having been set beforehand, and hands the light to the
 * draw through the interface's CurrentLight.
 */
#include "render/scene/LightBeams.h"

#include "engine/actor/Actor.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/SceneNode.h"

namespace
{
// The light's shadow record when it is drawn this frame, else null.
FShadowLightInfo* DrawnShadowRecord(AActor* Actor)
{
    auto* Light = static_cast<FLightInfo*>(Actor->LightRecord);
    // The kind test must come before the downcast, since only the extended record has a
    // VisibleIndex.
    if (!Light || !Light->IsShadowRecord())
        return nullptr;
    auto* Shadow = static_cast<FShadowLightInfo*>(Light);
    if (!(Shadow->Flags & SLF_InView) || Shadow->VisibleIndex == -1)
        return nullptr;
    return Shadow;
}
} // namespace

void DrawLightBeams(FWorldRenderState& State)
{
    FRenderInterface* RI = State.RenderInterface;
    if (!RI || !State.SceneNode)
        return;
    FWorldSceneNode& Node = *State.SceneNode;
    RI->SetRenderPass(8);
    RI->SetViewerLocation(Node.ViewOrigin);
    for (FRecordListNode* Entry = State.VisibleLightActors; Entry; Entry = Entry->Next)
    {
        FActorRenderRecord* Record = Entry->Record;
        AActor* Actor = Record ? Record->Actor : nullptr;
        if (!Actor || (!Actor->GetUsesLightBeam() && !GSceneDeviceOptions.AllLightBeams))
            continue;
        FShadowLightInfo* Light = DrawnShadowRecord(Actor);
        if (!Light)
            continue;
        RI->CurrentLight = Light;
        FActorRenderRecord::Draw(RI, *Record, Node, nullptr, nullptr);
    }
    // Otherwise the interface would keep pointing at the last beam's light after the pass.
    RI->CurrentLight = nullptr;
}
