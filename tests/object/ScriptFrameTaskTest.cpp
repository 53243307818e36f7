// State code in the frame: an object's state code runs inside the world
// update task of list 0 on the game thread while a list 1 task runs on a
// dispatcher worker, its latent waits driven by the frames' deltas; a task
// profiler capture of one of those frames writes its report.

#include "ScriptTestSupport.h"

#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "core/PosixTestFileService.h"
#include "core/TaskDispatcher.h"
#include "core/TaskProfiler.h"
#include "object/objects/ObjectNames.h"
#include "platform/win32/Atomics.h"
#include "platform/win32/Threads.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ScriptAsm;

namespace
{
// The world update: runs the state code of one object.
class FStateCodeTask final : public FPerfTaskType
{
public:
    explicit FStateCodeTask(UObject* InObject) : FPerfTaskType(u"ActorTick"), Object(InObject) {}
    void Run(float DeltaSeconds) override
    {
        RanOn = plat::CurrentThreadId();
        ExecuteStateCode(Object, DeltaSeconds);
    }
    UObject* Object;
    uint32_t RanOn = 0;
};

// The viewports' work: touches nothing of the object system.
class FRenderTask final : public FPerfTaskType
{
public:
    FRenderTask() : FPerfTaskType(u"Rendering") {}
    void Run(float) override
    {
        plat::AtomicStore(RanOn, plat::CurrentThreadId());
        plat::AtomicStore(Runs, plat::AtomicLoad(Runs) + 1);
    }
    uint32_t RanOn = 0;
    int32_t Runs = 0;
};

class FQuietLog final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
};

class ScriptFrameTaskTest : public ScriptMachineTest
{
protected:
    void SetUp() override
    {
        ScriptMachineTest::SetUp();
        ResetTaskProfilerForTests();
        PreviousFiles = GFileService;
        GFileService = &Files;
        PreviousLog = GLogOutput;
        GLogOutput = &Log;
        PreviousCycleSeconds = GCycleSeconds;
        GCycleSeconds = 1e-9;
    }
    void TearDown() override
    {
        GCycleSeconds = PreviousCycleSeconds;
        GLogOutput = PreviousLog;
        GFileService = PreviousFiles;
        ResetTaskProfilerForTests();
        ScriptMachineTest::TearDown();
    }

    // A sentry in state Watch: Begin: Steps += 1; Sleep(1.0); goto 'Begin';
    UScriptTestObject* NewSentry()
    {
        FScriptClassBuilder B(Package, u"Sentry", UScriptTestObject::StaticClass());
        Steps = B.Member<UIntProperty>(u"Steps");
        B.NativeFunction(u"Sleep", SleepNativeIndex).Param<UFloatProperty>(u"Seconds");
        UState* Watch = B.State(u"Watch");
        UClass* Class = B.Finish();
        FScriptAssembler Code;
        const auto Begin = Code.NewLabel();
        Code.Bind(Begin).Operator(EOperator::AddEqual_IntInt).Instance(Steps).IntOne().End();
        Code.Native(SleepNativeIndex).FloatConst(1.0f).End();
        Code.GotoLabel().NameConst(FName(NAME_Begin));
        Watch->LabelTablePos = uint16_t(Code.LabelTable({{FName(NAME_Begin), Begin}}));
        Code.InstallInto(Watch);

        auto* Sentry = static_cast<UScriptTestObject*>(NewObject(Class, u"Sentry0"));
        Sentry->CreateStateFrame();
        EXPECT_EQ(Sentry->EnterStateAtLabel(FName(u"Watch"), FName(), 0), 1);
        return Sentry;
    }
    static std::vector<std::filesystem::path> ReportFiles()
    {
        std::vector<std::filesystem::path> Found;
        std::error_code Error;
        for (const auto& Entry : std::filesystem::directory_iterator("Performance", Error))
            Found.push_back(Entry.path());
        return Found;
    }

    FScopedTempFolder Folder{"mg_script_frame_"};
    FPosixTestFileService Files;
    FQuietLog Log;
    FFileService* PreviousFiles = nullptr;
    FLogOutput* PreviousLog = nullptr;
    double PreviousCycleSeconds = 1.0;
    UIntProperty* Steps = nullptr;
};
} // namespace

TEST_F(ScriptFrameTaskTest, StateCodeRunsInTheWorldUpdateWhileAWorkerRendersAndACaptureIsWritten)
{
    UScriptTestObject* Sentry = NewSentry();
    FStateCodeTask Tick(Sentry);
    FRenderTask Render;
    FFrameTaskLists Lists;
    ASSERT_TRUE(Lists.AddTask(0, &Tick, u"ACTORS_TICK"));
    ASSERT_TRUE(Lists.AddTask(1, &Render, u"RENDER"));
    FTaskDispatcher Dispatcher;

    // Five frames of half a second; the second one is captured.
    std::vector<int32_t> StepsAfterFrame;
    RequestPerfCapture(2);
    for (int32_t Frame = 1; Frame <= 5; ++Frame)
    {
        StepPerfCapture();
        Dispatcher.RunFrameTasks(&Lists, 4, 0.5f);
        StepsAfterFrame.push_back(MemberOf<int32_t>(Sentry, Steps));
    }
    // One step, a wait of two frames, the next step, ...
    EXPECT_EQ(StepsAfterFrame, (std::vector<int32_t>{1, 1, 2, 2, 3}));
    EXPECT_EQ(Sentry->LatentPolls, 4);
    EXPECT_EQ(Sentry->StateFrame->PendingLatentNative, SleepNativeIndex);
    EXPECT_TRUE(Reports().empty());

    const uint32_t Game = plat::CurrentThreadId();
    const uint32_t Worker = FTaskDispatcher::GetWorkerThreadId(1);
    EXPECT_EQ(Tick.RanOn, Game);
    EXPECT_EQ(plat::AtomicLoad(Render.RanOn), Worker);
    EXPECT_NE(Worker, Game);
    EXPECT_EQ(plat::AtomicLoad(Render.Runs), 5);

    // The report of the captured frame: both tasks, each on its thread.
    const auto Written = ReportFiles();
    ASSERT_EQ(Written.size(), 1u);
    EXPECT_EQ(Written[0].filename().string().rfind("perfstat_None_", 0), 0u);
    std::ifstream In(Written[0], std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    const std::string Report = Text.str();
    const std::string G = std::to_string(Game);
    const std::string W = std::to_string(Worker);
    EXPECT_NE(Report.find("name=\"ActorTick\"  parent=\"0\""), std::string::npos) << Report;
    EXPECT_NE(Report.find("thread=\"" + G + "\" threadName=\"Game Thread\""), std::string::npos) << Report;
    EXPECT_NE(Report.find("name=\"Rendering\"  parent=\"0\""), std::string::npos) << Report;
    EXPECT_NE(Report.find("thread=\"" + W + "\" threadName=\"Task Worker 1\""), std::string::npos) << Report;
}
