// Actor render records: lazy building by stamp, bounds, translucency
// classes, mirroring, and the per-actor draw's stencil and dispatch.

#include "RenderTestSupport.h"

#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render_base/scene/SceneNode.h"

namespace
{
class ActorRenderRecordTest : public RenderTest
{
protected:
    // The stencil override is a global that one of the tests switches on. Without this reset it
    // would leak into the draws of later tests.
    void TearDown() override
    {
        GStencilOverride = FStencilOverride{};
        RenderTest::TearDown();
    }
};

TEST_F(ActorRenderRecordTest, FirstRequestBuildsAndAStampChangeRebuilds)
{
    AActor* Actor = MakeActor(FVector(10, 20, 30));
    ASSERT_EQ(Actor->RenderData, nullptr);
    // A record constructed directly, not through GetActorRenderInfo, shows the state before any
    // build: stamp -1 and empty boxes.
    FActorRenderRecord Fresh(Actor);
    EXPECT_EQ(Fresh.Stamp, -1);
    EXPECT_TRUE(Fresh.BoundingBox.IsEmpty());
    EXPECT_TRUE(Fresh.LightBoundingBox.IsEmpty());

    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    EXPECT_EQ(Record.Stamp, Actor->RenderStamp);
    // Without a primitive the box holds only the location.
    EXPECT_EQ(Record.BoundingBox, FBox(FVector(10, 20, 30), FVector(10, 20, 30)));
    EXPECT_EQ(Record.AmbientColor, FColor(0, 0, 0, 255));

    // Writing the location directly leaves RenderStamp as it was, so the next request returns the
    // old box with x = 10. Code that moves an actor must call NoteChange before the record
    // follows.
    Actor->msPosition.Location = FVector(50, 0, 0);
    EXPECT_EQ(GetActorRenderInfo(Actor).BoundingBox.Min.X, 10.0f); // same stamp: kept
    Actor->NoteChange();
    // The rebuild happens in place at the same address. References taken earlier stay usable, and
    // the next check reads the new x = 50 through the old one.
    EXPECT_EQ(&GetActorRenderInfo(Actor), &Record);
    EXPECT_EQ(Record.BoundingBox.Min.X, 50.0f);
}

TEST_F(ActorRenderRecordTest, StaticMeshBoundsFollowThePlacementAndMirroring)
{
    AActor* Actor = MakeStaticMeshActor({nullptr}, FVector(1000, 0, 0));
    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    // The test mesh spans 0 to 10 in x. Placed at 1000 it gives a box from 1000 to 1010 and a
    // sphere centred at 1005.
    EXPECT_NEAR(Record.BoundingBox.Min.X, 1000.0f, 1e-3f);
    EXPECT_NEAR(Record.BoundingBox.Max.X, 1010.0f, 1e-3f);
    EXPECT_GT(Record.MirrorSign, 0.0f);
    EXPECT_NEAR(Record.BoundingSphere.X, 1005.0f, 1e-3f);

    // A scale of -1 in x turns the span 0..10 into -10..0, so the box now starts at 1000 - 10 =
    // 990. The request in the MirrorSign check does the rebuild; the box read after it through
    // Record depends on that order.
    Actor->msDisplay.DrawScale3D = FVector(-1, 1, 1);
    Actor->NoteChange();
    EXPECT_LT(GetActorRenderInfo(Actor).MirrorSign, 0.0f);
    EXPECT_NEAR(Record.BoundingBox.Min.X, 990.0f, 1e-3f);
}

TEST_F(ActorRenderRecordTest, TranslucencyClassesByDrawTypeAndSections)
{
    struct FCase
    {
        const char* Name;
        std::vector<bool> Sections; // true: translucent material
        int32_t Translucent, AlsoOpaque;
    };
    // One translucent section is enough to set Translucent, and AlsoDrawOpaque is added when an
    // opaque section is there too. The first two cases swap the sections to show that their order
    // does not matter.
    const FCase Cases[] = {
        {"mixed sections", {false, true}, 1, 1},
        {"translucent then opaque", {true, false}, 1, 1},
        {"all translucent", {true, true}, 1, 0},
        {"all opaque", {false, false}, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<UMaterial*> Materials;
        for (bool T : Case.Sections)
            Materials.push_back(T ? Translucent() : Opaque());
        FActorRenderRecord& Record = GetActorRenderInfo(MakeStaticMeshActor(Materials, FVector(0, 0, 0)));
        EXPECT_EQ(Record.Translucent, Case.Translucent) << Case.Name;
        EXPECT_EQ(Record.AlsoDrawOpaque, Case.AlsoOpaque) << Case.Name;
    }

    // A skin overrides the mesh's material for its section.
    AActor* Skinned = MakeStaticMeshActor({Opaque()}, FVector(0, 0, 0));
    // The skin is added before the record is requested, so the classification sees the skin in
    // place of the opaque material.
    Skinned->AddSkin(Translucent());
    EXPECT_EQ(GetActorRenderInfo(Skinned).Translucent, 1);

    // Draw types that are always translucent, and those that never are.
    for (uint8_t Type : {DT_Sprite, DT_Brush, DT_RainVolume, DT_Emitters, uint8_t(11), DT_SoftBody})
    {
        AActor* Actor = MakeActor();
        Actor->SetDrawType(Type);
        int32_t T = 0, O = 0;
        ClassifyTranslucency(Actor, T, O);
        EXPECT_EQ(T, 1) << int(Type);
        EXPECT_EQ(O, 0) << int(Type);
    }
    AActor* Plain = MakeActor();
    Plain->SetDrawType(DT_None);
    // Both values start at 1, so the zeros below prove that ClassifyTranslucency writes its
    // outputs itself and does not rely on the caller to clear them.
    int32_t T = 1, O = 1;
    ClassifyTranslucency(Plain, T, O);
    EXPECT_EQ(T, 0);
    EXPECT_EQ(O, 0);
}

// The same record is drawn three times. The first draw takes its stencil reference 9 from the
// actor's StencilByte, the second takes 5 from the override. The override is still on when the
// view gets a parent, yet the third call carries 127 and neither 5 nor 9: a nested view takes
// precedence. The last number, 127, then 255, then 0, changes with the case as well.
TEST_F(ActorRenderRecordTest, DrawSetsTheStencilForTopLevelNestedAndOverriddenViews)
{
    FWorldSceneNode Node(nullptr, nullptr);
    FWorldSceneNode Parent(nullptr, nullptr);
    AActor* Actor = MakeActor();
    Actor->SetDrawType(DT_Brush); // draws nothing itself
    Actor->StencilByte = 9;
    FActorRenderRecord& Record = GetActorRenderInfo(Actor);

    FActorRenderRecord::Draw(&RI, Record, Node, nullptr, nullptr);
    GStencilOverride = FStencilOverride{true, 5};
    FActorRenderRecord::Draw(&RI, Record, Node, nullptr, nullptr);
    Node.ParentView = &Parent;
    FActorRenderRecord::Draw(&RI, Record, Node, nullptr, nullptr);

    EXPECT_EQ(Calls({u"SetStencilOp", u"DrawPrimitive"}),
              (std::vector<std::string>{"SetStencilOp 8 9 127 1 1 3 127", "SetStencilOp 8 5 127 1 1 3 255",
                                        "SetStencilOp 3 127 127 1 1 1 0"}));
}

TEST_F(ActorRenderRecordTest, LightBeamPassDrawsOnlyTheBeamMeshAndRestoresTheActor)
{
    FWorldSceneNode Node(nullptr, nullptr);
    // This actor is never drawn; it only supplies a static mesh for the beam.
    AActor* Beam = MakeStaticMeshActor({Opaque()}, FVector(0, 0, 0));
    UObject* BeamMesh = Beam->GetStaticMesh();

    AActor* Actor = MakeActor();
    Actor->SetDrawType(DT_Sprite);
    Actor->SetUsesLightBeam(true);
    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    RI.SetRenderPass(8);
    RI.ForgetCalls();

    FActorRenderRecord::Draw(&RI, Record, Node, nullptr, nullptr);
    EXPECT_TRUE(Calls({u"SetStencilOp", u"DrawPrimitive"}).empty()); // no beam mesh: nothing

    // The mesh is set without NoteChange and the next draw already uses it, so the beam mesh is
    // read from the actor at draw time and not kept in the record.
    Actor->msLightBeam.LightBeamMesh = BeamMesh;
    FActorRenderRecord::Draw(&RI, Record, Node, nullptr, nullptr);
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1);
    EXPECT_EQ(RI.CountCalls(u"SetStencilOp"), 0);
    // The actor is a sprite without a static mesh, yet the pass drew one mesh. Draw type and mesh
    // must read as before afterwards, or the other passes would draw the actor as a static mesh.
    EXPECT_EQ(Actor->GetDrawType(), DT_Sprite);
    EXPECT_EQ(Actor->GetStaticMesh(), nullptr);
}
} // namespace
