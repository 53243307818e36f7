#pragma once
// Whole copies of the program in child processes. Each copy is this test
// program started again on one hidden test (a DISABLED_ test run with
// --gtest_also_run_disabled_tests), which runs LaunchMain over a scratch game
// folder. The environment tells the copy its scratch root, its name, its mode
// and its program arguments; the parent signals the copies, writes to their
// standard input, starts second copies and looks at what they leave behind.

#include "core/FileService.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace fs = std::filesystem;

std::string Env(const char* Name);
std::string ReadFile(const fs::path& Path);
void WriteFile(const fs::path& Path, const std::string& Text);
void AppendFile(const fs::path& Path, const std::string& Text);

// --- The copy's side ------------------------------------------------------------

// The real file service with the program's folder in the scratch tree.
class FScratchFileService final : public FFileService
{
public:
    explicit FScratchFileService(std::u16string Folder) : ProgramFolder(std::move(Folder)) {}
    void Startup(int32_t Flag) override;
    void Shutdown() override;
    FSerializer* OpenForReading(const char16_t* P, uint32_t F, FLogOutput* E) override;
    FSerializer* OpenForWriting(const char16_t* P, uint32_t F, FLogOutput* E) override;
    int32_t QueryFileSize(const char16_t* P) override;
    int32_t RemoveFile(const char16_t* P, int32_t R, int32_t E) override;
    int32_t DuplicateFile(const char16_t* D, const char16_t* S, int32_t R, int32_t E, int32_t K, int32_t C,
                          FCopyProgress* P) override;
    int32_t RenameFile(const char16_t* D, const char16_t* S, int32_t R, int32_t E, int32_t A) override;
    int64_t QueryFileTime(const char16_t* P) override;
    int32_t CreateFolder(const char16_t* P, int32_t W) override;
    int32_t RemoveFolder(const char16_t* P, int32_t R, int32_t W) override;
    void ListFiles(TArray<FString>& Out, const char16_t* P, int32_t F, int32_t D, int32_t W) override;
    int32_t SetWorkingFolder(const char16_t* P) override;
    FString GetWorkingFolder() override;
    FString GetProgramFolder() override;

    // Runs before every open for writing (a test that acts at a given write).
    static inline void (*BeforeOpenForWriting)(const char16_t* Path) = nullptr;

private:
    std::u16string ProgramFolder;
};

// What a copy is told through its environment.
struct FCopySettings
{
    fs::path Root;    // the scratch tree (System/, Packages/, run/)
    std::string Name; // prefix of the files the copy writes beside the tree
    std::string Mode;
    std::string Arguments;
};
FCopySettings ReadCopySettings();

// Runs the program in the copy: the runtime folder in the scratch tree, the
// log's switch reader, the scratch file service, the given arguments and
// "-ABSLOG=<root>/<name>.log". GLaunchEngineFactory is the caller's. The
// program's answer.
int RunCopyProgram(const FCopySettings& Settings);

// Ends the copy like the program ends (no leak report, output flushed).
[[noreturn]] void EndCopy(int Code);

// --- The parent's side ----------------------------------------------------------

class ChildProcessTest : public ::testing::Test
{
protected:
    // CopyTest: the full name of the hidden test that runs the copy; empty:
    // the copies are the program itself (ProgramBinary), installed in the
    // scratch tree's System/ over the shipped game folder. Its Mode is
    // unused; its runtime folder is run/ through XDG_RUNTIME_DIR.
    explicit ChildProcessTest(std::string InCopyTest) : CopyTest(std::move(InCopyTest)) {}

    // The program built beside this test program.
    static fs::path ProgramBinary();
    // The demo maps the build made (copied into Packages/_Common/ with the shipped data).
    static fs::path DemoMapFolder();

    // A scratch tree with System/ (a small Default.ini and DefUser.ini),
    // Packages/ (MapPaths.ini) and run/ (the runtime folder).
    void SetUp() override;
    // Kills what still runs, removes the tree.
    void TearDown() override;
    // Writes the three ini files of SetUp again (or the shipped game folder
    // again, after UseShippedData).
    void WriteStartingFiles();
    // Replaces System/ and Packages/ by the repository's data/ folder, as
    // the run script lays it out, with the settings the tests rely on
    // pinned over it (ProcessTestSettings.h); WriteStartingFiles then
    // restores it.
    void UseShippedData();
    // Sets a value in the scratch tree's System/Default.ini.
    void SetIni(const std::string& Section, const std::string& Key, const std::string& Value);

    // Starts a copy; its output goes to <name>.out and <name>.err. Input is
    // its standard input from a file.
    pid_t Start(const std::string& Name, const std::string& Mode, const std::string& Arguments,
                const std::string& Input = "");
    // Starts a copy whose standard input is a pipe the test writes to
    // (WriteInput for the copy started last, WriteInputTo by name); the
    // pipes are closed by CloseInput or the tear-down.
    pid_t StartWithPipe(const std::string& Name, const std::string& Mode, const std::string& Arguments);
    void WriteInput(const std::string& Text);
    void WriteInputTo(const std::string& Name, const std::string& Text);
    void CloseInput();

    // The exit code, or 1000 + signal, or -1 when it did not end in time.
    static int WaitForExit(pid_t Pid, int Seconds = 120);
    bool WaitForFile(const fs::path& Path, int Seconds = 120);
    // Waits until the file holds Text.
    bool WaitForText(const fs::path& Path, const std::string& Text, int Seconds = 120);

    // The sample URL typed in the tests and the lines that CRACKURL answers
    // for it; they must be on the copy's standard output and in its log.
    static const char* const SampleUrl;
    void ExpectSampleUrlAnswers(const std::string& Name);

    // Bad input on the command line, in the system ini and on standard
    // input: each case is one copy over fresh starting files that must exit
    // 0, remove its crash marker and log the expected text. The cases' names.
    std::vector<std::string> RunBadInputCases(const std::string& Mode);

    std::string Out(const std::string& Name) { return ReadFile(Root / (Name + ".out")); }
    // The level time of the copy's last "LEVELCONTENTS" answer; -1 before any.
    double LastLevelTime(const std::string& Name);
    // Asks for the level's contents until its time has passed Until (at most
    // Seconds); the last level time answered.
    double AskUntilLevelTime(const std::string& Name, double Until, int Seconds = 120);
    std::string Err(const std::string& Name) { return ReadFile(Root / (Name + ".err")); }
    std::string Log(const std::string& Name) { return ReadFile(Root / (Name + ".log")); }

    fs::path Root;
    std::vector<pid_t> Started;
    // With the shipped data: the free LAN query port its settings name.
    int LanQueryPort = 0;

private:
    pid_t Spawn(const std::string& Name, const std::string& Mode, const std::string& Arguments, int InputFd,
                const std::string& InputPath);

    std::string CopyTest;
    // Each piped copy's input, by name; the last one started is WriteInput's.
    std::vector<std::pair<std::string, int>> InputPipes;
    bool ShippedData = false;
};
