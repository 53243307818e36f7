// The program's executable itself, started as a child process from a scratch
// game folder laid out like the run script's (the repository's data/ with the
// executable in System/). Everything is seen from outside: exit codes, what
// it prints, its log file and the files it leaves.

#include "ProgramProcessSupport.h"
#include "platform/StalledPeers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
    // tables and the engine's stand-in render device class.
    EXPECT_NE(Out("server").find("438 Objects"), std::string::npos) << Out("server");
    EXPECT_EQ(Out("server").find("Sound engine started"), std::string::npos) << "a server starts no sound";
    // It draws through the headless device, started once.
    const std::string Text = Out("server");
    const size_t Started = Text.find("NullRenderDevice: started; frames draw nothing");
    EXPECT_NE(Started, std::string::npos) << Text;
    EXPECT_EQ(Text.find("NullRenderDevice: started", Started + 1), std::string::npos) << Text;
    EXPECT_EQ(Text.find("No headless render device"), std::string::npos) << Text;
    EXPECT_EQ(Err("server"), "");
}

TEST_F(ProgramProcess, TheDemoMapServerAnswersTheLevelsInspectionsHelpAndAnUnknownWord)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForFrames("server")) << Out("server") << Err("server");
    EXPECT_NE(Out("server").find("Map loaded: Depot_VS"), std::string::npos) << Out("server");
    // The start-up lists the maps the description package describes.
    EXPECT_NE(Out("server").find("Registered maps: 3"), std::string::npos) << Out("server");
    for (const char* Line : {"  map 3 Depot_VS", "  map 4 Yard_VS", "  map 5 Entry_VS"})
        EXPECT_NE(Out("server").find(Line), std::string::npos) << Line << "\n" << Out("server");
    WriteInput("NETREP\nDUMP_OFFSET Actor\nTRACKSIZE\nHELP NETREP\nFROBNICATE 3\nNETFREQUENCY 20\n");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Unknown command 'FROBNICATE'")) << Out("server");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    const std::string Text = Out("server");
    for (const char* Answer : {"NETREP: ", "DUMP_OFFSET Actor: ", " animation sets loaded",
                               "  NETREP: NETREP [VERBOSE]: the replicated fields of every class",
                               "(HELP lists the commands)"})
        EXPECT_NE(Text.find(Answer), std::string::npos) << Answer << "\n" << Text;
    // A command that lets the chain go on is not unknown.
    EXPECT_EQ(Text.find("Unknown command 'NETFREQUENCY'"), std::string::npos) << Text;
}

TEST_F(ProgramProcess, HelpListsTheOptionsAndStartsNothing)
{
    const pid_t Help = Start("help", "", "--help");
    EXPECT_EQ(WaitForExit(Help), 0) << Err("help");
    const std::string Text = Out("help");
    for (const char* Option : {"-SERVER", "-LOG", "INI=", "EXEC=", "MULTIHOME=", "NewWindow", "--help"})
        EXPECT_NE(Text.find(Option), std::string::npos) << Option << "\n" << Text;
    EXPECT_FALSE(fs::exists(RunningIni()));
    EXPECT_EQ(Log("help"), "");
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

    // One that runs itself from ten lines would run ten to the eighth
    // commands within that depth: the run stops at its budget.
    std::string Fan;
    for (int Line = 0; Line < 10; ++Line)
        Fan += "EXEC Fan.txt\r\n";
    WriteFile(Root / "System" / "Fan.txt", Fan);
    const pid_t Fanned = Start("fan", "", "-nosound -LOG EXEC=Fan.txt", "EXIT\n");
    EXPECT_EQ(WaitForExit(Fanned, 60), 0) << Err("fan");
    EXPECT_NE(Out("fan").find("EXEC: stopped at 'Fan.txt': one command file run may run 10000 commands"),
              std::string::npos);

    // A dedicated server has no viewport: the file is not run.
    const pid_t Server = Start("server", "", "-SERVER -LOG EXEC=Start.txt", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    EXPECT_EQ(Out("server").find("Execing"), std::string::npos) << Out("server");
}

TEST_F(ProgramProcess, AClientStartsTheProgramsSoundEngineUnlessToldNotTo)
{
    WriteFile(Root / "System" / "Quit.txt", "EXIT\r\n");
    const pid_t Client = Start("sound", "", "-LOG EXEC=Quit.txt");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("sound");
    EXPECT_NE(Out("sound").find("Sound engine started"), std::string::npos) << Out("sound");
    const pid_t Silent = Start("silent", "", "-nosound -LOG EXEC=Quit.txt");
    EXPECT_EQ(WaitForExit(Silent), 0) << Err("silent");
    EXPECT_EQ(Out("silent").find("Sound engine started"), std::string::npos) << Out("silent");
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

TEST_F(ProgramProcess, AClientsCrashBoxShowsItsTextOnTheErrorStream)
{
    const pid_t Client = StartWithPipe("clientcrash", "", "-nosound -LOG");
    ASSERT_TRUE(WaitForFrames("clientcrash")) << Out("clientcrash") << Err("clientcrash");
    ASSERT_EQ(kill(Client, SIGSEGV), 0);
    EXPECT_EQ(WaitForExit(Client), 1);
    // Nobody answers the crash box: its title and text go to standard error.
    const std::string Error = Err("clientcrash");
    EXPECT_NE(Error.find("[Critical Error]"), std::string::npos) << Error;
    EXPECT_NE(Error.find("No Label"), std::string::npos) << Error;
    EXPECT_NE(Error.find("OS: "), std::string::npos) << Error;
    EXPECT_NE(Error.find("Segmentation fault (signal 11)"), std::string::npos) << Error;
    EXPECT_TRUE(fs::exists(RunningIni()));
}

// Bad input: a clear message where there is something to say, never a crash.
TEST_F(ProgramProcess, BadInputGivesAMessageAndNoCrash)
{
    for (const std::string& Name : RunBadInputCases(""))
        EXPECT_EQ(Err(Name).find("Critical"), std::string::npos) << Name << ": " << Err(Name);
}

TEST_F(ProgramProcess, TheServerLogsItsUdpPortAndASecondProcessReachesIt)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("netserver", Port);
    ASSERT_GT(Port, 0);

    // This test program is the second process: it asks the server's
    // heartbeat table (a framed control request of kind 2) and waits for
    // the reply on the server's socket.
    const int Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    To.sin_port = htons(uint16_t(Port));
    const uint8_t Request[] = {3, 0, 2, 0, 2};
    std::vector<uint8_t> Reply;
    for (int Try = 0; Try < 100 && Reply.empty(); ++Try)
    {
        ::sendto(Socket, Request, sizeof(Request), 0, reinterpret_cast<const sockaddr*>(&To), sizeof(To));
        pollfd Poll{Socket, POLLIN, 0};
        if (::poll(&Poll, 1, 200) > 0)
        {
            uint8_t Buffer[64];
            const ssize_t Got = ::recv(Socket, Buffer, sizeof(Buffer), 0);
            if (Got > 0)
                Reply.assign(Buffer, Buffer + Got);
        }
    }
    ::close(Socket);
    EXPECT_EQ(Reply, (std::vector<uint8_t>{4, 0, 2, 1, 2, 1}));

    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("netserver");
}

TEST_F(ProgramProcess, AClientJoinsTheServerAndBothBindTheGameConnection)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("joinserver", Port);
    ASSERT_GT(Port, 0);

    // The client joins by the server's address: greeting, join and
    // pre-travel negotiations, the server's map, the keyed game connection
    // and the post-travel negotiation that spawns its player.
    Start("joinclient", "", "-LOG", "CLIENT 127.0.0.1:" + std::to_string(Port) + "\n");
    EXPECT_TRUE(WaitForText(Root / "joinclient.out", "PeerManager: game connection of the server bound", 90))
        << Out("joinclient") << Err("joinclient");
    EXPECT_TRUE(WaitForText(Root / "joinserver.out", "PeerManager: game connection of a client bound", 30))
        << Out("joinserver");
    EXPECT_NE(Out("joinserver").find("creating player"), std::string::npos);

    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("joinserver");
}

TEST_F(ProgramProcess, AClientStartedWithTheServersAddressJoinsIt)
{
    // The run command's client: the address is the start URL.
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("runserver", Port);
    ASSERT_GT(Port, 0);

    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    Start("runclient", "", Address + " -LOG", "");
    const fs::path ClientOut = Root / "runclient.out";
    EXPECT_TRUE(WaitForText(ClientOut, "PeerManager: game connection of the server bound", 90))
        << Out("runclient") << Err("runclient");
    // The join starts from the start URL, and the server's map is loaded
    // after the negotiation named it.
    const std::string Client = Out("runclient");
    const size_t Joining = Client.find("PeerManager: joining the server at " + Address);
    ASSERT_NE(Joining, std::string::npos) << Client;
    const size_t Loading = Client.find("PeerManager: joined the server; loading " + Address + "/Depot_VS", Joining);
    ASSERT_NE(Loading, std::string::npos) << Client;
    EXPECT_NE(Client.find("Map loaded: Depot_VS", Loading), std::string::npos) << Client;
    EXPECT_EQ(Client.find("produced no level"), std::string::npos) << Client;
    EXPECT_TRUE(WaitForText(Root / "runserver.out", "PeerManager: game connection of a client bound", 30))
        << Out("runserver");

    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("runserver");
}

TEST_F(ProgramProcess, AClientStartedWithAnAddressNobodyServesPlaysTheLocalMap)
{
    // A start URL with a host that is no IPv4 address cannot be joined: the
    // client says why and plays the local map.
    Start("badjoin", "", "nowhere.invalid -LOG", "");
    EXPECT_TRUE(WaitForText(Root / "badjoin.out", "Map loaded: Depot_VS", 90)) << Out("badjoin") << Err("badjoin");
    EXPECT_NE(Out("badjoin").find("Can't join 'nowhere.invalid'"), std::string::npos) << Out("badjoin");
}

TEST_F(ProgramProcess, APackageWhoseClassDoesNotFitItsNativeClassIsRefusedAtStartUp)
{
    // A kept fuzz input: a class whose objects would be smaller than the
    // C++ object built in them, where the program reads a package at start-up.
    const fs::path Seeds = fs::path(MG_SOURCE_DIR) / "fuzz" / "seeds";
    fs::copy_file(Seeds / "fuzz_package" / "misfit_native_class.u", Root / "System" / "Common_text.ute");
    const pid_t Server = Start("server", "", "-SERVER -LOG", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    EXPECT_EQ(Err("server"), "");
    EXPECT_NE(Log("server").find("no C++ class is registered for native class Fake"), std::string::npos)
        << Log("server");
    EXPECT_NE(Log("server").find("Command line: -SERVER -LOG"), std::string::npos);
}

TEST_F(ProgramProcess, PipesWhereFilesAreReadAreRefusedWithoutWaiting)
{
    // A pipe (nobody writes to it) for the settings and for a package read
    // at start-up: opening either would wait for a writer for ever.
    fs::remove(Root / "System" / "Default.ini");
    ASSERT_EQ(mkfifo((Root / "System" / "Default.ini").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((Root / "System" / "Common_text.ute").c_str(), 0600), 0);
    const pid_t Server = Start("server", "", "-SERVER", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server, 60), 0) << Err("server");
    EXPECT_NE(Log("server").find("Settings file Default.ini exists but cannot be read"), std::string::npos)
        << Log("server");
    EXPECT_TRUE(fs::is_fifo(Root / "System" / "Default.ini")); // never replaced
}

TEST_F(ProgramProcess, AFailedSettingsSaveIsReportedAndEndsWithAnError)
{
    // The first run is not over, so the settings change; a folder stands
    // where the save writes its temporary file (its name ends in the saving
    // process's id), made before the server is told to exit.
    const std::string Ini = ReadFile(Root / "System" / "Default.ini");
    ASSERT_NE(Ini.find("FirstRun=0"), std::string::npos);

    const pid_t Server = StartWithPipe("server", "", "-SERVER");
    fs::create_directory(Root / "System" / ("Default.ini.tmp" + std::to_string(Server)));
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 1);
    EXPECT_NE(Err("server").find("Failed to save settings file Default.ini; its changes are lost"), std::string::npos)
        << Err("server");
    EXPECT_NE(Log("server").find("Failed to save settings file Default.ini"), std::string::npos);
    EXPECT_EQ(ReadFile(Root / "System" / "Default.ini"), Ini); // the old file is whole
}

TEST_F(ProgramProcess, StalledLocalConnectionsNeverMakeASecondStartASecondCopy)
{
    const pid_t First = StartWithPipe("first", "", "-nosound -LOG");
    ASSERT_TRUE(WaitForFrames("first")) << Out("first") << Err("first");
    fs::path Socket;
    for (const auto& Entry : fs::recursive_directory_iterator(Root / "run"))
        if (Entry.path().extension() == ".sock")
            Socket = Entry.path();
    ASSERT_FALSE(Socket.empty());

    // More stalled local peers than a listen queue holds.
    const std::vector<int> Stalled = ConnectStalledPeers(Socket.string(), 40);
    EXPECT_GE(Stalled.size(), 8u);

    // The second start is handed off at once (well within the time it
    // waits for an answer) and runs no copy of its own.
    const pid_t Second = Start("second", "", "Dam.mgx?Game=Secret -nosound");
    EXPECT_EQ(WaitForExit(Second, 20), 0) << Err("second");
    EXPECT_EQ(Log("second").find("Core runtime started"), std::string::npos);
    for (int Connection : Stalled)
        close(Connection);

    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(First), 0) << Err("first");
}
