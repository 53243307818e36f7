// The action and movement-mode nodes on perceived actors: the armed-target,
// near-target and facing-target actions and their inhibitor, the movement
// mode by vision aid and the pursuit coalition, on entries about spies
// built in code, against the kernels' formulas.

#include "ActorNodesFixture.h"

#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/knowledge/ActorRecords.h"

#include <cmath>

namespace
{
using ArmedTargetTest = ActorNodesTest;
} // namespace

// One entry about a spy is moved and regraded case by case, and the network is run again after
// each change, so each row shows what a single input does to node 17. The rows come in pairs
// around a limit, such as 150 against 150.5 units, or 0.995 certainty unseen against 0.995 seen.
TEST_F(ArmedTargetTest, TheArmedTargetActionFollowsDistanceCertaintyAndTheView)
{
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA, 1.0f);
    // Offset is added to RoomA, Certainty goes into the entry's Freshness, Seen into its
    // StimulusFlags, and WordB into the brain's own AuxFlag rather than into the entry.
    const struct
    {
        FVector Offset;
        float Certainty;
        int32_t Seen;
        int32_t WordB;
        // The band's expected factor in Q15, where 0x8000 stands for one. The slope 46.811428 is
        // 32768 / 700, so the band is full up to 800 units and falls to 0 at 1500; at 1000 units
        // 500 * 46.811428 = 23405.7, cut to 23405.
        uint32_t Band; // 0: no candidate
    } Cases[] = {
        {{200.0f, 0.0f, 0.0f}, 1.0f, 1, 0, 0x8000u},
        {{1000.0f, 0.0f, 0.0f}, 1.0f, 1, 0, 23405u},   // (1500 - 1000) * 46.811428
        {{150.0f, 0.0f, 0.0f}, 1.0f, 1, 0, 0u},        // within 150: the step is off
        {{150.5f, 0.0f, 0.0f}, 1.0f, 1, 0, 0x8000u},   // just beyond: full
        {{1500.0f, 0.0f, 0.0f}, 1.0f, 1, 0, 0u},       // out of the band
        {{-300.0f, 0.0f, 0.0f}, 1.0f, 1, 0, 0u},       // behind: outside the view cone
        {{300.0f, 0.0f, 0.0f}, 1.0f, 0, 0, 0x8000u},   // unseen but fully certain and confirmed
        {{300.0f, 0.0f, 0.0f}, 0.995f, 0, 0, 0u},      // unseen and not fully certain
        {{300.0f, 0.0f, 0.0f}, 0.995f, 1, 0, 0x8000u}, // seen above 0.99
        {{300.0f, 0.0f, 0.0f}, 0.95f, 0, 1, 0x8000u},  // above 0.9 with the senses' word
        {{300.0f, 0.0f, 0.0f}, 0.85f, 0, 1, 0u},
    };
    // The entry and the brain keep their values between cases, so each pass has to write all four
    // inputs before the update.
    for (const auto& Case : Cases)
    {
        Spy.Location = RoomA + Case.Offset;
        Spy.Freshness = Case.Certainty;
        Spy.StimulusFlags = Case.Seen;
        Brain->Self.AuxFlag = Case.WordB;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Fire = EntryOf(*Brain, SO_Action, 17, &Spy);
        // A row with Band 0 expects no entry at all, not an entry of value 0. The check therefore
        // compares presence first, and the null case leaves the pass before anything is
        // dereferenced.
        ASSERT_EQ(Fire != nullptr, Case.Band != 0) << Case.Offset.X << " " << Case.Certainty;
        if (!Fire)
            continue;
        // Only the band and the certainty differ from 0x8000 here. The row seen at 0.995 thus has
        // a full band, yet its expected value is still scaled down by the certainty.
        EXPECT_EQ(Fire->Value,
                  Q15Mul(Case.Band, 0x8000u, 0x8000u, FloatToQ15(Case.Certainty), 0x8000u, 0x8000u, 0x8000u))
            << Case.Offset.X << " " << Case.Certainty;
        EXPECT_EQ(Fire->Payload0, 0x6666);
        EXPECT_EQ(Fire->Payload1, 6);
    }
}

// The gain is read from the node's state and not from an entry, so this test needs no enemy. The
// ramp climbs from 0 at a reserve of -0.1 to full at 0.1, since 0.2 * 163840 = 32768; a reserve of
// 0 gives 0.1 * 163840 = 16384, which is 0x4000.
TEST_F(ArmedTargetTest, TheArmedTargetGainRampsWithTheReserveAndStopsInMode23)
{
    const struct
    {
        float Reserve;
        // The last row pairs this flag with a reserve far above the ramp's end, so its zero gain
        // can only come from the mode.
        int32_t Mode23;
        uint32_t Gain;
    } Cases[] = {
        {0.0f, 0, 0x4000u}, // also the value without a weapon: half the ramp
        {0.05f, 0, uint32_t(std::trunc((0.05f + 0.1f) * 163840.0f))},
        {-0.1f, 0, 0u},
        {0.1f, 0, 0x8000u},
        {1.0f, 1, 0u},
    };
    for (const auto& Case : Cases)
    {
        Brain->KnowledgeBase.Snapshot.WeaponAmmoFill = Case.Reserve;
        Kb->Snapshot.PawnMode23 = Case.Mode23;
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(Brain->NodeStates[17].Gain, Case.Gain) << Case.Reserve;
    }
}

// Three stages on one network: the take-down wins alone, then loses score to an inhibitor about a
// second spy, then vanishes when the entry no longer allows it.
TEST_F(ArmedTargetTest, ASuspiciousSpyWithinReachDrawsTheTakeDownDampedByOthersAbout)
{
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA + FVector(200.0f, 0.0f, 0.0f));
    // The alert state lives in the actor's record, reached through the entry's RecordIndex, and
    // not in the entry itself.
    Kb->ActorRecords[size_t(Spy.RecordIndex)].AlertState = 1;
    Spy.CanTakeDown = 1;
    // At 200 units straight ahead the armed-target action would be a candidate for the same
    // SO_Action output, so it is switched off before the selected node is checked.
    Brain->Self.Tuning[1] = 0.0f; // no firing
    Brain->Self.Tuning[14] = 0.0f;
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* TakeDown = EntryOf(*Brain, SO_Action, 23, &Spy);
    ASSERT_NE(TakeDown, nullptr);
    EXPECT_EQ(TakeDown->Value, 0x8000u) << "within 300 units on a direct line";
    EXPECT_EQ(TakeDown->Payload1, 12);
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 25, &Spy), nullptr) << "a suspicious actor makes no inhibitor";
    EXPECT_EQ(SelectedNode(*Brain, SO_Action), 23);
    // The score is copied because the network runs again before the comparison, and the entry is
    // then looked up afresh.
    const uint32_t Undamped = TakeDown->Score;

    // Another spy about, certain and within path reach: its inhibitor entry
    // (code 12 as well) takes the take-down away.
    FAIKBPawnEntry& Other = Enemy(*Kb, RoomA + FVector(250.0f, 100.0f, 0.0f));
    // State 2 matters here: the first spy, in state 1, was just shown to make no inhibitor entry.
    Kb->ActorRecords[size_t(Other.RecordIndex)].AlertState = 2;
    Other.Freshness = 0.45f;
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Inhibitor = EntryOf(*Brain, SO_Action, 25, &Other);
    ASSERT_NE(Inhibitor, nullptr);
    // These two bounds check the premise, a path length between 0 and 500, before the inhibitor's
    // value is judged.
    ASSERT_GE(Other.PathInfo->PathLength, 0.0f);
    ASSERT_LE(Other.PathInfo->PathLength, 500.0f);
    // 0.45 / 0.9 is one half, or 16384 in Q15; the expected value is one unit lower, so the
    // kernel's rounding is pinned as well.
    EXPECT_EQ(Inhibitor->Value, 16383u) << "0.45 rescaled so that 0.9 counts fully";
    EXPECT_EQ(Inhibitor->Inhibitor, 1);
    const FStimulusEntry* Damped = EntryOf(*Brain, SO_Action, 23, &Spy);
    ASSERT_NE(Damped, nullptr);
    // The damped entry still exists with its own node and actor; it is the score that has to drop.
    EXPECT_LT(Damped->Score, Undamped);

    // Not within reach of a take-down: nothing from node 23.
    Spy.CanTakeDown = 0;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 23, &Spy), nullptr);
}

// The stance acts on node 24's gain and so on the whole node, while arms and direction act on the
// single target. The first part closes the gain, the table then keeps it open and varies the
// target.
TEST_F(ArmedTargetTest, AnArmedSpyStraightAheadDrawsTheFacingActionWhileTheStanceAllows)
{
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA + FVector(300.0f, 0.0f, 0.0f));
    Spy.Armed = 1;
    Brain->Self.Tuning[1] = 0.0f;
    Kb->Snapshot.StanceReady = 0;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[24].Gain, 0u) << "the stance does not allow it";
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 24, &Spy), nullptr);

    Kb->Snapshot.StanceReady = 1;
    const struct
    {
        // A sideways offset of 300 * tan(a) puts the spy at the angle a: 0.6 radian is about 205
        // units aside and 0.1 radian about 30.
        FVector Offset;
        int32_t Armed;
        uint32_t Value;
    } Cases[] = {
        {{300.0f, 0.0f, 0.0f}, 1, 0x8000u},
        {{340.0f, 0.0f, 0.0f}, 1, 0x8000u},                    // the room's far side
        {{300.0f, 0.0f, 0.0f}, 0, 0u},                         // unarmed
        {{300.0f, 300.0f * std::tan(0.6f), 0.0f}, 1, 0u},      // 0.6 radian aside: beyond the window
        {{300.0f, 300.0f * std::tan(0.1f), 0.0f}, 1, 0x8000u}, // within 0.2 radian: full
    };
    for (const auto& Case : Cases)
    {
        Spy.Location = RoomA + Case.Offset;
        Spy.Armed = Case.Armed;
        Brain->UpdateStimulusNetwork(0);
        // The gain stays full even in the rows without a candidate, which shows that the target's
        // own conditions removed the entry.
        EXPECT_EQ(Brain->NodeStates[24].Gain, 0x8000u);
        const FStimulusEntry* Strike = EntryOf(*Brain, SO_Action, 24, &Spy);
        ASSERT_EQ(Strike != nullptr, Case.Value != 0) << Case.Offset.X << " " << Case.Offset.Y;
        if (!Strike)
            continue;
        EXPECT_EQ(Strike->Value, Case.Value);
        EXPECT_EQ(Strike->Payload1, 11);
    }
    // The reach window's falling side: 50 units short of 550 is half.
    EXPECT_EQ(WindowQ15(500.0f, -150.0f, -50.0f, 450.0f, 550.0f, 327.68f, 0.01f), 0x4000u);
    // The angle window's outer edge at 0.4 gives exactly 0, and its inner edge at 0.2 gives (0.4 -
    // 0.2) * 163840 = 32768, so full.
    EXPECT_EQ(WindowQ15(0.4f, -0.4f, -0.20000002f, 0.20000002f, 0.4f, 163840.0f, 5.0f), 0u);
    EXPECT_EQ(WindowQ15(0.2f, -0.4f, -0.20000002f, 0.20000002f, 0.4f, 163840.0f, 5.0f), 0x8000u);
}

TEST_F(ArmedTargetTest, TheMovementModeFollowsTheVisionAid)
{
    const float D = 600.0f;
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA + FVector(D, 0.0f, 0.0f));
    Kb->Snapshot.Health = 10; // a condition of 0.1: the "EMF" mode's factor is full
    // 4000 * 8.192 is 32768, so the slope spans the whole Q15 range over 4000 units. Of the
    // factors of EmfValue this is the only one that is not 0x8000.
    const uint32_t Fall = Ramp(D, 0.0f, 4000.0f, 8.192f);
    const uint32_t EmfValue = Q15Mul(0x8000u, 0x8000u, 0x8000u, 0x8000u, Fall, 0x8000u, 0x8000u);
    const struct
    {
        const char* Aid;
        uint8_t Vision;
        int32_t Torch;
        uint32_t Normal, Emf, Torchlit; // nodes 19, 21, 22
    } Cases[] = {
        {"none", 0x00, 0, 0x8000u, 0u, 0u},
        {"torch", 0x00, 1, 0u, 0u, 0x8000u},
        {"EMF", 0x04, 0, 0u, EmfValue, 0u},
        {"MTV", 0x02, 0, 0u, 0u, 0u}, // node 20 is wired with gain 0
    };
    for (const auto& Case : Cases)
    {
        Kb->Snapshot.VisionMode = Case.Vision;
        Kb->Snapshot.TorchOn = Case.Torch;
        Brain->UpdateStimulusNetwork(0);
        // The three arrays are read by one index and must keep the same order: node 19 goes with
        // code 1, node 21 with code 4 and node 22 with code 2.
        const uint32_t Values[] = {Case.Normal, Case.Emf, Case.Torchlit};
        const int32_t Nodes[] = {19, 21, 22};
        const int32_t Codes[] = {1, 4, 2};
        for (int32_t I = 0; I < 3; ++I)
        {
            const FStimulusEntry* Mode = EntryOf(*Brain, SO_MoveMode, Nodes[I], &Spy);
            ASSERT_EQ(Mode != nullptr, Values[I] != 0) << Case.Aid << " node " << Nodes[I];
            if (!Mode)
                continue;
            EXPECT_EQ(Mode->Value, Values[I]) << Case.Aid << " node " << Nodes[I];
            EXPECT_EQ(Mode->Payload1, Codes[I]);
        }
        EXPECT_EQ(Brain->NodeStates[20].Gain, 0u);
        EXPECT_EQ(EntryOf(*Brain, SO_MoveMode, 20, &Spy), nullptr) << Case.Aid;
        EXPECT_EQ(Brain->NodeStates[18].Gain, 0u) << "the claimed-destination inhibitor never runs";
    }

    // Node 21 at full health: the condition factor is 0.
    Kb->Snapshot.VisionMode = 0x04;
    // The last row left the vision mode at 0x02, so it was set back to 0x04 first; only the health
    // can then explain the missing entry.
    Kb->Snapshot.Health = 100;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_MoveMode, 21, &Spy), nullptr);

    // The current target in status 2 needs no vision aid.
    Kb->Snapshot.VisionMode = 0;
    // Health returns to 10, as the condition factor would otherwise still be 0 and hide the effect
    // of the target's status.
    Kb->Snapshot.Health = 10;
    Kb->ActorRecords[size_t(Spy.RecordIndex)].AlertState = 2;
    Kb->Order.Target = &Spy;
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Pursued = EntryOf(*Brain, SO_MoveMode, 21, &Spy);
    ASSERT_NE(Pursued, nullptr);
    // The value is the same as with the vision aid on, so being the pursued target replaces that
    // condition without scaling the result.
    EXPECT_EQ(Pursued->Value, EmfValue);
}

TEST_F(ArmedTargetTest, TheKernelsOfTheNodesWiredWithoutGainStandReady)
{
    // Nodes 18 and 20 never run as wired; given a gain, their kernels work
    // (the level's network gets its wiring back however the test ends).
    struct FGainGiven
    {
        FStimulusNode& Node;
        explicit FGainGiven(FStimulusNode& InNode) : Node(InNode) { Node.ConstantGain = 0x8000; }
        // The reset sits in a destructor because a failing ASSERT returns from the test at once.
        // It writes 0, the gain these nodes are wired with, and not a remembered value.
        ~FGainGiven() { Node.ConstantGain = 0; }
    };
    const FGainGiven Claimed18(*Brain->Network->Nodes[18]), Mtv20(*Brain->Network->Nodes[20]);
    AAIController* Other = MakeMerc(RoomB);
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA + FVector(10.0f, 0.0f, 0.0f));
    Kb->Snapshot.VisionMode = 0x02; // "MTV"
    const struct
    {
        int32_t Health;
        // The rows fit a straight fall from full at health 0 to nothing at 50: health 25 gives (50
        // - 25) / 50, one half, or 0x4000.
        uint32_t Q;
    } Cases[] = {{25, 0x4000u}, {0, 0x8000u}, {50, 0u}, {60, 0u}};
    for (const auto& Case : Cases)
    {
        Kb->Snapshot.Health = Case.Health;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Mode = EntryOf(*Brain, SO_MoveMode, 20, &Spy);
        ASSERT_EQ(Mode != nullptr, Case.Q != 0) << Case.Health;
        if (!Mode)
            continue;
        EXPECT_EQ(Mode->Value, Case.Q) << Case.Health;
        EXPECT_EQ(Mode->Payload1, 3);
    }

    // Claimed by another controller: node 18's inhibitor, 10 units away.
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 18, &Spy), nullptr);
    Spy.SetCause(Other, 0.5f);
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Claimed = EntryOf(*Brain, SO_Destination, 18, &Spy);
    ASSERT_NE(Claimed, nullptr);
    EXPECT_EQ(Claimed->Value, 0x8000u);
    // The payload carries the distance on top of a base of 16384: 10 * 81.92 + 16384 = 17203.2,
    // cut to 17203.
    EXPECT_EQ(Claimed->Payload1, int32_t(std::trunc(10.0f * 81.92f + 16384.0f)));
    Spy.SetCause(AI, 0.5f);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 18, &Spy), nullptr) << "its own claim";
}

// Node 26 makes two entries about the same spy, a movement mode and a destination, and the test
// holds them to appearing and disappearing together.
TEST_F(ArmedTargetTest, ThePursuitCoalitionComesWithTheEmfModeWithinTwoThousandUnits)
{
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA + FVector(600.0f, 0.0f, 0.0f));
    Brain->Self.Tuning[0] = 0.0f; // no engaging
    // The condition has been back for long: the destination's reason holds.
    const uint32_t Destination = uint32_t(std::trunc(32768.0f * 0.699981689453125f));
    // The factor is 22937 / 32768, which is 0.7 cut to a whole Q15 step, so the product is exactly
    // 0x5999.
    ASSERT_EQ(Destination, 0x5999u);
    const struct
    {
        uint8_t Vision;
        float Distance;
        bool Made;
    } Cases[] = {{0x04, 600.0f, true}, {0x00, 600.0f, false}, {0x04, 2000.0f, true}, {0x04, 2001.0f, false}};
    for (const auto& Case : Cases)
    {
        Kb->Snapshot.VisionMode = Case.Vision;
        Spy.Location = RoomA + FVector(Case.Distance, 0.0f, 0.0f);
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Mode = EntryOf(*Brain, SO_MoveMode, 26, &Spy);
        const FStimulusEntry* Go = EntryOf(*Brain, SO_Destination, 26, &Spy);
        ASSERT_EQ(Mode != nullptr, Case.Made) << int(Case.Vision) << " " << Case.Distance;
        ASSERT_EQ(Go != nullptr, Case.Made) << "both or neither";
        if (!Case.Made)
            continue;
        // The two entries point at each other through Group, so either one leads to its partner.
        EXPECT_EQ(Mode->Group, Go);
        EXPECT_EQ(Go->Group, Mode);
        const uint32_t Fall = Ramp(Case.Distance, 0.0f, 4000.0f, 8.192f);
        EXPECT_EQ(Mode->Value, Q15Mul(0x8000u, 0x8000u, Fall, 0x8000u, 0x8000u, 0x8000u));
        EXPECT_EQ(Mode->Payload1, 4);
        // The destination's value is the same at 600 and at 2000 units; the distance enters the
        // mode's value alone.
        EXPECT_EQ(Go->Value, Destination);
        EXPECT_EQ(Go->Payload0, 0x4000);
        EXPECT_EQ(Go->Payload1, 0);
    }

    // On costly ground the destination's reason fails: no coalition.
    Kb->Snapshot.VisionMode = 0x04;
    // The last row left the spy at 2001 units, which alone would prevent the coalition, so it is
    // brought back within reach to leave the ground as the only reason.
    Spy.Location = RoomA + FVector(600.0f, 0.0f, 0.0f);
    Kb->Snapshot.NavCellState = 1;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_MoveMode, 26, &Spy), nullptr);
}
