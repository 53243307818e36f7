// The level's render work: the timed records, the budgeted job queue, the
// view lists' reservation and the release of the render copies.

#include "LevelTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/level/LevelRenderWork.h"

#include <string>
#include <vector>

namespace
{
// Records the render-data calls of the level's jobs.
class FRecordingScene final : public FSceneServices
{
public:
    // The overrides with empty or constant bodies stand for services these tests don't use; the
    // four actor render-data overrides further down are the ones that leave a trace.
    void CreateMovieThread() override {}
    void StopMovieThread() override {}
    void DeleteMovieThread() override {}
    void StopCurrentMovie() override {}
    bool IsLoadingScreenShowing() override { return false; }
    void EndLoadingScreen(URenderDevice*) override {}
    void StartLoadingScreen(UViewport*, URenderDevice*) override {}
    void ReregisterRenderResources() override {}
    void RenderPrecache(UViewport*, ULevel*) override {}
    void RenderLevelFrame(UViewport*, ULevel*, const FPlayerView&, const FViewClear&) override {}
    void RenderCanvasFrame(UViewport*) override {}
    float CanvasTextHeight(UObject*, const char16_t*) override { return 0.0f; }
    void CanvasDrawText(UObject*, float, float, FColor, uint8_t, const char16_t*) override {}
    // Only a release is given a Full value by its caller. The other kinds store true as filler, so
    // a check of Full says something for "release" entries alone.
    void CreateActorRenderData(AActor* Actor) override { Calls.push_back({"create", Actor, true}); }
    void ReleaseActorRenderData(AActor* Actor, bool Full) override { Calls.push_back({"release", Actor, Full}); }
    void RegisterActorRenderData(AActor* Actor) override { Calls.push_back({"register", Actor, true}); }
    void EmptyViewRecords(AActor* Actor) override { Calls.push_back({"view records", Actor, true}); }

    struct FCall
    {
        std::string Kind;
        AActor* Actor;
        bool Full;
    };
    // Entries are appended as the calls arrive, so an index in this list is also a position in
    // time; the order checks below rely on that.
    std::vector<FCall> Calls;
};

// A clock that moves on by a fixed step at every reading.
double GClockNow = 0.0;
// Seconds added per reading. Zero freezes the clock, so jobs seem to take no time at all; SetUp
// puts it back to one millisecond for each test.
double GClockStep = 0.0;
// Returns the time before the step. With a step of 0.001 the readings are 0.000, 0.001, 0.002, so
// elapsed time depends on how often the clock is read and not on the machine's speed.
double SteppingClock()
{
    const double Now = GClockNow;
    GClockNow += GClockStep;
    return Now;
}

class LevelRenderWorkTest : public LevelTest
{
protected:
    // The recording scene goes in after the level is made, so Calls begins empty whatever the
    // making of the level asks of the scene.
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        Saved = GEngineServices.Scene;
        GEngineServices.Scene = &Scene;
        GClockNow = 0.0;
        GClockStep = 0.001;
    }
    // The old scene must come back before the fixture goes: Scene is a member of it, and the
    // global pointer would otherwise point to a destroyed object.
    void TearDown() override
    {
        GEngineServices.Scene = Saved;
        LevelTest::TearDown();
    }
    // Adds to the queue directly. Actor may stay null for tests that only count jobs, since the
    // recording scene stores the pointer without reading through it.
    void Queue(int32_t Kind, int32_t Count = 1, AActor* Actor = nullptr)
    {
        for (int32_t I = 0; I < Count; ++I)
            Level->RenderWorkQueue.AddItem(FRenderWorkJob{Actor, Kind});
    }
    // Time is what the timed records are compared with; the budget is measured with SteppingClock
    // instead. The result is the number of jobs run.
    int32_t Run(double Time = 10.0, bool Active = true) { return RunRenderWork(Level, Time, Active, &SteppingClock); }

    FRecordingScene Scene;
    FSceneServices* Saved = nullptr;
};
} // namespace

TEST(TimedRenderRecordTest, ReleasesOnlyExpiredOrUnseenRecords)
{
    struct FCase
    {
        const char* Name;
        double LastSeen, ExpireAt, Time;
        bool Active, Released;
        double LastSeenAfter;
    };
    // ExpireAt 0 means no expiry, which wins even over an inactive client. A kept record takes
    // Time as its new LastSeen, a released one keeps the old value. The unseen limit is strict:
    // 9.5 - 8.0 = 1.5 s releases, 9.5 - 8.5 = 1.0 s doesn't. A LastSeen of 0 counts as never seen,
    // so 9.5 - 0 isn't taken as an age.
    const FCase Cases[] = {
        {"no expiry is kept and marked seen", 0.0, 0.0, 50.0, true, false, 50.0},
        {"no expiry is kept while inactive", 3.0, 0.0, 50.0, false, false, 50.0},
        {"expiry reached", 9.5, 10.0, 10.0, true, true, 9.5},
        {"not seen for more than a second", 8.0, 20.0, 9.5, true, true, 8.0},
        {"seen a second ago exactly", 8.5, 20.0, 9.5, true, false, 9.5},
        {"never seen yet", 0.0, 20.0, 9.5, true, false, 9.5},
        {"inactive client drops records with expiry", 9.4, 20.0, 9.5, false, true, 9.4},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FTimedRenderRecord Record{nullptr, Case.LastSeen, Case.ExpireAt};
        EXPECT_EQ(Record.ShouldRelease(Case.Time, Case.Active), Case.Released);
        EXPECT_EQ(Record.LastSeen, Case.LastSeenAfter);
    }
}

// With fewer than ten jobs the budget is trunc(5 / 10) = 0, so the first job already overruns it.
// That one job still runs, which is why a short queue shrinks by one per frame instead of
// stalling.
TEST_F(LevelRenderWorkTest, FewCreationJobsRunOnePerFrame)
{
    Queue(RenderWork_Create, 5);
    for (int32_t Frame = 5; Frame > 0; --Frame)
    {
        EXPECT_EQ(Level->RenderWorkQueue.Num(), Frame);
        EXPECT_EQ(Run(), 1);
    }
    EXPECT_EQ(Level->RenderWorkQueue.Num(), 0);
    EXPECT_EQ(Scene.Calls.size(), 5u);
}

TEST_F(LevelRenderWorkTest, LongQueuesRunUntilTheBudgetIsSpent)
{
    // One millisecond per job: after job i (from 0) i + 1 ms have passed,
    // against trunc((100 - i) / 10) * 6.99 ms; job 41 is the first over.
    Queue(RenderWork_Create, 100);
    // Job 40 is still inside: 41 ms against trunc(60 / 10) * 6.99 = 41.94 ms. Job 41 is not: 42 ms
    // against 5 * 6.99 = 34.95 ms. The overrunning job counts as run, hence 42 jobs and 58 left.
    EXPECT_EQ(Run(), 42);
    EXPECT_EQ(Level->RenderWorkQueue.Num(), 58);
    EXPECT_EQ(RenderWorkBudget(100, 41), 5 * 0.00699);
    EXPECT_EQ(RenderWorkBudget(9, 0), 0.0);
    // A fast frame runs the rest; the storage stays for the next jobs.
    GClockStep = 0.0;
    // The last jobs of this run have a budget of zero, yet the loop goes on: no time has passed,
    // and the loop stops only when the elapsed time is greater than the budget, not equal to it.
    EXPECT_EQ(Run(), 58);
    EXPECT_EQ(Level->RenderWorkQueue.Num(), 0);
    EXPECT_GT(Level->RenderWorkQueue.Capacity(), 0);
}

TEST_F(LevelRenderWorkTest, ReleaseAndRegisterJobsNeverStopTheLoop)
{
    AActor* A = Spawn(TestActorClass());
    AActor* B = Spawn(TestActorClass());
    B->msDisplay.DisplayFlags |= 1u << 13; // keeps part of its render data
    // Every clock reading now costs a second, far beyond the zero budget of a five-job queue, so
    // the first job that checks the budget must end the run.
    GClockStep = 1.0;
    Queue(RenderWork_Release, 1, A);
    Queue(RenderWork_Register, 1, A);
    Queue(RenderWork_Release, 1, B);
    Queue(RenderWork_Create, 2, B);
    // The two releases and the register job run in spite of the spent budget. The first create job
    // runs too and then stops the loop, which leaves the second one queued.
    EXPECT_EQ(Run(), 4);
    ASSERT_EQ(Scene.Calls.size(), 4u);
    EXPECT_EQ(Scene.Calls[0].Kind, "release");
    EXPECT_TRUE(Scene.Calls[0].Full);
    EXPECT_EQ(Scene.Calls[1].Kind, "register");
    EXPECT_FALSE(Scene.Calls[2].Full);
    EXPECT_EQ(Scene.Calls[3].Kind, "create");
    ASSERT_EQ(Level->RenderWorkQueue.Num(), 1);
    EXPECT_EQ(Level->RenderWorkQueue[0].Actor, B);
}

TEST_F(LevelRenderWorkTest, TimedRecordsQueueReleasesLastToFirst)
{
    AActor* A = Spawn(TestActorClass());
    AActor* B = Spawn(TestActorClass());
    AActor* C = Spawn(TestActorClass());
    FTimedRenderRecord Kept{A, 0.0, 0.0};
    FTimedRenderRecord Expired{B, 0.0, 5.0};
    FTimedRenderRecord Unseen{C, 2.0, 50.0};
    // The lists hold pointers to these local records, so the records have to outlive the run. At
    // time 6.0 Expired is past its 5.0, and Unseen was last seen 4 seconds ago, over the limit of
    // one.
    Level->TimedRenderRecordsA.AddItem(&Expired);
    Level->TimedRenderRecordsA.AddItem(&Kept);
    Level->TimedRenderRecordsB.AddItem(&Unseen);
    // The releases are queued and carried out within the same run, so the queue is empty again
    // afterwards.
    EXPECT_EQ(Run(6.0), 2);
    ASSERT_EQ(Scene.Calls.size(), 2u);
    EXPECT_EQ(Scene.Calls[0].Actor, B);
    EXPECT_EQ(Scene.Calls[1].Actor, C);
    EXPECT_EQ(Kept.LastSeen, 6.0);
    EXPECT_EQ(Level->RenderWorkQueue.Num(), 0);
}

// Reserving empties both lists and sets the capacity to exactly the number given; zero gives the
// storage back.
TEST_F(LevelRenderWorkTest, ReserveViewListsSetsTheCapacity)
{
    Level->DrawList.AddItem(nullptr);
    Level->LightList.AddItem(nullptr);
    Level->ReserveViewLists(16);
    EXPECT_EQ(Level->DrawList.Num(), 0);
    EXPECT_EQ(Level->DrawList.Capacity(), 16);
    EXPECT_EQ(Level->LightList.Capacity(), 16);
    Level->ReserveViewLists(0);
    EXPECT_EQ(Level->DrawList.Capacity(), 0);
    EXPECT_EQ(Level->LightList.Capacity(), 0);
}

TEST_F(LevelRenderWorkTest, ReleasingRenderCopiesLeavesOnlyLiveActors)
{
    AActor* Base = Spawn(TestActorClass());
    AActor* Rider = Spawn(TestActorClass());
    AActor* Plain = Spawn(TestActorClass());
    for (AActor* Actor : {Base, Rider})
    {
        // Spawning decided on no copy: ask again with the class flag set.
        Actor->ActorFlags3 |= AF3_NeedsRenderCopy;
        Actor->CopyState = COPY_Undecided;
        Actor->CopyLink = nullptr;
    }
    ASSERT_EQ(Base->CreateDuplicate(), 1);
    ASSERT_EQ(Rider->CreateDuplicate(), 1);
    // The result is 1 for Plain as well, although it gets no copy. Success therefore doesn't prove
    // that a copy exists, and CopyState is checked before CopyLink is used.
    ASSERT_EQ(Plain->CreateDuplicate(), 1);
    ASSERT_EQ(Rider->CopyState, COPY_Source);
    AActor* RiderCopy = Rider->CopyLink;
    // The attachment list holds the rider's copy, not the rider. The release must put the source
    // back in the same place, or the list would keep pointing to a released copy; Plain's entry
    // has to stay as it is.
    Base->AttachedActors.AddItem(RiderCopy);
    Base->AttachedActors.AddItem(Plain);
    Level->DrawList.AddItem(RiderCopy);

    Level->ReleaseRenderCopies();
    // Undecided, not none: the next CreateDuplicate has to decide afresh, as the end of this test
    // shows for Rider.
    EXPECT_EQ(Base->CopyState, COPY_Undecided);
    EXPECT_EQ(Base->CopyLink, nullptr);
    EXPECT_EQ(Rider->CopyState, COPY_Undecided);
    EXPECT_EQ(Rider->CopyLink, nullptr);
    EXPECT_EQ(Plain->CopyState, COPY_None); // never had a copy
    ASSERT_EQ(Base->AttachedActors.Num(), 2);
    EXPECT_EQ(Base->AttachedActors[0], Rider);
    EXPECT_EQ(Base->AttachedActors[1], Plain);
    EXPECT_EQ(Level->DrawList.Num(), 0);
    // A new copy is made on demand and the level frees it with its actor.
    ASSERT_EQ(Rider->CreateDuplicate(), 1);
    EXPECT_EQ(Rider->CopyState, COPY_Source);
}
