// The menu action executor and the menus' reactions to hub events, against
// a versus flow, a map registry and a manager built in code: the engine
// lines of the start and join actions, the flow steps with their pending
// command and its completion by the answering events, the sign-ins, and
// the three channels' event tables.

#include "MenuTestSupport.h"

#include "Live/Live.h"
#include "Live/VersusMenuFlow.h"
#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/GameEventHub.h"
#include "engine/input/PlayerProfile.h"
#include "hud/HudElements.h"
#include "menus/manager/MenuGameLink.h"
#include "object/startup/GameString.h"
#include "engine/records/TypedStateQueue.h"
#include "menus/glue/MenuMapList.h"
#include "object/config/SystemObject.h"

#include <memory>

namespace
{
class FActionMenuManager : public FMenuManager
{
public:
    FActionMenuManager() : FMenuManager(nullptr) {}
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override
    {
        Events.push_back({Kind, Record.Param1, Record.Param2});
    }
    void ExecEngineCommand(const FString& Line) override { Lines.push_back(Str(Line)); }
    void ResetPages() override { ++Resets; }
    int32_t RunBackAction(int32_t Code) override
    {
        Messages.push_back(Code);
        return 0;
    }
    int32_t OpenErrorPage(int32_t Code) override
    {
        ErrorPages.push_back(Code);
        return 1;
    }
    void CloseMenus() override { ++Closes; }
    int32_t IsActive() override { return Active; }
    void BroadcastMenuEvent(int32_t Code, int32_t Argument) override { Broadcasts.push_back({Code, Argument}); }
    void RefreshPageGroup() override { ++GroupRefreshes; }
    void OpenLauncherPage() override { ++LauncherPages; }

    struct FEvent
    {
        int32_t Kind, Param1, Param2;
        bool operator==(const FEvent&) const = default;
    };
    std::vector<FEvent> Events;
    std::vector<std::u16string> Lines;
    std::vector<int32_t> Messages;
    std::vector<int32_t> ErrorPages;
    std::vector<std::pair<int32_t, int32_t>> Broadcasts;
    int32_t Resets = 0;
    int32_t Closes = 0;
    int32_t GroupRefreshes = 0;
    int32_t LauncherPages = 0;
    int32_t Active = 1;
};

class MenuActionsTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        SavedHub = GGameEventHub;
        GGameEventHub = new GameEventHub();
        SavedSystem = GSystem;
        GSystem = Make<USystem>();
        Manager = std::make_unique<FActionMenuManager>();
        Manager->ClaimEventQueues();
        Flow = VersusMenuFlow::Create();
        Alpha.Key = 7;
        Alpha.MapName = u"Alpha";
        Registry.Maps.AddItem(&Alpha);
        SetMenuMapRegistry(&Registry);
        GetTypedStateQueue().Entries.Empty();
    }
    void TearDown() override
    {
        GetTypedStateQueue().Entries.Empty();
        SetMenuMapRegistry(nullptr);
        Live::shutdown();
        VersusMenuFlow::Destroy();
        Manager.reset();
        delete GGameEventHub;
        GGameEventHub = SavedHub;
        GSystem = SavedSystem;
        MenuTest::TearDown();
    }
    // Runs an action with a request whose completion names row 3.
    void Run(int32_t Action, int32_t Param1 = 0, int32_t RowValue = 3)
    {
        FMenuRequest Request;
        Request.Param1 = Param1;
        Request.RowValue = RowValue;
        Request.Extra = 40 + Action;
        Manager->RunMenuAction(&Request, Action);
    }
    void Post(int32_t Channel, int32_t Code, int32_t Value = 0, VersusPlayerRecord* Player = nullptr)
    {
        GGameEventHub->Broadcast(Channel, Code, EventPayloadRef(new FVersusEventPayload(Value, Player)));
    }
    void Frame() { Manager->TickFrontEnd(0.016f, nullptr); }
    // The completion event of a pending command with target row 3.
    static FActionMenuManager::FEvent Done(int32_t Ok, int32_t Extra) { return {Ok ? 2 : 3, Extra, 3}; }

    std::unique_ptr<FActionMenuManager> Manager;
    VersusMenuFlow* Flow = nullptr;
    FMenuMapDescription Alpha;
    FMenuMapRegistry Registry;
    GameEventHub* SavedHub = nullptr;
    USystem* SavedSystem = nullptr;
};

TEST_F(MenuActionsTest, StartAndJoinHandTheEngineTheirLines)
{
    Flow->SelectedMapKey = 7;
    Flow->PhaseWord = 2;
    Run(0);
    ASSERT_EQ(Manager->Lines.size(), 1u);
    EXPECT_EQ(Manager->Lines[0], u"SERVER Alpha_VS?pawn=1?team=1?game=1");
    EXPECT_EQ(Manager->Resets, 1);

    GSystem->ListOfServers.AddItem(FString(u"Host2"));
    Flow->SelectedMapKey = 0;
    Flow->PhaseWord = 1;
    Run(8);
    ASSERT_EQ(Manager->Lines.size(), 2u);
    EXPECT_EQ(Manager->Lines[1], u"CLIENT Host2?pawn=0?team=0");
    EXPECT_TRUE(Manager->Events.empty());

    // A key outside the server list joins nothing and reports failure.
    Flow->SelectedMapKey = 1;
    Run(8);
    EXPECT_EQ(Manager->Lines.size(), 2u);
    EXPECT_EQ(Manager->Resets, 2);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], Done(0, 48));

    // Without the flow neither action does anything.
    VersusMenuFlow::Destroy();
    Run(0);
    Run(8);
    EXPECT_EQ(Manager->Lines.size(), 2u);
    EXPECT_EQ(Manager->Resets, 2);
}

TEST_F(MenuActionsTest, FlowStepsSetTheirStateAndCompleteWhenTheyCannotStart)
{
    struct FCase
    {
        int32_t Action;
        int32_t State;
    };
    // Without the online layer the LAN steps fail at once; the online
    // steps start and their answer (step failed) arrives as an event.
    for (const FCase& Case : {FCase{27, 16}, FCase{28, 15}, FCase{29, 17}})
    {
        Manager->Events.clear();
        Manager->FlowState = 99;
        Run(Case.Action);
        EXPECT_EQ(Manager->FlowState, Case.State) << Case.Action;
        ASSERT_EQ(Manager->Events.size(), 1u) << Case.Action;
        EXPECT_EQ(Manager->Events[0], Done(0, 40 + Case.Action)) << Case.Action;
    }
    for (const FCase& Case : {FCase{10, 0}, FCase{11, 1}, FCase{16, 12}})
    {
        Manager->Events.clear();
        Manager->VarWord32 = 5;
        Run(Case.Action);
        EXPECT_EQ(Manager->FlowState, Case.State) << Case.Action;
        EXPECT_TRUE(Manager->Events.empty()) << Case.Action;
        Frame();
        ASSERT_EQ(Manager->Events.size(), 1u) << Case.Action;
        EXPECT_EQ(Manager->Events[0], Done(0, 40 + Case.Action)) << Case.Action;
        EXPECT_EQ(Manager->VarWord32, Case.Action == 11 ? 0 : 5);
    }
    // Without the flow every step fails at once.
    VersusMenuFlow::Destroy();
    for (int32_t Action : {10, 11, 13, 14, 16, 30})
    {
        Manager->Events.clear();
        Run(Action);
        ASSERT_EQ(Manager->Events.size(), 1u) << Action;
        EXPECT_EQ(Manager->Events[0], Done(0, 40 + Action)) << Action;
    }
}

TEST_F(MenuActionsTest, HubEventsCompleteThePendingCommand)
{
    struct FCase
    {
        int32_t Action;    // starts the command
        int32_t Channel;   // of the answer
        int32_t Code;
        int32_t Value;
        int32_t State;     // FlowState the answer must find
        int32_t Ok;        // -1: the answer is ignored
        int32_t NewState;
    };
    const FCase Cases[] = {
        {10, 3, 12, 0, 0, 1, 0},    {10, 3, 12, 1, 0, 0, 0},    {11, 3, 14, 0, 1, 1, 5},
        {11, 3, 14, 1, 1, 0, 2},    {11, 3, 17, 0, 1, 1, 6},    {16, 3, 22, 0, 12, 1, 0},
        {15, 3, 23, 0, 11, 1, 0},   {28, 2, 6, 0, 15, 1, 0},    {24, 2, 57, 0, 20, 0, 20},
        {24, 2, 56, 0, 20, 1, 20},  {24, 2, 57, 0, 3, -1, 3},   {29, 3, 16, 0, 17, 1, 8},
        {29, 3, 16, 1, 17, 0, 7},   {10, 3, 18, 0, 0, 1, 10},   {10, 3, 18, 1, 0, 0, 9},
        {10, 3, 38, 0, 0, 1, 0},    {10, 3, 38, 0, 5, -1, 5},   {10, 3, 39, 0, 0, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        Manager->Events.clear();
        FMenuRequest Request;
        Request.RowValue = 3;
        Request.Extra = 40 + Case.Action;
        Manager->StorePending(&Request, Case.State);
        Post(Case.Channel, Case.Code, Case.Value);
        Frame();
        if (Case.Ok < 0)
            EXPECT_TRUE(Manager->Events.empty()) << Case.Code;
        else
        {
            ASSERT_EQ(Manager->Events.size(), 1u) << Case.Code << " " << Case.Value;
            EXPECT_EQ(Manager->Events[0], Done(Case.Ok, 40 + Case.Action)) << Case.Code << " " << Case.Value;
        }
        EXPECT_EQ(Manager->FlowState, Case.State == 20 ? 20 : Case.NewState) << Case.Code << " " << Case.Value;
    }
}

TEST_F(MenuActionsTest, TheInvitationAndTheMatchStartAnswerThroughTheirEvents)
{
    // No friend row has a recipient in this build: the invitation fails at once.
    Run(24);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], Done(0, 64));

    // Not everybody ready: the match start fails at once.
    Manager->Events.clear();
    Flow->LanSession.Type = 1;
    Flow->LocalSlot = 0;
    for (int32_t Slot : {0, 1})
    {
        Flow->SlotFilled[Slot] = 1;
        Flow->Players[Slot].Identity = 5 + uint64_t(Slot);
        Flow->Players[Slot].Flags = VersusPlayerRecord::FlagNameKnown;
    }
    Run(12);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], Done(0, 52));

    // Ready, a LAN layer and a known map: the flow starts the match on
    // "Alpha_VS" and its answer completes the command.
    Manager->Events.clear();
    Flow->Players[0].Ready = 1;
    Flow->Players[1].Ready = 1;
    Flow->SelectedMapKey = 7;
    Live::start(NETWORK_MODE_LAN);
    Frame(); // the layer's own events
    Manager->Events.clear();
    Run(12);
    EXPECT_EQ(Flow->Players[0].Ready, 0);
    EXPECT_EQ(Flow->Players[0].Changed, 1);
    EXPECT_EQ(Str(Flow->MatchMap), u"Alpha_VS");
    EXPECT_TRUE(Manager->Events.empty());
    Frame();
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], Done(1, 52));
}

TEST_F(MenuActionsTest, SignInsCompleteTheirCommandAndTheLanPasswordIsASetting)
{
    // Sign-in with Param1 completes at once; without the layer it fails.
    Run(7, 1);
    Run(7, 0);
    ASSERT_EQ(Manager->Events.size(), 2u);
    EXPECT_EQ(Manager->Events[0], Done(1, 47));
    EXPECT_EQ(Manager->Events[1], Done(0, 47));

    // With the layer the online sign-in's answer (not available here) arrives as event 3.
    Live* Layer = Live::start(NETWORK_MODE_LAN);
    Manager->Events.clear();
    Run(7, 0);
    EXPECT_TRUE(Manager->Events.empty());
    Frame();
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], Done(0, 47));
    EXPECT_EQ(Manager->VarWord116, 2);

    // The LAN profile sign-in prepares the flow and signs in with the
    // built-in password, or the one the settings give.
    Manager->Events.clear();
    Flow->OptionWord = 0xF;
    GOnlineOptionFlag = 1;
    Run(13);
    EXPECT_EQ(Flow->OptionWord, 0x2u);
    EXPECT_EQ(GOnlineOptionFlag, 0);
    EXPECT_EQ(Str(Layer->getLanPassword()), u"WHISTBOUGH");
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], Done(1, 53));

    FIniSettingsStore Store;
    Store.Startup(u"MenuActionsSystem.ini", u"MenuActionsUser.ini");
    Store.ParseFileText(u"System", true, FString(u"[MGXMenus.MenuManager]\r\nLanProfilePassword=Quince7\r\n"));
    Store.ResolveFile(u"System", false)->NeverSave = 1;
    FSettingsStore* Saved = GSettingsStore;
    GSettingsStore = &Store;
    Run(13);
    GSettingsStore = Saved;
    EXPECT_EQ(Str(Layer->getLanPassword()), u"Quince7");
}

TEST_F(MenuActionsTest, SimpleActionsChangeTheirWords)
{
    Run(3);
    EXPECT_EQ(Manager->ForceTeamSelect, 1);
    Run(4);
    EXPECT_EQ(Manager->ForceTeamSelect, 0);
    Run(25);
    EXPECT_EQ(Manager->LauncherCountdown, 3);
    Run(93);
    EXPECT_FLOAT_EQ(Manager->EventTimer, 2.0f);
    const int32_t MouseX = Manager->LastMouseX;
    Run(95);
    EXPECT_EQ(Manager->LastMouseX, MouseX + 1);
    EXPECT_EQ(Manager->ActivatePending, 1);
    // Flow reset: join bits cleared; bits 8 to 23 kept only with bit 17.
    Flow->StateWord = 0x00FFFFF0;
    Flow->JoinFlag = 1;
    Run(30);
    EXPECT_EQ(Flow->StateWord, 0x00FFFF00);
    EXPECT_EQ(Flow->JoinFlag, 0);
    Flow->StateWord = 0x00FFF0F0 & ~0x00020000;
    Run(30);
    EXPECT_EQ(Flow->StateWord, 0);
    // Codes marked as nothing, the pending pages' codes and codes above 95
    // change no state and complete nothing (applying the video page and
    // requesting a board and dismissing an announcement have their own
    // tests).
    Manager->Events.clear();
    Manager->Messages.clear();
    const int32_t State = Manager->FlowState;
    for (int32_t Action : {31, 32, 43, 45, 64, 79, 80, 81, 85, 90, 96, 200, -1})
        Run(Action, 5);
    EXPECT_TRUE(Manager->Events.empty());
    EXPECT_TRUE(Manager->Messages.empty());
    EXPECT_EQ(Manager->FlowState, State);
    EXPECT_TRUE(Manager->Lines.empty());
}

TEST_F(MenuActionsTest, ChannelOneAndTheLostSessionEventsOpenPagesOrQueueScreens)
{
    Live::start(NETWORK_MODE_LAN);
    Frame();
    // In-game menu request with the menus closed on the LAN: typed state 3.
    Manager->Active = 0;
    GetTypedStateQueue().Entries.AddItem(2);
    Post(1, 1);
    Frame();
    ASSERT_EQ(GetTypedStateQueue().Entries.Num(), 1);
    EXPECT_EQ(GetTypedStateQueue().Entries[0], 3);
    // With the menus up and the lobby's word clear: error page 6 (LAN).
    Manager->Active = 1;
    Manager->VarWord124 = 0;
    Post(1, 1);
    Frame();
    ASSERT_EQ(Manager->ErrorPages.size(), 1u);
    EXPECT_EQ(Manager->ErrorPages[0], 6);

    struct FCase
    {
        int32_t Value;
        int32_t ErrorPage;
        int32_t TypedState;
    };
    for (const FCase& Case : {FCase{4, 7, 2}, FCase{7, 8, 4}, FCase{10, 14, 5}})
    {
        Manager->ErrorPages.clear();
        GetTypedStateQueue().Entries.Empty();
        Manager->Active = 1;
        Post(2, 2, Case.Value);
        Frame();
        ASSERT_EQ(Manager->ErrorPages.size(), 1u) << Case.Value;
        EXPECT_EQ(Manager->ErrorPages[0], Case.ErrorPage);
        Manager->Active = 0;
        Post(2, 2, Case.Value);
        Frame();
        ASSERT_EQ(GetTypedStateQueue().Entries.Num(), 1) << Case.Value;
        EXPECT_EQ(GetTypedStateQueue().Entries[0], Case.TypedState);
    }
}

TEST_F(MenuActionsTest, HudMessagesReachTheActiveHudAndInvitationsFollowTheProfile)
{
    static FHudMessageElement Element;
    Element.MessageIndex = -1;
    GMenuGameLink.HudMessageElementHook = [](UGameEngine*) { return &Element; };
    // A table message while the menus are closed (no table: "ERROR").
    Manager->Active = 0;
    Post(2, 39);
    Frame();
    EXPECT_EQ(Element.MessageIndex, 3);
    EXPECT_EQ(Str(Element.ItemTexts[0]), u"ERROR");

    // The invitation shows only with a profile whose notifications are on
    // and with its text in a package.
    auto* Engine = Make<UGameEngine>();
    Engine->PersistentData = Make<UPersistentData>();
    UPlayerProfile* Profile = Make<UPlayerProfile>();
    Engine->PersistentData->Profile = Profile;
    UEngine* SavedEngine = GEngine;
    struct FStep
    {
        bool WithEngine;
        uint32_t Flags;
        bool WithText;
        bool Shown;
    };
    // The text, once made, stays for the steps after it.
    for (const FStep& Step : {FStep{true, 0x80, false, false}, FStep{false, 0x80, true, false},
                              FStep{true, 0x7F, true, false}, FStep{true, 0x80, true, true}})
    {
        Element.ItemTexts[0] = u"before";
        Element.MessageKind = 0;
        GEngine = Step.WithEngine ? Engine : nullptr;
        Profile->ProfileFlags = Step.Flags;
        if (Step.WithText && !UObject::FindObjectByName(UGameString::StaticClass(), ANY_PACKAGE, FName(), FName(),
                                                        FName(u"PC_HUD_MSG_INVITE_RECEIVED", FNAME_Add), false))
            Make<UGameString>(u"PC_HUD_MSG_INVITE_RECEIVED");
        Post(2, 52);
        Frame();
        EXPECT_EQ(Str(Element.ItemTexts[0]) == u"before", !Step.Shown) << Step.Flags;
        EXPECT_EQ(Element.MessageKind, Step.Shown ? 12 : 0);
    }
    EXPECT_EQ(Element.MessageIndex, -1);
    EXPECT_FLOAT_EQ(Element.MessageLifetime, 10.0f);
    GEngine = SavedEngine;
    GMenuGameLink.HudMessageElementHook = nullptr;
}

TEST_F(MenuActionsTest, ChannelThreeTable)
{
    Manager->FlowState = 9;
    Post(3, 15);
    Post(3, 40);
    Post(3, 41);
    Post(3, 27);
    Post(3, 34);
    Post(3, 13, 0);
    Frame();
    EXPECT_EQ(Manager->FlowState, 14); // 9 -> 13 -> 19 -> 14
    EXPECT_EQ(Manager->VarWord141, 1);
    EXPECT_EQ(Manager->VarWord32, 9);
    EXPECT_EQ(Manager->Messages, (std::vector<int32_t>{10, 9}));
    EXPECT_EQ(Manager->ErrorPages, (std::vector<int32_t>{3}));
    EXPECT_EQ(Manager->LauncherPages, 1);

    // A player who left: the selection is cleared and message 7 shown.
    VersusPlayerRecord Gone;
    Manager->SelectedPlayer = &Gone;
    Manager->Messages.clear();
    Post(3, 9);
    Frame();
    EXPECT_EQ(Manager->SelectedPlayer, nullptr);
    EXPECT_EQ(Manager->Messages, (std::vector<int32_t>{7}));
    EXPECT_EQ(Manager->Broadcasts.back(), (std::pair<int32_t, int32_t>{0, -1}));

    // Session answer with the menus closed returns to the versus menus
    // unless it reports a full session.
    Manager->Active = 0;
    Manager->FlowState = 0;
    Manager->ErrorPages.clear();
    Post(3, 16, 1);
    Frame();
    EXPECT_TRUE(Manager->ErrorPages.empty());
}

TEST_F(MenuActionsTest, TheSessionIdentifierTextIsTheNamesDigest)
{
    Manager->MakeGuidText(FString(u"abc"));
    EXPECT_EQ(Str(Manager->GuidText), u"CF7314CEFDB3C680C0DFE3A815C3AD06");
    Manager->MakeGuidText(FString());
    // The digest of no bytes, d41d8cd98f00b204e9800998ecf8427e, word by word.
    EXPECT_EQ(Str(Manager->GuidText), u"D98C1DD404B2008F980980E97E42F8EC");
}

TEST_F(MenuActionsTest, APendingCommandIsCompletedOnce)
{
    // A second answer (or another subsystem's event of the same code) finds
    // no open command and reports nothing.
    Post(3, 12, 0);
    Frame();
    EXPECT_TRUE(Manager->Events.empty());
    FMenuRequest Request;
    Request.RowValue = 3;
    Request.Extra = 9;
    Manager->StorePending(&Request, 0);
    Post(3, 12, 0);
    Post(3, 12, 1);
    Frame();
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], Done(1, 9));
}

TEST_F(MenuActionsTest, ClosedQueuesAreNotRead)
{
    FMenuRequest Request;
    Request.RowValue = 3;
    Manager->StorePending(&Request, 0);
    GGameEventHub->GetChannel(3)->Unsubscribe(Manager->QueueChannel3);
    Post(3, 12, 0);
    Frame();
    EXPECT_TRUE(Manager->Events.empty());
    Manager->QueueChannel2 = -1;
    Post(2, 6);
    Frame();
    EXPECT_TRUE(Manager->Messages.empty());
}
} // namespace
