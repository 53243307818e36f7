// The pass sequences of the render modes, recorded through the recording
// render interface: passes, clears and the geometry drawn in each.

#include "RenderTestSupport.h"

#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/SceneNode.h"

namespace
{
class PassSequenceTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        Node.ZoneNumber = 3;
        State.SceneNode = &Node;
        State.RenderInterface = &RI;
        Solid = MakeStaticMeshActor({Opaque()}, FVector(0, 0, 0));
        Glass = MakeStaticMeshActor({Translucent()}, FVector(100, 0, 0));
        OpaqueNode.Record = &GetActorRenderInfo(Solid);
        State.OpaqueActors = &OpaqueNode;
        GlassEntry.Record = &GetActorRenderInfo(Glass);
    }
    void TearDown() override
    {
        GStencilOverride = FStencilOverride{};
        GSceneDeviceOptions = FSceneDeviceOptions{};
        RenderTest::TearDown();
    }
    std::vector<std::string> Passes()
    {
        return Calls({u"SetRenderPass", u"Clear", u"DrawPrimitive", u"DrawDeferredLights", u"BindSceneSampler"});
    }
    // A box: 12 triangles over 8 corners.
    static std::string Draw() { return "DrawPrimitive 0 0 12 0 7"; }

    FWorldSceneNode Node{nullptr, nullptr};
    FWorldRenderState State;
    AActor* Solid = nullptr;
    AActor* Glass = nullptr;
    FRecordListNode OpaqueNode;
    FTranslucentEntry GlassEntry;
};

TEST_F(PassSequenceTest, NormalModeRunsTheSceneThenTheLightAndTranslucentPasses)
{
    State.RenderMode = 5;
    RunPassSequence(State, false, false);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"BindSceneSampler 1", "Clear 0 00000000 1 1 1 255", "SetRenderPass 5",
                                                  Draw(), "SetRenderPass 0", "SetRenderPass 0",
                                                  "DrawDeferredLights 0 0000000000000000 0000000000000000",
                                                  "SetRenderPass 0", "SetRenderPass 0", "SetRenderPass 0",
                                                  "BindSceneSampler 0"}));
    EXPECT_EQ(GStencilOverride.Value, 3);

    // The depth pre-pass draws the opaque world in pass 4 first.
    GSceneDeviceOptions.DepthPrePass = true;
    RI.ForgetCalls();
    RunPassSequence(State, false, false);
    const std::vector<std::string> PrePass = Passes();
    ASSERT_GE(PrePass.size(), 6u);
    EXPECT_EQ(PrePass[1], "SetRenderPass 4");
    EXPECT_EQ(PrePass[2], "Clear 0 00000000 1 1 1 255");
    EXPECT_EQ(PrePass[3], Draw());
    EXPECT_EQ(PrePass[4], "SetRenderPass 5");
    EXPECT_EQ(PrePass[5], Draw());

    // Without visibility and a device not ready for deferred lighting: the fallback.
    RI.ForgetCalls();
    RunPassSequence(State, true, false);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"BindSceneSampler 0", "SetRenderPass 0", Draw(), "SetRenderPass 0"}));
}

TEST_F(PassSequenceTest, AlternativeModesAndTheFallback)
{
    State.TranslucentActors = &GlassEntry;
    FRecordListNode ShadowOnly{&GetActorRenderInfo(Glass), nullptr};
    State.ShadowOnlyActors = &ShadowOnly;
    const std::string GlassDraw = Draw();

    State.RenderMode = 36;
    RunPassSequence(State, false, false);
    // No gathered lights: pass 2 is skipped.
    EXPECT_EQ(Passes(), (std::vector<std::string>{"SetRenderPass 1", Draw(), "SetRenderPass 3", GlassDraw,
                                                  "SetRenderPass 0"}));

    RI.ForgetCalls();
    State.RenderMode = 38;
    RunPassSequence(State, false, false);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"SetRenderPass 12", Draw(), "SetRenderPass 13", GlassDraw,
                                                  "SetRenderPass 0"}));

    // Hit testing takes the fallback in any mode and returns to the pass.
    RI.ForgetCalls();
    RI.SetRenderPass(7);
    State.RenderMode = 5;
    RunPassSequence(State, false, true);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"SetRenderPass 7", "BindSceneSampler 0", "SetRenderPass 0",
                                                  Draw(), "SetRenderPass 7"}));
}

TEST_F(PassSequenceTest, ShadowViewDrawsOpaqueSectionsOnly)
{
    AActor* Mixed = MakeStaticMeshActor({Opaque(), Translucent()}, FVector(0, 0, 0));
    FRecordListNode MixedNode{&GetActorRenderInfo(Mixed), nullptr};
    State.OpaqueActors = &MixedNode;
    State.RenderMode = 35;
    RunPassSequence(State, false, false);
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1);
    EXPECT_EQ(RI.CountCalls(u"SetDynamicIndexStream"), 0);
}
} // namespace
