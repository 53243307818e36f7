// The actor list view: leaf lights chosen for an actor (reach, uniqueness,
// the 256 limit), and the per-draw-type draw of attached actors.

#include "RenderTestSupport.h"

#include "engine/model/Model.h"
#include "render/actors/ActorListRender.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/LightInfo.h"
#include "render_base/scene/SceneNode.h"

namespace
{
class ActorListRenderTest : public RenderTest
{
protected:
    // The light is only created here. A test still has to append it to Model->LightActors, and the
    // order of those calls is the order CollectActorLeafLights meets the lights in.
    AActor* PointLight(const FVector& Location)
    {
        AActor* Light = MakeActor(Location);
        Light->msLight.LightType = 1;
        Light->msLight.LightRadius = 3.0f; // 100 units
        Light->msLight.LightMultiplier = 1.0f;
        return Light;
    }
};

TEST_F(ActorListRenderTest, LeafLightsAreReachingUniqueAndAtMost256)
{
    UModel* Model = Make<UModel>();
    FModelLeaf Leaf;
    Leaf.LeafLink = 0;
    Model->Leaves.AddItem(Leaf);
    Leaf.LeafLink = 0; // a second leaf sharing the same run: no duplicates
    Model->Leaves.AddItem(Leaf);
    AActor* Far = PointLight(FVector(5000, 0, 0));
    AActor* Dark = PointLight(FVector(0, 0, 0));
    // Dark sits exactly on the actor, so distance cannot rule it out; its zero multiplier alone
    // has to.
    Dark->msLight.LightMultiplier = 0.0f;
    Model->LightActors.AddItem(Far);
    Model->LightActors.AddItem(Dark);
    std::vector<AActor*> Near;
    for (int32_t I = 0; I < 300; ++I)
    {
        // The lights stand at x = 0 to 9, well within their reach of 100 units of the actor at the
        // origin. All 300 therefore qualify and only the limit cuts the list.
        Near.push_back(PointLight(FVector(float(I % 10), 0, 0)));
        Model->LightActors.AddItem(Near.back());
    }
    // LeafLink is the index where a leaf's run of lights starts; the null entry ends the run.
    Model->LightActors.AddItem(nullptr);

    AActor* Actor = MakeActor(FVector(0, 0, 0));
    Actor->Zones.AddItem(0);
    Actor->Zones.AddItem(1);
    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    // The function takes a bare pointer and no size, so the buffer must hold MaxActorListLights
    // entries.
    std::vector<FLightInfo*> Out(MaxActorListLights);
    const int32_t Count = CollectActorLeafLights(Model, Record, Out.data());
    ASSERT_EQ(Count, 256);
    // Far and Dark come first in the run yet leave no gap: slot 0 already holds the first near
    // light.
    for (int32_t I = 0; I < Count; ++I)
        EXPECT_EQ(Out[size_t(I)]->Actor, Near[size_t(I)]) << I;
}

TEST_F(ActorListRenderTest, DrawByTypeDrawsStaticMeshesInOneStage)
{
    FWorldSceneNode Node(nullptr, nullptr);
    AActor* Actor = MakeStaticMeshActor({Translucent(), Opaque()}, FVector(0, 0, 0));
    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    DrawActorByType(Record, Node, nullptr, nullptr, &RI);
    const std::vector<std::string> Draws = Calls({u"SetStencilOp", u"SetDynamicIndexStream", u"DrawPrimitive"});
    ASSERT_EQ(Draws.size(), 4u);
    EXPECT_EQ(Draws[0], "SetStencilOp 8 127 127 1 1 1 127");
    EXPECT_EQ(Draws[1], "SetDynamicIndexStream 0 0"); // the translucent section first, sorted
    EXPECT_EQ(Draws[2].rfind("DrawPrimitive 0 0 ", 0), 0u);
    EXPECT_EQ(Draws[3].rfind("DrawPrimitive 0 ", 0), 0u);

    // A brush draws nothing through it.
    AActor* Brush = MakeActor();
    Brush->SetDrawType(DT_Brush);
    // Drops the static mesh's calls, so that the count below belongs to the brush alone.
    RI.ForgetCalls();
    DrawActorByType(GetActorRenderInfo(Brush), Node, nullptr, nullptr, &RI);
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 0);
}
} // namespace
