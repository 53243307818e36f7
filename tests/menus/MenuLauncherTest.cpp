// The menu launcher: its configuration reaches the manager when play
// begins, it opens its page once however often it ticks, a reset lets it
// open again, and its accessors.

#include "MenuTestSupport.h"

#include "engine/level/Level.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/launcher/MenuLauncher.h"
#include "menus/manager/MenuManager.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
// Checks a menu launcher against a recording manager rather than a real one. The fixture makes the
// launcher's class known, installs the recorder as GMenuManager and creates a bare launcher; a
// test then fills in fields, drives the launcher, and reads the outcome from the manager's fields
// or from the call texts in Manager->Calls. The launcher gets no level here, so a test that wants
// a page opened must set OwningLevel and arm the launcher first.
class MenuLauncherTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // Registration outlasts a single test, so it is done just when StaticClass still gives
        // null; Make needs the class ready before a launcher can be created.
        if (!AMenuLauncher::StaticClass())
        {
            RegisterNativeClass<AMenuLauncher>(FName(u"MGXMenus"), 0, UObject::StaticClass(),
                                               &AMenuLauncher::StaticConstructor);
            ProcessPendingRegistrations();
        }
        Manager = std::make_unique<FRecordingMenuManager>();
        GMenuManager = Manager.get();
        Launcher = Make<AMenuLauncher>();
        ASSERT_NE(Launcher, nullptr);
    }
    void TearDown() override
    {
        // GMenuManager is a plain pointer to what Manager owns, so it is cleared before the
        // manager is destroyed.
        GMenuManager = nullptr;
        Manager.reset();
        MenuTest::TearDown();
    }
    int32_t OpenCount() const
    {
        // rfind with position 0 is a prefix test: a recorded call counts whatever arguments follow
        // the name.
        return int32_t(std::count_if(Manager->Calls.begin(), Manager->Calls.end(),
                                     [](const std::string& Call) { return Call.rfind("OpenPageGroup", 0) == 0; }));
    }

    std::unique_ptr<FRecordingMenuManager> Manager;
    AMenuLauncher* Launcher = nullptr;
};

TEST_F(MenuLauncherTest, BeginPlayHandsTheConfigurationToTheManager)
{
    auto* Special = Make<UMenuPage>(u"Special");
    auto* Entry = Make<UMenuPage>(u"Entry");
    Launcher->SpecialPage = Special;
    Launcher->GroupEntryPage = Entry;
    // The index decides which manager field is filled: Texts[4] must arrive as TextRanking,
    // SignInTexts[2] as TextSignedInOnline and MenuSounds[3] as VoicePrefixSound. Two distinct
    // pages are enough, as pointers are all that is compared.
    Launcher->Texts[4] = Entry;
    Launcher->SignInTexts[2] = Special;
    Launcher->MenuSounds[3] = Entry;
    Launcher->msPosition.Location = FVector(10, 20, 30);
    // Launched starts set and InGame starts at 1, so the final values prove that PostBeginPlay
    // cleared both and left Armed alone.
    Launcher->LauncherFlags = MenuLauncher_Armed | MenuLauncher_Launched;
    Manager->InGame = 1;
    Launcher->PostBeginPlay();
    EXPECT_EQ(Manager->SpecialPage, Special);
    EXPECT_EQ(Manager->LauncherPage, Entry);
    EXPECT_EQ(Manager->TextRanking, Entry);
    EXPECT_EQ(Manager->TextSignedInOnline, Special);
    EXPECT_EQ(Manager->VoicePrefixSound, Entry);
    EXPECT_EQ(Manager->LauncherLocation, FVector(10, 20, 30));
    EXPECT_EQ(Manager->InGame, 0);
    EXPECT_EQ(Launcher->LauncherFlags, MenuLauncher_Armed);
}

TEST_F(MenuLauncherTest, ALauncherOpensItsPageOnceHoweverOftenItTicks)
{
    auto* Page = Make<UMenuPage>(u"Launch");
    auto* Group = Make<UMenuPageGroup>(u"LaunchGroup");
    // The launcher is given the page alone; this entry is what ties the page to a group.
    Group->Pages.AddItem(Page);
    Launcher->MenuToOpen = Page;
    // Not armed: nothing.
    Launcher->TickActor(0.1f, 0);
    EXPECT_EQ(OpenCount(), 0);
    Launcher->LauncherFlags = MenuLauncher_Armed;
    // Without a level the page has nowhere to open.
    Launcher->LaunchMenu();
    EXPECT_EQ(OpenCount(), 0);
    ULevel* Level = Make<ULevel>();
    Launcher->OwningLevel = Level;
    // Armed is set afresh, so the loop starts from a known state whatever the attempt without a
    // level left in the flags.
    Launcher->LauncherFlags = MenuLauncher_Armed;
    for (int32_t Tick = 0; Tick < 5; ++Tick)
        Launcher->TickActor(0.1f, 0);
    EXPECT_EQ(OpenCount(), 1);
    EXPECT_EQ(Launcher->LauncherFlags, MenuLauncher_Armed | MenuLauncher_Launched);
    EXPECT_EQ(Manager->MenusActive, 1);
    EXPECT_EQ(Manager->LastOpenedPage, Page);
    EXPECT_EQ(Manager->FOVPending, 1);
    // A reset takes the pages down and lets it open again.
    Launcher->ResetLaunchedMenu();
    EXPECT_EQ(Launcher->LauncherFlags, MenuLauncher_Armed);
    Launcher->TickActor(0.1f, 0);
    EXPECT_EQ(OpenCount(), 2);
    Launcher->OwningLevel = nullptr;
}

TEST_F(MenuLauncherTest, TheAccessorsReadAndWriteTheirFields)
{
    Launcher->LaunchValueA = 4;
    Launcher->LaunchValueB = 5;
    Launcher->LaunchValueC = 6;
    EXPECT_EQ(Launcher->GetLaunchValueA(), 4);
    EXPECT_EQ(Launcher->GetLaunchValueB(), 5);
    EXPECT_EQ(Launcher->GetLaunchValueC(), 6);
    Launcher->SetLaunchSelection(9);
    EXPECT_EQ(Launcher->GetLaunchSelection(), 9);
    static UObject* Refreshed = nullptr;
    // The hook is global, so the old one is put back at the end. The lambda captures nothing and
    // can still report its object because Refreshed is static.
    const FMenuElementRefresh Saved = GRefreshMenuElementState;
    GRefreshMenuElementState = [](UObject* Object, UMenuElement*) { Refreshed = Object; };
    Launcher->RefreshLaunchElement();
    EXPECT_EQ(Refreshed, Launcher);
    GRefreshMenuElementState = Saved;
}
} // namespace
