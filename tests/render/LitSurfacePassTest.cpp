// Mode 36's lit-surface pass: only the opaque actors that its lights reach
// are drawn, each after its lights are handed to the device.

#include "RenderTestSupport.h"

#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/LitSurfacePass.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/SceneNode.h"

namespace
{
class LitSurfacePassTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        Mark = FMemoryStackMark(GRenderFrameStack);
    }
    void TearDown() override
    {
        Mark.Pop();
        RenderTest::TearDown();
    }
    FMemoryStackMark Mark;
    FWorldSceneNode Node{nullptr, nullptr};
};

TEST_F(LitSurfacePassTest, OnlyActorsWithModeLightsDrawEachAfterItsLights)
{
    FWorldRenderState& State = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
    State.SceneNode = &Node;
    State.RenderInterface = &RI;
    State.RenderMode = 36;
    AActor* Light = MakeActor(FVector(0, 0, 50));
    Light->msLight.LightType = 1;
    FLightListNode* Lights = NewOnStack<FLightListNode>(GRenderFrameStack);
    Lights->Light = &GetActorLightRecord(Light);
    for (int32_t I = 0; I < 2; ++I)
    {
        FActorRenderRecord& Record = GetActorRenderInfo(MakeStaticMeshActor({Opaque()}, FVector(float(I) * 100, 0, 0)));
        Record.AlternateLights = I == 0 ? Lights : nullptr;
        PushRecord(State.OpaqueActors, Record, GRenderFrameStack);
    }
    DrawLitSurfaces(State);
    const std::vector<std::string> Seen = Calls({u"SetDynamicLights", u"DrawPrimitive", u"PushState", u"PopState"});
    // Outer push, the lights, the one lit actor's draw (inside its own
    // push and pop), the outer pop.
    ASSERT_GE(Seen.size(), 4u);
    EXPECT_EQ(Seen.front().rfind("PushState", 0), 0u);
    EXPECT_EQ(Seen.back().rfind("PopState", 0), 0u);
    int32_t LightsAt = -1;
    int32_t Draws = 0;
    for (size_t I = 0; I < Seen.size(); ++I)
    {
        if (Seen[I].rfind("SetDynamicLights", 0) == 0)
            LightsAt = int32_t(I);
        if (Seen[I].rfind("DrawPrimitive", 0) == 0)
        {
            ++Draws;
            EXPECT_GE(LightsAt, 0);
        }
    }
    EXPECT_EQ(Draws, 1);
}
} // namespace
