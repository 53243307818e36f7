// What perceiving a pawn does to its entry on the two-room level: the alert
// state follows the pawn's action and health, a copy to keep outlives the
// confirmation, velocity and place follow the period's sightings; ageing
// lets go of a pawn whose alert ran out long ago and probes the world where
// the mesh gives no neighbours; the pawn's AI profile decides engagement and
// threat; sightings count once on the player's spotted counter.

#include "AILevelTest.h"

#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/knowledge/PawnSearch.h"
#include "ai/knowledge/StimulusIntake.h"
#include "ai/nav/NavMeshQueries.h"

#include <cmath>
#include <vector>

namespace
{
// Stands in for the game's objective rules, which the knowledge code reaches through
// GAIObjectiveRules. Carrier and Revealed are compared by address and start as null, so no real
// pawn carries anything or is revealed until a test points one of them at it.
class FCarryRules : public FAIObjectiveRules
{
public:
    bool CarriedObjectivesRule() const override { return RuleOn; }
    int32_t DropZoneTeam(const ULevel*) const override { return NoDropZoneTeam; }
    bool CarriesObjective(const AActor* Actor) const override { return Actor == Carrier; }
    bool IsRevealedToAll(const APawn* Pawn) const override { return Pawn == Revealed; }
    bool RuleOn = true;
    const AActor* Carrier = nullptr;
    const APawn* Revealed = nullptr;
};

// Every test gets a fresh fixture: one mercenary in RoomA whose knowledge base is driven by hand,
// and one enemy pawn in RoomB to be perceived. No test waits for time to pass; they call the
// entry's methods directly against the fixed clock set in SetUp.
class PawnPerceptionTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        // Spawned as an ANPCPawn, before the controller that receives it, because the ageing test
        // writes the alert settings that this class holds.
        Own = static_cast<ANPCPawn*>(Spawn(ANPCPawn::StaticClass(), nullptr, RoomA));
        Own->Health = 100;
        AI = MakeMerc(RoomA, Own);
        Kb = AI->KnowledgeBase;
        Spy = MakePawn(RoomB, true);
        // The expected numbers below rest on these two values. With an update time of 0.5 s, a
        // move of 50 units is a velocity of 100, and a loss of half a unit a second is 0.25 per
        // call.
        Kb->Now = 10.0f;
        Kb->DeltaTime = 0.5f;
        Kb->Snapshot.SelfLocation = Kb->Snapshot.EyeLocation = RoomA;
        GAIObjectiveRules = &Rules;
    }
    void TearDown() override
    {
        // Both hooks are globals that outlive the fixture, and the rules object is one of its
        // members. They are cleared before the level is torn down so that neither the teardown nor
        // a later test can call into a dead object.
        GAIObjectiveRules = nullptr;
        GAIProbeTrace = nullptr;
        AILevelTest::TearDown();
    }
    // Gives an enemy entry in a known starting state: confirmed, seen (flag 1), perceived at the
    // current time and placed in RoomB. It does not set the alert state, Direction, SpawnPending
    // or PerceivedNow, so a test that depends on those must set them itself.
    FAIKBPawnEntry& Enemy(APawn* Who)
    {
        const int32_t Index = CreateKnowledgeEntry(*Kb, Who, AIKB_EnemyPawn, 0);
        auto& Entry = static_cast<FAIKBPawnEntry&>(*Kb->Entry(AIKB_EnemyPawn, Index));
        Entry.SetAwareness(true);
        Entry.StimulusFlags = 1;
        Entry.LastPerceivedTime = Kb->Now;
        Entry.Location = RoomB;
        return Entry;
    }
    // Collects the entries in row order, which is why a test can take index 0 as the original and
    // index 1 as the copy made after it. The pointers are borrowed from the rows and must not be
    // deleted.
    std::vector<FAIKBPawnEntry*> KnownEntriesOf(const AActor* Who) const
    {
        std::vector<FAIKBPawnEntry*> Known;
        for (const auto& Entry : Kb->Rows[AIKB_EnemyPawn])
            if (Entry->IsKnown() && Entry->Object == Who)
                Known.push_back(static_cast<FAIKBPawnEntry*>(Entry.get()));
        return Known;
    }
    // Links a player record to the pawn, which gives CountSpotters a SpottedCount to raise.
    APlayerReplicationInfo* GivePlayer(APawn* Pawn)
    {
        auto* Replication = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Replication->TeamIndex = 0;
        Pawn->PlayerReplicationInfo = Replication;
        return Replication;
    }

    FCarryRules Rules;
    ANPCPawn* Own = nullptr;
    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
    APawn* Spy = nullptr;
};
} // namespace

TEST_F(PawnPerceptionTest, TheAlertStateFollowsWhatThePawnDoesAndWhetherItLives)
{
    // Before and After are alert states: by the case names 0 is calm, 1 suspicious, 2 engaged and
    // 3 dead. Flags goes both into the entry and into the Perceive call.
    struct FCase
    {
        const char* Name;
        int32_t Before;
        int32_t Action;
        int32_t Flags;
        int32_t Health;
        int32_t After;
        bool Changed;
    };
    const FCase Cases[] = {
        {"a suspicious action", 0, 21, 1, 100, 1, true},
        {"a stimulus that says suspicious", 0, 0, 0x41, 100, 1, true},
        {"still suspicious", 1, 21, 1, 100, 1, false},
        {"suspicion ends", 1, 0, 1, 100, 0, true},
        {"action 4 keeps the suspicion", 1, 4, 1, 100, 1, false},
        {"engaged stays engaged", 2, 0, 1, 100, 2, false},
        {"back from the dead", 3, 0, 1, 100, 0, true},
        {"killed", 2, 0, 1, 0, 3, true},
        {"already dead", 3, 0, 1, 0, 3, false},
    };
    for (const FCase& Case : Cases)
    {
        FAIKBPawnEntry& Entry = Enemy(Spy);
        // A value above zero is needed first, otherwise the drop to 0 on death could not be told
        // from a value that was never set.
        SetActorValue(nullptr, *Kb, Spy, 50.0f);
        SetAlertState(Entry, Case.Before);
        // These are reset after SetAlertState, so what is checked below can only come from
        // Perceive. The start time of -999 can equal Now only if Perceive stamped it.
        Entry.AlertChanged = 0;
        Entry.AlertStartTime = -999.0f;
        Spy->CurrentAction = Case.Action;
        Spy->Health = Case.Health;
        Entry.StimulusFlags = Case.Flags;
        int32_t Changed = 0;
        Entry.Perceive(AI, Spy, RoomB, Case.Flags, Changed, 0);
        EXPECT_EQ(GetAlertState(Entry), Case.After) << Case.Name;
        EXPECT_EQ(Entry.AlertChanged, Case.Changed ? 1 : 0) << Case.Name;
        if (Case.After == 1 && Case.Changed)
        {
            EXPECT_FLOAT_EQ(Entry.AlertStartTime, Kb->Now) << Case.Name;
        }
        // Only the step into death is checked for the value; the case that starts dead has no
        // change to cause it.
        if (Case.After == 3 && Case.Changed)
        {
            EXPECT_FLOAT_EQ(GetActorValue(*Kb, Spy), 0.0f) << Case.Name << ": a dead pawn is no threat";
        }
        EXPECT_EQ(Entry.CanTakeDown, 0) << Case.Name << ": no takedown reach on this controller";
        SetAlertState(Entry, 0);
        Entry.Forget();
    }

    // A dead pawn's entry loses half its confidence a second while perceived.
    Spy->Health = 0;
    FAIKBPawnEntry& Dead = Enemy(Spy);
    // The entry starts out as dead, so no change of state is mixed into the confidence figures.
    SetAlertState(Dead, 3);
    int32_t Changed = 0;
    Dead.Perceive(AI, Spy, RoomB, 1, Changed, 0);
    EXPECT_FLOAT_EQ(Dead.Confidence, 0.75f);
    Dead.Touch(Kb->Now);
    EXPECT_FLOAT_EQ(Dead.Freshness, 0.75f) << "the touch leaves a dead pawn's freshness at its confidence";
    // The loss is linear, not a share of what is left: 1.0 - 0.5 x 0.5 s = 0.75, then 0.75 - 0.25
    // = 0.5. Halving by proportion would give 0.5625 here.
    Dead.Perceive(AI, Spy, RoomB, 1, Changed, 0);
    EXPECT_FLOAT_EQ(Dead.Confidence, 0.5f);
}

TEST_F(PawnPerceptionTest, ACopyToKeepOutlivesTheConfirmationAsAHypothesis)
{
    FAIKBPawnEntry& Entry = Enemy(Spy);
    // The believed place differs from the sighting at RoomB, so the test can tell which of the two
    // entries kept the old belief and which moved.
    const FVector Believed = RoomB + FVector(-40, 30, 0);
    Entry.Location = Believed;
    Entry.ObservedFrom = Believed - FVector(0, 0, 40);
    // Deliberately not of unit length: 3 and 4 give a length of 5, so the copy's normalised
    // direction must be 0.6 and 0.8.
    Entry.Direction = FVector(0, 3, 4);
    Entry.Propagated = 1;
    Entry.ModeAlerted = 1;
    Entry.Intensity = 0.7f;
    Entry.SetCause(AI, 0.5f);
    // This mark asks for a copy at the next confirmation. Perceive has to make the copy before it
    // overwrites the entry, or the old place and direction would be lost.
    Entry.SpawnPending = 1;

    int32_t Changed = 0;
    Entry.Perceive(AI, Spy, RoomB, 1, Changed, 0);
    EXPECT_EQ(Entry.SpawnPending, 0);
    const std::vector<FAIKBPawnEntry*> Known = KnownEntriesOf(Spy);
    // An assertion that stops the test, because the next line indexes the second element.
    ASSERT_EQ(Known.size(), 2u);
    const FAIKBPawnEntry& Copy = *Known[1];
    EXPECT_EQ(Copy.Location, Believed);
    EXPECT_EQ(Copy.ObservedFrom, Believed - FVector(0, 0, 40));
    EXPECT_NEAR(Copy.Direction.Y, 0.6f, 1e-6f);
    EXPECT_NEAR(Copy.Direction.Z, 0.8f, 1e-6f);
    EXPECT_EQ(Copy.Propagated, 1);
    EXPECT_EQ(Copy.ModeAlerted, 1);
    EXPECT_FLOAT_EQ(Copy.Confidence, 1.0f);
    EXPECT_FLOAT_EQ(Copy.Intensity, 0.7f);
    EXPECT_EQ(Copy.Cause, AI);
    // The path and the message stay with the original; the copy starts with neither.
    EXPECT_EQ(Copy.PathInfo, nullptr);
    EXPECT_EQ(Copy.Message, nullptr);
    EXPECT_NE(Entry.Location, Believed) << "the perceived entry moved to the sighting";
    EXPECT_EQ(Entry.Direction, FVector());

    // With a copy kept (ageing marks a carrier's copies too), none is made:
    // the kept one serves.
    Known[1]->SpawnPending = 1;
    Entry.SpawnPending = 1;
    Entry.Perceive(AI, Spy, RoomB, 1, Changed, 0);
    EXPECT_EQ(KnownEntriesOf(Spy).size(), 2u);
    EXPECT_EQ(Entry.SpawnPending, 1) << "no copy made: the mark stays for the next confirmation";

    // Only enemies spread copies.
    EXPECT_EQ(static_cast<FAIKBPawnEntry*>(Kb->Entry(AIKB_FriendNPC, CreateKnowledgeEntry(*Kb, Spy, AIKB_FriendNPC, 0)))
                  ->SpawnDerivedEntry(),
              nullptr);
}

TEST_F(PawnPerceptionTest, VelocityAndPlaceFollowThePeriodsSightings)
{
    FAIKBPawnEntry& Entry = Enemy(Spy);
    Entry.Location = RoomB;
    // Makes the next Perceive the first of its period, which is when PrevLocation is taken from
    // the current place.
    Entry.PerceivedNow = 0;
    int32_t Changed = 0;

    // First stimulus of a period: the place before it is remembered; the
    // velocity is the move since then over the update's time.
    const FVector Next = RoomB + FVector(50, 0, 0);
    Entry.Perceive(AI, Spy, Next, 1, Changed, 0);
    EXPECT_EQ(Entry.PrevLocation, RoomB);
    // 50 units in 0.5 s give 100.
    EXPECT_FLOAT_EQ(Entry.Velocity.X, 100.0f);
    // The place leads the sighting by half a step of the mean velocity.
    EXPECT_FLOAT_EQ(Entry.Location.X, Next.X + 50.0f * 0.5f * 0.5f);
    EXPECT_EQ(Entry.ObservedFrom, RoomA);
    Entry.Touch(Kb->Now);

    // Within the same period a noise moves nothing; a sighting does.
    const FVector Before = Entry.Location;
    Entry.Perceive(AI, Spy, Next + FVector(0, 80, 0), 2, Changed, 0);
    EXPECT_EQ(Entry.Location, Before);
    Entry.Perceive(AI, Spy, Next + FVector(0, 80, 0), 1, Changed, 0);
    EXPECT_EQ(Entry.PrevLocation, RoomB) << "kept through the period";
    // Measured from PrevLocation, not from the last sighting or the led place: 80 units in Y over
    // 0.5 s give 160.
    EXPECT_FLOAT_EQ(Entry.Velocity.Y, 160.0f);

    // A friend's velocity is its pawn's own.
    APawn* Friend = MakePawn(RoomA, false);
    Friend->msPhysics.Velocity = FVector(0, 0, -30);
    auto& Mate = static_cast<FAIKBPawnEntry&>(
        *Kb->Entry(AIKB_FriendNPC, CreateKnowledgeEntry(*Kb, Friend, AIKB_FriendNPC, 0)));
    Mate.Perceive(AI, Friend, RoomA, 1, Changed, 0);
    EXPECT_EQ(Mate.Velocity, FVector(0, 0, -30));
}

TEST_F(PawnPerceptionTest, AgeingLetsGoOfAPawnWhoseAlertRanOutLongAgoNearbyAndMarksCarriers)
{
    // Sets up the conditions for letting go: alert memory on, and a radius of 600, the
    // second-to-last entry. Near lies 300 units away and so inside it, while the assertion below
    // makes sure that RoomB lies outside.
    Own->AlertMemory = 1;
    Own->AlertDurations = {3.0f, 5.0f};
    Own->AlertRadii = {2000.0f, 600.0f, 100.0f}; // the second-to-last counts
    Kb->Snapshot.ViewDirection = FVector(0, 0, 1);
    const float Far = (RoomB - RoomA).Length();
    ASSERT_GT(Far, 600.0f);

    struct FCase
    {
        const char* Name;
        float AlertTime;
        FVector Place;
        int32_t Flags;
        bool Forgotten;
    };
    const FVector Near = RoomA + FVector(300, 0, 0);
    // Each later case changes one condition of the first. With Now at 10, the alert times are -0.5
    // and 0.5, which makes the alerts 10.5 s and 9.5 s old; the limit lies between these two.
    const FCase Cases[] = {
        {"expired long ago, near, only an alarm", 10.0f - 10.5f, Near, 0x80, true},
        {"expired lately", 10.0f - 9.5f, Near, 0x80, false},
        {"far away", 10.0f - 10.5f, RoomB, 0x80, false},
        {"seen, not engaged", 10.0f - 10.5f, Near, 0x1, false},
    };
    for (const FCase& Case : Cases)
    {
        FAIKBPawnEntry& Entry = Enemy(Spy);
        Entry.Location = Case.Place;
        Entry.StimulusFlags = Case.Flags;
        Entry.IsDerived = 1;
        FAIKBAlertRecord Alert;
        Alert.Subject = Spy;
        Alert.Time = Case.AlertTime;
        // Replaces the whole list, so no record from an earlier case remains. The record of the
        // last case stays in place for the block after the loop.
        Kb->ExpiredAlerts = {Alert};
        Entry.Age(Kb->Now, 20.0f);
        EXPECT_EQ(Entry.IsKnown(), !Case.Forgotten) << Case.Name;
        Entry.Forget();
    }
    // Engaged counts like an alarm; without alert memory nothing is let go.
    {
        // This relies on the alert record left by the last case, which is 10.5 s old. If the cases
        // are reordered so that the 9.5 s one comes last, this entry would no longer be let go.
        // Its flag is the plain sighting from Enemy, so only the engaged state makes the
        // difference.
        FAIKBPawnEntry& Entry = Enemy(Spy);
        Entry.Location = Near;
        Entry.IsDerived = 1;
        SetAlertState(Entry, 2);
        Entry.Age(Kb->Now, 20.0f);
        EXPECT_FALSE(Entry.IsKnown()) << "engaged";
        SetAlertState(Entry, 0);
        // Everything else still meets the conditions for letting go, so the entry can survive only
        // because of this switch. It stays off for the carrier cases below too.
        Own->AlertMemory = 0;
        FAIKBPawnEntry& Kept = Enemy(Spy);
        Kept.Location = Near;
        Kept.StimulusFlags = 0x80;
        Kept.IsDerived = 1;
        Kept.Age(Kb->Now, 20.0f);
        EXPECT_TRUE(Kept.IsKnown()) << "no alert memory";
        Kept.Forget();
    }

    // Ageing marks an objective carrier's entry to keep a copy, only while
    // the carried-objectives rule is on.
    Rules.Carrier = Spy;
    for (const bool RuleOn : {true, false})
    {
        Rules.RuleOn = RuleOn;
        FAIKBPawnEntry& Entry = Enemy(Spy);
        Entry.Age(Kb->Now, 20.0f);
        EXPECT_EQ(Entry.SpawnPending, RuleOn ? 1 : 0);
        EXPECT_TRUE(Entry.IsKnown()) << "fresh, not derived, a copy pending: it waits";
        Entry.Forget();
    }
}

TEST_F(PawnPerceptionTest, ProbesSpreadWhereThePawnWasGoingWhenTheMeshHasNoNeighbours)
{
    struct FTrace
    {
        FVector Start, End, Extent;
        int32_t Flags;
    };
    std::vector<FTrace> Traces;
    bool FloorBelow = true;
    FVector Blocked(1e9f, 0, 0); // the probe end that hits something
    // Returns true when the way is clear. Floor checks are told from probes by their drop of more
    // than 100 units; the downward probe drops only 70 and so is handled as a probe. The lambda
    // holds references to locals of this test, so the hook must not be called after the test
    // returns.
    GAIProbeTrace = [&](const FVector& Start, const FVector& End, const FVector& Extent, int32_t Flags)
    {
        Traces.push_back({Start, End, Extent, Flags});
        if (End.Z < Start.Z - 100.0f)
            return !FloorBelow; // the floor check: clear means nothing below
        return (End - Blocked).SizeSquared() > 1.0f;
    };
    const FVector At = RoomB + FVector(0, 0, 300); // far above the mesh

    struct FCase
    {
        const char* Name;
        FVector Direction;
        int32_t Flags;
        int32_t Made;
    };
    // A probe is made only where it has a positive component along the direction: (2, -1, 0) fits
    // +X and -Y, which makes two. Without a direction all five are made.
    const FCase Cases[] = {
        {"still: every way", FVector(), 0x1, 5},
        {"+X and -Y", FVector(2, -1, 0), 0x1, 2},
        {"-X and down", FVector(-1, 0, -1), 0x80, 2},
    };
    for (const FCase& Case : Cases)
    {
        FAIKBPawnEntry& Entry = Enemy(Spy);
        Entry.Location = At;
        Entry.ObservedFrom = RoomA;
        Entry.Direction = Case.Direction;
        Entry.StimulusFlags = Case.Flags;
        Entry.Confidence = 0.8f;
        Entry.SetFreshness(0.7f);
        Entry.Intensity = 0.4f;
        Traces.clear();
        EXPECT_EQ(SpreadByProbes(Entry), Case.Made) << Case.Name;
        // An entry known only by alarm loses more confidence in its copies than a seen one: 0.8 x
        // 0.9 = 0.72 against 0.8 x 0.975 = 0.78. Freshness and intensity pass on unchanged.
        const float Decay = Case.Flags == 0x80 ? 0.9f : 0.975f;
        for (const FAIKBPawnEntry* Made : KnownEntriesOf(Spy))
        {
            // The source entry is known too and would fail the offset check below.
            if (Made == &Entry)
                continue;
            const FVector Offset = Made->Location - At;
            EXPECT_NEAR(Offset.Length(), 50.0f, 1e-3f) << Case.Name;
            EXPECT_LT((Made->Direction - Offset / 50.0f).Length(), 1e-4f) << Case.Name;
            if (Case.Direction.X != 0.0f || Case.Direction.Y != 0.0f || Case.Direction.Z != 0.0f)
            {
                EXPECT_GT(Offset | Case.Direction, 0.0f) << Case.Name << ": only where it was going";
            }
            EXPECT_EQ(Made->ObservedFrom, RoomA);
            EXPECT_EQ(Made->IsDerived, 1);
            EXPECT_EQ(Made->Triangle, -1);
            EXPECT_EQ(Made->SearchReached, 1);
            EXPECT_FLOAT_EQ(Made->Confidence, 0.8f * Decay) << Case.Name;
            EXPECT_FLOAT_EQ(Made->Freshness, 0.7f) << Case.Name;
            EXPECT_FLOAT_EQ(Made->Intensity, 0.4f);
        }
        for (const FTrace& Trace : Traces)
            EXPECT_EQ(Trace.Flags, 1031);
        if (Case.Direction.Z < 0.0f)
        {
            bool Down = false;
            for (const FTrace& Trace : Traces)
                Down = Down || (Trace.End - Trace.Start == FVector(0, 0, -70) && Trace.Extent == FVector(16, 16, 16));
            EXPECT_TRUE(Down) << "the downward probe is traced 70 units";
        }
        // Clears the source and its copies, or the next case would check these copies against its
        // own direction and decay.
        for (FAIKBPawnEntry* Known : KnownEntriesOf(Spy))
            Known->Forget();
    }

    // A blocked probe makes nothing; a moving pawn over a drop none at all;
    // without a way to trace, nothing is probed.
    FAIKBPawnEntry& Entry = Enemy(Spy);
    Entry.Location = At;
    // The end point of the +X probe, so exactly one of the five is blocked and four remain.
    Blocked = At + FVector(50, 0, 0);
    EXPECT_EQ(SpreadByProbes(Entry), 4);
    Entry.Direction = FVector(1, 0, 0);
    FloorBelow = false;
    // A drop below a moving pawn gives -1, which is distinct from the 0 returned when there is no
    // trace hook.
    EXPECT_EQ(SpreadByProbes(Entry), -1);
    GAIProbeTrace = nullptr;
    EXPECT_EQ(SpreadByProbes(Entry), 0);
}

TEST_F(PawnPerceptionTest, TheProfileDecidesEngagementAndThreatAndARevealedPawnIsRefreshedInstead)
{
    // The entry made for a pawn starts its record from the profile's value.
    Spy->AIProfile = {1, 120.0f, 0, 0};
    FAIKBPawnEntry& Entry = Enemy(Spy);
    EXPECT_FLOAT_EQ(GetActorValue(*Kb, Spy), 120.0f);
    APawn* DeadOne = MakePawn(RoomB, true);
    DeadOne->AIProfile = {1, 130.0f, 0, 0};
    DeadOne->Health = 0;
    Enemy(DeadOne);
    EXPECT_FLOAT_EQ(GetActorValue(*Kb, DeadOne), 0.0f);

    struct FCase
    {
        const char* Name;
        FPawnAIProfile Profile;
        int32_t Health;
        int32_t Before;
        int32_t After;
        float Value;
    };
    // In the profiles the second number is the pawn's value, and the third is held against the
    // fourth as its limit: 1 of 3 engages, 3 of 3 does not. A dead pawn loses its value but keeps
    // its state, while a pawn without a profile loses both.
    const FCase Cases[] = {
        {"under its limit: engaged", {1, 80.0f, 1, 3}, 100, 0, 2, 80.0f},
        {"still engaged", {1, 90.0f, 2, 3}, 100, 2, 2, 90.0f},
        {"at its limit: no longer", {1, 90.0f, 3, 3}, 100, 2, 0, 90.0f},
        {"suspicious stays suspicious", {1, 40.0f, 3, 3}, 100, 1, 1, 40.0f},
        {"dead: no threat", {1, 150.0f, 0, 3}, 0, 2, 2, 0.0f},
        {"no profile", {0, 150.0f, 0, 3}, 100, 2, 0, 0.0f},
    };
    for (const FCase& Case : Cases)
    {
        Spy->AIProfile = Case.Profile;
        Spy->Health = Case.Health;
        SetAlertState(Entry, Case.Before);
        Entry.AlertChanged = 0;
        Entry.UpdateEngagement();
        EXPECT_EQ(GetAlertState(Entry), Case.After) << Case.Name;
        // The mark is raised only on entering state 2; staying engaged or dropping out of it
        // leaves the mark at 0.
        EXPECT_EQ(Entry.AlertChanged, Case.Before != 2 && Case.After == 2 ? 1 : 0) << Case.Name;
        EXPECT_FLOAT_EQ(GetActorValue(*Kb, Spy), Case.Value) << Case.Name;
    }

    // The refresh passes run it for every known enemy, except one revealed
    // to everybody, which gets a refresh stimulus instead.
    Spy->Health = 100;
    Spy->AIProfile = {1, 70.0f, 0, 1};
    SetAlertState(Entry, 0);
    RefreshKnownStimuli(*Kb);
    EXPECT_EQ(GetAlertState(Entry), 2);
    EXPECT_FLOAT_EQ(GetActorValue(*Kb, Spy), 70.0f);

    Rules.Revealed = Spy;
    // The value of 10 differs from the recorded 70, so a record still at 70 proves that the
    // profile was not read for the revealed pawn.
    Spy->AIProfile = {1, 10.0f, 0, 1};
    // Cleared so that the mark and the flag checked below can only come from the refresh.
    Entry.PerceivedNow = 0;
    Entry.StimulusFlags = 0;
    RefreshKnownStimuli(*Kb);
    EXPECT_FLOAT_EQ(GetActorValue(*Kb, Spy), 70.0f) << "not re-valued";
    EXPECT_EQ(Entry.PerceivedNow, 1) << "refreshed";
    EXPECT_TRUE(Entry.StimulusFlags & StimulusFlag_Refresh);
}

TEST_F(PawnPerceptionTest, EachSightingCountsOnceOnThePlayersSpottedCounter)
{
    APlayerReplicationInfo* Player = GivePlayer(Spy);
    APawn* Bot = MakePawn(RoomB, true); // no player: nothing to count on
    struct FCase
    {
        const char* Name;
        int32_t Flags;
        bool Confirmed;
        bool PerceivedNow;
        bool Counts;
    };
    // Counting needs all three at once: the sight flag, confirmed awareness and a perception in
    // this period. Each later case takes one of them away.
    const FCase Cases[] = {
        {"seen now, confirmed", 1, true, true, true},
        {"heard only", 2, true, true, false},
        {"suspected only", 1, false, true, false},
        {"not perceived now", 1, true, false, false},
    };
    for (const FCase& Case : Cases)
    {
        FAIKBPawnEntry& Entry = Enemy(Spy);
        Entry.StimulusFlags = Case.Flags;
        Entry.SetAwareness(Case.Confirmed);
        Entry.PerceivedNow = Case.PerceivedNow ? 1 : 0;
        Player->SpottedCount = 0;
        CountSpotters(*Kb);
        EXPECT_EQ(Player->SpottedCount, Case.Counts ? 1 : 0) << Case.Name;
        // Nothing changes between the two calls, so only the entry's SpotCounted mark keeps the
        // counter from rising again.
        CountSpotters(*Kb);
        EXPECT_EQ(Player->SpottedCount, Case.Counts ? 1 : 0) << Case.Name << ": counted once";
        Entry.Forget();
    }
    FAIKBPawnEntry& Other = Enemy(Bot);
    Other.PerceivedNow = 1;
    CountSpotters(*Kb);
    // The entry is marked as counted even though its pawn has no player record to raise.
    EXPECT_EQ(Other.SpotCounted, 1);

    // Two mercenaries seeing the player count twice, through the update.
    Player->SpottedCount = 0;
    // The mark belongs to an entry, and each mercenary has its own knowledge base, so the same
    // player is counted once for each of them.
    AAIController* Second = MakeMerc(RoomA);
    for (AAIController* Merc : {AI, Second})
    {
        // The low threshold lets a single posted sighting confirm the pawn, which counting
        // requires. The stimulus must be posted before the update that takes it in and counts it.
        Merc->KnowledgeBase->ConfirmThreshold = 0.1f;
        Merc->KnowledgeBase->PostStimulus(Spy, RoomB, 1.0f, StimulusFlag_Sight);
        Merc->ThinkState.store(1);
        GEngineServices.AI->UpdateAIFromGameThread(Merc);
    }
    EXPECT_EQ(Player->SpottedCount, 2);
}
