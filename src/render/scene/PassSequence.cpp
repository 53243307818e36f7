/*
 * Runs the ordered passes that draw one world scene node. RunPassSequence picks a sequence by
 * render mode, and each sequence sets the device's pass before calling shared draw functions,
 * which read that pass to choose their options. Work supplied from elsewhere is reached through
 * GWorldRenderHooks, where an empty hook is skipped. The sequences share the frame's decal list
 * and the static mesh batch list, and clear or set them aside once their opaque work is done.
 * DrawEffectPass runs afterwards and draws from the batch list that the normal sequence kept.
 */
#include "render/scene/PassSequence.h"

#include "engine/EngineGlobals.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/BatchDrawList.h"
#include "render/scene/DecalBatch.h"
#include "render/scene/LightInfo.h"
#include "render/scene/StaticMeshBatch.h"
#include "render/scene/SurfaceBatch.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/PassStages.h"
#include "render_base/scene/SceneNode.h"

#include <utility>

FWorldRenderHooks GWorldRenderHooks;
FSceneDeviceOptions GSceneDeviceOptions;
bool GDrawingBackdrop = false;
FDecalBatchNode* GFrameDecalBatches = nullptr;

namespace
{
const TArray<FStaticMeshBatch*>* GWorldBatches = nullptr;
int32_t GWorldOpaqueBatches = 0;

const TArray<FStaticMeshBatch*>& WorldBatches()
{
    // An empty array stands in when no batches are set, so callers can hold a reference without a
    // null check.
    static const TArray<FStaticMeshBatch*> None;
    return GWorldBatches ? *GWorldBatches : None;
}

void ResetBatchList(FStaticMeshBatchList& List)
{
    // A list without EntryCounts is left alone; DrawOpaqueWorld skips drawing it by the same test.
    if (List.EntryCounts)
        ResetStaticMeshBatchList(List);
}

void DrawDecals(FWorldRenderState& State, bool BlendKindZero, bool DirtyOnly)
{
    if (!GWorldRenderHooks.DrawDecalBatch)
        return;
    // BlendKindZero chooses one of two disjoint groups: batches of kind 0 go with the opaque
    // passes, the rest are drawn after the deferred lights. DirtyOnly narrows the group further
    // for the depth pre-pass.
    for (FDecalBatchNode* Node = GFrameDecalBatches; Node; Node = Node->Next)
        if ((Node->Batch->BlendKind == 0) == BlendKindZero && (!DirtyOnly || Node->Batch->Dirty))
            GWorldRenderHooks.DrawDecalBatch(State, *Node->Batch);
}

template <class FFilter>
void DrawAttached(FWorldRenderState& State, FFilter&& Filter)
{
    if (!GWorldRenderHooks.DrawRecordByDrawType)
        return;
    for (FRecordListNode* Node = State.AttachedActors; Node; Node = Node->Next)
        if (Filter(*Node->Record))
            GWorldRenderHooks.DrawRecordByDrawType(State, *Node->Record);
}

void Call(void (*Hook)(FWorldRenderState&), FWorldRenderState& State)
{
    if (Hook)
        Hook(State);
}

void DrawOpaqueWorldStages(FWorldRenderState& State, int32_t First, int32_t End)
{
    // The stage range has to be in force for the whole draw, so it is held by a local that lives
    // until the function ends.
    FScopedPassStages Stages(First, End);
    DrawOpaqueWorld(State);
}

void RunNormal(FWorldRenderState& State, bool NoVisibility)
{
    FRenderInterface* RI = State.RenderInterface;
    FWorldSceneNode& Node = *State.SceneNode;
    RI->BindSceneSampler(1);
    // While a backdrop is being drawn, the sequence shrinks to the opaque world draw: no shadows,
    // clears, decals, deferred lights or translucent work.
    if (!GDrawingBackdrop)
    {
        Call(GWorldRenderHooks.AssignShadowSlots, State);
        if (!NoVisibility)
        {
            RI->SuspendFog(0);
            Call(GWorldRenderHooks.RenderShadowMaps, State);
            RI->RestoreFog();
        }
        RI->CurrentLight = nullptr;
        if (State.BackdropNodes)
        {
            RI->SetRenderPass(18);
            RI->BindMainTarget();
            RI->Clear(0, FColor(0, 0, 0, 0), 1, 1.0f, 1, 255);
            Call(GWorldRenderHooks.DrawBackdrop, State);
        }
        GStencilOverride.Value = uint8_t(Node.ZoneNumber & 0xFF);
        GStencilOverride.On = GUsePortalZone != 0;
        const float Depth = NoVisibility ? 0.0f : 1.0f;
        // Either branch clears the main colour target's depth once. With the pre-pass on, the
        // clear comes before the depth draw, and the later passes must not repeat it or that depth
        // would be lost.
        if (GSceneDeviceOptions.DepthPrePass)
        {
            RI->SuspendFog(0);
            RI->SetRenderPass(4);
            RI->BindMainColorTarget();
            RI->Clear(0, FColor(0, 0, 0, 0), 1, Depth, 1, 255);
            DrawOpaqueWorldStages(State, 0, 1);
            RI->SetDepthBias(1);
            DrawDecals(State, true, true);
            DrawAttached(State, [](FActorRenderRecord& R) { return R.Translucent != 0; });
            RI->SetDepthBias(0);
            RI->RestoreFog();
        }
        else
        {
            RI->BindMainColorTarget();
            RI->Clear(0, FColor(0, 0, 0, 0), 1, Depth, 1, 255);
        }
    }
    RI->SuspendFog(0);
    if (!GDrawingBackdrop)
    {
        RI->ClearThirdSceneTarget();
        // The pass must be set before DrawOpaqueWorld, which leaves the lights out of the surface
        // batches for passes 4 and 5.
        RI->SetRenderPass(5);
        RI->BindSceneTargets();
    }
    DrawOpaqueWorldStages(State, 0, 1);
    RI->PassParameter = 0.0f;
    if (!GDrawingBackdrop)
    {
        RI->SetDepthBias(1);
        DrawDecals(State, true, false);
        // Skips only records that are both Translucent and AlsoDrawOpaque; a record with just one
        // of the flags is still drawn here.
        DrawAttached(State, [](FActorRenderRecord& R) { return !(R.Translucent && R.AlsoDrawOpaque); });
        RI->SetDepthBias(0);
    }
    RI->RestoreFog();

    if (!GDrawingBackdrop)
    {
        if (State.SpecialDecalsA)
        {
            RI->SuspendFog(0);
            RI->SetRenderPass(15);
            RI->BindSecondSceneTarget();
            if (GWorldRenderHooks.DrawSpecialDecals)
                GWorldRenderHooks.DrawSpecialDecals(State, 1);
            RI->BindSceneTargets();
            RI->RestoreFog();
        }
        if (State.SpecialDecalsB)
        {
            RI->UnbindExtraTargets();
            RI->SetRenderPass(14);
            RI->SuspendFog(0);
            RI->BindFirstTwoSceneTargets();
            if (GWorldRenderHooks.DrawSpecialDecals)
                GWorldRenderHooks.DrawSpecialDecals(State, 0);
            RI->BindSceneTargets();
            RI->RestoreFog();
        }
    }

    RI->SetRenderPass(0);
    FStaticMeshBatchList SetAside;
    bool Exchanged = false;
    if (!GDrawingBackdrop)
    {
        RI->UnbindExtraTargets();
        RI->LightPass = 1;
        Call(GWorldRenderHooks.CollectDeferredLights, State);
        RI->BindMainTarget();
        RI->SetRenderPass(0);
        // Both lists share the 1024 places, with the deferred lights first, so shadow lights are
        // the ones dropped when the array is full.
        FLightInfo* Lights[1024];
        int32_t Count = 0;
        for (FLightListNode* L = State.DeferredLights; L && Count < 1024; L = L->Next)
            Lights[Count++] = L->Light;
        for (FLightListNode* L = State.VisibleShadowLights; L && Count < 1024; L = L->Next)
            Lights[Count++] = L->Light;
        RI->DrawDeferredLights(Lights, Count, State.VisibleZoneMask);

        // The list is emptied before the translucent work so that the opaque passes' meshes are
        // not carried into it.
        if (GSceneDeviceOptions.EffectMode != 1)
            ResetBatchList(State.StaticMeshBatchList);
        else
        {
            // Keep the opaque passes' list for the effect pass.
            ResetBatchList(State.SpareBatchList);
            // After the swap the translucent work gets the list that was just reset, while the
            // opaque passes' list waits in SpareBatchList.
            std::swap(State.SpareBatchList, State.StaticMeshBatchList);
            SetAside = State.SpareBatchList;
            Exchanged = true;
        }
        RI->SetRenderPass(0);
        DrawDecals(State, false, false);
        DrawAttached(State, [](FActorRenderRecord& R) { return R.Translucent == 0; });
        // Cleared after the last decal draw, so this frame's batches are not drawn again by a
        // later sequence.
        GFrameDecalBatches = nullptr;
        const bool ScreenEffects = !GSceneDeviceOptions.NoScreenEffects;
        if (ScreenEffects)
            RI->BeginScreenEffects();
        RI->SuspendFog(1);
        Call(GWorldRenderHooks.DrawLightBeams, State);
        RI->RestoreFog();
        RI->SetRenderPass(0);
        RI->SetTransform(0, IdentityMatrix);
        Call(GWorldRenderHooks.DrawTranslucent, State);
        if (ScreenEffects)
            RI->EndScreenEffects();
    }
    // Puts the opaque passes' list back where DrawEffectPass looks for it; that pass resets it
    // after drawing.
    if (Exchanged)
        State.StaticMeshBatchList = SetAside;
    RI->SetRenderPass(0);
    if (!GDrawingBackdrop)
        RI->BindSceneSampler(0);
}

void RunMode36(FWorldRenderState& State)
{
    FRenderInterface* RI = State.RenderInterface;
    RI->SetRenderPass(1);
    DrawOpaqueWorld(State);
    // Reset right after the opaque pass, since the passes that follow draw single batches and
    // records and not this list.
    ResetBatchList(State.StaticMeshBatchList);
    if (State.GatheredLightCount > 0)
    {
        RI->SetRenderPass(2);
        Call(GWorldRenderHooks.DrawLitSurfaces, State);
    }
    if (State.TranslucentActors)
    {
        RI->SetRenderPass(3);
        // DrawActorRecord is used, so these translucent actors are drawn without their light
        // lists.
        for (FTranslucentEntry* Entry = State.TranslucentActors; Entry; Entry = Entry->Next)
            DrawActorRecord(State, *Entry->Record);
    }
    RI->SetRenderPass(0);
}

void RunMode38(FWorldRenderState& State)
{
    FRenderInterface* RI = State.RenderInterface;
    // This sequence draws no decals, but still drops the frame's list so that it does not linger.
    GFrameDecalBatches = nullptr;
    RI->SetRenderPass(12);
    RI->BindTwoTargetSet();
    RI->SetPassOptionB(1, 0.0f, 0);
    DrawOpaqueWorld(State);
    ResetBatchList(State.StaticMeshBatchList);
    RI->UnbindExtraTargets();
    RI->SetTransform(0, IdentityMatrix);
    Call(GWorldRenderHooks.DrawTranslucent, State);
    if (State.ShadowOnlyActors)
    {
        RI->SetRenderPass(13);
        for (FRecordListNode* Node = State.ShadowOnlyActors; Node; Node = Node->Next)
            DrawActorRecord(State, *Node->Record);
    }
    RI->SetRenderPass(0);
}

void RunFallback(FWorldRenderState& State)
{
    FRenderInterface* RI = State.RenderInterface;
    RI->BindSceneSampler(0);
    // The caller's pass is put back at the end, whereas the other sequences that set a pass leave
    // it at 0.
    const int32_t Saved = RI->CurrentPass;
    RI->SetRenderPass(0);
    DrawOpaqueWorldStages(State, 0, 1);
    ResetBatchList(State.StaticMeshBatchList);
    GFrameDecalBatches = nullptr;
    Call(GWorldRenderHooks.DrawBackdrop, State);
    Call(GWorldRenderHooks.DrawTranslucent, State);
    RI->SetRenderPass(Saved);
}
} // namespace

void SetWorldStaticMeshBatches(const TArray<FStaticMeshBatch*>* Batches, int32_t OpaqueCount)
{
    // Only the pointer is kept, so the array must outlive its use here or be replaced by another
    // call, with null for none.
    GWorldBatches = Batches;
    GWorldOpaqueBatches = OpaqueCount;
}

void DrawActorRecord(FWorldRenderState& State, FActorRenderRecord& Record)
{
    FRenderInterface* RI = State.RenderInterface;
    RI->PushState();
    // Two mirrorings cancel out: a negative determinant with a MirrorSign of -1 gives a positive
    // product and mode 0, while just one of them negative gives mode 1.
    RI->SetCullMode(State.SceneNode->Determinant * Record.MirrorSign < 0.0f ? 1 : 0);
    FActorRenderRecord::Draw(RI, Record, *State.SceneNode, nullptr, Record.Projectors);
    RI->PopState();
}

void DrawActorWithLights(FWorldRenderState& State, FActorRenderRecord& Record)
{
    FRenderInterface* RI = State.RenderInterface;
    // The fades must be applied before the draw, which takes the same light list from the record.
    if (Record.Lights && GWorldRenderHooks.ApplyActorLightFades)
        GWorldRenderHooks.ApplyActorLightFades(Record, *State.SceneNode);
    RI->PushState();
    RI->SetCullMode(State.SceneNode->Determinant * Record.MirrorSign < 0.0f ? 1 : 0);
    FActorRenderRecord::Draw(RI, Record, *State.SceneNode, Record.Lights, Record.Projectors);
    RI->PopState();
}

void DrawOpaqueWorld(FWorldRenderState& State)
{
    FRenderInterface* RI = State.RenderInterface;
    // The pass is read once, so the options set before the draws and those reset after them belong
    // to the same pass.
    const int32_t Pass = RI->CurrentPass;
    RI->PushState();
    uint32_t SurfaceFlags = SurfaceDraw_Surfaces | SurfaceDraw_Lights;
    if (!GDrawingBackdrop)
        RI->SetTransform(0, IdentityMatrix);
    if (Pass == 4 || Pass == 5)
    {
        RI->PassParameter = 0.0f;
        SurfaceFlags = SurfaceDraw_Surfaces;
    }
    else if (Pass == 1)
        RI->SetPassOption(2, 0, 0);
    else if (Pass == 12)
        RI->SetPassOptionB(1, 0.0f, 0);
    for (int32_t I = 0; I < State.SurfaceBatchCount; ++I)
        if (FSurfaceBatch* Batch = State.SurfaceBatches[State.SurfaceBatchList[I]])
            DrawSurfaceBatch(*Batch, *State.SceneNode, RI, SurfaceFlags);

    for (FRecordListNode* Node = State.OpaqueActors; Node; Node = Node->Next)
    {
        if (State.RenderMode == 35)
        {
            // Only records without translucent parts cast from their
            // translucent sections too (the translucent-shadow query of the
            // lighting work): until then, opaque sections only.
            FScopedPassStages Stages(0, 1);
            DrawActorRecord(State, *Node->Record);
        }
        else if (State.RenderMode == 36 || State.RenderMode == 38)
            DrawActorRecord(State, *Node->Record);
        else
            DrawActorWithLights(State, *Node->Record);
    }
    // Passes 1 and 12 set their options back through their own calls, and the remaining passes
    // clear PassParameter. This comes before the batch list, which is therefore drawn with the
    // reset values.
    if (Pass == 1)
        RI->SetPassOption(0, 0, 0);
    else if (Pass == 12)
        RI->SetPassOptionB(1, 0.0f, 0);
    else
        RI->PassParameter = 0.0f;
    if (State.StaticMeshBatchList.EntryCounts)
        DrawStaticMeshBatchList(RI, State.StaticMeshBatchList, *State.SceneNode, Pass == 4, WorldBatches(),
                                GWorldOpaqueBatches);
    RI->PopState();
}

void RunPassSequence(FWorldRenderState& State, bool NoVisibility, bool HitTesting)
{
    // Hit testing takes the fallback in every case. Without visibility the full sequence still
    // runs, provided the device is ready for deferred work and the option is on.
    const bool Full = (!NoVisibility || (State.RenderInterface->IsDeferredReady() && GSceneDeviceOptions.Deferred)) &&
                      !HitTesting;
    if (!Full)
    {
        RunFallback(State);
        return;
    }
    switch (State.RenderMode)
    {
    case 5:
        RunNormal(State, NoVisibility);
        break;
    case 35:
        // Sets no pass of its own, so it draws in whichever pass the caller has made current.
        DrawOpaqueWorld(State);
        ResetBatchList(State.StaticMeshBatchList);
        break;
    case 36:
        RunMode36(State);
        break;
    case 38:
        RunMode38(State);
        break;
    default:
        RunFallback(State);
        break;
    }
}

void DrawEffectPass(FRenderInterface* RI, FSceneNodeBase* Node)
{
    if (!GSceneDeviceOptions.EffectOption || !Node)
        return;
    FWorldSceneNode* World = Node->AsWorldNode();
    // A node that is not a world node, or has no render state, leaves State null, and the push and
    // pop below then enclose nothing.
    FWorldRenderState* State = World ? World->RenderState : nullptr;
    RI->PushState();
    if (GSceneDeviceOptions.EffectMode == 1 && State)
    {
        RI->BeginEffectPass();
        RI->SetRenderPass(19);
        RI->SetupEffectMask();
        {
            // The inner block ends the stage range before EndEffectPass is called.
            FScopedPassStages Stages(0, 1);
            DrawOpaqueWorld(*State);
        }
        RI->EndEffectPass();
        RI->SetRenderPass(0);
        // This is the last use of the list that RunNormal kept, so it is emptied here instead of
        // there.
        ResetBatchList(State->StaticMeshBatchList);
    }
    RI->PopState();
}
