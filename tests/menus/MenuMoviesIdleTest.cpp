// The menu movies, the idle timer, the message countdown and the message
// pages, on an injected clock, with a movie host and a messaging object
// built in code: a movie starts at the next view preparation and ends
// finished or cancelled with one press of button 15; the idle timer runs
// the attract mode's back action on every tick after 15 seconds until the
// time is stamped again; the countdown shows its message after 10 seconds;
// the message actions complete, select and open messages.

#include "MenuTestSupport.h"

#include "Live/VersusMenuFlow.h"
#include "menus/glue/MenuMessages.h"
#include "menus/glue/MenuMoviesIdle.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/manager/MenuManagerBase.h"
#include "platform/win32/Clock.h"
#include "render/screens/ScreenRequest.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// Stands in for the menu manager under test: its overrides only record what the base class asks of
// them, so a test can compare whole lists of calls. Nothing is cleared here, so the lists and
// counters grow over a test unless the test clears them itself.
class FMovieManager : public FMenuManagerBase
{
public:
    FMovieManager() : FMenuManagerBase(nullptr) {}
    int32_t RunBackAction(int32_t Code) override
    {
        BackActions.push_back(Code);
        return 0;
    }
    void StartMenuSound() override { ++MenuSoundStarts; }
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override
    {
        Events.push_back({Kind, Record.Param1, Record.Param2});
    }
    void BroadcastMenuEvent(int32_t Code, int32_t Argument) override { Broadcasts.push_back({Code, Argument}); }
    void RefreshPageGroup() override { ++Refreshes; }

    struct FEvent
    {
        int32_t Kind, Param1, Param2;
        // The defaulted comparison lets a test check a whole vector of events in one expectation,
        // and so also their number and order.
        bool operator==(const FEvent&) const = default;
    };
    std::vector<int32_t> BackActions;
    std::vector<FEvent> Events;
    std::vector<std::pair<int32_t, int32_t>> Broadcasts;
    int32_t MenuSoundStarts = 0;
    int32_t Refreshes = 0;
};

// A host whose player is a token; its state is set by the test.
class FTestMovieHost final : public FMenuMovieHost
{
public:
    // Takes ownership of List whether or not the movie starts. The lists outlive the movie, so a
    // test can still read the request after the player has ended.
    FFullScreenVideo* ShowMovie(FMenuManagerBase&, FPlaylistRequest* List) override
    {
        Lists.emplace_back(List);
        Calls.push_back("show");
        return bCanStart ? Token() : nullptr;
    }
    // Answers with the state the test has set and never waits. The pointer check makes sure the
    // manager asks about the player that ShowMovie returned and not about a null one.
    int32_t WaitStableState(FFullScreenVideo* Player) override
    {
        EXPECT_EQ(Player, Token());
        return State;
    }
    void EndMovie(FMenuManagerBase&) override { Calls.push_back("end"); }
    void SetLevelUpdates(FMenuManagerBase&, bool bOn) override { Calls.push_back(bOn ? "level on" : "level off"); }
    void SetMenuPause(FMenuManagerBase&, bool bOn) override { Calls.push_back(bOn ? "pause on" : "pause off"); }
    void SetSoundMode(FMenuManagerBase&, int32_t Mode) override { Calls.push_back("mode " + std::to_string(Mode)); }

    // A made-up address that is only compared, never dereferenced. It needs only to differ from
    // null, since null from ShowMovie stands for a movie that could not start.
    static FFullScreenVideo* Token() { return reinterpret_cast<FFullScreenVideo*>(uintptr_t(0x5000)); }
    bool bCanStart = true;
    int32_t State = 0;
    std::vector<std::string> Calls;
    std::vector<std::unique_ptr<FPlaylistRequest>> Lists;
};

// Messaging built from plain fields: the test fills Count, Messages and the sender state directly,
// and each request is only noted in Calls. No request completes by itself, so the test must
// deliver the answers through the Finish functions.
class FTestMessaging final : public FMenuMessaging
{
public:
    int32_t GetMessageCount() override { return Count; }
    FMenuMessage* GetMessageSlot(int32_t Slot) override { return Slot < Count ? &Messages[Slot] : nullptr; }
    void readMessages() override { Calls.push_back("read list"); }
    void deleteMessages() override { Calls.push_back("delete"); }
    void readMessage(int32_t Id) override { Calls.push_back("read " + std::to_string(Id)); }
    bool HasSender() override { return bSender; }
    int32_t GetSenderState() override { return SenderState; }
    void SetSenderState(int32_t State) override { SenderState = State; }

    FMenuMessage Messages[3];
    int32_t Count = 0;
    bool bSender = true;
    int32_t SenderState = 0;
    std::vector<std::string> Calls;
};

// Nanoseconds in one second, the unit in which the manual clock is advanced and read.
constexpr int64_t Second = 1'000'000'000;

class MenuMoviesIdleTest : public MenuTest
{
protected:
    // The clock and the movie host are installed before the manager is built, so even its
    // construction sees the test's time and not the real one.
    void SetUp() override
    {
        MenuTest::SetUp();
        plat::SetClock(&Clock);
        Clock.Advance(100 * Second);
        SetMenuMovieHost(&Host);
        Manager = std::make_unique<FMovieManager>();
    }
    // The manager goes first, while the clock and host it may use are still installed. The
    // messaging pointer must be cleared as well: a test registers a local object, which is already
    // destroyed when TearDown runs.
    void TearDown() override
    {
        Manager.reset();
        SetMenuMessaging(nullptr);
        SetMenuMovieHost(nullptr);
        plat::ResetClock();
        MenuTest::TearDown();
    }
    // Sends a menu action the way a pressed row would. Extra is derived from the code, so an event
    // that comes back shows which request it belongs to: action 33 carries 83, action 59 carries
    // 109. RowValue is the second number that events hand back.
    void Action(int32_t Code, int32_t Param1 = 0, int32_t RowValue = 3)
    {
        FMenuRequest Request;
        Request.Param1 = Param1;
        Request.RowValue = RowValue;
        Request.Extra = 50 + Code;
        Manager->RunMenuAction(&Request, Code);
    }
    // The clock's time in seconds. The tests compare it with IdleSince without tolerance, so a
    // stamp must have been taken at this very clock reading.
    double Now() { return double(Clock.MonotonicNanoseconds()) / double(Second); }

    plat::ManualClock Clock;
    FTestMovieHost Host;
    std::unique_ptr<FMovieManager> Manager;
};
} // namespace

// Action 32 picks the movie by its first parameter and only leaves a request pending; the host
// sees the playlist when a view is prepared. The table holds what differs between the movies,
// while the loop checks the values they share.
TEST_F(MenuMoviesIdleTest, EachMovieActionRequestsItsFileAndNumbers)
{
    struct FCase
    {
        int32_t Which;
        const char16_t* Path;
        int32_t Mode, Value;
    };
    const FCase Cases[] = {
        {0, u"..\\Packages\\_Common\\Video\\AttractMode.bik", 2, 0},
        {1, u"..\\Packages\\_Common\\Video\\Trailer_Cobaltine_Tier.bik", 2, 0},
        {2, u"..\\Packages\\_Common\\Video\\Credits.bik", 3, 60},
    };
    for (const FCase& Case : Cases)
    {
        // Without this the lists of the earlier cases would still be there, and the check for
        // exactly one list would fail from the second case on.
        Host.Lists.clear();
        // Moves time on so that a stamp left by the case before cannot pass for a new one.
        Clock.Advance(Second);
        Action(32, Case.Which);
        EXPECT_EQ(Manager->MoviePending, 1);
        EXPECT_EQ(Manager->IdleSince, Now());
        Manager->PrepareView(0.0f, nullptr);
        ASSERT_EQ(Host.Lists.size(), 1u);
        const FPlaylistRequest& List = *Host.Lists[0];
        ASSERT_EQ(List.Entries.Num(), 1);
        const FPlaylistEntry& Entry = List.Entries[0];
        EXPECT_EQ(Str(Entry.Path), Str(Case.Path));
        EXPECT_EQ(Entry.EndMode, 2);
        EXPECT_EQ(Entry.Unused, 1);
        EXPECT_EQ(Entry.InputSize, 0x800000);
        EXPECT_EQ(Entry.StopFrame, 0);
        EXPECT_EQ(List.bAutoEnd, 1);
        EXPECT_EQ(List.SoundMode, Case.Mode);
        EXPECT_EQ(List.SoundTrack, Case.Value);
        // Ends this movie before the next case. Cancelling alone is not enough, since the player
        // is released only when the next view is prepared.
        CancelMenuMovie(*Manager);
        Manager->PrepareView(0.0f, nullptr);
        EXPECT_EQ(Manager->MoviePlayer, nullptr);
    }
    // Another number requests nothing.
    Action(32, 3);
    EXPECT_EQ(Manager->MoviePending, 0);
}

// Follows one movie from request to end. The start makes three host calls and the end four more,
// so a total that stays at 3 while playing and at 7 afterwards shows that neither step is repeated
// on later frames.
TEST_F(MenuMoviesIdleTest, AMoviePlaysUntilItFinishesAndPressesButton15Once)
{
    RequestMenuMovie(*Manager, u"AttractMode.bik", 2, 0, 0x800000, 0);
    Manager->PrepareView(0.0f, nullptr);
    // Level updates stop and the menu pause begins before the player is shown; the end undoes both
    // after the player has gone, with the level switched on last.
    EXPECT_EQ(Host.Calls, (std::vector<std::string>{"level off", "pause on", "show"}));
    EXPECT_EQ(Manager->MoviePlayer, FTestMovieHost::Token());
    // Playing: nothing more, however many frames.
    for (int32_t I = 0; I < 5; ++I)
        Manager->PrepareView(0.0f, nullptr);
    EXPECT_EQ(Host.Calls.size(), 3u);
    EXPECT_EQ(Manager->ButtonPressed[15], 0);
    // Puts 40 seconds between request and end, so the IdleSince check below can only pass if the
    // end of the movie stamps the time again.
    Clock.Advance(40 * Second);
    Host.State = MoviePlayerFinished;
    Manager->PrepareView(0.0f, nullptr);
    EXPECT_EQ(Host.Calls, (std::vector<std::string>{"level off", "pause on", "show", "end", "pause off", "mode 3",
                                                     "level on"}));
    EXPECT_EQ(Manager->MenuSoundStarts, 1);
    EXPECT_EQ(Manager->MoviePending, 0);
    EXPECT_EQ(Manager->MoviePlayer, nullptr);
    // The latch flips at each movie end and the button takes its new value. This is the first end,
    // so both go from 0 to 1.
    EXPECT_EQ(Manager->ButtonPressed[15], 1);
    EXPECT_EQ(Manager->ButtonLatch[15], 1);
    EXPECT_EQ(Manager->IdleSince, Now());
    // Idle again: nothing.
    Manager->PrepareView(0.0f, nullptr);
    EXPECT_EQ(Host.Calls.size(), 7u);
    EXPECT_EQ(Manager->MenuSoundStarts, 1);
}

// Covers the two ways a movie ends without reaching its finished state. Both run the same closing
// steps as a finished movie, so the level and the menu are never left stopped.
TEST_F(MenuMoviesIdleTest, ACancelledMovieStopsAtTheNextViewAndAMovieThatCannotStartEndsAtOnce)
{
    RequestMenuMovie(*Manager, u"Credits.bik", 3, 60, 0x800000, 0);
    Manager->PrepareView(0.0f, nullptr);
    CancelMenuMovie(*Manager);
    // The cancel only marks the movie: the player is still held until the next prepared view does
    // the closing work.
    EXPECT_EQ(Manager->MoviePlayer, FTestMovieHost::Token());
    Manager->PrepareView(0.0f, nullptr);
    EXPECT_EQ(Host.Calls.back(), "level on");
    EXPECT_EQ(Manager->MoviePlayer, nullptr);
    EXPECT_EQ(Manager->ButtonPressed[15], 1);

    // No player: the movie ends in the same view, the level running again,
    // and is not asked for again.
    Host.Calls.clear();
    Host.bCanStart = false;
    FMenuCapturingLog Log;
    RequestMenuMovie(*Manager, u"Missing.bik", 2, 0, 0, 0);
    Manager->PrepareView(0.0f, nullptr);
    EXPECT_EQ(Host.Calls, (std::vector<std::string>{"level off", "pause on", "show", "end", "pause off", "mode 3",
                                                     "level on"}));
    EXPECT_EQ(Manager->MoviePending, 0);
    // The latch flipped back: this second end marks the button with 0.
    EXPECT_EQ(Manager->ButtonLatch[15], 0);
    // The log has to name the file, as the failed movie leaves no other trace once its closing
    // steps have run.
    EXPECT_TRUE(Log.Contains(u"Missing.bik"));
    Manager->PrepareView(0.0f, nullptr);
    EXPECT_EQ(Host.Calls.size(), 7u);
}

// The timer compares the clock with the last stamp, so only Clock.Advance brings it closer; the
// 0.1 passed to Tick plays no part in reaching 15 seconds.
TEST_F(MenuMoviesIdleTest, TheIdleTimerFiresOnEveryTickAfter15SecondsUntilStamped)
{
    // Not armed: nothing, however long.
    Clock.Advance(60 * Second);
    Manager->Tick(0.1f, nullptr, nullptr);
    EXPECT_TRUE(Manager->BackActions.empty());

    Action(31, 1);
    EXPECT_EQ(Manager->IdleTimerArmed, 1);
    // Only the time since arming counts. Had the 60 seconds before it been included, 74 would have
    // passed by now and the action would already have run.
    Clock.Advance(14 * Second);
    Manager->Tick(0.1f, nullptr, nullptr);
    EXPECT_TRUE(Manager->BackActions.empty());
    // 14 + 1 brings the wait to exactly 15 seconds, so the limit itself already fires. The clock
    // then stands still for three ticks and each one runs action 5, which shows that firing does
    // not stamp the time.
    Clock.Advance(Second);
    for (int32_t I = 0; I < 3; ++I)
        Manager->Tick(0.1f, nullptr, nullptr);
    EXPECT_EQ(Manager->BackActions, (std::vector<int32_t>{5, 5, 5}));
    // A movie request stamps the time.
    RequestMenuMovie(*Manager, u"AttractMode.bik", 2, 0, 0x800000, 0);
    Manager->Tick(0.1f, nullptr, nullptr);
    EXPECT_EQ(Manager->BackActions.size(), 3u);
    // No view is prepared here, so the movie stays pending, and the timer still runs out 15
    // seconds after the request.
    Clock.Advance(15 * Second);
    Manager->Tick(0.1f, nullptr, nullptr);
    EXPECT_EQ(Manager->BackActions.size(), 4u);
    // Switched off by the action with 0.
    Action(31, 0);
    Manager->Tick(0.1f, nullptr, nullptr);
    EXPECT_EQ(Manager->IdleTimerArmed, 0);
    EXPECT_EQ(Manager->BackActions.size(), 4u);
}

// Unlike the idle timer, this countdown is fed by the seconds passed to Tick; the clock does not
// move in this test.
TEST_F(MenuMoviesIdleTest, TheMessageCountdownShowsItsMessageAfter10SecondsUnlessSwitchedOff)
{
    Action(84, 1);
    EXPECT_EQ(Manager->MessageCountdown, 10.0f);
    // Nine ticks of one second leave 1 of the 10 seconds, so nothing may be shown yet. The tenth
    // reaches zero and runs back action 12, and later ticks do not repeat it.
    for (int32_t I = 0; I < 9; ++I)
        Manager->Tick(1.0f, nullptr, nullptr);
    EXPECT_TRUE(Manager->BackActions.empty());
    Manager->Tick(1.0f, nullptr, nullptr);
    EXPECT_EQ(Manager->BackActions, std::vector<int32_t>{12});
    Manager->Tick(1.0f, nullptr, nullptr);
    EXPECT_EQ(Manager->BackActions.size(), 1u);

    Action(84, 1);
    // Half the time is used up before the switch-off. That sets the countdown to 0 without showing
    // the message, and a 20-second tick afterwards must not show it either: 0 means off, not due.
    Manager->Tick(5.0f, nullptr, nullptr);
    Action(84, 0);
    EXPECT_EQ(Manager->MessageCountdown, 0.0f);
    Manager->Tick(20.0f, nullptr, nullptr);
    EXPECT_EQ(Manager->BackActions.size(), 1u);
}

// No messaging object is registered, so each request must be answered within the action itself;
// otherwise a menu would wait for an answer that cannot come.
TEST_F(MenuMoviesIdleTest, WithoutMessagingEveryMessageActionFailsAtOnce)
{
    using FEvent = FMovieManager::FEvent;
    // Failure with a target row: kind 3, the request's extra word and row.
    for (int32_t Code : {33, 34, 59})
    {
        Manager->Events.clear();
        Action(Code);
        // For action 33 this is {3, 83, 3}: the failure kind, 50 + 33, and the default row value
        // of Action.
        EXPECT_EQ(Manager->Events, (std::vector<FEvent>{{3, 50 + Code, 3}})) << Code;
    }
    EXPECT_EQ(Manager->MessagesLoading, 0);
    EXPECT_EQ(GetMessagingState(), 3);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 126), 3);
    EXPECT_EQ(GetMessage(*Manager, 0), nullptr);
    EXPECT_EQ(GetMessageText(*Manager, 0, 1), nullptr);
    FMenuListRow Row;
    Row.Value = 0;
    // The old text is there to be overwritten: an empty result shows that GetMenuText cleared the
    // row and did not just leave it alone.
    Row.Text = u"stale";
    Manager->GetMenuText(&Row, 23, 0);
    EXPECT_EQ(Str(Row.Text), u"");
}

// Walks through the life of the messages in order, each part building on the state left by the one
// before: reading the list, texts, selecting, opening, showing, deleting and sending.
TEST_F(MenuMoviesIdleTest, MessagesAreReadSelectedOpenedAndShown)
{
    using FEvent = FMovieManager::FEvent;
    FTestMessaging Messaging;
    SetMenuMessaging(&Messaging);
    Messaging.Count = 2;
    // The first number is the read mark and the second the id used to open the message. This one
    // is read and has an empty fifth text; the next is unread with all five texts filled.
    Messaging.Messages[0] = {1, 11, {u"a1", u"a2", u"a3", u"a4", u""}};
    Messaging.Messages[1] = {0, 22, {u"b1", u"b2", u"b3", u"b4", u"b5"}};
    // Selecting an unread message writes its id into this flow object, so it must exist before the
    // selections below.
    VersusMenuFlow* Flow = VersusMenuFlow::Create();

    Action(33);
    EXPECT_EQ(Manager->MessagesLoading, 1);
    EXPECT_EQ(Messaging.Calls, std::vector<std::string>{"read list"});
    EXPECT_TRUE(Manager->Events.empty()); // completed by the online answer
    FinishMessageRequest(*Manager, 1);
    // The answer arrives long after the action, yet the event carries that request's numbers: 50 +
    // 33 = 83 and row 3. Kind 2 is success, where kind 3 was failure.
    EXPECT_EQ(Manager->Events, (std::vector<FEvent>{{2, 83, 3}}));

    // The texts by id, of the message the row names.
    struct FText
    {
        int32_t Message, TextId;
        const char16_t* Expected;
    };
    // Text ids 23, 24, 26, 27 and 28 stand for the five texts in order; 25 is not one of those
    // checked. Message 2 equals the count and -5 is negative, so both must give an empty text.
    const FText Texts[] = {{0, 23, u"a1"}, {0, 28, u""}, {1, 24, u"b2"}, {1, 26, u"b3"},
                           {1, 27, u"b4"}, {1, 28, u"b5"}, {2, 23, u""},  {-5, 23, u""}};
    for (const FText& T : Texts)
    {
        FMenuListRow Row;
        Row.Value = T.Message;
        Manager->GetMenuText(&Row, T.TextId, 0);
        EXPECT_EQ(Str(Row.Text), Str(T.Expected)) << T.Message << " " << T.TextId;
    }
    EXPECT_EQ(HasMessageText5(*Manager, 0), 0);
    EXPECT_EQ(HasMessageText5(*Manager, 1), 1);

    // Selecting the read message: nothing to open; the unread one selects its sender.
    FMenuRequest Select;
    Select.Kind = 58;
    Select.Param1 = 0;
    Manager->SetMenuVariable(&Select);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 58), 0);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 113), 0);
    EXPECT_EQ(Flow->SelectedLobbyRow, -1);
    Manager->Events.clear();
    Action(59);
    // Opening fails with 50 + 59 = 109, because the selected message is already read.
    EXPECT_EQ(Manager->Events, (std::vector<FEvent>{{3, 109, 3}}));
    Select.Param1 = 1;
    Manager->SetMenuVariable(&Select);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 113), 1);
    EXPECT_EQ(Flow->SelectedLobbyRow, 22);
    EXPECT_EQ(Manager->Broadcasts.size(), 3u);
    Manager->Events.clear();
    Action(59);
    EXPECT_EQ(Manager->FlowState, 18);
    // The message is opened by its id 22, not by its slot 1. No event follows yet, as the request
    // is still waiting for its answer.
    EXPECT_EQ(Messaging.Calls.back(), "read 22");
    EXPECT_TRUE(Manager->Events.empty());

    // A count past the three slots reads nothing outside them.
    Messaging.Count = 7;
    // With a count of 7 the test object would hand out an address for slot 3, past its array of
    // three. Null can therefore only come from GetMessage refusing the slot itself.
    EXPECT_EQ(GetMessage(*Manager, 3), nullptr);

    // Shown, deleted, and the sending state.
    Manager->LobbyPhase = 4;
    SetMessageShown(*Manager, 1);
    EXPECT_EQ(Manager->LobbyPhase, 0);
    Action(34);
    EXPECT_EQ(Manager->MessageShown, 0);
    EXPECT_EQ(Messaging.Calls.back(), "delete");
    // Deleting reports success at once with 50 + 34 = 84, whereas reading the list had to wait for
    // its answer.
    EXPECT_EQ(Manager->Events.back(), (FEvent{2, 84, 3}));
    struct FState
    {
        int32_t Sender, Answer;
    };
    // Sender states 0 and 2 share the answer 1, while 9, which matches none of the others, falls
    // through to 0.
    for (const FState& S : {FState{0, 1}, FState{1, 2}, FState{2, 1}, FState{3, 3}, FState{9, 0}})
    {
        Messaging.SenderState = S.Sender;
        EXPECT_EQ(GetMessagingState(), S.Answer) << S.Sender;
    }
    Action(73, 0, -1);
    EXPECT_EQ(Messaging.SenderState, 2);
    FinishMessagingRequest(*Manager, 0);
    // The event returns the numbers of the waiting action 73: 50 + 73 = 123, and the row -1 it was
    // given.
    EXPECT_EQ(Manager->Events.back(), (FEvent{5, 123, -1}));
    // Removes the flow made above, so that no later test finds it.
    VersusMenuFlow::Destroy();
}
