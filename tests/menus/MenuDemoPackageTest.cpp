// The demo menu package as the build makes it, opened through the start page
// path with an injected clock: the start page comes up and is entered, the
// ring of choices turns with the buttons, and a page command switches to the
// second page group and back with the history rule.

#include "MenuTestSupport.h"

#include "../core/PosixTestFileService.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "menus/content/MenuItem.h"
#include "menus/content/MenuPage.h"
#include "menus/content/MenuPageGroup.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "platform/win32/Clock.h"

#include <filesystem>

namespace
{
class FDemoManager final : public FMenuManager
{
public:
    FDemoManager() : FMenuManager(nullptr) {}
    void PlayMenuSound(AActor*, int32_t, UObject*) override {}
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
