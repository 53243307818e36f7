// The program's executable itself, started as a child process from a scratch
// game folder laid out like the run script's (the repository's data/ with the
// executable in System/). Everything is seen from outside: exit codes, what
// it prints, its log file and the files it leaves.

#include "ChildProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

class ProgramProcess : public ChildProcessTest
{
protected:
    ProgramProcess() : ChildProcessTest("") {}

    // A line the frame-rate request prints: digits, a point, digits.
    static bool IsRate(const std::string& Line)
    {
        const size_t Point = Line.find('.');
        if (Point == std::string::npos || Point == 0 || Point + 1 == Line.size())
            return false;
        for (size_t I = 0; I < Line.size(); ++I)
            if (I != Point && !(Line[I] >= '0' && Line[I] <= '9') && !(Line[I] == '\r' && I + 1 == Line.size()))
                return false;
        return true;
    }

    fs::path RunningIni() const { return Root / "System" / "Running.ini"; }

    // (The copy runs with "-LOG": the answers are on its standard output.)
    // Asks for the frame rate until the main loop has measured one (it does
    // so once a second while frames run): proof that frames are running and
    // that typed lines reach the engine. A new request goes out once the
    // last is answered. False when no rate came in time.
    bool WaitForFrames(const std::string& Name, int Seconds = 120)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        size_t Asked = 0;
        while (std::chrono::steady_clock::now() < Deadline)
        {
            size_t Answered = 0;
            std::istringstream Lines(Out(Name));
            for (std::string Line; std::getline(Lines, Line);)
                if (IsRate(Line))
                {
                    ++Answered;
                    if (std::stod(Line) > 0.0)
                        return true;
                }
            if (Answered >= Asked)
            {
                WriteInput("GETCURRENTTICKRATE\n");
                ++Asked;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polling interval only
        }
        return false;
    }
};

} // namespace

TEST_F(ProgramProcess, DedicatedServerRunsAnswersTypedCommandsAndExitsCleanly)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForFrames("server")) << Out("server") << Err("server");
    EXPECT_TRUE(fs::exists(RunningIni()));

    WriteInput("CRACKURL " + std::string(SampleUrl) +
               "\n"
               "NETFREQUENCY 20\n"
               "OBJ SUMMARY CLASS=Class\n"
               "CRACKURL ostrel:/Dam\n");
    ASSERT_TRUE(WaitForText(Root / "server.out", "BAD URL")) << Out("server");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    EXPECT_FALSE(fs::exists(RunningIni()));

    EXPECT_NE(Out("server").find("Command line: -SERVER -LOG"), std::string::npos) << Out("server");
    ExpectSampleUrlAnswers("server");
    EXPECT_NE(Log("server").find("BAD URL"), std::string::npos);
    // The object system answers for itself: every native class of the
    // tables and the engine's three stand-in device classes.
    EXPECT_NE(Out("server").find("439 Objects"), std::string::npos) << Out("server");
    EXPECT_EQ(Err("server"), "");
}

TEST_F(ProgramProcess, SecondStartHandsItsCommandLineToTheRunningClient)
{
    const pid_t First = StartWithPipe("first", "", "-nosound -LOG");
    ASSERT_TRUE(WaitForFrames("first")) << Out("first") << Err("first");

    const pid_t Second = Start("second", "", "Dam.mgx?Game=Secret -nosound");
    EXPECT_EQ(WaitForExit(Second), 0) << Err("second");
    // The second start ended before its own start-up: no log of its own.
    EXPECT_EQ(Log("second").find("Core runtime started"), std::string::npos);
    EXPECT_EQ(Out("second"), "");

    // The first copy still runs and still answers.
    const size_t Before = Out("first").size();
    WriteInput("CRACKURL ostrel:/Dam\n");
    ASSERT_TRUE(WaitForText(Root / "first.out", "BAD URL")) << Out("first");
    EXPECT_GT(Out("first").size(), Before);
    EXPECT_TRUE(fs::exists(RunningIni()));

    ASSERT_EQ(kill(First, SIGINT), 0); // Ctrl-C
    EXPECT_EQ(WaitForExit(First), 0) << Err("first");
    EXPECT_FALSE(fs::exists(RunningIni()));
}

TEST_F(ProgramProcess, ACommandFileGivenWithExecRunsThroughTheClientsViewport)
{
    // "//" starts a comment in a command file: the URL names no protocol
    // (the default one is the sample's).
    WriteFile(Root / "System" / "Start.txt",
              "// the start's commands\r\nCRACKURL 10.0.0.5:7778/Dam.mgx?Game=Secret#Gate"
              "\r\nEXEC Missing.txt | EXEC\r\n\r\nEXIT\r\nCRACKURL never\r\n");
    // A command file that runs itself stops at the nesting limit.
    WriteFile(Root / "System" / "Loop.txt", "EXEC Loop.txt\r\n");
    const pid_t Client = Start("client", "", "-nosound -LOG EXEC=Start.txt");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("client");
    EXPECT_FALSE(fs::exists(RunningIni()));
    ExpectSampleUrlAnswers("client");
    const std::string Output = Out("client");
    EXPECT_NE(Output.find("Execing Start.txt"), std::string::npos) << Output;
    EXPECT_NE(Output.find("Can't find file 'Missing.txt'"), std::string::npos) << Output;
    EXPECT_NE(Output.find("EXEC: no command file given"), std::string::npos) << Output;
    EXPECT_EQ(Output.find("Map: never"), std::string::npos) << Output; // EXIT ended the run of the file

    const pid_t Loop = Start("loop", "", "-nosound -LOG EXEC=Loop.txt", "EXIT\n");
    EXPECT_EQ(WaitForExit(Loop), 0) << Err("loop");
    EXPECT_NE(Out("loop").find("EXEC: command files nest too deep at 'Loop.txt'"), std::string::npos) << Out("loop");

    // A dedicated server has no viewport: the file is not run.
    const pid_t Server = Start("server", "", "-SERVER -LOG EXEC=Start.txt", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    EXPECT_EQ(Out("server").find("Execing"), std::string::npos) << Out("server");
}

TEST_F(ProgramProcess, AForcedCrashPrintsTheCrashTextAndKeepsTheCrashMarker)
{
    const pid_t Server = StartWithPipe("crash", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForFrames("crash")) << Out("crash") << Err("crash");
    ASSERT_EQ(kill(Server, SIGSEGV), 0);
    EXPECT_EQ(WaitForExit(Server), 1);
    const std::string Error = Err("crash");
    EXPECT_NE(Error.find("Critical error: Segmentation fault (signal 11)"), std::string::npos) << Error;
    EXPECT_TRUE(fs::exists(RunningIni()));
    EXPECT_NE(Log("crash").find("Critical error: "), std::string::npos) << Log("crash");

    // The next start notices the crash marker and still starts and stops.
    const pid_t Next = Start("next", "", "-SERVER", "EXIT\n");
    EXPECT_EQ(WaitForExit(Next), 0) << Err("next");
    EXPECT_FALSE(fs::exists(RunningIni()));
}

// Bad input: a clear message where there is something to say, never a crash.
TEST_F(ProgramProcess, BadInputGivesAMessageAndNoCrash)
{
    for (const std::string& Name : RunBadInputCases(""))
        EXPECT_EQ(Err(Name).find("Critical"), std::string::npos) << Name << ": " << Err(Name);
}
