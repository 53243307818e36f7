// The HUD as the engine drives it: the first tick builds the HUD's items on
// the HUD actor's level and places them, every tick refills the actor lists
// with exactly the visible actors, a frame draws the lists through the scene
// renderer's actor pass and the texts on the canvas, and the menus find the
// end-of-game and message elements.

#include "HudTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "engine/TextureTransforms.h"
#include "hud/HudElements.h"
#include "hud/HudScene.h"
#include "hud/HudServices.h"
#include "hud/items/HudCameraItems.h"
#include "hud/items/HudCircularGauge.h"
#include "hud/items/HudMeshActors.h"
#include "hud/items/HudPlacedItems.h"
#include "hud/items/HudStaticMeshElement.h"
#include "hud/items/HudText2D.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Package.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/scene/SceneNode.h"
#include "render_base/scene/SceneRenderSteps.h"

#include <algorithm>
#include <set>
#include <vector>

namespace
{
std::vector<int32_t> GRenderedLists;

void RecordActorList(TArray<AActor*>& Actors, FViewSceneNode&, FRenderInterface*)
{
    GRenderedLists.push_back(Actors.Num());
}

class HudFrameTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        InstallHudServices();
        Viewport = MakeViewport(640, 480);
        ASSERT_TRUE(Viewport->Lock(0, nullptr));
        Canvas = Cast<UCanvas>(Viewport->Canvas);
        Canvas->Refresh();
        UFont* Font = MakeFont(u"abcdefghiklmnoprstuvwxyzAEGHIMNORSTUW ", 8, 10);
        Canvas->Font = Canvas->SmallFont = Canvas->MediumFont = Canvas->BoldFont = Font;
        GRenderedLists.clear();
        GSceneRenderSteps.RenderActorList = &RecordActorList;
    }
    void TearDown() override
    {
        GSceneRenderSteps.RenderActorList = nullptr;
        UninstallHudServices();
        HudTest::TearDown();
    }
    void Tick(float DeltaSeconds)
    {
        Advance(DeltaSeconds);
        GEngineServices.Hud->TickElements(Hud, Viewport, DeltaSeconds, Level);
    }
    FHudItemElement& Items() { return *static_cast<FHudItemElement*>(FindHudElement(Hud, HudElement_Items)); }
    template <class T>
    T* Item(int32_t Index)
    {
        return Cast<T>(Items().Items[Index]);
    }
    // Every HUD actor of the level that is shown.
    std::set<AActor*> ShownHudActors() const
    {
        std::set<AActor*> Shown;
        for (AActor* Actor : Level->Actors[ActorList_All].Actors)
            if (Actor && !Actor->IsBeingDeleted() && (Actor->msDisplay.DisplayFlags & DF_HudActor) &&
                !Actor->GetHidden())
                Shown.insert(Actor);
        return Shown;
    }
    std::set<AActor*> Listed() const
    {
        std::set<AActor*> All(Hud->HudFirstActorList.begin(), Hud->HudFirstActorList.end());
        All.insert(Hud->HudSecondActorList.begin(), Hud->HudSecondActorList.end());
        return All;
    }

    UTestViewport* Viewport = nullptr;
    UCanvas* Canvas = nullptr;
};

TEST_F(HudFrameTest, TheFirstTickBuildsAndPlacesTheItemsOnTheLevel)
{
    Tick(0.0001f);
    ASSERT_EQ(Items().Items.Num(), HudScene_ItemCount);
    EXPECT_TRUE(Items().Built);

    // The status item: in camera space at its pose B, where its show event
    // starts from; its panel stands there (offset 0), its ring has five sections.
    auto* Status = Item<UHudItemToDisplay_InCamera>(HudScene_Status);
    ASSERT_NE(Status, nullptr);
    ASSERT_NE(Status->CurrentAnimation, nullptr);
    auto* Panel = Cast<UHudStaticMeshElement>(Status->Elements[0]);
    ASSERT_NE(Panel, nullptr);
    EXPECT_TRUE(Near(LocationOf(Panel->Actor), FVector(120, -52, -48)));
    auto* Ring = Cast<UHudCircularGaugeElement>(Status->Elements[1]);
    ASSERT_NE(Ring, nullptr);
    EXPECT_EQ(Ring->GetPartCount(), 5);
    // The wave starts at one half: two of five sections show.
    int32_t Shown = 0;
    for (AActor* Section : Ring->Sections)
        Shown += Section->GetHidden() ? 0 : 1;
    EXPECT_EQ(Shown, 2);

    // The wheel: four spokes round the view direction about their centre.
    const FVector Centre(110, 40, -30);
    const FVector Spokes[] = {FVector(0, 0, 12), FVector(0, 12, 0), FVector(0, 0, -12), FVector(0, -12, 0)};
    for (int32_t I = 0; I < 4; ++I)
    {
        auto* Spoke = Item<UHudItemToDisplay_InCamera>(HudScene_FirstWheelItem + I);
        ASSERT_NE(Spoke, nullptr);
        EXPECT_TRUE(Near(LocationOf(Spoke->Elements[0]->GetActor()), Centre + Spokes[I])) << I;
        EXPECT_EQ(Spoke->Highlighted, I == 0 ? 1 : 0);
    }

    // The marker looks at the origin from the camera, which stands there.
    auto* Marker = Item<UHudItemToDisplay_FacingCamera>(HudScene_Marker);
    ASSERT_NE(Marker, nullptr);
    EXPECT_TRUE(Near(LocationOf(Marker->Elements[0]->GetActor()), FVector()));
    // The item in the world stands at its fixed point.
    auto* World = Item<UHudItemToDisplay_InWorld>(HudScene_WorldItem);
    EXPECT_TRUE(Near(LocationOf(World->Elements[0]->GetActor()), FVector(0, 0, 120)));
    // Every element of the scene passed its checks, and the meshes were built.
    EXPECT_FALSE(Log.Contains(u"not valid"));
    EXPECT_FALSE(Log.Contains(u"not built"));
}

TEST_F(HudFrameTest, TheActorListsHoldExactlyTheVisibleActorsEveryTick)
{
    for (int32_t Frame = 0; Frame < 40; ++Frame)
    {
        Tick(0.1f);
        const std::set<AActor*> Listed = this->Listed();
        EXPECT_EQ(Listed, ShownHudActors()) << Frame;
        EXPECT_EQ(size_t(Hud->HudFirstActorList.Num() + Hud->HudSecondActorList.Num()), Listed.size()) << Frame;
        if (Frame == 20)
            Items().Items[HudScene_Status]->ShowHudElementItems(0);
    }
    // The hidden status item's actors are on no list.
    for (UHudDisplayElement* Element : Items().Items[HudScene_Status]->Elements)
    {
        AActor* Actor = Element->GetActor();
        EXPECT_TRUE(!Actor || !Hud->HudFirstActorList.ContainsItem(Actor));
    }
}

TEST_F(HudFrameTest, AFrameDrawsTheListsAndTheTexts)
{
    Tick(0.5f);
    FRecordingRenderInterface& Interface = Device->Recorder;
    FViewSceneNode View(nullptr, Viewport, Info, FVector(), FRotator(), 90.0f);
    Interface.ForgetCalls();
    GEngineServices.Hud->DrawHud(Viewport, Hud, Canvas, &Interface, &View);
    Canvas->Batch->Flush();
    ASSERT_EQ(GRenderedLists.size(), 1u); // nothing asks for the second list
    EXPECT_EQ(GRenderedLists[0], Hud->HudFirstActorList.Num());
    EXPECT_GT(Interface.CountCalls(u"DrawPrimitive"), 0);
    // The plate's text went into its texture once; the next frame leaves it.
    EXPECT_EQ(Interface.CountCalls(u"Begin"), 1);
    EXPECT_EQ(Hud->FrameView, nullptr);
    Interface.ForgetCalls();
    GEngineServices.Hud->DrawHud(Viewport, Hud, Canvas, &Interface, &View);
    EXPECT_EQ(Interface.CountCalls(u"Begin"), 0);
}

TEST_F(HudFrameTest, TheMenusFindTheEndOfGameAndMessageElements)
{
    auto* End = static_cast<FHudEndOfGameElement*>(FindHudElement(Hud, HudElement_EndOfGame));
    ASSERT_NE(End, nullptr);
    End->Outcomes[3] = 1;
    EXPECT_EQ(End->Test(3), 1);
    EXPECT_EQ(End->Test(0), 0);
    EXPECT_EQ(End->Test(6), 0);
    auto* Message = static_cast<FHudMessageElement*>(FindHudElement(Hud, HudElement_Message));
    ASSERT_NE(Message, nullptr);
    Advance(2.0);
    RefreshHudElement(Hud, HudElement_Message);
    EXPECT_EQ(Message->RefreshCount, 1);
    EXPECT_GT(Message->MessageTime, 0.0);
    EXPECT_EQ(FindHudElement(Hud, 99), nullptr);
    RefreshHudElement(Hud, 99); // nothing to refresh
}

TEST_F(HudFrameTest, TheTogglesAnswerNeutrallyInTheLog)
{
    GEngineServices.Hud->ToggleShown();
    GEngineServices.Hud->SetModeHidden(u"Ingame", true);
    EXPECT_FALSE(GEngineServices.Hud->HasHudPage(nullptr));
    EXPECT_TRUE(Log.Contains(u"HUD: HUD_TOGGLE has nothing to change in this HUD"));
    EXPECT_TRUE(Log.Contains(u"HUD: no mode 'Ingame' to hide in this HUD"));
}

TEST_F(HudFrameTest, AHudOfAnotherLevelBuildsNothing)
{
    auto* Other = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Package, FName(u"Other"), 0));
    GEngineServices.Hud->TickElements(Hud, Viewport, 0.1f, Other);
    EXPECT_FALSE(Items().Built);
    EXPECT_EQ(Hud->HudFirstActorList.Num(), 0);
}
} // namespace

namespace
{
TEST_F(HudFrameTest, ACollectionKeepsWhatTheHudsItemsUse)
{
    Tick(0.1f);
    // What the test made outside the level stays as well.
    std::vector<UObject*> Roots = {Level, Package, Client, Viewport, Device, Canvas, Viewport->Actor};
    for (UObject* Root : Roots)
        Root->ObjectFlags |= OF_Rooted;
    auto* Status = Item<UHudItemToDisplay_InCamera>(HudScene_Status);
    UHudDisplayElement* Ring = Status->Elements[1];
    auto* Texture = Cast<UHudDisplayElement>(Status->Elements[4]);
    ASSERT_NE(Texture, nullptr);
    UObject* Copy = GetSkinSafe(Texture->GetActor(), 0);
    USimpleScale2D* Transform = FirstScaleTransform(Copy);
    ASSERT_NE(Transform, nullptr);
    UObject* Curve = Ring->AlphaCurve;
    CollectUnreachableObjects(0);
    for (UObject* Kept : {static_cast<UObject*>(Status), static_cast<UObject*>(Ring), Curve, Copy,
                          static_cast<UObject*>(Transform), static_cast<UObject*>(Items().Items[HudScene_Pointer])})
        EXPECT_TRUE(UObject::IsValidObject(Kept));
    // The HUD goes on as before.
    Tick(0.1f);
    EXPECT_EQ(Listed(), ShownHudActors());
    for (UObject* Root : Roots)
        Root->ObjectFlags &= ~OF_Rooted;
}
} // namespace
