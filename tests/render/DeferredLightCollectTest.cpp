// The deferred light pass's light list: the lights of the leaves the view
// reached (the model's static lights and the lights the traversal carried),
// seen in the view and the leaf's zone, once each; the normal mode hands
// them with the visible shadow lights to the render interface.

#include "RenderTestSupport.h"

#include "core/MemoryCache.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/scene/DeferredLightCollect.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/LightingHooks.h"
#include "render/scene/PassSequence.h"
#include "render/scene/ShadowSlots.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <set>
#include <string>

namespace
{
// At the origin, looking along +X, in zone 1.
class FHallCamera : public FViewSceneNode
{
public:
    FHallCamera() : FViewSceneNode(nullptr, nullptr)
    {
        ViewOrigin = FVector(0, 0, 0);
        FieldOfView = 90.0f;
        FarDistance = 32000.0f;
        ZoneNumber = 1;
        BuildViewMatrices();
    }
};

class DeferredLightCollectTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        GMemoryCache.AdvanceFrame();
        Mark = FMemoryStackMark(GRenderFrameStack);
        Model = Make<UModel>();
        // Leaf 0 (seen) and leaf 2 (seen) share zone 1; leaf 1 is not reached.
        for (int32_t Leaf = 0; Leaf < 3; ++Leaf)
        {
            FModelLeaf Data;
            Data.LeafZone = 1;
            Model->Leaves.AddItem(Data);
        }
        Camera.Viewport = &Viewport;
        State.SceneNode = &Camera;
        State.RenderInterface = &RI;
        State.Model = Model;
        State.LeafCount = 3;
        State.LeafVisited = Visited;
        State.LeafLights = LeafLights;
        State.Zones[1].ViewVolumes = &Everything;
    }
    void TearDown() override
    {
        GShadowLightOptions = FShadowLightOptions{};
        GWorldRenderHooks = FWorldRenderHooks{};
        Mark.Pop();
        GMemoryCache.DropItems();
        RenderTest::TearDown();
    }
    AActor* MakeLight(const FVector& Location, uint8_t Kind = LK_Point)
    {
        AActor* Light = MakeActor(Location);
        Light->msLight.LightType = 1;
        Light->msLight.LightRadius = 3.0f;
        Light->msLight.LightMultiplier = 1.0f;
        Light->LightShape.LightKind = Kind;
        Light->msPosition.ZoneRegion.ZoneNumber = 1;
        return Light;
    }
    // The model's static lights of one leaf: a run ended by a null entry.
    void SetLeafLights(int32_t Leaf, std::initializer_list<AActor*> Lights)
    {
        Model->Leaves[Leaf].LeafLink = Model->LightActors.Num();
        for (AActor* Light : Lights)
            Model->LightActors.AddItem(Light);
        Model->LightActors.AddItem(nullptr);
    }
    std::set<AActor*> Collected() const
    {
        std::set<AActor*> Out;
        for (FLightListNode* Node = State.DeferredLights; Node; Node = Node->Next)
            Out.insert(Node->Light->Actor);
        return Out;
    }
    int32_t ListLength() const
    {
        int32_t Count = 0;
        for (FLightListNode* Node = State.DeferredLights; Node; Node = Node->Next)
            ++Count;
        return Count;
    }

    FMemoryStackMark Mark;
    UModel* Model = nullptr;
    UViewport Viewport;
    FHallCamera Camera;
    FWorldRenderState State;
    uint8_t Visited[3] = {1, 0, 1};
    FLightInfo** LeafLights[3] = {};
    FPlaneVolume Holds;
    FVolumeLink Everything{&Holds, nullptr};
};

TEST_F(DeferredLightCollectTest, TheSeenLightsOfTheReachedLeavesOnceEach)
{
    AActor* Ahead = MakeLight(FVector(400, 0, 0));
    AActor* Behind = MakeLight(FVector(-2000, 0, 0));               // its sphere lies behind the eye
    AActor* Sun = MakeLight(FVector(-90000, 0, 0), LK_Directional); // directional: seen anywhere
    AActor* Off = MakeLight(FVector(400, 50, 0));
    Off->msLight.LightType = 0;
    AActor* Dark = MakeLight(FVector(400, 60, 0));
    Dark->msLight.LightMultiplier = 0.0f;
    AActor* NoReach = MakeLight(FVector(400, 70, 0));
    NoReach->msLight.LightRadius = 0.0f;
    AActor* Shadowed = MakeLight(FVector(400, 80, 0), LK_DynamicFrustum); // the pass sequence adds those
    AActor* Elsewhere = MakeLight(FVector(400, 90, 0));
    Elsewhere->msLight.LightFlags = LF_OwnZoneOnly;
    Elsewhere->msPosition.ZoneRegion.ZoneNumber = 2;
    AActor* Faded = MakeLight(FVector(400, 100, 0));
    Faded->LightShape.ViewFadeDistance = 300.0f; // nearer than the light
    AActor* Unreached = MakeLight(FVector(400, 110, 0));
    SetLeafLights(0, {Ahead, Behind, Sun, Off, Dark, NoReach, Shadowed, Elsewhere, Faded});
    SetLeafLights(1, {Unreached});
    SetLeafLights(2, {Ahead}); // a second leaf with the same light
    // The traversal's lights of leaf 2: the same light once more, and one
    // only the traversal knows.
    AActor* Carried = MakeLight(FVector(500, 0, 0));
    FLightInfo* Traversal[] = {&GetActorLightRecord(Ahead), &GetActorLightRecord(Carried), nullptr};
    LeafLights[2] = Traversal;

    CollectDeferredLights(State);
    EXPECT_EQ(Collected(), (std::set<AActor*>{Ahead, Sun, Carried}));
    EXPECT_EQ(ListLength(), 3);
}

// A light's view checks hold for the whole pass, its zone check for each
// leaf: a light the first leaf's zone does not show is listed by a later
// leaf whose zone does; one the view rejects stays off however many leaves
// list it; a light the list holds already is not listed twice.
TEST_F(DeferredLightCollectTest, TheZoneOfEachLeafDecidesAgainButTheViewOnlyOnce)
{
    Model->Leaves[0].LeafZone = 3; // a zone the view does not see into
    AActor* Ahead = MakeLight(FVector(400, 0, 0));
    AActor* Behind = MakeLight(FVector(-2000, 0, 0));
    AActor* Before = MakeLight(FVector(300, 0, 0));
    SetLeafLights(0, {Ahead, Behind, Before});
    SetLeafLights(2, {Behind, Ahead, Before});
    FLightListNode Listed{&GetActorLightRecord(Before), nullptr};
    State.DeferredLights = &Listed;

    CollectDeferredLights(State);
    EXPECT_EQ(Collected(), (std::set<AActor*>{Ahead, Before}));
    EXPECT_EQ(ListLength(), 2);

    // The next pass tests every light afresh: moved into view, Behind is listed.
    State.DeferredLights = nullptr;
    Behind->msPosition.Location = FVector(500, 0, 0);
    GetActorLightRecord(Behind).SetFromActor();
    CollectDeferredLights(State);
    EXPECT_EQ(Collected(), (std::set<AActor*>{Ahead, Behind, Before}));
}

TEST_F(DeferredLightCollectTest, OptionalLightsNeedFullLightingAndFadesAreStored)
{
    AActor* Optional = MakeLight(FVector(400, 0, 0));
    Optional->msLight.LightFlags = LF_OptionalLight;
    AActor* Fading = MakeLight(FVector(400, 20, 0));
    Fading->LightShape.ViewFadeDistance = 600.0f;
    Fading->LightShape.ViewFadeStart = 200.0f;
    SetLeafLights(0, {Optional, Fading});

    GShadowLightOptions.FullLighting = false;
    CollectDeferredLights(State);
    EXPECT_EQ(Collected(), (std::set<AActor*>{Fading}));
    // (600 - |(400, 20, 0)|) / (600 - 200)
    EXPECT_NEAR(GetActorLightRecord(Fading).DistanceFade, (600.0f - std::sqrt(400.0f * 400.0f + 400.0f)) / 400.0f,
                1e-4f);

    State.DeferredLights = nullptr;
    GShadowLightOptions.FullLighting = true;
    CollectDeferredLights(State);
    EXPECT_EQ(Collected(), (std::set<AActor*>{Optional, Fading}));
}

TEST_F(DeferredLightCollectTest, TheNormalModeHandsTheCollectedAndTheVisibleShadowLightsToTheInterface)
{
    InstallLightingHooks();
    EXPECT_EQ(GWorldRenderHooks.CollectDeferredLights, &CollectDeferredLights);
    UninstallLightingHooks();

    GWorldRenderHooks.CollectDeferredLights = &CollectDeferredLights;
    SetLeafLights(0, {MakeLight(FVector(400, 0, 0)), MakeLight(FVector(300, -40, 0))});
    AActor* Spot = MakeLight(FVector(200, 0, 100), LK_DynamicFrustum);
    FLightListNode ShadowNode{&GetActorLightRecord(Spot), nullptr};
    State.VisibleShadowLights = &ShadowNode;
    AddVisibleZone(State, 1);
    State.RenderMode = 5;
    RunPassSequence(State, false, false);
    const std::vector<std::string> Drawn = Calls({u"DrawDeferredLights"});
    ASSERT_EQ(Drawn.size(), 1u);
    EXPECT_EQ(Drawn[0], "DrawDeferredLights 3 0000000000000000 0000000000000002");
}
} // namespace
