// The menu manager object and its front-end glue: construction, buttons,
// event queues, stored commands, the error page decision, countdowns and the
// updater hand-over, the reset of its pages (also while a draw runs), and
// its place among the engine's services.

#include "MenuTestSupport.h"

#include "hud/HudElements.h"

#include "Live/LiveTypes.h"
#include "Live/VersusMenuFlow.h"
#include "core/PlatformServices.h"
#include "engine/EngineServices.h"
#include "engine/SoundResource.h"
#include "engine/GameEventHub.h"
#include "engine/EngineSubsystems.h"
#include "engine/input/Input.h"
#include "engine/input/InputKeys.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/MenuErrors.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/manager/MenuGameLink.h"
#include "menus/manager/MenuServices.h"
#include "menus/manager/ExitLauncher.h"
#include "object/config/SystemObject.h"
#include "object/startup/GameString.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
// Drives a recording menu manager directly, without an engine loop: a test sends key events or
// sets fields, calls one manager method or tick, then compares fields and the ordered call texts
// in Calls. Key events change button state at once, while UpdateMenuButtons turns that state into
// one-tick presses, so the order of Key and TickButtons matters. Several tests swap engine globals
// for local objects and must put them back before those objects end. The last tests go through
// CreateMenuManager and the engine's service pointer instead of the fixture's manager.
constexpr int32_t Press = InputEventKind::Press;
constexpr int32_t Release = InputEventKind::Release;
constexpr int32_t Hold = InputEventKind::Hold;
} // namespace

class MenuManagerTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Manager = std::make_unique<FRecordingMenuManager>();
        // With MenusActive at 0 HandleKeyEvent refuses keys, so the fixture switches the menus on
        // for all its tests.
        Manager->MenusActive = 1;
    }
    void TearDown() override
    {
        Manager.reset();
        // Tests plug their own functions into this global link; a default one in its place keeps
        // them from answering in a later test.
        GMenuGameLink = FMenuGameLink();
        MenuTest::TearDown();
    }
    // One page tick's button update.
    void TickButtons() { Manager->UpdateMenuButtons(nullptr); }
    // Sends one key event without a viewport. The result is 1 when the manager takes the key,
    // which does not mean that a button changed: Tilde is taken and drives none.
    int32_t Key(int32_t Code, int32_t Action) { return Manager->HandleKeyEvent(nullptr, Code, Action, 0.0f); }

    std::unique_ptr<FRecordingMenuManager> Manager;
};

TEST_F(MenuManagerTest, ANewManagerStartsWithItsDocumentedValues)
{
    // A separate manager is built because the fixture has already changed MenusActive on its own.
    FMenuManager Fresh(nullptr);
    EXPECT_EQ(Fresh.IsActive(), 0);
    const int32_t Steps[4] = {109, 112, 118, 115};
    for (int32_t I = 0; I < 4; ++I)
        EXPECT_EQ(Fresh.DirectionSteps[I], Steps[I]);
    EXPECT_EQ(Fresh.MenuFOV, 75.0f);
    EXPECT_EQ(Fresh.TurnDirection, 1);
    EXPECT_EQ(Fresh.RequestedTurnDirection, 1);
    EXPECT_EQ(Fresh.ShowOverlayElement, 1);
    EXPECT_EQ(Str(Fresh.Title), u"Marrowgate Duplane");
    ASSERT_EQ(Fresh.Resolutions.Num(), 1);
    EXPECT_EQ(Str(Fresh.Resolutions[0]), u"640x480");
    EXPECT_EQ(Fresh.FOVPending, 1);
    EXPECT_EQ(Fresh.VoiceMode, 1);
    EXPECT_EQ(Fresh.ButtonsArmed, 1);
    EXPECT_EQ(Fresh.ButtonReset, 0);
    EXPECT_EQ(Fresh.ButtonSource[3], 255);
    EXPECT_EQ(Fresh.QueueChannel1, -1);
    EXPECT_EQ(Fresh.QueueChannel2, -1);
    EXPECT_EQ(Fresh.QueueChannel3, -1);
    EXPECT_EQ(Fresh.EventTimer, -1.0f);
    EXPECT_EQ(Fresh.LauncherCountdown, -1);
    EXPECT_EQ(Fresh.MenuBlack, nullptr); // no "engine.MenuBlack" here
    EXPECT_TRUE(Fresh.LoadingText.IsEmpty());
    EXPECT_TRUE(Log.Contains(u"PC_Text.ute"));
    // The level is the fifth argument of SetLevel.
    Fresh.SetLevel(1, 2, 3, 4, reinterpret_cast<ULevel*>(&Fresh), 6, 7);
    // The address is stored and compared, not used as a level, so a cast pointer will do.
    EXPECT_EQ(Fresh.GetLevel(), reinterpret_cast<ULevel*>(&Fresh));
}

TEST_F(MenuManagerTest, DemoModeComesFromTheFirstServerOfTheMenuParameters)
{
    auto* System = Make<USystem>();
    USystem* Saved = GSystem;
    GSystem = System;
    EXPECT_EQ(Manager->IsDemoMode(), 0);
    EXPECT_EQ(Manager->GetModeColumns(), 3);
    // One demo entry in first place lifts the column count from 3 to 4.
    System->ListOfServers.AddItem(FString(u"demo_e3"));
    EXPECT_EQ(Manager->GetModeColumns(), 4);
    System->ListOfServers.Empty();
    System->ListOfServers.AddItem(FString(u"Server1"));
    // The demo name now stands second. The first entry, Server1, decides, so the answer stays 0.
    System->ListOfServers.AddItem(FString(u"DEMO_E3"));
    EXPECT_EQ(Manager->IsDemoMode(), 0);
    GSystem = Saved;
}

TEST_F(MenuManagerTest, KeysDriveTheirButtons)
{
    struct FCase
    {
        int32_t Key;
        int32_t Button;
    };
    // Each row pairs one key code with the one button it must set, and several codes share a
    // button: Enter and 200 both set button 0, Left and 215 both set button 5. For the row {34,
    // 11} the inner loop expects ButtonDown[11] to be 1 and the other entries 0.
    const FCase Cases[] = {
        {InputKey::Enter, 0},     {200, 0},  {InputKey::Backspace, 2}, {InputKey::Escape, 2}, {201, 2},
        {InputKey::Space, 3},     {202, 3},  {InputKey::Delete, 4},    {203, 4},             {InputKey::Left, 5},
        {215, 5},                 {InputKey::Up, 6},                   {212, 6},             {InputKey::Right, 7},
        {213, 7},                 {InputKey::Down, 8},                 {InputKey::Tab, 8},   {214, 8},
        {34, 11},                 {207, 11}, {33, 12},                 {206, 12},            {35, 13},
        {205, 13},                {36, 14},  {204, 14},                {208, 15},
    };
    for (const FCase& Case : Cases)
    {
        // Every row starts with no button held. Arming comes after the reset, because an unarmed
        // manager takes a key without setting its button.
        Manager->ResetMenuButtons();
        Manager->ButtonsArmed = 1;
        EXPECT_EQ(Key(Case.Key, Press), 1);
        for (int32_t B = 0; B < MenuButtonCount; ++B)
            EXPECT_EQ(Manager->ButtonDown[B], B == Case.Button ? 1 : 0) << "key " << Case.Key << " button " << B;
        // The source is 0 while a key event holds the button and returns to 255, the value a new
        // manager shows, on release.
        EXPECT_EQ(Manager->ButtonSource[Case.Button], 0);
        EXPECT_EQ(Key(Case.Key, Release), 1);
        EXPECT_EQ(Manager->ButtonDown[Case.Button], 0);
        EXPECT_EQ(Manager->ButtonSource[Case.Button], 255);
    }
    // Keys that drive nothing are taken all the same; the right mouse button
    // only while the mouse drives the menus; nothing while the menus are off.
    EXPECT_EQ(Key(InputKey::Tilde, Press), 1);
    EXPECT_EQ(Key(InputKey::RightMouse, Press), 1);
    EXPECT_EQ(Manager->ButtonDown[2], 0);
    Manager->MouseActive = 1;
    Key(InputKey::RightMouse, Press);
    EXPECT_EQ(Manager->ButtonDown[2], 1);
    // The two codes act at different moments: 231 scrolls on its press, the left mouse button
    // clicks on its release.
    Key(231, Press);
    Key(InputKey::LeftMouse, Release);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"Scroll 0", "ClickFocused"}));
    // Unarmed and switched off differ in the answer: unarmed, Enter is still taken with 1 but
    // button 0 stays up; with the menus off the same key returns 0 and is left to others.
    Manager->ButtonsArmed = 0;
    Manager->ResetMenuButtons();
    EXPECT_EQ(Key(InputKey::Enter, Press), 1);
    EXPECT_EQ(Manager->ButtonDown[0], 0);
    Manager->MenusActive = 0;
    EXPECT_EQ(Key(InputKey::Enter, Press), 0);
}

TEST_F(MenuManagerTest, APressShowsInOneTickAndAHeldKeyStaysDown)
{
    // Held over several ticks (with the repeats a held key sends).
    Key(InputKey::Enter, Press);
    // Expected ButtonPressed[0] for each tick: the press shows in the first tick and is gone in
    // the next three, while ButtonDown stays 1 throughout.
    const int32_t Pressed[4] = {1, 0, 0, 0};
    for (int32_t Tick = 0; Tick < 4; ++Tick)
    {
        TickButtons();
        EXPECT_EQ(Manager->ButtonPressed[0], Pressed[Tick]) << Tick;
        EXPECT_EQ(Manager->ButtonDown[0], 1) << Tick;
        // The repeat arrives after each tick, so the following tick would show a second press if a
        // Hold counted as one.
        Key(InputKey::Enter, Hold);
    }
    Key(InputKey::Enter, Release);
    TickButtons();
    EXPECT_EQ(Manager->ButtonDown[0], 0);
    EXPECT_EQ(Manager->ButtonPressed[0], 0);
    // Pressed and released before any tick saw it: the release takes the press back.
    Key(InputKey::Space, Press);
    Key(InputKey::Space, Release);
    TickButtons();
    EXPECT_EQ(Manager->ButtonPressed[3], 0);
    EXPECT_EQ(Manager->ButtonDown[3], 0);
    // Seen by a tick, then released: the press showed in that tick only.
    Key(InputKey::Space, Press);
    TickButtons();
    EXPECT_EQ(Manager->ButtonPressed[3], 1);
    Key(InputKey::Space, Release);
    TickButtons();
    EXPECT_EQ(Manager->ButtonPressed[3], 0);
}

TEST_F(MenuManagerTest, KeyCaptureTakesTheNextReleasedKey)
{
    // From here presses go to the capture and not to the buttons. Enter is pressed but not
    // released, and a release is what ends a capture, so it is still running when Escape comes.
    Manager->StartKeyCapture(2);
    Key(InputKey::Enter, Press);
    EXPECT_EQ(Manager->ButtonDown[0], 0);
    // Escape changes nothing and the capture goes on.
    EXPECT_EQ(Key(InputKey::Escape, Press), 1);
    EXPECT_EQ(Key(InputKey::Escape, Release), 1);
    EXPECT_EQ(Manager->KeyCaptureActive, 1);
    EXPECT_EQ(Manager->ButtonDown[2], 0);
    // F1 pressed and released ends it (no profile here to take the binding).
    Key(112, Press);
    // The press merely notes the key; the release completes the capture and sets the noted key
    // back to 0.
    EXPECT_EQ(GMenuCapturedKey, 112);
    Key(112, Release);
    EXPECT_EQ(Manager->KeyCaptureActive, 0);
    EXPECT_EQ(GMenuCapturedKey, 0);
    EXPECT_EQ(Manager->ButtonDown[0], 0);
    EXPECT_EQ(Manager->ButtonSource[0], 255);
}

TEST_F(MenuManagerTest, EventQueuesAreClaimedOncePerChannel)
{
    // Slots belong to the hub, so without one the claim fails with -1 rather than giving slot 0.
    EXPECT_EQ(FMenuManagerBase::ClaimFreeSlot(1), -1); // no hub
    GameEventHub Hub;
    GGameEventHub = &Hub;
    EXPECT_EQ(FMenuManagerBase::ClaimFreeSlot(0), 0);
    EXPECT_EQ(FMenuManagerBase::ClaimFreeSlot(0), 1);
    // Eight claims go through the channel and the ninth returns -1, so it holds no more than eight
    // queues. The two claims on channel 0 took nothing from it, as slots are counted per channel.
    for (int32_t I = 0; I < 8; ++I)
        FMenuManagerBase::ClaimFreeSlot(2);
    EXPECT_EQ(FMenuManagerBase::ClaimFreeSlot(2), -1);
    // Opening the start page also claims the manager's queues. A full channel leaves its queue at
    // -1 and does not stop the other two from getting slot 0.
    Manager->OpenStartPage(nullptr);
    EXPECT_EQ(Manager->QueueChannel2, -1); // channel 2 is full
    EXPECT_EQ(Manager->QueueChannel3, 0);
    EXPECT_EQ(Manager->QueueChannel1, 0);
    // A repeated claim must keep the queues already held; a fresh claim on channel 1 or 3 would
    // have moved on to slot 1.
    Manager->ClaimEventQueues();
    EXPECT_EQ(Manager->QueueChannel3, 0);
    EXPECT_EQ(Manager->QueueChannel1, 0);
    // Freeing slot 5 makes it the one free place in channel 2, so the next claim fills the missing
    // queue with 5.
    Hub.GetChannel(2)->Unsubscribe(5);
    Manager->ClaimEventQueues();
    EXPECT_EQ(Manager->QueueChannel2, 5);
    // Hub is a local object, so the global pointer to it has to be cleared before the test
    // returns.
    GGameEventHub = nullptr;
}

TEST_F(MenuManagerTest, ErrorPagesReplaceEachOtherByGroup)
{
    struct FCase
    {
        int32_t Current;
        int32_t Code;
        int32_t Answer;
        int32_t DeferredSignIn; // after
    };
    // The answer depends on the popup already up as well as on the new code: with reason 6
    // showing, code 1 is answered 1 but code 2 is answered 0. In the rows {14, 5} and {7, 9} the
    // answer is also 0, yet the sign-in is remembered in DeferredSignIn.
    const FCase Cases[] = {
        {14, 5, 0, 1}, {6, 1, 1, 0},  {6, 2, 0, 0},  {7, 9, 0, 1},  {2, 1, 1, 0},  {3, 12, 1, 0}, {11, 4, 0, 0},
        {10, 4, 1, 0}, {10, 10, 0, 0}, {14, 1, 0, 0}, {0, 10, 1, 0}, {5, 3, 1, 0},  {99, 7, 1, 0},
    };
    for (const FCase& Case : Cases)
    {
        // The decision writes to the manager, so its inputs are set anew for each row.
        // MoviePending starts at 1 to show that it is cleared whichever answer comes back.
        Manager->PopupReason = Case.Current;
        Manager->DeferredSignIn = 0;
        Manager->ForceTeamSelect = 1;
        Manager->MoviePending = 1;
        EXPECT_EQ(Manager->DecideErrorPage(Case.Code), Case.Answer) << Case.Current << " " << Case.Code;
        EXPECT_EQ(Manager->DeferredSignIn, Case.DeferredSignIn) << Case.Current << " " << Case.Code;
        EXPECT_EQ(Manager->MoviePending, 0);
    }
    // Group A also drops the team choice.
    Manager->ForceTeamSelect = 1;
    Manager->DecideErrorPage(8);
    EXPECT_EQ(Manager->ForceTeamSelect, 0);
}

TEST_F(MenuManagerTest, StoredCommandsCompleteThroughTheEventHandler)
{
    FMenuRequest Request;
    // Extra comes out as param1 and RowValue as param2 of the recorded events, which is how the
    // log below tells which stored request an event belongs to.
    Request.Kind = 7;
    Request.Extra = 3;
    Request.RowValue = 40;
    Manager->StoreCommand(&Request);
    EXPECT_EQ(Manager->StoredCommand.Kind, 7);
    Manager->CompleteStoredCommand(0);
    // With -1 in place of 40 the two halves of the log can be told apart: events 2 and 3 carry 40,
    // events 4 and 5 carry -1, and one popup of kind 7 closes the list.
    Request.RowValue = -1;
    Manager->StoreCommandAndContinue(&Request, 9);
    Manager->CompleteStoredCommand(0);
    Manager->StoreCommandAndContinue(&Request, 5);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"HandleEvent 2 param1 3 param2 40", "HandleEvent 3 param1 3 param2 40",
                                                        "HandleEvent 4 param1 3 param2 -1", "HandleEvent 5 param1 3 param2 -1",
                                                        "ShowPopup kind 7"}));
    // This form fills MessageCommand, a field apart from StoredCommand, together with the title
    // and body texts.
    Manager->StoreCommandWithTexts(&Request, u"Title", u"Body");
    EXPECT_EQ(Str(Manager->MessageTitle), u"Title");
    EXPECT_EQ(Str(Manager->MessageBody), u"Body");
    EXPECT_EQ(Manager->MessageCommand.Kind, 7);
}

TEST_F(MenuManagerTest, CountdownsShowTheMessageAndHandOverToTheUpdater)
{
    // Both numbers are exact in binary, so two steps of 0.25 reach zero exactly: the first leaves
    // 0.25 and calls nothing, the second runs the back action.
    Manager->MessageCountdown = 0.5f;
    Manager->TickCountdowns(0.25f);
    EXPECT_TRUE(Manager->Calls.empty());
    Manager->TickCountdowns(0.25f);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"RunBackAction 12"}));

    // The exit launcher is global. It is emptied before the countdown so that HasCommand can only
    // come from this test, and again afterwards so that no command stays behind.
    GExitLauncher->ClearActions();
    GExitLauncher->WorkingFolder = FString();
    // This countdown counts calls, not seconds: from 2, the first two calls hand nothing over and
    // the third one does, although just 0.3 seconds have been passed in.
    Manager->LauncherCountdown = 2;
    for (int32_t Tick = 0; Tick < 2; ++Tick)
    {
        Manager->TickCountdowns(0.1f);
        EXPECT_FALSE(GExitLauncher->HasCommand);
    }
    EXPECT_EQ(RequestingExit.load(), 0);
    Manager->TickCountdowns(0.1f);
    EXPECT_TRUE(GExitLauncher->HasCommand);
    EXPECT_EQ(Str(GExitLauncher->CommandLine), u"MGDPLauncher.exe");
    EXPECT_EQ(Str(GExitLauncher->WorkingFolder), u"..\\..\\");
    EXPECT_EQ(RequestingExit.load(), 1);
    // -1 means idle, so later ticks leave it alone and the hand-over happens once.
    EXPECT_EQ(Manager->LauncherCountdown, -1);
    Manager->TickCountdowns(0.1f);
    EXPECT_EQ(Manager->LauncherCountdown, -1);
    // The exit request is a global flag too; left at 1, it would still ask for an exit in later
    // tests.
    RequestingExit.store(0);
    GExitLauncher->ClearActions();
    GExitLauncher->WorkingFolder = FString();
}

TEST_F(MenuManagerTest, ResettingThePagesClearsThePageStateTwiceTheSame)
{
    auto* Page = Make<UMenuPage>(u"Page");
    Manager->CurrentPage = Page;
    Manager->ModalPage = Page;
    Manager->ModalLock = 1;
    // Any non-null pointer will do here and for the curve below, since the test just looks for the
    // reset to drop it.
    Manager->Level = reinterpret_cast<ULevel*>(Page);
    Manager->PageFades.SetValue(Page, FMenuPageFade{1, 2.0});
    // Forty more distinct keys make the table's hash outgrow 8. The check after the loop confirms
    // that, so finding 8 again later proves the reset shrinks the hash and does not merely remove
    // the entries.
    for (int32_t I = 0; I < 40; ++I)
        Manager->PageFades.SetValue(Make<UMenuPage>(), FMenuPageFade());
    EXPECT_GT(Manager->PageFades.GetHashCount(), 8);
    Manager->FrameLabels.Add();
    Manager->MouseActive = 1;
    Manager->ButtonDown[4] = 1;
    Manager->TransitionCurves.Curves[3] = reinterpret_cast<UCurve*>(Page);
    // The second round resets pages that are already empty and must end in the same state.
    for (int32_t Round = 0; Round < 2; ++Round)
    {
        Manager->ResetPages();
        EXPECT_EQ(Manager->CurrentPage, nullptr);
        EXPECT_EQ(Manager->ModalPage, nullptr);
        EXPECT_EQ(Manager->ModalLock, 0);
        EXPECT_EQ(Manager->GetLevel(), nullptr);
        EXPECT_EQ(Manager->PageFades.Num(), 0);
        EXPECT_EQ(Manager->PageFades.GetHashCount(), 8);
        EXPECT_EQ(Manager->FrameLabels.Num(), 0);
        EXPECT_TRUE(Manager->TransitionCurves.IsEmpty());
        EXPECT_EQ(Manager->IsActive(), 0);
        EXPECT_EQ(Manager->MouseActive, 0);
        EXPECT_EQ(Manager->ButtonDown[4], 0);
        EXPECT_EQ(Manager->ButtonsArmed, 1);
    }
}

namespace
{
// A draw that holds the manager's draw lock while it looks at the current
// page again and again.
class FDrawingManager final : public FRecordingMenuManager
{
public:
    void Draw(UViewport*) override
    {
        plat::ScopeLock Lock(DrawLock);
        // The flag goes up after the lock is taken, so whoever sees it knows that the draw already
        // holds the lock.
        Drawing.store(true);
        while (!ResetRequested.load())
        {
        }
        // The many reads keep the lock held while the other thread is inside ResetPages. A reset
        // that did not wait would set CurrentPage to null during this loop and be noticed.
        for (int32_t I = 0; I < 200000; ++I)
            if (CurrentPage == nullptr)
                PageLostWhileDrawn.store(true);
    }
    // These flags are shared between the drawing thread and the test thread, hence atomics.
    std::atomic<bool> Drawing{false};
    std::atomic<bool> ResetRequested{false};
    std::atomic<bool> PageLostWhileDrawn{false};
};
} // namespace

TEST_F(MenuManagerTest, AResetWaitsForTheDrawThatHoldsTheLock)
{
    FDrawingManager Drawing;
    Drawing.MenusActive = 1;
    Drawing.CurrentPage = Make<UMenuPage>(u"Shown");
    std::thread Renderer([&Drawing] { Drawing.Draw(nullptr); });
    // Without this wait the reset could take the lock before the draw did, and the test would
    // prove nothing.
    while (!Drawing.Drawing.load())
        std::this_thread::yield();
    // Must come before ResetPages: the draw spins on this flag while it holds the lock, so the
    // other order would leave both threads waiting for each other for good.
    Drawing.ResetRequested.store(true);
    Drawing.ResetPages();
    // The join comes before the checks, so the draw has finished its reads, and before Drawing
    // goes out of scope, as the thread uses it by reference.
    Renderer.join();
    EXPECT_FALSE(Drawing.PageLostWhileDrawn.load());
    EXPECT_EQ(Drawing.CurrentPage, nullptr);
}

TEST_F(MenuManagerTest, StartPagePathsSplitIntoPackageGroupAndPage)
{
    struct FCase
    {
        const char16_t* Path;
        const char16_t* Package;
        const char16_t* Group;
        const char16_t* Page;
    };
    // The first dot ends the package and the last one starts the page; what lies between is the
    // group, dots included, so A.B.C.D gives A, B.C and D. A path with fewer than two dots is
    // dropped whole, and the default package, group and page are used: nothing of A.B survives.
    const FCase Cases[] = {
        {u"MGX_InGame_Menu.InGame_Group.Ingame_Static_Main_Page", u"MGX_InGame_Menu", u"InGame_Group",
         u"Ingame_Static_Main_Page"},
        {u"A.B.C.D", u"A", u"B.C", u"D"},
        {u"A.B", u"../Packages/_Common/Menus/ProtoMenuDiagram.mpd", u"Default", u"Entry"},
        {u"NoDots", u"../Packages/_Common/Menus/ProtoMenuDiagram.mpd", u"Default", u"Entry"},
    };
    for (const FCase& Case : Cases)
    {
        FString Package;
        FString Group;
        FString Page;
        FMenuManager::SplitStartPage(FString(Case.Path), Package, Group, Page);
        EXPECT_EQ(Str(Package), Case.Package);
        EXPECT_EQ(Str(Group), Case.Group);
        EXPECT_EQ(Str(Page), Case.Page);
    }
}

TEST_F(MenuManagerTest, PageOperationsOfTheManager)
{
    // The leave step of an entered scene page: its event 1, then selected, step 63.
    auto* Page = Make<UMenuPage>(u"Page");
    Page->Model = MakeModel({});
    // The cast is unchecked and relies on kind 24 creating an error page command. Its key, 11,
    // reappears in the recorded call and shows that this command was the one run.
    auto* Leave = static_cast<FMenuOpenErrorPageCommand*>(CreateMenuCommand(24, Page, nullptr));
    Leave->PageKey = 11;
    Page->SetEventCommand(1, Leave);
    Manager->CurrentPage = Page;
    // In state 2 the page is not entered, so unfocusing it does nothing; state 3 runs the leave
    // step and falls back to 2.
    Page->PageState = 2;
    Manager->UnfocusCurrentPage();
    EXPECT_TRUE(Manager->Calls.empty());
    Page->PageState = 3;
    Manager->UnfocusCurrentPage();
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"OpenErrorPage 11"}));
    EXPECT_EQ(Page->PageState, 2);
    EXPECT_EQ(Manager->Step, 63);

    // The group of a page, among the groups of its package.
    auto* Group = Make<UMenuPageGroup>(u"Group");
    EXPECT_EQ(Manager->FindGroupOfPage(Page, 0), nullptr);
    Group->AddPage(Page);
    EXPECT_EQ(Manager->FindGroupOfPage(Page, 0), Group);
    EXPECT_EQ(Manager->FindGroupOfPage(nullptr, 0), nullptr);

    // Error texts come from the table; clearing the modal page clears the popup reason.
    auto* Errors = Make<UMenuErrors>();
    auto* Text = Make<UGameString>(u"Oops");
    Errors->SetError(3, Page, Text);
    // Without an error table the look-up gives null, the same answer as for a code the table
    // lacks, such as 4 below.
    EXPECT_EQ(Manager->GetErrorText(3), nullptr);
    Manager->MenuErrors = Errors;
    EXPECT_EQ(Manager->GetErrorText(3), Text);
    EXPECT_EQ(Manager->GetErrorText(4), nullptr);
    Manager->ModalPage = Page;
    Manager->PopupReason = 6;
    EXPECT_EQ(Manager->ClearModalPage(), 0);
    EXPECT_EQ(Manager->ModalPage, nullptr);
    EXPECT_EQ(Manager->PopupReason, 0);

    // Default sounds are plain sounds the base owns.
    auto* Click = Make<USound>(u"Click");
    // The first argument goes to DefaultSound and the second to AcceptSound. A null argument still
    // yields a sound object, with its Sound left null, so AcceptSound can be read without a check.
    Manager->SetDefaultSounds(Click, nullptr, Click);
    ASSERT_NE(Manager->DefaultSound, nullptr);
    EXPECT_EQ(Manager->DefaultSound->Kind, 1);
    EXPECT_EQ(Manager->AcceptSound->Sound, nullptr);
    Manager->SetDefaultSounds(nullptr, Click, nullptr);
    EXPECT_EQ(Manager->AcceptSound->Sound, Click);
}

TEST_F(MenuManagerTest, TheEndOfGameAnswerFollowsTheLocalSide)
{
    EXPECT_EQ(Manager->HandleEndOfGameHud(1), 0); // no versus flow
    VersusMenuFlow::Create();
    LiveSession Session;
    LiveSession* SavedSession = GLiveSession;
    GLiveSession = &Session;
    // The side comes from the Team of the local peer, so LocalPeer has to point at the entry the
    // loop changes.
    Session.LocalPeer = &Session.Peers[0];
    struct FCase
    {
        int32_t Side;
        int32_t Result;
        int32_t Answer;
    };
    // Each row is side, result, expected answer. On side 2, result 2 gives 2 while result 4 gives
    // 1; a peer on side 0 gets 0.
    for (const FCase& Case : {FCase{1, 1, 1}, FCase{2, 2, 2}, FCase{2, 4, 1}, FCase{1, 5, 2}, FCase{0, 1, 0}})
    {
        Session.Peers[0].Team = Case.Side;
        EXPECT_EQ(Manager->HandleEndOfGameHud(Case.Result), Case.Answer) << Case.Side << " " << Case.Result;
    }
    // A session of mode 1 asks the HUD's end-of-game element; without one the answer is 2.
    GMenuGameLink.SessionModeHook = [] { return 1; };
    EXPECT_EQ(Manager->HandleEndOfGameHud(1), 2);
    // An address that is not null is all the element has to be. It is static so that the lambda
    // can return it without a capture.
    static int32_t Element = 0;
    GMenuGameLink.EndOfGameElementHook = [](UGameEngine*) -> void* { return &Element; };
    GMenuGameLink.ScoreOutcomeHook = [](void*) { return 3; };
    // The hooks form a chain: the element is found, its score outcome is 3, the test accepts 3
    // with 1, and the final answer changes from 2 to 1.
    GMenuGameLink.EndOfGameTestHook = [](void*, int32_t Outcome) { return Outcome == 3 ? 1 : 0; };
    EXPECT_EQ(Manager->HandleEndOfGameHud(1), 1);
    // Session is local, so the saved pointer returns before the test goes on to other things.
    GLiveSession = SavedSession;
    VersusMenuFlow::Destroy();

    // The HUD's message table: the entry's text, "ERROR" outside the table.
    FHudMessageElement Message;
    Manager->SetMenuTextFromTable(0, &Message);
    EXPECT_EQ(Str(Message.ItemTexts[0]), u"ERROR");
    // Static for the hook's sake, so it is emptied before use and again at the end, when the
    // objects it points to are about to go.
    static TArray<UGameString*> Table;
    Table.Empty();
    Table.AddItem(Make<UGameString>(u"Entry"));
    GMenuGameLink.MessageTableHook = [](UGameEngine*) -> const TArray<UGameString*>* { return &Table; };
    Manager->SetMenuTextFromTable(0, &Message);
    EXPECT_EQ(Message.MessageIndex, 0);
    EXPECT_TRUE(Message.ItemTexts[0].IsEmpty()); // a game string without a text member
    // The table has one entry, so index 1 equals its size and is the first one outside.
    Manager->SetMenuTextFromTable(1, &Message);
    EXPECT_EQ(Str(Message.ItemTexts[0]), u"ERROR");
    GMenuGameLink.MessageTableHook = nullptr;
    Table.Empty();
}

TEST_F(MenuManagerTest, TheManagerAnswersTheEnginesMenuServices)
{
    FMenuServices* Saved = GEngineServices.Menu;
    // Without a start page the manager exists but is inactive, so Enter is refused. The services
    // are there all the same and pass the voice mode on to the manager.
    CreateMenuManager(nullptr, nullptr);
    ASSERT_NE(GMenuManager, nullptr);
    FMenuServices* Services = GEngineServices.Menu;
    ASSERT_NE(Services, nullptr);
    EXPECT_TRUE(Services->Exists());
    EXPECT_FALSE(Services->IsActive()); // no start page
    EXPECT_FALSE(Services->HandleInputEvent(nullptr, 0, InputKey::Enter, Press, 0.0f));
    Services->SetVoiceMode(2);
    EXPECT_EQ(GMenuManager->VoiceMode, 2);
    DestroyMenuManager();
    EXPECT_EQ(GMenuManager, nullptr);
    EXPECT_EQ(GEngineServices.Menu, nullptr);

    CreateMenuManager(nullptr, u"ProtoMenuDiagram.Front.Start");
    // The pointer is fetched again because destroying the first manager set the engine's menu
    // services to null.
    Services = GEngineServices.Menu;
    EXPECT_TRUE(Services->IsActive());
    EXPECT_EQ(Str(GMenuManager->StartPageName), u"ProtoMenuDiagram.Front.Start");
    // Naming a start page makes the menus active before any page has opened, and keys already
    // reach the buttons.
    EXPECT_TRUE(Services->HandleInputEvent(nullptr, 0, InputKey::Enter, Press, 0.0f));
    EXPECT_EQ(GMenuManager->ButtonDown[0], 1);
    // A map load before the start page opened (the engine's start map) keeps
    // it asked for; once a group is open, a map load resets the pages and the
    // menus are off until opened again.
    Services->ResetForMap(0);
    EXPECT_TRUE(Services->IsActive());
    // An open group is what separates the two map loads: with none the menus stay active, with
    // this one the same call switches them off.
    GMenuManager->CurrentGroup = Make<UMenuPageGroup>();
    Services->ResetForMap(0);
    EXPECT_FALSE(Services->IsActive());
    EXPECT_EQ(MenuCursorMode(nullptr), 0);
    EXPECT_FALSE(MenuKeepsCursor(nullptr));
    EXPECT_FALSE(MenuWantsForceFeedback(nullptr)); // no profile
    MenuViewChanged(nullptr);
    EXPECT_TRUE(Log.Contains(u"Menus: view changed to 0x0"));
    DestroyMenuManager();
    GEngineServices.Menu = Saved;
}

namespace
{
// A viewport object of the test alone (never registered): the pad path
// reads its input's held keys.
class FPadViewport final : public UViewport
{
};
} // namespace

TEST_F(MenuManagerTest, PadButtonsFollowTheHeldPadKeys)
{
    auto* Input = Make<UInput>();
    FPadViewport Viewport;
    Viewport.Input = Input;
    // No key events are sent in this test; the presses come from UpdateMenuButtons reading
    // KeyState through the viewport.
    Manager->ButtonReset = 1;
    Manager->ButtonsArmed = 0;
    const auto Tick = [&] { Manager->UpdateMenuButtons(&Viewport); };
    // Accept (first pad key) shows once while held.
    Input->KeyState[200] = 1;
    Tick();
    EXPECT_EQ(Manager->ButtonPressed[0], 1);
    Tick();
    EXPECT_EQ(Manager->ButtonPressed[0], 0);
    // The release needs a tick of its own. Without it the update would see the key held
    // throughout, and the second press would not show.
    Input->KeyState[200] = 0;
    Tick();
    Input->KeyState[200] = 1;
    Tick();
    EXPECT_EQ(Manager->ButtonPressed[0], 1);
    // Left and right repeat while held: every other tick.
    Input->KeyState[215] = 1;
    std::vector<int32_t> Left;
    for (int32_t I = 0; I < 4; ++I)
    {
        Tick();
        Left.push_back(Manager->ButtonPressed[MenuButton::Left]);
    }
    // Accept gave 1, 0 while held; Left starts over after each pause and gives 1, 0, 1, 0.
    EXPECT_EQ(Left, (std::vector<int32_t>{1, 0, 1, 0}));
    EXPECT_EQ(Manager->ButtonPressed[MenuButton::Right], 0);
    // The link is cut before the local viewport ends, so the input is no longer attached to it
    // when it is destroyed.
    Viewport.Input = nullptr;
}
