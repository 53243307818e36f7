// Stimulus intake: which entry a stimulus refreshes or makes, how its
// intensity blends with what is known, the noise too far to place, interest
// points that are only refreshed, and the report of an enemy noticed anew.

#include "AILevelTest.h"

#include "ai/knowledge/StimulusIntake.h"
#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMeshQueries.h"
#include "engine/actor/InterestPoint.h"

namespace
{
class StimulusIntakeTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
        Kb->Snapshot.EyeLocation = RoomA;
        Kb->Now = 10.0f;
        Kb->DeltaTime = 0.5f;
    }
    size_t Known(int32_t Row) const
    {
        size_t Count = 0;
        for (const auto& Entry : Kb->Rows[size_t(Row)])
            Count += Entry->IsKnown() ? 1 : 0;
        return Count;
    }
    size_t Reports() const { return Kb->Messages.size(); }

    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
};
} // namespace

// The intensity of a known entry: a stronger past fades toward the new
// value by at least a tenth a second, a confirmed entry ignores what is
// weaker than 0.14, an unconfirmed one is confirmed at the threshold.
TEST_F(StimulusIntakeTest, IntensityBlendsWithWhatIsKnown)
{
    APawn* Spy = MakePawn(RoomA + FVector(100, 0, 0), true);
    FAIKBEntry* Entry = TakeStimulus(*Kb, Spy, Spy->msPosition.Location, 0.9f, 0x4, nullptr);
    ASSERT_NE(Entry, nullptr);
    ASSERT_EQ(Entry->Type, AIKB_EnemyPawn);
    EXPECT_TRUE(Entry->IsConfirmed());

    struct
    {
        const char* What;
        float Stored; // intensity and freshness before
        float Freshness;
        uint8_t Awareness;
        float Incoming;
        float Expected;
    } Cases[] = {
        {"0.9 fading toward 0.3 over half a second", 0.9f, 1.0f, 2, 0.3f, 0.6f},
        {"a small gap fades by a tenth a second", 0.5f, 1.0f, 2, 0.45f, 0.45f},
        {"weaker than 0.14 leaves a confirmed entry alone", 0.1f, 1.0f, 2, 0.13f, 0.1f},
        {"0.14 is taken", 0.1f, 1.0f, 2, 0.14f, 0.14f},
        {"stronger replaces", 0.2f, 0.5f, 2, 0.8f, 0.8f},
        {"freshness scales the past", 0.8f, 0.5f, 2, 0.2f, 0.3f},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        Entry->Intensity = Case.Stored;
        Entry->Freshness = Case.Freshness;
        Entry->Awareness = Case.Awareness;
        Entry->PerceivedNow = 0;
        EXPECT_EQ(TakeStimulus(*Kb, Spy, Spy->msPosition.Location, Case.Incoming, 0x4, nullptr), Entry);
        EXPECT_NEAR(Entry->Intensity, Case.Expected, 1e-5f);
    }

    // A suspicion is confirmed at the threshold.
    Entry->Awareness = 1;
    Entry->Intensity = 0.0f;
    TakeStimulus(*Kb, Spy, Spy->msPosition.Location, 0.3f, 0x4, nullptr);
    EXPECT_FALSE(Entry->IsConfirmed());
    TakeStimulus(*Kb, Spy, Spy->msPosition.Location, 0.36f, 0x4, nullptr);
    EXPECT_TRUE(Entry->IsConfirmed());

    // Sight while already perceived keeps the stronger of the two.
    Entry->Intensity = 0.7f;
    Entry->Freshness = 1.0f;
    Entry->PerceivedNow = 1;
    Entry->StimulusFlags = 0x1;
    TakeStimulus(*Kb, Spy, Spy->msPosition.Location, 0.2f, 0x1, nullptr);
    EXPECT_FLOAT_EQ(Entry->Intensity, 0.7f);
    // Unless the entry was only alarmed so far: then the sight counts alone.
    Entry->StimulusFlags = 0x80;
    TakeStimulus(*Kb, Spy, Spy->msPosition.Location, 0.2f, 0x1, nullptr);
    EXPECT_FLOAT_EQ(Entry->Intensity, 0.2f);
}

// Nothing happens for a stimulus of intensity 0; a dead enemy without an
// entry is not learnt; a search hypothesis is not refreshed by a sighting,
// which makes a new entry; an enemy noticed anew is reported to the team.
TEST_F(StimulusIntakeTest, EnemiesAreLearntOnceAliveAndReportedWhenNew)
{
    APawn* Spy = MakePawn(RoomB, true);
    const auto AllEntries = [&]
    {
        size_t Count = 0;
        for (const auto& Row : Kb->Rows)
            Count += Row.size();
        return Count;
    };
    const size_t Entries = AllEntries();
    EXPECT_EQ(TakeStimulus(*Kb, Spy, RoomB, 0.0f, 0x2, nullptr), nullptr);
    EXPECT_EQ(AllEntries(), Entries) << "not even a distant noise";

    APawn* Dead = MakePawn(RoomB, true);
    Dead->Health = 0;
    EXPECT_EQ(TakeStimulus(*Kb, Dead, RoomB, 1.0f, 0x1, nullptr), nullptr);

    const size_t Before = Reports();
    FAIKBEntry* First = TakeStimulus(*Kb, Spy, RoomB, 1.0f, 0x1, nullptr);
    ASSERT_NE(First, nullptr);
    EXPECT_GT(Reports(), Before) << "a new enemy is reported";
    auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(First);
    ASSERT_NE(Pawn, nullptr);
    Pawn->IsDerived = 1; // it became a search hypothesis
    FAIKBEntry* Second = TakeStimulus(*Kb, Spy, RoomB, 1.0f, 0x1, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(Second, First);
    // Seen for real, the pawn is no longer believed at the hypothesis's place.
    EXPECT_FALSE(First->IsKnown()) << "the hypothesis gives way";
    EXPECT_EQ(Known(AIKB_EnemyPawn), 1u);
}

// A noise (only the noise bit) far from the eye is known by its place only;
// close by it makes the source's own entry and ends the distant noise.
TEST_F(StimulusIntakeTest, AFarNoiseOnlyRefreshesTheDistantNoise)
{
    UClass* CrateClass = MakeActorClass(u"Crate", {});
    AActor* Crate = Spawn(CrateClass, nullptr, RoomA);
    FAIKBEntry* Noise = TakeStimulus(*Kb, Crate, RoomA + FVector(250, 0, 0), 0.5f, 0x2, nullptr);
    ASSERT_NE(Noise, nullptr);
    EXPECT_EQ(Noise->Type, AIKB_DistantNoise);
    EXPECT_TRUE(Noise->IsConfirmed());
    EXPECT_EQ(Known(AIKB_Other), 0u);
    // Again, weaker: it fades toward the new value.
    EXPECT_EQ(TakeStimulus(*Kb, Crate, RoomA + FVector(250, 0, 0), 0.1f, 0x2, nullptr), Noise);
    EXPECT_NEAR(Noise->Intensity, 0.3f, 1e-5f);
    EXPECT_EQ(Kb->Rows[AIKB_DistantNoise].size(), 1u);
    // Close by: the crate's own entry; the distant noise is over.
    FAIKBEntry* Own = TakeStimulus(*Kb, Crate, RoomA + FVector(150, 0, 0), 0.5f, 0x2, nullptr);
    ASSERT_NE(Own, nullptr);
    EXPECT_EQ(Own->Type, AIKB_Other);
    EXPECT_FALSE(Noise->IsKnown());
    // Another bit with the noise is no mere noise.
    AActor* Other = Spawn(CrateClass, nullptr, RoomB);
    EXPECT_EQ(TakeStimulus(*Kb, Other, RoomA + FVector(900, 0, 0), 0.5f, 0x3, nullptr)->Type, AIKB_Other);
}

// Interest points are refreshed, never made; a door that is no interest
// point is learnt the ordinary way; other interest points are ignored.
TEST_F(StimulusIntakeTest, InterestPointsAreOnlyRefreshed)
{
    UClass* PointDoor = MakeActorClass(u"Door", {}, {}, AInterestPoint::StaticClass());
    UClass* Plain = MakeActorClass(u"Sign", {}, {}, AInterestPoint::StaticClass());
    AActor* Door = Spawn(PointDoor, nullptr, RoomB);
    AActor* Sign = Spawn(Plain, nullptr, RoomB);
    EXPECT_EQ(StimulusRowFor(*Kb, Door, 1, RoomB), AIKB_Door);
    EXPECT_EQ(StimulusRowFor(*Kb, Sign, 1, RoomB), StimulusRow_None);
    EXPECT_EQ(TakeStimulus(*Kb, Sign, RoomB, 1.0f, 1, nullptr), nullptr);
    const size_t Doors = Kb->Rows[AIKB_Door].size();
    if (FAIKBEntry* Known = Kb->FindEntryFor(AIKB_Door, Door))
    {
        Known->StimulusFlags = 0;
        Known->PerceivedNow = 0;
        EXPECT_EQ(TakeStimulus(*Kb, Door, RoomB, 0.7f, 1, nullptr), Known);
        EXPECT_FLOAT_EQ(Known->Intensity, 0.7f) << "the raw intensity";
        EXPECT_EQ(Known->StimulusFlags, 1);
    }
    else
        EXPECT_EQ(TakeStimulus(*Kb, Door, RoomB, 1.0f, 1, nullptr), nullptr) << "never made by a stimulus";
    EXPECT_EQ(Kb->Rows[AIKB_Door].size(), Doors);
}

// A noise zone is an avoid zone of level 2 over the ground around the
// point, found from the nearest walkable triangle; the plan is redone.
TEST_F(StimulusIntakeTest, ANoiseZoneAvoidsTheGroundAroundThePoint)
{
    FNavCostMap& Map = Kb->CostMap;
    Map.Dirty = 0;
    const int32_t Zones = Map.Zones.Num();
    ASSERT_TRUE(Kb->ThinkLock->TryEnter()); // the caller's hold is re-entered
    MarkNoiseZone(*Kb, RoomA, 90.0f);
    Kb->ThinkLock->Leave();
    ASSERT_EQ(Map.Zones.Num(), Zones + 1);
    const FNavCostZone& Zone = Map.Zones[Zones];
    EXPECT_EQ(Zone.Level, 2);
    const int32_t Under = FindTriangle(*Mesh, RoomA, -1);
    ASSERT_GE(Under, 0);
    bool HasUnder = false;
    for (int32_t T : Zone.Triangles)
        HasUnder |= T == Under;
    EXPECT_TRUE(HasUnder);
    EXPECT_EQ(Map.Dirty, 1);
    EXPECT_EQ(Map.BuiltMode, -1) << "the levels are rebuilt";
    // A wider zone covers more ground.
    const int32_t Narrow = Zone.Triangles.Num();
    MarkNoiseZone(*Kb, RoomA, 400.0f);
    EXPECT_GT(Map.Zones[Zones + 1].Triangles.Num(), Narrow);

    // Zones are removed by id; ids wrap at 256.
    EXPECT_TRUE(RemoveAvoidZone(Map.Zones[Zones].Id, Map));
    EXPECT_FALSE(RemoveAvoidZone(300, Map));
    FNavCostMap Fresh;
    Fresh.NextZoneId = 255;
    EXPECT_EQ(AddAvoidZone(Fresh, TArray<int32_t>(), 3), 255);
    EXPECT_EQ(AddAvoidZone(Fresh, TArray<int32_t>(), 3), 0);
    // A zone that never faded keeps its id: the wrapped counter skips it, and
    // removing the new zone leaves the old one.
    EXPECT_EQ(AddAvoidZone(Fresh, TArray<int32_t>(), 3), 1);
    for (int32_t Added = 3; Added < 256; ++Added)
        AddAvoidZone(Fresh, TArray<int32_t>(), 1);
    ASSERT_EQ(Fresh.Zones.Num(), 256);
    EXPECT_EQ(AddAvoidZone(Fresh, TArray<int32_t>(), 3), -1) << "every id held";
    ASSERT_TRUE(RemoveAvoidZone(0, Fresh));
    Fresh.NextZoneId = 255;
    EXPECT_EQ(AddAvoidZone(Fresh, TArray<int32_t>(), 2), 0) << "the only free id";
    EXPECT_TRUE(RemoveAvoidZone(0, Fresh));
    EXPECT_EQ(Fresh.Zones.Num(), 255);
    for (const FNavCostZone& Zone : Fresh.Zones)
        EXPECT_NE(Zone.Level, 2) << "the removed zone was the new one";
}

// Actors the pawn code announces are queued once, counted, and refreshed at
// the next update unless the mercenary is blinded; known teammates are
// refreshed at every update, forgotten ones are not brought back.
TEST_F(StimulusIntakeTest, QueuedActorsAndTeammatesAreRefreshed)
{
    APawn* Spy = MakePawn(RoomB, true);
    FAIKBEntry* Enemy = TakeStimulus(*Kb, Spy, RoomB, 1.0f, 0x1, nullptr);
    ASSERT_NE(Enemy, nullptr);
    const int32_t Counted = Kb->VisibleSamples;
    QueuePendingStimulus(Spy, *Kb);
    QueuePendingStimulus(Spy, *Kb);
    EXPECT_EQ(Kb->VisibleSamples, Counted + 2);
    ASSERT_EQ(Kb->WatchedActors.size(), 1u);

    Kb->Now = 20.0f;
    Enemy->PerceivedNow = 0;
    FlushPendingStimuli(*Kb, true);
    EXPECT_TRUE(Kb->WatchedActors.empty()) << "emptied even when blinded";
    EXPECT_EQ(Enemy->PerceivedNow, 0);
    QueuePendingStimulus(Spy, *Kb);
    FlushPendingStimuli(*Kb);
    EXPECT_TRUE(Kb->WatchedActors.empty());
    EXPECT_EQ(Enemy->PerceivedNow, 1);
    EXPECT_FLOAT_EQ(Enemy->LastPerceivedTime, 20.0f);
    EXPECT_EQ(Enemy->StimulusFlags & StimulusFlag_Refresh, StimulusFlag_Refresh);

    // Teammates: a known one is refreshed, a forgotten one stays forgotten.
    APawn* Mate = MakePawn(RoomA + FVector(60, 0, 0), false);
    APawn* Gone = MakePawn(RoomA + FVector(0, 60, 0), false);
    FAIKBEntry* Known = TakeStimulus(*Kb, Mate, Mate->msPosition.Location, 1.0f, 0x1, nullptr);
    FAIKBEntry* Forgotten = TakeStimulus(*Kb, Gone, Gone->msPosition.Location, 1.0f, 0x1, nullptr);
    ASSERT_NE(Known, nullptr);
    ASSERT_NE(Forgotten, nullptr);
    ASSERT_EQ(Known->Type, AIKB_FriendPlayer);
    Forgotten->Forget();
    const size_t Friends = Kb->Rows[AIKB_FriendPlayer].size();
    Kb->Now = 30.0f;
    RefreshKnownStimuli(*Kb);
    EXPECT_FLOAT_EQ(Known->LastPerceivedTime, 30.0f);
    EXPECT_FALSE(Forgotten->IsKnown());
    EXPECT_EQ(Kb->Rows[AIKB_FriendPlayer].size(), Friends) << "no entry is made again";
}
