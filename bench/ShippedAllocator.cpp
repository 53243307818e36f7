/*
 * Runs the registered benchmarks in this process, on the pooled allocator unless system mode is
 * chosen, and in the default mode repeats them in a child process on the system heap. The reporter
 * collects times while it prints. The child, started with an environment variable naming a
 * temporary file, writes its times there as tab-separated seconds; the parent waits for it, reads
 * the file and prints both sets matched by benchmark name. Each process settles its allocator
 * before Google Benchmark is initialised.
 */
#include "ShippedAllocator.h"

#include "Launch/WindowsAllocator.h"
#include "core/Memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace
{
// Carries the path of the results file from the parent to its child.
constexpr const char* ResultsVariable = "MG_BENCH_RESULTS";

enum class EMode
{
    Both,
    Shipped,
    System,
};

// One benchmark's time, held in seconds so that two runs compare directly; the unit and its
// multiplier only serve display.
struct FResult
{
    double Seconds = 0; // real time per iteration
    std::string Unit;
    double UnitMultiplier = 1;
};

// Prints as the console reporter does and keeps each run's real time.
class FRecordingReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& Reports) override
    {
        ConsoleReporter::ReportRuns(Reports);
        for (const Run& Report : Reports)
        {
            // A run that ended in an error has no time worth keeping.
            if (Report.error_occurred)
                continue;
            FResult Result;
            Result.UnitMultiplier = benchmark::GetTimeUnitMultiplier(Report.time_unit);
            // The adjusted time comes in the benchmark's own unit: 2.5 ms with a multiplier of
            // 1000 is kept as 0.0025.
            Result.Seconds = Report.GetAdjustedRealTime() / Result.UnitMultiplier;
            Result.Unit = benchmark::GetTimeUnitString(Report.time_unit);
            Order.push_back(Report.benchmark_name());
            Results[Report.benchmark_name()] = Result;
        }
    }

    // The order of reporting, which the map loses by sorting its names.
    std::vector<std::string> Order;
    std::map<std::string, FResult> Results;
};

void WriteResults(const FRecordingReporter& Reporter, const char* Path)
{
    std::ofstream Out(Path);
    for (const std::string& Name : Reporter.Order)
    {
        const FResult& Result = Reporter.Results.at(Name);
        Out << Name << '\t' << Result.Seconds << '\n';
    }
}

std::map<std::string, double> ReadResults(const std::string& Path)
{
    std::map<std::string, double> Results;
    std::ifstream In(Path);
    std::string Line;
    while (std::getline(In, Line))
    {
        // The last tab is the separator, so a name containing tabs still reads back whole; lines
        // without one are ignored.
        const size_t Tab = Line.rfind('\t');
        if (Tab != std::string::npos)
            Results[Line.substr(0, Tab)] = std::strtod(Line.c_str() + Tab + 1, nullptr);
    }
    return Results;
}

// Runs this program again on the system heap with the same benchmark
// arguments, its report going to a file; its console output is dropped (a failure
// shows as its exit status).
bool RunOnSystemHeap(const std::vector<std::string>& Arguments, const std::string& ResultsPath)
{
    std::vector<std::string> Strings;
    Strings.push_back("/proc/self/exe");
    // Keeps the child from starting a child of its own.
    Strings.push_back("--allocator=system");
    for (const std::string& Argument : Arguments)
        Strings.push_back(Argument);
    // Pointers are taken only once Strings is complete, since a further push_back could move the
    // texts.
    std::vector<char*> Args;
    for (std::string& Text : Strings)
        Args.push_back(Text.data());
    Args.push_back(nullptr);

    std::string Variable = std::string(ResultsVariable) + "=" + ResultsPath;
    // An inherited value is left out, so the child finds just the one appended below.
    std::vector<char*> Environment;
    for (char** Entry = environ; *Entry; ++Entry)
        if (std::strncmp(*Entry, ResultsVariable, std::strlen(ResultsVariable)) != 0)
            Environment.push_back(*Entry);
    Environment.push_back(Variable.data());
    Environment.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Child = 0;
    const int Error = posix_spawn(&Child, "/proc/self/exe", &Actions, nullptr, Args.data(), Environment.data());
    posix_spawn_file_actions_destroy(&Actions);
    // posix_spawn returns its error number directly; no child exists to wait for then.
    if (Error != 0)
        return false;
    int Status = 0;
    // Waits again when a signal interrupts the call.
    while (waitpid(Child, &Status, 0) < 0)
    {
    }
    // A child ended by a signal counts as failed too.
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void PrintComparison(const FRecordingReporter& Shipped, const std::map<std::string, double>& System)
{
    size_t Width = 20;
    for (const std::string& Name : Shipped.Order)
        Width = std::max(Width, Name.size());
    std::printf("\nReal time per iteration, shipped pooled allocator against the system heap (glibc)\n");
    std::printf("%-*s %14s %14s %8s\n", int(Width), "Benchmark", "shipped", "glibc", "ratio");
    for (const std::string& Name : Shipped.Order)
    {
        // Spreads are no times to compare.
        if (Name.ends_with("_stddev") || Name.ends_with("_cv"))
            continue;
        const FResult& Ours = Shipped.Results.at(Name);
        const auto Peer = System.find(Name);
        if (Peer == System.end())
        {
            std::printf("%-*s %11.3f %-2s %14s\n", int(Width), Name.c_str(), Ours.Seconds * Ours.UnitMultiplier,
                        Ours.Unit.c_str(), "-");
            continue;
        }
        // Both times use this run's unit, and a ratio below 1 means the shipped allocator was
        // faster: 0.002 s against 0.004 s prints as 2.000 ms, 4.000 ms and 0.50. A peer time of
        // zero prints a ratio of 0.
        std::printf("%-*s %11.3f %-2s %11.3f %-2s %8.2f\n", int(Width), Name.c_str(),
                    Ours.Seconds * Ours.UnitMultiplier, Ours.Unit.c_str(), Peer->second * Ours.UnitMultiplier,
                    Ours.Unit.c_str(), Peer->second > 0 ? Ours.Seconds / Peer->second : 0.0);
    }
    std::fflush(stdout);
}
} // namespace

int RunBenchmarksOnShippedAllocator(int Argc, char** Argv)
{
    EMode Mode = EMode::Both;
    // The arguments without --allocator, which Google Benchmark would reject as unrecognised.
    std::vector<char*> Kept;
    for (int Index = 0; Index < Argc; ++Index)
    {
        const char* Argument = Argv[Index];
        if (Index > 0 && std::strncmp(Argument, "--allocator=", 12) == 0)
        {
            const char* Value = Argument + 12;
            if (std::strcmp(Value, "shipped") == 0)
                Mode = EMode::Shipped;
            else if (std::strcmp(Value, "system") == 0)
                Mode = EMode::System;
            else if (std::strcmp(Value, "both") == 0)
                Mode = EMode::Both;
            else
            {
                std::fprintf(stderr, "unknown allocator '%s' (shipped, system or both)\n", Value);
                return 1;
            }
            continue;
        }
        Kept.push_back(Argv[Index]);
    }
    // Copied before Initialize, which removes the flags it recognises from Kept; the child needs
    // them all.
    std::vector<std::string> Passed;
    for (size_t Index = 1; Index < Kept.size(); ++Index)
        Passed.emplace_back(Kept[Index]);
    // The closing null keeps the argv convention and is not counted.
    Kept.push_back(nullptr);
    int KeptCount = int(Kept.size()) - 1;

    if (Mode != EMode::System)
    {
        // As the program's entry does.
        GWindowsAllocator.Startup();
        GAllocator = &GWindowsAllocator;
    }
    benchmark::Initialize(&KeptCount, Kept.data());
    if (benchmark::ReportUnrecognizedArguments(KeptCount, Kept.data()))
        return 1;
    benchmark::AddCustomContext("allocator", Mode == EMode::System ? "system heap" : "shipped pooled allocator");

    FRecordingReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    if (Mode == EMode::System)
    {
        // Set when a parent started this run; without it, system mode just prints its report.
        if (const char* Path = std::getenv(ResultsVariable))
            WriteResults(Reporter, Path);
    }
    else if (Mode == EMode::Both)
    {
        // A writable array, because mkstemp replaces the X's in place with the name it chose.
        char Template[] = "/tmp/mg_bench_results_XXXXXX";
        const int File = mkstemp(Template);
        if (File >= 0)
        {
            // Only the name is needed from here on: the child opens the file by path.
            close(File);
            if (RunOnSystemHeap(Passed, Template))
                PrintComparison(Reporter, ReadResults(Template));
            else
                std::fprintf(stderr, "the run on the system heap failed\n");
            unlink(Template);
        }
    }
    benchmark::Shutdown();
    return 0;
}
