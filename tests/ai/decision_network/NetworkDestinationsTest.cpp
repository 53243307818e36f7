// The network's destinations driving the mercenaries: the pawn's tuning
// weights as level data, the destination a mercenary picks by its weights,
// the claims it publishes on the places it sets out for (which spread two
// mercenaries over two spots), and the grenade spots that sightings report
// and whose two claim slots the team shares.

#include "ActorNodesFixture.h"

#include "ai/controller/NPCPawn.h"
#include "ai/decision_network/InterimOrders.h"
#include "ai/decision_network/SelectionOrders.h"
#include "ai/knowledge/AIMessages.h"
#include "ai/knowledge/SpotStamps.h"
#include "core/Serializer.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Property.h"

#include <string>

namespace
{
class NetworkDestinationsTest : public ActorNodesTest
{
protected:
    // A due spot of the level (weight 1, radius 50, period 10 s), added
    // before the mercenaries that should know it are made.
    void AddDueSpot(const FVector& At)
    {
        FNavSpot Spot;
        Spot.Location = At;
        Spot.Param1 = 100;
        Spot.Param2 = 50;
        Spot.Param3 = 10.0f;
        Mesh->Spots18.AddItem(Spot);
    }
    // A grenade spot of the level naming a region.
    void AddFragSpot(const FVector& At, int32_t Region)
    {
        FNavZone Zone;
        Zone.Location = At;
        Zone.Data[0] = Region;
        Mesh->Zones.AddItem(Zone);
    }
    // A merc made after the level's spots, armed like the fixture's with
    // every weight 0 (the cases set the ones they want).
    UAIKnowledgeBase& Merc(const FVector& At)
    {
        UAIKnowledgeBase& K = *MakeMerc(At)->KnowledgeBase;
        Arm(K, At);
        std::fill(std::begin(K.Brain->Self.Tuning), std::end(K.Brain->Self.Tuning), 0.0f);
        return K;
    }
    static FAIKBTypedEntry* Row(UAIKnowledgeBase& K, int32_t Type, size_t I)
    {
        return I < K.Rows[size_t(Type)].size() ? dynamic_cast<FAIKBTypedEntry*>(K.Rows[size_t(Type)][I].get())
                                               : nullptr;
    }
    // One thinking step's pass: as the thinking thread does, every path
    // request may be resolved again first.
    static void Think(UAIKnowledgeBase& K)
    {
        for (auto& Row : K.Rows)
            for (auto& Entry : Row)
                if (Entry->PathInfo)
                    Entry->PathInfo->ResolvedThisStep = 0;
        K.Brain->UpdateStimulusNetwork(0);
    }
    int32_t Region(const FVector& At) const { return Mesh->Triangles[FindTriangle(*Mesh, At, -1)].Region; }
};
} // namespace

// The weights are a declared property of the mercenary's body, 18 floats
// the level's data sets one by one ("NPCTuning(k)"), with the flag of the
// contested spots' period, the whole condition and the glance memory; the
// brain reads them when it is made.
TEST_F(NetworkDestinationsTest, TheTuningWeightsAreTheBodysDeclaredProperty)
{
    UClass* Class = ANPCPawn::StaticClass();
    ANPCPawn::StaticConstructor(Class->GetDefaultObject());
    ANPCPawn::StaticConstructor(Class->GetDefaultObject()); // twice declares once
    UProperty* Weights = FindNamedProperty(Class, u"NPCTuning");
    UProperty* Alt = FindNamedProperty(Class, u"UseAltPeriod");
    ASSERT_NE(Weights, nullptr);
    ASSERT_NE(Alt, nullptr);
    EXPECT_EQ(Weights->ElementCount, 18);
    auto* Body = static_cast<ANPCPawn*>(Spawn(ANPCPawn::StaticClass(), nullptr, RoomB));
    ASSERT_NE(Body, nullptr);
    Body->Health = 100;
    FSerializer Unused;
    Class->LinkProperties(Unused, 0); // as the map tools link every native class
    auto* Base = reinterpret_cast<uint8_t*>(Body);
    for (const auto& [Index, Text, Value] :
         {std::tuple{0, u"0.75", 0.75f}, std::tuple{12, u"1", 1.0f}, std::tuple{17, u"2.5", 2.5f}})
        ASSERT_TRUE(Weights->ImportValueText(Text, Weights->ElementIn(Base, Index), 0)) << Index;
    ASSERT_TRUE(Alt->ImportValueText(u"1", Alt->ElementIn(Base, 0), 0));
    // The whole condition and the glance memory of the self cache.
    UProperty* ConditionMax = FindNamedProperty(Class, u"ConditionMax");
    UProperty* Glance = FindNamedProperty(Class, u"GlanceMemory");
    ASSERT_NE(ConditionMax, nullptr);
    ASSERT_NE(Glance, nullptr);
    EXPECT_EQ(Body->ConditionMax, 100.0f);
    ASSERT_TRUE(ConditionMax->ImportValueText(u"80", ConditionMax->ElementIn(Base, 0), 0));
    ASSERT_TRUE(Glance->ImportValueText(u"12", Glance->ElementIn(Base, 0), 0));
    EXPECT_EQ(Body->NPCTuning[0], 0.75f);
    EXPECT_EQ(Body->NPCTuning[12], 1.0f);
    EXPECT_EQ(Body->NPCTuning[17], 2.5f);
    EXPECT_EQ(Body->NPCTuning[1], 0.0f);
    EXPECT_EQ(Body->UseAltPeriod, 1);
    FAIBrain& Made = *MakeMerc(RoomB, Body)->KnowledgeBase->Brain;
    EXPECT_EQ(Made.Self.Tuning[0], 0.75f);
    EXPECT_EQ(Made.Self.Tuning[12], 1.0f);
    EXPECT_EQ(Made.Self.UseAltPeriod, 1);
    EXPECT_EQ(Made.Self.ConditionMax, 80.0f);
    EXPECT_EQ(Made.Self.GlanceMemory, 12);
}

// Which destination the network sets the mercenary out for follows its
// weights: with none it stays (the order is left to the fallback), the
// due-spot weight sends it to the overdue spot, the engage weight to a
// seen enemy, and the stronger weight wins when both are set. Whatever it
// sets out for becomes the order's target and goal.
TEST_F(NetworkDestinationsTest, TheMercenaryPicksItsDestinationByItsWeights)
{
    AddDueSpot(RoomA + FVector(200.0f, 0.0f, 0.0f));
    UAIKnowledgeBase& K = Merc(RoomA);
    ASSERT_EQ(K.Rows[AIKB_Spot18].size(), 1u);
    FAIKBEntry* Spot = K.Rows[AIKB_Spot18][0].get();
    Mesh->Spots18[0].Stamp = K.Now - 60.0f; // overdue
    UpdateSpotStamps(K);
    const struct
    {
        float Due, Engage;
        bool Enemy;
        int32_t Node; // the selected destination's node; -1: stays
    } Cases[] = {
        {0.0f, 0.0f, false, -1}, {1.0f, 0.0f, false, 48}, {0.0f, 1.0f, true, 10},
        {1.0f, 0.0f, true, 48},  {0.05f, 1.0f, true, 10},
    };
    for (const auto& Case : Cases)
    {
        // The order lets go of the enemy before it is forgotten, as the
        // knowledge's purge requires.
        K.Order.Target = K.Order.LookAt = K.Order.ActionEntry = nullptr;
        K.Rows[AIKB_EnemyPawn].clear();
        FAIKBEntry* Target = Case.Enemy ? &Enemy(K, RoomA + FVector(150.0f, 0.0f, 0.0f)) : nullptr;
        K.Brain->Self.Tuning[12] = Case.Due;
        K.Brain->Self.Tuning[0] = Case.Engage;
        K.Brain->Selections.fill(FStimulusEntry{}); // no hysteresis from the case before
        Think(K);
        const std::string Why = std::to_string(Case.Due) + "/" + std::to_string(Case.Engage);
        const int32_t Node = SelectedNode(*K.Brain, SO_Destination);
        const bool Goes = K.Brain->Selections[SO_Destination].Item != &K;
        EXPECT_EQ(Goes ? Node : -1, Case.Node) << Why;
        K.Order.Target = nullptr;
        EXPECT_EQ(PublishSelectionOrders(*K.Brain), Case.Node >= 0) << Why;
        if (Case.Node < 0)
            continue;
        FAIKBEntry* Expected = Case.Node == 48 ? Spot : Target;
        EXPECT_EQ(K.Order.Target, Expected) << Why;
        EXPECT_EQ(K.Order.Goal, Expected->GetLocation()) << Why;
    }
}

// Two mercenaries and two overdue spots: the first to think claims the
// spot it sets out for and tells the team; the second then leaves that
// spot to it and takes the other, even where the first's spot is nearer.
TEST_F(NetworkDestinationsTest, PublishedClaimsSpreadTwoMercenariesOverTwoSpots)
{
    const FVector Near = RoomA + FVector(100.0f, 0.0f, 0.0f);
    AddDueSpot(Near);
    AddDueSpot(RoomB);
    UAIKnowledgeBase& First = Merc(RoomA);
    UAIKnowledgeBase& Second = Merc(RoomA + FVector(0.0f, 40.0f, 0.0f));
    for (FNavSpot& Spot : Mesh->Spots18)
        Spot.Stamp = First.Now - 60.0f;
    for (UAIKnowledgeBase* K : {&First, &Second})
    {
        K->Brain->Self.Tuning[12] = 1.0f;
        UpdateSpotStamps(*K);
    }
    Think(First);
    ASSERT_TRUE(PublishSelectionOrders(*First.Brain));
    FAIKBEntry* Taken = First.Order.Target;
    ASSERT_EQ(Taken, First.Rows[AIKB_Spot18][0].get()) << "the nearer spot";
    EXPECT_EQ(CauseController(*Taken), First.Controller);
    EXPECT_GT(Taken->CauseScore, 0u);
    ASSERT_FALSE(First.Messages.empty());
    BroadcastAIMessages(First);
    DigestAIMessages(Second);
    FAIKBEntry& Theirs = *Second.Rows[AIKB_Spot18][0];
    EXPECT_EQ(CauseController(Theirs), First.Controller);
    EXPECT_EQ(Theirs.CauseScore, Taken->CauseScore);
    Think(Second);
    ASSERT_TRUE(PublishSelectionOrders(*Second.Brain));
    EXPECT_EQ(Second.Order.Target, Second.Rows[AIKB_Spot18][1].get()) << "the spot nobody claimed";
    // Without the word the second would have gone to the nearer spot too.
    Theirs.Cause = nullptr;
    Theirs.CauseScore = 0;
    Second.Brain->Selections.fill(FStimulusEntry{});
    Think(Second);
    EXPECT_EQ(Second.Brain->Selections[SO_Destination].Item, &Theirs);
}

// A mercenary that claimed a spot and then falls back to the interim orders
// (nothing of its network's is worth going to any more) lets go of the
// claim at once, and the team hears it: the teammate's copy of the claim
// goes with it, while the teammate's own claims stay.
TEST_F(NetworkDestinationsTest, AClaimIsLetGoOfWhenTheClaimerFallsBackToInterimOrders)
{
    AddDueSpot(RoomA + FVector(100.0f, 0.0f, 0.0f));
    AddDueSpot(RoomB);
    UAIKnowledgeBase& First = Merc(RoomA);
    UAIKnowledgeBase& Second = Merc(RoomA + FVector(0.0f, 40.0f, 0.0f));
    for (FNavSpot& Spot : Mesh->Spots18)
        Spot.Stamp = First.Now - 60.0f;
    First.Brain->Self.Tuning[12] = 1.0f;
    UpdateSpotStamps(First);
    Think(First);
    ASSERT_TRUE(PublishSelectionOrders(*First.Brain));
    FAIKBEntry* Taken = First.Order.Target;
    ASSERT_NE(Taken, nullptr);
    BroadcastAIMessages(First);
    DigestAIMessages(Second);
    FAIKBEntry* Copy = nullptr;
    for (const auto& Entry : Second.Rows[AIKB_Spot18])
        if (CauseController(*Entry) == First.Controller)
            Copy = Entry.get();
    ASSERT_NE(Copy, nullptr) << "the teammate holds a copy of the claim";
    // The teammate's own claim on the other spot.
    FAIKBEntry* OwnOfSecond = Second.Rows[AIKB_Spot18][Copy == Second.Rows[AIKB_Spot18][0].get() ? 1 : 0].get();
    OwnOfSecond->Cause = Second.Controller;
    OwnOfSecond->CauseScore = 0x4000;

    // The spot's weight switched off: the network stays, the interim
    // orders patrol.
    First.Brain->Self.Tuning[12] = 0.0f;
    First.Brain->Selections.fill(FStimulusEntry{});
    Think(First);
    ASSERT_FALSE(PublishSelectionOrders(*First.Brain));
    PublishInterimOrders(*First.Brain);
    EXPECT_EQ(First.Order.Target, nullptr);
    EXPECT_EQ(Taken->Cause, nullptr) << "its own claim is let go of";
    EXPECT_EQ(Taken->CauseScore, 0u);
    ASSERT_EQ(First.Messages.size(), 1u);
    EXPECT_EQ(First.Messages.front()->Kind, AIMSG_TargetClaim);
    EXPECT_EQ(First.Messages.front()->Entry, nullptr) << "a claim of nothing";
    BroadcastAIMessages(First);
    DigestAIMessages(Second);
    EXPECT_EQ(Copy->Cause, nullptr) << "the teammate's copy goes with it";
    EXPECT_EQ(Copy->CauseScore, 0u);
    EXPECT_EQ(OwnOfSecond->Cause, Second.Controller) << "the teammate's own claim stays";

    // A later step with nothing claimed tells nothing more.
    PublishInterimOrders(*First.Brain);
    EXPECT_TRUE(First.Messages.empty());
}

// The claim slots of a grenade spot: a holder renews its slot, a newcomer
// takes a free one, else the weaker slot when it is more interested; a
// release frees only the controller's own slot.
TEST_F(NetworkDestinationsTest, AGrenadeSpotsTwoClaimSlots)
{
    AAIController* A = AI;
    AAIController* B = MakeMerc(RoomB);
    AAIController* C = MakeMerc(RoomB);
    FAIKBFragSpot Slots;
    Slots.Claim(nullptr, 0x7000);
    EXPECT_EQ(Slots.ClaimerA, nullptr);
    Slots.Claim(A, 0x3000);
    Slots.Claim(B, 0x5000);
    EXPECT_EQ(Slots.ClaimerA, A);
    EXPECT_EQ(Slots.ClaimerB, B);
    Slots.Claim(A, 0x4000); // renewed in place
    EXPECT_EQ(Slots.ClaimScoreA, 0x4000u);
    Slots.Claim(C, 0x3800); // weaker than both: no slot
    EXPECT_EQ(Slots.ClaimerA, A);
    EXPECT_EQ(Slots.ClaimerB, B);
    Slots.Claim(C, 0x4800); // beats A's, the weaker slot
    EXPECT_EQ(Slots.ClaimerA, C);
    EXPECT_EQ(Slots.ClaimScoreA, 0x4800u);
    EXPECT_EQ(Slots.ClaimerB, B);
    Slots.Release(A); // holds nothing any more
    EXPECT_EQ(Slots.ClaimerA, C);
    Slots.Release(B);
    EXPECT_EQ(Slots.ClaimerB, nullptr);
    EXPECT_EQ(Slots.ClaimScoreB, 0u);
}

// A grenade spot comes into use when an enemy is sighted beyond it: in
// another region within reach. Each newer sighting is one more report; the
// same sighting is not counted twice, and one on the spot's own side or out
// of reach reports nothing. A dead claimer's slot is freed.
TEST_F(NetworkDestinationsTest, SightingsBeyondAGrenadeSpotReportIt)
{
    const int32_t RegionA = Region(RoomA);
    ASSERT_NE(RegionA, Region(RoomB)) << "the level's two rooms are two regions";
    AddFragSpot(RoomA, RegionA);
    UAIKnowledgeBase& K = Merc(RoomA);
    FAIKBTypedEntry* Spot = Row(K, AIKB_Zone, 0);
    ASSERT_NE(Spot, nullptr);
    EXPECT_EQ(Spot->Frag.Active, 0);
    UpdateFragSpots(K);
    EXPECT_FALSE(Spot->IsConfirmed()) << "no sighting, no report";

    FAIKBPawnEntry& Near = Enemy(K, RoomA + FVector(60.0f, 0.0f, 0.0f));
    UpdateFragSpots(K);
    EXPECT_EQ(Spot->Frag.ReportCount, 0) << "on the spot's own side";

    K.Rows[AIKB_EnemyPawn].clear();
    FAIKBPawnEntry& Beyond = Enemy(K, RoomB);
    Beyond.Freshness = 0.6f;
    const FVector Apart = RoomB - RoomA;
    ASSERT_LE(Apart.X * Apart.X + Apart.Y * Apart.Y, FragReportReach * FragReportReach) << "the test level is small";
    UpdateFragSpots(K);
    EXPECT_EQ(Spot->Frag.Active, 1);
    EXPECT_EQ(Spot->Frag.ReportCount, 1);
    EXPECT_EQ(Spot->Frag.MarkTime, K.Now);
    EXPECT_TRUE(Spot->IsConfirmed());
    EXPECT_FLOAT_EQ(Spot->Freshness, 0.6f);
    UpdateFragSpots(K);
    EXPECT_EQ(Spot->Frag.ReportCount, 1) << "the same sighting";
    K.Now += 5.0f;
    Beyond.LastPerceivedTime = K.Now;
    UpdateFragSpots(K);
    EXPECT_EQ(Spot->Frag.ReportCount, 2);
    EXPECT_EQ(Spot->Frag.MarkTime, K.Now);
    // Out of reach: the spot is moved far from the sighting.
    Spot->Location = RoomB + FVector(FragReportReach + 10.0f, 0.0f, 0.0f);
    K.Now += 5.0f;
    Beyond.LastPerceivedTime = K.Now;
    UpdateFragSpots(K);
    EXPECT_EQ(Spot->Frag.ReportCount, 2);
    (void)Near;

    // A claimer that died lets go of its slot at the knowledge's next
    // synchronisation; a living one keeps it.
    AAIController* Mate = MakeMerc(RoomB);
    AAIController* Living = MakeMerc(RoomB);
    Spot->Frag.Claim(Mate, 0x4000);
    Spot->Frag.Claim(Living, 0x3000);
    Mate->Pawn->Health = 0;
    K.SynchroniseKnowledge(K.Now + 0.1f);
    EXPECT_EQ(Spot->Frag.ClaimerA, nullptr);
    EXPECT_EQ(Spot->Frag.ClaimerB, Living);
}

// A mercenary with grenades sets out for a reported grenade spot: it takes
// a claim slot there, tells the team, whose entries of the spot record the
// slot; when it turns to another grenade spot it lets go of the first, in
// its own knowledge and in its teammate's, as it does when it sets out for
// an enemy instead.
TEST_F(NetworkDestinationsTest, AGrenadeSpotsClaimSlotsAreSharedWithTheTeam)
{
    AddFragSpot(RoomA + FVector(100.0f, 0.0f, 0.0f), Region(RoomA));
    AddFragSpot(RoomB, Region(RoomB));
    UAIKnowledgeBase& Thrower = Merc(RoomA);
    UAIKnowledgeBase& Mate = Merc(RoomB);
    Thrower.Brain->Self.Tuning[10] = 1.0f;
    Thrower.Brain->KnowledgeBase.Snapshot.GrenadeCount = 2;
    FAIKBTypedEntry* First = Row(Thrower, AIKB_Zone, 0);
    FAIKBTypedEntry* Second = Row(Thrower, AIKB_Zone, 1);
    ASSERT_TRUE(First && Second);
    First->Frag.Report(Thrower.Now);
    First->SetAwareness(true);
    Think(Thrower);
    ASSERT_EQ(SelectedNode(*Thrower.Brain, SO_Destination), 57);
    ASSERT_TRUE(PublishSelectionOrders(*Thrower.Brain));
    EXPECT_EQ(Thrower.Order.Target, First);
    EXPECT_EQ(First->Frag.ClaimerA, Thrower.Controller);
    EXPECT_GT(First->Frag.ClaimScoreA, 0u);
    BroadcastAIMessages(Thrower);
    DigestAIMessages(Mate);
    FAIKBTypedEntry* MatesFirst = Row(Mate, AIKB_Zone, 0);
    FAIKBTypedEntry* MatesSecond = Row(Mate, AIKB_Zone, 1);
    ASSERT_TRUE(MatesFirst && MatesSecond);
    EXPECT_EQ(MatesFirst->Frag.ClaimerA, Thrower.Controller);
    EXPECT_EQ(MatesFirst->Frag.ClaimScoreA, First->Frag.ClaimScoreA);
    EXPECT_EQ(MatesSecond->Frag.ClaimerA, nullptr);

    // The first spot goes out of use, the second comes in.
    First->Frag.Active = 0;
    Second->Frag.Report(Thrower.Now);
    Second->SetAwareness(true);
    Think(Thrower);
    ASSERT_TRUE(PublishSelectionOrders(*Thrower.Brain));
    EXPECT_EQ(Thrower.Order.Target, Second);
    EXPECT_EQ(Second->Frag.ClaimerA, Thrower.Controller);
    EXPECT_EQ(First->Frag.ClaimerA, nullptr);
    BroadcastAIMessages(Thrower);
    DigestAIMessages(Mate);
    EXPECT_EQ(MatesSecond->Frag.ClaimerA, Thrower.Controller);
    EXPECT_EQ(MatesFirst->Frag.ClaimerA, nullptr);
    // Setting out for an enemy lets go of the grenade spot too.
    ClaimDestination(Thrower, Enemy(Thrower, RoomB), 0x6000);
    EXPECT_EQ(Second->Frag.ClaimerA, nullptr);
}
