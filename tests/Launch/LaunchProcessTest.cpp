// The whole program in child processes: each copy is this test program
// started again on the hidden test LaunchCopy.DISABLED_Run, which runs
// LaunchMain over a scratch game folder with a small engine whose behaviour
// the environment chooses. The parent signals the copies, starts second
// copies and looks at what they leave behind.

#include "ChildProcessSupport.h"

#include "Launch/LaunchEngine.h"
#include "Launch/Launcher.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/Threads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <unistd.h>

namespace
{

// The copy's engine: what it does is chosen by MG_COPY_MODE.
class FCopyEngine final : public FLaunchEngine
{
public:
    void AdvanceFrame(float) override
    {
        ++Frames;
        // "running" appears only once the second frame's line is logged, so a
        // test that stops the copy as soon as it sees the file finds the line.
        if (Frames == 2)
        {
            FLogOutput::WriteLine(GLogOutput, u"Copy engine: second frame done");
            WriteFile(Root / "running", "1");
        }
        if (Frames == 3 && Mode == "fatal")
            FLogOutput::WriteEventFormatted(GErrorOutput, NAME_Critical, u"Forced failure in frame %i", Frames);
        if (Frames == 3 && Mode == "segv")
            raise(SIGSEGV);
        if (Frames == 3 && Mode == "quick")
        {
            WriteFile(Root / "quick-ran", "1");
            RequestExit();
        }
        plat::SleepMilliseconds(2); // the loop has no limiter of its own
    }
    void SetCurrentFrameRate(float) override {}
    FCommandTarget* GetFirstViewportCommandTarget() override { return this; }
    void Exit() override { WriteFile(Root / "engine-exit", "1"); }
    int32_t Exec(const char16_t* Command, FLogOutput&) override
    {
        const std::string Text = plat::ToUtf8(Command);
        Commands += Text + "\n";
        WriteFile(Root / "commands", Commands);
        if (Text.rfind("Open ", 0) == 0 || Text == "quit")
            RequestExit();
        return 1;
    }

    fs::path Root;
    std::string Mode;
    std::string Commands;
    int Frames = 0;
};

// What the copy is told, kept past the engine (the launcher deletes it).
fs::path CopyRoot;
std::string CopyMode;

// Mode "twostops": a second stop signal arrives in the middle of the last
// save of the settings (as their temporary file is opened, once the copy is
// ending).
void StopAgainDuringTheLastSave(const char16_t* Path)
{
    static bool Sent = false;
    const std::string Name = plat::ToUtf8(Path);
    // A save's temporary: the file's name, ".tmp" and the process id.
    const size_t Mark = Name.rfind(".tmp");
    if (Sent || !RequestingExit.load() || Mark == std::string::npos ||
        Name.find_first_not_of("0123456789", Mark + 4) != std::string::npos)
        return;
    Sent = true;
    WriteFile(CopyRoot / "second-stop", "1");
    raise(SIGTERM);
}

FLaunchEngine* MakeCopyEngine(const FEngineStartRequest&)
{
    WriteFile(CopyRoot / "engine-made", "1");
    auto* Engine = new FCopyEngine;
    Engine->Root = CopyRoot;
    Engine->Mode = CopyMode;
    return Engine;
}

class LaunchProcess : public ChildProcessTest
{
protected:
    LaunchProcess() : ChildProcessTest("LaunchCopy.DISABLED_Run") {}
};

} // namespace

// The copy itself (run only as a child of the tests below).
TEST(LaunchCopy, DISABLED_Run)
{
    const FCopySettings Settings = ReadCopySettings();
    ASSERT_FALSE(Settings.Root.empty());
    CopyRoot = Settings.Root;
    CopyMode = Settings.Mode;
    GLaunchEngineFactory = &MakeCopyEngine;
    if (CopyMode == "twostops")
        FScratchFileService::BeforeOpenForWriting = &StopAgainDuringTheLastSave;
    int Code = RunCopyProgram(Settings);
    if (CopyMode == "stdin")
        Code = ReadFile(CopyRoot / "commands").find("say hello\n") != std::string::npos ? 0 : 3;
    EndCopy(Code);
}

TEST_F(LaunchProcess, TerminationRequestEndsTheCopyCleanly)
{
    const pid_t Copy = Start("copy", "loop", "-nosound -bogusSwitch /what=ever unknownword");
    ASSERT_TRUE(WaitForFile(Root / "running"));
    EXPECT_TRUE(fs::exists(Root / "System" / "Running.ini"));
    ASSERT_EQ(kill(Copy, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(Copy), 0) << Err("copy");
    EXPECT_FALSE(fs::exists(Root / "System" / "Running.ini"));
    EXPECT_TRUE(fs::exists(Root / "engine-exit"));
    // The settings were written back: the first run is over.
    const std::string Ini = ReadFile(Root / "System" / "Default.ini");
    EXPECT_NE(Ini.find("FirstRun=2110"), std::string::npos) << Ini;
    EXPECT_NE(Ini.find("TextureDetailWorld="), std::string::npos) << Ini;
    EXPECT_NE(Log("copy").find("Copy engine: second frame done"), std::string::npos);
    // The engine was told to start the menus.
    EXPECT_EQ(ReadFile(Root / "commands").rfind("SERVER MENU_VS\n", 0), 0u);
}

TEST_F(LaunchProcess, ASecondStopSignalDuringTheLastSaveLosesNothing)
{
    const pid_t Copy = Start("copy", "twostops", "-nosound");
    ASSERT_TRUE(WaitForFile(Root / "running"));
    ASSERT_EQ(kill(Copy, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(Copy), 0) << Err("copy");
    EXPECT_TRUE(fs::exists(Root / "second-stop"));
    const std::string Ini = ReadFile(Root / "System" / "Default.ini");
    EXPECT_NE(Ini.find("FirstRun=2110"), std::string::npos) << Ini;
    // No temporary of the save is left (its name ends in the process id).
    for (const auto& Entry : fs::directory_iterator(Root / "System"))
        EXPECT_NE(Entry.path().filename().string().rfind("Default.ini.tmp", 0), 0u) << Entry.path();
}

TEST_F(LaunchProcess, InterruptEndsADedicatedServerThatTakesNoHandOff)
{
    const pid_t Server = Start("server", "loop", "-SERVER -EXEC=setup.txt");
    ASSERT_TRUE(WaitForFile(Root / "running"));
    // A server's log window is not marked for the hand-off.
    bool Published = false;
    for (const auto& Entry : fs::directory_iterator(Root / "run"))
        Published |= Entry.path().extension() == ".sock";
    EXPECT_FALSE(Published);
    ASSERT_EQ(kill(Server, SIGINT), 0);
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    EXPECT_EQ(ReadFile(Root / "commands"), "SERVER MENU_VS\nexec setup.txt\n");
}

TEST_F(LaunchProcess, SecondStartHandsItsCommandLineToTheRunningCopy)
{
    const pid_t First = Start("first", "loop", "");
    ASSERT_TRUE(WaitForFile(Root / "running"));

    // A second start with "NewWindow" is a copy of its own.
    const pid_t Own = Start("own", "quick", "-NewWindow");
    EXPECT_EQ(WaitForExit(Own), 0) << Err("own");
    EXPECT_TRUE(fs::exists(Root / "quick-ran"));
    // Its clean exit removed the shared crash marker; the first copy runs on.
    EXPECT_EQ(kill(First, 0), 0);

    fs::remove(Root / "engine-made");
    const pid_t Second = Start("second", "loop", "Dam.mgx?Game=Secret -nosound");
    EXPECT_EQ(WaitForExit(Second), 0) << Err("second");
    EXPECT_FALSE(fs::exists(Root / "engine-made")); // the second start made no engine
    EXPECT_EQ(WaitForExit(First), 0) << Err("first");
    const std::string Commands = ReadFile(Root / "commands");
    EXPECT_NE(Commands.find("TakeFocus\nOpen Dam.mgx?Game=Secret\n"), std::string::npos) << Commands;
}

TEST_F(LaunchProcess, LinesOnStandardInputReachTheEngine)
{
    const pid_t Copy = Start("stdin", "stdin", "", "say hello\nquit\n");
    EXPECT_EQ(WaitForExit(Copy), 0) << Err("stdin");
    const std::string Commands = ReadFile(Root / "commands");
    EXPECT_NE(Commands.find("say hello\nquit\n"), std::string::npos) << Commands;
}

TEST_F(LaunchProcess, FatalErrorKeepsTheCrashMarker)
{
    const pid_t Copy = Start("fatal", "fatal", "-LOG");
    EXPECT_EQ(WaitForExit(Copy), 1);
    const std::string Error = Err("fatal");
    EXPECT_NE(Error.find("Critical Error"), std::string::npos) << Error;
    EXPECT_NE(Error.find("Forced failure in frame 3"), std::string::npos) << Error;
    EXPECT_TRUE(fs::exists(Root / "System" / "Running.ini"));
    EXPECT_FALSE(fs::exists(Root / "engine-exit"));
    // The log was flushed on the way out; with "LOG" the console has it too.
    EXPECT_NE(Log("fatal").find("Copy engine: second frame done"), std::string::npos);
    EXPECT_NE(ReadFile(Root / "fatal.out").find("Copy engine: second frame done"), std::string::npos);
}

TEST_F(LaunchProcess, FatalErrorOfADedicatedServerIsReportedOnStandardError)
{
    const pid_t Copy = Start("server", "fatal", "-SERVER");
    EXPECT_EQ(WaitForExit(Copy), 1);
    const std::string Error = Err("server");
    EXPECT_NE(Error.find("Critical Error: Forced failure in frame 3"), std::string::npos) << Error;
    EXPECT_EQ(Error.find("[Critical Error"), std::string::npos) << Error; // no box
    EXPECT_TRUE(fs::exists(Root / "System" / "Running.ini"));
}

TEST_F(LaunchProcess, FatalSignalTakesTheCriticalErrorPath)
{
    const pid_t Copy = Start("segv", "segv", "");
    EXPECT_EQ(WaitForExit(Copy), 1);
    const std::string Error = Err("segv");
    EXPECT_NE(Error.find("Critical error: Segmentation fault (signal 11)"), std::string::npos) << Error;
    EXPECT_NE(Error.find("Fatal signal: Segmentation fault"), std::string::npos) << Error;
    EXPECT_TRUE(fs::exists(Root / "System" / "Running.ini"));
    EXPECT_NE(Log("segv").find("Copy engine: second frame done"), std::string::npos);
}

TEST_F(LaunchProcess, ShippedDataStartsAFreshCheckout)
{
    UseShippedData();

    const pid_t Copy = Start("fresh", "quick", "-LOG");
    EXPECT_EQ(WaitForExit(Copy), 0) << Err("fresh");
    const std::string FreshLog = Log("fresh");
    EXPECT_NE(FreshLog.find("Language eng; 4 system paths, 7 common paths"), std::string::npos) << FreshLog;
    const std::string Ini = ReadFile(Root / "System" / "Default.ini");
    EXPECT_NE(Ini.find("FirstRun=2110"), std::string::npos) << Ini;
    EXPECT_NE(Ini.find("Protocol=ostrel"), std::string::npos) << Ini;
    EXPECT_TRUE(fs::exists(Root / "quick-ran"));
    // With "LOG" the log window is shown: the log reaches standard output.
    EXPECT_NE(ReadFile(Root / "fresh.out").find("Core runtime started"), std::string::npos);
}

TEST_F(LaunchProcess, ConsoleCommandModeMakesNoEngine)
{
    const pid_t Copy = Start("command", "loop", "-consolecommand=HideLog -1024x768 -640x480");
    EXPECT_EQ(WaitForExit(Copy), 0) << Err("command");
    EXPECT_FALSE(fs::exists(Root / "engine-made"));
    EXPECT_FALSE(fs::exists(Root / "System" / "Running.ini"));
    const std::string Ini = ReadFile(Root / "System" / "Default.ini");
    EXPECT_NE(Ini.find("FullscreenViewportX=1024"), std::string::npos) << Ini;
}
