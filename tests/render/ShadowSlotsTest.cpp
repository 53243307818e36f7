// The frame's choice of dynamic lights: view fades, shadow fades, the
// numbering of the drawn lights and the ten shadow map slots recycled by
// their last use.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/ShadowSlots.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <cmath>
#include <vector>

namespace
{
class ShadowSlotsTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ResetShadowSlots();
        GShadowLightOptions = FShadowLightOptions();
        Mark = FMemoryStackMark(GRenderFrameStack);
        Level = Make<ULevel>();
        Info = Make<ALevelInfo>();
        Level->Actors[0].Actors.AddItem(Info);
        Info->TimeSeconds = 1.0f;
        Node.Level = Level;
        Node.Viewport = &Viewport;
    }
    void TearDown() override
    {
        Mark.Pop();
        ResetShadowSlots();
        GShadowLightOptions = FShadowLightOptions();
        RenderTest::TearDown();
    }
    // A dynamic point light at Location that casts into a shadow map.
    FShadowLightInfo* AddLight(const FVector& Location = FVector(100, 0, 0))
    {
        AActor* Light = MakeActor(Location);
        Light->msLight.LightType = 1;
        Light->msLight.LightRadius = 3.0f;
        Light->msLight.LightMultiplier = 1.0f;
        Light->msLight.LightFlags = LF_CastsShadows;
        Light->LightShape.LightKind = LK_DynamicPoint;
        Light->LightShape.ShadowDistance = 100000.0f;
        auto* Record = static_cast<FShadowLightInfo*>(&GetActorLightRecord(Light));
        Record->Flags |= SLF_ShadowMap;
        Lights.push_back(Record);
        return Record;
    }
    // Runs the choice over the given lights (all of them when empty), all
    // found in view as actors.
    void Assign(std::vector<FShadowLightInfo*> Frame = {})
    {
        if (Frame.empty())
            Frame = Lights;
        State = NewOnStack<FWorldRenderState>(GRenderFrameStack);
        State->SceneNode = &Node;
        State->Level = Level;
        for (auto It = Frame.rbegin(); It != Frame.rend(); ++It)
        {
            FLightListNode* Link = NewOnStack<FLightListNode>(GRenderFrameStack);
            Link->Light = *It;
            Link->Next = State->ShadowLights;
            State->ShadowLights = Link;
            PushRecord(State->VisibleLightActors, GetActorRenderInfo((*It)->Actor), GRenderFrameStack);
        }
        AssignShadowSlots(*State, Frustum, VisibleCount, ShadowCount);
    }
    std::vector<FShadowLightInfo*> Listed() const
    {
        std::vector<FShadowLightInfo*> Out;
        for (FLightListNode* L = State->VisibleShadowLights; L; L = L->Next)
            Out.push_back(static_cast<FShadowLightInfo*>(L->Light));
        return Out;
    }

    FMemoryStackMark Mark;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    UViewport Viewport;
    FWorldSceneNode Node{nullptr, nullptr};
    FPlaneVolume Frustum; // no planes: holds everything
    FWorldRenderState* State = nullptr;
    int32_t VisibleCount = 0;
    int32_t ShadowCount = 0;
    std::vector<FShadowLightInfo*> Lights;
};

TEST_F(ShadowSlotsTest, ElevenShadowLightsCompeteForTenSlots)
{
    for (int32_t I = 0; I < 11; ++I)
        AddLight();
    Assign();
    EXPECT_EQ(VisibleCount, 11);
    EXPECT_EQ(ShadowCount, 11);
    for (int32_t I = 0; I < 10; ++I)
        EXPECT_EQ(Lights[I]->ShadowSlot, I);
    EXPECT_EQ(Lights[10]->ShadowSlot, -1); // no slot left with a time before now
    // The shadow maps draw into their slots.
    for (int32_t I = 0; I < 10; ++I)
        GShadowSlotTable[I].Owner = Lights[I];

    // Next frame: the owners keep their slots, still none for the last.
    Info->TimeSeconds = 2.0f;
    Assign();
    for (int32_t I = 0; I < 10; ++I)
        EXPECT_EQ(Lights[I]->ShadowSlot, I);
    EXPECT_EQ(Lights[10]->ShadowSlot, -1);

    // Light 3 leaves the view: its slot, used longest ago, goes to the last.
    Info->TimeSeconds = 3.0f;
    std::vector<FShadowLightInfo*> Frame = Lights;
    Frame.erase(Frame.begin() + 3);
    Assign(Frame);
    EXPECT_EQ(Lights[10]->ShadowSlot, 3);
    EXPECT_EQ(GShadowSlotTable[3].Time, 3.0f);

    GShadowSlotTable[3].Owner = Lights[10];

    // Light 3 comes back, and light 0 drew into slot 5: lights 3 and 5 lose
    // their slots; slot 5, the only one not used this frame, goes to the
    // first of them in list order, and light 5 waits.
    GShadowSlotTable[5].Owner = Lights[0];
    Info->TimeSeconds = 4.0f;
    Assign();
    EXPECT_EQ(Lights[3]->ShadowSlot, 5);
    EXPECT_EQ(Lights[5]->ShadowSlot, -1);
    EXPECT_EQ(Lights[10]->ShadowSlot, 3);
    for (int32_t I : {0, 1, 2, 4, 6, 7, 8, 9})
        EXPECT_EQ(Lights[I]->ShadowSlot, I);
}

TEST_F(ShadowSlotsTest, ADestroyedOwnerLeavesItsSlot)
{
    AActor* Light = MakeActor();
    Light->LightShape.LightKind = LK_DynamicPoint;
    {
        FShadowLightInfo Record(Light);
        GShadowSlotTable[4].Owner = &Record;
    }
    EXPECT_EQ(GShadowSlotTable[4].Owner, nullptr);
}

TEST_F(ShadowSlotsTest, LightsAreNumberedFromTheTailUpToTwelve)
{
    std::vector<FLightListNode> Nodes(14);
    for (size_t I = 0; I < Nodes.size(); ++I)
    {
        Nodes[I].Light = AddLight();
        Nodes[I].Next = I + 1 < Nodes.size() ? &Nodes[I + 1] : nullptr;
        Lights[I]->VisibleIndex = 0;
    }
    Lights[12]->VisibleIndex = -1; // not drawn: skipped by the numbering
    NumberVisibleShadowLights(&Nodes[0]);
    EXPECT_EQ(Lights[13]->VisibleIndex, 0);
    EXPECT_EQ(Lights[12]->VisibleIndex, -1);
    EXPECT_EQ(Lights[11]->VisibleIndex, 1);
    EXPECT_EQ(Lights[1]->VisibleIndex, 11);
    EXPECT_EQ(Lights[0]->VisibleIndex, -1);
}

TEST_F(ShadowSlotsTest, ViewFadeByDistanceAndLightingRange)
{
    struct FCase
    {
        const char* Name;
        float FadeDistance, FadeStart, Distance;
        int32_t Range;
        bool NoVisibility;
        float Expected; // -2: left out (its fade untouched)
    };
    const FCase Cases[] = {
        {"no fade distance", -1, 600, 5000, 2, false, 1.0f},
        {"no ramp", 1000, -1, 500, 2, false, 1.0f},
        {"half way down the ramp", 1000, 600, 800, 2, false, 0.5f},
        {"beyond the reach", 1000, 600, 1200, 2, false, -2.0f},
        {"at the reach exactly", 1000, 600, 1000, 2, false, 0.0f},
        {"range 1 doubles the reach", 1000, 600, 1200, 1, false, 1.0f},
        {"range 0 halves it", 1000, 0, 400, 0, false, 0.1f},
        {"an empty ramp", 1000, 1000, 900, 2, false, 1.0f},
        {"no visibility ignores distance", 1000, 600, 5000, 2, true, 1.0f},
    };
    Info->LightViewRangeScale[0] = 0.5f;
    Info->LightViewRangeScale[1] = 2.0f;
    for (const FCase& Case : Cases)
    {
        Lights.clear();
        FShadowLightInfo* Light = AddLight(FVector(Case.Distance, 0, 0));
        Light->Actor->LightShape.ViewFadeDistance = Case.FadeDistance;
        Light->Actor->LightShape.ViewFadeStart = Case.FadeStart;
        Light->DistanceFade = -2.0f;
        GShadowLightOptions.LightingRange = Case.Range;
        Viewport.bNoVisibility = Case.NoVisibility;
        Assign();
        EXPECT_NEAR(Light->DistanceFade, Case.Expected, 1e-5f) << Case.Name;
        EXPECT_EQ(Listed().size(), Case.Expected == -2.0f ? 0u : 1u) << Case.Name;
    }
    Viewport.bNoVisibility = 0;
}

TEST_F(ShadowSlotsTest, ShadowFadeTable)
{
    struct FCase
    {
        float Distance, ShadowDistance, Percent;
        uint8_t MaxFade;
        float Expected;
    };
    const FCase Cases[] = {
        {0, 1000, 0, 255, 1.0f},     // at the point itself
        {500, 1000, 0, 255, 0.5f},   // linear over the whole distance
        {500, 1000, -20, 255, 0.5f}, // a negative percent counts as 0
        {500, 1000, 50, 255, 1.0f},  // 2 × 0.5 clamped
        {900, 1000, 50, 255, 0.2f},
        {990, 1000, 99, 255, 1.0f},  // 99 per cent: 100 × 0.01
        {990, 1000, 150, 255, 1.0f}, // above 99 acts as 99
        {500, 1000, 0, 51, 0.2f},    // the maximum fade caps it
        {0, 0, 0, 255, 0.0f},        // a shadow distance of 0: no NaN
    };
    for (const FCase& Case : Cases)
    {
        const float Fade = ComputeShadowFade(Case.Distance, Case.ShadowDistance, Case.Percent, Case.MaxFade);
        EXPECT_FALSE(std::isnan(Fade));
        EXPECT_NEAR(Fade, Case.Expected, 1e-5f) << Case.Distance << " " << Case.Percent;
    }
}

TEST_F(ShadowSlotsTest, OptionalLightsAndFarShadowsNeedTheirConditions)
{
    FShadowLightInfo* Optional = AddLight();
    Optional->Actor->msLight.LightFlags |= LF_OptionalLight;
    FShadowLightInfo* Far = AddLight(FVector(5000, 0, 0));
    Far->Actor->LightShape.ShadowDistance = 1000.0f;
    GShadowLightOptions.FullLighting = false;
    Assign();
    // The optional light is left out; the far one is listed but not drawn.
    EXPECT_EQ(Listed(), std::vector<FShadowLightInfo*>{Far});
    EXPECT_EQ(Far->VisibleIndex, -1);
    EXPECT_EQ(Far->ShadowSlot, -1);
    EXPECT_EQ(VisibleCount, 0);
    EXPECT_EQ(ShadowCount, 0);
}
} // namespace
