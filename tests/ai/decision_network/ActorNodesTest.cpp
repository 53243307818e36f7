// The nodes on perceived actors on mercenaries of the two-room level: the
// kernels' values against their formulas on entries built in code, the
// fire action, the engage destination and the watching gaze on a seen
// enemy, the grenade coalition, the close-contact cooldown, the claim rule
// spreading two mercenaries over two enemies, and the order the
// selections give; the due spots and their visit stamps.

#include "ActorNodesFixture.h"

#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/SelectionOrders.h"
#include "ai/decision_network/StimulusNetwork.h"
#include "ai/knowledge/DeviceEntries.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/knowledge/SpotStamps.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <vector>

TEST_F(ActorNodesTest, ASeenSureEnemyAheadIsFiredAtApproachedAndWatched)
{
    const FVector At = RoomA + FVector(200.0f, 0.0f, 0.0f);
    FAIKBPawnEntry& Spy = Enemy(*Kb, At);
    Brain->UpdateStimulusNetwork(0);

    // Fire: the single shot of node 11 (intensity x certainty x cone x seen
    // x 0.95 x sure x status) and the burst of node 17 (the band within 800
    // units x cone x intensity x certainty x beyond 150 x strong x status),
    // which weighs more and is selected.
    const FStimulusEntry* Shot = EntryOf(*Brain, SO_Action, 11, &Spy);
    ASSERT_NE(Shot, nullptr);
    EXPECT_EQ(Shot->Payload1, 5);
    EXPECT_EQ(Shot->Value, Q15Mul(FloatToQ15(0.8f), 0x8000u, 0x8000u, 0x8000u, 0x7999u, 0x8000u, 0x8000u));
    ASSERT_EQ(SelectedNode(*Brain, SO_Action), 17);
    const FStimulusEntry& Fire = Brain->Selections[SO_Action];
    EXPECT_EQ(Fire.Item, &Spy);
    EXPECT_EQ(Fire.Payload1, 6);
    EXPECT_EQ(Fire.Value, Q15Mul(0x8000u, 0x8000u, FloatToQ15(0.8f), 0x8000u, 0x8000u, 0x8000u, 0x8000u));

    // Engage: the calm band [0x5999, 0x7333] at the path's cost and length.
    ASSERT_EQ(SelectedNode(*Brain, SO_Destination), 10);
    const FStimulusEntry& Go = Brain->Selections[SO_Destination];
    EXPECT_EQ(Go.Item, &Spy);
    ASSERT_NE(Spy.PathInfo, nullptr);
    const float Length = Spy.PathInfo->PathLength;
    ASSERT_GE(Length, 0.0f);
    const uint32_t Cost = PathRamp(float(Spy.PathInfo->PathExposure), 1000.0f, 32.768f);
    // No threat record: 0x8000 - (-327) counts the path at 32931 / 32768.
    const uint32_t L = PathRamp(32931.0f / 32768.0f * Length, 20000.0f, 1.6384f);
    const uint32_t P = Q15Mul(Cost, L, 0x4000u);
    const double Lo = 0.699981689453125, Hi = 0.899993896484375;
    const uint32_t V = uint32_t(std::trunc(Lo * 32768.0 + (Hi - Lo) * double(P)));
    EXPECT_EQ(Go.Value, Q15Mul(V, 0x8000u, 0x8000u, 0x8000u));
    EXPECT_EQ(Go.Payload0, 0x6666);
    EXPECT_EQ(Go.Payload1, 0x8000) << "200 units away: the full approach factor";

    // Watch: certainty x near x blend, the interest of a confirmed actor.
    ASSERT_EQ(SelectedNode(*Brain, SO_Gaze), 12);
    const FStimulusEntry& Look = Brain->Selections[SO_Gaze];
    EXPECT_EQ(Look.Item, &Spy);
    EXPECT_EQ(Look.Payload1, 1);
    const uint32_t Near = Ramp(200.0f, 100.0f, 10000.0f, 3.309899f);
    const uint32_t Blend = uint32_t(std::trunc(32768.0f * 0.20001220703125f + 26214.0f));
    EXPECT_EQ(Look.Value, Q15Mul(Q15Mul(0x8000u, Near, Blend), 0x8000u, 0x8000u));

    // The search node leaves a seen actor alone.
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 14, &Spy), nullptr);

    // The order: go to it, look at it, fire in bursts.
    ASSERT_TRUE(PublishSelectionOrders(*Brain));
    EXPECT_EQ(Kb->Order.Target, &Spy);
    EXPECT_EQ(Kb->Order.LookAt, &Spy);
    EXPECT_EQ(Kb->Order.Mode, 6);
    EXPECT_EQ(Kb->Order.SpeedFactor, 1.0f);
    EXPECT_EQ(Spy.Cause, AI) << "a seen target is claimed";
}

TEST_F(ActorNodesTest, ALostEnemyIsSearchedForAndAnEmptyGunAndNoGrenadesStopBoth)
{
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA + FVector(200.0f, 0.0f, 0.0f));
    Spy.StimulusFlags = 2; // heard, not seen
    Spy.PerceivedNow = 0;
    Spy.LastPerceivedTime = Kb->Now - 30.0f;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 10, &Spy), nullptr) << "not seen: no engaging";
    ASSERT_EQ(SelectedNode(*Brain, SO_Destination), 14);
    const FStimulusEntry& Search = Brain->Selections[SO_Destination];
    const uint32_t Aged = uint32_t(std::trunc(30.0f * 54.613335f));
    const float X = 32931.0f / 32768.0f * Spy.PathInfo->PathLength * (float(Aged) / 32768.0f);
    const uint32_t L = PathRamp(X, 20000.0f, 1.6384f);
    const uint32_t V = uint32_t(std::trunc(float(Q15Mul(0x8000u, L, 0x7333u)) * 0.600006103515625f + 6553.0f));
    EXPECT_EQ(Search.Value, V);
    EXPECT_EQ(Search.Payload0, 0x1999) << "not alerted";
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 11, &Spy), nullptr) << "no fire at an unseen actor";

    // Nothing to fight with: both nodes keep gain 0 and do not run.
    Brain->KnowledgeBase.Snapshot.WeaponClipFill = 0.0f;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[10].Gain, 0u);
    EXPECT_EQ(Brain->NodeStates[14].Gain, 0u);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 14, &Spy), nullptr);
    EXPECT_FALSE(PublishSelectionOrders(*Brain)) << "staying leaves the order to the patrol";
}

TEST_F(ActorNodesTest, TheGrenadeCoalitionComesOnlyWithGrenadesAndAThrow)
{
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomB);
    Spy.LaunchSpeed = 900.0f;
    // Engaging and firing off: the coalition has only the self nodes against it.
    Brain->Self.Tuning[0] = 0.0f;
    Brain->KnowledgeBase.Snapshot.WeaponClipFill = 0.0f;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[13].Gain, 0u) << "no grenades";
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 13, &Spy), nullptr);

    Brain->KnowledgeBase.Snapshot.GrenadeCount = 2;
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Throw = EntryOf(*Brain, SO_Action, 13, &Spy);
    ASSERT_NE(Throw, nullptr);
    EXPECT_EQ(Throw->Payload1, 8);
    EXPECT_EQ(Throw->PayloadF0, 900.0f);
    const FStimulusEntry* Approach = EntryOf(*Brain, SO_Destination, 13, &Spy);
    ASSERT_NE(Approach, nullptr);
    EXPECT_EQ(Throw->Group, Approach) << "the two candidates are one coalition";
    EXPECT_EQ(Approach->Group, Throw);
    // Certain (q = 1.0): the throw grows with the distance past 500 units.
    const float DistAim = (RoomB - RoomA).Length();
    const uint32_t Near = DistAim >= 2000.0f ? 0x8000u : uint32_t(std::trunc((DistAim - 500.0f) * 21.845333f));
    EXPECT_EQ(Throw->Value, Q15Mul(0x8000u, Near, 0x8000u));
    const uint32_t U = uint32_t(std::trunc(float(Throw->Value) * 0.899993896484375f));
    EXPECT_EQ(Approach->Value, Q15Mul(U, 0x8000u, 0x8000u));

    // Without a launch solution there is no throw, so no coalition at all.
    Spy.LaunchSpeed = 0.0f;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 13, &Spy), nullptr);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 13, &Spy), nullptr);
}

TEST_F(ActorNodesTest, CloseContactFromBehindComesOncePerCooldown)
{
    // Facing +X; the spy 100 units behind, within reach of a strike.
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomA + FVector(-100.0f, 0.0f, 0.0f));
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Strike = EntryOf(*Brain, SO_Action, 15, &Spy);
    ASSERT_NE(Strike, nullptr);
    EXPECT_EQ(Strike->Payload1, 10);
    EXPECT_EQ(Strike->Value, 0x8000u);
    EXPECT_EQ(Brain->NodeStates[15].Gain, 0x8000u) << "the cooldown stamp was never set";

    // Struck 2 s ago: half the gain; just now: none, so no candidate.
    const struct
    {
        float Ago;
        uint32_t Gain;
    } Cases[] = {{2.0f, 0x4000u}, {0.0f, 0u}, {4.0f, 0x8000u}, {10.0f, 0x8000u}};
    for (const auto& Case : Cases)
    {
        Kb->Snapshot.CooldownStamp = Kb->Now - Case.Ago;
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(Brain->NodeStates[15].Gain, Case.Gain) << Case.Ago;
        EXPECT_EQ(EntryOf(*Brain, SO_Action, 15, &Spy) != nullptr, Case.Gain != 0) << Case.Ago;
    }

    // The same distance in front is out of reach (80 units in front).
    Spy.Location = RoomA + FVector(100.0f, 0.0f, 0.0f);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Action, 15, &Spy), nullptr);
}

TEST_F(ActorNodesTest, TheClaimRuleSpreadsTwoMercenariesOverTwoEnemies)
{
    AAIController* Other = MakeMerc(RoomA + FVector(0.0f, 100.0f, 0.0f));
    UAIKnowledgeBase* OtherKb = Other->KnowledgeBase;
    Arm(*OtherKb, RoomA + FVector(0.0f, 100.0f, 0.0f));
    const FVector Near = RoomA + FVector(200.0f, 50.0f, 0.0f);
    const FVector Far = RoomA + FVector(250.0f, 150.0f, 0.0f);
    FAIKBPawnEntry& MineNear = Enemy(*Kb, Near);
    Enemy(*Kb, Far);
    FAIKBPawnEntry& TheirsNear = Enemy(*OtherKb, Near);
    FAIKBPawnEntry& TheirsFar = Enemy(*OtherKb, Far);

    Brain->UpdateStimulusNetwork(0);
    ASSERT_EQ(Brain->Selections[SO_Destination].Item, &MineNear);
    ASSERT_TRUE(PublishSelectionOrders(*Brain));
    // The other mercenary learns of the claim on the near spy (as the
    // team's messages carry it): it goes for the far one.
    TheirsNear.SetCause(AI, MineNear.Intensity);
    OtherKb->Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*OtherKb->Brain, SO_Destination, 10, &TheirsNear), nullptr);
    EXPECT_EQ(OtherKb->Brain->Selections[SO_Destination].Item, &TheirsFar);

    // A claim of its own keeps a mercenary on its target.
    MineNear.SetCause(AI, 1.0f);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->Selections[SO_Destination].Item, &MineNear);
}

TEST_F(ActorNodesTest, ThrowOrdersCarryTheLaunchSpeed)
{
    FAIKBPawnEntry& Spy = Enemy(*Kb, RoomB);
    Spy.LaunchSpeed = 900.0f;
    Brain->KnowledgeBase.Snapshot.GrenadeCount = 1;
    Brain->Self.Tuning[0] = 0.0f;      // no engaging
    Brain->KnowledgeBase.Snapshot.WeaponClipFill = 0.0f; // nothing to fire: the throw is the action
    Brain->UpdateStimulusNetwork(0);
    ASSERT_EQ(SelectedNode(*Brain, SO_Action), 13);
    ASSERT_TRUE(PublishSelectionOrders(*Brain));
    EXPECT_EQ(Kb->Order.Mode, 8);
    EXPECT_EQ(std::bit_cast<float>(Kb->Order.ModeArg), 9.0f);
    EXPECT_EQ(Kb->Order.Target, &Spy);
}

TEST_F(ActorNodesTest, AConsoleInSystemErrorDrawsMoreWithItsAgeAndTroubles)
{
    auto Made = std::make_unique<FAIKBECCEntry>(Kb);
    FAIKBECCEntry& Console = *Made;
    Kb->Rows[AIKB_ECC].push_back(std::move(Made));
    Console.Location = RoomA + FVector(150.0f, 0.0f, 0.0f);
    Console.State = ECCState_SystemError;
    const struct
    {
        int32_t Troubles;
        float Age;
        uint32_t M; // how far the delay has run
    } Cases[] = {
        {2, 100.0f, 0u},       // two troubles or fewer: never
        {6, 15.0f, 0x4000u},   // a 30 s delay, half run
        {6, 30.0f, 0x8000u},   // run out
        {10, 0.5f, 0x8000u},   // ten troubles: at once
        {6, 0.0f, 0u},         // just now
    };
    for (const auto& Case : Cases)
    {
        Console.TroubleCount = Case.Troubles;
        Console.SystemErrorTime = Kb->Now - Case.Age;
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(EntryOf(*Brain, SO_Destination, 41, &Console), nullptr) << "left to the repair node";
        const FStimulusEntry* Repair = EntryOf(*Brain, SO_Destination, 42, &Console);
        ASSERT_EQ(Repair != nullptr, Case.M != 0) << Case.Troubles << " " << Case.Age;
        if (!Repair)
            continue;
        const uint32_t L = PathLengthFactor(Console.PathInfo->PathLength);
        const uint32_t Half = uint32_t(std::trunc(float(Q15Mul(0x8000u, L, Case.M, 0x8000u)) * 0.5f));
        EXPECT_EQ(Repair->Value, Q15Mul(0x8000u, 0x8000u, Half)) << Case.Troubles << " " << Case.Age;
        EXPECT_EQ(Brain->Selections[SO_Destination].Item, &Console);
    }

    // Off instead: the visit node takes it, at half its weight.
    Console.State = 1;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 42, &Console), nullptr);
    const FStimulusEntry* Visit = EntryOf(*Brain, SO_Destination, 41, &Console);
    ASSERT_NE(Visit, nullptr);
    const uint32_t L = PathLengthFactor(Console.PathInfo->PathLength);
    EXPECT_EQ(Visit->Value, uint32_t(std::trunc(float(Q15Mul(L, 0x8000u, L)) * 0.5f)));
    // Reached as the followed target: the use action.
    ASSERT_TRUE(PublishSelectionOrders(*Brain));
    Kb->Order.Reached = 1;
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Use = EntryOf(*Brain, SO_Action, 40, &Console);
    ASSERT_NE(Use, nullptr);
    EXPECT_EQ(Use->Payload1, 9);
}

TEST_F(ActorNodesTest, AStimulusDrawsTheGaze)
{
    const int32_t Index = CreateKnowledgeEntry(*Kb, nullptr, AIKB_DistantNoise, 0);
    FAIKBEntry& Noise = *Kb->Entry(AIKB_DistantNoise, Index);
    Noise.SetAwareness(true);
    Noise.Location = RoomA + FVector(80.0f, 0.0f, 0.0f);
    Noise.Freshness = 1.0f;
    Noise.Intensity = 1.0f;
    Brain->UpdateStimulusNetwork(0);
    ASSERT_EQ(SelectedNode(*Brain, SO_Gaze), 60);
    EXPECT_EQ(Brain->Selections[SO_Gaze].Item, &Noise);
    EXPECT_EQ(Brain->Selections[SO_Gaze].Value, 0x8000u) << "within 100 units, sure and full";
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 61, &Noise), nullptr) << "too near to walk to";

    // Fainter and farther: less.
    Noise.Intensity = 0.5f;
    Noise.Location = RoomA + FVector(250.0f, 0.0f, 0.0f);
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Look = EntryOf(*Brain, SO_Gaze, 60, &Noise);
    ASSERT_NE(Look, nullptr);
    const float D = 250.0f;
    EXPECT_EQ(Look->Value, Q15Mul(uint32_t(std::trunc((10000.0f - D) * 3.3098991f)), 0x8000u, 0x4000u));
}

TEST_F(ActorNodesTest, AnObjectiveBecomesDueAfterItsPeriod)
{
    const int32_t Index = CreateKnowledgeEntry(*Kb, nullptr, AIKB_Objective, 0);
    auto& Objective = static_cast<FAIKBObjectiveEntry&>(*Kb->Entry(AIKB_Objective, Index));
    Objective.Location = RoomA + FVector(200.0f, 100.0f, 0.0f);
    Objective.Weight = 1.0f;
    Objective.CheckPeriod = 40.0f;
    Objective.PeriodBandHigh = 40.0f; // at its longest: the path counts fully
    Kb->Snapshot.TeamZeroWithLives = 0; // nobody left to account for: checks go on
    const struct
    {
        float Age;
        uint32_t Due;
    } Cases[] = {{0.5f, 0u}, {1.0f, 0u}, {20.5f, uint32_t(std::trunc(19.5f / 39.0f * 32768.0f))}, {40.0f, 0x8000u}, {90.0f, 0x8000u}};
    for (const auto& Case : Cases)
    {
        Objective.CheckTime = Kb->Now - Case.Age;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Visit = EntryOf(*Brain, SO_Destination, 45, &Objective);
        ASSERT_EQ(Visit != nullptr, Case.Due != 0) << Case.Age;
        if (!Visit)
            continue;
        const uint32_t L = PathLengthFactor(Objective.PathInfo->PathLength);
        const uint32_t V = Q15Mul(0x8000u, L, Case.Due, 0x8000u);
        EXPECT_EQ(Visit->Value, uint32_t(std::trunc(float(V) * 0.29998779296875f))) << Case.Age;
    }
    // Being hacked: no visit; nor with team-0 players all accounted for.
    Objective.ObjectiveState = 1;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 45, &Objective), nullptr);
    Objective.ObjectiveState = 0;
    Kb->Snapshot.TeamZeroWithLives = 2;
    Kb->UntrustedActors = 2;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[45].Gain, 0u);
    EXPECT_EQ(Brain->NodeStates[47].Gain, 0u);
}

TEST_F(ActorNodesTest, AMercenaryShortOfGrenadesGoesToAStock)
{
    const int32_t Index = CreateKnowledgeEntry(*Kb, nullptr, AIKB_GadgetStock, 0);
    FAIKBEntry& Stock = *Kb->Entry(AIKB_GadgetStock, Index);
    Stock.Location = RoomA + FVector(200.0f, 100.0f, 0.0f);
    const struct
    {
        int32_t Grenades;
        uint32_t Gain;
    } Cases[] = {{0, 0x8000u}, {1, 0x4000u}, {2, 0u}};
    for (const auto& Case : Cases)
    {
        Brain->KnowledgeBase.Snapshot.GrenadeCount = Case.Grenades;
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(Brain->NodeStates[36].Gain, Case.Gain) << Case.Grenades;
        const FStimulusEntry* Restock = EntryOf(*Brain, SO_Destination, 36, &Stock);
        ASSERT_EQ(Restock != nullptr, Case.Gain != 0) << Case.Grenades;
        if (!Restock)
            continue;
        const uint32_t Cost = Ramp(float(Stock.PathInfo->PathExposure), 0.0f, 500.0f, 65.536f);
        const uint32_t D = Q15Mul(0x8000u, Cost, PathLengthFactor(Stock.PathInfo->PathLength));
        EXPECT_EQ(Restock->Value, uint32_t(std::trunc(float(D) * 0.399993896484375f)));
        EXPECT_EQ(Brain->Selections[SO_Destination].Item, &Stock);
    }
    EXPECT_EQ(Brain->NodeStates[38].Gain, 0u) << "the gaze at a stock never runs";
}

TEST_F(ActorNodesTest, CostlyGroundSendsTheMercenaryToTheSafeSpot)
{
    const int32_t Index = CreateKnowledgeEntry(*Kb, nullptr, AIKB_PointOfInterest, 0);
    FAIKBEntry& Safe = *Kb->Entry(AIKB_PointOfInterest, Index);
    Safe.SetAwareness(true);
    Safe.Location = RoomA + FVector(100.0f, 100.0f, 0.0f);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[43].Gain, 0u) << "free ground: no gain";
    Kb->Snapshot.NavCellState = 3;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[43].Gain, 0x8000u);
    const FStimulusEntry* Leave = EntryOf(*Brain, SO_Destination, 43, &Safe);
    ASSERT_NE(Leave, nullptr);
    EXPECT_EQ(Leave->Value, Q15Mul(PathLengthFactor(Safe.PathInfo->PathLength), 6553u, 0x8000u));
    EXPECT_EQ(Leave->Payload1, 0x8000);
}

TEST_F(ActorNodesTest, OpenLookSlotsDrawGlancesWhenNotLookedAlongLately)
{
    for (FAIKBLookDirection& Slot : Kb->LookDirections)
    {
        Slot.Weight = 0.1f; // closed
        Slot.Timer = Kb->Now;
    }
    FAIKBLookDirection& Open = Kb->LookDirections[3];
    Open.Yaw = 8192;
    Open.Weight = 0.6f;
    const uint32_t F = uint32_t(std::trunc((0.6f - 0.2f) * 40960.0f));
    const struct
    {
        float Ago;
        uint32_t M;
    } Cases[] = {{0.5f, 0x8000u}, {5.0f, 0u}, {19.5f, uint32_t(std::trunc((1.0f - 0.5f) * 27306.666f))}, {60.0f, 27306u}};
    for (const auto& Case : Cases)
    {
        Open.Timer = Kb->Now - Case.Ago;
        Brain->UpdateStimulusNetwork(0);
        const FStimulusEntry* Glance = EntryOf(*Brain, SO_Gaze, 35, &Open);
        ASSERT_EQ(Glance != nullptr, Case.M != 0) << Case.Ago;
        if (Glance)
        {
            EXPECT_EQ(Glance->Value, Q15Mul(Case.M, F)) << Case.Ago;
            EXPECT_EQ(Glance->Payload1, 2);
            EXPECT_FLOAT_EQ(Glance->PayloadF0, 8192.0f * 9.58738e-05f);
        }
        EXPECT_EQ(EntryOf(*Brain, SO_Gaze, 35, &Kb->LookDirections[0]), nullptr) << "a closed slot never scores";
    }
}

namespace
{
// A type-18 spot record of the mesh at At and this mercenary's entry of it.
FAIKBTypedEntry& DueSpot(UAIKnowledgeBase& K, UNavMesh& Mesh, const FVector& At, int32_t WeightPercent, float Period,
                         int32_t Radius)
{
    const int32_t Record = Mesh.Spots18.Add();
    FNavSpot& Spot = Mesh.Spots18[Record];
    Spot.Location = At;
    Spot.Param1 = WeightPercent;
    Spot.Param2 = Radius;
    Spot.Param3 = Period;
    auto& Entry = static_cast<FAIKBTypedEntry&>(*K.Entry(AIKB_Spot18, CreateKnowledgeEntry(K, nullptr, AIKB_Spot18, 0)));
    Entry.Location = At;
    Entry.Persistent = 1;
    Entry.SetAwareness(true);
    Entry.RecordIndex = Record;
    return Entry;
}
} // namespace

TEST_F(ActorNodesTest, ADueSpotDrawsFromOneSecondAfterItsVisitToFullAtItsPeriod)
{
    FAIKBTypedEntry& Spot = DueSpot(*Kb, *Mesh, RoomA + FVector(200.0f, 100.0f, 0.0f), 100, 40.0f, 0);
    FNavSpot& Record = Mesh->Spots18[Spot.RecordIndex];
    Kb->Snapshot.TeamZeroWithLives = 0; // nobody with lives: the rounds go on
    const struct
    {
        float Age;
        int32_t Weight;
        uint32_t Due;
    } Cases[] = {
        {0.5f, 100, 0u},
        {1.0f, 100, 0u},
        {-5.0f, 100, 0u}, // stamped in the future
        {20.5f, 100, uint32_t(std::trunc(19.5f / 39.0f * 32768.0f))},
        {40.0f, 100, 0x8000u},
        {90.0f, 50, 0x8000u},
        {90.0f, 0, 0x8000u}, // no weight: never
        {90.0f, 250, 0x8000u}, // clamped to 1.0
    };
    for (const auto& Case : Cases)
    {
        Record.Stamp = Kb->Now - Case.Age;
        Record.Param1 = Case.Weight;
        UpdateSpotStamps(*Kb);
        EXPECT_EQ(Spot.Spot.SpotTime, Record.Stamp);
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(Brain->NodeStates[48].Gain, 0x8000u);
        const uint32_t W = FloatToQ15(std::min(float(Case.Weight) / 100.0f, 1.0f));
        const FStimulusEntry* Visit = EntryOf(*Brain, SO_Destination, 48, &Spot);
        ASSERT_EQ(Visit != nullptr, Case.Due != 0 && W != 0) << Case.Age << " " << Case.Weight;
        if (!Visit)
            continue;
        const uint32_t L = PathLengthFactor(Spot.PathInfo->PathLength);
        const uint32_t U = Q15Mul(0x8000u, Case.Due, W, L);
        EXPECT_EQ(Visit->Value, uint32_t(std::trunc(float(U) * 0.29998779296875f))) << Case.Age;
        EXPECT_EQ(Visit->Payload0, 0x4000);
        EXPECT_EQ(Visit->Payload1, 0x8000) << "more than 200 units away";
        EXPECT_EQ(Brain->Selections[SO_Destination].Item, &Spot);
    }
    // The selection is the step's order: walk to the spot.
    ASSERT_TRUE(PublishSelectionOrders(*Brain));
    EXPECT_EQ(Kb->Order.Target, &Spot);
    EXPECT_EQ(Kb->Order.Goal, Spot.Location);

    // The gain: tuning 12 while team-0 players with lives outnumber the open
    // threats.
    const struct
    {
        int32_t WithLives, Threats;
        uint32_t Gain;
    } Teams[] = {{3, 3, 0u}, {3, 2, 0x8000u}, {0, 5, 0x8000u}, {1, 2, 0u}};
    for (const auto& Team : Teams)
    {
        Kb->Snapshot.TeamZeroWithLives = Team.WithLives;
        Kb->UntrustedActors = Team.Threats;
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(Brain->NodeStates[48].Gain, Team.Gain) << Team.WithLives << " " << Team.Threats;
        EXPECT_EQ(EntryOf(*Brain, SO_Destination, 48, &Spot) != nullptr, Team.Gain != 0);
    }
}

TEST_F(ActorNodesTest, AVisitWithinTheRadiusRenewsTheSpotForEveryMercenary)
{
    AAIController* Other = MakeMerc(RoomB);
    UAIKnowledgeBase* OtherKb = Other->KnowledgeBase;
    Arm(*OtherKb, RoomB);
    const FVector At = RoomA + FVector(200.0f, 0.0f, 0.0f);
    FAIKBTypedEntry& Mine = DueSpot(*Kb, *Mesh, At, 100, 30.0f, 150);
    auto& Theirs = static_cast<FAIKBTypedEntry&>(
        *OtherKb->Entry(AIKB_Spot18, CreateKnowledgeEntry(*OtherKb, nullptr, AIKB_Spot18, 0)));
    Theirs.Location = At;
    Theirs.SetAwareness(true);
    Theirs.RecordIndex = Mine.RecordIndex;
    FNavSpot& Record = Mesh->Spots18[Mine.RecordIndex];
    EXPECT_EQ(Record.Stamp, -1.0f) << "never visited";

    // 200 units away: outside the radius, nothing is stamped.
    UpdateSpotStamps(*Kb);
    EXPECT_EQ(Record.Stamp, -1.0f);
    EXPECT_EQ(Mine.Spot.SpotTime, -1.0f);
    // Within 150 units: stamped now, and the other mercenary's entry takes
    // the stamp at its own update (it is far away itself).
    Kb->Snapshot.SelfLocation = At + FVector(-100.0f, 0.0f, 0.0f);
    UpdateSpotStamps(*Kb);
    EXPECT_EQ(Record.Stamp, Kb->Now);
    OtherKb->Now = Kb->Now + 10.0f;
    UpdateSpotStamps(*OtherKb);
    EXPECT_EQ(Theirs.Spot.SpotTime, Kb->Now);
    OtherKb->Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Visit = EntryOf(*OtherKb->Brain, SO_Destination, 48, &Theirs);
    ASSERT_NE(Visit, nullptr) << "ten seconds after the visit the spot draws a little";
    const uint32_t R = uint32_t(std::trunc(9.0f / 29.0f * 32768.0f));
    const uint32_t L = PathLengthFactor(Theirs.PathInfo->PathLength);
    EXPECT_EQ(Visit->Value, uint32_t(std::trunc(float(Q15Mul(0x8000u, R, 0x8000u, L)) * 0.29998779296875f)));

    // A spot without a record (a bad index) has no weight and never draws.
    Theirs.RecordIndex = 7;
    OtherKb->Now += 100.0f;
    UpdateSpotStamps(*OtherKb);
    OtherKb->Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*OtherKb->Brain, SO_Destination, 48, &Theirs), nullptr);
}

TEST_F(ActorNodesTest, TheClaimRuleSpreadsTwoMercenariesOverTwoDueSpots)
{
    AAIController* Other = MakeMerc(RoomA + FVector(0.0f, 100.0f, 0.0f));
    UAIKnowledgeBase* OtherKb = Other->KnowledgeBase;
    Arm(*OtherKb, RoomA + FVector(0.0f, 100.0f, 0.0f));
    const FVector Near = RoomA + FVector(200.0f, 50.0f, 0.0f);
    const FVector Far = RoomA + FVector(300.0f, 150.0f, 0.0f);
    FAIKBTypedEntry& MineNear = DueSpot(*Kb, *Mesh, Near, 100, 20.0f, 0);
    DueSpot(*Kb, *Mesh, Far, 100, 20.0f, 0);
    const auto Copy = [&](const FAIKBTypedEntry& Of) -> FAIKBTypedEntry&
    {
        auto& E = static_cast<FAIKBTypedEntry&>(
            *OtherKb->Entry(AIKB_Spot18, CreateKnowledgeEntry(*OtherKb, nullptr, AIKB_Spot18, 0)));
        E.Location = Of.Location;
        E.SetAwareness(true);
        E.RecordIndex = Of.RecordIndex;
        return E;
    };
    FAIKBTypedEntry& TheirsNear = Copy(MineNear);
    FAIKBTypedEntry& TheirsFar = Copy(static_cast<FAIKBTypedEntry&>(*Kb->Rows[AIKB_Spot18].back()));
    Kb->Snapshot.TeamZeroWithLives = 0;
    OtherKb->Snapshot.TeamZeroWithLives = 0;
    for (UAIKnowledgeBase* K : {Kb, OtherKb})
        UpdateSpotStamps(*K); // never visited: both due

    Brain->UpdateStimulusNetwork(0);
    ASSERT_EQ(Brain->Selections[SO_Destination].Item, &MineNear);
    // The other mercenary learns of the claim on the near spot: it goes for
    // the far one, whose value is far below the claim's.
    TheirsNear.SetCause(AI, 1.0f);
    OtherKb->Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*OtherKb->Brain, SO_Destination, 48, &TheirsNear), nullptr);
    EXPECT_EQ(OtherKb->Brain->Selections[SO_Destination].Item, &TheirsFar);
    // Its claim inhibitor made an entry for the claimed spot.
    ASSERT_NE(EntryOf(*OtherKb->Brain, SO_Destination, 49, &TheirsNear), nullptr);
}

TEST_F(ActorNodesTest, AWindowSpotHoldsTheMercenaryForItsWindowAfterTheArrival)
{
    const FVector At = RoomA + FVector(200.0f, 100.0f, 0.0f);
    const int32_t Record = Mesh->Spots20.Add();
    FNavSpot& Spot = Mesh->Spots20[Record];
    Spot.Location = At;
    Spot.Param1 = 100;   // weight 1.0
    Spot.Param2 = 10;    // fresh window, seconds
    Spot.Param3 = 30.0f; // period
    auto& Window = static_cast<FAIKBTypedEntry&>(*Kb->Entry(AIKB_Spot20, CreateKnowledgeEntry(*Kb, nullptr, AIKB_Spot20, 0)));
    Window.Location = At;
    Window.SetAwareness(true);
    Window.RecordIndex = Record;
    Kb->Snapshot.TeamZeroWithLives = 2;
    Kb->UntrustedActors = 1;
    const auto Expected = [&](uint32_t T)
    {
        const uint32_t L = PathLengthFactor(Window.PathInfo->PathLength);
        return uint32_t(std::trunc(float(Q15Mul(L, 0x8000u, 0x8000u, T)) * 0.29998779296875f));
    };

    // Never visited: due by its age.
    UpdateSpotStamps(*Kb);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[55].Gain, 0x8000u);
    const FStimulusEntry* Go = EntryOf(*Brain, SO_Destination, 55, &Window);
    ASSERT_NE(Go, nullptr);
    EXPECT_EQ(Go->Value, Expected(0x8000u));
    EXPECT_EQ(Go->Payload0, 0x1999);
    EXPECT_EQ(Go->Payload1, 0x8000);
    ASSERT_TRUE(PublishSelectionOrders(*Brain));
    ASSERT_EQ(Kb->Order.Target, &Window);

    // Arrived: stamped and fresh, it holds fully for its window ...
    Kb->Snapshot.SelfLocation = At + FVector(-100.0f, 0.0f, 0.0f);
    UpdateSpotStamps(*Kb);
    EXPECT_EQ(Spot.Stamp, Kb->Now);
    EXPECT_EQ(Window.Spot.SpotFresh, 1);
    Kb->Now += 10.0f;
    UpdateSpotStamps(*Kb);
    EXPECT_EQ(Spot.Stamp, Kb->Now - 10.0f) << "a fresh spot is not stamped again";
    Brain->UpdateStimulusNetwork(0);
    Go = EntryOf(*Brain, SO_Destination, 55, &Window);
    ASSERT_NE(Go, nullptr);
    EXPECT_EQ(Go->Value, Expected(0x8000u));
    // ... and then draws nothing while it stays fresh.
    Kb->Now += 1.0f;
    UpdateSpotStamps(*Kb);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Destination, 55, &Window), nullptr);
    // Pursued no longer, it counts by the age since the arrival again.
    Kb->Order.Target = nullptr;
    UpdateSpotStamps(*Kb);
    EXPECT_EQ(Window.Spot.SpotFresh, 0);
    Brain->UpdateStimulusNetwork(0);
    Go = EntryOf(*Brain, SO_Destination, 55, &Window);
    ASSERT_NE(Go, nullptr);
    EXPECT_EQ(Go->Value, Expected(uint32_t(std::trunc(10.0f / 29.0f * 32768.0f))));

    // All team-0 players accounted for: the node rests.
    Kb->UntrustedActors = 2;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[55].Gain, 0u);
}

TEST_F(ActorNodesTest, AContestedSpotKeepsItsStrongTierUnlessTheRivalPressureBeatsIt)
{
    const FVector At = RoomA + FVector(200.0f, 100.0f, 0.0f);
    const int32_t Record = Mesh->Spots19.Add();
    FNavSpotEx& Spot = Mesh->Spots19[Record];
    Spot.Location = At;
    Spot.Param1 = 100;
    Spot.Param4 = 20; // period, seconds
    Spot.Param2 = 60; // the second period
    auto& Contested = static_cast<FAIKBSpot19Entry&>(*Kb->Entry(AIKB_Spot19, CreateKnowledgeEntry(*Kb, nullptr, AIKB_Spot19, 0)));
    Contested.Location = At;
    Contested.SetAwareness(true);
    Contested.RecordIndex = Record;
    Kb->Snapshot.TeamZeroWithLives = 2;
    UpdateSpotStamps(*Kb); // never visited: age 101

    // No open threat: no gain, whatever the tuning.
    Kb->UntrustedActors = 0;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[53].Gain, 0u);

    Kb->UntrustedActors = 1;
    const struct
    {
        float Rival;
        int32_t Multiple;
        uint32_t M; // the rival pressure
    } Cases[] = {{0.6f, 0, 0x4CCCu}, {0.6f, 1, 0u}, {0.0f, 0, 0u}, {1.0f, 0, 0x8000u}};
    for (const auto& Case : Cases)
    {
        Kb->HighestForeignClaim = Case.Rival;
        Kb->SeveralAlertedEnemies = Case.Multiple;
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(Brain->NodeStates[53].Gain, 0x8000u);
        const uint32_t L = PathLengthFactor(Contested.PathInfo->PathLength);
        const uint32_t U = Q15Mul(L, 0x8000u, 0x8000u, 0x8000u);
        const uint32_t V1 = uint32_t(std::trunc(float(U) * 0.29998779296875f));
        const uint32_t D2 = uint32_t(std::trunc(float(U) * 0.70001220703125f)) + 0x0CCC;
        const uint32_t V = std::max(V1, ClaimRule(D2, 0x8000u, Case.M, 0u));
        const FStimulusEntry* Go = EntryOf(*Brain, SO_Destination, 53, &Contested);
        ASSERT_NE(Go, nullptr) << Case.Rival << " " << Case.Multiple;
        EXPECT_EQ(Go->Value, V) << Case.Rival << " " << Case.Multiple;
        EXPECT_EQ(Go->Value == V1, Case.M == 0x8000u) << "only full pressure leaves the weak tier";
        EXPECT_EQ(Go->Payload0, 0x4000);
    }

    // A pawn that uses the second period (60 s) finds the spot half due at
    // 31 seconds; the full rival pressure (left from the last case) leaves
    // the weak tier.
    Kb->Now = 30.0f;
    Brain->Self.UseAltPeriod = 1;
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Go = EntryOf(*Brain, SO_Destination, 53, &Contested);
    ASSERT_NE(Go, nullptr);
    const uint32_t R = uint32_t(std::trunc(30.0f / 59.0f * 32768.0f));
    const uint32_t U = Q15Mul(PathLengthFactor(Contested.PathInfo->PathLength), 0x8000u, 0x8000u, R);
    EXPECT_EQ(Go->Value, uint32_t(std::trunc(float(U) * 0.29998779296875f)));
}

TEST_F(ActorNodesTest, ALookPointNotLookedAtForSecondsDrawsAGlanceNearTheView)
{
    // The level's route points are the look points: the nearer one to RoomA.
    ASSERT_FALSE(Kb->Rows[AIKB_RoutePoint].empty());
    auto* Point = dynamic_cast<FAIKBTypedEntry*>(Kb->Rows[AIKB_RoutePoint].front().get());
    ASSERT_NE(Point, nullptr);
    Point->SetAwareness(true);
    FNavRoutePoint& Record = Mesh->RoutePoints[Point->RecordIndex];
    Brain->Self.ConditionMax = 100.0f;
    Brain->Self.ConditionValue = 100.0f; // healthy: the view direction counts
    Kb->Snapshot.EyeLocation = Point->Location + FVector(-300.0f, 0.0f, 0.0f);
    const float Range = 300.0f;
    const uint32_t H = uint32_t(std::trunc(float(uint32_t(std::trunc((600.0f - Range) * 54.613335f))) * 0.5f + 16384.0f));
    const uint32_t Ahead = Q15Mul(FallQ15(0.0f, 0.0f, 3.15f, 10402.539f), FallQ15(0.0f, 0.0f, 3.15f, 10402.539f));
    const struct
    {
        float Ago;
        uint32_t A;
    } Cases[] = {{1.0f, 0u}, {2.0f, 0u}, {4.5f, 16384u}, {7.0f, 0x8000u}, {60.0f, 0x8000u}};
    for (const auto& Case : Cases)
    {
        // The knowledge update looks away (looking at the point would stamp
        // it); the pass then looks straight at it.
        Record.LastSeenTime = Kb->Now - Case.Ago;
        Kb->Snapshot.ViewDirection = FVector(0.0f, 1.0f, 0.0f);
        UpdateLookPoints(*Kb);
        Kb->Snapshot.ViewDirection = FVector(1.0f, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(Point->LookPointRange, Range);
        EXPECT_FLOAT_EQ(Point->LookPointTime, Kb->Now - Case.Ago);
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(Brain->NodeStates[44].Gain, 0x8000u);
        const FStimulusEntry* Glance = EntryOf(*Brain, SO_Gaze, 44, Point);
        ASSERT_EQ(Glance != nullptr, Case.A != 0) << Case.Ago;
        if (!Glance)
            continue;
        EXPECT_EQ(Glance->Value, Q15Mul(Case.A, 0x8000u, Ahead, H, 0x8000u)) << Case.Ago;
        EXPECT_EQ(Glance->Payload1, 1);
    }
    // Behind the mercenary it draws less; far above the eye not at all.
    Kb->Snapshot.ViewDirection = FVector(-1.0f, 0.0f, 0.0f);
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Behind = EntryOf(*Brain, SO_Gaze, 44, Point);
    const uint32_t BehindView = FallQ15(3.1415927f, 0.0f, 3.15f, 10402.539f);
    ASSERT_EQ(Behind != nullptr, BehindView != 0);
    Kb->Snapshot.ViewDirection = FVector(1.0f, 0.0f, 0.0f);
    Kb->Snapshot.EyeLocation = Point->Location + FVector(-10.0f, 0.0f, -500.0f);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(EntryOf(*Brain, SO_Gaze, 44, Point), nullptr);
}

// Looking at a look point (within 500 rotation units in yaw and in pitch)
// stamps its shared record with the knowledge's time; looking past it does
// not, and the teammate's entry of the same point reads the stamp.
TEST_F(ActorNodesTest, LookingAtALookPointStampsItsRecordForTheWholeTeam)
{
    ASSERT_FALSE(Kb->Rows[AIKB_RoutePoint].empty());
    auto* Point = dynamic_cast<FAIKBTypedEntry*>(Kb->Rows[AIKB_RoutePoint].front().get());
    ASSERT_NE(Point, nullptr);
    FNavRoutePoint& Record = Mesh->RoutePoints[Point->RecordIndex];
    Kb->Snapshot.EyeLocation = Point->Location + FVector(-1000.0f, 0.0f, 0.0f);
    const float Turn = 6.2831853f / 65536.0f; // radians of one rotation unit
    const struct
    {
        float YawUnits, PitchUnits;
        bool Stamped;
    } Cases[] = {{0.0f, 0.0f, true},     {480.0f, 0.0f, true},   {-480.0f, 480.0f, true},
                 {520.0f, 0.0f, false},  {0.0f, -520.0f, false}, {32768.0f, 0.0f, false}};
    for (const auto& Case : Cases)
    {
        Record.LastSeenTime = -99.0f;
        const float Yaw = Case.YawUnits * Turn, Pitch = Case.PitchUnits * Turn;
        Kb->Snapshot.ViewDirection =
            FVector(std::cos(Pitch) * std::cos(Yaw), std::cos(Pitch) * std::sin(Yaw), std::sin(Pitch));
        UpdateLookPoints(*Kb);
        EXPECT_FLOAT_EQ(Record.LastSeenTime, Case.Stamped ? Kb->Now : -99.0f) << Case.YawUnits << "," << Case.PitchUnits;
        EXPECT_FLOAT_EQ(Point->LookPointTime, Record.LastSeenTime);
        EXPECT_FLOAT_EQ(Point->LookPointRange, 1000.0f);
    }
    // A point at the eye has no direction: never looked at.
    EXPECT_FALSE(IsLookingAt(Point->Location, FVector(1.0f, 0.0f, 0.0f), Point->Location));
}

TEST_F(ActorNodesTest, ASpyMoveStationDrawsNearerTheMoreSpiesItReports)
{
    auto& Station = static_cast<FAIKBTypedEntry&>(
        *Kb->Entry(AIKB_SpyMoveStation, CreateKnowledgeEntry(*Kb, nullptr, AIKB_SpyMoveStation, 0)));
    Station.Location = RoomB;
    Station.SetAwareness(true);
    const struct
    {
        float Score;
        float Shrink; // the share of the path length that counts
    } Cases[] = {{0.0f, 1.0f}, {0.5f, 0.75f}, {1.0f, 0.5f}, {2.0f, 0.5f}};
    for (const auto& Case : Cases)
    {
        Station.StationValue = Case.Score;
        UpdateStationValues(*Kb); // no station actor: the value stays
        Brain->UpdateStimulusNetwork(0);
        EXPECT_EQ(Brain->NodeStates[50].Gain, 0x8000u);
        const FStimulusEntry* Go = EntryOf(*Brain, SO_Destination, 50, &Station);
        ASSERT_NE(Go, nullptr) << Case.Score;
        const FAIPathInfo& Path = *Station.PathInfo;
        const uint32_t Cost = PathRamp(float(Path.PathExposure), 1000.0f, 32.768f);
        const uint32_t U = Q15Mul(0x8000u, PathLengthFactor(Case.Shrink * Path.PathLength), Cost);
        EXPECT_EQ(Go->Value, uint32_t(std::trunc(float(U) * 0.79998779296875f))) << Case.Score;
        EXPECT_EQ(Go->Payload0, 0x6666);
    }
    // The gaze only once the station is the reached target.
    EXPECT_EQ(EntryOf(*Brain, SO_Gaze, 52, &Station), nullptr);
    Kb->Order.Target = &Station;
    Kb->Order.Reached = 1;
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Look = EntryOf(*Brain, SO_Gaze, 52, &Station);
    ASSERT_NE(Look, nullptr);
    EXPECT_EQ(Look->Value, 0x8000u);
    EXPECT_EQ(Look->Payload1, 4);
    // Without the tuning weight neither node runs.
    Brain->Self.Tuning[16] = 0.0f;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[50].Gain, 0u);
    EXPECT_EQ(Brain->NodeStates[52].Gain, 0u);
}

TEST_F(ActorNodesTest, TheBandTargetCoalitionStandsOnlyWhenGivenAGainAndUnclaimed)
{
    auto& Cam = *Kb->Entry(AIKB_RemoteCam, CreateKnowledgeEntry(*Kb, nullptr, AIKB_RemoteCam, 0));
    Cam.SetAwareness(true);
    Cam.Location = Kb->Snapshot.EyeLocation + FVector(500.0f, 0.0f, 0.0f);
    // As wired: no gain, no entries.
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->NodeStates[62].Gain, 0u);
    EXPECT_EQ(EntryOf(*Brain, SO_Gaze, 62, &Cam), nullptr);

    FStimulusNode& Band = *Brain->Network->Nodes[62];
    Band.ConstantGain = 0x8000;
    // Only the band node and its claim inhibitor run, so that the coalition
    // has no rival in any output (the network is the level's: restored at
    // the end).
    std::vector<uint32_t> Weights;
    for (size_t I = 0; I < 64; ++I)
    {
        Weights.push_back(Brain->Network->Nodes[I]->Weight);
        if (I != 62 && I != 63)
            Brain->Network->Nodes[I]->Weight = 0;
    }
    const struct
    {
        float Distance;
        uint32_t Value;
    } Cases[] = {{500.0f, 0x8000u}, {250.0f, uint32_t(std::trunc(150.0f * 109.22667f))}, {900.0f, FloatToQ15(150.0f * 0.0033333334f)}, {100.0f, 0u}, {1050.0f, 0u}};
    for (const auto& Case : Cases)
    {
        Cam.Location = Kb->Snapshot.EyeLocation + FVector(Case.Distance, 0.0f, 0.0f);
        Brain->UpdateStimulusNetwork(0);
        for (const int32_t Output : {int32_t(SO_Destination), int32_t(SO_Gaze), int32_t(SO_Action), int32_t(SO_MoveMode)})
        {
            const FStimulusEntry* E = EntryOf(*Brain, Output, 62, &Cam);
            ASSERT_EQ(E != nullptr, Case.Value != 0) << Case.Distance << " " << Output;
            if (E)
            {
                EXPECT_EQ(E->Value, Case.Value) << Case.Distance << " " << Output << ": dead ahead";
            }
        }
    }
    // Half the action 0.05 radian off to the side.
    const float Off = 0.05f;
    Cam.Location = Kb->Snapshot.EyeLocation + FVector(500.0f * std::cos(Off), 500.0f * std::sin(Off), 0.0f);
    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry* Act = EntryOf(*Brain, SO_Action, 62, &Cam);
    ASSERT_NE(Act, nullptr);
    EXPECT_NEAR(double(Act->Value), 16384.0, 200.0);
    EXPECT_EQ(Act->Payload1, 5);
    // Claimed by another controller: no destination, so no coalition at all.
    AAIController* Other = MakeMerc(RoomB);
    Cam.SetCause(Other, 1.0f);
    Brain->UpdateStimulusNetwork(0);
    for (const int32_t Output : {int32_t(SO_Destination), int32_t(SO_Gaze), int32_t(SO_Action), int32_t(SO_MoveMode)})
        EXPECT_EQ(EntryOf(*Brain, Output, 62, &Cam), nullptr) << Output;
    Band.ConstantGain = 0;
    for (size_t I = 0; I < 64; ++I)
        Brain->Network->Nodes[I]->Weight = Weights[I];
}

// Input 1's throw aim and direct line, read through the input's cache as the
// kernels read them.
TEST_F(ActorNodesTest, TheThrowAimIsKeptWithoutASolutionAndTheDirectLineNeedsASureNearLevelItem)
{
    FAIKBPawnEntry& Aimed = Enemy(*Kb, RoomA + FVector(200, 200, 0));
    Aimed.LaunchSpeed = 900.0f;
    Aimed.LaunchPitch = 2000;
    FAIKBPawnEntry& NoThrow = Enemy(*Kb, RoomA + FVector(200, 0, 0));
    FAIKBPawnEntry& Unsure = Enemy(*Kb, RoomA + FVector(100, 100, 0));
    Unsure.Freshness = 0.95f;
    FAIKBPawnEntry& Far = Enemy(*Kb, RoomA + FVector(1000, 0, 0));
    FAIKBPawnEntry& Steep = Enemy(*Kb, RoomA + FVector(100, 0, 100));
    Kb->Snapshot.ViewDirection = FVector(1.0f, 1.0f, 0.0f);
    ReadSelfKnowledge(*Kb, Brain->Self);
    FStimulusNetwork& Network = *Brain->Network;
    Network.Wire(*Brain);
    FListInput& Input1 = *Network.Lists[1];
    void* Items[] = {&Aimed, &NoThrow, &Unsure, &Far, &Steep};
    Input1.Store(Items, int32_t(std::size(Items)));
    FStimulusContext Context;
    Context.Brain = Brain;
    const auto Fetch = [&](int32_t Index)
    {
        Context.ItemIndex = Index;
        Input1.Fetch(Context);
    };

    Fetch(0);
    const FVector To = Aimed.Location - RoomA;
    const int32_t Yaw = TruncateToInt(double(std::atan2(To.Y, To.X) * 10430.06f));
    const FRotator View = FVector(1.0f, 1.0f, 0.0f).ToRotator();
    const FActorFeatures& First = ItemActor(Context);
    EXPECT_EQ(First.AimYaw, AngleUnitsToRadians(Yaw - View.Yaw));
    EXPECT_EQ(First.AimPitchOffset, AngleUnitsToRadians(2000 - View.Pitch));
    const float KeptYaw = First.AimYaw, KeptPitch = First.AimPitchOffset;
    EXPECT_EQ(TestDirectNavLine(Context), 0x8000u) << "a sure item in the same room";
    EXPECT_EQ(First.SameLevel, 1.0f);
    // Without a throw solution the aim offsets stay those of the last item
    // that had one.
    Fetch(1);
    EXPECT_EQ(ItemActor(Context).AimReach, 0.0f);
    EXPECT_EQ(ItemActor(Context).AimYaw, KeptYaw);
    EXPECT_EQ(ItemActor(Context).AimPitchOffset, KeptPitch);
    EXPECT_EQ(TestDirectNavLine(Context), 0x8000u);
    // Certainty 0.95 or less, 1,000 units or more away, or a rise of 90 or
    // more that is steep: no direct line.
    for (int32_t I = 2; I < 5; ++I)
    {
        Fetch(I);
        EXPECT_EQ(TestDirectNavLine(Context), 0u) << "item " << I;
    }
    EXPECT_EQ(ItemActor(Context).SameLevel, 0.0f) << "100 units above the body";
}

// The self values the nodes read come from the knowledge's snapshot of the
// controller and its pawn: the movement state 23, a crouch, the torch, the
// sense mode shown as "MTV" or "EMF", the cost class underfoot, the
// unsettled threats and the times of the last rotative attack and of the
// last torch or vision change.
TEST_F(ActorNodesTest, TheSelfValuesFollowTheControllerAndPawnThroughTheSnapshot)
{
    APawn* Pawn = AI->Pawn;
    const auto Pass = [&]
    {
        Kb->SnapshotControllerState();
        Brain->UpdateStimulusNetwork(0);
        return Brain->Self;
    };
    FSelfKnowledge S = Pass();
    EXPECT_EQ(S.StanceReady, 1) << "standing, nothing in hand busy";
    EXPECT_EQ(S.PawnMode23, 0);
    EXPECT_EQ(S.TorchOn, 0);
    EXPECT_EQ(S.CooldownStamp, -1.0f) << "no rotative attack yet";

    Pawn->PawnState = 23;
    Pawn->MoveFlags |= MoveFlag_IsCrouched;
    AI->AIOptions |= AIOption_TorchOn;
    AI->NavCellState = 3;
    AI->ActionTime = 90.0f;
    AI->ModeChangeTime = 95.0f;
    Kb->UntrustedActors = 2;
    S = Pass();
    EXPECT_EQ(S.CooldownStamp, 90.0f) << "the last rotative attack";
    EXPECT_EQ(S.StampA, 95.0f) << "the last torch or vision change";
    EXPECT_EQ(S.PawnMode23, 1);
    EXPECT_EQ(S.StanceReady, 0) << "crouched";
    EXPECT_EQ(S.TorchOn, 1);
    EXPECT_EQ(S.SelfCountAC, 3);
    EXPECT_EQ(S.OpenThreatCount, 2);

    const struct
    {
        int32_t Mode;
        uint8_t Bits;
    } Modes[] = {{2, 0x02}, {4, 0x04}, {3, 0x00}, {1, 0x00}};
    for (const auto& Case : Modes)
    {
        Kb->Mode = uint8_t(Case.Mode);
        EXPECT_EQ(Pass().VisionMode, Case.Bits) << Case.Mode;
    }
}
