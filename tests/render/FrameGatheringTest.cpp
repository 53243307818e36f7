// The frame-wide gathering of the world render: which lights of the level
// take part in each render mode and which of them cast shadows, the limit
// of projectors, the nested views that reuse the first view's gathering
// (a shadow depth view without lights), the viewer's attached actor and the
// reset of the sections a dynamic light lit in the last frame.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "engine/EngineSubsystems.h"
#include "engine/Projector.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "render/scene/FrameGathering.h"
#include "render/scene/LightInfo.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/SceneNode.h"

#include <memory>
#include <vector>

namespace
{
// Tests the gathering of lights, projectors and shadow lights by filling a level, running the
// gathering on a render state and reading the counts and lists left in that state. GatherFrame
// remembers the first state of a frame in the global GFrameGathering; states of nested views then
// take their results from it until EndFrameGathering is called with that same first state. The
// fixture's states live on its own memory stack, so the global must be cleared before the stack is
// popped. The list of dynamically lit sections is global too and outlives a single gathering.
class FrameGatheringTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The mark is taken before any state is allocated, so popping it in TearDown gives back
        // everything the test put on the stack.
        Mark = FMemoryStackMark(Stack);
        Level = Make<ULevel>();
        Node.Level = Level;
        Node.Viewport = &Viewport;
    }
    void TearDown() override
    {
        // This comes before Mark.Pop because FirstState may still point at a state on the stack,
        // for instance when a test stopped before its EndFrameGathering.
        GFrameGathering = FFrameGathering();
        ResetDynamicLitSections();
        Mark.Pop();
        RenderTest::TearDown();
    }
    FWorldRenderState& NewState(FWorldSceneNode& View, int32_t Mode)
    {
        // Built in place on the stack: the reference stays good until TearDown pops the mark, so a
        // test can hold several states side by side and compare them.
        auto& State = *new (AllocateOnStack<FWorldRenderState>(Stack)) FWorldRenderState();
        State.SceneNode = &View;
        State.RenderInterface = &RI;
        State.Level = Level;
        State.RenderMode = Mode;
        return State;
    }
    // The defaults describe a light that is gathered in mode 5 and casts no shadow, so
    // AddLight({}) is enough for a plain one. The cases fill this struct by position, so the order
    // of the fields matters.
    struct FLightSpec
    {
        uint8_t Kind = LK_Point;
        float Brightness = 1.0f;
        uint32_t Flags = 0;
        float Alternate[2] = {0.0f, 0.0f};
    };
    // Appends to the level's list without calling NoteChange. The returned actor lets a test alter
    // the light after its record has been filled.
    AActor* AddLight(const FLightSpec& Spec)
    {
        AActor* Light = MakeActor(FVector(0, 0, 100));
        Light->msLight.LightType = 1;
        Light->msLight.LightRadius = 500.0f;
        Light->msLight.LightMultiplier = Spec.Brightness;
        Light->msLight.LightFlags = Spec.Flags;
        Light->LightShape.LightKind = Spec.Kind;
        Light->LightShape.AlternateIntensity[0] = Spec.Alternate[0];
        Light->LightShape.AlternateIntensity[1] = Spec.Alternate[1];
        Level->LightList.AddItem(Light);
        return Light;
    }
    static int32_t Count(const FLightListNode* List)
    {
        int32_t N = 0;
        for (; List; List = List->Next)
            ++N;
        return N;
    }

    FMemoryStack Stack;
    FMemoryStackMark Mark;
    UViewport Viewport;
    ULevel* Level = nullptr;
    FWorldSceneNode Node{nullptr, nullptr};
};

TEST_F(FrameGatheringTest, WhichLightsTakePartAndWhichCastShadows)
{
    struct FCase
    {
        const char* Name;
        FLightSpec Light;
        int32_t Mode;
        int32_t Gathered;
        int32_t Shadows;
    };
    // Shadows are decided apart from the gathering: LF_Bit1 takes a light out of the gathered
    // count but not off the shadow list, while zero brightness removes it from both. Mode 36
    // ignores the brightness and wants both alternate intensities, so {1, 0} fails and {1, 2}
    // passes even with a brightness of 0.
    const FCase Cases[] = {
        {"a point light", {LK_Point}, 5, 1, 0},
        {"a dark light", {LK_Point, 0.0f}, 5, 0, 0},
        {"left out of the gathering", {LK_Point, 1.0f, LF_Bit1}, 5, 0, 0},
        {"a dynamic point light casts shadows", {LK_DynamicPoint}, 5, 1, 1},
        {"a frustum light left out still casts shadows", {LK_DynamicFrustum, 1.0f, LF_Bit1}, 5, 0, 1},
        {"a dark dynamic light casts none", {LK_DynamicHemisphere, 0.0f}, 5, 0, 0},
        {"mode 36 without its two intensities", {LK_Point, 1.0f, 0, {1.0f, 0.0f}}, 36, 0, 0},
        {"mode 36 with both, even dark", {LK_Point, 0.0f, 0, {1.0f, 2.0f}}, 36, 1, 0},
        {"mode 36 takes no shadow lights", {LK_DynamicPoint, 1.0f, 0, {1.0f, 2.0f}}, 36, 1, 0},
        {"mode 38 draws no lights but keeps the shadow", {LK_DynamicPoint}, 38, 0, 1},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Without this the lights of earlier cases would add to the counts of the later ones.
        Level->LightList.Empty();
        AddLight(Case.Light);
        FWorldRenderState& State = NewState(Node, Case.Mode);
        GatherLevelLights(State, Stack);
        EXPECT_EQ(State.GatheredLightCount, Case.Gathered);
        EXPECT_EQ(Count(State.ShadowLights), Case.Shadows);
    }
}

TEST_F(FrameGatheringTest, ATopLevelViewRefreshesChangingLightsOnly)
{
    AActor* Steady = AddLight({});
    AActor* Changing = AddLight({LK_Point, 1.0f, LF_LightChanged});
    FWorldRenderState& First = NewState(Node, 5);
    GatherLevelLights(First, Stack);
    // One value serves for both lights, since both were added with a radius field of 500.
    const float Before = static_cast<FLightInfo*>(Changing->LightRecord)->Radius;
    // The actors change without a new render stamp.
    Steady->msLight.LightRadius = 900.0f;
    Changing->msLight.LightRadius = 900.0f;
    FWorldSceneNode Nested(nullptr, &Viewport);
    // The parent view is what makes a view nested; with none set, Node counts as top-level.
    Nested.ParentView = &Node;
    FWorldRenderState& Inner = NewState(Nested, 5);
    GatherLevelLights(Inner, Stack);
    EXPECT_EQ(static_cast<FLightInfo*>(Changing->LightRecord)->Radius, Before); // nested: untouched
    FWorldRenderState& Again = NewState(Node, 5);
    GatherLevelLights(Again, Stack);
    // The steady light keeps its old radius because neither a new stamp nor LF_LightChanged tells
    // the gathering that its record is out of date. The changing light has the flag and is filled
    // again from the actor, so its radius grows.
    EXPECT_EQ(static_cast<FLightInfo*>(Steady->LightRecord)->Radius, Before);
    EXPECT_GT(static_cast<FLightInfo*>(Changing->LightRecord)->Radius, Before);
}

TEST_F(FrameGatheringTest, NestedViewsReuseTheFirstViewsGathering)
{
    AddLight({});
    AddLight({LK_DynamicPoint});
    // More dynamic projectors than a frame draws; one of them being
    // destroyed, one abandoned (its record still shows).
    std::vector<std::unique_ptr<FProjectorRenderInfo>> Infos;
    for (int32_t I = 0; I < MaxGatheredProjectors + 44; ++I)
    {
        Infos.push_back(std::make_unique<FProjectorRenderInfo>());
        // The record at index 1 has no projector at all, while the one at index 0 gets a projector
        // that is flagged for deletion below.
        Infos.back()->Projector = I == 1 ? nullptr : Make<AProjector>();
        Level->Projectors.DynamicProjectors.AddItem(Infos.back().get());
    }
    Infos[0]->Projector->ActorFlags |= AF_DeleteMe;

    FWorldRenderState& First = NewState(Node, 5);
    GatherFrame(First, Stack);
    EXPECT_EQ(GFrameGathering.FirstState, &First);
    EXPECT_EQ(First.GatheredLightCount, 2);
    // Of the limit + 44 records one is being destroyed, which leaves limit + 43 candidates, so the
    // count must stop at the limit.
    EXPECT_EQ(First.GatheredProjectorCount, MaxGatheredProjectors);
    // The destroyed projector at index 0 is skipped without leaving a gap, so the first place goes
    // to the record without a projector.
    EXPECT_EQ(First.GatheredProjectors[0], Infos[1].get());

    // A light added after the first view is not seen by the nested ones.
    AddLight({});
    struct FCase
    {
        const char* Name;
        int32_t Mode;
        int32_t Lights, Projectors, Shadows;
    };
    // The level now holds three lights, so a count of 2 shows that the backdrop view took over the
    // first view's result and did not walk the list again. Mode 35 gets nothing, not even the
    // shadow light the first view found.
    for (const FCase& Case : {FCase{"backdrop view", 5, 2, MaxGatheredProjectors, 1},
                              FCase{"shadow depth view", 35, 0, 0, 0}})
    {
        SCOPED_TRACE(Case.Name);
        FWorldSceneNode Nested(nullptr, &Viewport);
        Nested.ParentView = &Node;
        FWorldRenderState& Inner = NewState(Nested, Case.Mode);
        GatherFrame(Inner, Stack);
        EXPECT_EQ(Inner.GatheredLightCount, Case.Lights);
        EXPECT_EQ(Inner.GatheredProjectorCount, Case.Projectors);
        EXPECT_EQ(Count(Inner.ShadowLights), Case.Shadows);
        EndFrameGathering(Inner); // not the first: nothing forgotten
        EXPECT_EQ(GFrameGathering.FirstState, &First);
    }
    EndFrameGathering(First);
    EXPECT_EQ(GFrameGathering.FirstState, nullptr);
    FWorldRenderState& Next = NewState(Node, 5);
    GatherFrame(Next, Stack);
    // With the first state forgotten, this view gathers afresh and finds the light that was added
    // in between.
    EXPECT_EQ(Next.GatheredLightCount, 3);
    // Infos is destroyed when the test body ends, before TearDown runs, so the level must not keep
    // pointers to its records.
    Level->Projectors.DynamicProjectors.Empty(); // the records are the test's
}

TEST_F(FrameGatheringTest, TheViewersAttachedActorRenewsItsZoneLinks)
{
    auto* Viewer = Make<APlayerController>();
    Viewport.Actor = Viewer;
    AActor* Attached = MakeActor();
    Viewer->AttachedActor = Attached;
    struct FCase
    {
        const char* Name;
        uint8_t UpdatesItself;
        bool Nested;
        int32_t Renewals;
    };
    // The renewal needs both a top-level view and a viewer that leaves the attachment to the
    // renderer; the second and third cases each take away one of the two.
    for (const FCase& Case : {FCase{"top-level view", 0, false, 1}, FCase{"viewer updates it", 1, false, 0},
                              FCase{"nested view", 0, true, 0}})
    {
        SCOPED_TRACE(Case.Name);
        Viewer->bUpdateAttachment = Case.UpdatesItself;
        FWorldSceneNode Nested(nullptr, &Viewport);
        Nested.Level = Level;
        Nested.ParentView = &Node;
        // The stamp carries over from case to case, so only its growth is compared.
        const int32_t Before = Attached->ZoneLinkStamp;
        FWorldRenderState& State = NewState(Case.Nested ? Nested : Node, 5);
        GatherFrame(State, Stack);
        // Ending the gathering each time leaves no first state behind, so the nested case shows
        // that the parent view alone prevents the renewal, not the reuse of an earlier gathering.
        EndFrameGathering(State);
        EXPECT_EQ(Attached->ZoneLinkStamp - Before, Case.Renewals);
    }
    Viewport.Actor = nullptr;
}

TEST_F(FrameGatheringTest, LastFramesLitSectionsAreResetByTheNextNormalFrame)
{
    auto* Model = Make<UModel>();
    Model->Sections.AddItem(FModelSection());
    Model->Sections.AddItem(FModelSection());
    NoteDynamicLitSection(Model, 1);
    NoteDynamicLitSection(Model, 1); // once per section
    EXPECT_EQ(CountDynamicLitSections(), 1);

    // Neither another mode nor a nested view resets them.
    FWorldRenderState& Alternative = NewState(Node, 38);
    GatherFrame(Alternative, Stack);
    EndFrameGathering(Alternative);
    EXPECT_EQ(CountDynamicLitSections(), 1);

    // The gathering in mode 38 has been ended above, so this one is again the first of a frame;
    // its mode is what differs.
    FWorldRenderState& Normal = NewState(Node, 5);
    GatherFrame(Normal, Stack);
    // The reset shows as a raised revision on the noted section only. It goes up by one although
    // the section was noted twice, and the list is empty afterwards.
    EXPECT_EQ(Model->Sections[1].Revision, 1);
    EXPECT_EQ(Model->Sections[0].Revision, 0);
    EXPECT_EQ(CountDynamicLitSections(), 0);
    EndFrameGathering(Normal);
}
} // namespace
