// The program with its real game engine, in child processes: each copy is
// this test program started again on the hidden test GameCopy.DISABLED_Run,
// which runs LaunchMain with the engine the program uses
// (CreateLaunchGameEngine). A thin watcher around the launcher's view of the
// engine records the frames, the commands that reach the engine and the
// placeholder steps of the subsystems not built yet; after start-up it takes
// a census of the program's classes through the object system.

#include "ChildProcessSupport.h"
#include "ProgramClassCensus.h"

#include "Launch/GameEngineLaunch.h"
#include "Launch/Launcher.h"
#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "engine/PendingSubsystems.h"
#include "menus/content/elements/MenuLegend.h"
#include "menus/content/elements/MenuText.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuManager.h"
#include "object/objects/ObjectLog.h"
#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// --- The copy's side ------------------------------------------------------------

// Frames whose steps are recorded; later frames only count (the loop runs
// as fast as the engine allows).
constexpr int TracedFrames = 5;

FCopySettings Copy;
std::mutex TraceLock;
std::atomic<bool> InLaterFrame{false};

fs::path CopyFile(const char* Suffix)
{
    return Copy.Root / (Copy.Name + Suffix);
}

void Trace(const std::string& Line)
{
    std::lock_guard<std::mutex> Guard(TraceLock);
    AppendFile(CopyFile(".trace"), Line + "\n");
}

void TraceStep(const char16_t* Step)
{
    if (!InLaterFrame.load())
        Trace(plat::ToUtf8(Step));
}

// The launcher's view of the engine, watched.
class FWatchedEngine final : public FLaunchEngine
{
public:
    explicit FWatchedEngine(FLaunchEngine* InInner) : Inner(InInner) {}
    ~FWatchedEngine() override { delete Inner; }

    void AdvanceFrame(float DeltaSeconds) override
    {
        ++Frames;
        if (Frames <= TracedFrames)
            Trace("Frame " + std::to_string(Frames));
        InLaterFrame = Frames > TracedFrames;
        Inner->AdvanceFrame(DeltaSeconds);
        InLaterFrame = false;
        if (Frames <= TracedFrames)
            Trace("End of frame " + std::to_string(Frames));
        if (Frames == 2)
            WriteFile(CopyFile(".running"), "1");
        if (Frames == 3 && Copy.Mode == "fatal")
            ObjectFatalError(u"Forced failure in frame %i", Frames);
        if (Copy.Mode == "menu" && !MenuReported)
            ReportMenuPage();
    }
    void SetCurrentFrameRate(float FramesPerSecond) override { Inner->SetCurrentFrameRate(FramesPerSecond); }
    FCommandTarget* GetFirstViewportCommandTarget() override { return Inner->GetFirstViewportCommandTarget(); }
    void Exit() override
    {
        Trace("Exit");
        Inner->Exit();
    }
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override
    {
        AppendFile(CopyFile(".commands"), plat::ToUtf8(Command) + "\n");
        return Inner->Exec(Command, Output);
    }

private:
    // Once the start page's texts and legend rows have been laid out by a
    // draw (or after many frames), what the current page shows: its name, then per flat
    // element its kind, its lines and the rows of a legend.
    void ReportMenuPage()
    {
        if (!GMenuManager)
            return;
        plat::ScopeLock Lock(GMenuManager->DrawLock);
        UMenuPage* Page = GMenuManager->CurrentPage;
        auto* Title = Page ? Cast<UMenuTextElement>(Page->FixedElements[0]) : nullptr;
        // A legend fills one row a frame: wait for every row too.
        bool Drawn = Title && Title->Lines.Num() > 0;
        for (int I = 0; Drawn && I < 3; ++I)
            if (auto* Legend = Cast<UMenuLegendElement>(Page->FixedElements[I]))
                for (auto& Row : Legend->RowElements)
                    Drawn = Drawn && Row.Value->Lines.Num() > 0;
        if (Frames < 2000 && !Drawn)
            return;
        MenuReported = true;
        std::string Text = "page " + (Page ? plat::ToUtf8(Page->GetName()) : std::string("(none)")) + "\n";
        for (int I = 0; Page && I < 3; ++I)
        {
            if (auto* Element = Cast<UMenuTextElement>(Page->FixedElements[I]))
                Text += "text " + std::to_string(Element->Lines.Num()) + " " +
                        plat::ToUtf8(*Element->GetDisplayedText()) + "\n";
            if (auto* Legend = Cast<UMenuLegendElement>(Page->FixedElements[I]))
                for (auto& Row : Legend->RowElements)
                    Text += "row " + std::to_string(Row.Value->Lines.Num()) + " " +
                            plat::ToUtf8(*Row.Value->GetDisplayedText()) + "\n";
        }
        WriteFile(CopyFile(".menu"), Text);
    }

    FLaunchEngine* Inner;
    int Frames = 0;
    bool MenuReported = false;
};

FLaunchEngine* MakeWatchedGameEngine(const FEngineStartRequest& Request)
{
    WriteFile(CopyFile(".engine-made"), "1");
    FLaunchEngine* Engine = CreateLaunchGameEngine(Request);
    const FProgramClassCensus Census = TakeProgramClassCensus();
    WriteFile(CopyFile(".classes"), std::to_string(Census.Listed) + " " + std::to_string(Census.Registered) + " " +
                                        std::to_string(Census.Completed) + "\n" + Census.Problems);
    Trace("Engine started");
    return Engine ? new FWatchedEngine(Engine) : nullptr;
}

// --- The parent's side ----------------------------------------------------------

class GameProcess : public ChildProcessTest
{
protected:
    GameProcess() : ChildProcessTest("GameCopy.DISABLED_Run") {}
    void SetUp() override
    {
        ChildProcessTest::SetUp();
        UseShippedData();
    }

    std::vector<std::string> TraceOf(const std::string& Name)
    {
        std::vector<std::string> Lines;
        std::istringstream In(ReadFile(Root / (Name + ".trace")));
        for (std::string Line; std::getline(In, Line);)
            Lines.push_back(Line);
        return Lines;
    }
    fs::path RunningIni() const { return Root / "System" / "Running.ini"; }
};

// Position of the first Step at or after From; -1 when none.
int Find(const std::vector<std::string>& Lines, const std::string& Step, int From = 0)
{
    const auto Found = std::find(Lines.begin() + std::min<size_t>(size_t(From), Lines.size()), Lines.end(), Step);
    return Found == Lines.end() ? -1 : int(Found - Lines.begin());
}

// The steps occur in this order (each after the one before it).
void ExpectInOrder(const std::vector<std::string>& Lines, const std::vector<std::string>& Steps, int From = 0)
{
    int At = From;
    for (const std::string& Step : Steps)
    {
        const int Next = Find(Lines, Step, At);
        ASSERT_GE(Next, 0) << Step << " missing after line " << At;
        At = Next + 1;
    }
}

// The lines between "Frame N" and "End of frame N" (commands typed between
// frames are not part of them).
std::vector<std::string> FrameSteps(const std::vector<std::string>& Lines, int Frame)
{
    const int Begin = Find(Lines, "Frame " + std::to_string(Frame));
    const int End = Find(Lines, "End of frame " + std::to_string(Frame), Begin);
    if (Begin < 0 || End < 0)
        return {"(frame " + std::to_string(Frame) + " not traced)"};
    return std::vector<std::string>(Lines.begin() + Begin + 1, Lines.begin() + End);
}

} // namespace

// The copy itself (run only as a child of the tests below).
TEST(GameCopy, DISABLED_Run)
{
    Copy = ReadCopySettings();
    ASSERT_FALSE(Copy.Root.empty());
    GPendingTrace = &TraceStep;
    GLaunchEngineFactory = &MakeWatchedGameEngine;
    const int Code = RunCopyProgram(Copy);
    WriteFile(CopyFile(".netperiod"), std::to_string(GEngineServices.Network->GetThreadPeriod()));
    EndCopy(Code);
}

TEST_F(GameProcess, DedicatedServerRunsItsFramesAndAnswersTypedCommands)
{
    StartWithPipe("server", "run", "-SERVER -LOG");
    const pid_t Server = Started.back();
    ASSERT_TRUE(WaitForFile(Root / "server.running")) << Err("server");
    EXPECT_TRUE(fs::exists(RunningIni()));

    WriteInput("CRACKURL " + std::string(SampleUrl) +
               "\nNETFREQUENCY 20\nOBJ DEPENDENCIES PACKAGE=Engine\n"
               "CRACKURL ostrel:/Dam\n");
    ASSERT_TRUE(WaitForText(Root / "server.out", "BAD URL")) << Out("server");
    // The traced frames have all run (a loaded machine may answer within fewer).
    ASSERT_TRUE(WaitForText(Root / "server.trace", "End of frame " + std::to_string(TracedFrames)));
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    EXPECT_FALSE(fs::exists(RunningIni()));

    // The answers (the object system's too) reached the terminal and the log.
    ExpectSampleUrlAnswers("server");
    EXPECT_NE(Out("server").find("Dependencies of Engine:"), std::string::npos) << Out("server");
    EXPECT_NE(Log("server").find("BAD URL"), std::string::npos);
    EXPECT_EQ(ReadFile(Root / "server.netperiod"), "50");
    EXPECT_EQ(ReadFile(Root / "server.commands"), "SERVER MENU_VS\n"
                                                  "CRACKURL " +
                                                      std::string(SampleUrl) +
                                                      "\n"
                                                      "NETFREQUENCY 20\n"
                                                      "OBJ DEPENDENCIES PACKAGE=Engine\n"
                                                      "CRACKURL ostrel:/Dam\n"
                                                      "EXIT\n");
    EXPECT_NE(Log("server").find("Command line: -SERVER -LOG"), std::string::npos);
    EXPECT_NE(Log("server").find("AI: thinking thread started"), std::string::npos);

    // Every class of the program is there and complete.
    EXPECT_EQ(ReadFile(Root / "server.classes"), "436 436 436\n");

    const std::vector<std::string> Lines = TraceOf("server");
    // Start-up: the engine's services in their order, no client on a server,
    // then the start map; the launcher's "SERVER MENU_VS" before the first frame.
    // (The network thread, its peer manager and the AI's thinking thread are built.)
    ExpectInOrder(Lines, {"Scene.CreateMovieThread", "Engine started",
                          "Network.EnterServerTravel", "Frame 1"});
    EXPECT_EQ(Find(Lines, "Client.Init"), -1);
    EXPECT_EQ(Find(Lines, "RenderDevice.Init"), -1);
    // Every frame runs the server's steps in order (timed steps may come in
    // between on a slow machine) and never a client's. (The game's own actor
    // services answer the add-on step and the physics joins its step, without
    // a trace.)
    const std::vector<std::string> ServerFrame = {"Network.TickPeerManager"};
    for (int Frame = 1; Frame <= 5; ++Frame)
    {
        SCOPED_TRACE("frame " + std::to_string(Frame));
        const std::vector<std::string> Steps = FrameSteps(Lines, Frame);
        ExpectInOrder(Steps, ServerFrame);
        for (const std::string& Step : Steps)
            EXPECT_TRUE(Step.rfind("Client.", 0) != 0 && Step.rfind("RenderDevice.", 0) != 0) << Step;
    }
    // Shut-down: the engine's exit, then its tear-down when the objects go.
    const int Exit = Find(Lines, "Exit");
    ASSERT_GT(Exit, Find(Lines, "Frame 5"));
    ExpectInOrder(Lines,
                  {"Scene.StopMovieThread", "Network.DeleteSessions",
                   "Scene.DeleteMovieThread"},
                  Exit);
}

TEST_F(GameProcess, SecondStartHandsItsCommandLineToTheRunningClient)
{
    const pid_t First = Start("first", "run", "-nosound");
    ASSERT_TRUE(WaitForFile(Root / "first.running")) << Err("first");

    const pid_t Second = Start("second", "run", "Dam.mgx?Game=Secret -nosound");
    EXPECT_EQ(WaitForExit(Second), 0) << Err("second");
    EXPECT_FALSE(fs::exists(Root / "second.engine-made")); // the second start made no engine
    ASSERT_TRUE(WaitForText(Root / "first.commands", "Open Dam.mgx?Game=Secret\n"));
    EXPECT_NE(ReadFile(Root / "first.commands").find("TakeFocus\nOpen Dam.mgx?Game=Secret\n"), std::string::npos);

    ASSERT_EQ(kill(First, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(First), 0) << Err("first");
    EXPECT_FALSE(fs::exists(RunningIni()));

    // A client starts its client, the Direct3D 9 render device and its
    // viewport, and runs frames.
    EXPECT_NE(Log("first").find("D3D9: adapter"), std::string::npos);
    const std::vector<std::string> Lines = TraceOf("first");
    ExpectInOrder(Lines, {"Engine started", "Frame 1", "Frame 2"});
    EXPECT_EQ(ReadFile(Root / "first.classes"), "436 436 436\n");
}

TEST_F(GameProcess, AClientStartedOnAMenuPageDrawsItsTextsAndLegend)
{
    // The menu packages the build made, where the run script installs them.
    const fs::path Built = ProgramBinary().parent_path().parent_path().parent_path() / "menus";
    if (!fs::exists(Built / "ProtoMenuDiagram.mpd"))
        GTEST_SKIP() << "the demo menu package is not built (target demo_menus)";
    fs::create_directories(Root / "Packages" / "_Common" / "Menus");
    fs::copy_file(Built / "ProtoMenuDiagram.mpd", Root / "Packages" / "_Common" / "Menus" / "ProtoMenuDiagram.mpd",
                  fs::copy_options::overwrite_existing);
    const pid_t Client = Start("menu", "menu", "-nosound MENUPAGE=ProtoMenuDiagram.Front.Start");
    ASSERT_TRUE(WaitForFile(Root / "menu.menu")) << Err("menu");
    ASSERT_EQ(kill(Client, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(Client), 0) << Err("menu");

    // The start page is current; its version line and text were laid out
    // in lines by the draw, and the legend's two rows too.
    std::istringstream Menu(ReadFile(Root / "menu.menu"));
    std::vector<std::string> Lines;
    for (std::string Line; std::getline(Menu, Line);)
        Lines.push_back(Line);
    ASSERT_EQ(Lines.size(), 5u) << ReadFile(Root / "menu.menu");
    EXPECT_EQ(Lines[0], "page Start");
    EXPECT_EQ(Lines[1].rfind("text 1 ", 0), 0u) << Lines[1];
    EXPECT_NE(Lines[1].find("1.02"), std::string::npos) << Lines[1];
    EXPECT_EQ(Lines[2], "text 1 < >");
    EXPECT_EQ(Lines[3], "row 1 -");
    EXPECT_EQ(Lines[4], "row 1 < >");
    EXPECT_EQ(Log("menu").find("has no font"), std::string::npos);
}

TEST_F(GameProcess, ForcedFatalErrorPrintsTheCrashTextAndKeepsTheCrashMarker)
{
    const pid_t Server = Start("fatal", "fatal", "-SERVER");
    EXPECT_EQ(WaitForExit(Server), 1);
    const std::string Error = Err("fatal");
    EXPECT_NE(Error.find("Critical Error: Forced failure in frame 3"), std::string::npos) << Error;
    EXPECT_TRUE(fs::exists(RunningIni()));
    EXPECT_EQ(Find(TraceOf("fatal"), "Exit"), -1); // no shut-down ran
    EXPECT_NE(Log("fatal").find("Forced failure in frame 3"), std::string::npos);
}

// Bad input on the command line, in the ini files and on standard input: a
// clear message where there is something to say, and a clean run and exit.
TEST_F(GameProcess, BadInputNeverEndsTheProgramUncleanly)
{
    // Every copy's typed EXIT reached the engine: the program went on to
    // read its standard input to the end.
    for (const std::string& Name : RunBadInputCases("run"))
        EXPECT_NE(ReadFile(Root / (Name + ".commands")).find("EXIT\n"), std::string::npos) << Name;
}
