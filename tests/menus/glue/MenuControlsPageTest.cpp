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
#include "platform/win32/SharedDataFolder.h"
#include "platform/win32/TextConvert.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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

    const fs::path File = fs::path(Folder) / "Corvane" / "MarrowgateX" / "Save" / "Online" / "PlayerProfilePC_Tester.ini";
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
