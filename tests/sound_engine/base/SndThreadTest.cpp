/*
 * Exercises the sound lock and the tool lock with real threads: recursion, ownership at creation,
 * behaviour after the stop, the mixer's wait on lock or event, the recorded owner and mutual
 * exclusion. FSide runs a lambda on a second thread and joins it on destruction, while the test
 * thread follows its progress through atomics or events. Initialisation leaves both locks owned by
 * the calling thread, so they have to be released before another thread can enter.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndThread.h"

#include "platform/win32/Threads.h"
#include "platform/win32/WaitObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace
{

// Runs a procedure on a thread of its own.
class FSide
{
public:
    // The thread entry takes only a void pointer, so the body's type is hidden behind FRunBase.
    // The body itself is copied to the heap, but what a lambda captures by reference must outlive
    // this object.
    template <class Body>
    explicit FSide(Body InBody) : Run(new FRun<Body>(InBody))
    {
        Thread.Start([](void* Argument) { static_cast<FRunBase*>(Argument)->Go(); }, Run);
    }
    // The join has to precede the delete because the thread uses Run until it ends. After an
    // explicit Join() this is a second join, which the tests rely on being accepted.
    ~FSide()
    {
        Thread.Join();
        delete Run;
    }
    void Join() { Thread.Join(); }

private:
    struct FRunBase
    {
        virtual ~FRunBase() = default;
        virtual void Go() = 0;
    };
    template <class Body>
    struct FRun final : FRunBase
    {
        explicit FRun(Body InBody) : Work(InBody) {}
        void Go() override { Work(); }
        Body Work;
    };
    FRunBase* Run;
    plat::Thread Thread;
};

// The engine's start-up as far as the locks go: both created owned once by
// this thread, the tool lock left at once, the sound lock after start-up.
class SndThreadLocks : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitThreadSnd();
        QuitCriticalSectionTool();
        SND_fn_vQuitCriticalSectionThreadSnd();
    }
    void TearDown() override { SND_fn_vDesInitThreadSnd(); }
};

} // namespace

TEST_F(SndThreadLocks, ALockTakenTwiceIsFreeForOthersOnlyAfterTwoReleases)
{
    SND_fn_vEnterCriticalSectionThreadSnd_();
    SND_fn_vEnterCriticalSectionThreadSnd_();
    SND_fn_vQuitCriticalSectionThreadSnd();

    std::atomic<int> Stage{0};
    FSide Other([&] {
        Stage = 1;
        SND_fn_vEnterCriticalSectionThreadSnd_();
        Stage = 2;
        SND_fn_vQuitCriticalSectionThreadSnd();
    });
    while (Stage.load() == 0)
        plat::YieldThread();
    // Stage 1 only shows that the other thread is about to enter. The extra yields give it time to
    // get through, so a lock that was wrongly free would show up as stage 2.
    for (int Spin = 0; Spin < 100; ++Spin)
        plat::YieldThread();
    EXPECT_EQ(Stage.load(), 1); // still held once: the other thread waits
    SND_fn_vQuitCriticalSectionThreadSnd();
    Other.Join();
    EXPECT_EQ(Stage.load(), 2);
}

TEST(SndThreadLocksStart, TheLocksAreCreatedOwnedByTheStartingThread)
{
    SND_fn_vInitThreadSnd();
    std::atomic<int> Stage{0};
    FSide Other([&] {
        Stage = 1;
        EnterCriticalSectionTool_(); // waits until the starter lets go
        Stage = 2;
        QuitCriticalSectionTool();
    });
    while (Stage.load() == 0)
        plat::YieldThread();
    for (int Spin = 0; Spin < 100; ++Spin)
        plat::YieldThread();
    EXPECT_EQ(Stage.load(), 1);
    QuitCriticalSectionTool();
    Other.Join();
    EXPECT_EQ(Stage.load(), 2);
    // The sound lock is still owned from the initialisation, so it is given back before both locks
    // are destroyed.
    SND_fn_vQuitCriticalSectionThreadSnd();
    SND_fn_vDesInitThreadSnd();
}

TEST(SndThreadLocksStart, AfterTheStopEveryTakeReportsAndLocksNothing)
{
    SndTest::FReportRecorder Reports;
    SND_fn_vInitThreadSnd();
    SND_fn_vDesInitThreadSnd();
    SND_fn_vEnterCriticalSectionThreadSnd_();
    EnterCriticalSectionTool_();
    SND_fn_vQuitCriticalSectionThreadSnd();
    QuitCriticalSectionTool();
    EXPECT_TRUE(Reports.Has(31, "g_hMutexSnd is NULL; maybe RIVO is currenlty not initialized."));
    EXPECT_TRUE(Reports.Has(31, "g_hMutexTool is NULL; maybe RIVO is currenlty not initialized."));
    // Two takes and two releases were made, but just the takes report, hence 2 and not 4.
    EXPECT_EQ(Reports.Count(31), 2u);
}

TEST_F(SndThreadLocks, TheMixerWaitEndsWithTheLockOrWithItsStopEvent)
{
    plat::WaitableEvent Stop(true);
    // Lock free, stop clear: the lock.
    SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(Stop);
    EXPECT_EQ(plat::WaitForObject(Stop, 0), plat::WaitTimedOut);
    QuitCriticalSectionTool(); // it was held

    // Both ready: the lock comes first in the list.
    Stop.Set();
    SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(Stop);
    std::atomic<bool> OtherGotIt{false};
    {
        plat::WaitableEvent Never(true);
        FSide Other([&] {
            plat::WaitableObject* Objects[2] = {&Never, &Stop};
            // Index 1 is Stop, so this result shows that the event is still set after the mixer
            // wait took the lock. The zero timeout keeps the check from blocking.
            OtherGotIt = plat::WaitForAnyObject(Objects, 2, 0) == plat::WaitObject0 + 1;
        });
    }
    EXPECT_TRUE(OtherGotIt.load());
    QuitCriticalSectionTool();

    // Lock held by another thread, stop set: returns without the lock.
    plat::WaitableEvent Holding(true), Finish(true);
    // Holding is set after the lock is taken, so the main thread cannot start its wait while the
    // lock is free. Holder is declared after both events and is therefore joined before they are
    // destroyed.
    FSide Holder([&] {
        EnterCriticalSectionTool_();
        Holding.Set();
        plat::WaitForObject(Finish);
        QuitCriticalSectionTool();
    });
    plat::WaitForObject(Holding);
    SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(Stop);
    // No release of the tool lock precedes this, because the wait ended on Stop and this thread
    // owns nothing.
    Finish.Set();
}

TEST_F(SndThreadLocks, OwnerMessagesAreEmptyUntilAnOwnerIsRecorded)
{
    CThreadInformer* Informer = SndGetSoundLockInformer();
    ASSERT_NE(Informer, nullptr);
    sndCString Message;
    Informer->GetLastCriticalSectionOwnerMessage(Message);
    EXPECT_STREQ(Message.GetText(), "");
    Informer->SetLastCriticalSectionOwner("SndEvent.cpp", 321);
    Informer->GetLastCriticalSectionOwnerMessage(Message);
    char Expected[96];
    std::snprintf(Expected, sizeof(Expected), "Last call by thread %x (line 321 of SndEvent.cpp)",
                  SND_GetCurrentThreadId());
    EXPECT_STREQ(Message.GetText(), Expected);
    CThreadInformer Copy = *Informer;
    EXPECT_EQ(Copy.OwnerLine, 321);
}

TEST_F(SndThreadLocks, TheGameThreadAndTwoOthersNeverShareTheLocks)
{
    // Three threads nest the tool lock in the sound lock (the order the
    // engine takes them) and count inside; any overlap loses counts.
    constexpr int Rounds = 2000;
    // Plain integers on purpose: atomic counters would come out right even with a broken lock.
    int Counter = 0;
    int ToolCounter = 0;
    auto Work = [&] {
        for (int Round = 0; Round < Rounds; ++Round)
        {
            SndSoundLockScope Sound;
            SndSoundLockScope Again; // recursive
            ++Counter;
            SndToolLockScope Tool;
            ++ToolCounter;
        }
    };
    {
        // Leaving this block joins both side threads, so the counters are read after the last
        // increment: 3 * 2000 = 6000.
        FSide First(Work);
        FSide Second(Work);
        Work();
    }
    EXPECT_EQ(Counter, 3 * Rounds);
    EXPECT_EQ(ToolCounter, 3 * Rounds);
}
