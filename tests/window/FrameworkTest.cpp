/*
 * Creates framework windows, sends them messages and compares the handlers' calls with an expected
 * list. A test window appends a word to one shared log from each handler it overrides and from its
 * destructor, so the log shows the order of calls across several windows. The tests follow a
 * message from the window handle to the object, a deletion from the queue through the manager's
 * tick, and a message whose window has no object. The fixture empties the log before each test; a
 * test that wants to see just its last steps empties it again.
 */
#include "WindowTestSupport.h"

#include "platform/win32/WindowSystem.h"

#include <atomic>

using namespace plat;

namespace
{

std::vector<std::string>& Events()
{
    // Built on first use and shared by all windows of a test, which lets one comparison check the
    // order between two objects.
    static std::vector<std::string> List;
    return List;
}

class WTestWindow : public WWindow
{
public:
    using WWindow::WWindow;
    ~WTestWindow() override
    {
        // Has to run in this destructor and not in the base one: there the object would no longer
        // be a WTestWindow, and the virtual call would miss the OnDestroy below that logs
        // "destroy".
        DestroyFromDestructor();
        Events().push_back("deleted");
    }
    const char16_t* GetFrameworkClassName() const override { return u"WTerminal"; }
    void OnCreate() override { Events().push_back("create"); }
    void OnShowWindow(bool Show) override { Events().push_back(Show ? "show" : "hide"); }
    void OnCommand(int32_t Command) override
    {
        Events().push_back("command " + std::to_string(Command));
        // Throws after logging, so the log proves that the command arrived even though the sender
        // gets 0.
        if (Command == 99)
            ThrowNoRoute();
    }
    int32_t OnClose() override
    {
        Events().push_back("close");
        // Leaves before WWindow::OnClose runs, and the window therefore stays open.
        if (KeepOnClose)
            ThrowNoRoute();
        return WWindow::OnClose();
    }
    void OnDestroy() override
    {
        Events().push_back("destroy");
        WWindow::OnDestroy();
    }
    bool KeepOnClose = false;
};

class FDestroyWatch final : public FWindowNotify
{
public:
    void WindowDestroyed(WWindow* Source) override { Destroyed.push_back(Source); }
    std::vector<WWindow*> Destroyed;
};

class WindowFramework : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        Events().clear();
    }
};

} // namespace

TEST_F(WindowFramework, ClassesAreNamedAfterTheProgram)
{
    char16_t Name[WindowClassNameChars];
    FormatFrameworkClassName(Name, WindowClassNameChars, u"WLog");
    EXPECT_EQ(std::u16string(Name), std::u16string(::GetExecutableBaseName()) + u"OstrelWLog");
    int32_t Count = 0;
    const char16_t* const* Names = GetFrameworkClassNames(Count);
    ASSERT_EQ(Count, 19);
    for (int32_t I = 0; I < Count; ++I)
    {
        // The list holds bare names; the formatter adds the program's name and the prefix under
        // which the class is registered.
        FormatFrameworkClassName(Name, WindowClassNameChars, Names[I]);
        EXPECT_TRUE(IsClassRegistered(Name));
    }
    FormatFrameworkClassName(Name, 8, u"WLog"); // cut, still terminated
    EXPECT_EQ(std::u16string(Name).size(), 7u);
    EXPECT_NE(OpenMessage, 0u);
    EXPECT_NE(WheelMessage, OpenMessage);
}

TEST_F(WindowFramework, MessagesReachTheHandlersOfTheObject)
{
    auto* Window = new WTestWindow(FName(), nullptr);
    ASSERT_TRUE(Window->CreateHandle(0, u"Test", 0, 0, 0, 100, 100, nullptr, 0));
    EXPECT_EQ(FindLiveWindow(Window->Handle), Window);
    Window->SetVisible(true);
    Window->WriteText(u"Renamed");
    EXPECT_EQ(std::u16string(*Window->ReadText()), u"Renamed");
    SendMessageW(Window->Handle, WM_COMMAND, 5, 0);
    EXPECT_EQ(SendMessageW(Window->Handle, WM_COMMAND, 99, 0), 0); // stopped by "NoRoute"

    // "NoRoute" from OnClose keeps the window.
    Window->KeepOnClose = true;
    SendMessageW(Window->Handle, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(Window->Handle));

    // While a critical error is reported the object is not called.
    std::atomic<int32_t> Critical{1};
    // The flag points at a local variable, so it must be null again before the test ends. Command
    // 6 is sent in between and is absent from the expected log.
    GFrameworkCriticalErrorFlag = &Critical;
    SendMessageW(Window->Handle, WM_COMMAND, 6, 0);
    GFrameworkCriticalErrorFlag = nullptr;

    Window->KeepOnClose = false;
    // Copied first, because closing sets Window->Handle to null and the checks below still need
    // the old value.
    const HWND Handle = Window->Handle;
    SendMessageW(Handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(Handle));
    EXPECT_EQ(Window->Handle, nullptr);
    EXPECT_EQ(FindLiveWindow(Handle), nullptr);
    // The window is already gone, so the destructor adds "deleted" but no second "destroy". The
    // two "close" entries are the refused and the accepted attempt.
    delete Window;
    EXPECT_EQ(Events(), (std::vector<std::string>{"create", "show", "command 5", "command 99", "close", "close",
                                                  "destroy", "deleted"}));
}

TEST_F(WindowFramework, DeferredDeletionByTheManagersTick)
{
    FDestroyWatch Watch;
    auto* First = new WTestWindow(FName(), nullptr);
    auto* Second = new WTestWindow(FName(), nullptr);
    First->Notify = &Watch;
    ASSERT_TRUE(First->CreateHandle(0, u"", 0, 0, 0, 0, 0, nullptr, 0));
    ASSERT_TRUE(Second->CreateHandle(0, u"", 0, 0, 0, 0, 0, nullptr, 0));
    const HWND FirstHandle = First->Handle;
    DeleteWindowLater(First);
    DeleteWindowLater(First); // queued once
    DeleteWindowLater(Second);
    EXPECT_EQ(GetPendingDeleteWindows().Num(), 2);
    // Drops the two "create" entries, which leaves just what the tick causes.
    Events().clear();

    ActiveWindowManager->Tick(0.0f);
    EXPECT_EQ(GetPendingDeleteWindows().Num(), 0);
    EXPECT_EQ(GetLiveWindows().Num(), 0);
    EXPECT_FALSE(IsWindow(FirstHandle));
    // The derived handler ran while the object was whole.
    EXPECT_EQ(Events(), (std::vector<std::string>{"destroy", "deleted", "destroy", "deleted"}));
    ASSERT_EQ(Watch.Destroyed.size(), 1u);
    // Compares the address alone; the object has been deleted and must not be dereferenced.
    EXPECT_EQ(Watch.Destroyed[0], First);

    // The tear-down deletes what is still queued.
    auto* Third = new WTestWindow(FName(), nullptr);
    // Third never gets a handle, so its deletion logs "deleted" without "destroy".
    DeleteWindowLater(Third);
    Events().clear();
    // The fixture's TearDown calls this again, at a time when no manager is left.
    DestroyWindowManager();
    EXPECT_EQ(ActiveWindowManager, nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"deleted"}));
}

TEST_F(WindowFramework, MessagesForUnknownWindowsGetTheDefault)
{
    char16_t Name[WindowClassNameChars];
    FormatFrameworkClassName(Name, WindowClassNameChars, u"WTerminal");
    // A window of a framework class that no object owns behaves as a plain one.
    const HWND Plain = CreateWindowExW(0, Name, u"Plain", 0, 0, 0, 0, 0, nullptr, 0, nullptr);
    ASSERT_NE(Plain, nullptr);
    char16_t Text[16];
    GetWindowTextW(Plain, Text, 16);
    EXPECT_EQ(std::u16string(Text), u"Plain");
    EXPECT_EQ(SendMessageW(Plain, WM_COMMAND, 1, 0), 0);
    // The class name is the one WTestWindow uses, yet no handler ran: messages are routed by the
    // owning object, not by the class.
    EXPECT_TRUE(Events().empty());
    DestroyWindow(Plain);
}
