/*
 * Runs the program as a child process inside a scratch folder tree and judges it from outside, by
 * its exit status, output files and log. With CopyTest empty the child is the Marrowgate binary
 * placed in the tree; otherwise it is this test binary started again for one named test, which
 * reads its settings back from MG_COPY_ variables and calls LaunchMain with a file service rooted
 * in the tree. SetUp builds the tree, Start and StartWithPipe differ in how input reaches the
 * child and both go through Spawn, and the waiting methods poll files or the process until a
 * deadline. TearDown closes the pipes, ends what still runs and removes the tree.
 */
#include "ChildProcessSupport.h"

#include "ProcessTestSettings.h"

#include "Launch/Launcher.h"
#include "Launch/LogFileOutput.h"
#include "Launch/WindowsFileService.h"
#include "core/CommandParse.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/RuntimeFolder.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/Threads.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// An unset variable reads as an empty string, because a std::string can't be built from a null
// pointer. Unset and set-to-nothing therefore look the same to callers.
std::string Env(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

// A file that can't be opened reads as empty text. WaitForText relies on this while the child has
// not created its output yet.
std::string ReadFile(const fs::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// Replaces the whole file. Binary mode keeps the bytes as given, including the \r\n line ends and
// the null byte some test settings contain.
void WriteFile(const fs::path& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
}

void AppendFile(const fs::path& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::app);
    Out << Text;
}

// --- The copy's side ------------------------------------------------------------

namespace
{
FFileService& Real()
{
    return GWindowsFileService;
}

// Lets the log device look up its switches in the text of GetCommandLineText. RunCopyProgram
// installs it before LaunchMain runs.
bool ReadLogSwitch(const char16_t* Key, char16_t* Value, int32_t ValueChars)
{
    return ReadParamString(Key, GetCommandLineText(), Value, ValueChars);
}
} // namespace

void FScratchFileService::Startup(int32_t Flag)
{
    Real().Startup(Flag);
}
void FScratchFileService::Shutdown()
{
    Real().Shutdown();
}
FSerializer* FScratchFileService::OpenForReading(const char16_t* P, uint32_t F, FLogOutput* E)
{
    return Real().OpenForReading(P, F, E);
}
FSerializer* FScratchFileService::OpenForWriting(const char16_t* P, uint32_t F, FLogOutput* E)
{
    // The hook is optional and runs before the real open, so it still finds the file on disk as it
    // was before this write.
    if (BeforeOpenForWriting)
        BeforeOpenForWriting(P);
    return Real().OpenForWriting(P, F, E);
}
int32_t FScratchFileService::QueryFileSize(const char16_t* P)
{
    return Real().QueryFileSize(P);
}
int32_t FScratchFileService::RemoveFile(const char16_t* P, int32_t R, int32_t E)
{
    return Real().RemoveFile(P, R, E);
}
int32_t FScratchFileService::DuplicateFile(const char16_t* D, const char16_t* S, int32_t R, int32_t E, int32_t K,
                                           int32_t C, FCopyProgress* P)
{
    return Real().DuplicateFile(D, S, R, E, K, C, P);
}
int32_t FScratchFileService::RenameFile(const char16_t* D, const char16_t* S, int32_t R, int32_t E, int32_t A)
{
    return Real().RenameFile(D, S, R, E, A);
}
int64_t FScratchFileService::QueryFileTime(const char16_t* P)
{
    return Real().QueryFileTime(P);
}
int32_t FScratchFileService::CreateFolder(const char16_t* P, int32_t W)
{
    return Real().CreateFolder(P, W);
}
int32_t FScratchFileService::RemoveFolder(const char16_t* P, int32_t R, int32_t W)
{
    return Real().RemoveFolder(P, R, W);
}
void FScratchFileService::ListFiles(TArray<FString>& Out, const char16_t* P, int32_t F, int32_t D, int32_t W)
{
    Real().ListFiles(Out, P, F, D, W);
}
int32_t FScratchFileService::SetWorkingFolder(const char16_t* P)
{
    return Real().SetWorkingFolder(P);
}
FString FScratchFileService::GetWorkingFolder()
{
    return Real().GetWorkingFolder();
}
// The one answer not taken from the real service: the folder given at construction. Code that
// looks for files beside the program then lands in the scratch tree instead of the folder of the
// test binary.
FString FScratchFileService::GetProgramFolder()
{
    return FString(ProgramFolder.c_str());
}

// The receiving end of the variables Spawn puts into the child's environment; the names must match
// on both sides. A variable that is not set leaves its setting empty.
FCopySettings ReadCopySettings()
{
    FCopySettings Settings;
    Settings.Root = Env("MG_COPY_ROOT");
    Settings.Name = Env("MG_COPY_NAME");
    Settings.Mode = Env("MG_COPY_MODE");
    Settings.Arguments = Env("MG_COPY_ARGS");
    return Settings;
}

int RunCopyProgram(const FCopySettings& Settings)
{
    // Must come before LaunchMain, so that the copy uses the tree's own run folder from the
    // beginning.
    plat::SetRuntimeFolderForTests((Settings.Root / "run").string());
    LogFileDevice().SetSwitchReader(&ReadLogSwitch);
    // Static, so the service stays alive after this function returns, for as long as anything
    // holds the pointer given to LaunchMain. The program folder is passed with its closing slash.
    static FScratchFileService Service(plat::FromUtf8((Settings.Root / "System").string() + "/"));
    // With Root /tmp/t, Name one and Arguments -SERVER this gives "Marrowgate" -SERVER
    // -ABSLOG=/tmp/t/one.log. The log path is the one the parent side reads for that name.
    const std::u16string CommandLine = u"\"Marrowgate\" " + plat::FromUtf8(Settings.Arguments) + u" -ABSLOG=" +
                                       plat::FromUtf8((Settings.Root / (Settings.Name + ".log")).string());
    return LaunchMain(CommandLine.c_str(), &Service);
}

// Ends the copy at once, without static destructors or exit handlers. _exit doesn't write out
// stdio buffers, and output sent to a file is buffered in blocks, so without the two flushes the
// last lines would be missing from the .out file.
void EndCopy(int Code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(Code);
}

// --- The parent's side ----------------------------------------------------------

void ChildProcessTest::SetUp()
{
    // A program that died must fail its test, with its output, not end the
    // test binary (and every test after it) when input is typed to it.
    std::signal(SIGPIPE, SIG_IGN);
    // mkdtemp replaces the six X characters in place, which is why it gets a writable string, and
    // creates the folder under that unique name.
    std::string Template = (fs::temp_directory_path() / "mg_launch_XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Root = Template;
    fs::create_directories(Root / "System");
    fs::create_directories(Root / "Packages");
    fs::create_directories(Root / "run");
    // This folder serves as XDG_RUNTIME_DIR, which has to be open to its owner only;
    // create_directories alone would leave the rights to the umask.
    fs::permissions(Root / "run", fs::perms::owner_all, fs::perm_options::replace);
    if (CopyTest.empty())
        UseShippedData();
    else
        WriteStartingFiles();
}

// Worked out from the path of the running test binary, so the working folder doesn't matter. For
// /b/debug/tests/Launch_tests the first parent_path drops the file name and the second drops
// tests, leaving /b/debug.
fs::path ChildProcessTest::ProgramBinary()
{
    // build/<config>/tests/Launch_tests and build/<config>/src/Launch/Marrowgate
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "Launch" / "Marrowgate";
}

fs::path ChildProcessTest::DemoMapFolder()
{
    // build/<config>/tests/Launch_tests and build/<config>/maps
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "maps";
}

void ChildProcessTest::UseShippedData()
{
    // The flag stays set, so later calls of WriteStartingFiles, such as those between the cases of
    // RunBadInputCases, restore the shipped data and not the small set of files.
    ShippedData = true;
    WriteStartingFiles();
}

// Can be called again to undo what a run or a test did to the starting files. The shipped branch
// rebuilds System and Packages completely; the other one rewrites just its three files and leaves
// anything else in place.
void ChildProcessTest::WriteStartingFiles()
{
    if (ShippedData)
    {
        const fs::path Data = fs::path(MG_SOURCE_DIR) / "data";
        ASSERT_TRUE(fs::exists(Data / "System" / "Default.ini")) << Data;
        // Copying replaces only files that data/ also has, so both folders are removed first;
        // otherwise files written by an earlier run would survive.
        fs::remove_all(Root / "System");
        fs::remove_all(Root / "Packages");
        fs::copy(Data, Root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The maps, the pawn figures and the renderer's content (light
        // volumes, effect curves and textures) the build made, where the run
        // script installs them.
        for (const fs::path& Folder :
             {DemoMapFolder(), DemoMapFolder().parent_path() / "meshes", DemoMapFolder().parent_path() / "render"})
            if (fs::exists(Folder))
                for (const fs::directory_entry& Made : fs::directory_iterator(Folder))
                    fs::copy_file(Made.path(), Root / "Packages" / "_Common" / Made.path().filename(),
                                  fs::copy_options::overwrite_existing);
        // The settings the tests rely on, whatever data/ says now, and ports
        // no other program on the machine holds.
        LanQueryPort = PinProcessTestSettings(Root / "System" / "Default.ini");
        if (CopyTest.empty())
        {
            // The program finds its game folder beside its executable.
            ASSERT_TRUE(fs::exists(ProgramBinary())) << ProgramBinary();
            // Made anew on each call, since System was just removed. A hard link saves copying the
            // binary but can't cross file systems, and the temporary folder is often on another
            // one; then the binary is copied.
            std::error_code Error;
            fs::create_hard_link(ProgramBinary(), Root / "System" / "Marrowgate", Error);
            if (Error)
                fs::copy_file(ProgramBinary(), Root / "System" / "Marrowgate");
        }
        return;
    }
    // Any free game port and a free LAN query port, kept on this machine.
    LanQueryPort = FreeUdpPort();
    // The query port is picked again on each call, so a LanQueryPort value noted before the files
    // were rewritten may no longer be the one in Default.ini.
    WriteFile(Root / "System" / "Default.ini",
              "[FirstRun]\r\nFirstRun=0\r\n[Engine.Engine]\r\nLanguage=int\r\n[NetworkThread]\r\nPort=0\r\n"
              "LoopbackOnly=True\r\n[PeerManager]\r\nLanQueryPort=" +
                  std::to_string(LanQueryPort) + "\r\n");
    WriteFile(Root / "System" / "DefUser.ini", "[OstrelShare.OstrelSlotMenu]\r\n");
    WriteFile(Root / "Packages" / "MapPaths.ini", "[Core.System]\r\n");
}

// The change lasts until WriteStartingFiles writes Default.ini again, so make it after
// UseShippedData.
void ChildProcessTest::SetIni(const std::string& Section, const std::string& Key, const std::string& Value)
{
    SetIniValue(Root / "System" / "Default.ini", Section, Key, Value);
}

void ChildProcessTest::TearDown()
{
    // Closing the write ends gives children that still read their input an end of file.
    CloseInput();
    for (pid_t Pid : Started)
        if (kill(Pid, 0) == 0)
        {
            kill(Pid, SIGKILL);
            // Waits until the killed child is really gone, so that it no longer writes into the
            // tree while remove_all walks it.
            waitpid(Pid, nullptr, 0);
        }
    // MG_KEEP_SCRATCH keeps the tree to look at after a failure.
    if (Env("MG_KEEP_SCRATCH").empty())
        fs::remove_all(Root);
    else
        std::fprintf(stderr, "scratch tree kept: %s\n", Root.c_str());
}

// The whole input is on disk before the child starts, and the child meets the end of file after
// its last line. A test that has to react to answers before typing more needs StartWithPipe.
pid_t ChildProcessTest::Start(const std::string& Name, const std::string& Mode, const std::string& Arguments,
                              const std::string& Input)
{
    const std::string InputPath = (Root / (Name + ".in")).string();
    WriteFile(InputPath, Input);
    return Spawn(Name, Mode, Arguments, -1, InputPath);
}

pid_t ChildProcessTest::StartWithPipe(const std::string& Name, const std::string& Mode, const std::string& Arguments)
{
    int Pipe[2] = {-1, -1};
    // Close-on-exec keeps the write end out of children started later. If one of them inherited
    // it, closing it here would no longer give the reader an end of file. The copy that Spawn puts
    // on descriptor 0 doesn't carry the flag, so the child keeps its input.
    EXPECT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
    const pid_t Pid = Spawn(Name, Mode, Arguments, Pipe[0], "");
    // Only the child may hold the read end. Once it dies no reader is left, and the next write
    // fails with EPIPE instead of filling a pipe nobody empties.
    close(Pipe[0]);
    InputPipes.emplace_back(Name, Pipe[1]);
    return Pid;
}

void ChildProcessTest::WriteInput(const std::string& Text)
{
    ASSERT_FALSE(InputPipes.empty());
    // Goes to the child most recently started with a pipe.
    WriteInputTo(InputPipes.back().first, Text);
}

void ChildProcessTest::WriteInputTo(const std::string& Name, const std::string& Text)
{
    // Searched from the newest entry back, so a name used twice means the later child.
    for (auto It = InputPipes.rbegin(); It != InputPipes.rend(); ++It)
        if (It->first == Name)
        {
            // With SIGPIPE ignored, writing to a child that has died returns -1 and fails the test
            // here.
            ASSERT_EQ(write(It->second, Text.data(), Text.size()), ssize_t(Text.size()));
            return;
        }
    ADD_FAILURE() << "no input pipe to " << Name;
}

void ChildProcessTest::CloseInput()
{
    for (const auto& [Name, Fd] : InputPipes)
        close(Fd);
    // Cleared so that a second call, as from TearDown after a test closed the input itself,
    // doesn't close descriptor numbers that may by then belong to something else.
    InputPipes.clear();
}

// An InputFd of 0 or more becomes the child's standard input; with -1 the file at InputPath is
// opened for it. The child's process id is kept in Started for TearDown.
pid_t ChildProcessTest::Spawn(const std::string& Name, const std::string& Mode, const std::string& Arguments,
                              int InputFd, const std::string& InputPath)
{
    std::vector<std::string> Environment;
    // When the program itself is run, the inherited XDG_RUNTIME_DIR is left out because the tree's
    // own is added below; with two entries of one name, the inherited one would come first. A copy
    // keeps it, since RunCopyProgram sets the runtime folder itself.
    for (char** Each = environ; *Each; ++Each)
        if (!CopyTest.empty() || std::string(*Each).rfind("XDG_RUNTIME_DIR=", 0) != 0)
            Environment.emplace_back(*Each);
    Environment.push_back("MG_COPY_ROOT=" + Root.string());
    Environment.push_back("MG_COPY_NAME=" + Name);
    Environment.push_back("MG_COPY_MODE=" + Mode);
    Environment.push_back("MG_COPY_ARGS=" + Arguments);
    if (CopyTest.empty())
        Environment.push_back("XDG_RUNTIME_DIR=" + (Root / "run").string());
    // The pointers are taken only after Environment is complete, since adding another string could
    // move the earlier ones and leave their pointers dangling.
    std::vector<char*> EnvironmentPointers;
    for (std::string& Each : Environment)
        EnvironmentPointers.push_back(Each.data());
    // posix_spawn finds the end of the list by this null pointer.
    EnvironmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    if (InputFd >= 0)
        posix_spawn_file_actions_adddup2(&Actions, InputFd, 0);
    else
        posix_spawn_file_actions_addopen(&Actions, 0, InputPath.c_str(), O_RDONLY, 0);
    // Output files are emptied on opening, so a name used again doesn't show the text of its
    // earlier run.
    posix_spawn_file_actions_addopen(&Actions, 1, (Root / (Name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, (Root / (Name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> Words;
    if (CopyTest.empty())
    {
        // The program with the given words (split at blanks) and its log
        // beside the tree.
        Words.push_back((Root / "System" / "Marrowgate").string());
        // Quotes have no meaning here: "host?Name=Tester -nosound -LOG" gives three words, and a
        // value containing a blank would be torn apart. A copy instead gets its arguments whole,
        // through MG_COPY_ARGS.
        std::istringstream Split(Arguments);
        for (std::string Word; Split >> Word;)
            Words.push_back(Word);
        Words.push_back("-ABSLOG=" + (Root / (Name + ".log")).string());
    }
    else
        Words = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + CopyTest,
                 "--gtest_also_run_disabled_tests"};
    std::vector<char*> WordPointers;
    for (std::string& Word : Words)
        WordPointers.push_back(Word.data());
    WordPointers.push_back(nullptr);
    pid_t Pid = -1;
    const int Result =
        posix_spawn(&Pid, Words[0].c_str(), &Actions, nullptr, WordPointers.data(), EnvironmentPointers.data());
    posix_spawn_file_actions_destroy(&Actions);
    EXPECT_EQ(Result, 0);
    Started.push_back(Pid);
    return Pid;
}

// Returns the exit code from 0 to 255, 1000 plus the signal number for a child ended by a signal
// (SIGSEGV, 11, gives 1011), or -1 when the time runs out. A timed-out child keeps running until
// TearDown. Success also reaps the child, so its status can be had only once.
int ChildProcessTest::WaitForExit(pid_t Pid, int Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (std::chrono::steady_clock::now() < Deadline)
    {
        int Status = 0;
        // WNOHANG makes this return 0 while the child still runs, which leaves the deadline in
        // charge.
        const pid_t Done = waitpid(Pid, &Status, WNOHANG);
        if (Done == Pid)
            return WIFEXITED(Status) ? WEXITSTATUS(Status) : 1000 + WTERMSIG(Status);
        plat::SleepMilliseconds(10);
    }
    return -1;
}

// Tells only that the path exists; its writer may not have finished. Wait for content with
// WaitForText.
bool ChildProcessTest::WaitForFile(const fs::path& Path, int Seconds)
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

// Reads the whole file again on each round and accepts the text wherever it stands, so text from
// before the call counts too. It can't tell a new answer from an older, equal one.
bool ChildProcessTest::WaitForText(const fs::path& Path, const std::string& Text, int Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (std::chrono::steady_clock::now() < Deadline)
    {
        if (ReadFile(Path).find(Text) != std::string::npos)
            return true;
        plat::SleepMilliseconds(10);
    }
    return false;
}

const char* const ChildProcessTest::SampleUrl = "ostrel://10.0.0.5:7778/Dam.mgx?Game=Secret#Gate";

// The child must have been given SampleUrl to take apart. Each part is looked for in both the
// standard output and the log, in no particular order; the leading blanks belong to the searched
// text, so the alignment of the labels is checked as well.
void ChildProcessTest::ExpectSampleUrlAnswers(const std::string& Name)
{
    const std::string Output = Out(Name);
    const std::string LogText = Log(Name);
    for (const char* Line :
         {"     Protocol: ostrel", "         Host: 10.0.0.5", "         Port: 7778", "          Map: Dam.mgx",
          "   NumOptions: 1", "     Option 0: Game=Secret", "       Portal: Gate"})
    {
        EXPECT_NE(Output.find(Line), std::string::npos) << Line << "\n" << Output;
        EXPECT_NE(LogText.find(Line), std::string::npos) << Line;
    }
}

std::vector<std::string> ChildProcessTest::RunBadInputCases(const std::string& Mode)
{
    struct FCase
    {
        const char* Name;
        std::string Arguments;
        std::string Input;
        std::string SystemIni; // "-": no Default.ini; empty: the starting one
        std::string Expected;  // in the log
    };
    // Each input ends with EXIT so that the program leaves by itself. The null byte in brokenini
    // is added as a separate std::string, because text converted from a plain literal would stop
    // at it.
    const std::vector<FCase> Cases = {
        {"switches", "-SERVER -bogusSwitch /what=ever unknownword=3 -INI -= --", "EXIT\n", "",
         "Command line: -SERVER -bogusSwitch /what=ever unknownword=3 -INI -= --"},
        {"noini", "-SERVER", "EXIT\n", "-", "Command line: -SERVER"},
        {"otherini", "-SERVER -INI=NoSuch.ini -USERINI=NoSuchUser.ini", "EXIT\n", "", "Command line: -SERVER"},
        {"brokenini", "-SERVER", "EXIT\n",
         std::string("[Engine.Engine\r\n=\r\n[]\r\nLanguage\r\n") + std::string(1, '\0') +
             "\xff\xfe[URL]\r\nPort=99999999999999999999\r\nMapExt=\r\n[FirstRun]\r\nFirstRun=banana\r\n" +
             std::string(5000, 'x') + "\r\n",
         "Command line: -SERVER"},
        {"unknownclass", "-SERVER", "EXIT\n",
         "[NoSuchPackage.NoSuchClass]\r\nSomething=NoSuchPackage.OtherClass\r\n[Engine.GameEngine]\r\n"
         "Missing=Engine.NoSuchClass\r\n[WinDrv.WindowsClient]\r\nFullscreenViewportX=NoSuch.Class\r\n",
         "Command line: -SERVER"},
        {"badurl", "ostrel:/Dam -SERVER", "EXIT\n", "",
         "Start-up browse of 'ostrel:/Dam' produced no level: invalid URL"},
        {"badcommands", "-SERVER",
         "CRACKURL\nCRACKURL ostrel://host/Map?bad option\nACTORNETFREQUENCY NoSuch.Class 5\nNETFREQUENCY\n"
         "NETFREQUENCY 99999999999\nGETCURRENTTICKRATE\nOBJ\nOBJ REFS CLASS=NoSuch NAME=Nothing\nSET NoSuch X 1\n" +
             std::string(300, 'Z') + "\n\x01\x7f\xc3\xa9\n" + "EXIT\n",
         "", "BAD URL"},
    };
    std::vector<std::string> Names;
    for (const FCase& Case : Cases)
    {
        // Adds the case's name to any failure reported in this round.
        SCOPED_TRACE(Case.Name);
        Names.push_back(Case.Name);
        if (Case.SystemIni == "-")
            fs::remove(Root / "System" / "Default.ini");
        else if (!Case.SystemIni.empty())
            WriteFile(Root / "System" / "Default.ini", Case.SystemIni);
        const pid_t Copy = Start(Case.Name, Mode, Case.Arguments, Case.Input);
        // Waiting comes first: only after the exit is the log complete and the check for
        // Running.ini meaningful.
        EXPECT_EQ(WaitForExit(Copy), 0) << Err(Case.Name);
        EXPECT_FALSE(fs::exists(Root / "System" / "Running.ini"));
        EXPECT_NE(Log(Case.Name).find(Case.Expected), std::string::npos) << Log(Case.Name);
        // Each case starts from the starting files.
        WriteStartingFiles();
    }
    return Names;
}

// Goes through all matches and keeps the last, so output with "level time 1.5 s" and later "level
// time 2.25 s" gives 2.25. Before the first answer it gives -1, which is below any time a test
// would wait for.
double ChildProcessTest::LastLevelTime(const std::string& Name)
{
    const std::string Text = Out(Name);
    const std::regex Pattern("level time ([0-9.]+) s");
    double Time = -1.0;
    for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
        Time = std::stod((*It)[1].str());
    return Time;
}

// Needs a child started with StartWithPipe. The output already there is read first, so nothing is
// asked if the time has been reached. With Until 3.0, a last answer of 2.8 leads to another
// question and 3.05 ends the loop. When the deadline passes, the last time seen is returned even
// if it is too low, so the caller has to compare it.
double ChildProcessTest::AskUntilLevelTime(const std::string& Name, double Until, int Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    double Time = LastLevelTime(Name);
    while (Time < Until && std::chrono::steady_clock::now() < Deadline)
    {
        WriteInputTo(Name, "LEVELCONTENTS\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
        Time = LastLevelTime(Name);
    }
    return Time;
}
