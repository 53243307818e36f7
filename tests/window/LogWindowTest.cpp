/*
 * Exercises the log window as the program's echo output, as the receiver of command lines from a
 * second start and as the target of lines typed on standard input. Text comes in by WM_COPYDATA,
 * by a hand-off from another thread or through a pipe, and leaves as commands in a recording
 * target or as lines and titles in a recording console. The fixture connects these recorders to a
 * new log window and gives each test its own runtime folder. Input from other threads takes effect
 * only while the test pumps messages.
 */
#include "WindowTestSupport.h"

#include "core/SettingsStore.h"
#include "platform/win32/RuntimeFolder.h"
#include "platform/win32/Threads.h"
#include "window/ConsoleInput.h"
#include "window/HandOff.h"
#include "window/LogWindow.h"

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

using namespace plat;

namespace
{

class LogWindow : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // buffer and Root is copied afterwards.
        std::string Template = (std::filesystem::temp_directory_path() / "mg_log_XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Root = Template;
        SetRuntimeFolderForTests(Root);
        Log = new WLog(FName(), nullptr, nullptr);
        Log->SetConsole(&Console);
        Log->SetEchoSlot(&Echo);
        Log->ExecTarget = &Target;
    }
    void TearDown() override
    {
        // The log goes first, while the runtime folder and the window manager still exist. The
        // console, target and echo slot it points to are members and outlive it.
        delete Log;
        SetRuntimeFolderForTests("");
        std::filesystem::remove_all(Root);
        WindowTest::TearDown();
    }

    // Bytes is separate from Text so that a case can leave out the terminator or add half a
    // character.
    void SendCopyData(const std::u16string& Text, uint32_t Bytes)
    {
        COPYDATASTRUCT Copy;
        Copy.cbData = Bytes;
        Copy.lpData = Text.data();
        SendMessageW(Log->Handle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&Copy));
    }

    std::string Root;
    WLog* Log = nullptr;
    std::atomic<FLogOutput*> Echo{nullptr};
    FRecordingConsole Console;
    FRecordingTarget Target;
};

} // namespace

TEST_F(LogWindow, OpensAsTheEchoWindowAndClosingOnlyHides)
{
    ASSERT_TRUE(Log->OpenWindow(false, true));
    EXPECT_EQ(Echo.load(), static_cast<FLogOutput*>(Log));
    EXPECT_EQ(std::u16string(*Log->ReadText()), u"Ostrel Log Window");
    EXPECT_TRUE(IsWindowVisible(Log->Handle));
    char16_t Name[WindowClassNameChars];
    FormatFrameworkClassName(Name, WindowClassNameChars, u"WLog");
    EXPECT_EQ(FindWindowExW(nullptr, nullptr, Name, nullptr), Log->Handle);

    SendMessageW(Log->Handle, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(Log->Handle));
    EXPECT_FALSE(IsWindowVisible(Log->Handle));
    // A hidden log drops its output before it reaches the console.
    Log->WriteWithPrefix(u"not kept", u"");
    EXPECT_TRUE(Console.Lines.empty());

    SendMessageW(Log->Handle, WM_COMMAND, LOGCMD_Show, 0);
    EXPECT_TRUE(IsWindowVisible(Log->Handle));
    SendMessageW(Log->Handle, WM_COMMAND, LOGCMD_Preferences, 0);
    EXPECT_EQ(Target.Commands, (std::vector<std::u16string>{u"PREFERENCES"}));

    SendMessageW(Log->Handle, WM_COMMAND, LOGCMD_Exit, 0);
    EXPECT_EQ(RequestingExit.load(), 1);
    MSG Message;
    // The exit command both sets the flag and posts WM_QUIT. The filter takes just that message
    // out of the queue.
    ASSERT_TRUE(PeekMessageW(Message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

    // Closing merely hid the window and kept the echo slot; real destruction empties it.
    DestroyWindow(Log->Handle);
    EXPECT_EQ(Echo.load(), nullptr);
}

TEST_F(LogWindow, VersionTextFollowsTheTitleOnTheConsole)
{
    GSettingsStore = CreateSettingsStore();
    // The store has to hold the version before the title is written: the window then gets "Run"
    // alone, while the console gets "Run" joined with " - " and "0.3 test".
    GSettingsStore->ParseFileText(u"Version.ini", true, FString(u"[Version]\r\nversionText=0.3 test\r\n"));
    ASSERT_TRUE(Log->OpenWindow(false, true));
    Log->WriteWithPrefix(u"Title", u"Run");
    delete GSettingsStore;
    GSettingsStore = nullptr;
    EXPECT_EQ(std::u16string(*Log->ReadText()), u"Run");
    ASSERT_EQ(Console.Titles.size(), 1u);
    EXPECT_EQ(Console.Titles[0], u"Run - 0.3 test");
}

TEST_F(LogWindow, CopyDataOpensTheFirstToken)
{
    ASSERT_TRUE(Log->OpenWindow(false, false));
    struct FCase
    {
        std::u16string Text;
        int32_t ExtraBytes;
        std::vector<std::u16string> Commands;
    };
    // The first token ends at a space, so "Dam.mgx?Game=Secret -log" opens "Dam.mgx?Game=Secret".
    // Quotes keep the space in "My Map.mgx" and are themselves dropped.
    const FCase Cases[] = {
        {u"Dam.mgx?Game=Secret -log", 2, {u"TakeFocus", u"Open Dam.mgx?Game=Secret"}},
        {u"\"My Map.mgx\" -x", 2, {u"TakeFocus", u"Open My Map.mgx"}},
        {u"-log -nosound", 2, {u"TakeFocus"}}, // a switch only takes the focus
        {u"", 2, {u"TakeFocus"}},
        {u"Tail.mgx", 0, {u"TakeFocus", u"Open Tail.mgx"}}, // no terminator in the data
        {u"Odd.mgx", 1, {u"TakeFocus", u"Open Odd.mgx"}},   // a stray byte is ignored
    };
    for (const FCase& Case : Cases)
    {
        Target.Commands.clear();
        // The count is in bytes, two per character. "Tail.mgx" sends 16 bytes without a
        // terminator; "Odd.mgx" sends 14 + 1 = 15, and the odd byte is dropped.
        SendCopyData(Case.Text, uint32_t(Case.Text.size() * 2 + Case.ExtraBytes));
        EXPECT_EQ(Target.Commands, Case.Commands) << std::string(Case.Text.begin(), Case.Text.end());
    }
    // A token longer than 1,023 characters is cut.
    Target.Commands.clear();
    SendCopyData(std::u16string(3000, u'm'), 6000);
    ASSERT_EQ(Target.Commands.size(), 2u);
    // The 5 characters of "Open " come on top of the 1,023 kept from the token.
    EXPECT_EQ(Target.Commands[1].size(), 5u + 1023u);

    // Without a target nothing runs.
    Log->ExecTarget = nullptr;
    Target.Commands.clear();
    SendCopyData(u"Map.mgx", 16);
    EXPECT_TRUE(Target.Commands.empty());
}

TEST_F(LogWindow, SecondStartHandsItsCommandLineToTheBrowserWindow)
{
    struct FCase
    {
        const char16_t* Line;
        bool Skips;
        const char16_t* Rest;
    };
    const FCase Cases[] = {
        {u"\"/opt/Marrow gate/Marrowgate\" Dam.mgx -log", false, u"Dam.mgx -log"},
        {u"Marrowgate -NewWindow", true, u"-NewWindow"},
        {u"Marrowgate changevideo", true, u"changevideo"},
        {u"Marrowgate -testrendev", true, u"-testrendev"},
        {u"Marrowgate MyNewWindow", false, u"MyNewWindow"}, // only as a word
        {u"Marrowgate", false, u""},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(CommandLineSkipsHandOff(Case.Line), Case.Skips) << std::string(Case.Line, Case.Line + 4);
        EXPECT_EQ(std::u16string(SkipProgramName(Case.Line)), Case.Rest);
    }

    // No running copy: nothing to hand to.
    EXPECT_EQ(SendToRunningCopy(u"Dam.mgx", 2000), EHandOffResult::NoRunningCopy);

    ASSERT_TRUE(Log->OpenWindow(false, false));
    ASSERT_TRUE(Log->MarkAsBrowser());
    EXPECT_NE(GetPropW(Log->Handle, BrowserProperty), nullptr);
    // Only one copy receives the hand-off.
    WLog Other(FName(), nullptr, nullptr);
    ASSERT_TRUE(Other.OpenWindow(false, false));
    // The mark is exclusive: while Log holds it, a second window in the same process is refused
    // too.
    EXPECT_FALSE(Other.MarkAsBrowser());

    struct FJob
    {
        EHandOffResult Sent = EHandOffResult::NoRunningCopy;
    } Job;
    Thread Sender;
    // The sender needs its own thread because it waits for Log's window, which belongs to this
    // one. Without the pumping below the text would not be taken. Job is written by that thread
    // and read after Join.
    ASSERT_TRUE(Sender.Start(
        [](void* Raw) { static_cast<FJob*>(Raw)->Sent = SendToRunningCopy(u"Dam.mgx?Game=Recovery -nosound"); }, &Job));
    while (!Sender.HasFinished())
        Pump(10);
    Sender.Join();
    EXPECT_EQ(Job.Sent, EHandOffResult::HandedOff);
    // A copy that holds the hand-off but does not take the text in time: this
    // start is no second copy either.
    EXPECT_EQ(SendToRunningCopy(u"Dam.mgx", 200), EHandOffResult::NotTaken);
    EXPECT_EQ(Target.Commands, (std::vector<std::u16string>{u"TakeFocus", u"Open Dam.mgx?Game=Recovery"}));

    Log->UnmarkBrowser();
    EXPECT_EQ(GetPropW(Log->Handle, BrowserProperty), nullptr);
    // Both windows are still open; without the mark neither counts as a running copy.
    EXPECT_EQ(SendToRunningCopy(u"Dam.mgx", 2000), EHandOffResult::NoRunningCopy);
}

TEST_F(LogWindow, LinesOnStandardInputBecomeTypedCommands)
{
    ASSERT_TRUE(Log->OpenWindow(false, false));
    int Pipe[2];
    ASSERT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
    const std::string Overlong(400, 'q');
    // The leading tab and the escape byte vanish but "[A" stays, "\r\n" ends one line, the empty
    // line gives no command, the 400 characters are cut to 254, and the two UTF-8 bytes become one
    // character.
    const std::string Input = "say hello\n\tstat \x1b[Afps\r\n\n" + Overlong + "\nl\xc3\xa9gende\nlast";
    ASSERT_EQ(write(Pipe[1], Input.data(), Input.size()), ssize_t(Input.size()));
    // Closing the write end gives the reader its end of file, which completes "last" although no
    // newline follows it.
    close(Pipe[1]);

    FConsoleInputReader Reader;
    ASSERT_TRUE(Reader.Start(Pipe[0], Log->Handle));
    // The commands run on this thread while it pumps. 2,000 rounds of at most 10 ms limit the wait
    // to about 20 seconds if a line never comes.
    for (int Round = 0; Round < 2000 && Target.Commands.size() < 5; ++Round)
        Pump(10);
    // The reader stops before its descriptor is closed, so it cannot read from a closed or reused
    // one.
    Reader.Stop();
    close(Pipe[0]);
    EXPECT_EQ(Target.Commands, (std::vector<std::u16string>{u"say hello", u"stat [Afps", std::u16string(254, u'q'),
                                                            u"l\u00e9gende", u"last"}));
    EXPECT_FALSE(Reader.Start(-1, Log->Handle));
}
