#include "core/WorkerThread.h"
#include "core/TaskProfiler.h"
#include "platform/win32/Atomics.h"
#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace
{

constexpr uint32_t TestTimeoutMs = 20000;

// A body that loops until asked to stop, touching state of its own class on
// every pass (a heap block, so ASan sees any use after it was freed).
class FPollingWorker : public FWorkerThread
{
public:
    explicit FPollingWorker(const char16_t* InName = nullptr, int32_t InAffinity = -1)
        : Name(InName), Affinity(InAffinity), Passes(std::make_unique<int64_t>(0))
    {
    }
    ~FPollingWorker()
    {
        // The wrapper has stopped the thread before this derived state goes.
        StillRunningAtDestruction = IsRunning();
        if (RunningFlagOut)
            *RunningFlagOut = StillRunningAtDestruction;
    }

    void Run() override
    {
        SeenThreadId = plat::CurrentThreadId();
        Started.Set();
        while (!IsStopRequested())
        {
            ++*Passes;
            plat::YieldThread();
        }
        plat::AtomicIncrement(RunsCompleted);
    }
    int32_t GetStackSize() override { return 65536; }
    int32_t GetAffinity() override { return Affinity; }
    const char16_t* GetThreadName() override { return Name; }

    const char16_t* Name;
    int32_t Affinity;
    std::unique_ptr<int64_t> Passes;
    plat::Event Started{false};
    uint32_t SeenThreadId = 0;
    int32_t RunsCompleted = 0;
    bool StillRunningAtDestruction = false;
    bool* RunningFlagOut = nullptr;
};

// A body that ends by itself after one pass.
class FOneShotWorker : public FWorkerThread
{
public:
    void Run() override { plat::AtomicIncrement(Runs); }
    int32_t GetStackSize() override { return 0; }
    int32_t Runs = 0;
};

// Sleeps on its own semaphore between passes, like the physics thread: only
// its own StopAndWait, which wakes it, can end it.
class FSleepingWorker : public FWorkerThread
{
public:
    bool StopAndWait(bool RequestStopFlag) override
    {
        RequestStop();
        Wake.Release();
        return FWorkerThread::StopAndWait(RequestStopFlag);
    }
    void Run() override
    {
        for (;;)
        {
            Wake.Wait();
            if (IsStopRequested())
                return;
            plat::AtomicIncrement(Steps);
            StepDone.Release();
        }
    }
    int32_t GetStackSize() override { return 0; }

    plat::Semaphore Wake{0, 1};
    plat::Semaphore StepDone{0, 1};
    int32_t Steps = 0;
};

// A body that tries to wait for its own end.
class FSelfStoppingWorker : public FWorkerThread
{
public:
    void Run() override { SelfStop = StopAndWait(true) ? 1 : 0; }
    int32_t GetStackSize() override { return 0; }
    int32_t SelfStop = -1;
};

class WorkerThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetTaskProfilerForTests(); }
    void TearDown() override
    {
        GThreadCreationFault = nullptr;
        ResetTaskProfilerForTests();
    }
};

} // namespace

// Only the wrapper, which stops the thread before the derived state goes, can
// be built; nothing can destroy a worker through its base.
static_assert(std::is_abstract_v<FPollingWorker>);
static_assert(!std::is_abstract_v<TWorkerThread<FPollingWorker>>);
static_assert(!std::is_destructible_v<FWorkerThread>);
static_assert(!std::is_copy_constructible_v<TWorkerThread<FPollingWorker>>);

TEST_F(WorkerThreadTest, StartsStopsAndRestarts)
{
    TWorkerThread<FPollingWorker> Worker;
    EXPECT_FALSE(Worker.IsRunning());
    EXPECT_EQ(Worker.GetThreadId(), 0u);
    EXPECT_FALSE(Worker.StopAndWait(true)); // nothing runs

    for (int Round = 1; Round <= 3; ++Round)
    {
        ASSERT_TRUE(Worker.Start());
        EXPECT_FALSE(Worker.Start()); // already running
        ASSERT_TRUE(Worker.Started.Wait(TestTimeoutMs));
        EXPECT_TRUE(Worker.IsRunning());
        EXPECT_EQ(Worker.GetThreadId(), Worker.SeenThreadId);
        EXPECT_NE(Worker.SeenThreadId, plat::CurrentThreadId());

        EXPECT_TRUE(Worker.StopAndWait(true));
        EXPECT_FALSE(Worker.IsRunning());
        EXPECT_EQ(Worker.GetThreadId(), 0u);
        EXPECT_EQ(plat::AtomicLoad(Worker.RunsCompleted), Round);
        EXPECT_FALSE(Worker.StopAndWait(true));
        Worker.Started.Reset();
    }
}

TEST_F(WorkerThreadTest, StopRightAfterStartWaitsForTheBodyAndAllowsARestart)
{
    TWorkerThread<FPollingWorker> Worker;
    for (int Round = 1; Round <= 50; ++Round)
    {
        ASSERT_TRUE(Worker.Start());
        ASSERT_TRUE(Worker.StopAndWait(true)); // possibly before the thread was scheduled
        EXPECT_FALSE(Worker.IsRunning());
        EXPECT_EQ(plat::AtomicLoad(Worker.RunsCompleted), Round);
    }
}

TEST_F(WorkerThreadTest, BodyThatEndsByItselfLeavesTheObjectNotRunning)
{
    TWorkerThread<FOneShotWorker> Worker;
    ASSERT_TRUE(Worker.Start());
    // Without a stop request this only waits for the body to end.
    EXPECT_TRUE(Worker.StopAndWait(false) || !Worker.IsRunning());
    EXPECT_FALSE(Worker.IsRunning());
    EXPECT_FALSE(Worker.StopAndWait(true));
    EXPECT_EQ(plat::AtomicLoad(Worker.Runs), 1);

    ASSERT_TRUE(Worker.Start());
    Worker.StopAndWait(false);
    EXPECT_EQ(plat::AtomicLoad(Worker.Runs), 2);
}

TEST_F(WorkerThreadTest, DestroyingARunningWorkerStopsItBeforeItsStateIsFreed)
{
    bool RunningWhenDerivedStateWent = true;
    {
        auto Worker = std::make_unique<TWorkerThread<FPollingWorker>>();
        Worker->RunningFlagOut = &RunningWhenDerivedStateWent;
        ASSERT_TRUE(Worker->Start());
        ASSERT_TRUE(Worker->Started.Wait(TestTimeoutMs));
        // The body writes through Passes on every pass until it is stopped.
    }
    EXPECT_FALSE(RunningWhenDerivedStateWent);
}

TEST_F(WorkerThreadTest, DestructionUsesTheDerivedStopThatWakesTheBody)
{
    auto Worker = std::make_unique<TWorkerThread<FSleepingWorker>>();
    ASSERT_TRUE(Worker->Start());
    Worker->Wake.Release();
    ASSERT_TRUE(Worker->StepDone.Wait(TestTimeoutMs));
    EXPECT_EQ(plat::AtomicLoad(Worker->Steps), 1);
    Worker.reset(); // would never return if the body were left asleep
    SUCCEED();
}

TEST_F(WorkerThreadTest, FailedThreadCreationIsReported)
{
    GThreadCreationFault = [](const char16_t*) { return true; };
    TWorkerThread<FPollingWorker> Worker(u"Network Thread", 2);
    EXPECT_FALSE(Worker.Start());
    EXPECT_FALSE(Worker.IsRunning());
    EXPECT_EQ(Worker.GetThreadId(), 0u);
    EXPECT_FALSE(Worker.StopAndWait(true));

    // Once the system has room again the same object starts.
    GThreadCreationFault = nullptr;
    ASSERT_TRUE(Worker.Start());
    ASSERT_TRUE(Worker.Started.Wait(TestTimeoutMs));
    EXPECT_TRUE(Worker.StopAndWait(true));
}

TEST_F(WorkerThreadTest, NamedThreadsAreRegisteredWithTheProfiler)
{
    TWorkerThread<FPollingWorker> Named(u"AI Thinking Thread", 3);
    TWorkerThread<FPollingWorker> Unnamed;
    ASSERT_TRUE(Named.Start());
    ASSERT_TRUE(Unnamed.Start());
    ASSERT_TRUE(Named.Started.Wait(TestTimeoutMs));
    ASSERT_TRUE(Unnamed.Started.Wait(TestTimeoutMs));

    const FPerfThreadInfo* Info = FindPerfThread(Named.GetThreadId());
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->Name, u"AI Thinking Thread");
    EXPECT_EQ(Info->Affinity, 3);
    EXPECT_EQ(Info->Number, 2);
    EXPECT_EQ(FindPerfThread(Unnamed.GetThreadId()), nullptr);

    Named.StopAndWait(true);
    Unnamed.StopAndWait(true);
}

TEST_F(WorkerThreadTest, BodyCannotWaitForItsOwnEnd)
{
    TWorkerThread<FSelfStoppingWorker> Worker;
    ASSERT_TRUE(Worker.Start());
    Worker.StopAndWait(false);
    EXPECT_EQ(Worker.SelfStop, 0);
    EXPECT_FALSE(Worker.IsRunning());
}
