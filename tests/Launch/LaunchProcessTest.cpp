// The whole program in child processes: each copy is this test program
// started again on the hidden test LaunchCopy.DISABLED_Run, which runs
// LaunchMain over a scratch game folder with a small engine whose behaviour
// the environment chooses. The parent signals the copies, starts second
// copies and looks at what they leave behind.

#include "Launch/LaunchEngine.h"
#include "Launch/Launcher.h"
#include "Launch/LogFileOutput.h"
#include "Launch/WindowsFileService.h"
#include "core/CommandParse.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "object/CoreStartup.h"
#include "platform/win32/RuntimeFolder.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

namespace fs = std::filesystem;

std::string Env(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

std::string ReadFile(const fs::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void WriteFile(const fs::path& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
}

// --- The copy's side ----------------------------------------------------------

// The real file service with the program's folder in the scratch tree.
class FScratchFileService final : public FFileService
{
public:
    explicit FScratchFileService(std::u16string Folder) : ProgramFolder(std::move(Folder)) {}
    void Startup(int32_t Flag) override { Real().Startup(Flag); }
    void Shutdown() override { Real().Shutdown(); }
    FSerializer* OpenForReading(const char16_t* P, uint32_t F, FLogOutput* E) override
    {
        return Real().OpenForReading(P, F, E);
    }
    FSerializer* OpenForWriting(const char16_t* P, uint32_t F, FLogOutput* E) override
    {
        return Real().OpenForWriting(P, F, E);
    }
    int32_t QueryFileSize(const char16_t* P) override { return Real().QueryFileSize(P); }
    int32_t RemoveFile(const char16_t* P, int32_t R, int32_t E) override { return Real().RemoveFile(P, R, E); }
    int32_t DuplicateFile(const char16_t* D, const char16_t* S, int32_t R, int32_t E, int32_t K, int32_t C,
                          FCopyProgress* P) override
    {
        return Real().DuplicateFile(D, S, R, E, K, C, P);
    }
    int32_t RenameFile(const char16_t* D, const char16_t* S, int32_t R, int32_t E, int32_t A) override
    {
        return Real().RenameFile(D, S, R, E, A);
    }
    int64_t QueryFileTime(const char16_t* P) override { return Real().QueryFileTime(P); }
    int32_t CreateFolder(const char16_t* P, int32_t W) override { return Real().CreateFolder(P, W); }
    int32_t RemoveFolder(const char16_t* P, int32_t R, int32_t W) override { return Real().RemoveFolder(P, R, W); }
    void ListFiles(TArray<FString>& Out, const char16_t* P, int32_t F, int32_t D, int32_t W) override
    {
        Real().ListFiles(Out, P, F, D, W);
    }
    int32_t SetWorkingFolder(const char16_t* P) override { return Real().SetWorkingFolder(P); }
    FString GetWorkingFolder() override { return Real().GetWorkingFolder(); }
    FString GetProgramFolder() override { return FString(ProgramFolder.c_str()); }

private:
    static FFileService& Real() { return GWindowsFileService; }
    std::u16string ProgramFolder;
};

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

FLaunchEngine* MakeCopyEngine(const FEngineStartRequest&)
{
    WriteFile(CopyRoot / "engine-made", "1");
    auto* Engine = new FCopyEngine;
    Engine->Root = CopyRoot;
    Engine->Mode = CopyMode;
    return Engine;
}

bool ReadLogSwitch(const char16_t* Key, char16_t* Value, int32_t ValueChars)
{
    return ReadParamString(Key, GetCommandLineText(), Value, ValueChars);
}

// --- The parent's side --------------------------------------------------------

struct FCopy
{
    pid_t Pid = -1;
};

class LaunchProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string Template = (fs::temp_directory_path() / "mg_launch_XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Root = Template;
        fs::create_directories(Root / "System");
        fs::create_directories(Root / "Packages");
        fs::create_directories(Root / "run");
        fs::permissions(Root / "run", fs::perms::owner_all, fs::perm_options::replace);
        WriteFile(Root / "System" / "Default.ini", "[FirstRun]\r\nFirstRun=0\r\n[Engine.Engine]\r\nLanguage=int\r\n");
        WriteFile(Root / "System" / "DefUser.ini", "[OstrelShare.OstrelSlotMenu]\r\n");
        WriteFile(Root / "Packages" / "MapPaths.ini", "[Core.System]\r\n");
    }
    void TearDown() override
    {
        for (pid_t Pid : Started)
            if (kill(Pid, 0) == 0)
            {
                kill(Pid, SIGKILL);
                waitpid(Pid, nullptr, 0);
            }
        fs::remove_all(Root);
    }

    // Starts a copy; its output goes to <name>.out and <name>.err.
    pid_t Start(const std::string& Name, const std::string& Mode, const std::string& Arguments,
                const std::string& Input = "")
    {
        std::vector<std::string> Environment;
        for (char** Each = environ; *Each; ++Each)
            Environment.emplace_back(*Each);
        Environment.push_back("MG_COPY_ROOT=" + Root.string());
        Environment.push_back("MG_COPY_MODE=" + Mode);
        Environment.push_back("MG_COPY_ARGS=" + Arguments);
        std::vector<char*> EnvironmentPointers;
        for (std::string& Each : Environment)
            EnvironmentPointers.push_back(Each.data());
        EnvironmentPointers.push_back(nullptr);

        const std::string InputPath = (Root / (Name + ".in")).string();
        WriteFile(InputPath, Input);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 0, InputPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 1, (Root / (Name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&Actions, 2, (Root / (Name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::string Program = fs::read_symlink("/proc/self/exe").string();
        std::string Filter = "--gtest_filter=LaunchCopy.DISABLED_Run";
        std::string AlsoDisabled = "--gtest_also_run_disabled_tests";
        char* Arguments2[] = {Program.data(), Filter.data(), AlsoDisabled.data(), nullptr};
        pid_t Pid = -1;
        const int Result = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Arguments2, EnvironmentPointers.data());
        posix_spawn_file_actions_destroy(&Actions);
        EXPECT_EQ(Result, 0);
        Started.push_back(Pid);
        return Pid;
    }

    // The exit code, or 1000 + signal, or -1 when it did not end in time.
    static int WaitForExit(pid_t Pid, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            int Status = 0;
            const pid_t Done = waitpid(Pid, &Status, WNOHANG);
            if (Done == Pid)
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : 1000 + WTERMSIG(Status);
            plat::SleepMilliseconds(10);
        }
        return -1;
    }

    bool WaitForFile(const fs::path& Path, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            if (fs::exists(Path))
                return true;
            plat::SleepMilliseconds(10);
        }
        return false;
    }

    std::string Err(const std::string& Name) { return ReadFile(Root / (Name + ".err")); }

    fs::path Root;
    std::vector<pid_t> Started;
};

} // namespace

// The copy itself (run only as a child of the tests below).
TEST(LaunchCopy, DISABLED_Run)
{
    const fs::path Root = Env("MG_COPY_ROOT");
    ASSERT_FALSE(Root.empty());
    plat::SetRuntimeFolderForTests((Root / "run").string());
    CopyRoot = Root;
    CopyMode = Env("MG_COPY_MODE");
    GLaunchEngineFactory = &MakeCopyEngine;
    LogFileDevice().SetSwitchReader(&ReadLogSwitch);

    static FScratchFileService Service(plat::FromUtf8((Root / "System").string() + "/"));
    const std::u16string CommandLine =
        u"\"Marrowgate\" " + plat::FromUtf8(Env("MG_COPY_ARGS")) + u" -ABSLOG=" + plat::FromUtf8((Root / "copy.log").string());
    int Code = LaunchMain(CommandLine.c_str(), &Service);
    if (CopyMode == "stdin")
        Code = ReadFile(Root / "commands").find("say hello\n") != std::string::npos ? 0 : 3;
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(Code); // no leak report: the copy ends like the program does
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
    EXPECT_NE(ReadFile(Root / "copy.log").find("Copy engine: second frame done"), std::string::npos);
    // The engine was told to start the menus.
    EXPECT_EQ(ReadFile(Root / "commands").rfind("SERVER MENU_VS\n", 0), 0u);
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
    EXPECT_NE(ReadFile(Root / "copy.log").find("Copy engine: second frame done"), std::string::npos);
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
    EXPECT_NE(ReadFile(Root / "copy.log").find("Copy engine: second frame done"), std::string::npos);
}

TEST_F(LaunchProcess, ShippedDataStartsAFreshCheckout)
{
    // The game folder of the repository, as the run script lays it out.
    const fs::path Data = fs::path(__FILE__).parent_path().parent_path().parent_path() / "data";
    ASSERT_TRUE(fs::exists(Data / "System" / "Default.ini")) << Data;
    fs::remove_all(Root / "System");
    fs::remove_all(Root / "Packages");
    fs::copy(Data, Root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    const pid_t Copy = Start("fresh", "quick", "-LOG");
    EXPECT_EQ(WaitForExit(Copy), 0) << Err("fresh");
    const std::string Log = ReadFile(Root / "copy.log");
    EXPECT_NE(Log.find("Language eng; 4 system paths, 5 common paths"), std::string::npos) << Log;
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
