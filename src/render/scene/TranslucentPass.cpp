/*
 * Draws the translucent actors in list order, each followed at once by its own decals, so that
 * later entries blend over both. An actor goes either through the static-mesh batch list, which is
 * flushed and reset for that entry, or through DrawActorWithLights. The children of the attached
 * pairs come last.
 */
#include "render/scene/TranslucentPass.h"

#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/BatchDrawList.h"
#include "render/scene/DecalBatch.h"
#include "render/scene/FrameStack.h"
#include "render/scene/PassSequence.h"
#include "render/scene/StaticMeshDecals.h"
#include "render/scene/ViewQueries.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PassStages.h"
#include "render_base/scene/SceneNode.h"

namespace
{
// The decals made for an entry are drawn right after it; the list empties.
void DrawFrameDecals(FWorldRenderState& State)
{
    // Without a hook the batches are dropped undrawn. The list is emptied either way, or the next
    // entry would draw these decals again.
    if (GWorldRenderHooks.DrawDecalBatch)
        for (FDecalBatchNode* Node = GFrameDecalBatches; Node; Node = Node->Next)
            GWorldRenderHooks.DrawDecalBatch(State, *Node->Batch);
    GFrameDecalBatches = nullptr;
}
} // namespace

void DrawTranslucent(FWorldRenderState& State)
{
    for (FTranslucentEntry* Entry = State.TranslucentActors; Entry; Entry = Entry->Next)
    {
        FActorRenderRecord& Record = *Entry->Record;
        {
            FScopedPassStages Stages(1, 2);
            if (!Record.AlsoDrawOpaque && Entry->BatchFlag && State.SceneNode)
            {
                FStaticMeshBatchList& List = State.StaticMeshBatchList;
                AddActorToBatchList(Record, List, GLevelStaticMeshBatches, GRenderFrameStack);
                // Drawn now and not gathered over several entries, since that would break the list
                // order. The reset lets the next entry start with an empty list.
                if (List.BatchCount > 0)
                {
                    DrawStaticMeshBatchList(State.RenderInterface, List, *State.SceneNode, false,
                                            GLevelStaticMeshBatches, GLevelOpaqueBatchCount);
                    ResetStaticMeshBatchList(List);
                }
            }
            else
                DrawActorWithLights(State, Record);
        }
        // Runs after the actor is drawn and outside its pass stages, whose scope has closed by
        // then.
        if (State.RenderMode == RenderMode_Normal)
            AddStaticMeshDecals(Record, EDecalBlendKinds::NotZero, GFrameDecalBatches, GRenderFrameStack);
        DrawFrameDecals(State);
    }
    FScopedPassStages Stages(1, 2);
    for (FRecordPairNode* Pair = State.AttachedPairsB; Pair; Pair = Pair->Next)
        DrawActorWithLights(State, *Pair->Child);
}
