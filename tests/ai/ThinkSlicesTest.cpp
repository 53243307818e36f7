// The think step's knowledge work on the two-room level: the point of
// interest off a costly triangle, the search-point pass served by bands and
// cut by its budget, and the launch-solution pass that recomputes only what
// moved and never plans a throw without a line check.

#include "AILevelTest.h"

#include "ai/thread/AIThinkSlices.h"

namespace
{
class ThinkSlicesTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
    }
    FAIKBPawnEntry* Enemy(const FVector& At)
    {
        APawn* Spy = MakePawn(At, true);
        auto* Entry = static_cast<FAIKBPawnEntry*>(
            Kb->Entry(AIKB_EnemyPawn, CreateKnowledgeEntry(*Kb, Spy, AIKB_EnemyPawn, 0)));
        Entry->Location = At;
        return Entry;
    }
    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
};

FAILaunchSettings Launcher(float Speed)
{
    FAILaunchSettings S;
    S.Drag = 0.05f;
    S.MinSine = 0.1f;
    S.MaxSine = 0.95f;
    S.LaunchSpeed = Speed;
    return S;
}
} // namespace

TEST_F(ThinkSlicesTest, APointOfInterestMarksTheNearestFreeTriangleOnlyWhileOnACostlyOne)
{
    Kb->Snapshot.NavTriangle = 3;
    Kb->Snapshot.NavCellState = 1;
    Kb->Now = 7.0f;
    RefreshKnowledgeOnThread(*Kb);
    auto& Row = Kb->Rows[AIKB_PointOfInterest];
    ASSERT_EQ(Row.size(), 1u);
    EXPECT_TRUE(Row[0]->IsConfirmed());
    EXPECT_EQ(Row[0]->Location, Mesh->Triangles[3].Center) << "no cost levels: the own triangle is free";
    EXPECT_EQ(Row[0]->Intensity, 1.0f);
    EXPECT_EQ(Row[0]->LastPerceivedTime, 7.0f);

    RefreshKnowledgeOnThread(*Kb);
    size_t Known = 0;
    for (auto& Entry : Row)
        Known += Entry->IsKnown() ? 1 : 0;
    EXPECT_EQ(Known, 1u) << "the old point is forgotten for the new one";

    Kb->Snapshot.NavCellState = 0;
    RefreshKnowledgeOnThread(*Kb);
    for (auto& Entry : Row)
        EXPECT_FALSE(Entry->IsKnown()) << "off costly ground: forgotten";
    UpdatePointOfInterest(*Kb, -1);
    for (auto& Entry : Row)
        EXPECT_FALSE(Entry->IsKnown());
}

TEST_F(ThinkSlicesTest, SearchPointsServePerceivedThenStrongerThenLongestWaitingFirst)
{
    FAIKBPawnEntry* Quiet = Enemy(RoomB);     // only bit 0x10: the weakest band
    FAIKBPawnEntry* Seen = Enemy(RoomB);      // perceived now: first band
    FAIKBPawnEntry* Heard = Enemy(RoomB);     // a noise: second band
    FAIKBPawnEntry* HeardOld = Enemy(RoomB);  // a noise served longer ago
    FAIKBPawnEntry* NotDue = Enemy(RoomB);    // its search point not reached
    for (FAIKBPawnEntry* E : {Quiet, Seen, Heard, HeardOld})
        E->SearchReached = 1;
    Quiet->StimulusFlags = 0x10;
    Quiet->SearchTime = 1.0f;
    Seen->PerceivedNow = 1;
    Seen->SearchTime = 5.0f;
    Heard->StimulusFlags = 0x2;
    Heard->SearchTime = 3.0f;
    HeardOld->StimulusFlags = 0x2;
    HeardOld->SearchTime = 2.0f;
    NotDue->SearchTime = -1.0f;

    // With the budget spent before the pass starts (the test's clock stands
    // still), one entry runs per pass, and the one served gets the
    // knowledge's time.
    Kb->Now = 100.0f;
    const auto ServedNext = [&]
    {
        EXPECT_EQ(RunSearchPointSlice(*Kb, -1), 1);
        for (FAIKBPawnEntry* E : {Quiet, Seen, Heard, HeardOld})
            if (E->SearchTime == Kb->Now)
                return E;
        return static_cast<FAIKBPawnEntry*>(nullptr);
    };
    EXPECT_EQ(ServedNext(), Seen);
    Seen->PerceivedNow = 0; // now in the weakest band, served last at 100
    Kb->Now = 101.0f;
    EXPECT_EQ(ServedNext(), HeardOld);
    Kb->Now = 102.0f;
    EXPECT_EQ(ServedNext(), Heard);
    Kb->Now = 103.0f;
    EXPECT_EQ(ServedNext(), HeardOld) << "the noises' band stays ahead of the weakest";
    Heard->StimulusFlags = HeardOld->StimulusFlags = 0x10;
    Kb->Now = 104.0f;
    EXPECT_EQ(ServedNext(), Quiet) << "in one band, the longest waiting";
    EXPECT_EQ(NotDue->SearchTime, -1.0f);

    // A generous budget serves all of them.
    Kb->Now = 105.0f;
    EXPECT_EQ(RunSearchPointSlice(*Kb, int64_t(1) << 40), 4);
    EXPECT_EQ(NotDue->SearchTime, -1.0f);
    for (FAIKBEntry* E : {Quiet, Seen, Heard, HeardOld})
        E->Forget();
}

TEST_F(ThinkSlicesTest, LaunchSolutionsFollowMovementAndNeedALauncherAndALineCheck)
{
    FAIKBPawnEntry* Sure = Enemy(RoomB);
    FAIKBPawnEntry* Faded = Enemy(RoomB);
    Sure->SetAwareness(true);
    Faded->SetAwareness(true);
    Faded->Freshness = 0.5f;
    Faded->LaunchSpeed = 300.0f;
    FAIKBSnapshot& Self = Kb->Snapshot;
    Self.SelfLocation = Self.EyeLocation = Self.AimOrigin = FVector(0, 0, 100);
    Sure->Location = FVector(800, 0, 0);

    int32_t Checks = 0;
    const FAISegmentBlocked Clear = [&](const FVector&, const FVector&)
    {
        ++Checks;
        return false;
    };
    // No launcher: computed as none.
    Kb->Now = 10.0f;
    EXPECT_EQ(RefreshLaunchSolutions(*Kb, Clear), 1);
    EXPECT_EQ(Faded->LaunchSpeed, 0.0f) << "a faded enemy has no solution";
    EXPECT_EQ(Sure->LaunchSpeed, 0.0f);
    EXPECT_EQ(Sure->LaunchTime, 10.0f);
    EXPECT_EQ(Sure->LaunchAt, Sure->Location);
    EXPECT_EQ(Checks, 0);

    // The first launcher speed that reaches: the pass finds what the solver
    // finds from the same copy of the own state.
    FAILaunch Expected;
    for (float Speed = 100.0f; Speed <= 2000.0f && !Expected.Found; Speed += 10.0f)
    {
        Self.Launch = Launcher(Speed);
        FVector Origin = Self.AimOrigin;
        Expected = SolveGrenadeLaunch(Sure->Location, Origin, Self.AimRotation, Self.EyeLocation, Self.Launch, Clear);
    }
    ASSERT_TRUE(Expected.Found);
    Self.HasLauncher = 1;
    Kb->Now = 11.0f;
    EXPECT_EQ(RefreshLaunchSolutions(*Kb, Clear), 0) << "nothing moved: nothing recomputed";
    EXPECT_EQ(Sure->LaunchTime, 10.0f);

    Sure->Location = FVector(800, 25, 0);
    Expected = FAILaunch();
    for (float Speed = 100.0f; Speed <= 2000.0f && !Expected.Found; Speed += 10.0f)
    {
        Self.Launch = Launcher(Speed);
        FVector Origin = Self.AimOrigin;
        Expected = SolveGrenadeLaunch(Sure->Location, Origin, Self.AimRotation, Self.EyeLocation, Self.Launch, Clear);
    }
    ASSERT_TRUE(Expected.Found);
    Sure->LaunchAimed = 1;
    EXPECT_EQ(RefreshLaunchSolutions(*Kb, Clear), 1);
    EXPECT_EQ(Sure->LaunchSpeed, Expected.Speed);
    EXPECT_EQ(Sure->LaunchPitch, Expected.Pitch);
    EXPECT_EQ(Sure->LaunchAimed, 0);
    EXPECT_EQ(Sure->LaunchTime, 11.0f);

    // Without a line check nothing is planned, even with a launcher.
    Self.SelfLocation = FVector(0, 30, 100);
    Kb->Now = 12.0f;
    EXPECT_EQ(RefreshLaunchSolutions(*Kb, nullptr), 1) << "the own move counts too";
    EXPECT_EQ(Sure->LaunchSpeed, 0.0f);
}
