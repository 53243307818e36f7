/*
 * Runs frames of up to four task lists through the dispatcher and checks on which thread each task
 * ran, how often, and what a failure does to the frame. A probe task notes its thread, delta and
 * run count and then calls a body given by the test, so a test can block, throw, add entries or
 * ask for another frame from inside a run. List 0 is expected on the calling thread and lists 1 to
 * 3 on workers. The workers are shared by all dispatchers, so the fixture builds its dispatcher
 * after resetting the profiler and destroys it before resetting again.
 */
#include "core/TaskDispatcher.h"
#include "core/TaskProfiler.h"
#include "core/WorkerThread.h"
#include "platform/win32/Atomics.h"
#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace
{

// Bounds the event waits, so that a broken hand-over between threads ends in a failed expectation
// and not in a hung test run.
constexpr uint32_t TestTimeoutMs = 20000;

// A task whose run is a test's function; it notes the thread and the delta.
class FProbeTask final : public FPerfTaskType
{
public:
    // Constructing a task is what gives it its id, so the order in which a test declares its
    // probes decides their ids. Without a body, a run only takes notes.
    explicit FProbeTask(const char16_t* Name, std::function<void(float)> InBody = {})
        : FPerfTaskType(Name), Body(std::move(InBody))
    {
    }
    void Run(float DeltaSeconds) override
    {
        plat::AtomicStore(LastThread, plat::CurrentThreadId());
        // A plain write is enough: the tests read it only after RunFrameTasks has returned, and by
        // then the worker has finished its list.
        LastDelta = DeltaSeconds;
        // Counted before the body is called, so a run that throws still counts, and a body that
        // reads Runs in its first run sees 1.
        plat::AtomicIncrement(Runs);
        if (Body)
            Body(DeltaSeconds);
    }

    std::function<void(float)> Body;
    uint32_t LastThread = 0;
    float LastDelta = 0.0f;
    int32_t Runs = 0;
};

class TaskDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the dispatcher is built, because making the workers registers them
        // with the profiler.
        ResetTaskProfilerForTests();
        Dispatcher = std::make_unique<FTaskDispatcher>();
    }
    void TearDown() override
    {
        // The end of the last dispatcher ends the workers, so none of them is still running when
        // the profiler is reset below.
        Dispatcher.reset();
        GThreadCreationFault = nullptr;
        ResetTaskProfilerForTests();
    }

    std::unique_ptr<FTaskDispatcher> Dispatcher;
    FFrameTaskLists Lists;
};

} // namespace

// List indices run from 0 to 3 and the task must not be null. A refused call returns false and
// adds nothing, which is why list 2 is still empty after the null task.
TEST_F(TaskDispatcherTest, AddTaskFillsTheNamedList)
{
    FProbeTask Tick(u"ActorTick");
    FProbeTask Render(u"Rendering");
    EXPECT_TRUE(Lists.AddTask(0, &Tick, u"ACTORS_TICK"));
    EXPECT_TRUE(Lists.AddTask(1, &Render, u"RENDER"));
    EXPECT_FALSE(Lists.AddTask(4, &Tick, u"X"));
    EXPECT_FALSE(Lists.AddTask(-1, &Tick, u"X"));
    EXPECT_FALSE(Lists.AddTask(2, nullptr, u"X"));
    ASSERT_EQ(Lists.Lists[0].Num(), 1);
    ASSERT_EQ(Lists.Lists[1].Num(), 1);
    EXPECT_EQ(Lists.Lists[2].Num(), 0);
    // The entry holds the address of the task, not a copy, so a task must outlive every frame that
    // runs its list.
    EXPECT_EQ(Lists.Lists[1][0].Task, &Render);
    EXPECT_EQ(Lists.Lists[1][0].ListIndex, 1);
    EXPECT_EQ(std::u16string(Lists.Lists[1][0].Label), u"RENDER");
    // Task names get ids from 2 on, in construction order.
    EXPECT_EQ(Tick.TaskId, 2);
    EXPECT_EQ(Render.TaskId, 3);
    ASSERT_NE(FindPerfTaskName(Render.TaskId), nullptr);
    EXPECT_EQ(*FindPerfTaskName(Render.TaskId), u"Rendering");
}

// List 1 runs on its worker while list 0 runs here, and the frame returns
// only once the worker is done.
TEST_F(TaskDispatcherTest, ListZeroRunsOnTheCallerWhileListOneRunsOnAWorker)
{
    // The two events prove the overlap: list 0 waits until list 1 has started, and list 1 waits
    // until list 0 is about to finish. If list 0 had to finish before the worker began, its wait
    // would time out and SawWorker would be false.
    plat::Event WorkerStarted(true);
    plat::Event CallerFinishing(true);
    int32_t WorkerFinished = 0;
    bool SawWorker = false;

    FProbeTask Tick(u"ActorTick",
                    [&](float)
                    {
                        // Both lists are under way at the same time.
                        SawWorker = WorkerStarted.Wait(TestTimeoutMs);
                        // Set even after a timed-out wait, so the worker is released either way.
                        CallerFinishing.Set();
                    });
    FProbeTask Render(u"Rendering",
                      [&](float)
                      {
                          WorkerStarted.Set();
                          // Finishes only after list 0 is done: the frame must wait for it.
                          CallerFinishing.Wait(TestTimeoutMs);
                          plat::AtomicStore(WorkerFinished, 1);
                      });
    Lists.AddTask(0, &Tick, u"ACTORS_TICK");
    Lists.AddTask(1, &Render, u"RENDER");

    Dispatcher->RunFrameTasks(&Lists, 4, 0.25f);

    EXPECT_TRUE(SawWorker);
    EXPECT_EQ(plat::AtomicLoad(WorkerFinished), 1);
    EXPECT_EQ(Tick.LastThread, plat::CurrentThreadId());
    EXPECT_EQ(plat::AtomicLoad(Render.LastThread), FTaskDispatcher::GetWorkerThreadId(1));
    EXPECT_NE(Render.LastThread, plat::CurrentThreadId());
    EXPECT_FLOAT_EQ(Tick.LastDelta, 0.25f);
    EXPECT_FLOAT_EQ(Render.LastDelta, 0.25f);
}

TEST_F(TaskDispatcherTest, EachWorkerListRunsOnItsOwnWorker)
{
    struct FCase
    {
        bool UseList[4];
    };
    const FCase Cases[] = {
        {{true, false, false, false}}, // only list 0: nothing to wait for
        {{false, true, false, true}},  // lists 1 and 3: two workers
        {{true, true, true, true}},
        {{false, false, false, false}},
    };
    for (const FCase& Case : Cases)
    {
        // Lists and tasks are new for each row while the dispatcher stays, so each later row also
        // checks that the frame before it left the workers ready for more.
        FFrameTaskLists Frame;
        FProbeTask Tasks[4] = {FProbeTask(u"T0"), FProbeTask(u"T1"), FProbeTask(u"T2"), FProbeTask(u"T3")};
        for (int32_t L = 0; L < 4; ++L)
            if (Case.UseList[L])
                Frame.AddTask(L, &Tasks[L], u"L");
        Dispatcher->RunFrameTasks(&Frame, 4, 0.016f);
        for (int32_t L = 0; L < 4; ++L)
        {
            SCOPED_TRACE(L);
            EXPECT_EQ(plat::AtomicLoad(Tasks[L].Runs), Case.UseList[L] ? 1 : 0);
            if (!Case.UseList[L])
                continue;
            // List 0 has no worker and is compared with the caller's id. Unused lists were skipped
            // above, as their LastThread is still 0.
            const uint32_t Expected = L == 0 ? plat::CurrentThreadId() : FTaskDispatcher::GetWorkerThreadId(L);
            EXPECT_EQ(plat::AtomicLoad(Tasks[L].LastThread), Expected);
        }
    }
}

TEST_F(TaskDispatcherTest, ManyFramesRunEveryListOncePerFrame)
{
    FProbeTask Tasks[4] = {FProbeTask(u"T0"), FProbeTask(u"T1"), FProbeTask(u"T2"), FProbeTask(u"T3")};
    FProbeTask Extra(u"Extra");
    for (int32_t L = 0; L < 4; ++L)
        Lists.AddTask(L, &Tasks[L], u"L");
    // Gives list 2 a second entry, so that worker 2 has to get through two tasks in one frame.
    Lists.AddTask(2, &Extra, u"L");
    // Every third frame only workers 2 and 3 have work.
    FFrameTaskLists Sparse;
    Sparse.AddTask(2, &Tasks[2], u"L");
    Sparse.AddTask(3, &Tasks[3], u"L");
    constexpr int32_t Frames = 3000;
    int32_t SparseFrames = 0;
    for (int32_t F = 0; F < Frames; ++F)
    {
        const bool UseSparse = F % 3 == 2;
        SparseFrames += UseSparse ? 1 : 0;
        Dispatcher->RunFrameTasks(UseSparse ? &Sparse : &Lists, 4, 0.01f);
    }
    // F % 3 == 2 holds for F = 2, 5, up to 2999, which makes 1000 sparse frames. Lists 0 and 1 and
    // Extra therefore run 2000 times, while tasks 2 and 3 are in both sets and run 3000 times. A
    // frame that skipped or repeated a worker's list would change these counts.
    EXPECT_EQ(plat::AtomicLoad(Tasks[0].Runs), Frames - SparseFrames);
    EXPECT_EQ(plat::AtomicLoad(Tasks[1].Runs), Frames - SparseFrames);
    EXPECT_EQ(plat::AtomicLoad(Tasks[2].Runs), Frames);
    EXPECT_EQ(plat::AtomicLoad(Tasks[3].Runs), Frames);
    EXPECT_EQ(plat::AtomicLoad(Extra.Runs), Frames - SparseFrames);
}

TEST_F(TaskDispatcherTest, EntriesAddedDuringAFrameWaitForTheNextOne)
{
    FProbeTask Late(u"Late");
    FProbeTask Adder(u"Adder",
                     [&](float)
                     {
                         // True in the first run only, as the probe counts the run before it calls
                         // this body. Otherwise each frame would add Late once more.
                         if (plat::AtomicLoad(Adder.Runs) == 1)
                             Lists.AddTask(0, &Late, u"L");
                     });
    Lists.AddTask(0, &Adder, u"L");
    // Late joins list 0 while that list is being run, so the frame must stop at the entries it
    // began with.
    Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    EXPECT_EQ(Late.Runs, 0);
    Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    EXPECT_EQ(Late.Runs, 1);
}

TEST_F(TaskDispatcherTest, TimedFramesRecordEveryRunOnItsThread)
{
    FProbeTask Tick(u"ActorTick");
    FProbeTask Render(u"Rendering");
    Lists.AddTask(0, &Tick, u"ACTORS_TICK");
    Lists.AddTask(1, &Render, u"RENDER");
    const uint32_t Worker = FTaskDispatcher::GetWorkerThreadId(1);
    const uint32_t Caller = plat::CurrentThreadId();

    GPerfCapturing = 0;
    Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    int32_t Count = 0;
    GetPerfEvents(Caller, Count);
    EXPECT_EQ(Count, 0);
    GetPerfEvents(Worker, Count);
    EXPECT_EQ(Count, 0);

    GPerfCapturing = 1;
    Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    // Switched off before the events are read, so the counts below belong to this single frame.
    // Events are kept per thread, hence one for the caller and one for the worker.
    GPerfCapturing = 0;
    const FPerfEvent* Events = GetPerfEvents(Caller, Count);
    ASSERT_EQ(Count, 1);
    EXPECT_EQ(Events[0].TaskId, Tick.TaskId);
    EXPECT_EQ(Events[0].Parent, 0);
    EXPECT_EQ(Events[0].TypeId, 4);
    EXPECT_EQ(Events[0].ThreadId, Caller);
    // Equality is allowed, because a very short run can begin and end on the same clock reading.
    EXPECT_LE(Events[0].Start, Events[0].End);
    Events = GetPerfEvents(Worker, Count);
    ASSERT_EQ(Count, 1);
    EXPECT_EQ(Events[0].TaskId, Render.TaskId);
    EXPECT_EQ(Events[0].ThreadId, Worker);

    // The workers were registered by name when they were made, the game
    // thread on its first timed frame.
    ASSERT_NE(FindPerfThread(Worker), nullptr);
    EXPECT_EQ(FindPerfThread(Worker)->Name, u"Task Worker 1");
    ASSERT_NE(FindPerfThread(Caller), nullptr);
    EXPECT_EQ(FindPerfThread(Caller)->Name, u"Game Thread");
}

TEST_F(TaskDispatcherTest, WorkersAreSharedByDispatchersAndEndWithTheLast)
{
    EXPECT_EQ(FTaskDispatcher::CountRunningWorkers(), 3);
    const uint32_t First = FTaskDispatcher::GetWorkerThreadId(1);
    {
        FTaskDispatcher Second;
        // The second dispatcher finds the three workers running and uses them; it starts none of
        // its own.
        EXPECT_EQ(FTaskDispatcher::CountRunningWorkers(), 3);
        EXPECT_EQ(FTaskDispatcher::GetWorkerThreadId(1), First);
        FProbeTask Render(u"Rendering");
        Lists.AddTask(1, &Render, u"RENDER");
        Second.RunFrameTasks(&Lists, 4, 0.0f);
        EXPECT_EQ(plat::AtomicLoad(Render.LastThread), First);
        // Render goes out of scope here while Lists lives on in the fixture, so its entry has to
        // go or a later frame would follow a dangling pointer.
        Lists.Lists[1].Empty();
    }
    EXPECT_EQ(FTaskDispatcher::CountRunningWorkers(), 3);
    // This is the last dispatcher, so the workers end with it and the id lookup answers 0.
    Dispatcher.reset();
    EXPECT_EQ(FTaskDispatcher::CountRunningWorkers(), 0);
    EXPECT_EQ(FTaskDispatcher::GetWorkerThreadId(1), 0u);

    // A new dispatcher brings new workers.
    Dispatcher = std::make_unique<FTaskDispatcher>();
    EXPECT_EQ(FTaskDispatcher::CountRunningWorkers(), 3);
    EXPECT_NE(FTaskDispatcher::GetWorkerThreadId(1), First);
}

// Without a worker its list would wait for ever; it runs on the caller.
TEST_F(TaskDispatcherTest, ListsOfWorkersThatCouldNotBeCreatedRunOnTheCaller)
{
    // The fixture's dispatcher has to go first: while it lives, a new one would share its workers
    // and create no threads, and the hook would never be asked.
    Dispatcher.reset();
    // Returning true makes the creation of the thread with that name fail. Only one name matches,
    // so workers 1 and 3 are still made and the count is 2.
    GThreadCreationFault = [](const char16_t* Name) { return Name && std::u16string(Name) == u"Task Worker 2"; };
    Dispatcher = std::make_unique<FTaskDispatcher>();
    GThreadCreationFault = nullptr;
    EXPECT_EQ(FTaskDispatcher::CountRunningWorkers(), 2);
    EXPECT_EQ(FTaskDispatcher::GetWorkerThreadId(2), 0u);

    FProbeTask Tasks[4] = {FProbeTask(u"T0"), FProbeTask(u"T1"), FProbeTask(u"T2"), FProbeTask(u"T3")};
    for (int32_t L = 0; L < 4; ++L)
        Lists.AddTask(L, &Tasks[L], u"L");
    for (int32_t F = 0; F < 10; ++F)
        Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    for (int32_t L = 0; L < 4; ++L)
        EXPECT_EQ(plat::AtomicLoad(Tasks[L].Runs), 10);
    // Needs no atomic load, since this task ran on the thread that reads it.
    EXPECT_EQ(Tasks[2].LastThread, plat::CurrentThreadId());
    EXPECT_EQ(plat::AtomicLoad(Tasks[1].LastThread), FTaskDispatcher::GetWorkerThreadId(1));
}

TEST_F(TaskDispatcherTest, ATaskThatThrowsOnAWorkerLeavesTheFrameOnTheCaller)
{
    // Captured by reference, so the same entry can fail in one frame and succeed in the next two.
    bool Throw = true;
    FProbeTask Failing(u"Failing",
                       [&](float)
                       {
                           if (Throw)
                               throw std::runtime_error("task failed");
                       });
    FProbeTask Tick(u"Tick");
    Lists.AddTask(0, &Tick, u"L");
    Lists.AddTask(3, &Failing, u"L");
    // The exception is thrown on worker 3 and has to be handed over to the caller; if it escaped
    // the worker's thread function, it would end the process.
    EXPECT_THROW(Dispatcher->RunFrameTasks(&Lists, 4, 0.0f), std::runtime_error);
    EXPECT_EQ(Tick.Runs, 1);

    // The worker carries on and the next frames are whole.
    Throw = false;
    Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    // Three frames give three runs, the failed one included.
    EXPECT_EQ(plat::AtomicLoad(Failing.Runs), 3);
    EXPECT_EQ(Tick.Runs, 3);
}

TEST_F(TaskDispatcherTest, ATaskThatThrowsOnTheCallerStillWaitsForTheWorkers)
{
    int32_t WorkerDone = 0;
    FProbeTask Failing(u"Failing", [](float) { throw std::runtime_error("tick failed"); });
    FProbeTask Render(u"Rendering", [&](float) { plat::AtomicStore(WorkerDone, 1); });
    Lists.AddTask(0, &Failing, u"L");
    Lists.AddTask(1, &Render, u"L");
    // List 0 fails at once, perhaps while Render is still running. The exception must be held back
    // until the worker is done, because Render and WorkerDone live on this stack and an early exit
    // could leave the worker writing to variables that are gone.
    EXPECT_THROW(Dispatcher->RunFrameTasks(&Lists, 4, 0.0f), std::runtime_error);
    EXPECT_EQ(plat::AtomicLoad(WorkerDone), 1);
    Lists.Lists[0].Empty();
    Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    EXPECT_EQ(plat::AtomicLoad(Render.Runs), 2);
}

TEST_F(TaskDispatcherTest, AFrameAskedForFromInsideAFrameTaskIsRefused)
{
    FFrameTaskLists Inner;
    FProbeTask InnerTask(u"Inner");
    Inner.AddTask(0, &InnerTask, u"L");
    // The inner call comes while the outer frame is still in progress. It returns without running
    // anything and without throwing, as an exception would come out of the outer frame and fail
    // the test.
    FProbeTask Outer(u"Outer", [&](float) { Dispatcher->RunFrameTasks(&Inner, 4, 0.0f); });
    Lists.AddTask(0, &Outer, u"L");
    Dispatcher->RunFrameTasks(&Lists, 4, 0.0f);
    EXPECT_EQ(Outer.Runs, 1);
    EXPECT_EQ(InnerTask.Runs, 0);
    // The same lists run once no frame is under way, so it was the nesting that was refused and
    // not the lists.
    Dispatcher->RunFrameTasks(&Inner, 4, 0.0f);
    EXPECT_EQ(InnerTask.Runs, 1);
    Dispatcher->RunFrameTasks(nullptr, 4, 0.0f); // nothing to run
}
