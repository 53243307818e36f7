// The knowledge's queries and side tables on the two-room level: rows
// searched for an actor, entries collected by kind (dead friends left out),
// level points near a place, the triangles and trails of actors, and the
// level cache that forgets after half a second.

#include "AILevelTest.h"

#include "ai/knowledge/KnowledgeQueries.h"

namespace
{
// Each test gets a fresh level with one mercenary in room A, and the queries run against that
// mercenary's knowledge base.
class KnowledgeQueriesTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
    }
    // Creating an entry yields its index in the row, not a pointer, so it is looked up again
    // before being marked as known. The row keeps ownership of the entry.
    FAIKBEntry* Confirmed(int32_t Type, AActor* Object)
    {
        FAIKBEntry* Entry = Kb->Entry(Type, CreateKnowledgeEntry(*Kb, Object, Type, 0));
        Entry->SetAwareness(true);
        return Entry;
    }
    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
};
} // namespace

TEST_F(KnowledgeQueriesTest, RowsAreSearchedAndCollectedByKind)
{
    APawn* Spy = MakePawn(RoomB, true);
    APawn* Alive = MakePawn(RoomA, false);
    APawn* Dead = MakePawn(RoomA, false);
    Dead->Health = 0;
    FAIKBEntry* Enemy = Confirmed(AIKB_EnemyPawn, Spy);
    Kb->Entry(AIKB_EnemyPawn, CreateKnowledgeEntry(*Kb, Spy, AIKB_EnemyPawn, 0)); // suspected only
    FAIKBEntry* Friend = Confirmed(AIKB_FriendNPC, Alive);
    Confirmed(AIKB_FriendNPC, Dead);
    FAIKBEntry* Player = Confirmed(AIKB_FriendPlayer, Alive);

    FAIKBEntry* Found = nullptr;
    EXPECT_TRUE(FindInRow(AIKB_EnemyPawn, Spy, Found, *Kb));
    EXPECT_EQ(Found, Enemy);
    // Found still holds the enemy from the search above, so this also shows that a failed search
    // overwrites it with null.
    EXPECT_FALSE(FindInRow(AIKB_EnemyPawn, nullptr, Found, *Kb));
    EXPECT_EQ(Found, nullptr);

    static_cast<FAIKBPawnEntry*>(Confirmed(AIKB_EnemyPawn, MakePawn(RoomB, true)))->Sticky = 1;
    std::vector<FAIKBEntry*> Out = {nullptr};
    QueryKnowledgeByType(Out, *Kb, AIKB_EnemyPawn);
    EXPECT_EQ(Out, std::vector<FAIKBEntry*>{Enemy}) << "emptied first; the suspected and the sticky ones left out";
    Out.clear();
    // Kind 15 brings in both friend rows, the NPCs ahead of the players, and the enemies follow as
    // the second kind asked for.
    CollectEntriesOfKinds(Out, *Kb, {15, AIKB_EnemyPawn});
    EXPECT_EQ(Out, (std::vector<FAIKBEntry*>{Friend, Player, Enemy})) << "the dead friend left out";
}

TEST_F(KnowledgeQueriesTest, LevelPointsNearAPlace)
{
    // The fixture's two route points lie in the two rooms.
    EXPECT_EQ(FindRoutePointNear(100.0f, *Kb, RoomA + FVector(30, 0, 0))->GetLocation(), RoomA);
    // Nothing lies within 10 units of this place, yet a point comes back. The spot search below
    // returns null instead when its radius holds nothing.
    EXPECT_EQ(FindRoutePointNear(10.0f, *Kb, RoomB + FVector(300, 0, 0))->GetLocation(), RoomB) << "else the nearest";
    FAIKBEntry* Spot = Kb->Entry(AIKB_Spot19, CreateKnowledgeEntry(*Kb, nullptr, AIKB_Spot19, 0));
    Spot->Location = RoomB;
    EXPECT_EQ(FindSpot19Near(*Kb, RoomB + FVector(0, 90, 0), 100.0f), Spot);
    EXPECT_EQ(FindSpot19Near(*Kb, RoomB + FVector(0, 110, 0), 100.0f), nullptr);
}

TEST_F(KnowledgeQueriesTest, TrianglesTrailsAndTheLevelCache)
{
    APawn* Spy = MakePawn(RoomB, true);
    // The list keeps 100 triangles, so adding 0 to 100 pushes out 0 and leaves 1 as the earliest.
    for (int32_t T = 0; T < 101; ++T)
        AddActorTriangle(*Kb, Spy, T);
    EXPECT_FALSE(ActorTriangleKnown(*Kb, 0, Spy)) << "the oldest of 101 dropped";
    EXPECT_TRUE(ActorTriangleKnown(*Kb, 100, Spy));
    // The value shrinks towards the newest triangle: of 100 kept, the last added gives 1/100 and
    // the earliest gives 1. An unrecorded triangle gives 0.
    EXPECT_NEAR(ActorTriangleRecency(*Kb, 100, Spy), 0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(ActorTriangleRecency(*Kb, 1, Spy), 1.0f);
    EXPECT_FLOAT_EQ(ActorTriangleRecency(*Kb, 500, Spy), 0.0f);
    ForgetActorTriangles(Spy, *Kb);
    EXPECT_FALSE(ActorTriangleKnown(*Kb, 100, Spy));

    // Pacing up and down a short stretch is loitering; walking away is not.
    for (int32_t I = 0; I < 6; ++I)
        AddTrailPoint(*Kb, Spy, RoomB + FVector(I % 2 ? 100.0f : 0.0f, 0, 0));
    EXPECT_TRUE(IsLoitering(Spy, *Kb));
    for (int32_t I = 0; I < 15; ++I)
        AddTrailPoint(*Kb, Spy, RoomB + FVector(300.0f * float(I), 0, 0));
    EXPECT_EQ(Kb->ActorTrails[Spy].Points.size(), 15u);
    EXPECT_FALSE(IsLoitering(Spy, *Kb));
    // Fifteen points make 14 steps of 300 units, and the sum adds squared lengths: 14 x 90000 =
    // 1260000. Steps of the six dropped pacing points must have been taken out again.
    EXPECT_NEAR(Kb->ActorTrails[Spy].StepSum, 14 * 300.0f * 300.0f, 1.0f) << "the sum follows the kept steps";
    ClearTrail(Spy, *Kb);
    EXPECT_TRUE(Kb->ActorTrails[Spy].Points.empty());
    EXPECT_FALSE(IsLoitering(Spy, *Kb));

    float Value = 0.0f;
    AddLevelCache(Spy, 0.7f, 10.0f);
    EXPECT_TRUE(LookupLevelCache(Spy, 10.4f, Value));
    EXPECT_FLOAT_EQ(Value, 0.7f);
    EXPECT_FALSE(LookupLevelCache(Spy, 10.6f, Value)) << "half a second later it is gone";
    // Asking for the very time of storing fails too, so the late lookup removed the value rather
    // than merely refusing it.
    EXPECT_FALSE(LookupLevelCache(Spy, 10.0f, Value));
    // The cache calls take no knowledge base, so stored values are not tied to this fixture and
    // are cleared before another test runs.
    EmptyLevelCache();
}
