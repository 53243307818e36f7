// Gathering: the frame counter's wrap, draw lists by translucency and
// batching, the back-to-front translucency list and the box order of
// overlapping unlit translucent actors, and the zone table's limit.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/WorldGather.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/SceneNode.h"

namespace
{
// Gives each test its own world state, wired to a bare scene node and the recording render
// interface, with list nodes taken from a private memory stack.
class WorldGatherTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The mark is taken before a test allocates, so the pop in TearDown releases every list
        // node the test made.
        Mark = FMemoryStackMark(Stack);
        State.SceneNode = &Node;
        State.RenderInterface = &RI;
    }
    void TearDown() override
    {
        Mark.Pop();
        RenderTest::TearDown();
    }
    FActorRenderRecord& Glass(const FVector& Location)
    {
        return GetActorRenderInfo(MakeStaticMeshActor({Translucent()}, Location));
    }
    // Follows the links from the head, so the result has the order of the list itself and can be
    // compared with an expected sequence.
    std::vector<FActorRenderRecord*> TranslucentOrder()
    {
        std::vector<FActorRenderRecord*> Out;
        for (FTranslucentEntry* Entry = State.TranslucentActors; Entry; Entry = Entry->Next)
            Out.push_back(Entry->Record);
        return Out;
    }
    // Declared before Mark, so the stack is destroyed after the mark that refers to it.
    FMemoryStack Stack;
    FMemoryStackMark Mark;
    FWorldSceneNode Node{nullptr, nullptr};
    FWorldRenderState State;
};

TEST_F(WorldGatherTest, FrameCounterWrapsToOneAndForgetsRecordStamps)
{
    AActor* Actor = MakeActor();
    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    TArray<AActor*> Level;
    Level.AddItem(Actor);
    GWorldFrameCounter = 41;
    EXPECT_EQ(AdvanceWorldFrameCounter(Level), 42u);
    // A stamp equal to the counter marks a record as handled this frame. Left in place over the
    // wrap, this 42 would match again when the counter next came to 42.
    Record.FrameStamp = 42;
    GWorldFrameCounter = 0xFFFFFFFFu;
    // The wrap skips 0, the value cleared stamps hold, so a cleared record does not look already
    // handled.
    EXPECT_EQ(AdvanceWorldFrameCounter(Level), 1u);
    EXPECT_EQ(Record.FrameStamp, 0);
    // The counter is global, so it is put back for the tests that follow.
    GWorldFrameCounter = 0;
}

TEST_F(WorldGatherTest, RecordsGoToTheListsOfTheirKind)
{
    FActorRenderRecord& Solid = GetActorRenderInfo(MakeStaticMeshActor({Opaque()}, FVector(0, 0, 0)));
    FActorRenderRecord& Batched = GetActorRenderInfo(MakeStaticMeshActor({Opaque()}, FVector(0, 0, 0)));
    // One batch reference is enough to send an opaque record to the batched list instead of the
    // plain opaque one.
    Batched.BatchRefs.AddItem(FStaticMeshBatchRef{0, 0});
    FActorRenderRecord& Mixed = GetActorRenderInfo(MakeStaticMeshActor({Opaque(), Translucent()}, FVector(0, 0, 0)));
    FActorRenderRecord& Clear = Glass(FVector(0, 0, 0));
    for (FActorRenderRecord* Record : {&Solid, &Batched, &Mixed, &Clear})
        SortRecordIntoLists(State, *Record, true, Stack);

    // This local hides the Opaque() helper from here on, so the actors have to be made above it.
    std::vector<FActorRenderRecord*> Opaque;
    for (FRecordListNode* N = State.OpaqueActors; N; N = N->Next)
        Opaque.push_back(N->Record);
    // Records are added at the head, so Mixed, sorted in later, comes before Solid. Having both
    // kinds of material, Mixed is also one of the two translucent entries counted below.
    EXPECT_EQ(Opaque, (std::vector<FActorRenderRecord*>{&Mixed, &Solid}));
    ASSERT_NE(State.BatchedStaticMeshes, nullptr);
    EXPECT_EQ(State.BatchedStaticMeshes->Record, &Batched);
    EXPECT_EQ(TranslucentOrder().size(), 2u);
}

TEST_F(WorldGatherTest, TranslucencyListRunsFarthestFirst)
{
    Node.ViewOrigin = FVector(0, 0, 0);
    FActorRenderRecord& Near = Glass(FVector(100, 0, 0));
    FActorRenderRecord& Far = Glass(FVector(900, 0, 0));
    FActorRenderRecord& Middle = Glass(FVector(500, 0, 0));
    // This order tries three kinds of insertion: Near into an empty list, Far ahead of the head,
    // and Middle between the two.
    for (FActorRenderRecord* Record : {&Near, &Far, &Middle})
        InsertTranslucent(State, *Record, Node.ViewOrigin, Stack);
    EXPECT_EQ(TranslucentOrder(), (std::vector<FActorRenderRecord*>{&Far, &Middle, &Near}));
}

TEST_F(WorldGatherTest, OverlappingUnlitTranslucentActorsOrderByTheirThinBoxes)
{
    // A thin pane at x = 0..1 and a blob just behind it (seen from -x).
    FActorRenderRecord& Pane = Glass(FVector(0, 0, 0));
    // Both actors stand at the same location, so the bounds are set by hand. The spheres overlap,
    // with centres 24.5 apart against radii of 70 and 30, which leaves the boxes to decide the
    // order.
    Pane.BoundingBox = FBox(FVector(0, -50, -50), FVector(1, 50, 50));
    Pane.BoundingSphere = FSphere(FVector(0.5f, 0, 0), 70);
    FActorRenderRecord& Blob = Glass(FVector(0, 0, 0));
    Blob.BoundingBox = FBox(FVector(5, -20, -20), FVector(45, 20, 20));
    Blob.BoundingSphere = FSphere(FVector(25, 0, 0), 30);

    const FVector Front(-200, 0, 0), Back(200, 0, 0);
    EXPECT_FALSE(TranslucentBoxOrder(Blob, Pane, Front)); // seen from the front the pane goes last
    // True means the first record is drawn after the second. From X = 200 the blob's face at 45 is
    // nearer than the pane's at 1, so the blob goes last.
    EXPECT_TRUE(TranslucentBoxOrder(Blob, Pane, Back));

    InsertTranslucent(State, Pane, Front, Stack);
    FRecordListNode Unlit{&Blob, nullptr};
    State.UnlitTranslucentActors = &Unlit;
    // The merge has to place the blob ahead of the pane already in the list, not just append it.
    MergeUnlitTranslucent(State, Front, Stack);
    EXPECT_EQ(TranslucentOrder(), (std::vector<FActorRenderRecord*>{&Blob, &Pane}));
}

TEST_F(WorldGatherTest, ZoneNumbersPastTheTableHaveNoRecord)
{
    EXPECT_EQ(GetZoneVisibility(State, 0), &State.Zones[0]);
    EXPECT_EQ(GetZoneVisibility(State, 126), &State.Zones[126]);
    // The table ends at zone 126, so callers must be ready for a null record even though zone
    // numbers go up to 255.
    EXPECT_EQ(GetZoneVisibility(State, 127), nullptr);
    EXPECT_EQ(GetZoneVisibility(State, 255), nullptr);
    uint64_t Mask[2] = {0, 0};
    SetZoneBit(127, Mask);
    SetZoneBit(3, Mask);
    // The mask has 128 bits in two words: zone 3 sets 1 << 3 = 8 in the first, zone 127 the top
    // bit of the second, and zone 200 changes nothing. Zone 127 thus has a bit but no record.
    SetZoneBit(200, Mask);
    EXPECT_EQ(Mask[0], uint64_t(8));
    EXPECT_EQ(Mask[1], uint64_t(1) << 63);
}
} // namespace
