// The demo menu package as the build makes it, opened through the start page
// path with an injected clock: the start page comes up and is entered, the
// ring of choices turns with the buttons, and a page command switches to the
// second page group and back with the history rule.

#include "MenuTestSupport.h"

#include "../core/PosixTestFileService.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "Live/VersusMenuFlow.h"
#include "menus/glue/MenuMapList.h"
#include "menus/glue/MenuVideoPage.h"
#include "platform/win32/Clock.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{
class FDemoManager final : public FMenuManager
{
public:
    FDemoManager() : FMenuManager(nullptr) {}
    void PlayMenuSound(AActor*, int32_t, UObject*) override {}
    void ExecEngineCommand(const FString& Line) override { Lines.push_back(std::u16string(*Line)); }

    std::vector<std::u16string> Lines;
};
} // namespace

class MenuDemoPackageTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        namespace fs = std::filesystem;
        const fs::path Built = fs::path(MG_DEMO_MENUS) / "ProtoMenuDiagram.mpd";
        if (!fs::exists(Built))
            GTEST_SKIP() << "the demo menu package is not built (target demo_menus)";
        PreviousFiles = GFileService;
        GFileService = &Files;
        FilesInstalled = true;
        // The program's layout: System/ is the working folder, the menus lie
        // in ../Packages/_Common/Menus/.
        fs::create_directories(Folder.GetPath() / "Packages" / "_Common" / "Menus");
        fs::create_directories(Folder.GetPath() / "System");
        fs::copy_file(Built, Folder.GetPath() / "Packages" / "_Common" / "Menus" / "ProtoMenuDiagram.mpd");
        const fs::path InGame = fs::path(MG_DEMO_MENUS) / "MGX_InGame_Menu.mpd";
        if (fs::exists(InGame))
            fs::copy_file(InGame, Folder.GetPath() / "Packages" / "_Common" / "Menus" / "MGX_InGame_Menu.mpd");
        SavedFolder = fs::current_path();
        fs::current_path(Folder.GetPath() / "System");
        plat::SetClock(&Clock);
        Clock.SetMonotonic(1'000'000'000);
        UPackage* Map = FindOrMakePackage(nullptr, FName(u"DemoMenuMap", FNAME_Add));
        Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(), 0));
        ASSERT_NE(Level, nullptr);
        Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator());
        Manager = std::make_unique<FDemoManager>();
        Manager->FOVPending = 0;
    }
    void TearDown() override
    {
        Manager.reset();
        if (FilesInstalled)
        {
            DetachLoaders(nullptr, 0, 0);
            GFileService = PreviousFiles;
            std::filesystem::current_path(SavedFolder);
        }
        plat::ResetClock();
        MenuTest::TearDown();
    }
    void Tick() { Manager->Tick(0.016f, nullptr, Level); }
    void Press(int32_t Button)
    {
        Manager->SetMenuButton(Button, 1, 0);
        Tick();
        Manager->SetMenuButton(Button, 0, 0);
        Tick();
    }
    void RunToIdle()
    {
        for (int32_t I = 0; I < 40 && Manager->Step != 0; ++I)
        {
            Clock.AdvanceMilliseconds(100);
            Tick();
        }
    }
    std::u16string CurrentName() const
    {
        return Manager->CurrentPage ? std::u16string(Manager->CurrentPage->GetName()) : u"(none)";
    }

    FScopedTempFolder Folder{"mg_demo_menus_"};
    FPosixTestFileService Files;
    FFileService* PreviousFiles = nullptr;
    bool FilesInstalled = false;
    std::filesystem::path SavedFolder;
    plat::ManualClock Clock;
    ULevel* Level = nullptr;
    std::unique_ptr<FDemoManager> Manager;
};

TEST_F(MenuDemoPackageTest, TheStartPageOpensTurnsItsRingAndSwitchesGroups)
{
    // Without a start page the default package stays closed.
    Tick();
    EXPECT_EQ(Manager->CurrentGroup, nullptr);

    Manager->StartPageName = u"ProtoMenuDiagram.Front.Start";
    Manager->MenusActive = 1;
    Tick();
    ASSERT_NE(Manager->CurrentGroup, nullptr);
    EXPECT_EQ(std::u16string(Manager->CurrentGroup->GetName()), u"ProtoMenuDiagram_Front");
    EXPECT_EQ(Manager->Step, 107);
    RunToIdle();
    // The start page is reached and its focus event enters it.
    EXPECT_EQ(CurrentName(), u"Start");
    EXPECT_EQ(Manager->CurrentPage->PageState, 3);
    EXPECT_TRUE(Log.Contains(u"Menus: page Start entered"));

    // The ring of three choices turns with right and wraps.
    for (const int32_t Expected : {1, 2, 0})
    {
        Press(MenuButton::Right);
        RunToIdle();
        EXPECT_EQ(Manager->FocusedElement, Expected);
    }

    // Button 3 (page event 5) switches to the second group; its page comes up selected.
    Manager->PageHistory.AddItem(Manager->CurrentPage);
    Press(3);
    RunToIdle();
    EXPECT_EQ(std::u16string(Manager->CurrentGroup->GetName()), u"ProtoMenuDiagram_Extras");
    EXPECT_EQ(CurrentName(), u"Gallery");
    EXPECT_EQ(std::u16string(Manager->PreviousGroup->GetName()), u"ProtoMenuDiagram_Front");
    ASSERT_EQ(Manager->PageHistory.Num(), 1); // emptied by the switch, then the new page
    EXPECT_EQ(Manager->PageHistory[0], Manager->CurrentPage);
    // The old group's items are gone from the scene.
    auto* Start = Manager->PreviousGroup->Pages[0];
    for (auto& Pair : Start->SlotItems)
        for (FMenuDataElement* Item : Pair.Value)
            EXPECT_EQ(Item->Actor, nullptr);

    // And back.
    Press(3);
    RunToIdle();
    EXPECT_EQ(CurrentName(), u"Start");

    // Closing the menus takes every page's actors out of the level, not only
    // the current page's: the Options page's list stood in the scene too.
    UMenuPage* Options = nullptr;
    for (UMenuPage* Each : Manager->CurrentGroup->Pages)
        if (std::u16string(Each->GetName()) == u"Options")
            Options = Each;
    ASSERT_NE(Options, nullptr);
    ASSERT_NE(Options->GetSlotItems(1)[1]->Actor, nullptr);
    Manager->ResetPages();
    for (auto& Pair : Options->SlotItems)
        for (FMenuDataElement* Item : Pair.Value)
            EXPECT_EQ(Item->Actor, nullptr);
}

namespace
{
// The render device, engine and viewport the video page changes, recorded:
// a device of resolution class 4 showing 800x600.
class FRecordedVideoTarget final : public FMenuVideoTarget
{
public:
    bool HasRenderDevice() override { return true; }
    int32_t GetDeviceValue(const char16_t*) override { return 0; }
    void SetDeviceValue(const char16_t*, int32_t) override {}
    void SaveDeviceConfig() override {}
    bool IsGameEngine() override { return true; }
    int32_t GetEngineValue(const char16_t* Name) override { return Name == std::u16string(u"StaticPhysicsEnabled") ? Physics : 0; }
    void SetEngineValue(const char16_t* Name, int32_t Value) override
    {
        if (Name == std::u16string(u"StaticPhysicsEnabled"))
            Physics = Value;
    }
    void SaveEngineConfig() override {}
    void SetLevelImpactDecals(int32_t) override {}
    int32_t GetResolutionClass() override { return 4; }
    FString GetCurrentResolution() override { return FString(u"800x600"); }
    bool QueueCommand(const FString& Line) override
    {
        Queued.push_back(std::u16string(*Line));
        return true;
    }
    void WriteProfile() override {}

    int32_t Physics = 0;
    std::vector<std::u16string> Queued;
};

// The page's item of a slot whose accept command is a menu action.
FMenuOwnerInputCommand* ActionOf(FMenuDataElement* Item)
{
    FMenuCommand* Command = Item ? Item->FindEventCommand(0) : nullptr;
    return Command && Command->Kind == 4 ? static_cast<FMenuOwnerInputCommand*>(Command) : nullptr;
}

FMenuDataElement* ItemWithId(UMenuPage* Page, int32_t Slot, int32_t Id)
{
    for (FMenuDataElement* Item : Page->GetSlotItems(Slot))
        if (Item && Item->ItemId == Id)
            return Item;
    return nullptr;
}
} // namespace

TEST_F(MenuDemoPackageTest, TheSettingsPagesCarryTheirListsAndActions)
{
    FRecordedVideoTarget Target;
    FMenuVideoTarget* Previous = SetMenuVideoTarget(&Target);
    Manager->StartPageName = u"ProtoMenuDiagram.Options.Video";
    Manager->MenusActive = 1;
    Tick();
    ASSERT_NE(Manager->CurrentGroup, nullptr);
    EXPECT_EQ(std::u16string(Manager->CurrentGroup->GetName()), u"ProtoMenuDiagram_Options");
    RunToIdle();
    EXPECT_EQ(CurrentName(), u"Video");

    // Every page of the section, each with its lists (rows made from a list
    // template keep its list id and role) and the menu action its rows or
    // buttons run. Entering a page fills its lists.
    struct FExpected
    {
        const char16_t* Page;
        int32_t Slot;
        int32_t Id;
        int32_t Role;
        int32_t Action; // -1: no menu action
    };
    const FExpected Cases[] = {
        {u"Video", 1, 40, 2, 64},       {u"Video", 2, 44, 2, 64},     {u"Video", 5, 67, 2, -1},
        {u"Video", 6, 73, 2, -1},       {u"Video", 7, 86, 2, 9},     {u"Video", 8, 210, 0, 9},
        {u"Video", 8, 211, 0, 74},      {u"Video", 8, 212, 0, 75},    {u"Video", 8, 214, 0, 51},
        {u"Controls", 1, 29, 2, 45},    {u"Controls", 4, 37, 2, 45},  {u"Controls", 8, 220, 0, 50},
        {u"Profile", 1, 41, 2, 46},     {u"Profile", 2, 42, 2, 52},   {u"Profile", 3, 43, 2, 54},
        {u"Profile", 5, 72, 2, -1},     {u"Profile", 8, 230, 0, 53},  {u"Sound", 1, 45, 2, 71},
        {u"Sound", 5, 79, 2, -1},
    };
    for (const FExpected& Case : Cases)
    {
        UMenuPage* Page = nullptr;
        for (UMenuPage* Each : Manager->CurrentGroup->Pages)
            if (std::u16string(Each->GetName()) == Case.Page)
                Page = Each;
        ASSERT_NE(Page, nullptr) << std::string(Case.Page, Case.Page + std::u16string(Case.Page).size());
        FMenuDataElement* Item = ItemWithId(Page, Case.Slot, Case.Id);
        ASSERT_NE(Item, nullptr) << Case.Id;
        EXPECT_EQ(Item->Role, Case.Role) << Case.Id;
        FMenuOwnerInputCommand* Action = ActionOf(Item);
        if (Case.Action < 0)
        {
            EXPECT_EQ(Action, nullptr) << Case.Id;
            continue;
        }
        ASSERT_NE(Action, nullptr) << Case.Id;
        EXPECT_EQ(Action->CommandCode, Case.Action) << Case.Id;
        EXPECT_EQ(Action->OwnerItem, Item) << Case.Id;
    }

    // The resolution carousel lists the modes of class 4 and the apply
    // button sets the one it shows; the countdown running out puts the
    // mode the device had back.
    UMenuPage* Video = Manager->CurrentPage;
    ASSERT_NE(Video, nullptr);
    int32_t Wanted = -1;
    for (int32_t I = 0; I < Manager->Resolutions.Num(); ++I)
        if (std::u16string(*Manager->Resolutions[I]) == u"1024x768")
            Wanted = I;
    ASSERT_GE(Wanted, 0);
    Manager->SetScrollOffset(Wanted);
    Manager->AcceptItem(ItemWithId(Video, 8, 210), true);
    ASSERT_EQ(Target.Queued.size(), 1u);
    EXPECT_EQ(Target.Queued[0], u"SETRES 1024x768");
    EXPECT_GE(Manager->ResolutionTimer, 0.0f);
    for (int32_t I = 0; I < 400 && Manager->ResolutionTimer >= 0.0f; ++I)
        Manager->Tick(0.1f, nullptr, Level);
    EXPECT_LT(Manager->ResolutionTimer, 0.0f);
    ASSERT_EQ(Target.Queued.size(), 2u);
    EXPECT_EQ(Target.Queued[1], u"SETRES 800x600");

    // A row of the immediate toggles, accepted, flips its engine setting.
    FMenuDataElement* PhysicsRow = nullptr;
    for (FMenuDataElement* Item : Video->GetSlotItems(2))
        if (Item && Item->ItemIndex == 7)
            PhysicsRow = Item;
    ASSERT_NE(PhysicsRow, nullptr);
    Manager->AcceptItem(PhysicsRow, true);
    EXPECT_EQ(Target.Physics, 1);
    SetMenuVideoTarget(Previous);
}

TEST_F(MenuDemoPackageTest, TheStartPageLeadsToTheSettings)
{
    Manager->StartPageName = u"ProtoMenuDiagram.Front.Start";
    Manager->MenusActive = 1;
    Tick();
    RunToIdle();
    ASSERT_EQ(CurrentName(), u"Start");
    // Button 4 (page event 6) switches to the settings group's entry page.
    Press(4);
    RunToIdle();
    ASSERT_NE(Manager->CurrentGroup, nullptr);
    EXPECT_EQ(std::u16string(Manager->CurrentGroup->GetName()), u"ProtoMenuDiagram_Options");
    EXPECT_EQ(CurrentName(), u"Settings");
}

TEST_F(MenuDemoPackageTest, EscapeOpensTheInGamePageWhoseItemsResumeAndQuit)
{
    auto* Engine = Make<UGameEngine>();
    Engine->CurrentLevel = Level;
    Manager->Engine = Engine;
    auto* Controller = Make<APlayerController>();
    Level->GetLevelInfoActor()->LocalPlayerController = Controller;
    Manager->MenusActive = 0;
    const auto OpenWithEscape = [&] {
        ASSERT_EQ(Manager->HandleKeyEvent(nullptr, 27, 1, 0.0f), 1);
        EXPECT_EQ(Manager->InGame, 1);
        RunToIdle();
        EXPECT_EQ(CurrentName(), u"Ingame_Static_Main_Page");
        ASSERT_NE(Manager->CurrentGroup, nullptr);
        EXPECT_EQ(std::u16string(Manager->CurrentGroup->GetName()), u"MGX_InGame_Menu_InGame_Group");
    };

    // Resume (the focused first item) goes back to the game.
    OpenWithEscape();
    EXPECT_EQ(Manager->FocusedElement, 0);
    Press(MenuButton::Accept);
    RunToIdle();
    EXPECT_EQ(Manager->CurrentPage, nullptr);
    EXPECT_EQ(Manager->IsActive(), 0);

    // Quit (the second item) runs the quit flow: the program is asked to end.
    OpenWithEscape();
    Press(MenuButton::Right);
    RunToIdle();
    ASSERT_EQ(Manager->FocusedElement, 1);
    const int32_t Before = RequestingExit.load();
    RequestingExit.store(0);
    Press(MenuButton::Accept);
    EXPECT_EQ(RequestingExit.load(), 1);
    RequestingExit.store(Before);
    Manager->ResetPages();
    Manager->Engine = nullptr;
}

TEST_F(MenuDemoPackageTest, TheVersusMapListPicksAMapThatTheStartItemHosts)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    FMenuMapDescription Depot;
    Depot.Key = 4;
    Depot.MapName = u"Depot";
    FMenuMapDescription Yard;
    Yard.Key = 9;
    Yard.MapName = u"Yard";
    FMenuMapDescription Entry;
    Entry.Key = 12;
    Entry.MapName = u"Entry";
    FMenuMapRegistry Registry;
    Registry.Maps.AddItem(&Depot);
    Registry.Maps.AddItem(&Yard);
    Registry.Maps.AddItem(&Entry);
    SetMenuMapRegistry(&Registry);

    Manager->StartPageName = u"ProtoMenuDiagram.Versus.Maps";
    Manager->MenusActive = 1;
    Tick();
    ASSERT_NE(Manager->CurrentGroup, nullptr);
    EXPECT_EQ(std::u16string(Manager->CurrentGroup->GetName()), u"ProtoMenuDiagram_Versus");
    RunToIdle();
    ASSERT_EQ(CurrentName(), u"Maps");
    UMenuPage* Maps = Manager->CurrentPage;

    // One row per described map, in registry order, its index the map's
    // key, the first row focused (with three rows no row is taken for a
    // marker); accepting Yard's row makes it the selected map.
    std::vector<int32_t> Keys;
    FMenuDataElement* YardRow = nullptr;
    for (FMenuDataElement* Item : Maps->GetSlotItems(1))
    {
        Keys.push_back(Item->ItemIndex);
        if (Item->ItemIndex == 9)
            YardRow = Item;
    }
    EXPECT_EQ(Keys, (std::vector<int32_t>{4, 9, 12}));
    ASSERT_NE(Manager->GetFocusedItem(), nullptr);
    EXPECT_EQ(Manager->GetFocusedItem()->ItemIndex, 4);
    // Stepping along the list reaches every row, the last one too (which
    // key steps it depends on where the list lies on the screen).
    for (const int32_t Key : {9, 12})
    {
        Manager->FocusedElement = Manager->StepItem(1, 0);
        ASSERT_NE(Manager->GetFocusedItem(), nullptr);
        EXPECT_EQ(Manager->GetFocusedItem()->ItemIndex, Key);
    }
    Manager->FocusedElement = 0;
    ASSERT_NE(YardRow, nullptr);
    Manager->AcceptItem(YardRow, true);
    EXPECT_EQ(Flow->SelectedMapKey, 9);

    // The start item hosts it as a listen server and closes the menus.
    Flow->PhaseWord = 2;
    FMenuDataElement* Start = ItemWithId(Maps, 2, 250);
    ASSERT_NE(ActionOf(Start), nullptr);
    EXPECT_EQ(ActionOf(Start)->CommandCode, 0);
    EXPECT_EQ(ActionOf(ItemWithId(Maps, 2, 251))->CommandCode, 8);
    Manager->AcceptItem(Start, true);
    ASSERT_EQ(Manager->Lines.size(), 1u);
    EXPECT_EQ(Manager->Lines[0].rfind(u"SERVER Yard_VS?", 0), 0u);
    EXPECT_EQ(Manager->CurrentPage, nullptr);

    SetMenuMapRegistry(nullptr);
    VersusMenuFlow::Destroy();
}
