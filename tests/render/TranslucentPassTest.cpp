// The translucent pass: each entry drawn in the translucent stages with its
// faded lights, the frame's decal batches right after it (the list then
// empty), and the translucent attached children at the end.

#include "RenderTestSupport.h"

#include "core/MemoryCache.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/DecalBatch.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/TranslucentPass.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/SceneNode.h"

#include <string>
#include <vector>

namespace
{
// Runs the translucent pass on a hand-built world state and checks what it draws. The fixture puts
// the state, its entries and the decal batches on the frame's memory stack and swaps the decal
// hook for one that logs to this list. Mesh draws are counted from the recorded render calls,
// decals from the log. The list is global because the hook is a plain function that receives no
// test object, so SetUp clears it for each test.
std::vector<std::string> GEvents;

void RecordDecal(FWorldRenderState&, FDecalBatch&)
{
    GEvents.push_back("decal");
}

class TranslucentPassTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The hooks are global; the whole set is kept here so that TearDown can undo whatever a
        // test replaced.
        Saved = GWorldRenderHooks;
        GWorldRenderHooks.DrawDecalBatch = &RecordDecal;
        GEvents.clear();
        // The mark has to be set before the first allocation: popping it releases the state and
        // all that the helpers add.
        Mark = FMemoryStackMark(GRenderFrameStack);
        State = NewOnStack<FWorldRenderState>(GRenderFrameStack);
        State->SceneNode = &Node;
        State->RenderInterface = &RI;
        State->RenderMode = 5;
    }
    void TearDown() override
    {
        // The batch nodes lie on the frame stack, so the global list is emptied before the pop;
        // otherwise it would point at released memory.
        GFrameDecalBatches = nullptr;
        GWorldRenderHooks = Saved;
        Mark.Pop();
        RenderTest::TearDown();
    }
    FActorRenderRecord& AddEntry(const FVector& Where)
    {
        AActor* Actor = MakeStaticMeshActor({Translucent()}, Where);
        FActorRenderRecord& Record = GetActorRenderInfo(Actor);
        FTranslucentEntry* Entry = NewOnStack<FTranslucentEntry>(GRenderFrameStack);
        Entry->Record = &Record;
        // Walks the address of each link, so an empty list needs no special case: Tail then is the
        // head itself. Appending keeps the entries in the order they were added.
        FTranslucentEntry** Tail = &State->TranslucentActors;
        while (*Tail)
            Tail = &(*Tail)->Next;
        *Tail = Entry;
        return Record;
    }
    void AddDecalBatch()
    {
        FDecalBatchNode* Link = NewOnStack<FDecalBatchNode>(GRenderFrameStack);
        // A default batch is enough, as RecordDecal never looks inside it.
        Link->Batch = NewOnStack<FDecalBatch>(GRenderFrameStack);
        Link->Next = GFrameDecalBatches;
        GFrameDecalBatches = Link;
    }
    int32_t DrawCount() const { return int32_t(Calls({u"DrawPrimitive"}).size()); }

    FWorldRenderHooks Saved;
    FMemoryStackMark Mark;
    FWorldRenderState* State = nullptr;
    FWorldSceneNode Node{nullptr, nullptr};
};

TEST_F(TranslucentPassTest, EntriesDrawWithTheirDecalsAfterThemThenTheAttachedChildren)
{
    AddEntry(FVector(0, 0, 0));
    AddEntry(FVector(100, 0, 0));
    AddDecalBatch();
    AddDecalBatch();
    // The child of a translucent attachment pair.
    AActor* Child = MakeStaticMeshActor({Translucent()}, FVector(0, 50, 0));
    FRecordPairNode* Pair = NewOnStack<FRecordPairNode>(GRenderFrameStack);
    // The parent is the first entry, which the pass already draws from its own list; only the
    // child should add a draw.
    Pair->Parent = State->TranslucentActors->Record;
    Pair->Child = &GetActorRenderInfo(Child);
    State->AttachedPairsB = Pair;

    DrawTranslucent(*State);
    // Two decal batches after the first entry, none left for the second.
    EXPECT_EQ(GEvents, (std::vector<std::string>{"decal", "decal"}));
    EXPECT_EQ(GFrameDecalBatches, nullptr);
    // Both entries and the child draw their translucent section.
    EXPECT_EQ(DrawCount(), 3);
}

TEST_F(TranslucentPassTest, AnEntryDrawsWithItsLightsFaded)
{
    FActorRenderRecord& Record = AddEntry(FVector(0, 0, 0));
    AActor* Light = MakeActor(FVector(10, 0, 0));
    Light->msLight.LightType = 1;
    Light->msLight.LightRadius = 3.0f;
    Light->msLight.LightMultiplier = 1.0f;
    FLightListNode* Node = NewOnStack<FLightListNode>(GRenderFrameStack);
    Node->Light = &GetActorLightRecord(Light);
    // Starts away from 1 so that the final check can tell whether the fade hook ran on this
    // record's lights.
    Node->Light->Fade = 0.2f;
    Record.Lights = Node;
    // Keeps the fixture's set, with RecordDecal in it, which differs from the original set in
    // Saved.
    FWorldRenderHooks Lit = GWorldRenderHooks;
    // The lambda captures nothing, so it can stand in for a plain function; it reaches the light
    // through the record it is given.
    GWorldRenderHooks.ApplyActorLightFades = [](FActorRenderRecord& R, FSceneNodeBase&)
    {
        for (FLightListNode* L = R.Lights; L; L = L->Next)
            L->Light->Fade = 1.0f;
    };
    DrawTranslucent(*State);
    GWorldRenderHooks = Lit;
    EXPECT_EQ(Node->Light->Fade, 1.0f);
    EXPECT_EQ(DrawCount(), 1);
}
} // namespace
