// The nodes on friends, interaction points and grenade spots: the glance
// at a friend walking ahead and the friends' inhibitors (a friend in the
// line of fire holds the fire), the use coalition of an interaction point
// and its claim and stale-point nodes, and the grenade-spot destination and
// throw, against the kernels' formulas on entries built in code.

#include "ActorNodesFixture.h"

#include "ai/controller/AIOrderPublishing.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/PathRequests.h"

#include <cmath>

namespace
{
// Adds builders for friend, interaction-point and grenade-spot entries to the shared actor
// fixture. Each one writes straight into a row of the knowledge base and returns a reference, so a
// test can change the entry between calls to UpdateStimulusNetwork and see the same item judged
// afresh.
class ItemNodesTest : public ActorNodesTest
{
protected:
    // A teammate's entry at At, known for sure.
    FAIKBPawnEntry& Friend(const FVector& At, float Certainty = 1.0f)
    {
        APawn* Pawn = MakePawn(At, false);
        const int32_t Index = CreateKnowledgeEntry(*Kb, Pawn, AIKB_FriendNPC, 0);
        // The cast relies on the row's category: AIKB_FriendNPC rows are taken to hold pawn
        // entries, so the category passed to the creation, the lookup and the cast type must
        // change together.
        auto& Entry = static_cast<FAIKBPawnEntry&>(*Kb->Entry(AIKB_FriendNPC, Index));
        Entry.SetAwareness(true);
        Entry.Freshness = Certainty;
        Entry.Location = At;
        return Entry;
    }
    // An interaction point whose last perception lies Age seconds before the knowledge base's
    // current time. Unlike the other two builders it leaves awareness alone.
    FAIKBInteractionEntry& Point(const FVector& At, float Interest, float Age)
    {
        const int32_t Index = CreateKnowledgeEntry(*Kb, nullptr, AIKB_Interactive, 0);
        auto& Entry = static_cast<FAIKBInteractionEntry&>(*Kb->Entry(AIKB_Interactive, Index));
        Entry.Location = At;
        Entry.InterestAverage = Interest;
        Entry.LastPerceivedTime = Kb->Now - Age;
        return Entry;
    }
    // A grenade spot marked at the current time, so its age starts at 0. Tests that need an older
    // one move MarkTime back themselves.
    FAIKBTypedEntry& FragSpot(const FVector& At)
    {
        const int32_t Index = CreateKnowledgeEntry(*Kb, nullptr, AIKB_Zone, 0);
        auto& Entry = static_cast<FAIKBTypedEntry&>(*Kb->Entry(AIKB_Zone, Index));
        Entry.SetAwareness(true);
        Entry.Location = At;
        Entry.Frag.MarkTime = Kb->Now;
        return Entry;
    }
};
} // namespace

TEST_F(ItemNodesTest, AFriendAheadDrawsAGlanceAndItsInhibitorsFollowTheView)
{
    // The walking direction is the axis the cases are measured from: with +X ahead, an offset's
    // angle is simply atan2(Y, X).
    Kb->Snapshot.MoveDirection = FVector(1.0f, 0.0f, 0.0f);
    FAIKBPawnEntry& Mate = Friend(RoomA + FVector(300.0f, 0.0f, 0.0f));
    // Sideways offsets are built as 300 * tan(angle), so the friend stands at exactly that angle
    // from +X: 0.3 radian gives Y of about 93, 1.2 radian about 772.
    const struct
    {
        FVector Offset;
        float Certainty;
        bool Glance; // node 27 (full within half a radian)
        bool Viewed; // node 28: full when true
    } Cases[] = {
        {{300.0f, 0.0f, 0.0f}, 1.0f, true, true},
        {{50.0f, 0.0f, 0.0f}, 0.5f, true, true},                       // within 100 units
        {{300.0f, 300.0f * std::tan(0.3f), 0.0f}, 1.0f, true, false},  // 0.3 radian aside
        {{300.0f, 300.0f * std::tan(1.2f), 0.0f}, 1.0f, false, false}, // beyond one radian
        {{-300.0f, 0.0f, 0.0f}, 1.0f, false, false},                   // behind
    };
    for (const auto& Case : Cases)
    {
        // Only the entry is moved, not its pawn, so the expected results follow from the
        // remembered location and certainty alone.
        Mate.Location = RoomA + Case.Offset;
        Mate.Freshness = Case.Certainty;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Glance = EntryOf(*Brain, SO_Gaze, 27, &Mate);
        ASSERT_EQ(Glance != nullptr, Case.Glance) << Case.Offset.X << " " << Case.Offset.Y;
        if (Glance)
        {
            const float D = Case.Offset.Length();
            // The slope is 32768 / (10000 - 100), which spreads the full Q15 range between 100 and
            // 10,000 units. At 300 units this leaves about 9700 * 3.3099 = 32106. Certainty has no
            // part in it: the row with 0.5 expects the same formula.
            EXPECT_EQ(Glance->Value, Ramp(D, 100.0f, 10000.0f, 3.3098991f)) << "within half a radian: full";
            EXPECT_EQ(Glance->Payload1, 1);
        }
        // Codes 5 and 6 relate fully, so the full entry of node 28 leaves
        // none of node 30 on the same friend.
        const FStimulusEntry* Viewed = EntryOf(*Brain, SO_Action, 28, &Mate);
        // The flag stands for a full entry, not for presence: when it is false, node 28 is left
        // unchecked, since a friend slightly aside may still give a partial value.
        if (Case.Viewed)
        {
            ASSERT_NE(Viewed, nullptr);
            EXPECT_EQ(Viewed->Value, FloatToQ15(Case.Certainty));
            EXPECT_EQ(Viewed->Payload1, 5);
            // Node 30 is expected gone only at full certainty. At 0.5 node 28 has half its
            // strength, and the test makes no claim about what then remains of node 30.
            if (Case.Certainty == 1.0f)
            {
                EXPECT_EQ(EntryOf(*Brain, SO_Action, 30, &Mate), nullptr);
            }
        }
        // Node 29 is required in every case, including the friend behind, so neither direction nor
        // distance may filter it here; its value is the bare certainty.
        const FStimulusEntry* Known = EntryOf(*Brain, SO_Action, 29, &Mate);
        ASSERT_NE(Known, nullptr) << "any friend known: the throw's inhibitor";
        EXPECT_EQ(Known->Value, FloatToQ15(Case.Certainty));
        EXPECT_EQ(Known->Payload1, 8);
    }

    // Above the view by 0.55 radian: within node 28's vertical window, out
    // of node 30's narrower one.
    Mate.Location = RoomA + FVector(300.0f, 0.0f, 300.0f * std::tan(0.55f));
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Viewed = EntryOf(*Brain, SO_Action, 28, &Mate);
    ASSERT_NE(Viewed, nullptr);
    // The bounds are strict on both sides because 0.55 radian falls in the fading part of the
    // window: neither cut off nor full (0x8000 is 1.0 in Q15). Certainty is still 1 from the last
    // case, so the loss comes from the angle.
    EXPECT_GT(Viewed->Value, 0u);
    EXPECT_LT(Viewed->Value, 0x8000u);
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 30, &Mate), nullptr);

    // Walking nowhere: the walking direction's yaw counts as 0 (along +X).
    Kb->Snapshot.MoveDirection = FVector();
    // The friend goes back onto the +X axis, where the glance can appear only if a zero direction
    // is read as yaw 0.
    Mate.Location = RoomA + FVector(300.0f, 0.0f, 0.0f);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_NE(EntryOf(*Brain, SO_Gaze, 27, &Mate), nullptr);
}

TEST_F(ItemNodesTest, AFriendInTheLineOfFireHoldsTheFire)
{
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA + FVector(400.0f, 0.0f, 0.0f), 1.0f);
    // First update without a friend: it shows that nodes 11 and 17 do fire on this enemy, so their
    // absence after the second update can be put down to the friend alone.
    Brain->UpdateStimulusNetwork(0);
    ASSERT_NE(EntryOf(*Brain, SO_Action, 11, &Spy), nullptr);
    ASSERT_NE(EntryOf(*Brain, SO_Action, 17, &Spy), nullptr);

    // Placed halfway to the enemy on the same line. Full certainty matters, as the inhibitors take
    // their strength from it.
    Friend(RoomA + FVector(200.0f, 0.0f, 0.0f));
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 11, &Spy), nullptr) << "code 5 damped by node 28";
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 17, &Spy), nullptr) << "code 6 damped by node 30";
}

TEST_F(ItemNodesTest, AFriendPursuingAnEnemyMakesADestinationInhibitor)
{
    FAIKBPawnEntry& Mate = Friend(RoomA + FVector(200.0f, 100.0f, 0.0f));
    // Activities 0 and 3 bracket the two accepted values, so widening the range on either side
    // fails here.
    const struct
    {
        int32_t Activity;
        bool Made;
    } Cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
    for (const auto& Case : Cases)
    {
        Mate.TeamActivity = Case.Activity;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Entry = EntryOf(*Brain, SO_Destination, 31, &Mate);
        ASSERT_EQ(Entry != nullptr, Case.Made) << Case.Activity;
        if (Entry)
        {
            // The inhibitor is at full strength whichever of the two activities applies. Its
            // Inhibitor mark is what tells it apart from an ordinary destination on the friend.
            EXPECT_EQ(Entry->Value, 0x8000u);
            EXPECT_EQ(Entry->Payload1, 0x8000);
            EXPECT_EQ(Entry->Inhibitor, 1);
        }
    }
}

TEST_F(ItemNodesTest, AnInteractionPointIsUsedOnlyFreshAndAsTheLockedFocus)
{
    FAIKBInteractionEntry& Panel = Point(RoomA + FVector(200.0f, 100.0f, 0.0f), 0.5f, 0.5f);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 32, &Panel), nullptr) << "not the locked focus: no coalition";
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 32, &Panel), nullptr);

    // Both fields are set to lock the focus: the point is the order's target and the order counts
    // as reached. The update before this had the same fresh, interesting point and still had to
    // give nothing.
    Kb->Order.Target = &Panel;
    Kb->Order.Reached = 1;
    // Age must be strictly below 1 second: 0.5 passes, 1.0 does not. Zero, negative and NaN
    // interest must all give no entry, so a bad average cannot leak into the scores.
    const struct
    {
        float Interest;
        float Age;
        bool Made;
    } Cases[] = {{0.5f, 0.5f, true},  {1.0f, 0.0f, true},           {0.0f, 0.5f, false},
                 {0.5f, 1.0f, false}, {std::nanf(""), 0.5f, false}, {-2.0f, 0.5f, false}};
    for (const auto& Case : Cases)
    {
        Panel.InterestAverage = Case.Interest;
        Panel.LastPerceivedTime = Kb->Now - Case.Age;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Go = EntryOf(*Brain, SO_Destination, 32, &Panel);
        const FStimulusEntry* Use = EntryOf(*Brain, SO_Action, 32, &Panel);
        ASSERT_EQ(Go != nullptr, Case.Made) << Case.Interest << " " << Case.Age;
        ASSERT_EQ(Use != nullptr, Case.Made) << "both or neither";
        if (!Case.Made)
            continue;
        // The destination entry points at the action entry as its group, which binds going there
        // and using the point into one coalition; hence neither may appear alone.
        EXPECT_EQ(Go->Group, Use);
        const uint32_t Interest = FloatToQ15(Case.Interest);
        // The path is read back after the update, so the expectation follows whatever route the
        // test level yields instead of a fixed length.
        const FAIPathInfo& Path = *Panel.PathInfo;
        ASSERT_GE(Path.PathLength, 0.0f);
        // Each slope is 32768 divided by its limit (32768 / 1000 = 32.768 and 32768 / 20000 =
        // 1.6384), so exposure and length each use the whole Q15 range up to their limit.
        uint32_t D = Q15Mul(0x8000u, 0x8000u, PathRamp(float(Path.PathExposure), 1000.0f, 32.768f),
                            PathRamp(Path.PathLength, 20000.0f, 1.6384f));
        // Interest comes in through a second product. The final comparison is exact and
        // fixed-point products round, so regrouping the factors could shift the result by a unit.
        D = Q15Mul(D, Interest, 0x8000u);
        // The factor is 18022 / 32768, which is 0.55 cut down to Q15. Using the rounded fraction
        // rather than 0.55 keeps the truncated product equal to the integer one.
        EXPECT_EQ(Go->Value, uint32_t(std::trunc(double(D) * 0.54998779296875)));
        EXPECT_EQ(Go->Payload0, 0x1999);
        EXPECT_EQ(Use->Value, Interest);
        EXPECT_EQ(Use->Payload1, 9);
    }
}

TEST_F(ItemNodesTest, PointsClaimedByAnotherAreInhibitedAndStalePointsDrawAGlance)
{
    AAIController* Other = MakeMerc(RoomB);
    FAIKBInteractionEntry& Panel = Point(RoomA + FVector(200.0f, 100.0f, 0.0f), 0.5f, 0.5f);
    // Only a claim by someone else with a score above zero counts: no claimer, this controller's
    // own claim and a zero score all leave the point free.
    const struct
    {
        AAIController* Claimer;
        float Score;
        bool Made;
    } Claims[] = {{nullptr, 0.0f, false}, {Other, 0.3f, true}, {AI, 0.3f, false}, {Other, 0.0f, false}};
    for (const auto& Case : Claims)
    {
        Panel.SetCause(Case.Claimer, Case.Score);
        // The score is written again directly in Q15 so that each row fixes its exact value: 0.3
        // becomes 9830, and 0 stays 0.
        Panel.CauseScore = FloatToQ15(Case.Score);
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Entry = EntryOf(*Brain, SO_Destination, 33, &Panel);
        ASSERT_EQ(Entry != nullptr, Case.Made) << Case.Score;
        if (Entry)
        {
            // The inhibitor is full although the claim is only 0.3: the score decides whether it
            // exists, not how strong it is.
            EXPECT_EQ(Entry->Value, 0x8000u);
        }
    }

    Panel.StimulusFlags = 1; // seen
    // The limit is exclusive: at exactly 10 seconds there is no glance, at 10.5 there is. The
    // 3-second row comes last to show that the glance goes away once the point has been perceived
    // again.
    const struct
    {
        float Age;
        bool Made;
    } Ages[] = {{10.0f, false}, {10.5f, true}, {3.0f, false}};
    for (const auto& Case : Ages)
    {
        Panel.LastPerceivedTime = Kb->Now - Case.Age;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Glance = EntryOf(*Brain, SO_Gaze, 34, &Panel);
        ASSERT_EQ(Glance != nullptr, Case.Made) << Case.Age;
        if (Glance)
        {
            EXPECT_EQ(Glance->Value, 0x8000u);
            EXPECT_EQ(Glance->Payload1, 4);
        }
    }
}

TEST_F(ItemNodesTest, AGrenadeSpotDrawsByItsReportsAndAgeWhileGrenadesLast)
{
    FAIKBTypedEntry& Spot = FragSpot(RoomA + FVector(200.0f, 100.0f, 0.0f));
    Brain->Self.Tuning[0] = 0.0f; // no engaging
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[57].Gain, 0u) << "no grenades";
    EXPECT_EQ(Brain->NodeStates[59].Gain, 0u);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 57, &Spot), nullptr);

    Brain->KnowledgeBase.Snapshot.GrenadeCount = 1;
    Brain->Self.Tuning[10] = 0.5f;
    Brain->UpdateStimulusNetwork(0);
    // Having a grenade opens both gains, and the tuning sets their size: 0.5 is 0x4000 in Q15.
    EXPECT_EQ(Brain->NodeStates[57].Gain, 0x4000u);
    EXPECT_EQ(Brain->NodeStates[59].Gain, 0x4000u);

    const struct
    {
        float Age;
        float Certainty;
        int32_t Reports;
        int32_t LinkA, LinkB, Active;
    } Cases[] = {
        {0.0f, 1.0f, 1, 0, 0, 1},                             // just reported: no distance penalty, full age factor
        {300.0f, 0.5f, 1, 0, 0, 1},                           // half the path counts; the age factor beats 0.9 x 0.5
        {700.0f, 0.5f, 1, 0, 0, 1},                           // old: 0.9 times the certainty
        {700.0f, 0.5f, 2, 0, 0, 1},                           // two reports: the certainty itself
        {700.0f, 0.2f, 3, 0, 0, 1},                           // three reports: full
        {-5.0f, 1.0f, 1, 0, 0, 1},                            // from the future: the full path counts
        {0.0f, 1.0f, 1, 0, 1, 1},                             // linked only through the second word: held back
        {0.0f, 1.0f, 1, 1, 1, 1},   {0.0f, 1.0f, 1, 0, 0, 0}, // not active
    };
    for (const auto& Case : Cases)
    {
        Spot.Frag.MarkTime = Kb->Now - Case.Age;
        Spot.Freshness = Case.Certainty;
        Spot.Frag.ReportCount = Case.Reports;
        Spot.Frag.LinkA = Case.LinkA;
        Spot.Frag.LinkB = Case.LinkB;
        Spot.Frag.Active = Case.Active;
        Brain->UpdateStimulusNetwork(0);
        const float A = Case.Age;
        // Up grows with age and scales the path, Down shrinks with age and feeds the score. The
        // slope is 32768 / 600, so at age 300 both are 16384, or one half. They are not mirror
        // images for a negative age: both are then full.
        const uint32_t Up = A < 0.0f ? 0x8000u : A >= 600.0f ? 0x8000u : uint32_t(std::trunc(A * 54.613335f));
        const uint32_t Down = A <= 0.0f ? 0x8000u : A >= 600.0f ? 0u : uint32_t(std::trunc((600.0f - A) * 54.613335f));
        const uint32_t C = FloatToQ15(Case.Certainty);
        // Age and certainty compete by maximum instead of multiplying. At age 300 and certainty
        // 0.5, Down is 0.5 and beats 0.9 * 0.5 = 0.45; at age 700 Down is 0 and 0.45 remains.
        uint32_t K = std::max(Down, Q15Mul(C, 0x7333u));
        // A second report lifts the 0.9 discount, so certainty 0.5 counts as 0.5. A third makes
        // certainty irrelevant: the row with 0.2 still ends at 0x8000.
        if (Case.Reports >= 2)
            K = std::max(K, C);
        if (Case.Reports >= 3)
            K = 0x8000u;
        // A nonzero LinkB holds the spot back only while LinkA is 0; with both set it is offered
        // as usual. An inactive spot is held back whatever its links.
        const bool Held = (Case.LinkA == 0 && Case.LinkB != 0) || Case.Active == 0;
        const FStimulusEntry* Go = EntryOf(*Brain, SO_Destination, 57, &Spot);
        ASSERT_EQ(Go != nullptr, !Held) << A << " " << Case.Reports;
        if (!Go)
            continue;
        // Only a share of the path is charged: at age 300 a route of 4,000 units costs as much as
        // one of 2,000, and at age 0 it costs nothing.
        const float L = float(Up) / 32768.0f * Spot.PathInfo->PathLength;
        const uint32_t U = Q15Mul(0x8000u, PathRamp(L, 20000.0f, 1.6384f), 0x8000u, 0x8000u, K);
        // The factor is 29491 / 32768, 0.9 cut to Q15. The tuning of 0.5 is absent from this
        // value; Payload0 below equals the gain instead.
        EXPECT_EQ(Go->Value, uint32_t(std::trunc(double(U) * 0.899993896484375))) << A << " " << Case.Reports;
        EXPECT_EQ(Go->Payload0, 0x4000);
    }
}

TEST_F(ItemNodesTest, TheGrenadeSpotsClaimSlotsMustBeBeatenUnlessHeld)
{
    AAIController* Other = MakeMerc(RoomB);
    FAIKBTypedEntry& Spot = FragSpot(RoomA + FVector(200.0f, 100.0f, 0.0f));
    // Slot A is another mercenary's at 0.75 (0x6000), slot B this controller's at 0.25 (0x2000).
    // The spot was marked just now, so age and distance take nothing off and the score to compare
    // is 0.9 times the tuning.
    Spot.Frag.ClaimerA = Other;
    Spot.Frag.ClaimScoreA = 0x6000;
    Spot.Frag.ClaimerB = AI;
    Spot.Frag.ClaimScoreB = 0x2000;
    Brain->Self.Tuning[0] = 0.0f;
    Brain->KnowledgeBase.Snapshot.GrenadeCount = 1;
    // The margin is added to the rival's claim: 0.75 + 0.05 = 0.8, which 0.9 passes and 0.45 does
    // not. In the last row slot B ties with slot A at 0x6000, and holding it is enough even with a
    // score of 0.45.
    const struct
    {
        float Tuning;
        uint32_t ScoreB;
        bool Kept;
    } Cases[] = {
        {1.0f, 0x2000, true},  // 0.9 beats 0.75 by more than 0.05
        {0.5f, 0x2000, false}, // 0.45 does not
        {0.5f, 0x6000, true},  // this controller holds a leading slot
    };
    for (const auto& Case : Cases)
    {
        Brain->Self.Tuning[10] = Case.Tuning;
        Spot.Frag.ClaimScoreB = Case.ScoreB;
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(EntryOf(*Brain, SO_Destination, 57, &Spot) != nullptr, Case.Kept)
            << Case.Tuning << " " << Case.ScoreB;
    }
}

TEST_F(ItemNodesTest, TheThrowComesFromASpotUnderfootWithItsRegionsValue)
{
    ASSERT_GT(Mesh->RegionGroups.Num(), 0);
    ASSERT_GT(Mesh->RegionGroups[0].Num(), 0);
    // Gives the first region a value that cannot be mistaken for the fallback 0, so the throw's
    // argument proves that the lookup took place.
    Mesh->RegionGroups[0][0].Value = 7;
    FAIKBTypedEntry& Spot = FragSpot(RoomA);
    Brain->KnowledgeBase.Snapshot.GrenadeCount = 1;
    // The reach is horizontal and exclusive: 49.9 units passes despite 120 of height, 50.0 fails.
    // Region indices below 0 and past the table must still produce the throw, only with argument
    // 0.
    const struct
    {
        FVector Offset;
        int32_t Region;
        bool Made;
        float Argument;
    } Cases[] = {
        {{49.9f, 0.0f, 120.0f}, 0, true, 7.0f}, // any height difference
        {{50.0f, 0.0f, 0.0f}, 0, false, 0.0f},
        {{0.0f, 10.0f, 0.0f}, -1, true, 0.0f}, // no region record: 0
        {{0.0f, 10.0f, 0.0f}, 1 << 20, true, 0.0f},
    };
    for (const auto& Case : Cases)
    {
        Spot.Location = RoomA + Case.Offset;
        Spot.Frag.RegionIndex = Case.Region;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Throw = EntryOf(*Brain, SO_Action, 59, &Spot);
        ASSERT_EQ(Throw != nullptr, Case.Made) << Case.Offset.X;
        if (!Throw)
            continue;
        EXPECT_EQ(Throw->Value, 0x8000u);
        EXPECT_EQ(Throw->Payload1, 13);
        EXPECT_EQ(Throw->PayloadF0, Case.Argument);
    }

    // A mercenary learns the level's grenade spots with their regions.
    FNavZone Zone;
    Zone.Location = RoomB;
    Zone.Data[0] = 1;
    // The zone has to be in the level's list before the next mercenary is made, because the test
    // expects its new knowledge base to hold it from the start.
    Mesh->Zones.AddItem(Zone);
    UAIKnowledgeBase& Later = *MakeMerc(RoomB)->KnowledgeBase;
    // Exactly one row: the spot the test put into the first mercenary's knowledge stays there and
    // is not passed on.
    ASSERT_EQ(Later.Rows[AIKB_Zone].size(), 1u);
    const auto& Learnt = static_cast<const FAIKBTypedEntry&>(*Later.Rows[AIKB_Zone][0]);
    EXPECT_EQ(Learnt.Frag.RegionIndex, 1);
    EXPECT_FALSE(Learnt.IsConfirmed()) << "weighed only once reported";
}

// A friendly mercenary's destination inhibitor acts through the level's AI
// pawn list: its distance is the friend's own path length to the target (as
// the friend published it) and it fades as the friend's current goal lies
// 500 to 2,000 units away. The target being the mercenary itself, an
// unlisted friend or a friend without a path to the target make no
// influence.
TEST_F(ItemNodesTest, AFriendMercenaryDampsDestinationsOnItsWayByHowFarItsOwnGoalLies)
{
    AAIController* Mate = MakeMerc(RoomB);
    UAIKnowledgeBase& MateKb = *Mate->KnowledgeBase;
    // Path lengths are kept per registry index, so the two mercenaries need distinct slots or one
    // would read the other's figures as its own.
    ASSERT_TRUE(Kb->Registered && MateKb.Registered);
    ASSERT_NE(Kb->RegistryIndex, MateKb.RegistryIndex);
    Kb->ObjectiveDistanceMin = 1000.0f;
    Kb->ObjectiveDistanceMid = 3000.0f;

    // The two knowledge bases hold separate entries for one spot; the record number is what they
    // have in common. Record 900 is made in both, 901 only in this mercenary's.
    const auto MakeSpot = [](UAIKnowledgeBase& K, int32_t Record) -> FAIKBTypedEntry&
    {
        const int32_t Index = CreateKnowledgeEntry(K, nullptr, AIKB_Spot18, 0);
        auto& Spot = static_cast<FAIKBTypedEntry&>(*K.Entry(AIKB_Spot18, Index));
        Spot.RecordIndex = Record;
        return Spot;
    };
    FAIKBTypedEntry& Target = MakeSpot(*Kb, 900);
    FAIKBTypedEntry& Unwalked = MakeSpot(*Kb, 901);
    // The mate's own knowledge of the same spot carries its path length.
    MakeSpot(MateKb, 900).GetPathInfo(MateKb.RegistryIndex)->PathLength = 400.0f;
    // Must follow the assignment of the 400 units: the kernel, run for this mercenary, can only
    // use the mate's length once it has been published.
    PublishSharedPathLengths(MateKb);

    // Built on the mate's real pawn so that it can be found in the AI pawn list, unlike the Friend
    // helper's entry below, whose pawn is not a listed mercenary.
    const int32_t MateIndex = CreateKnowledgeEntry(*Kb, Mate->Pawn, AIKB_FriendNPC, 0);
    FAIKBEntry& MateEntry = *Kb->Entry(AIKB_FriendNPC, MateIndex);
    FAIKBPawnEntry& Stranger = Friend(RoomA + FVector(100.0f, 0.0f, 0.0f));

    FDestinationOutput Output;
    // Calls the pair kernel directly on two handmade entries, leaving out the network update, so
    // one influence can be checked without other nodes interfering. Returns P's effect on Q and,
    // on request, the reverse.
    const auto Influence = [&](void* InhibitorItem, void* TargetItem, uint32_t* Back = nullptr)
    {
        FStimulusEntry P, Q;
        P.Inhibitor = 1;
        P.Item = InhibitorItem;
        P.Score = 0xA000; // 1.25 of the target's: the score gate is open
        P.Payload1 = 0x8000;
        Q.Item = TargetItem;
        Q.Score = 0x8000;
        Q.Payload1 = 0x8000;
        // Both start at 7 so that a kernel which leaves an output unwritten is not taken for one
        // that returned 0.
        uint32_t PonQ = 7, QonP = 7;
        Output.PairKernel(*Brain, P, Q, PonQ, QonP);
        if (Back)
            *Back = QonP;
        return PonQ;
    };
    // 400 units of 1,000: the near falloff leaves 0.8; the reach factor as given.
    const uint32_t AtFullReach = Q15Scale(0x8000u, 1.0f - 0.5f * 400.0f / 1000.0f);
    // The fade is a line with slope 1/1500: 1.3333 - 500 / 1500 is 1 and 1.3333 - 2000 / 1500 is
    // 0. At 1,250 it gives 0.5, halving the 0.8 to 0.4. A goal of -1, meaning no destination,
    // counts as full reach.
    const struct
    {
        float MateGoal;
        uint32_t Expected;
    } Cases[] = {
        {-1.0f, AtFullReach},
        {300.0f, AtFullReach},
        {1250.0f, Q15Scale(AtFullReach, 1.3333334f - 1250.0f * 0.00066666666f)},
        {2000.0f, Q15Scale(AtFullReach, 1.3333334f - 2000.0f * 0.00066666666f)},
        {2500.0f, 0u},
    };
    for (const auto& Case : Cases)
    {
        SetAIPawnTargetPathLength(*Mesh, MateKb.RegistryIndex, Case.MateGoal);
        uint32_t Back = 7;
        EXPECT_EQ(Influence(&MateEntry, &Target, &Back), Case.Expected) << Case.MateGoal;
        EXPECT_EQ(Back, 0u) << "only the inhibitor acts";
    }
    EXPECT_EQ(Influence(&MateEntry, &Unwalked), 0u) << "the mate published no path to it";
    EXPECT_EQ(Influence(&Stranger, &Target), 0u) << "a friend outside the AI pawn list";
    EXPECT_EQ(Influence(&MateEntry, Kb), 0u) << "staying put is not damped";
}

// The order publishes the path length to the mercenary's destination in its
// slot of the AI pawn list, and -1 without a destination.
TEST_F(ItemNodesTest, TheOrderPublishesThePathLengthToItsDestination)
{
    FAIKBPawnEntry& Mate = Friend(RoomB);
    // Looks up this mercenary's slot as others would see it. The starting length of -2 differs
    // from the published -1, so a failed lookup cannot pass for "no destination".
    const auto Published = [&]
    {
        int32_t Slot = -1;
        float Length = -2.0f;
        EXPECT_TRUE(FindAIPawn(*Mesh, AI->Pawn, Slot, Length));
        EXPECT_EQ(Slot, Kb->RegistryIndex);
        return Length;
    };
    Kb->Order.Target = &Mate;
    Kb->Order.Goal = RoomB;
    PublishAIOrders(*Kb);
    // Checked to be above 0 first, so that the equality below compares a real route and not two
    // empty values.
    const float Length = Mate.GetPathInfo(Kb->RegistryIndex)->PathLength;
    EXPECT_GT(Length, 0.0f);
    EXPECT_EQ(Published(), Length);
    // Goal keeps its old position on purpose of the check: clearing Target alone must be enough to
    // publish -1.
    Kb->Order.Target = nullptr;
    PublishAIOrders(*Kb);
    EXPECT_EQ(Published(), -1.0f);
}
