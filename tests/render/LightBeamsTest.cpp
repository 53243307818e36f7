// The light beam pass: only lights in view with a visible index draw their
// beam, those that ask for one (or all of them under the device option),
// in pass 8 at the view's eye.

#include "RenderTestSupport.h"

#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightBeams.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/SceneNode.h"

namespace
{
class LightBeamsTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        Mark = FMemoryStackMark(GRenderFrameStack);
        Node.ViewOrigin = FVector(1, 2, 3);
        Beam = MakeStaticMeshActor({Opaque()}, FVector())->GetStaticMesh();
    }
    void TearDown() override
    {
        GSceneDeviceOptions.AllLightBeams = false;
        Mark.Pop();
        RenderTest::TearDown();
    }

    // A spot light with a beam mesh; its record in view with a visible
    // index when Drawn.
    AActor* MakeBeamLight(bool UsesBeam, bool InView, int32_t VisibleIndex, FWorldRenderState& State)
    {
        AActor* Light = MakeActor();
        Light->LightShape.LightKind = 3;
        Light->msLightBeam.LightBeamMesh = Beam;
        Light->SetUsesLightBeam(UsesBeam);
        auto& Record = static_cast<FShadowLightInfo&>(GetActorLightRecord(Light));
        EXPECT_TRUE(Record.IsShadowRecord());
        Record.Flags = InView ? (Record.Flags | SLF_InView) : (Record.Flags & ~SLF_InView);
        Record.VisibleIndex = VisibleIndex;
        PushRecord(State.VisibleLightActors, GetActorRenderInfo(Light), GRenderFrameStack);
        return Light;
    }

    int32_t Draws(FWorldRenderState& State)
    {
        RI.BeginRecording(nullptr, 0, 0);
        DrawLightBeams(State);
        EXPECT_EQ(RI.CurrentLight, nullptr);
        return int32_t(Calls({u"DrawPrimitive"}).size());
    }

    FMemoryStackMark Mark;
    FWorldSceneNode Node{nullptr, nullptr};
    UObject* Beam = nullptr;
};

TEST_F(LightBeamsTest, OnlyDrawnLightsShowTheirBeams)
{
    FWorldRenderState& One = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
    One.SceneNode = &Node;
    One.RenderInterface = &RI;
    MakeBeamLight(true, true, 0, One);
    const int32_t PerBeam = Draws(One);
    ASSERT_GT(PerBeam, 0);
    const std::vector<std::string> Start = Calls({u"SetRenderPass", u"SetViewerLocation"});
    ASSERT_GE(Start.size(), 2u);
    EXPECT_EQ(Start[0], "SetRenderPass 8");
    EXPECT_EQ(Start[1].rfind("SetViewerLocation", 0), 0u);

    struct FCase
    {
        bool UsesBeam;
        bool InView;
        int32_t VisibleIndex;
        bool All;
        int32_t Beams;
    };
    const FCase Cases[] = {
        {true, true, 0, false, 1},  {true, false, 0, false, 0}, {true, true, -1, false, 0},
        {false, true, 2, false, 0}, {false, true, 2, true, 1},  {true, false, 1, true, 0},
    };
    for (const FCase& C : Cases)
    {
        FWorldRenderState& State = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
        State.SceneNode = &Node;
        State.RenderInterface = &RI;
        AActor* Light = MakeBeamLight(C.UsesBeam, C.InView, C.VisibleIndex, State);
        // A light without the beam flag draws by its draw type: its mesh.
        Light->SetDrawType(DT_StaticMesh);
        Light->SetStaticMesh(Beam);
        GSceneDeviceOptions.AllLightBeams = C.All;
        EXPECT_EQ(Draws(State), C.Beams * PerBeam) << C.UsesBeam << C.InView << C.VisibleIndex << C.All;
    }

    // A light of a plain record (not a shadow-casting kind) has no beam.
    FWorldRenderState& Plain = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
    Plain.SceneNode = &Node;
    Plain.RenderInterface = &RI;
    AActor* Lamp = MakeActor();
    Lamp->SetUsesLightBeam(true);
    Lamp->msLightBeam.LightBeamMesh = Beam;
    EXPECT_FALSE(GetActorLightRecord(Lamp).IsShadowRecord());
    PushRecord(Plain.VisibleLightActors, GetActorRenderInfo(Lamp), GRenderFrameStack);
    EXPECT_EQ(Draws(Plain), 0);
}
} // namespace
