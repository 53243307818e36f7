// The page system of the menu manager: the start page and group switches,
// the step machine driven by scripted buttons (focus moves with wrap,
// scroll and chaining, zooms, page switches and back with the focus
// restored), slot layouts, the camera and cube blends, page fades, the
// mouse pick through item handles, conditions and menu events. Time comes
// from a clock the tests move; the tests read positions, steps and calls.

#include "MenuTestSupport.h"

#include "pawn/core/PawnMenuLink.h"

#include "Live/VersusMenuFlow.h"
#include "engine/Engine.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "menus/content/MenuActors.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/MenuErrors.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/content/MenuRecords.h"
#include "platform/win32/Clock.h"
#include "object/objects/Package.h"
#include "render_base/curves/Curve.h"

#include <cmath>
#include <map>
#include <memory>

namespace
{
// A command that writes what runs it into a shared log.
class FLogCommand final : public FMenuCommand
{
public:
    FLogCommand(std::vector<std::string>& InLog, std::string InName, int32_t InKind = 0)
        : FMenuCommand(InKind), Log(InLog), Name(std::move(InName))
    {
    }
    void Execute(FMenuManager*, int32_t Trigger, int32_t Source) override
    {
        Log.push_back(Name + " " + std::to_string(Trigger) + " " + std::to_string(Source));
    }

private:
    std::vector<std::string>& Log;
    std::string Name;
};

// The page system with the glue's answers scripted: menu variables by id.
class FTestPageManager : public FMenuManager
{
public:
    FTestPageManager() : FMenuManager(nullptr) {}
    void TestMenuVariable(FMenuQuery& Query, int32_t) override
    {
        const auto Found = Variables.find(Query.Id);
        Query.Found = Found != Variables.end() && Found->second == Query.Result ? 1 : 0;
    }
    void PlayMenuSound(AActor*, int32_t, UObject*) override {}
    std::map<int32_t, int32_t> Variables;
};

::testing::AssertionResult Near(const FVector& A, const FVector& B, float Tolerance = 0.01f)
{
    if (std::fabs(A.X - B.X) <= Tolerance && std::fabs(A.Y - B.Y) <= Tolerance && std::fabs(A.Z - B.Z) <= Tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << A.X << ", " << A.Y << ", " << A.Z << ") is not (" << B.X << ", "
                                         << B.Y << ", " << B.Z << ")";
}
} // namespace

class MenuPageSystemTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        plat::SetClock(&Clock);
        Clock.SetMonotonic(1'000'000'000);
        Manager = std::make_unique<FTestPageManager>();
        Manager->MenusActive = 1;
        Manager->FOVPending = 0;
    }
    void TearDown() override
    {
        Manager.reset();
        plat::ResetClock();
        MenuTest::TearDown();
    }

    // The menu level: items get actors in it.
    void MakeLevel()
    {
        UPackage* Package = FindOrMakePackage(nullptr, FName(u"MenuSceneMap", FNAME_Add));
        TickLevel = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Package, FName(), 0));
        ASSERT_NE(TickLevel, nullptr);
        ASSERT_NE(TickLevel->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()), nullptr);
    }
    void Advance(double Seconds) { Clock.Advance(int64_t(std::llround(Seconds * 1e9))); }
    // One page tick (with a level stand-in once a group is open: the page
    // system does not read it without actors to place).
    void Tick() { Manager->Tick(0.016f, nullptr, TickLevel); }
    // A button goes down for one tick.
    void Press(int32_t Button)
    {
        Manager->SetMenuButton(Button, 1, 0);
        Tick();
        Manager->SetMenuButton(Button, 0, 0);
    }
    // Ticks until the step machine is idle (at most Limit ticks); the steps seen.
    std::vector<int32_t> RunToIdle(int32_t Limit = 20)
    {
        std::vector<int32_t> Seen;
        for (int32_t I = 0; I < Limit && (I == 0 || Manager->Step != 0); ++I)
        {
            Tick();
            Seen.push_back(Manager->Step);
        }
        return Seen;
    }

    // A model whose slot 1 has the layout; slot 2 an optional second slot.
    UMenuModel* LayoutModel(int32_t Layout, float Spacing = 48.0f, int32_t Rows = -1)
    {
        UMenuModel* Model = MakeModel({1, 2});
        for (FMenuSlotDef* Def : Model->SlotDefs)
        {
            Def->LayoutKind = Layout;
            Def->LayoutSpacing = Spacing;
            Def->VisibleRows = Rows;
            Def->LayoutPoint = FVector(0.0f, 0.0f, 0.0f);
            Def->LayoutDirection = FVector(0.0f, 0.0f, 1.0f);
            Def->Origin = FVector(0.0f, 10.0f, 0.0f);
        }
        return Model;
    }
    // A page of the model with Count items in slot 1 (and Second in slot 2).
    UMenuPage* MakePage(const char16_t* Name, UMenuModel* Model, int32_t Count, int32_t Second = 0)
    {
        auto* Page = Make<UMenuPage>(Name);
        Page->Model = Model;
        for (int32_t Slot = 1; Slot <= 2; ++Slot)
        {
            const int32_t N = Slot == 1 ? Count : Second;
            if (N == 0)
                continue;
            FMenuSlotDef* Def = Model->FindSlotDef(Slot);
            for (int32_t I = 0; I < N; ++I)
            {
                FMenuDataElement* Item = CreateMenuItem(8, Def, Page);
                Item->ItemId = Slot * 100 + I;
                Page->GetSlotItems(Slot).AddItem(Item);
            }
            Page->FocusSlotIds.AddItem(Slot);
            Page->FocusSlotTurnAngles.AddItem(0.0f);
        }
        Page->ComputePlacement(1);
        return Page;
    }
    // A group of the pages, open with the first page current and entered.
    UMenuPageGroup* OpenEntered(std::initializer_list<UMenuPage*> Pages)
    {
        auto* Group = Make<UMenuPageGroup>();
        for (UMenuPage* Page : Pages)
            Group->AddPage(Page);
        Manager->CurrentGroup = Group;
        UMenuPage* First = *Pages.begin();
        Manager->SetCurrentPage(First);
        First->PageState = 3;
        Manager->FocusedZone = 0;
        Manager->FocusedElement = 0;
        return Group;
    }
    FMenuDataElement* Item(UMenuPage* Page, int32_t Slot, int32_t Index) { return Page->GetSlotItems(Slot)[Index]; }
    UCurve* Curve(std::initializer_list<FCurvePoint> Points)
    {
        auto* Made = Make<UCurve>();
        const FCurvePoint* Previous = nullptr;
        for (const FCurvePoint& Point : Points)
        {
            if (Previous)
            {
                FCurveSegment Segment;
                Segment.Start = *Previous;
                Segment.End = Point;
                Made->Segments.AddItem(Segment);
            }
            Previous = &Point;
        }
        return Made;
    }

    plat::ManualClock Clock;
    std::unique_ptr<FTestPageManager> Manager;
    ULevel* TickLevel = nullptr;
    std::vector<std::string> Runs;
};

// ---------------------------------------------------------------------------
// The start page and group switches.

TEST_F(MenuPageSystemTest, TheStartPageOpensFromTheFirstFrameThroughTheGroupSteps)
{
    UMenuModel* Model = LayoutModel(1);
    Model->PointA = FVector(-100.0f, 0.0f, 50.0f);
    UMenuPage* Start = MakePage(u"StartPg", Model, 3);
    auto* Group = Make<UMenuPageGroup>(u"Pkg_Front");
    Group->AddPage(Start);

    // Without a start page nothing opens.
    MakeLevel();
    Tick();
    EXPECT_EQ(Manager->CurrentGroup, nullptr);
    EXPECT_EQ(Manager->Step, 0);

    Manager->StartPageName = u"Pkg.Front.StartPg";
    Tick(); // opens: no group yet, so straight to the swap (106) and the wait in 107
    EXPECT_EQ(Manager->CurrentGroup, Group);
    EXPECT_EQ(Manager->Step, 107);
    EXPECT_EQ(RunToIdle(), (std::vector<int32_t>{40, 41, 43, 0}));
    EXPECT_EQ(Manager->CurrentPage, Start);
    EXPECT_EQ(Start->PageState, 2);
    EXPECT_TRUE(Near(Manager->CameraLocation, Start->ModelPointA));
    ASSERT_EQ(Manager->PageHistory.Num(), 1);
    EXPECT_EQ(Manager->PageHistory[0], Start);
    // Each item stands in the level as a menu actor that knows it.
    for (FMenuDataElement* Each : Start->GetSlotItems(1))
    {
        auto* Actor = Cast<AMenuActor>(Each->Actor);
        ASSERT_NE(Actor, nullptr);
        EXPECT_EQ(Actor->MenuItem, Each);
        EXPECT_TRUE(Near(Actor->msPosition.Location, Each->Location));
    }
    EXPECT_TRUE(Log.Contains(u"Menus: page StartPg entered"));
}

TEST_F(MenuPageSystemTest, AMissingGroupOrPageOpensNothing)
{
    UMenuPage* Page = MakePage(u"Lonely", LayoutModel(1), 2);
    auto* Group = Make<UMenuPageGroup>();
    Manager->OpenPageGroup(nullptr, Page, nullptr);
    Manager->OpenPageGroup(Group, nullptr, nullptr);
    EXPECT_EQ(Manager->Step, 0);
    EXPECT_EQ(Manager->CurrentGroup, nullptr);
    EXPECT_TRUE(Log.Contains(u"Menus: cannot open page group"));
    // A start path naming objects that do not exist opens nothing either.
    Manager->StartPageName = u"Nowhere.Front.Start";
    MakeLevel();
    Tick();
    EXPECT_EQ(Manager->Step, 0);
    EXPECT_EQ(Manager->CurrentGroup, nullptr);
}

TEST_F(MenuPageSystemTest, SwitchingGroupsLeavesTheOldPagesAndClearsTheHistoryUnlessLocked)
{
    UMenuModel* Model = LayoutModel(1);
    UMenuPage* A = MakePage(u"PageA", Model, 2);
    UMenuPage* B = MakePage(u"PageB", Model, 2);
    OpenEntered({A});
    auto* Other = Make<UMenuPageGroup>();
    Other->AddPage(B);
    Manager->PageHistory.AddItem(A);

    for (const int32_t Locked : {1, 0})
    {
        SCOPED_TRACE(Locked);
        Manager->HistoryLocked = Locked;
        Manager->OpenPageGroup(Other, B, nullptr);
        EXPECT_EQ(Manager->PageHistory.Num(), Locked ? 1 : 0);
        // With a group open the switch starts with the leave (100 runs at once).
        EXPECT_EQ(Manager->Step, 104);
        RunToIdle();
        EXPECT_EQ(Manager->CurrentGroup, Other);
        EXPECT_EQ(Manager->CurrentPage, B);
        // And back again for the next round.
        Manager->HistoryLocked = 0;
        Manager->OpenPageGroup(Manager->PreviousGroup, A, nullptr);
        RunToIdle();
        Manager->PageHistory.Empty();
        Manager->PageHistory.AddItem(A);
    }
}

// ---------------------------------------------------------------------------
// Focus moves.

TEST_F(MenuPageSystemTest, DirectionButtonsMoveTheFocusWithWrap)
{
    UMenuPage* Page = MakePage(u"Line", LayoutModel(1), 4);
    OpenEntered({Page});
    struct FCase
    {
        int32_t Button;
        int32_t Focus;
    };
    // Without a scene view the slot runs across: right is the next item.
    const FCase Cases[] = {{MenuButton::Right, 1}, {MenuButton::Right, 2}, {MenuButton::Right, 3},
                           {MenuButton::Right, 0}, {MenuButton::Left, 3},  {MenuButton::Left, 2}};
    for (const FCase& Case : Cases)
    {
        Press(Case.Button);
        EXPECT_EQ(Manager->Step, Case.Button == MenuButton::Right ? 109 : 112);
        RunToIdle();
        EXPECT_EQ(Manager->FocusedElement, Case.Focus);
        EXPECT_EQ(Manager->GetFocusedItem(), Item(Page, 1, Case.Focus));
    }
}

TEST_F(MenuPageSystemTest, AScrollingListStopsAtItsEndAndScrolls)
{
    UMenuPage* Page = MakePage(u"List", LayoutModel(3, 100.0f, 4), 6);
    OpenEntered({Page});
    Manager->FocusedElement = 1;
    const int32_t Expected[][2] = {{2, 0}, {3, 1}, {4, 2}, {4, 2}};
    for (const auto& [Focus, Offset] : Expected)
    {
        Press(MenuButton::Right);
        RunToIdle();
        EXPECT_EQ(Manager->FocusedElement, Focus);
        EXPECT_EQ(Manager->ScrollOffset, Offset);
    }
    Press(MenuButton::Left);
    RunToIdle();
    Press(MenuButton::Left);
    RunToIdle();
    Press(MenuButton::Left);
    RunToIdle();
    EXPECT_EQ(Manager->FocusedElement, 1);
    EXPECT_EQ(Manager->ScrollOffset, 0);
}

TEST_F(MenuPageSystemTest, APressDuringAMoveChainsTheNextMove)
{
    UMenuModel* Model = LayoutModel(1);
    Model->FindSlotDef(1)->MoveCurve = Curve({{0.0f, 0.0f}, {0.5f, 100.0f}});
    Model->FindSlotDef(1)->PlaceInPageSpace = 0; // the whole slot moves with the focus
    UMenuPage* Page = MakePage(u"Chained", Model, 4);
    OpenEntered({Page});
    Press(MenuButton::Right);
    EXPECT_EQ(Manager->Step, 109);
    Tick();
    EXPECT_EQ(Manager->Step, 51); // moving
    Advance(0.1);
    Press(MenuButton::Right); // 51 takes the press: 52, then back to 51
    EXPECT_EQ(Manager->Step, 51);
    EXPECT_EQ(Manager->FocusedElement, 2);
    Advance(0.2);
    Tick();
    EXPECT_EQ(Manager->Step, 51);
    Advance(0.5);
    Tick();
    EXPECT_EQ(Manager->Step, 53);
    Tick();
    EXPECT_EQ(Manager->Step, 0);
    // The items stand on their goals: the line's fractions, the focused one
    // moved out by the slot's origin.
    EXPECT_TRUE(Near(Item(Page, 1, 0)->Location, FVector(0, 0, -24)));
    EXPECT_TRUE(Near(Item(Page, 1, 2)->Location, FVector(0, 10, 8)));
}

TEST_F(MenuPageSystemTest, UpAndDownMoveBetweenSlotsOnlyWithTwoOrMore)
{
    UMenuPage* Single = MakePage(u"Single", LayoutModel(1), 3);
    OpenEntered({Single});
    Press(MenuButton::Down);
    EXPECT_EQ(Manager->Step, 0);
    EXPECT_EQ(Manager->FocusedZone, 0);
    Tick(); // the button is seen up before its next press

    UMenuPage* Double = MakePage(u"Double", LayoutModel(1), 3, 2);
    OpenEntered({Double});
    Press(MenuButton::Down); // down is the next slot
    EXPECT_EQ(Manager->Step, 115);
    RunToIdle();
    EXPECT_EQ(Manager->FocusedZone, 1);
    EXPECT_EQ(Manager->GetFocusedItem(), Item(Double, 2, 0));
    Press(MenuButton::Down); // wraps to the first slot
    RunToIdle();
    EXPECT_EQ(Manager->FocusedZone, 0);
}

TEST_F(MenuPageSystemTest, TurningARingSpeedsUpInOneDirectionAndResetsOnAChange)
{
    UMenuPage* Page = MakePage(u"Ring", LayoutModel(2), 5);
    OpenEntered({Page});
    // Step 52 commits each repeated move; a turning ring counts the repeats.
    const int32_t Directions[] = {1, 1, 1, 1, 1, 1, 1, -1, -1};
    const float Speeds[] = {1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f, 2.5f, 1.0f, 1.25f};
    Manager->SpeedFactor = 1.0f;
    Manager->TurnDirection = 1;
    for (int32_t I = 0; I < 9; ++I)
    {
        SCOPED_TRACE(I);
        Manager->HoverZone = Manager->FocusedZone;
        Manager->HoverElement = Manager->FocusedElement;
        Manager->RequestedTurnDirection = Directions[I];
        Manager->HoverElement = Manager->StepItem(Directions[I], 1);
        Manager->CommitFocusMove();
        EXPECT_FLOAT_EQ(Manager->SpeedFactor, Speeds[I]);
        EXPECT_EQ(Manager->TurnDirection, Directions[I]);
    }
    // Five items: seven steps forward and two back end on item 0.
    EXPECT_EQ(Manager->FocusedElement, 0);
}

// ---------------------------------------------------------------------------
// Zooms and page switches.

TEST_F(MenuPageSystemTest, AcceptEntersASelectedPageAndBackLeavesIt)
{
    UMenuModel* Model = LayoutModel(1);
    Model->PointC = FVector(-20.0f, 0.0f, 10.0f);
    UMenuPage* Page = MakePage(u"Zoom", Model, 2);
    OpenEntered({Page});
    Page->PageState = 2;
    Press(MenuButton::Accept);
    EXPECT_EQ(Manager->Step, 60);
    EXPECT_EQ(RunToIdle(), (std::vector<int32_t>{61, 62, 0}));
    EXPECT_EQ(Page->PageState, 3);
    EXPECT_TRUE(Near(Manager->CameraLocation, Page->ModelPointC));
    Press(MenuButton::Back);
    EXPECT_EQ(Manager->Step, 63);
    RunToIdle();
    EXPECT_EQ(Page->PageState, 2);
    EXPECT_TRUE(Near(Manager->CameraLocation, Page->ModelPointA));
}

TEST_F(MenuPageSystemTest, OpeningAPageAndGoingBackRestoresTheFocusAndHistory)
{
    UMenuModel* Base = LayoutModel(1);
    UMenuModel* Overlay = LayoutModel(1);
    Overlay->Mode = 1;
    UMenuPage* Main = MakePage(u"Main", Base, 4);
    UMenuPage* Over = MakePage(u"Over", Overlay, 2);
    OpenEntered({Main, Over});
    Manager->PageHistory.AddItem(Main);
    Manager->FocusedElement = 2;

    Manager->OpenPage(Over, nullptr);
    EXPECT_EQ(Manager->Step, 73); // a scene page stays in place under the overlay
    RunToIdle();
    EXPECT_EQ(Manager->CurrentPage, Over);
    EXPECT_EQ(Over->PageState, 3);
    EXPECT_EQ(Over->LinkedPage, Main);
    EXPECT_EQ(Over->CursorColumn, 2);
    ASSERT_EQ(Manager->PageHistory.Num(), 2);
    EXPECT_EQ(Manager->PageHistory[1], Over);
    EXPECT_EQ(Over->Location, Main->Location);

    Manager->GoBack(nullptr);
    RunToIdle();
    EXPECT_EQ(Manager->CurrentPage, Main);
    EXPECT_EQ(Manager->FocusedElement, 2);
    EXPECT_EQ(Manager->PageHistory.Num(), 1);

    // PushHistory of the page already last adds nothing; a locked history takes nothing.
    Manager->PushHistory(Main);
    EXPECT_EQ(Manager->PageHistory.Num(), 1);
    Manager->HistoryLocked = 1;
    Manager->PushHistory(Over);
    EXPECT_EQ(Manager->PageHistory.Num(), 1);
}

TEST_F(MenuPageSystemTest, ClosingToTheBasePageThatIsCurrentStopsEveryStep)
{
    UMenuPage* Main = MakePage(u"Base", LayoutModel(1), 2);
    OpenEntered({Main});
    Manager->Step = 51;
    Manager->CloseToBasePage(nullptr, 0);
    EXPECT_EQ(Manager->Step, 0);
    EXPECT_EQ(Manager->OpeningPage, Main);
}

TEST_F(MenuPageSystemTest, ANeighbourIsReachedFromASelectedPage)
{
    UMenuModel* Model = LayoutModel(1);
    UMenuPage* Left = MakePage(u"Left", Model, 2);
    UMenuPage* Right = MakePage(u"Right", Model, 2);
    OpenEntered({Left, Right});
    Left->PageState = 2;
    Left->NeighbourPages[0] = Right;
    // Without a scene view every projection is (0, 0): no neighbour lies in a direction.
    Press(MenuButton::Right);
    EXPECT_EQ(Manager->Step, 0);
    // A sibling switch goes there by the neighbour move.
    Manager->SwitchToSiblingPage(Right);
    EXPECT_EQ(Manager->Step, 40);
    EXPECT_EQ(RunToIdle(), (std::vector<int32_t>{41, 43, 0}));
    EXPECT_EQ(Manager->CurrentPage, Right);
    EXPECT_EQ(Right->PageState, 2);
    EXPECT_EQ(Left->PageState, 1);
}

TEST_F(MenuPageSystemTest, ItemActorsComeAndGoWithTheirPagesAndSkinsWaitForTheNextFrame)
{
    MakeLevel();
    Manager->Level = TickLevel;
    UMenuModel* Model = LayoutModel(1);
    FMenuSlotDef* VariantDef = Model->FindSlotDef(2);
    VariantDef->ItemKind = 5;
    UMenuPage* Page = MakePage(u"Actors", Model, 2);
    Page->GetSlotItems(2).AddItem(CreateMenuItem(5, VariantDef, Page));
    Model->FindSlotDef(1)->ShowCurve = Curve({{0.0f, 40.0f}, {1.0f, 100.0f}});

    // A mode other than 0 and 3 resets the items and places nothing.
    EXPECT_EQ(Manager->OpenPageItems(Page, 1, 0), 0);
    EXPECT_EQ(Item(Page, 1, 0)->Actor, nullptr);
    // Mode 0 spawns every item at home.
    EXPECT_EQ(Manager->OpenPageItems(Page, 0, 0), 1);
    FMenuDataElement* Plain = Item(Page, 1, 0);
    FMenuDataElement* Variant = Item(Page, 2, 0);
    ASSERT_NE(Plain->Actor, nullptr);
    ASSERT_NE(Variant->Actor, nullptr);
    EXPECT_TRUE(Near(Plain->Actor->msPosition.Location, Plain->HomeLocation));

    auto* SkinA = Make<UCurve>(u"SkinA");
    auto* SkinB = Make<UCurve>(u"SkinB");
    Plain->Actor->AddSkin(SkinA);
    Variant->Actor->EmptySkins();
    Variant->Actor->AddSkin(SkinB);
    Manager->ReleasePageItems(Page);
    EXPECT_EQ(Plain->Actor, nullptr);
    EXPECT_EQ(Variant->Actor, nullptr);
    // The plain item's skin waits for the next frame's view; the kind-5 item's
    // faces are its own and stay out of the queue.
    ASSERT_EQ(Manager->PendingSkins.Num(), 1);
    EXPECT_EQ(Manager->PendingSkins[0], SkinA);
    Manager->PrepareView(0.016f, nullptr);
    EXPECT_EQ(Manager->PendingSkins.Num(), 0);
}

// ---------------------------------------------------------------------------
// Layouts.

TEST_F(MenuPageSystemTest, LineRingAndListLayoutsPlaceTheirItems)
{
    {
        SCOPED_TRACE("line");
        UMenuPage* Page = MakePage(u"LineL", LayoutModel(1, 48.0f), 4);
        Item(Page, 1, 2)->Available = 0;
        Manager->LayoutPage(0, Page, 1, 0, 0, 0);
        // 3 available of 4: a length of 36 centred on the point, fractions 0, 0.5, 1.
        EXPECT_TRUE(Near(Item(Page, 1, 0)->GoalLocation, FVector(0, 0, -18)));
        EXPECT_TRUE(Near(Item(Page, 1, 1)->GoalLocation, FVector(0, 0, 0)));
        EXPECT_TRUE(Near(Item(Page, 1, 3)->GoalLocation, FVector(0, 0, 18)));
    }
    {
        SCOPED_TRACE("ring");
        UMenuPage* Page = MakePage(u"RingL", LayoutModel(2, 10.0f), 3);
        Manager->LayoutPage(0, Page, 1, 1, 0, 0);
        // The start item faces the origin; the others 120 degrees apart.
        EXPECT_TRUE(Near(Item(Page, 1, 1)->GoalLocation, FVector(0, 10, 0)));
        for (int32_t I = 0; I < 3; ++I)
            EXPECT_NEAR(Item(Page, 1, I)->GoalLocation.Length(), 10.0f, 0.01f);
        const FVector A = Item(Page, 1, 1)->GoalLocation;
        const FVector B = Item(Page, 1, 2)->GoalLocation;
        EXPECT_NEAR(A.AngleBetween(B), 2.0943951f, 0.001f);
    }
    {
        SCOPED_TRACE("list");
        UMenuPage* Page = MakePage(u"ListL", LayoutModel(3, 100.0f, 5), 10);
        Manager->ScrollOffset = 0;
        Manager->LayoutPage(0, Page, 1, 0, 0, 0);
        // Items 1 to 3 between the markers at fractions 1/4 to 3/4; the rest at the ends.
        EXPECT_TRUE(Near(Item(Page, 1, 0)->GoalLocation, FVector(0, 0, -50)));
        EXPECT_TRUE(Near(Item(Page, 1, 1)->GoalLocation, FVector(0, 0, -25)));
        EXPECT_TRUE(Near(Item(Page, 1, 3)->GoalLocation, FVector(0, 0, 25)));
        for (int32_t I = 4; I <= 9; ++I)
            EXPECT_TRUE(Near(Item(Page, 1, I)->GoalLocation, FVector(0, 0, 50))) << I;
    }
}

TEST_F(MenuPageSystemTest, ItemsGlideToTheirGoalsAlongTheMoveCurve)
{
    UMenuModel* Model = LayoutModel(1);
    Model->FindSlotDef(1)->MoveCurve = Curve({{0.0f, 0.0f}, {1.0f, 100.0f}});
    UMenuPage* Page = MakePage(u"Glide", Model, 2);
    FMenuDataElement* First = Item(Page, 1, 0);
    First->Location = FVector(0, 0, 100);
    Manager->LayoutPage(0, Page, 1, 0, 0, 0);
    Manager->Step = 74;
    EXPECT_FALSE(Manager->AnimatePageItems(Page, 0.5f));
    EXPECT_TRUE(Near(First->Location, (FVector(0, 0, 100) + First->GoalLocation) * 0.5f));
    EXPECT_TRUE(Manager->AnimatePageItems(Page, 1.0f));
    EXPECT_TRUE(Near(First->Location, First->GoalLocation));
}

// ---------------------------------------------------------------------------
// Camera, cube and fades.

TEST_F(MenuPageSystemTest, CameraAndAngleBlends)
{
    Manager->CameraFromLocation = FVector(0, 0, 0);
    Manager->CameraToLocation = FVector(10, 20, 30);
    EXPECT_FALSE(Manager->BlendCamera(0.5f));
    EXPECT_TRUE(Near(Manager->CameraLocation, FVector(5, 10, 15)));
    EXPECT_TRUE(Manager->BlendCamera(1.0f));

    struct FCase
    {
        int32_t A, B;
        float F;
        int32_t Expected;
    };
    const FCase Cases[] = {
        {100, 100, 0.3f, 100},     // equal
        {0, 1000, 0.25f, 250},     // upwards, straight
        {30000, -30000, 0.0f, 30000},
        {30000, -30000, 1.0f, -30000},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(FMenuManager::BlendAngle(Case.A, Case.B, Case.F), Case.Expected) << Case.A << " " << Case.B;
    // Downwards it passes through the top of the range, not through 0.
    const int32_t Mid = FMenuManager::BlendAngle(30000, -30000, 0.5f);
    EXPECT_TRUE(Mid > 30000 || Mid < -30000) << Mid;
    EXPECT_NEAR(std::abs(Mid), 32767, 10);
}

TEST_F(MenuPageSystemTest, PageFadesKeepTheirStartAndGiveLabelAlphas)
{
    UMenuModel* Model = LayoutModel(1);
    Model->FindSlotDef(1)->LabelFadeInCurve = Curve({{0.0f, 0.0f}, {0.5f, 100.0f}, {1.0f, 50.0f}});
    UMenuPage* Page = MakePage(u"Fade", Model, 1);
    Manager->SetPageFade(Page, -1, 10.0);
    Manager->SetPageFade(Page, -1, 12.0);
    EXPECT_EQ(Manager->PageFades.FindValue(Page)->StartTime, 10.0);
    Manager->SetPageFade(Page, 1, 12.0);
    EXPECT_EQ(Manager->PageFades.FindValue(Page)->StartTime, 12.0);
    EXPECT_EQ(Manager->PageFades.FindValue(Page)->Direction, 1);

    const std::pair<float, uint8_t> Alphas[] = {{0.0f, 0}, {0.5f, 254}, {1.0f, 127}};
    for (const auto& [T, Alpha] : Alphas)
    {
        const bool Done = Manager->EvaluatePageFade(Page, 1, T);
        EXPECT_EQ(*Page->SlotValuesB.FindValue(1), Alpha) << T;
        EXPECT_EQ(Done, T >= 1.0f);
    }
    // Kind 0 clears the alpha; a slot without a curve shows fully.
    Manager->EvaluatePageFade(Page, 0, 0.3f);
    EXPECT_EQ(*Page->SlotValuesB.FindValue(1), 0);
    EXPECT_TRUE(Manager->EvaluatePageFade(Page, -1, 0.3f));
    EXPECT_EQ(*Page->SlotValuesB.FindValue(1), 254);
}

TEST_F(MenuPageSystemTest, APageTransitionEndsWithItsLastCurve)
{
    UMenuPage* Page = MakePage(u"Trans", LayoutModel(1), 1);
    FMenuTransitionCurves Curves;
    Curves.Curves[13] = Curve({{0.0f, 0.0f}, {0.5f, 1.0f}});
    Manager->StartPageTransition(&Curves, Page);
    Manager->AdvanceTransitionCurves();
    EXPECT_NE(Manager->PageTransitionStart, 0.0);
    Advance(0.25);
    Manager->AdvanceTransitionCurves();
    EXPECT_NEAR(Manager->ViewportScreenValue, 0.5f, 0.01f);
    Advance(0.3);
    Manager->AdvanceTransitionCurves();
    EXPECT_EQ(Manager->PageTransitionStart, 0.0);
    EXPECT_EQ(Manager->TransitionCurves.Curves[13], nullptr);
}

// ---------------------------------------------------------------------------
// Pointing.

TEST_F(MenuPageSystemTest, TheMousePicksThroughHandlesAndSelectsTheItem)
{
    UMenuPage* Page = MakePage(u"Mouse", LayoutModel(1), 3);
    OpenEntered({Page});
    FMenuDataElement* Target = Item(Page, 1, 2);
    FMenuHitRect Rect;
    Rect.ItemHandle = Target->GetOrMakeItemIndex();
    Rect.MinX = 10;
    Rect.MaxX = 20;
    Rect.MinY = 10;
    Rect.MaxY = 20;
    Manager->HitRects[0].AddItem(Rect);
    EXPECT_EQ(Manager->PickItemAt(nullptr, 15, 15), Target);
    EXPECT_EQ(Manager->PickItemAt(nullptr, 25, 15), nullptr);
    EXPECT_EQ(Manager->SelectItem(0, Target), Target);
    EXPECT_EQ(Manager->FocusedElement, 2);
    EXPECT_EQ(Manager->Step, 51);
    // The wheel steps the focus while idle and makes the next mouse move pick again.
    Manager->Step = 0;
    Manager->MouseActive = 1;
    Manager->LastMouseX = 15;
    Manager->Scroll(-1.0f);
    EXPECT_EQ(Manager->Step, 109);
    EXPECT_EQ(Manager->LastMouseX, 0);

    // A list rebuild destroys the item: its rectangle names nothing now.
    Page->GetSlotItems(1).RemoveItem(Target);
    delete Target;
    EXPECT_EQ(Manager->PickItemAt(nullptr, 15, 15), nullptr);
}

TEST_F(MenuPageSystemTest, SelectingAnItemOutsideTheFocusOrderChangesNothing)
{
    UMenuModel* Model = LayoutModel(1);
    UMenuPage* Page = MakePage(u"Roles", Model, 3);
    OpenEntered({Page});
    Model->FindSlotDef(1)->FocusRole = 1;
    EXPECT_EQ(Manager->SelectItem(1, Item(Page, 1, 2)), nullptr);
    EXPECT_EQ(Manager->FocusedElement, 0);
    EXPECT_EQ(Manager->Step, 0);
}

// ---------------------------------------------------------------------------
// Conditions and menu events.

TEST_F(MenuPageSystemTest, ConditionRecordsScoreTheFocusAndTheState)
{
    UMenuPage* Page = MakePage(u"Score", LayoutModel(1), 2);
    OpenEntered({Page});
    Manager->Variables = {{7, 1}};
    struct FCase
    {
        const char* What;
        FMenuDataRecord Record;
        int32_t Expected;
    };
    auto With = [](auto Edit) {
        FMenuDataRecord Record;
        Edit(Record);
        return Record;
    };
    const FCase Cases[] = {
        {"any", FMenuDataRecord(), 0},
        {"current page", With([](FMenuDataRecord& R) { R.RequireCurrentPage = 1; }), 1},
        {"focus slot and item", With([](FMenuDataRecord& R) { R.RequiredFocusSlot = 1, R.RequiredFocusItem = 0; }),
         2},
        {"wrong item", With([](FMenuDataRecord& R) { R.RequiredFocusSlot = 1, R.RequiredFocusItem = 1; }), -1},
        {"false plain", With([](FMenuDataRecord& R) { R.States[0] = {7, 0, 2, 0, 0, {}}; }), -1},
        {"true plain", With([](FMenuDataRecord& R) { R.States[0] = {7, 0, 1, 0, 0, {}}; }), 1},
        {"false, then true sufficient", With([](FMenuDataRecord& R) {
             R.States[0] = {7, 0, 2, 0, 0, {}};
             R.States[1] = {7, 0, 1, 0, 1, {}};
         }),
         1},
        {"true sufficient, then false", With([](FMenuDataRecord& R) {
             R.States[0] = {7, 0, 1, 0, 1, {}};
             R.States[1] = {7, 0, 2, 0, 0, {}};
         }),
         -1},
    };
    for (const FCase& Case : Cases)
    {
        FVector Where(9, 9, 9);
        EXPECT_EQ(Manager->MatchMenuCondition(Case.Record, Item(Page, 1, 0), Page, &Where), Case.Expected)
            << Case.What;
    }
}

TEST_F(MenuPageSystemTest, AMenuEventRunsEveryOpenPageAndAFalseConditionHidesItsItem)
{
    UMenuModel* Model = LayoutModel(1);
    Model->FindSlotDef(1)->HasConditions = 1;
    UMenuPage* First = MakePage(u"EvA", Model, 3);
    UMenuPage* Second = MakePage(u"EvB", Model, 2);
    OpenEntered({First, Second});
    First->SetEventCommand(11, new FLogCommand(Runs, "EvA"));
    Second->SetEventCommand(11, new FLogCommand(Runs, "EvB"));
    Item(First, 1, 1)->SetEventCommand(5, new FLogCommand(Runs, "item"));
    FMenuDataElement* Conditional = Item(First, 1, 2);
    Conditional->AddCondition(12, 0, 1, 0, 0);
    Manager->Variables = {{12, 1}};

    Manager->BroadcastMenuEvent(5, -1);
    EXPECT_EQ(Runs, (std::vector<std::string>{"EvA 11 7", "item 19 5", "EvB 11 7"}));
    EXPECT_EQ(Conditional->Available, 1);

    Manager->Variables.clear();
    Runs.clear();
    Manager->BroadcastMenuEvent(5, -1);
    EXPECT_EQ(Conditional->Available, 0);
    // The unavailable item takes no place in the line: two items share its length.
    EXPECT_TRUE(Near(Item(First, 1, 0)->GoalLocation, FVector(0, 0, -16)));
    EXPECT_TRUE(Near(Item(First, 1, 1)->GoalLocation, FVector(0, 0, 16)));
    // Code 129 runs only a kind-23 command of the current page.
    Runs.clear();
    Manager->BroadcastMenuEvent(129, -1);
    EXPECT_TRUE(Runs.empty());
}

TEST_F(MenuPageSystemTest, RefreshingAPageRunsPageEventsOnlyWhenItsAvailabilityChanges)
{
    UMenuModel* Model = LayoutModel(1);
    Model->UsePageCondition = 1;
    UMenuPage* Page = MakePage(u"Avail", Model, 2);
    OpenEntered({Page});
    Page->PageState = 2;
    Page->AddCondition(20, 0, 1, 0, 0);
    Page->SetEventCommand(2, new FLogCommand(Runs, "reentered"));
    Manager->Variables = {{20, 1}};
    Manager->RefreshPageAvailability(Page);
    EXPECT_TRUE(Runs.empty());
    Manager->Variables.clear();
    Manager->RefreshPageAvailability(Page);
    EXPECT_EQ(Page->IsEnabled, 0);
    EXPECT_EQ(Runs, (std::vector<std::string>{"reentered 2 7"}));
    EXPECT_EQ(Page->PageState, 2);
}

// ---------------------------------------------------------------------------
// The in-game menu.

TEST_F(MenuPageSystemTest, EscapeDuringPlayOpensTheInGamePageFacingThePlayer)
{
    MakeLevel();
    auto* Engine = Make<UGameEngine>();
    Engine->CurrentLevel = TickLevel;
    Manager->Engine = Engine;
    Manager->MenusActive = 0;
    auto* Controller = Make<APlayerController>();
    Controller->ViewRotation = FRotator(1000, 16384, 200);
    Controller->FieldOfView = 70.0f;
    // The pawn leaves a special vision for the plain one (5).
    InstallPawnMenuLinks();
    auto* Pawn = Make<APawn>();
    Pawn->CurrentVisionMode = 2;
    Controller->Pawn = Pawn;
    Pawn->Controller = Controller;
    TickLevel->GetLevelInfoActor()->LocalPlayerController = Controller;
    UMenuPage* Page = MakePage(u"InGameMain", LayoutModel(1), 2);
    auto* Group = Make<UMenuPageGroup>();
    Group->AddPage(Page);

    // Escape while the menus are active goes to the page system, never to
    // the in-game menu.
    Manager->MenusActive = 1;
    Manager->HandleKeyEvent(nullptr, 27, 1, 0.0f);
    EXPECT_EQ(Manager->InGame, 0);
    Manager->MenusActive = 0;

    // A blocking lobby step keeps it closed.
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    Flow->InGameMenuBlockByte = 1;
    EXPECT_EQ(Manager->OpenInGameMenu(Page, nullptr), 0);
    VersusMenuFlow::Destroy();

    Manager->LauncherLocation = FVector(100.0f, 0.0f, 0.0f);
    EXPECT_EQ(Pawn->CurrentVisionMode, 2); // nothing opened yet
    ASSERT_EQ(Manager->OpenInGameMenu(Page, &Manager->LauncherLocation), 1);
    EXPECT_EQ(Pawn->CurrentVisionMode, PawnPlainVisionMode);
    EXPECT_EQ(Controller->VisionMode, PawnPlainVisionMode);
    UninstallPawnMenuLinks();
    EXPECT_EQ(Manager->InGame, 1);
    EXPECT_EQ(Manager->MenusActive, 1);
    EXPECT_FLOAT_EQ(Manager->MenuFOV, 70.0f);
    EXPECT_NE(Controller->PlayerControllerFlags & 8u, 0u);
    EXPECT_EQ(Controller->ViewRotation, FRotator(0, 16384, 0));
    // 500 units along the heading (yaw a quarter turn: +Y), turned to face the player.
    EXPECT_TRUE(Near(Page->Location, FVector(100.0f, 500.0f, 0.0f)));
    EXPECT_EQ(Page->Rotation, FRotator(0, 16384 + 32768, 0));
    EXPECT_EQ(Manager->LastOpenedPage, Page);

    // With a current page Escape opens nothing more.
    Manager->SetCurrentPage(Page);
    Manager->MenusActive = 0;
    Controller->ViewRotation.Yaw = 0;
    Manager->HandleKeyEvent(nullptr, 27, 1, 0.0f);
    EXPECT_EQ(Page->Rotation.Yaw, 16384 + 32768);
    Manager->Engine = nullptr;
}

TEST_F(MenuPageSystemTest, AnErrorCodeOpensItsModalPageOrOnlyRecordsTheReason)
{
    UMenuPage* Modal = MakePage(u"ErrModal", LayoutModel(1), 1);
    Modal->Model->Mode = 2;
    UMenuPage* Plain = MakePage(u"ErrPlain", LayoutModel(1), 1);
    auto* Errors = Make<UMenuErrors>();
    Errors->SetError(5, Modal, nullptr);
    Errors->SetError(9, Plain, nullptr);
    // Without a table nothing opens and the answer is 0.
    EXPECT_EQ(Manager->OpenErrorPage(5), 0);
    Manager->MenuErrors = Errors;
    Manager->PopupReason = 0;
    EXPECT_EQ(Manager->OpenErrorPage(9), 1);
    EXPECT_EQ(Manager->PopupReason, 9);
    EXPECT_EQ(Manager->ModalPage, nullptr);
    // Code 5 after 9 (both answered by the decision): the modal page opens.
    Manager->PopupReason = 0;
    EXPECT_EQ(Manager->OpenErrorPage(5), 1);
    EXPECT_EQ(Manager->PopupReason, 5);
    EXPECT_EQ(Manager->ModalPage, Modal);
    EXPECT_EQ(Manager->ModalLock, 1);
    // Refused by the decision (14 up, then 5): answered 1, nothing recorded.
    Manager->PopupReason = 14;
    Manager->ModalPage = nullptr;
    EXPECT_EQ(Manager->OpenErrorPage(5), 1);
    EXPECT_EQ(Manager->PopupReason, 14);
    EXPECT_EQ(Manager->ModalPage, nullptr);
    Manager->MenuErrors = nullptr;
}
