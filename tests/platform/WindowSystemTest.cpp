/*
 * Drives window classes, windows, posted and sent messages and timers through a fixture whose
 * class hands its messages to RecordingProc. That procedure appends each message to the list
 * behind Seen(), and the tests read it back, usually one window at a time through MessagesOf. Two
 * shared answers let a test make the procedure refuse a creation. SetUp resets the window system,
 * the list and the answers before it registers the class, so no test depends on what ran before
 * it. One test swaps in a manual clock, and TearDown puts the platform's clock back.
 */
#include "platform/win32/WindowSystem.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace plat;

namespace
{

// Thread holds the id of the thread the procedure ran on, so a test can tell that a sent message
// ran on the window's own thread and not on the sender's.
struct FSeen
{
    HWND Window;
    UINT Message;
    WPARAM WParam;
    ThreadId Thread;
};

// The list has no lock. The tests rely on the procedure running on the test's thread, even for a
// message sent from a worker.
std::vector<FSeen>& Seen()
{
    static std::vector<FSeen> List;
    return List;
}
// Read at WM_NCCREATE and WM_CREATE. With 1 and 0 a creation goes through; 0 for the first or -1
// for the second makes CreateWindowExW return null.
std::atomic<int> NcCreateAnswer{1};
std::atomic<int> CreateAnswer{0};

LRESULT RecordingProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    // Recorded before any answer is chosen, so a refused creation leaves its messages in the list
    // too.
    Seen().push_back({Window, Message, WParam, CurrentThreadId()});
    if (Message == WM_NCCREATE && !NcCreateAnswer)
        return 0;
    if (Message == WM_CREATE)
        return CreateAnswer;
    // An answer computed from the argument shows that WParam arrived and that the result travelled
    // back: 21 gives 42.
    if (Message == WM_USER + 1)
        return LRESULT(WParam * 2);
    return DefWindowProcW(Window, Message, WParam, LParam);
}

class WindowSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset has to come before the registration: a class left over from an earlier test
        // would make RegisterClassExW return 0 and fail the assertion below.
        ResetWindowSystemForTests();
        Seen().clear();
        NcCreateAnswer = 1;
        CreateAnswer = 0;
        WNDCLASSEXW Class;
        Class.lpfnWndProc = RecordingProc;
        Class.lpszClassName = u"TestWindowClass";
        ASSERT_NE(RegisterClassExW(Class), 0);
    }
    void TearDown() override
    {
        ResetWindowSystemForTests();
        ResetClock();
    }

    // The class name is spelt in another case than in SetUp, so each window made here also relies
    // on class lookup ignoring case.
    static HWND Make(const char16_t* Title = u"Title", HWND Parent = nullptr)
    {
        return CreateWindowExW(0, u"testwindowCLASS", Title, 0, 0, 0, 10, 10, Parent, 0, nullptr);
    }

    static std::vector<UINT> MessagesOf(HWND Window)
    {
        std::vector<UINT> Out;
        for (const FSeen& Each : Seen())
            if (Each.Window == Window)
                Out.push_back(Each.Message);
        return Out;
    }
};

} // namespace

TEST_F(WindowSystem, ClassesWindowsAndTheirLifecycle)
{
    // Differs from the fixture's class only in case, so it counts as a duplicate and the
    // registration returns 0.
    WNDCLASSEXW Same;
    Same.lpfnWndProc = RecordingProc;
    Same.lpszClassName = u"TESTWINDOWCLASS";
    EXPECT_EQ(RegisterClassExW(Same), 0);
    EXPECT_EQ(GetLastWindowError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 0, 0, nullptr, 0, nullptr), nullptr);

    const HWND Window = Make(u"Hello");
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(MessagesOf(Window), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    char16_t Text[8];
    EXPECT_EQ(GetWindowTextW(Window, Text, 8), 5);
    EXPECT_EQ(std::u16string(Text), u"Hello");
    // The return value leaves out the terminator: a capacity of 3 holds two characters and the
    // terminating zero, so the answer is 2.
    EXPECT_EQ(GetWindowTextW(Window, Text, 3), 2); // cut to the capacity
    EXPECT_EQ(std::u16string(Text), u"He");
    EXPECT_FALSE(IsWindowVisible(Window));

    const HWND Child = Make(u"Child", Window);
    EXPECT_EQ(GetParent(Child), Window);
    EXPECT_FALSE(UnregisterClassW(u"TestWindowClass")); // still has windows

    Seen().clear();
    EXPECT_TRUE(DestroyWindow(Window));
    EXPECT_FALSE(IsWindow(Window));
    EXPECT_FALSE(IsWindow(Child));
    // The lists are filtered by window, so these two checks fix the order within each window but
    // not whether the parent or the child goes first.
    EXPECT_EQ(MessagesOf(Window), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(MessagesOf(Child), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(DestroyWindow(Window));

    // A handle never names another window later.
    const HWND Next = Make();
    EXPECT_NE(Next, Window);
    EXPECT_NE(Next, Child);

    // Refusals at creation leave no window behind.
    NcCreateAnswer = 0;
    EXPECT_EQ(Make(), nullptr);
    NcCreateAnswer = 1;
    CreateAnswer = -1;
    EXPECT_EQ(Make(), nullptr);
    // The search starts behind Next, the last window that was created successfully. A window left
    // over from either refused creation would be found here.
    EXPECT_EQ(FindWindowExW(nullptr, Next, u"TestWindowClass", nullptr), nullptr);
}

TEST_F(WindowSystem, FindWindowByClassAndProperties)
{
    WNDCLASSEXW Other;
    Other.lpfnWndProc = RecordingProc;
    Other.lpszClassName = u"OtherClass";
    RegisterClassExW(Other);

    const HWND First = Make(u"One");
    const HWND Foreign = CreateWindowExW(0, u"OtherClass", u"One", 0, 0, 0, 0, 0, nullptr, 0, nullptr);
    const HWND Second = Make(u"Two");
    const HWND Inner = Make(u"Inner", First);

    // Windows come back in the order they were made. Passing the previous hit as the second
    // argument goes on behind it, and Foreign is skipped when the class is given.
    EXPECT_EQ(FindWindowExW(nullptr, nullptr, u"TestWindowClass", nullptr), First);
    EXPECT_EQ(FindWindowExW(nullptr, First, u"TestWindowClass", nullptr), Second);
    // Inner was made after Second but is not found, because a search with a null parent sees
    // top-level windows only. It turns up below, when First is given as the parent.
    EXPECT_EQ(FindWindowExW(nullptr, Second, u"TestWindowClass", nullptr), nullptr);
    EXPECT_EQ(FindWindowExW(nullptr, nullptr, nullptr, u"one"), First);
    EXPECT_EQ(FindWindowExW(nullptr, First, nullptr, u"One"), Foreign);
    EXPECT_EQ(FindWindowExW(First, nullptr, u"TestWindowClass", nullptr), Inner);

    // The walk the launcher does: the first window of the class carrying
    // the property.
    EXPECT_TRUE(SetPropW(Second, u"IsBrowser", reinterpret_cast<void*>(uintptr_t(1))));
    HWND Found = nullptr;
    // Each step passes the last hit, and the null after the final window ends the loop. First
    // lacks the property, so the walk must go one step further to reach Second.
    for (HWND Walk = FindWindowExW(nullptr, nullptr, u"TestWindowClass", nullptr); Walk;
         Walk = FindWindowExW(nullptr, Walk, u"TestWindowClass", nullptr))
        if (GetPropW(Walk, u"isbrowser"))
        {
            Found = Walk;
            break;
        }
    EXPECT_EQ(Found, Second);
    // Removing hands back the stored value, so the second removal below returns null.
    EXPECT_EQ(RemovePropW(Second, u"IsBrowser"), reinterpret_cast<void*>(uintptr_t(1)));
    EXPECT_EQ(GetPropW(Second, u"IsBrowser"), nullptr);
    EXPECT_EQ(RemovePropW(Second, u"IsBrowser"), nullptr);
    EXPECT_FALSE(SetPropW(nullptr, u"IsBrowser", nullptr));

    char16_t Name[64];
    EXPECT_GT(GetClassNameW(Foreign, Name, 64), 0);
    EXPECT_EQ(std::u16string(Name), u"OtherClass");
}

TEST_F(WindowSystem, PostedMessagesInOrderWithFiltersAndQuit)
{
    const HWND Window = Make();
    const HWND Gone = Make();
    Seen().clear();
    ASSERT_TRUE(PostMessageW(Window, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageW(Gone, WM_USER, 2, 0));
    ASSERT_TRUE(PostMessageW(Window, WM_CHAR, u'a', 0));
    // Destroying the window leaves its posted message in the queue; the loop still has to take it
    // out and dispatch it.
    DestroyWindow(Gone);
    // Drops the destruction messages of Gone, so that the later check for an empty list speaks
    // only of the posted message.
    Seen().clear();

    MSG Message;
    // A filter by number, without removing.
    ASSERT_TRUE(PeekMessageW(Message, nullptr, WM_CHAR, WM_CHAR, PM_NOREMOVE));
    EXPECT_EQ(Message.wParam, WPARAM(u'a'));
    ASSERT_TRUE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(Message.message, WM_USER);
    EXPECT_EQ(Message.wParam, 1u);
    DispatchMessageW(Message);
    // The message of a destroyed window reaches nobody.
    ASSERT_TRUE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(Message.hwnd, Gone);
    EXPECT_EQ(DispatchMessageW(Message), 0);
    ASSERT_TRUE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(Message.message, WM_CHAR);
    DispatchMessageW(Message);
    EXPECT_FALSE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(MessagesOf(Window), (std::vector<UINT>{WM_USER, WM_CHAR}));
    EXPECT_TRUE(MessagesOf(Gone).empty());

    PostMessageW(Window, WM_USER, 7, 0);
    PostQuitMessage(3);
    ASSERT_EQ(GetMessageW(Message, nullptr, 0, 0), 1);
    EXPECT_EQ(Message.message, WM_USER);
    // GetMessageW returns 0 for WM_QUIT and 1 for the ordinary message before it, which is what
    // ends a usual message loop. The exit code arrives in wParam.
    ASSERT_EQ(GetMessageW(Message, nullptr, 0, 0), 0);
    EXPECT_EQ(Message.message, WM_QUIT);
    EXPECT_EQ(Message.wParam, 3u);

    EXPECT_EQ(RegisterWindowMessageW(u"OstrelOpen"), RegisterWindowMessageW(u"ostrelopen"));
    EXPECT_NE(RegisterWindowMessageW(u"OstrelOpen"), RegisterWindowMessageW(u"MSWHEEL_ROLLMSG"));
    EXPECT_GE(RegisterWindowMessageW(u"OstrelOpen"), FirstRegisteredMessage);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(WindowSystem, ShowWindowTellsOnlyChanges)
{
    const HWND Window = Make();
    Seen().clear();
    // ShowWindow returns whether the window was visible before the call, not whether it succeeded.
    // The three calls give false, true, true, and the second changes nothing, so only two messages
    // are recorded.
    EXPECT_FALSE(ShowWindow(Window, SW_SHOW));
    EXPECT_TRUE(ShowWindow(Window, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(Window));
    EXPECT_TRUE(ShowWindow(Window, SW_HIDE));
    EXPECT_EQ(MessagesOf(Window), (std::vector<UINT>{WM_SHOWWINDOW, WM_SHOWWINDOW}));
    EXPECT_EQ(Seen()[0].WParam, 1u);
    EXPECT_EQ(Seen()[1].WParam, 0u);
}

TEST_F(WindowSystem, MessagesAcrossThreads)
{
    // The worker posts to this thread by its id, and such a post fails for a thread without a
    // queue, as the last check of this test shows.
    EnsureThreadMessageQueue();
    const HWND Window = Make();
    const ThreadId Main = CurrentThreadId();
    Seen().clear();

    // Shared by both threads without a lock. The main thread reads the time-out results after
    // waiting for Posted, and the second send's results after Join. TimedOut starts at 1 so that a
    // 0 must come from the call.
    struct FWork
    {
        HWND Window;
        ThreadId Main;
        LRESULT Sent = 0;
        LRESULT SendOk = 0;
        LRESULT TimedOut = 1;
        uint32_t TimeoutError = 0;
        Event Posted{true};
        Event Go{true};
    } Work{Window, Main};

    Thread Worker;
    ASSERT_TRUE(Worker.Start(
        [](void* Raw)
        {
            auto* W = static_cast<FWork*>(Raw);
            PostThreadMessageW(W->Main, WM_USER + 5, 9, 0);
            // Nobody pumps yet: the send times out and is never run.
            W->TimedOut = SendMessageTimeoutW(W->Window, WM_USER + 2, 0, 0, SMTO_ABORTIFHUNG, 30, nullptr);
            W->TimeoutError = GetLastWindowError();
            W->Posted.Set();
            W->Go.Wait();
            W->SendOk = SendMessageTimeoutW(W->Window, WM_USER + 1, 21, 0, SMTO_BLOCK, 60000, &W->Sent);
        },
        &Work));
    // Blocking here instead of pumping is what lets the worker's first send run out its 30 ms.
    ASSERT_TRUE(Work.Posted.Wait(10000));
    EXPECT_EQ(Work.TimedOut, 0);
    EXPECT_EQ(Work.TimeoutError, ERROR_TIMEOUT);

    MSG Message;
    ASSERT_TRUE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(Message.message, WM_USER + 5u);
    EXPECT_EQ(Message.hwnd, nullptr);
    // From here on the worker's second send needs this thread to pump, so the loop below must run
    // before Join; joining first would leave the send waiting for its time-out.
    Work.Go.Set();
    // The sent message runs here, on the window's thread, while pumping.
    while (!Worker.HasFinished())
    {
        // The wait is limited to 10 ms so that the loop looks at HasFinished again even when no
        // message comes.
        WaitForThreadMessage(10);
        PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE);
    }
    Worker.Join();
    EXPECT_EQ(Work.SendOk, 1);
    EXPECT_EQ(Work.Sent, 42);
    // Only the second send is listed: the one that timed out was dropped and did not run late,
    // once pumping began.
    ASSERT_EQ(MessagesOf(Window), (std::vector<UINT>{WM_USER + 1}));
    EXPECT_EQ(Seen()[0].Thread, Main);

    EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0)); // a thread without a queue
}

TEST_F(WindowSystem, TimersFollowThePlatformClock)
{
    ManualClock Manual(1'000'000'000);
    // Installed before SetTimer, so that the timer's due time is counted on the manual clock.
    SetClock(&Manual);
    const HWND Window = Make();
    Seen().clear();
    ASSERT_EQ(SetTimer(Window, 7, 100, nullptr), 7u);

    MSG Message;
    // One millisecond short of the period nothing is due; the next one makes exactly 100 and the
    // timer fires.
    Manual.AdvanceMilliseconds(99);
    EXPECT_FALSE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
    Manual.AdvanceMilliseconds(1);
    EXPECT_TRUE(WaitForThreadMessage(0));
    ASSERT_TRUE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(Message.message, WM_TIMER);
    EXPECT_EQ(Message.wParam, 7u);
    DispatchMessageW(Message);
    EXPECT_FALSE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE)); // the next is 100 ms away

    // Posted messages come first; a timer procedure runs on dispatch.
    static std::atomic<int> ProcedureRuns{0};
    // With no window and an id of 0 the call picks the id itself. The returned value is kept
    // because KillTimer needs it.
    const UINT_PTR ThreadTimer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, uint32_t) { ++ProcedureRuns; });
    ASSERT_NE(ThreadTimer, 0u);
    // The clock now stands 200 ms after the first SetTimer. The window's timer is due again at
    // 200, and the thread's at 150. The latter has covered two periods of 50 ms but still gives a
    // single message, hence two timer messages and one run of the procedure.
    Manual.AdvanceMilliseconds(100);
    PostMessageW(Window, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(Message.message, WM_USER);
    int Timers = 0;
    while (PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE))
    {
        EXPECT_EQ(Message.message, WM_TIMER);
        DispatchMessageW(Message);
        ++Timers;
    }
    EXPECT_EQ(Timers, 2);
    EXPECT_EQ(ProcedureRuns.load(), 1);

    EXPECT_TRUE(KillTimer(Window, 7));
    EXPECT_FALSE(KillTimer(Window, 7));
    KillTimer(nullptr, ThreadTimer);
    // Far beyond both periods, so silence here shows that both timers are gone.
    Manual.AdvanceMilliseconds(1000);
    EXPECT_FALSE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE));
}
