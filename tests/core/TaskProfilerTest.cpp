/*
 * Takes the profiler from registering threads and recording events through the capture countdown
 * to the XML report, and checks the result down to the exact text. Events are stored per thread;
 * StepPerfCapture, called between frames, switches capturing on for one frame and then has the
 * report written to the Performance folder. Registrations, events, file service, log and clock are
 * all global, so the fixture installs its own before a test and puts the earlier ones back after
 * it. Cycle counts are made predictable by a clock that counts separately on each thread.
 */
#include "core/TaskProfiler.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "core/PosixTestFileService.h"
#include "core/TaskDispatcher.h"
#include "platform/win32/Atomics.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Threads.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Cycle readings that do not depend on how the threads interleave: each
// thread counts its own readings in 1 ms steps, from 1 s on the thread that
// runs the test and from 2 s on every other.
uint32_t ClockGameThread = 0;
// Assigning to it resets the copy of the current thread only. A new worker needs no reset, as its
// own copy starts at 0.
thread_local uint64_t CycleReadings = 0;

// Wall and monotonic time come from a manual clock; only the cycle counts are made up here.
class FPerThreadCycleClock final : public plat::Clock
{
public:
    explicit FPerThreadCycleClock(int64_t WallStart) : Manual(0, WallStart) {}
    int64_t MonotonicNanoseconds() override { return Manual.MonotonicNanoseconds(); }
    int64_t WallNanoseconds() override { return Manual.WallNanoseconds(); }
    uint64_t CycleCount() override
    {
        const uint64_t Base = plat::CurrentThreadId() == ClockGameThread ? 1'000'000'000ull : 2'000'000'000ull;
        // The counter goes up before it is used, so the first reading on the game thread is
        // 1,001,000,000. At 1e-9 seconds a cycle that is 1001 ms, the start time in the expected
        // report.
        return Base + ++CycleReadings * 1'000'000ull;
    }

    plat::ManualClock Manual;
};

class FNoopTask final : public FPerfTaskType
{
public:
    explicit FNoopTask(const char16_t* Name) : FPerfTaskType(Name) {}
    void Run(float) override { plat::AtomicStore(RanOn, plat::CurrentThreadId()); }
    uint32_t RanOn = 0;
};

// Keeps the text of both kinds of log output in one list and drops prefixes and event names, so a
// test can search the last line for the reason of a failure.
class FLineCollector final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};

std::string ReadWholeFile(const std::filesystem::path& Path)
{
    // Binary mode leaves the line endings as they were written, which the comparison with the
    // exact report depends on.
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

std::vector<std::filesystem::path> ReportFiles()
{
    std::vector<std::filesystem::path> Files;
    std::error_code Error;
    // With an error code, a missing folder gives an empty range and not an exception, so before
    // the first report the result is simply empty.
    for (const auto& Entry : std::filesystem::directory_iterator("Performance", Error))
        Files.push_back(Entry.path());
    return Files;
}

FString ShoreMapName()
{
    return FString(u"Shore");
}

class TaskProfilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetTaskProfilerForTests();
        // Each global is saved before it is replaced. Files and Log die with the fixture, so
        // TearDown must put the old pointers back or later tests would use destroyed objects.
        PreviousFiles = GFileService;
        GFileService = &Files;
        PreviousLog = GLogOutput;
        GLogOutput = &Log;
        PreviousCycleSeconds = GCycleSeconds;
        // Makes one cycle a nanosecond, so 1,000,000 cycles appear in a report as 1.000000.
        GCycleSeconds = 1e-9;
    }
    void TearDown() override
    {
        GPerfMapNameHook = nullptr;
        GCycleSeconds = PreviousCycleSeconds;
        GLogOutput = PreviousLog;
        GFileService = PreviousFiles;
        // A test may have installed a clock from its own stack, and that object is gone by now, so
        // the pointer to it must not stay behind.
        plat::ResetClock();
        ResetTaskProfilerForTests();
    }

    FScopedTempFolder Folder{"mg_profiler_"};
    FPosixTestFileService Files;
    FLineCollector Log;
    FFileService* PreviousFiles = nullptr;
    FLogOutput* PreviousLog = nullptr;
    double PreviousCycleSeconds = 1.0;
};

} // namespace

TEST(TaskProfilerBits, HighestSetBit)
{
    // Zero has no set bit and gives -1; the other rows reach up to bit 31. Lower bits make no
    // difference: 5 is binary 101 and gives 2, just as 4 does.
    const struct
    {
        uint32_t Value;
        int32_t Bit;
    } Cases[] = {{0, -1}, {1, 0}, {4, 2}, {5, 2}, {255, 7}, {65536, 16}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
    for (const auto& Case : Cases)
        EXPECT_EQ(HighestSetBit(Case.Value), Case.Bit) << Case.Value;
}

TEST_F(TaskProfilerTest, ThreadsRegisteredTwiceKeepTheirListAndGetANewNumber)
{
    EXPECT_EQ(RegisterPerfTaskType(FString(u"ActorTick")), 2);
    // An empty name is accepted and uses up an id of its own. Its lookup gives an empty string,
    // while an unknown id gives null.
    EXPECT_EQ(RegisterPerfTaskType(FString()), 3);
    ASSERT_NE(FindPerfTaskName(3), nullptr);
    EXPECT_TRUE(FindPerfTaskName(3)->IsEmpty());
    EXPECT_EQ(FindPerfTaskName(99), nullptr);

    const uint32_t Me = plat::CurrentThreadId();
    RegisterPerfThread(Me, FString(u"Network Thread"), 2);
    EXPECT_EQ(FindPerfThread(Me)->Number, 2);
    RecordPerfEvent(2, 0, 4, 10, 20);
    // Registering the same thread again replaces its name and affinity and moves its number from 2
    // to 3, but the event recorded before stays. After the next record the list holds two events,
    // starting at 10 and 30.
    RegisterPerfThread(Me, FString(u"Renamed"), 1);
    EXPECT_EQ(FindPerfThread(Me)->Number, 3);
    EXPECT_EQ(FindPerfThread(Me)->Name, u"Renamed");
    EXPECT_EQ(FindPerfThread(Me)->Affinity, 1);
    RecordPerfEvent(2, 0, 4, 30, 40);
    int32_t Count = 0;
    const FPerfEvent* Events = GetPerfEvents(Me, Count);
    ASSERT_EQ(Count, 2);
    EXPECT_EQ(Events[0].Start, 10u);
    EXPECT_EQ(Events[1].End, 40u);
    EXPECT_EQ(Events[1].ThreadId, Me);

    ResetPerfEvents();
    GetPerfEvents(Me, Count);
    EXPECT_EQ(Count, 0);
    EXPECT_NE(FindPerfThread(Me), nullptr); // registrations stay
}

// Threads that were never registered are registered by their first record,
// several at once without harm.
TEST_F(TaskProfilerTest, UnregisteredThreadsAreRegisteredOnTheirFirstRecord)
{
    struct FProbe
    {
        uint32_t Id = 0;
    };
    FProbe Probes[6];
    std::vector<std::unique_ptr<plat::Thread>> Threads;
    for (FProbe& Probe : Probes)
    {
        Threads.push_back(std::make_unique<plat::Thread>());
        // The thread function takes a raw pointer, so the lambda captures nothing and reaches its
        // probe through the argument. Probes is a fixed array, which keeps these addresses valid
        // until the joins.
        ASSERT_TRUE(Threads.back()->Start(
            [](void* Raw)
            {
                static_cast<FProbe*>(Raw)->Id = plat::CurrentThreadId();
                for (int32_t I = 0; I < 100; ++I)
                    RecordPerfEvent(2, 0, 4, uint64_t(I), uint64_t(I + 1));
            },
            &Probe));
    }
    // Joined before anything is read, so the ids and event lists are complete and no longer
    // change.
    for (auto& Thread : Threads)
        Thread->Join();
    for (const FProbe& Probe : Probes)
    {
        int32_t Count = 0;
        GetPerfEvents(Probe.Id, Count);
        // Exactly 100 for each thread means that no record was lost and none ended up in another
        // thread's list.
        EXPECT_EQ(Count, 100);
        ASSERT_NE(FindPerfThread(Probe.Id), nullptr);
        EXPECT_EQ(FindPerfThread(Probe.Id)->Name, u"Unnamed Thread");
    }
}

TEST_F(TaskProfilerTest, CaptureControlCapturesOneFrameAndThenWritesTheReport)
{
    struct FCase
    {
        int32_t Asked;
        int32_t CapturedIteration; // 0: none
    };
    // A request for 3 captures after the third step and a request for 1 after the first. Zero
    // behaves like 5, and a negative request never captures.
    const FCase Cases[] = {{3, 3}, {0, 5}, {1, 1}, {-4, 0}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Asked);
        // Reports of earlier rows are removed, so the file count below speaks for this row alone.
        for (const auto& Old : ReportFiles())
            std::filesystem::remove(Old);
        RecordPerfEvent(2, 0, 4, 1, 2); // left from before the capture
        RequestPerfCapture(Case.Asked);
        for (int32_t Iteration = 1; Iteration <= 8; ++Iteration)
        {
            StepPerfCapture();
            // A capture lasts one step. With 3 asked for, GPerfCapturing is 1 after step 3 only;
            // step 4 turns it off and writes the report, and the later steps add no second file.
            const bool Capturing = Iteration == Case.CapturedIteration;
            EXPECT_EQ(GPerfCapturing, Capturing ? 1 : 0) << Iteration;
            if (Capturing)
            {
                int32_t Count = -1;
                GetPerfEvents(plat::CurrentThreadId(), Count);
                EXPECT_EQ(Count, 0); // emptied when the capture began
            }
            // The row without a capture has 0 here, and every iteration is greater than 0, so
            // without the first test it would expect a file.
            const bool Written = Case.CapturedIteration && Iteration > Case.CapturedIteration;
            EXPECT_EQ(ReportFiles().size(), Written ? 1u : 0u) << Iteration;
        }
    }
    // Idle countdowns do not run away towards an overflow.
    RequestPerfCapture(2);
    for (int32_t I = 0; I < 10; ++I)
        StepPerfCapture();
    EXPECT_EQ(GPerfCaptureCountdown, -2);
    // One more subtraction from the lowest value would overflow, so a step has to leave it alone
    // and start no capture.
    GPerfCaptureCountdown = INT32_MIN;
    StepPerfCapture();
    EXPECT_EQ(GPerfCaptureCountdown, INT32_MIN);
    EXPECT_EQ(GPerfCapturing, 0);
}

TEST_F(TaskProfilerTest, CapturedFrameGivesTheExactReport)
{
    // Declared before the dispatcher and therefore destroyed after it, so the clock still exists
    // while the workers are ending.
    FPerThreadCycleClock Clock(1'700'000'000'000'000'000);
    plat::SetClock(&Clock);
    // The clock picks its base by this id, and a count left over from earlier readings would shift
    // the expected times, so both are set before the first frame.
    ClockGameThread = plat::CurrentThreadId();
    CycleReadings = 0;
    GPerfMapNameHook = ShoreMapName;

    FNoopTask Tick(u"ActorTick");
    FNoopTask Render(u"Rendering");
    FFrameTaskLists Lists;
    Lists.AddTask(0, &Tick, u"ACTORS_TICK");
    Lists.AddTask(1, &Render, u"RENDER");
    // Making the dispatcher registers the three workers, which take the numbers 2 to 4. The game
    // thread is registered in its first timed frame and gets 5. The report prints these numbers as
    // priority and leaves out workers 2 and 3, as they record nothing.
    FTaskDispatcher Dispatcher;
    Dispatcher.RunFrameTasks(&Lists, 4, 0.02f); // not captured

    // Only the frame between the two steps is captured, and the second step writes the report.
    // Each task takes one reading at its start and one at its end: 1001 and 1002 on the game
    // thread, 2001 and 2002 on the worker. The earlier frame must take none, or these values would
    // be higher.
    RequestPerfCapture(1);
    StepPerfCapture();
    Dispatcher.RunFrameTasks(&Lists, 4, 0.02f);
    StepPerfCapture();
    Dispatcher.RunFrameTasks(&Lists, 4, 0.02f); // not captured either

    const uint32_t Game = plat::CurrentThreadId();
    const uint32_t Worker = FTaskDispatcher::GetWorkerThreadId(1);
    ASSERT_EQ(plat::AtomicLoad(Render.RanOn), Worker);
    const std::string G = std::to_string(Game);
    const std::string W = std::to_string(Worker);
    // Double spaces and line ends are part of the comparison. In both sections the worker comes
    // before the game thread, although the game thread runs list 0.
    const std::string Expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<?xml-stylesheet type=\"text/xsl\" href=\"ThreadXMLGantDiagram\\ganttask.xsl\"?>\n"
        "<session>\n"
        "<tasks>\n"
        "       <task id=\"3\" name=\"Rendering\"  parent=\"0\" start=\"2001.000000\"  end=\"2002.000000\"  thread=\"" +
        W +
        "\" threadName=\"Task Worker 1\"  type=\"parallelTick\" typeid=\"4\" />\n"
        "       <task id=\"2\" name=\"ActorTick\"  parent=\"0\" start=\"1001.000000\"  end=\"1002.000000\"  thread=\"" +
        G +
        "\" threadName=\"Game Thread\"  type=\"parallelTick\" typeid=\"4\" />\n"
        "</tasks>\n"
        "<threads>\n"
        "       <thread id=\"" +
        W +
        "\" name=\"Task Worker 1\" priority=\"2\" affinity=\"-1\"/>\n"
        "       <thread id=\"" +
        G +
        "\" name=\"Game Thread\" priority=\"5\" affinity=\"-1\"/>\n"
        "</threads>\n"
        "</session>\n";

    const plat::LocalTime Now = plat::GetLocalTime();
    char Name[128];
    // Month, day, hour and minute are padded to two digits, so 7:09 in the morning gives 07h09.
    std::snprintf(Name, sizeof(Name), "perfstat_Shore_%i%02i%02i-%02ih%02i.xml", Now.Year, Now.Month, Now.Day, Now.Hour,
                  Now.Minute);
    const auto Written = ReportFiles();
    ASSERT_EQ(Written.size(), 1u);
    EXPECT_EQ(Written[0].filename().string(), Name);
    EXPECT_EQ(ReadWholeFile(Written[0]), Expected);
}

TEST_F(TaskProfilerTest, ReportNamesWhatItDoesNotKnowAndEscapesNames)
{
    RegisterPerfThread(plat::CurrentThreadId(), FString(u"Odd \"<&>\" Name"), 7);
    // The arguments are task id, parent, type id, start and end. This record must come out with
    // parent 5, type id 0 and the times 1.000000 and 3.500000, with UNKNOWN in place of the two
    // missing names.
    RecordPerfEvent(99, 5, 0, 1'000'000, 3'500'000); // no such task, no type of that id
    RecordPerfEvent(99, 0, 64, 0, 0);
    const std::string Me = std::to_string(plat::CurrentThreadId());
    FString FileName;
    ASSERT_TRUE(WritePerfStatReport(&FileName));
    // FindText gives the position of the match, so 0 means the name begins with this text. With no
    // map name hook set, the map part is None.
    EXPECT_EQ(FileName.FindText(u"Performance\\perfstat_None_"), 0);
    const auto Written = ReportFiles();
    ASSERT_EQ(Written.size(), 1u);
    const std::string Text = ReadWholeFile(Written[0]);
    // Each special character of the thread name must be replaced exactly once. Escaping the
    // ampersand after the others would damage the entities already put in.
    EXPECT_NE(
        Text.find(
            "       <task id=\"99\" name=\"UNKNOWN\"  parent=\"5\" start=\"1.000000\"  end=\"3.500000\"  thread=\"" +
            Me + "\" threadName=\"Odd &quot;&lt;&amp;&gt;&quot; Name\"  type=\"UNKNOWN\" typeid=\"0\" />\n"),
        std::string::npos)
        << Text;
    EXPECT_NE(Text.find("type=\"UNKNOWN\" typeid=\"64\""), std::string::npos);
    EXPECT_NE(Text.find("       <thread id=\"" + Me +
                        "\" name=\"Odd &quot;&lt;&amp;&gt;&quot; Name\" priority=\"2\" affinity=\"7\"/>\n"),
              std::string::npos);
}

TEST_F(TaskProfilerTest, ThreadsThatRecordedNothingGetNoThreadElement)
{
    // The id need not belong to a real thread. This registration takes number 2, so the game
    // thread gets 3, which is the priority looked for below.
    RegisterPerfThread(12345, FString(u"Idle Thread"), 1);
    RegisterCurrentPerfThread(u"Game Thread");
    RecordPerfEvent(2, 0, 4, 0, 0);
    ASSERT_TRUE(WritePerfStatReport());
    const std::string Text = ReadWholeFile(ReportFiles().at(0));
    EXPECT_EQ(Text.find("Idle Thread"), std::string::npos);
    EXPECT_NE(Text.find("name=\"Game Thread\" priority=\"3\""), std::string::npos);
}

// A missing folder is made; when it cannot be, the report says so and
// nothing is written anywhere.
TEST_F(TaskProfilerTest, MissingReportFolderIsCreatedOrTheFailureReported)
{
    ASSERT_FALSE(std::filesystem::exists("Performance"));
    EXPECT_TRUE(WritePerfStatReport());
    EXPECT_TRUE(std::filesystem::is_directory("Performance"));
    EXPECT_EQ(ReportFiles().size(), 1u);

    std::filesystem::remove_all("Performance");
    // A plain file of the same name makes it impossible to create the folder. The temporary stream
    // is closed at the end of this statement, so the file is in place before the report is tried.
    std::ofstream("Performance") << "a file in the way";
    Log.Lines.clear();
    EXPECT_FALSE(WritePerfStatReport());
    ASSERT_FALSE(Log.Lines.empty());
    EXPECT_NE(Log.Lines.back().find(u"cannot create the folder"), std::u16string::npos);

    std::filesystem::remove("Performance");
    // The name is free again, so the folder can be made and the failure moves on to opening the
    // file, which has its own message.
    Files.FailOpenForWriting = true;
    EXPECT_FALSE(WritePerfStatReport());
    EXPECT_NE(Log.Lines.back().find(u"cannot create the file"), std::u16string::npos);

    Files.FailOpenForWriting = false;
    // Now the file opens, but ten bytes are less than the first line of the report, so a write
    // that stops halfway must count as a failure too.
    Files.FailWritesAfterBytes = 10;
    EXPECT_FALSE(WritePerfStatReport());
    EXPECT_NE(Log.Lines.back().find(u"writing the file failed"), std::u16string::npos);

    // Without a file service the call returns false and does not follow the null pointer. TearDown
    // puts the earlier service back.
    GFileService = nullptr;
    EXPECT_FALSE(WritePerfStatReport());
}

TEST_F(TaskProfilerTest, MapNamesCannotLeaveTheReportFolder)
{
    GPerfMapNameHook = [] { return FString(u"..\\..\\evil/map:1"); };
    FString FileName;
    ASSERT_TRUE(WritePerfStatReport(&FileName));
    // Backslashes, the slash and the colon each turn into an underscore, while the dots stay. With
    // no separator left, the dots are just part of a file name, and the single report lands in the
    // Performance folder.
    EXPECT_EQ(FileName.FindText(u"Performance\\perfstat_.._.._evil_map_1_"), 0);
    EXPECT_EQ(ReportFiles().size(), 1u);
}
