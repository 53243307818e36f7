// The traces a mercenary spends besides the perception pass: the round-robin
// refresh of what is in sight (three traces a kind slot, resuming where it
// stopped, nothing traced past 2000 units), the open-space samples of the
// look directions (four a update, the floor under the pawn counts as
// blocked) and the vantage test with its distance bounds and contacts.

#include "AILevelTest.h"

#include "ai/perception/AIPerception.h"
#include "ai/perception/SightRefresh.h"

#include <cmath>
#include <functional>
#include <vector>

namespace
{
// Every trace is counted; what it hits is the test's Hit rule (nothing by
// default), and a multiple-hit trace answers the test's contact list.
class FTraceWorld : public FAIPerceptionWorld
{
public:
    bool IsSightLineClear(ULevel*, const FVector&, const FVector&, AActor*, AActor*) override { return true; }
    FVector SightBonePoint(APawn& Pawn, int32_t) override { return Pawn.msPosition.Location; }
    float LightAt(const FVector&, AActor*) override { return 100.0f; }
    bool TraceFirstContact(ULevel*, const FVector& Start, const FVector& End, const FVector&, uint32_t, AActor*,
                           AActor* Ignore, FAITraceContact& Out) override
    {
        ++Traces;
        Ignored.push_back(Ignore);
        return Hit && Hit(Start, End, Out);
    }
    int32_t TraceContacts(ULevel*, const FVector&, const FVector&, const FVector&, uint32_t, AActor*,
                          FAITraceContact* Out, int32_t Max) override
    {
        ++Traces;
        const int32_t Count = std::min(Max, int32_t(Contacts.size()));
        for (int32_t I = 0; I < Count; ++I)
            Out[I] = Contacts[size_t(I)];
        return Count;
    }
    std::function<bool(const FVector&, const FVector&, FAITraceContact&)> Hit;
    std::vector<FAITraceContact> Contacts;
    std::vector<AActor*> Ignored;
    int32_t Traces = 0;
};

class SightRefreshTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        SetAIPerceptionWorld(&World);
        AI = MakeMerc(FVector(0, 0, 100));
        Kb = AI->KnowledgeBase;
        Kb->Snapshot.SelfLocation = FVector(0, 0, 100);
        Kb->Snapshot.EyeLocation = FVector(0, 0, 160);
        AI->Pawn->SetCollisionHeight(80.0f);
        for (auto& Row : Kb->Rows)
            Row.clear();
    }
    void TearDown() override
    {
        SetAIPerceptionWorld(nullptr);
        AILevelTest::TearDown();
    }
    FAIKBPawnEntry& Enemy(const FVector& At)
    {
        const int32_t Index = CreateKnowledgeEntry(*Kb, MakePawn(At, true), AIKB_EnemyPawn, 0);
        auto& Entry = static_cast<FAIKBPawnEntry&>(*Kb->Entry(AIKB_EnemyPawn, Index));
        Entry.SetAwareness(true);
        Entry.Location = At;
        return Entry;
    }
    static int32_t CountMarked(const UAIKnowledgeBase::FRow& Row)
    {
        int32_t Count = 0;
        for (const auto& Entry : Row)
            Count += Entry->IsClaimed(nullptr, -1.0f, nullptr) ? 1 : 0;
        return Count;
    }

    FTraceWorld World;
    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
};

TEST_F(SightRefreshTest, TenEnemiesInViewAreCheckedSixAtATimeAndTheNextUpdateGoesOn)
{
    for (int32_t I = 0; I < 10; ++I)
        Enemy(FVector(500.0f + float(I) * 10.0f, 0, 100));
    // Entries 2 and 7 stand behind a wall.
    World.Hit = [](const FVector&, const FVector& End, FAITraceContact& Out) {
        Out.Location = End;
        return End.X == 520.0f || End.X == 570.0f;
    };
    RefreshSightRoundRobin(*Kb, Mesh);
    EXPECT_EQ(World.Traces, 6); // the enemy row's two slots, three traces each
    EXPECT_EQ(CountMarked(Kb->Rows[AIKB_EnemyPawn]), 6);
    RefreshSightRoundRobin(*Kb, Mesh);
    EXPECT_EQ(World.Traces, 10); // the rest, not the claimed ones again
    const auto& Row = Kb->Rows[AIKB_EnemyPawn];
    for (size_t I = 0; I < Row.size(); ++I)
    {
        EXPECT_TRUE(Row[I]->IsClaimed(nullptr, -1.0f, nullptr)) << I;
        EXPECT_EQ(Row[I]->IsDone(), I != 2 && I != 7) << I;
    }
    // The seen thing's own collision is left out of its trace.
    EXPECT_EQ(World.Ignored.front(), Row[0]->Object);
    // With every entry claimed, no trace is spent until the marks clear.
    RefreshSightRoundRobin(*Kb, Mesh);
    EXPECT_EQ(World.Traces, 10);
}

TEST_F(SightRefreshTest, FarOrForgottenEntriesCostNoTraceAndFarOnesAreNotVisible)
{
    FAIKBPawnEntry& Far = Enemy(FVector(2000.0f, 0, 160)); // exactly at the range
    FAIKBPawnEntry& Forgotten = Enemy(FVector(100, 0, 160));
    Forgotten.Forget();
    Far.SetDone(nullptr, true, nullptr);
    for (int32_t I = 0; I < 3; ++I)
        Enemy(FVector(300.0f + float(I) * 10.0f, 0, 160));
    RefreshSightRoundRobin(*Kb, Mesh);
    EXPECT_TRUE(Far.IsClaimed(nullptr, -1.0f, nullptr));
    EXPECT_FALSE(Far.IsDone());
    EXPECT_FALSE(Forgotten.IsClaimed(nullptr, -1.0f, nullptr));
    // The far entry cost nothing: the first slot still traced three others.
    EXPECT_EQ(World.Traces, 3);
    EXPECT_EQ(CountMarked(Kb->Rows[AIKB_EnemyPawn]), 4);

    int32_t Traced = 7;
    EXPECT_EQ(TestLineOfSightFromEye(*Kb, FVector(0, 0, 2161), nullptr, 2000.0f, Traced), 0);
    EXPECT_EQ(Traced, 0);
    EXPECT_EQ(TestLineOfSightFromEye(*Kb, FVector(0, 0, 2159), nullptr, 2000.0f, Traced), 1);
    EXPECT_EQ(Traced, 1);
}

TEST_F(SightRefreshTest, OpenSpaceIsSampledInFourGroupsAndWeighsWhatItHits)
{
    // Direction 1 meets a wall 575 units out, direction 2 one 100 units out,
    // direction 3 the floor just under the pawn's feet; the rest see nothing.
    int32_t Sample = 0;
    World.Hit = [&](const FVector& Start, const FVector& End, FAITraceContact& Out) {
        const int32_t Index = Sample++;
        const FVector Along = (End - Start) / (End - Start).Length();
        if (Index == 1 || Index == 2)
        {
            Out.Location = Start + Along * (Index == 1 ? 575.0f : 100.0f);
            return true;
        }
        if (Index == 3)
        {
            Out.Location = FVector(Start.X + 300.0f, Start.Y, Kb->Snapshot.SelfLocation.Z - 50.0f);
            return true;
        }
        return false;
    };
    SampleOpenSpace(*Kb);
    EXPECT_EQ(World.Traces, 4);
    EXPECT_EQ(Kb->SpaceCursor, 4);
    const float Reach1 = 1000.0f / std::cos(float(Kb->LookDirections[1].Pitch) * 3.14159265f / 32768.0f);
    EXPECT_FLOAT_EQ(Kb->LookDirections[0].Weight, 1.0f);
    EXPECT_NEAR(Kb->LookDirections[1].Weight, (575.0f - 150.0f) / (Reach1 - 150.0f), 1e-4f);
    EXPECT_FLOAT_EQ(Kb->LookDirections[2].Weight, 0.0f);
    EXPECT_FLOAT_EQ(Kb->LookDirections[3].Weight, 0.0f); // the floor it stands on
    for (const int32_t Cursor : {8, 12, 0, 4})
    {
        SampleOpenSpace(*Kb);
        EXPECT_EQ(Kb->SpaceCursor, Cursor);
    }
    EXPECT_EQ(World.Traces, 4 + 4 + 4 + 2 + 4); // the last group holds two directions
}

TEST_F(SightRefreshTest, AVantagePointNeedsTheDistanceBoundsNoRealEnemyNearAndAClearLine)
{
    const FVector P(0, 0, 100);
    int32_t Traced = 0;
    // 800 above: the height counts as 600 and the least distance as 162.16.
    EXPECT_EQ(TestVantagePoint(P, *Kb, FVector(160, 0, 900), 50.0f, 2000.0f, nullptr, false, &Traced), 0);
    EXPECT_EQ(Traced, 0);
    EXPECT_EQ(TestVantagePoint(P, *Kb, FVector(165, 0, 900), 50.0f, 2000.0f, nullptr, false, &Traced), 1);
    EXPECT_EQ(Traced, 1);
    // Too far once the height is taken off the greatest distance.
    EXPECT_EQ(TestVantagePoint(P, *Kb, FVector(1000, 0, 900), 50.0f, 1100.0f, nullptr, false, nullptr), 0);

    // A real enemy entry near P spoils it, unless it is the one ignored or a
    // hypothesis.
    FAIKBPawnEntry& Near = Enemy(FVector(30, 0, 100));
    const FVector Target(600, 0, 100);
    EXPECT_EQ(TestVantagePoint(P, *Kb, Target, 50.0f, 2000.0f, nullptr, false, nullptr), 0);
    EXPECT_EQ(TestVantagePoint(P, *Kb, Target, 50.0f, 2000.0f, Near.Object, false, nullptr), 1);
    Near.IsDerived = 1;
    EXPECT_EQ(TestVantagePoint(P, *Kb, Target, 50.0f, 2000.0f, nullptr, false, nullptr), 1);

    World.Hit = [](const FVector&, const FVector& End, FAITraceContact& Out) {
        Out.Location = End;
        return true;
    };
    EXPECT_EQ(TestVantagePoint(P, *Kb, Target, 50.0f, 2000.0f, nullptr, false, nullptr), 0);

    // Precise: contacts that do not block pass, a blocking one or five of
    // any kind do not.
    struct FCase
    {
        std::vector<bool> Blocking;
        int32_t Expected;
    };
    const FCase Cases[] = {
        {{}, 1}, {{false, false}, 1}, {{false, true}, 0}, {{false, false, false, false, false}, 0}};
    for (const FCase& Case : Cases)
    {
        World.Contacts.clear();
        for (const bool Blocks : Case.Blocking)
        {
            FAITraceContact Contact;
            Contact.Blocks = Blocks;
            World.Contacts.push_back(Contact);
        }
        EXPECT_EQ(TestVantagePoint(P, *Kb, Target, 50.0f, 2000.0f, nullptr, true, nullptr), Case.Expected)
            << Case.Blocking.size();
    }
}
} // namespace
