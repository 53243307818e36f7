/*
 * Runs FMessagePopupQueue against fake menu and online services that write down the calls they
 * get. Process works on the queued messages: while a map loads a message becomes a pending loading
 * request, with menus ready it becomes a popup, and otherwise it stays queued. HandleAnswer then
 * acts on the current message, and what it does depends on the message and on whether the menus
 * are ready. The queue finds both services through GEngineServices, so the fixture puts its fakes
 * there and restores the old pointers afterwards.
 */
#include "engine/EngineServices.h"
#include "render/screens/MessagePopupQueue.h"
#include "render/screens/ScreenRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An empty FString gives an empty string without its data pointer being used.
std::u16string Str(const FString& Text) { return Text.Num() ? std::u16string(Text.GetData()) : std::u16string(); }

// Calls that a message can cause are added to Steps in the order they arrive, as a word and the
// argument; the rest do nothing. bReady decides whether a popup can be shown.
class FFakeMenus final : public FMenuServices
{
public:
    bool Exists() override { return true; }
    bool IsActive() override { return true; }
    void HandLevel(ULevel*) override {}
    void Tick(float, ULevel*) override {}
    void TickViewport(float, UViewport*) override {}
    void PrepareView(float, UViewport*) override {}
    void UpdateViewport(UViewport*) override {}
    void SetView(UViewport*, ULevel*, FPlayerView&) override {}
    void ResetForMap(int32_t) override {}
    bool HandleKeyType(int32_t, int32_t) override { return false; }
    bool HandleInputEvent(UViewport*, int32_t, int32_t, int32_t, float) override { return false; }
    void SetVoiceMode(int32_t) override {}
    void Draw(UViewport*, ULevel*, FPlayerView&) override {}
    bool CanShowPopup() override { return bReady; }
    void ShowPopup(int32_t Number) override { Steps.push_back("popup " + std::to_string(Number)); }
    void BackToMenus(int32_t Argument) override { Steps.push_back("back " + std::to_string(Argument)); }
    void ResetMenus(int32_t Argument) override { Steps.push_back("reset " + std::to_string(Argument)); }
    void ClosePopups(int32_t Argument) override { Steps.push_back("close " + std::to_string(Argument)); }
    // List 0 is the messages and any other list the captions. An index past the end gives null,
    // which leads to the placeholder texts. The pointer goes into the fake's own strings, so it
    // holds only until the lists change.
    const char16_t* GetMenuText(int32_t List, int32_t Index) override
    {
        const std::vector<std::u16string>& Texts = List == 0 ? Messages : Captions;
        return Index < int32_t(Texts.size()) ? Texts[size_t(Index)].c_str() : nullptr;
    }

    bool bReady = true;
    std::vector<std::string> Steps;
    std::vector<std::u16string> Messages;
    std::vector<std::u16string> Captions;
};

class FFakeOnline final : public FOnlineServices
{
public:
    void Start() override {}
    void Update() override {}
    void Shutdown() override {}
    void CreateMenuFlow() override {}
    void DestroyMenuFlow() override {}
    void UpdateMenuFlow() override {}
    int32_t ExecMenuFlowCommand(const char16_t*, FLogOutput&) override { return 0; }
    bool IsLevelFrozen() override { return false; }
    int32_t GetNetworkMode() override { return 0; }
    bool HasLobbySession() override { return false; }
    void StartLobbyPump() override {}
    void StopLobbyPump() override {}
    void GetPlayerSkinIndices(TArray<int32_t>&) override {}
    void CreateUsageTracking() override {}
    void StartUsageTracking() override {}
    void PostUsageEvent(int32_t, const char16_t*, int32_t) override {}
    void FlushUsageTracking() override {}
    void TickUsageTracking() override {}
    void DestroyUsageTracking() override {}
    bool IsLoadingMap() override { return bLoading; }
    int32_t GetConnectionKind() override { return 1; }
    bool GetCurrentMapPicture(FString& Picture) override
    {
        // The name is filled in whatever bHasMap says; the return value is what tells the caller
        // whether there is a map.
        Picture = FString(u"Depot.dds");
        return bHasMap;
    }
    void SetVersusReturnReason(int32_t Reason) override { Reasons.push_back(Reason); }

    bool bLoading = false;
    bool bHasMap = true;
    std::vector<int32_t> Reasons;
};

// The fakes are members and die with the test, so the global service pointers must be put back
// before that.
class MessagePopupQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SavedMenu = GEngineServices.Menu;
        SavedOnline = GEngineServices.Online;
        GEngineServices.Menu = &Menus;
        GEngineServices.Online = &Online;
        for (int I = 0; I < 16; ++I)
        {
            // The letter gives the index away: text 0 ends in a, text 5 in f and text 10 in k.
            Menus.Messages.push_back(u"message " + std::u16string(1, char16_t(u'a' + I)));
            Menus.Captions.push_back(u"caption " + std::u16string(1, char16_t(u'a' + I)));
        }
        // A request left over from an earlier test in the process would otherwise be taken for one
        // made by the queue.
        delete TakePendingScreenRequest();
    }
    void TearDown() override
    {
        GEngineServices.Menu = SavedMenu;
        GEngineServices.Online = SavedOnline;
        delete TakePendingScreenRequest();
    }

    FFakeMenus Menus;
    FFakeOnline Online;
    FMessagePopupQueue Queue;
    FMenuServices* SavedMenu = nullptr;
    FOnlineServices* SavedOnline = nullptr;
};

TEST_F(MessagePopupQueueTest, WhileAMapLoadsAMessageBecomesALoadingRequest)
{
    Online.bLoading = true;
    Queue.Messages.AddItem(2);
    Queue.Process();
    FScreenRequest* Request = TakePendingScreenRequest();
    ASSERT_NE(Request, nullptr);
    FLoadingRequest* Loading = Request->AsLoadingRequest();
    ASSERT_NE(Loading, nullptr);
    // Message 2 is not text 2: it is mapped to text 10, and a plus 10 is k.
    EXPECT_EQ(Str(Loading->Description), u"message k") << "the first list's text 10";
    EXPECT_EQ(Str(Loading->Title), u"caption f") << "kind 0: the second list's text 5";
    EXPECT_EQ(Loading->bShowIndicator, 1);
    EXPECT_EQ(Str(Loading->BackgroundPath), u"..\\Packages\\_Common\\LoadingScreen\\PC\\default_back.dds");
    ASSERT_EQ(Loading->Tips.Num(), 1);
    // The file name comes from the online service's current map, and the queue puts the loading
    // screen folder in front of it.
    EXPECT_EQ(Str(Loading->Tips[0].Path), u"..\\Packages\\_Common\\LoadingScreen\\PC\\Depot.dds");
    EXPECT_EQ(Loading->Tips[0].bShowPicture, 1);
    // Loading points to this same object, so neither pointer may be used from here on.
    delete Request;
    EXPECT_EQ(Queue.Messages.Num(), 0);
    EXPECT_EQ(Queue.CurrentMessage, 0) << "answered at once";
    EXPECT_EQ(Menus.Steps, (std::vector<std::string>{"close 1"})) << "type 1 with menus ready";
}

TEST_F(MessagePopupQueueTest, AMessageNobodyCanShowStaysQueued)
{
    Menus.bReady = false;
    Queue.Messages.AddItem(1);
    Queue.Messages.AddItem(3);
    Queue.Process();
    EXPECT_EQ(Queue.Messages.Num(), 2) << "kept for a later pass";
    EXPECT_EQ(Queue.CurrentMessage, 0) << "and blocks nothing";
    EXPECT_TRUE(Menus.Steps.empty());
    Menus.bReady = true;
    // Two passes deal with two messages. Each popup is followed by its close before the next popup
    // opens, and popup numbers differ from message numbers: message 3 shows popup 6.
    Queue.Process();
    Queue.Process();
    EXPECT_EQ(Queue.Messages.Num(), 0);
    EXPECT_EQ(Menus.Steps, (std::vector<std::string>{"popup 1", "close 1", "popup 6", "close 1"}));
}

TEST_F(MessagePopupQueueTest, AnswersByType)
{
    struct FCase
    {
        int32_t Message;
        bool bMenus;
        std::vector<std::string> Steps;
        std::vector<int32_t> Reasons;
    };
    // The same message can end in two ways. Message 6 goes back to the menus with 2 when they are
    // ready and otherwise reports reason 4; message 8 closes popups or, without menus, resets them
    // with 1. Message 7 shows that an answer may itself open a popup.
    const FCase Cases[] = {
        {6, true, {"back 2"}, {}},   {6, false, {}, {4}},        {1, false, {}, {3}},
        {7, true, {"popup 9"}, {}},  {8, true, {"close 1"}, {}}, {8, false, {"reset 1"}, {}},
        {10, false, {"reset 2"}, {}},
    };
    for (const FCase& Case : Cases)
    {
        // The fakes live through all the cases, so what the last one recorded has to go first.
        Menus.Steps.clear();
        Online.Reasons.clear();
        Menus.bReady = Case.bMenus;
        Queue.Messages.AddItem(Case.Message);
        Queue.Messages.AddItem(1);
        // HandleAnswer works on the current message, not on the queue, so the front one must be
        // popped before it. The second message stays behind in the queue.
        Queue.PopFront();
        EXPECT_TRUE(Queue.HandleAnswer(0, 0)) << Case.Message;
        EXPECT_EQ(Menus.Steps, Case.Steps) << Case.Message;
        EXPECT_EQ(Online.Reasons, Case.Reasons) << Case.Message;
        EXPECT_EQ(Queue.CurrentMessage, 0);
        // Removes the extra message 1, which the next case would otherwise pop in place of its
        // own.
        Queue.Messages.Empty();
    }
    // A current message of 0 means none, and then there is nothing to answer.
    EXPECT_FALSE(Queue.HandleAnswer(0, 0)) << "nothing current";
}

TEST_F(MessagePopupQueueTest, RecordsFallBackToPlaceholderTexts)
{
    // Leaves message texts 0 to 2 and captions 0 and 1. Message 7 asks for text 6 and captions 4,
    // 1 and 2, so of its four texts just the first button's, caption 1, can be found.
    Menus.Messages.resize(3);
    Menus.Captions.resize(2);
    Queue.Messages.AddItem(7); // text 6, kind 2 (caption 4), buttons 1 and 2
    FMessageRecord Record;
    // Filling the record leaves the message in the queue, so the PopFront below can still make it
    // current.
    ASSERT_TRUE(Queue.FillRecord(Record));
    EXPECT_EQ(Str(Record.MessageText), u"???");
    EXPECT_EQ(Str(Record.Caption), u"??");
    ASSERT_EQ(Record.Buttons.Num(), 2);
    EXPECT_EQ(Str(Record.Buttons[0]), u"caption b");
    EXPECT_EQ(Str(Record.Buttons[1]), u"??");
    EXPECT_EQ(Record.Popup, 9);
    Queue.PopFront();
    EXPECT_FALSE(Queue.FillRecord(Record)) << "a message is current";
}
} // namespace
