// The map list with its demo mode, the option pages kept in the player
// profile, the account form, and the variables and provider ids that read
// them, against registries, settings and profiles built in code.

#include "MenuTestSupport.h"

#include "Live/VersusMenuFlow.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/input/PlayerProfile.h"
#include "engine/maps/MapRegistry.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/ProgressFile.h"
#include "menus/glue/MenuMapList.h"
#include "menus/glue/MenuProfilePages.h"
#include "object/config/SystemObject.h"
#include "object/objects/Property.h"

#include <memory>

namespace
{
class FPagesMenuManager : public FMenuManager
{
public:
    FPagesMenuManager() : FMenuManager(nullptr) {}
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override
    {
        Events.push_back({Kind, Record.Param1, Record.Param2});
    }
    void BroadcastMenuEvent(int32_t Code, int32_t Argument) override { Broadcasts.push_back({Code, Argument}); }
    void RefreshPageGroup() override { ++GroupRefreshes; }
    void RefreshCurrentPage() override { ++PageRefreshes; }
    void RunPageAction(int32_t Action) override { PageActions.push_back(Action); }
    struct FEvent
    {
        int32_t Kind, Param1, Param2;
    };
    std::vector<FEvent> Events;
    std::vector<std::pair<int32_t, int32_t>> Broadcasts;
    std::vector<int32_t> PageActions;
    int32_t GroupRefreshes = 0;
    int32_t PageRefreshes = 0;
};

class MenuGluePagesTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Manager = std::make_unique<FPagesMenuManager>();
        SavedSystem = GSystem;
        GSystem = Make<USystem>();
        for (const auto& [Key, Name, Level] : {std::tuple{10, u"Alpha", 0}, std::tuple{11, u"Beta", 2},
                                               std::tuple{12, u"Gamma", 3}, std::tuple{13, u"Delta", 4}})
        {
            auto Map = std::make_unique<FMenuMapDescription>();
            Map->Key = Key;
            Map->MapName = Name;
            Map->UnlockLevel = Level;
            Map->PictureA = Key * 2;
            Map->PictureB = Key * 3;
            Registry.Maps.AddItem(Map.get());
            Maps.push_back(std::move(Map));
        }
        SetMenuMapRegistry(&Registry);
    }
    void TearDown() override
    {
        SetMenuMapRegistry(nullptr);
        VersusMenuFlow::Destroy();
        if (GEngine == Engine)
            GEngine = nullptr;
        GSystem = SavedSystem;
        Manager.reset();
        MenuTest::TearDown();
    }
    void Demo(std::initializer_list<const char16_t*> Entries)
    {
        GSystem->ListOfServers.Empty();
        GSystem->ListOfServers.AddItem(FString(u"demo_e3"));
        GSystem->ListOfMaps.Empty();
        for (const char16_t* Entry : Entries)
            GSystem->ListOfMaps.AddItem(FString(Entry));
    }
    // A game engine holding a current profile.
    UPlayerProfile* MakeProfile()
    {
        Engine = Make<UGameEngine>();
        Engine->PersistentData = Make<UPersistentData>();
        Engine->PersistentData->Profile = Make<UPlayerProfile>();
        GEngine = Engine;
        return Engine->PersistentData->Profile;
    }
    int32_t Get(int32_t Id, int32_t Arg = 0) { return GetMenuVariableOf(*Manager, Id, Arg); }
    int32_t Test(int32_t Id, int32_t Arg, int32_t Expected)
    {
        return TestMenuVariableOf(*Manager, Id, Arg, Expected);
    }
    FMenuRequest Request(int32_t RowValue, float Slider = 0.0f)
    {
        FMenuRequest Out;
        Out.RowValue = RowValue;
        Out.SetParam2Float(Slider);
        return Out;
    }
    FMenuRequest Form(int32_t Command, const char16_t* Text = u"")
    {
        FMenuRequest Out;
        Out.RowValue = Command;
        Out.Text = Text;
        return Out;
    }

    std::unique_ptr<FPagesMenuManager> Manager;
    FMenuMapRegistry Registry;
    std::vector<std::unique_ptr<FMenuMapDescription>> Maps;
    USystem* SavedSystem = nullptr;
    UGameEngine* Engine = nullptr;
};

TEST_F(MenuGluePagesTest, DemoModeFixesTheMapListAndItsAvailability)
{
    EXPECT_EQ(GetMenuMapCount(&Registry), 4);
    EXPECT_EQ(GetMenuMap(3, &Registry), Maps[3].get());
    EXPECT_EQ(GetMenuMap(4, &Registry), nullptr);
    EXPECT_EQ(GetMenuMap(-1, &Registry), nullptr);

    Demo({u"Alpha#YES", u"Beta", u"gamma#no", u"Omega#yes"});
    EXPECT_EQ(IsMenuDemoMode(), 1);
    // Every entry counts, one that names no map gives none.
    EXPECT_EQ(GetMenuMapCount(&Registry), 4);
    EXPECT_EQ(GetMenuMap(0, &Registry), Maps[0].get());
    EXPECT_EQ(GetMenuMap(2, &Registry), Maps[2].get());
    EXPECT_EQ(GetMenuMap(3, &Registry), nullptr);
    const std::pair<int32_t, int32_t> Allowed[] = {{10, 1}, {11, 0}, {12, 0}, {13, 0}, {99, 0}};
    for (const auto& [Key, Answer] : Allowed)
    {
        SCOPED_TRACE(Key);
        EXPECT_EQ(IsMapAllowedInDemo(Key, &Registry), Answer);
    }

    // Not the first server entry: demo mode stays off.
    GSystem->ListOfServers.Empty();
    GSystem->ListOfServers.AddItem(FString(u"Server1"));
    GSystem->ListOfServers.AddItem(FString(u"DEMO_E3"));
    EXPECT_EQ(IsMenuDemoMode(), 0);
}

TEST_F(MenuGluePagesTest, UnlockLevelsGateMapsOutsideDemoMode)
{
    // No progression source: every map.
    EXPECT_EQ(IsMapAllowedInDemo(13, &Registry), 1);
    // The override decides first.
    Registry.LevelOverride = 3;
    EXPECT_EQ(IsMapAllowedInDemo(12, &Registry), 1);
    EXPECT_EQ(IsMapAllowedInDemo(13, &Registry), 0);
    // A level byte of 2 makes the player level 3: unlock levels 0 to 2.
    Registry.LevelOverride = -1;
    Registry.HasProgressSource = true;
    Registry.HasProgressRecord = true;
    Registry.ProgressLevel = 2;
    EXPECT_EQ(IsMapAllowedInDemo(11, &Registry), 1);
    EXPECT_EQ(IsMapAllowedInDemo(12, &Registry), 0);
    // No record: level 1, only unlock level 0.
    Registry.HasProgressRecord = false;
    EXPECT_EQ(IsMapAllowedInDemo(10, &Registry), 1);
    EXPECT_EQ(IsMapAllowedInDemo(11, &Registry), 0);
}

TEST_F(MenuGluePagesTest, MapLookupsByKeyAndName)
{
    EXPECT_EQ(FindMapDescription(&Registry, 12), Maps[2].get());
    EXPECT_EQ(FindMapDescription(nullptr, 12), nullptr);
    EXPECT_EQ(MapListHasEntry(&Registry, 13), 1);
    EXPECT_EQ(MapListHasEntry(&Registry, 14), 0);
    EXPECT_EQ(Str(GetMapNameByKey(&Registry, 11)), u"Beta");
    EXPECT_EQ(Str(GetMapNameByKey(&Registry, 14)), u"");
    EXPECT_EQ(FindMapEntry(&Registry, u"alpha_vs"), Maps[0].get());
    EXPECT_EQ(FindMapEntry(&Registry, u"Beta"), Maps[1].get());
    EXPECT_EQ(FindMapEntry(&Registry, u"_VS"), nullptr);
    auto Odd = std::make_unique<FMenuMapDescription>();
    Odd->MapName = u"_vs";
    Registry.Maps.AddItem(Odd.get());
    EXPECT_EQ(FindMapEntry(&Registry, u"_VS"), Odd.get());
    EXPECT_EQ(FindMapEntry(&Registry, nullptr), nullptr);
    Registry.Maps.Remove(Registry.Maps.Num() - 1);
}

// With nothing installed the list is the game's map registry: numbers are
// keys, the registry's order and unlock override hold, the local player's
// progression manager and its record gate the maps, and descriptions that
// leave the registry leave the list.
TEST_F(MenuGluePagesTest, WithoutAnInstalledRegistryTheListIsTheGamesMaps)
{
    SetMenuMapRegistry(nullptr);
    ResetSortedObjectRegistry();
    EXPECT_EQ(GetMenuMapCount(GetMenuMapRegistry()), 0);

    RegisterNativeClass<UMapDescription>(FName(u"MenuTests", FNAME_Add), 0, UObject::StaticClass());
    RegisterNativeClass<AEvolutionManager>(FName(u"MenuTests", FNAME_Add), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    FSortedObjectRegistry& Games = GetSortedObjectRegistry();
    std::vector<UMapDescription*> Made;
    for (const auto& [Name, Id, Unlock] : {std::tuple{u"Yard", 7u, 2}, std::tuple{u"Depot_VS", 3u, 0},
                                           std::tuple{u"Far", 0x80000000u, 0}})
    {
        auto* Map = Make<UMapDescription>(Name);
        Map->MapId = Id;
        Map->MapName = FString(Name);
        Map->UnlockLevel = Unlock;
        Games.Insert(Map);
        Made.push_back(Map);
    }
    UObject* Title = Make<UMapDescription>(u"DepotTitle"); // any object stands for the game string
    Made[1]->TitleText = Title;

    FMenuMapRegistry* Menu = GetMenuMapRegistry();
    ASSERT_EQ(GetMenuMapCount(Menu), 3);
    EXPECT_EQ(GetMenuMap(0, Menu)->Key, 3);
    EXPECT_EQ(GetMenuMap(0, Menu)->DisplayName, Title);
    EXPECT_EQ(GetMenuMap(1, Menu)->Key, 7);
    EXPECT_EQ(GetMenuMap(1, Menu)->UnlockLevel, 2);
    EXPECT_EQ(GetMenuMap(2, Menu)->Key, -1); // past the signed range: no key
    // The package's full name reads as the base name the host line extends.
    EXPECT_EQ(Str(GetMapNameByKey(Menu, 3)), u"Depot");
    EXPECT_EQ(Str(GetMapNameByKey(Menu, 7)), u"Yard");
    EXPECT_EQ(FindMapEntry(Menu, u"depot_vs"), GetMenuMap(0, Menu));
    EXPECT_EQ(FindMapEntry(Menu, u"Yard_VS"), GetMenuMap(1, Menu));

    // No progression manager: every map; the override decides first.
    EXPECT_EQ(IsMapAllowedInDemo(7, GetMenuMapRegistry()), 1);
    Games.UnlockLevelOverride = 1;
    EXPECT_EQ(IsMapAllowedInDemo(7, GetMenuMapRegistry()), 0);
    EXPECT_EQ(IsMapAllowedInDemo(3, GetMenuMapRegistry()), 1);
    Games.UnlockLevelOverride = -1;
    // A manager without a record is level 1; a record's level byte 2 is 3.
    auto* Evolution = Make<AEvolutionManager>();
    Games.SetEvolutionManager(Evolution);
    EXPECT_EQ(IsMapAllowedInDemo(7, GetMenuMapRegistry()), 0);
    Evolution->SetPlayerName(u".."); // a record tied to no file
    Evolution->EnsureProgressRecord();
    Evolution->GetRecord()->EvolutionLevel = 2;
    EXPECT_EQ(IsMapAllowedInDemo(7, GetMenuMapRegistry()), 1);
    Games.SetEvolutionManager(nullptr);

    // A description that leaves the registry leaves the list; the list's
    // entries are reused, so one a caller still holds stays readable.
    FMenuMapDescription* Yard = FindMapDescription(GetMenuMapRegistry(), 7);
    Games.Remove(Made[2]);
    EXPECT_EQ(GetMenuMapCount(GetMenuMapRegistry()), 2);
    EXPECT_EQ(FindMapDescription(GetMenuMapRegistry(), 7), Yard);
    Games.Remove(Made[0]);
    Games.Remove(Made[1]);
    EXPECT_EQ(GetMenuMapCount(GetMenuMapRegistry()), 0);
    ResetSortedObjectRegistry();
}

TEST_F(MenuGluePagesTest, TheSelectedMapReachesVariablesTextsAndLists)
{
    EXPECT_EQ(GetSelectedMapKey(), -1);
    EXPECT_EQ(Manager->GetSelectedMapIndex(), -1);
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    Flow->SelectedMapKey = 12;
    EXPECT_EQ(Manager->GetSelectedMapIndex(), 2);
    EXPECT_EQ(Get(3), 12);
    EXPECT_EQ(Get(130), 1);
    Flow->SelectedMapKey = 40;
    EXPECT_EQ(Get(130), 0);
    EXPECT_EQ(Manager->GetSelectedMapIndex(), -1);

    // The map answer by kind; a locked map keeps its name and Tag -1.
    Registry.LevelOverride = 3;
    struct FCase
    {
        int32_t Id, Value, Kind;
        const char16_t* Text;
        int32_t Tag, Tag2;
    };
    Flow->SelectedMapKey = 13;
    const FCase Cases[] = {
        {1, 10, 7, u"Unknown MapName", 20, 30}, {1, 11, 4, u"Unknown MapName", -1, 9},
        {1, 11, 3, u"Unknown MapName", 0, 9},                                     // no display name: no voice
        {1, 13, 7, u"Unknown MapName", -1, 9},                                    // locked
        {1, 99, 7, u"Unknown Map", 0, 0},       {8, 1, 7, u"USE_DEFAULT", -1, 9}, // the selected map is locked
        {8, 0, 7, u"Unknown MapName", 26, 39},                                    // asked with 0: the map answer
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Id << " " << Case.Value << " " << Case.Kind);
        FMenuListRow Row;
        Row.Value = Case.Value;
        Row.Tag2 = 9;
        Manager->GetMenuText(&Row, Case.Id, Case.Kind);
        EXPECT_EQ(Str(Row.Text), Case.Text);
        EXPECT_EQ(Row.Tag, Case.Tag);
        EXPECT_EQ(Row.Tag2, Case.Tag2);
    }
    // The map list: one row per menu map, by key.
    TArray<FMenuListRow> Rows;
    Manager->GetMenuList(&Rows, 1, 7);
    ASSERT_EQ(Rows.Num(), 4);
    EXPECT_EQ(Rows[1].Value, 11);
    EXPECT_EQ(Rows[1].Tag, 22);
    EXPECT_EQ(Rows[3].Tag, -1);
    // In a challenge session every map row is available.
    Flow->LanSession.Mode = 1;
    EXPECT_EQ(IsListValueAvailable(1, 13), 1);
    EXPECT_EQ(IsListValueAvailable(2, 0), 0);
    EXPECT_EQ(IsListValueAvailable(7, 123), 1);
}

TEST_F(MenuGluePagesTest, OptionPagesToggleTheProfileAndAnswerItsState)
{
    // Without a profile: nothing changes, the group still refreshes, states are 0.
    ToggleProfileOption(*Manager, Request(0));
    EXPECT_EQ(Manager->GroupRefreshes, 1);
    EXPECT_EQ(GetProfileOptionState(0), 0);

    UPlayerProfile* Profile = MakeProfile();
    Profile->AccountFlags = AccountFlag_Vibration;
    // Invert look: row 0 the horizontal bit (1), row 1 the vertical bit (0).
    ToggleProfileOption(*Manager, Request(0));
    EXPECT_EQ(Profile->CameraInvertFlags, 2);
    ToggleProfileOption(*Manager, Request(1));
    EXPECT_EQ(Profile->CameraInvertFlags, 3);
    ToggleProfileOption(*Manager, Request(0));
    EXPECT_EQ(Profile->CameraInvertFlags, 1);
    EXPECT_EQ(GetProfileOptionState(0), 0);
    EXPECT_EQ(GetProfileOptionState(1), 1);
    ToggleProfileOption(*Manager, Request(2));
    EXPECT_EQ(GetProfileOptionState(2), 1);
    // No pad that vibrates: the stored bit is cleared by the state query.
    EXPECT_EQ(GetProfileOptionState(3), 0);
    EXPECT_EQ(Profile->AccountFlags & AccountFlag_Vibration, 0u);
    EXPECT_EQ(Profile->ProfileFlags, ProfileFlag_ShowGhosts);
    TArray<FMenuListRow> Rows;
    FillProfileOptionRows(Rows);
    ASSERT_EQ(Rows.Num(), 3);
    EXPECT_EQ(Str(Rows[2].Text), u"GameString PC_MENU_PROFILE_DISPLAY_GHOSTS not found");
    EXPECT_EQ(Rows[2].Value, 2);
    EXPECT_EQ(Rows[2].Tag, -1);

    // Account options: bits 4, 5 and 7, each alone.
    for (int32_t Row = 0; Row < 3; ++Row)
    {
        SCOPED_TRACE(Row);
        ToggleAccountOption(*Manager, Request(Row));
        EXPECT_EQ(GetAccountOptionState(Row), 1);
        EXPECT_EQ(Test(72, Row, 1), 1);
    }
    EXPECT_EQ(Profile->AccountFlags, 0xB0u);
    EXPECT_EQ(Get(72), 0); // the get answers 0 on every configuration

    // Volumes: truncated toward zero; other slider ids change nothing.
    SetVolumeFromSlider(*Manager, Request(3, 7.9f));
    EXPECT_EQ(Profile->MusicVolumeTenths, 7);
    SetVolumeFromSlider(*Manager, Request(9, 3.0f));
    EXPECT_EQ(GetSoundOptionState(3), 7);
    EXPECT_EQ(Test(123, 3, 7), 1);
    EXPECT_EQ(Test(74, 5, Profile->MasterVolumeTenths), 1);
    FMenuRequest Read;
    Read.Kind = 100;
    Read.Param1 = 1;
    Manager->ReadMenuVariable(&Read);
    EXPECT_EQ(Read.Param1, 1); // the vertical inversion
    // Mute voices flips through the profile.
    ToggleSoundOption(*Manager, Request(1));
    EXPECT_EQ(GetSoundOptionState(1), 1);
    EXPECT_EQ(IsSoundOptionAvailable(4), 1);
    EXPECT_EQ(Get(155, 1), 1);
}

TEST_F(MenuGluePagesTest, ProfileErrorTextsFallBack)
{
    EXPECT_EQ(Str(GetProfileErrorText(*Manager)), u"");
    for (const auto& [Code, Text] :
         {std::pair{0, u"Undefined error"}, std::pair{4, u"(temp)Can't delete Default Profile"},
          std::pair{7, u"Undefined error"}, std::pair{8, u"Undefined error"}, std::pair{-5, u"Undefined error"}})
    {
        Manager->ProfileError = Code;
        EXPECT_EQ(Str(GetProfileErrorText(*Manager)), Text);
    }
    FMenuListRow Row;
    Manager->GetMenuText(&Row, 66, 3);
    EXPECT_EQ(Str(Row.Text), u"Undefined error");
    EXPECT_EQ(Row.Tag, -1);
}

TEST_F(MenuGluePagesTest, TheAccountFormChecksItsFieldsInOrder)
{
    UPlayerProfile* Profile = MakeProfile();
    // Fields 1 to 4 take the request's text; other numbers are empty.
    RunFormCommand(*Manager, Form(2, u"ab"));
    RunFormCommand(*Manager, Form(3, u"12345"));
    EXPECT_EQ(Str(Manager->GetFormText(2)), u"ab");
    EXPECT_EQ(Str(Manager->GetFormText(5)), u"");
    EXPECT_EQ(Str(Manager->GetFormText(0)), u"");
    struct FCase
    {
        const char16_t* Account;
        const char16_t* Password;
        int32_t Error;
    };
    const FCase Cases[] = {
        {u"", u"123456", 5}, {u"ab", u"123456", 0}, {u"abc", u"", 6}, {u"abc", u"12345", 3}, {u"abc", u"123456", -1},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Error);
        Manager->Events.clear();
        RunFormCommand(*Manager, Form(2, Case.Account));
        RunFormCommand(*Manager, Form(3, Case.Password));
        RunFormCommand(*Manager, Form(11));
        EXPECT_EQ(Manager->ProfileError, Case.Error);
        // The form keeps its texts either way.
        EXPECT_EQ(Str(Manager->GetFormText(2)), Case.Account);
        EXPECT_EQ(Manager->Events.size(), Case.Error == -1 ? 1u : 0u);
    }
    EXPECT_EQ(Manager->Events[0].Kind, 2);
    EXPECT_EQ(Manager->Events[0].Param2, 11);
    EXPECT_EQ(Str(Profile->AccountName), u"abc");
    // Without the keep flag the password is not kept; with it, in the profile.
    EXPECT_EQ(Str(Profile->SavedPassword), u"");
    Profile->AccountFlags |= AccountFlag_SavePassword | AccountFlag_AutoSignIn;
    RunFormCommand(*Manager, Form(11));
    EXPECT_EQ(Str(Profile->SavedPassword), u"123456");
    EXPECT_EQ(Get(105), 1);
    // Preparing the form for a sign-in fills the account and the kept password.
    FMenuRequest Prepare;
    Prepare.Param1 = 11;
    PrepareProfileForm(*Manager, Prepare);
    EXPECT_EQ(Str(Manager->GetFormText(2)), u"abc");
    EXPECT_EQ(Str(Manager->GetFormText(4)), u"123456");
    EXPECT_EQ(Str(Manager->GetFormText(1)), u"");
    // Clearing the flag drops the kept password at the next sign-in.
    Profile->AccountFlags &= ~AccountFlag_SavePassword;
    RunFormCommand(*Manager, Form(11));
    EXPECT_EQ(Str(Profile->SavedPassword), u"");
    EXPECT_EQ(Get(105), 0);

    // The team name: at most 16 characters; an empty one is code 8.
    RunFormCommand(*Manager, Form(15));
    EXPECT_EQ(Manager->ProfileError, 8);
    RunFormCommand(*Manager, Form(6, u"ABCDEFGHIJKLMNOPQRS"));
    EXPECT_EQ(Str(Manager->TeamEditName), u"ABCDEFGHIJKLMNOP");
    RunFormCommand(*Manager, Form(7, u"x\u0100y"));
    EXPECT_EQ(Str(Manager->TeamEditSecond), u"x?y");
    // The command comes from Argument when RowValue is -1.
    FMenuRequest ByArgument = Form(-1, u"Zed");
    ByArgument.Argument = 1;
    RunFormCommand(*Manager, ByArgument);
    EXPECT_EQ(Str(Manager->GetFormText(1)), u"Zed");
    // A new profile needs a name.
    RunFormCommand(*Manager, Form(1, u""));
    RunFormCommand(*Manager, Form(10));
    EXPECT_EQ(Manager->ProfileError, 5);
}

TEST_F(MenuGluePagesTest, ProfileRowsSelectionAndTheFormTexts)
{
    // Row 1 is the new profile: page action 5 and nothing loaded.
    Manager->SelectedRow = 1;
    UseSelectedProfile(*Manager);
    EXPECT_EQ(Manager->PageActions, std::vector<int32_t>{5});
    Manager->SelectedRow = 0;
    UseSelectedProfile(*Manager);
    EXPECT_EQ(Manager->PageActions.size(), 1u);
    // Without a profile the list is empty and the names are "NoName".
    TArray<FMenuListRow> Rows;
    FillProfileRows(Rows);
    EXPECT_EQ(Rows.Num(), 0);
    FMenuListRow Row;
    Manager->GetMenuText(&Row, 62, 3);
    EXPECT_EQ(Str(Row.Text), u"NoName");
    UPlayerProfile* Profile = MakeProfile();
    Profile->AccountName = u"acct";
    Manager->GetMenuText(&Row, 62, 3);
    EXPECT_EQ(Str(Row.Text), u"acct");
    Manager->GetMenuList(&Rows, 43, 3);
    ASSERT_GE(Rows.Num(), 1);
    EXPECT_EQ(Rows[0].Value, 1);
    // A selection past the listed profiles loads nothing.
    Manager->SelectedRow = 1000;
    UseSelectedProfile(*Manager);
    EXPECT_EQ(Manager->PageActions.size(), 1u);
    EXPECT_EQ(Manager->ProfileError, -1);
}

TEST_F(MenuGluePagesTest, BoardOptionsAndTheReadyVariable)
{
    EXPECT_EQ(Get(93), 2);
    EXPECT_EQ(Get(94), 2);
    EXPECT_EQ(Manager->GetFocusedBoardRow(), -1);
    FMenuRequest Set;
    Set.Kind = 93;
    Set.Param1 = 1;
    Manager->BoardSelectedRow = 4;
    Manager->SetMenuVariable(&Set);
    EXPECT_EQ(Get(93), 1);
    EXPECT_EQ(Get(97), -1);
    EXPECT_EQ(Manager->Events.back().Kind, 4);
    EXPECT_EQ(Manager->Broadcasts.back(), (std::pair<int32_t, int32_t>{0, -1}));
    Set.Kind = 97;
    Set.Param1 = 3;
    Manager->SetMenuVariable(&Set);
    EXPECT_EQ(Manager->GetFocusedBoardRow(), 3);
    Set.Kind = 90;
    Set.Param1 = 2;
    Manager->SetMenuVariable(&Set);
    EXPECT_EQ(Get(90), 2);
    EXPECT_EQ(Get(93), 0);
    EXPECT_EQ(Get(97), 0);
    EXPECT_EQ(Manager->GetFocusedBoardRow(), -1);

    // Ready opens the slot page on the first slot of the local side.
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    Flow->Players[1].Identity = 5;
    Flow->Players[1].Side = 2;
    Flow->SlotFilled[1] = 1;
    Flow->LocalSlot = 1;
    Set.Kind = 17;
    Set.Param1 = 1;
    Manager->SetMenuVariable(&Set);
    EXPECT_EQ(Flow->Players[1].Ready, 1);
    EXPECT_EQ(Manager->Broadcasts.back(), (std::pair<int32_t, int32_t>{14, 3}));
    EXPECT_EQ(Manager->Events.back().Kind, 4);
}

TEST_F(MenuGluePagesTest, TheMenuActionsReachThePages)
{
    UPlayerProfile* Profile = MakeProfile();
    FMenuRequest Toggle = Request(1);
    Manager->RunMenuAction(&Toggle, 46);
    EXPECT_EQ(Profile->CameraInvertFlags, 1);
    Manager->RunMenuAction(&Toggle, 52);
    EXPECT_EQ(GetAccountOptionState(1), 1);
    FMenuRequest Field = Form(4, u"pw");
    Manager->RunMenuAction(&Field, 55);
    EXPECT_EQ(Str(Manager->GetFormText(4)), u"pw");
    // Action 48 toggles a variable: 29 from -1 (nonzero) to 0.
    FMenuRequest Flip;
    Flip.Kind = 29;
    Manager->RunMenuAction(&Flip, 48);
    EXPECT_EQ(Manager->VarWord29, 0);
    Manager->RunMenuAction(&Flip, 48);
    EXPECT_EQ(Manager->VarWord29, 1);
    FMenuRequest Select = Request(7);
    Manager->RunMenuAction(&Select, 49);
    EXPECT_EQ(Manager->SelectedRow, 7);
    Manager->RunMenuAction(nullptr, 6);
}
} // namespace
