// The option pages and the account form against a player profile on real
// files in a temporary data folder: every change rewrites the profile file,
// the kept password never stands in it in the clear, and the automatic
// sign-in works from a profile read back from disk.

#include "MenuTestSupport.h"

#include "../core/PosixTestFileService.h"

#include "Live/Live.h"
#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/GameEventHub.h"
#include "engine/input/PlayerProfile.h"
#include "menus/glue/MenuProfilePages.h"
#include "platform/win32/SharedDataFolder.h"
#include "platform/win32/TextConvert.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

// Stands in for the real manager by storing what the menu code sends it instead of acting on it.
// An event keeps its kind and the Param2 of its request, a page action its number.
class FAccountMenuManager : public FMenuManager
{
public:
    FAccountMenuManager() : FMenuManager(nullptr) {}
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override { Events.push_back({Kind, Record.Param2}); }
    void RunPageAction(int32_t Action) override { PageActions.push_back(Action); }
    std::vector<std::pair<int32_t, int32_t>> Events;
    std::vector<int32_t> PageActions;
};

class MenuProfileAccountTest : public MenuTest
{
protected:
    // The base fixture runs first because Make needs the object system that it starts. Each global
    // is saved before it is replaced, so TearDown can put the same value back. Functions such as
    // GetProfileOptionState take no profile argument and depend on these globals.
    void SetUp() override
    {
        MenuTest::SetUp();
        SavedFiles = GFileService;
        GFileService = &Files;
        SavedSettings = GSettingsStore;
        Store.Startup(u"MenuAccountSystem.ini", u"MenuAccountUser.ini");
        GSettingsStore = &Store;
        plat::SetCommonDataFolder(plat::FromUtf8(Folder.GetPath().string()));
        SavedHub = GGameEventHub;
        GGameEventHub = new GameEventHub();
        Engine = Make<UGameEngine>();
        Engine->PersistentData = Make<UPersistentData>();
        Engine->PersistentData->Profile = Make<UPlayerProfile>();
        Profile = Engine->PersistentData->Profile;
        SavedEngine = GEngine;
        GEngine = Engine;
        Profile->LoadDefaultProfile();
        // The player name becomes part of the file name, so Gale leads to
        // PlayerProfilePC_Gale.ini, the path that ProfileFile builds.
        ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"Gale")));
        Manager = std::make_unique<FAccountMenuManager>();
    }
    // Undoes SetUp from the manager down to the base fixture, which shuts the object system down
    // last. The globals must go back before the fixture is destroyed, because Files and Store are
    // its members. The hub is deleted before the saved pointer overwrites the global.
    void TearDown() override
    {
        Manager.reset();
        Live::shutdown();
        GEngine = SavedEngine;
        delete GGameEventHub;
        GGameEventHub = SavedHub;
        plat::SetCommonDataFolder(u"");
        GSettingsStore = SavedSettings;
        GFileService = SavedFiles;
        MenuTest::TearDown();
    }
    fs::path ProfileFile() const
    {
        return Folder.GetPath() / "Corvane" / "MarrowgateX" / "Save" / "Online" / "PlayerProfilePC_Gale.ini";
    }
    std::string FileText() const
    {
        std::ifstream In(ProfileFile(), std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }
    static FMenuRequest Row(int32_t RowValue, float Slider = 0.0f)
    {
        FMenuRequest Out;
        Out.RowValue = RowValue;
        Out.SetParam2Float(Slider);
        return Out;
    }
    // Commands 1, 2 and 3 carry the typed name, account and password. Commands 10, 11 and 13 carry
    // no text: they create the profile, sign in, and sign in automatically.
    static FMenuRequest Form(int32_t Command, const char16_t* Text = u"")
    {
        FMenuRequest Out;
        Out.RowValue = Command;
        Out.Text = Text;
        return Out;
    }
    // A second profile object reading the file, as the next start would.
    UPlayerProfile* Reloaded()
    {
        UPlayerProfile* Fresh = Make<UPlayerProfile>();
        Fresh->LoadNamedProfile(FString(u"Gale"));
        return Fresh;
    }

    FScopedTempFolder Folder{"mg_menu_profiles_"};
    FPosixTestFileService Files;
    FFileService* SavedFiles = nullptr;
    FIniSettingsStore Store;
    FSettingsStore* SavedSettings = nullptr;
    GameEventHub* SavedHub = nullptr;
    UEngine* SavedEngine = nullptr;
    UGameEngine* Engine = nullptr;
    // Stays on the object made in SetUp even when a test puts another one into PersistentData, so
    // from then on it is no longer the profile that the menu code uses.
    UPlayerProfile* Profile = nullptr;
    std::unique_ptr<FAccountMenuManager> Manager;
};

// The steps build on each other, so their order is part of the expected values. The account flags
// grow from 16 to 16 + 32 = 48 and then to 48 + 128 = 176, which is the 0xB0 read back at the end.
// Muting voices adds 2 to the 4 that the ghosts step left, giving 6.
TEST_F(MenuProfileAccountTest, TogglesAndSlidersRewriteTheProfileFile)
{
    struct FStep
    {
        const char* What;
        void (*Apply)(FMenuManagerBase&, const FMenuRequest&);
        FMenuRequest Request;
        const char* Line; // what the file holds afterwards
    };
    // A volume position loses its fraction, so 7.9 is stored as 7. The sensitivity text is matched
    // only up to 0.9, which accepts 0.95 as well as a float printed as 0.9499.
    const FStep Steps[] = {
        {"invert horizontal", &ToggleProfileOption, Row(0), "CameraInvertFlags=2"},
        {"invert vertical", &ToggleProfileOption, Row(1), "CameraInvertFlags=3"},
        {"ghosts", &ToggleProfileOption, Row(2), "ProfileFlags=4"},
        {"automatic sign-in", &ToggleAccountOption, Row(0), "AccountFlags=16"},
        {"keep password", &ToggleAccountOption, Row(1), "AccountFlags=48"},
        {"notifications", &ToggleAccountOption, Row(2), "AccountFlags=176"},
        {"mute voices", &ToggleSoundOption, Row(1), "ProfileFlags=6"},
        {"music volume", &SetVolumeFromSlider, Row(3, 7.9f), "MusicVolumeTenths=7"},
        {"total volume", &SetVolumeFromSlider, Row(5, 2.0f), "MasterVolumeTenths=2"},
        {"sensitivity", &SetMouseSensitivityFromSlider, Row(4, 3.0f), "MouseSensitivity=0.9"},
    };
    std::string Before;
    for (const FStep& Step : Steps)
    {
        SCOPED_TRACE(Step.What);
        Step.Apply(*Manager, Step.Request);
        const std::string Text = FileText();
        EXPECT_NE(Text.find(Step.Line), std::string::npos) << Text;
        // Finding the line is not enough, because an earlier step could have left it there. The
        // text must also differ from the previous step's, and on the first step from the empty
        // string.
        EXPECT_NE(Text, Before);
        Before = Text;
    }
    UPlayerProfile* Fresh = Reloaded();
    EXPECT_EQ(Fresh->CameraInvertFlags, 3);
    EXPECT_EQ(Fresh->AccountFlags, 0xB0u);
    EXPECT_EQ(Fresh->MusicVolumeTenths, 7);
    EXPECT_NEAR(Fresh->MouseSensitivity, 0.95f, 1e-5f);
    EXPECT_EQ(GetProfileOptionState(4), 3);
}

TEST_F(MenuProfileAccountTest, TheSensitivitySliderRoundTripsAndClampsBelowItsFloor)
{
    struct FCase
    {
        float Sensitivity;
        int32_t Position;
    };
    // Positions 0 to 5 and their sensitivities; below 0.5 (a hand-edited
    // file) or not a number shows position 0.
    const FCase Cases[] = {{0.5f, 0},  {0.55f, 1}, {0.7f, 2}, {0.95f, 3}, {1.3f, 4},      {1.75f, 5},        {0.49f, 0},
                           {-3.0f, 0}, {0.6f, 1},  {1.0f, 3}, {NAN, 0},   {-INFINITY, 0}, {1.0e30f, 1000000}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Sensitivity);
        Profile->MouseSensitivity = Case.Sensitivity;
        EXPECT_EQ(GetProfileOptionState(4), Case.Position);
    }
    for (int32_t Position = 0; Position <= 5; ++Position)
    {
        SetMouseSensitivityFromSlider(*Manager, Row(4, float(Position)));
        EXPECT_EQ(GetProfileOptionState(4), Position);
    }
    // Another slider id changes nothing.
    SetMouseSensitivityFromSlider(*Manager, Row(5, 0.0f));
    EXPECT_NEAR(Profile->MouseSensitivity, 1.75f, 1e-5f);
}

TEST_F(MenuProfileAccountTest, TheSignInFormKeepsThePasswordSealedAndSignsInAutomatically)
{
    Live::start(NETWORK_MODE_LAN);
    Profile->AccountFlags = AccountFlag_AutoSignIn | AccountFlag_SavePassword;
    RunFormCommand(*Manager, Form(2, u"galeacct"));
    RunFormCommand(*Manager, Form(3, u"windy-day"));
    RunFormCommand(*Manager, Form(11));
    EXPECT_EQ(Manager->ProfileError, -1);
    const std::string Text = FileText();
    EXPECT_EQ(Text.find("windy-day"), std::string::npos) << Text;
    EXPECT_NE(Text.find("AccountName=galeacct"), std::string::npos) << Text;
    EXPECT_NE(Text.find("SavedPassword=GCM1:"), std::string::npos) << Text;
    struct stat Info = {};
    ASSERT_EQ(stat((Folder.GetPath() / "ProfileKey.bin").c_str(), &Info), 0);
    // The mask drops the file type bits. What remains must be 0600, read and write for the owner
    // alone.
    EXPECT_EQ(Info.st_mode & 0777, 0600u);

    // The next start: the profile from disk signs in by itself.
    Engine->PersistentData->Profile = Reloaded();
    // With the reloaded object in place, the steps below see what came from disk. The password is
    // readable again in memory, although the file holds it behind the GCM1: prefix.
    EXPECT_EQ(Str(Engine->PersistentData->Profile->SavedPassword), u"windy-day");
    EXPECT_EQ(CanSignInAutomatically(), 1);
    Manager->Events.clear();
    FMenuRequest Auto = Form(13);
    Auto.RowValue = 13;
    RunFormCommand(*Manager, Auto);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0].first, 4); // the sign-in was started
    // The form opens with the kept account and password.
    FMenuRequest Prepare;
    Prepare.Param1 = 11;
    PrepareProfileForm(*Manager, Prepare);
    EXPECT_EQ(Str(Manager->GetFormText(2)), u"galeacct");
    EXPECT_EQ(Str(Manager->GetFormText(3)), u"windy-day");

    // Signing in with the keep flag clear removes the password from the file.
    Engine->PersistentData->Profile->AccountFlags = AccountFlag_AutoSignIn;
    // Clearing the flag changes only the object in memory; submitting the form rewrites the file.
    // PrepareProfileForm has just filled in the account and password, so the form is not empty
    // when this runs.
    RunFormCommand(*Manager, Form(11));
    EXPECT_EQ(FileText().find("GCM1:"), std::string::npos);
    EXPECT_TRUE(Reloaded()->SavedPassword.IsEmpty());
    // The automatic sign-in flag is still set, so the missing password alone turns the answer to
    // 0.
    EXPECT_EQ(CanSignInAutomatically(), 0);
    Manager->Events.clear();
    RunFormCommand(*Manager, Auto);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0].first, 5); // nothing to sign in with
}

TEST_F(MenuProfileAccountTest, ANewProfileStartsWithoutThePreviousPlayersAccount)
{
    Profile->AccountFlags = AccountFlag_SavePassword;
    Profile->AccountName = u"galeacct";
    Profile->SavedPassword = u"windy-day";
    // Gale's account has to reach her file now, because the new profile reuses the same object and
    // the last check loads her data back from disk.
    ASSERT_TRUE(Profile->WriteProfileFile());
    RunFormCommand(*Manager, Form(1, u"Hal"));
    RunFormCommand(*Manager, Form(10));
    EXPECT_EQ(Str(Profile->PlayerName), u"Hal");
    EXPECT_TRUE(Profile->AccountName.IsEmpty());
    EXPECT_TRUE(Profile->SavedPassword.IsEmpty());
    FMenuRequest Prepare;
    Prepare.Param1 = 11;
    PrepareProfileForm(*Manager, Prepare);
    EXPECT_TRUE(Manager->GetFormText(3).IsEmpty());
    // Picking Gale again from the list brings hers back.
    const TArray<FString> Names = UPlayerProfile::ListPlayerProfiles();
    // Row 1 is the entry for a new profile and rows count from 1, so the name at index 0 sits on
    // row 2.
    for (int32_t I = 0; I < Names.Num(); ++I)
        if (Names[I] == FString(u"Gale"))
            Manager->SelectedRow = I + 2;
    UseSelectedProfile(*Manager);
    EXPECT_EQ(Str(Profile->SavedPassword), u"windy-day");
}
TEST_F(MenuProfileAccountTest, TheProfileListPicksCreatesAndDeletesProfileFiles)
{
    ASSERT_TRUE(Profile->WriteProfileFile());
    // A new profile through the form: the defaults under the typed name.
    RunFormCommand(*Manager, Form(1, u"Ivy"));
    RunFormCommand(*Manager, Form(10));
    EXPECT_EQ(Manager->ProfileError, -1);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], (std::pair<int32_t, int32_t>{2, 10}));
    TArray<FMenuListRow> Rows;
    FillProfileRows(Rows);
    ASSERT_EQ(Rows.Num(), 3);
    EXPECT_EQ(Rows[0].Value, 1);
    EXPECT_EQ(Str(Rows[0].Text), u"GameString PC_MENU_PROFILE_NEW not found");
    std::vector<std::u16string> Names;
    for (int32_t I = 1; I < Rows.Num(); ++I)
    {
        EXPECT_EQ(Rows[I].Value, I + 1);
        Names.push_back(Str(Rows[I].Text));
    }
    // The order of the files in the list is not part of the expectation, so RowOf looks rows up by
    // name below.
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::u16string>{u"Gale", u"Ivy"}));
    const auto RowOf = [&Rows](const char16_t* Name)
    {
        for (int32_t I = 1; I < Rows.Num(); ++I)
            if (Str(Rows[I].Text) == Name)
                return Rows[I].Value;
        return -1;
    };

    // Row 1 asks for a new profile (page action 5) and loads nothing.
    Manager->SelectedRow = 1;
    UseSelectedProfile(*Manager);
    EXPECT_EQ(Manager->PageActions, std::vector<int32_t>{5});
    EXPECT_EQ(Str(Profile->PlayerName), u"Ivy");
    // Picking Gale loads her file (page action 3).
    Manager->SelectedRow = RowOf(u"Gale");
    UseSelectedProfile(*Manager);
    EXPECT_EQ(Manager->PageActions.back(), 3);
    EXPECT_EQ(Str(Profile->PlayerName), u"Gale");
    // Deleting another player's profile leaves the current one; deleting
    // the current one falls back to the default profile.
    FMenuRequest Focus;
    Manager->SelectedRow = RowOf(u"Ivy");
    DeleteSelectedProfile(*Manager, Focus);
    EXPECT_EQ(Str(Profile->PlayerName), u"Gale");
    Manager->SelectedRow = 2;
    // Rows still lists Ivy, whose file is gone. Refilled, it has two entries left, the new-profile
    // row and Gale on row 2.
    Rows.Empty();
    FillProfileRows(Rows);
    ASSERT_EQ(Rows.Num(), 2);
    DeleteSelectedProfile(*Manager, Focus);
    EXPECT_EQ(Str(Profile->PlayerName), u"PlayerName");
    EXPECT_FALSE(fs::exists(ProfileFile()));
    // A selection past the list deletes nothing.
    Manager->SelectedRow = 5;
    DeleteSelectedProfile(*Manager, Focus);
    EXPECT_EQ(Manager->ProfileError, -1);
}
} // namespace
