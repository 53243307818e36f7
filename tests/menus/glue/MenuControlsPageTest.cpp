// The controls page: binding rows of the four categories padded in three
// columns by a measured font, the second key set, and a key captured by
// the menus bound into the current profile and written to its file.

#include "../MenuTestSupport.h"
#include "core/PosixTestFileService.h"

#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/input/InputKeys.h"
#include "engine/input/PlayerProfile.h"
#include "menus/glue/MenuControlsPage.h"
#include "menus/manager/MenuManager.h"
#include "object/startup/GameString.h"
#include "platform/win32/SharedDataFolder.h"
#include "platform/win32/TextConvert.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
class FControlsMenuManager : public FMenuManager
{
public:
    FControlsMenuManager() : FMenuManager(nullptr) {}
    int32_t IsActive() override { return 1; }
    void RefreshPageGroup() override { ++GroupRefreshes; }
    void RefreshCurrentPage() override { ++PageRefreshes; }
    int32_t GroupRefreshes = 0;
    int32_t PageRefreshes = 0;
};

FProfileActionBinding Binding(const char16_t* Action, const char16_t* Key, int32_t Category,
                              const char16_t* Second = u"", const char16_t* Key2 = u"")
{
    FProfileActionBinding Entry;
    Entry.ActionName = Action;
    Entry.Command = Action;
    Entry.Keys[0] = Key;
    Entry.Keys[1] = Key2;
    Entry.JoyKey = Second;
    Entry.ConflictGroup = Category;
    return Entry;
}

// Every character is 10 pixels wide, a space 5.
int32_t FixedWidth(const char16_t* Text)
{
    int32_t Width = 0;
    for (; *Text; ++Text)
        Width += *Text == u' ' ? 5 : 10;
    return Width;
}

// The texts of a row between runs of spaces, and the spaces before each.
struct FColumns
{
    std::vector<std::u16string> Texts;
    std::vector<size_t> Leading;
    size_t Trailing = 0;
};
FColumns Split(const std::u16string& Row)
{
    FColumns Out;
    size_t I = 0;
    while (I < Row.size())
    {
        const size_t Start = I;
        while (I < Row.size() && Row[I] == u' ')
            ++I;
        if (I == Row.size())
        {
            Out.Trailing = I - Start;
            break;
        }
        Out.Leading.push_back(I - Start);
        const size_t TextStart = I;
        while (I < Row.size() && Row[I] != u' ')
            ++I;
        Out.Texts.push_back(Row.substr(TextStart, I - TextStart));
    }
    return Out;
}

class MenuControlsPageTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Owned = std::make_unique<FControlsMenuManager>();
        Engine = Make<UGameEngine>();
        Engine->PersistentData = Make<UPersistentData>();
        Profile = Make<UPlayerProfile>();
        Engine->PersistentData->Profile = Profile;
        SavedEngine = GEngine;
        GEngine = Engine;
        Profile->PlayerName = u"Tester";
        Profile->ActionBindings.AddItem(Binding(u"MoveForward", u"IK_W", 1));
        Profile->ActionBindings.AddItem(Binding(u"Jump", u"IK_Space", 1, u"IK_Joy1", u"IK_J"));
        Profile->ActionBindings.AddItem(Binding(u"Hidden", u"IK_H", 5));
        Profile->ActionBindings.AddItem(Binding(u"MoveForwardFast", u"IK_F", 2));
        Profile->ActionBindings.AddItem(Binding(u"MoveBackward", u"IK_S", 2, u"IK_Joy3"));
        Profile->ActionBindings.AddItem(Binding(u"AVeryLongActionNameThatIsWiderThanTheColumn", u"IK_L", 3));
        Profile->ForwardAxis = 1;
    }
    void TearDown() override
    {
        GEngine = SavedEngine;
        Owned.reset();
        MenuTest::TearDown();
    }
    std::vector<FColumns> Rows(int32_t Category)
    {
        TArray<FMenuListRow> List;
        BuildBindingRows(*Profile, nullptr, Category, &FixedWidth, List);
        std::vector<FColumns> Out;
        for (int32_t I = 0; I < List.Num(); ++I)
        {
            Out.push_back(Split(*List[I].Text));
            Values.push_back(List[I].Value);
        }
        return Out;
    }

    UGameEngine* Engine = nullptr;
    UEngine* SavedEngine = nullptr;
    UPlayerProfile* Profile = nullptr;
    std::unique_ptr<FControlsMenuManager> Owned;
    FControlsMenuManager& Manager() { return *Owned; }
    std::vector<int32_t> Values;
};

TEST_F(MenuControlsPageTest, RowsAreCentredInThreeColumns)
{
    const std::vector<FColumns> First = Rows(1);
    ASSERT_EQ(First.size(), 2u);
    EXPECT_EQ(Values, (std::vector<int32_t>{0, 1}));
    // "MoveForward<>" (130 px) in 450: 64 spaces, 32 before and 32 after;
    // "IK_W" (40) in 240: 40 spaces, 20 and 20; the forward axis 1 in 150.
    const FColumns& Move = First[0];
    ASSERT_EQ(Move.Texts.size(), 5u);
    EXPECT_EQ(Move.Texts[0], u"MoveForward<>");
    EXPECT_EQ(Move.Leading[0], 32u);
    EXPECT_EQ(Move.Texts[1], u"IK_W");
    EXPECT_EQ(Move.Leading[1], 32u + 20u);
    EXPECT_EQ(Move.Texts[2] + u" " + Move.Texts[3] + u" " + Move.Texts[4], u"Joy Axe Y");
    // A second key replaces the axis; the key column is Keys[KeyColumn].
    const FColumns& Jump = First[1];
    EXPECT_EQ(Jump.Texts, (std::vector<std::u16string>{u"Jump<>", u"IK_Space", u"IK_Joy1"}));

    // Another "Move" command without a second key has an empty third column:
    // (150 / 5) + 1 spaces follow the key column.
    const std::vector<FColumns> Second = Rows(2);
    ASSERT_EQ(Second.size(), 2u);
    EXPECT_EQ(Second[0].Texts.size(), 2u);
    EXPECT_EQ(Second[0].Trailing, 20u + 31u); // the key column's 20 after it, then 31
    EXPECT_EQ(Second[1].Texts.back(), u"IK_Joy3");

    // A name wider than its column gets no spaces before the key column.
    const std::vector<FColumns> Third = Rows(3);
    ASSERT_EQ(Third.size(), 1u);
    EXPECT_EQ(Third[0].Leading[0], 0u);
    EXPECT_EQ(Third[0].Leading[1], 20u);

    // Category 5 (and 0) never shows.
    EXPECT_TRUE(Rows(5).empty());
    EXPECT_TRUE(Rows(0).empty());
    EXPECT_TRUE(Rows(4).empty());
}

TEST_F(MenuControlsPageTest, TheSecondKeySetTogglesTwice)
{
    ToggleKeySet(Manager());
    EXPECT_EQ(GetKeySet(), 1);
    EXPECT_EQ(Rows(1)[1].Texts[1], u"IK_J");
    ToggleKeySet(Manager());
    EXPECT_EQ(GetKeySet(), 0);
    EXPECT_EQ(Rows(1)[1].Texts[1], u"IK_Space");
    EXPECT_EQ(Manager().PageRefreshes, 2);
    EXPECT_EQ(Manager().GroupRefreshes, 2);
    EXPECT_EQ(GetMenuVariableOf(Manager(), 71), 0);
    // Without a canvas the page's lists stay empty.
    TArray<FMenuListRow> List;
    Manager().GetMenuList(&List, 29, 0);
    EXPECT_EQ(List.Num(), 0);
}

TEST_F(MenuControlsPageTest, ACapturedKeyIsBoundAndTheProfileFileWritten)
{
    std::string Folder = (fs::temp_directory_path() / "menus_controls_XXXXXX").string();
    ASSERT_NE(mkdtemp(Folder.data()), nullptr);
    const std::u16string SavedDataFolder = plat::GetCommonDataFolder();
    plat::SetCommonDataFolder(plat::FromUtf8(Folder));
    FMenuCapturingLog Log;
    // Real files under the temporary folder, through a settings store of
    // the test's own; both go back however the test ends.
    struct FRealFiles
    {
        FPosixTestFileService Files;
        std::unique_ptr<FSettingsStore> Store{CreateSettingsStore()};
        FFileService* SavedFiles = GFileService;
        FSettingsStore* SavedStore = GSettingsStore;
        std::string Folder;
        std::u16string SavedDataFolder;
        FRealFiles(std::string InFolder, std::u16string InSaved)
            : Folder(std::move(InFolder)), SavedDataFolder(std::move(InSaved))
        {
            GFileService = &Files;
            GSettingsStore = Store.get();
        }
        ~FRealFiles()
        {
            GFileService = SavedFiles;
            GSettingsStore = SavedStore;
            plat::SetCommonDataFolder(SavedDataFolder);
            fs::remove_all(Folder);
        }
    } Real(Folder, SavedDataFolder);

    FMenuRequest Request;
    Request.RowValue = 0x100 | 1; // the low byte is the binding index
    Manager().RunMenuAction(&Request, 45);
    EXPECT_EQ(Manager().KeyCaptureActive, 1);
    EXPECT_EQ(Manager().KeyCaptureBinding, 1);
    // Escape does not end the capture; the next key's release binds it.
    EXPECT_EQ(Manager().HandleMenuKey(nullptr, InputKey::Escape, InputEventKind::Press, 0.0f), 1);
    EXPECT_EQ(Manager().KeyCaptureActive, 1);
    Manager().HandleMenuKey(nullptr, InputKey::Tab, InputEventKind::Press, 0.0f);
    Manager().HandleMenuKey(nullptr, InputKey::Tab, InputEventKind::Release, 0.0f);
    EXPECT_EQ(Manager().KeyCaptureActive, 0);
    EXPECT_EQ(Str(Profile->ActionBindings[1].Keys[0]), u"IK_Tab");
    EXPECT_GE(Manager().PageRefreshes, 1);

    const fs::path File =
        fs::path(Folder) / "Corvane" / "MarrowgateX" / "Save" / "Online" / "PlayerProfilePC_Tester.ini";
    std::ifstream In(File, std::ios::binary);
    ASSERT_TRUE(In.good()) << File << " " << testing::PrintToString(Log.Lines);
    std::stringstream Text;
    Text << In.rdbuf();
    EXPECT_NE(Text.str().find("IK_Tab"), std::string::npos);
}

TEST_F(MenuControlsPageTest, AxisNames)
{
    EXPECT_EQ(Str(JoystickAxisName(0)), u"Joy Axe X");
    EXPECT_EQ(Str(JoystickAxisName(7)), u"Joy Slider 2");
    EXPECT_EQ(Str(JoystickAxisName(8)), u"");
    EXPECT_EQ(Str(JoystickAxisName(-1)), u"");
}
} // namespace

namespace
{
// Letters of nine widths (3 to 11 px), a space 4: rounding in the centring
// shows in the counts.
int32_t VariedWidth(const char16_t* Text)
{
    int32_t Width = 0;
    for (; *Text; ++Text)
        Width += *Text == u' ' ? 4 : 3 + *Text % 9;
    return Width;
}

// A row with each run of spaces written as "{n}".
std::u16string Compact(const std::u16string& Row)
{
    std::u16string Out;
    for (size_t I = 0; I < Row.size();)
    {
        if (Row[I] != u' ')
        {
            Out.push_back(Row[I++]);
            continue;
        }
        size_t Run = 0;
        while (I < Row.size() && Row[I] == u' ')
            ++Run, ++I;
        for (const char C : "{" + std::to_string(Run) + "}")
            if (C)
                Out.push_back(char16_t(C));
    }
    return Out;
}

// The rows of a mixed binding table, in both key sets, against rows the
// page made before its fill was made faster: names localized or not, short
// and too wide, keys shared by rows, empty keys, every movement pair's axis
// (and another "Move" command), second keys, categories out of order.
TEST_F(MenuControlsPageTest, AMixedTableGivesTheKnownRows)
{
    Make<UGameString>(u"Crouch"); // localized, with an empty text
    Profile->ActionBindings.Empty();
    const char16_t* Names[] = {u"MoveCamLeft",
                               u"MoveCamDown",
                               u"moveleft",
                               u"MoveRight",
                               u"MoveForward",
                               u"MoveBackward",
                               u"MoveUpward",
                               u"Crouch",
                               u"Fire",
                               u"AltFire",
                               u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                               u"Use Item",
                               u"Mo",
                               u"Reload",
                               u"NextWeapon",
                               u"PrevWeapon",
                               u"Taunt",
                               u"ShowScores"};
    const char16_t* Keys[] = {u"IK_W", u"IK_Space", u"", u"IK_LeftMouse", u"IK_W", u"IK_NumPad7", u"IK_Q"};
    const char16_t* Seconds[] = {u"", u"IK_Joy1", u"", u"IK_JoyPovUp", u"IK_Joy10"};
    int32_t I = 0;
    for (const char16_t* Name : Names)
    {
        Profile->ActionBindings.AddItem(Binding(Name, Keys[I % 7], 1 + (I * 3) % 5, Seconds[I % 5], Keys[(I + 3) % 7]));
        ++I;
    }
    Profile->CameraHorizontalAxis = 3;
    Profile->CameraVerticalAxis = 7;
    Profile->SideAxis = 0;
    Profile->ForwardAxis = 9; // no such axis: no text

    std::vector<std::u16string> Made;
    for (const int32_t Set : {0, 1})
    {
        Profile->KeyColumn = Set;
        for (int32_t Category = 0; Category <= 5; ++Category)
        {
            TArray<FMenuListRow> List;
            BuildBindingRows(*Profile, nullptr, Category, &VariedWidth, List);
            for (int32_t Row = 0; Row < List.Num(); ++Row)
            {
                std::u16string Line;
                for (const char C : std::to_string(List[Row].Value) + ":")
                    Line.push_back(char16_t(C));
                Made.push_back(Line + Compact(*List[Row].Text));
            }
        }
    }
    const std::vector<std::u16string> Known = {
        u"0:{44}MoveCamLeft<>{71}IK_W{40}Joy{1}Axe{1}R{13}",
        u"5:{43}MoveBackward<>{66}IK_NumPad7{60}",
        u"10:WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW<>{20}IK_LeftMouse{58}",
        u"15:{44}PrevWeapon<>{69}IK_Space{62}",
        u"2:{48}moveleft<>{120}Joy{1}Axe{1}X{12}",
        u"7:{138}IK_W{65}",
        u"12:{52}Mo<>{74}IK_NumPad7{60}",
        u"17:{46}ShowScores<>{66}IK_LeftMouse{58}",
        u"4:{44}MoveForward<>{70}IK_W{39}IK_Joy10{13}",
        u"9:{47}AltFire<>{119}IK_Joy10{13}",
        u"14:{44}NextWeapon<>{71}IK_W{39}IK_Joy10{13}",
        u"1:{45}MoveCamDown<>{69}IK_Space{37}IK_Joy1{13}",
        u"6:{45}MoveUpward<>{73}IK_Q{40}IK_Joy1{13}",
        u"11:{47}Use{1}Item<>{74}IK_W{40}IK_Joy1{13}",
        u"16:{49}Taunt<>{122}IK_Joy1{13}",
        u"0:{44}MoveCamLeft<>{65}IK_LeftMouse{33}Joy{1}Axe{1}R{13}",
        u"5:{43}MoveBackward<>{68}IK_Space{62}",
        u"10:WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW<>{27}IK_Q{65}",
        u"15:{44}PrevWeapon<>{71}IK_W{65}",
        u"2:{48}moveleft<>{70}IK_NumPad7{34}Joy{1}Axe{1}X{12}",
        u"7:{132}IK_LeftMouse{58}",
        u"12:{52}Mo<>{76}IK_Space{62}",
        u"17:{46}ShowScores<>{73}IK_Q{65}",
        u"4:{44}MoveForward<>{70}IK_W{39}IK_Joy10{13}",
        u"9:{47}AltFire<>{69}IK_NumPad7{34}IK_Joy10{13}",
        u"14:{44}NextWeapon<>{65}IK_LeftMouse{32}IK_Joy10{13}",
        u"1:{45}MoveCamDown<>{71}IK_W{40}IK_Joy1{13}",
        u"6:{45}MoveUpward<>{119}IK_Joy1{13}",
        u"11:{47}Use{1}Item<>{74}IK_W{40}IK_Joy1{13}",
        u"16:{49}Taunt<>{71}IK_NumPad7{35}IK_Joy1{13}",
    };
    EXPECT_EQ(Made, Known);

    // A stored key holding a zero shows up to it, and the row ends there.
    Profile->KeyColumn = 0;
    Profile->ActionBindings[0].Keys[0] = FString(10, u"IK_A");
    TArray<FMenuListRow> List;
    BuildBindingRows(*Profile, nullptr, 1, &VariedWidth, List);
    ASSERT_GT(List.Num(), 0);
    EXPECT_EQ(Compact(*List[0].Text), u"{44}MoveCamLeft<>{72}IK_A");
}
} // namespace
