// Actor records on the two-room level: threat values moving actors onto and
// off their objective's threat list, alert states and groups of pawn
// entries, trust by team, the alert and group queries, and the sighting logs
// kept in the level points.

#include "AILevelTest.h"

#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/nav/NavMesh.h"

namespace
{
// Answers come from plain fields, so a test can switch a rule between two calls. By default the
// carried-objectives rule is on and no team owns the drop zone.
class FTestRules : public FAIObjectiveRules
{
public:
    bool CarriedObjectivesRule() const override { return Carried; }
    int32_t DropZoneTeam(const ULevel*) const override { return Team; }
    bool Carried = true;
    int32_t Team = NoDropZoneTeam;
};

class ActorRecordsTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
        // The global points at a member of this fixture; TearDown clears it before the level is
        // taken down, so nothing uses the rules after they are gone.
        GAIObjectiveRules = &Rules;
    }
    void TearDown() override
    {
        GAIObjectiveRules = nullptr;
        AILevelTest::TearDown();
    }
    // Creates a new entry on each call, even for a pawn that already has one, which is how a test
    // gets two entries for one spy. Type must be one of the pawn types, since the cast is
    // unchecked.
    FAIKBPawnEntry* PawnEntry(int32_t Type, AActor* Who)
    {
        return static_cast<FAIKBPawnEntry*>(Kb->Entry(Type, CreateKnowledgeEntry(*Kb, Who, Type, 0)));
    }
    // The team sits in the replication info, not in the pawn. A pawn from plain MakePawn is given
    // none here and serves as the teamless case.
    APawn* TeamPawn(int32_t Team)
    {
        APawn* Pawn = MakePawn(RoomB, true);
        auto* Replication = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Replication->TeamIndex = Team;
        Pawn->PlayerReplicationInfo = Replication;
        return Pawn;
    }
    FTestRules Rules;
    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
};
} // namespace

TEST_F(ActorRecordsTest, ThreatValuesMoveActorsOntoAndOffTheirObjectivesThreatList)
{
    APawn* Spy = MakePawn(RoomB, true);
    // -1 means no value at all, which differs from the 0 of a recorded actor without threat.
    EXPECT_EQ(GetActorValue(*Kb, nullptr), -1.0f);
    EXPECT_EQ(GetActorValue(*Kb, Spy), -1.0f) << "no record yet";
    EXPECT_EQ(FindOrAddActorRecord(nullptr, *Kb), -1);

    FAIKBPawnEntry* Enemy = PawnEntry(AIKB_EnemyPawn, Spy);
    ASSERT_GE(Enemy->RecordIndex, 0) << "an enemy's entry makes its record";
    EXPECT_EQ(FindOrAddActorRecord(Spy, *Kb), Enemy->RecordIndex);
    const FAIKBActorRecord& Record = Kb->ActorRecords[size_t(Enemy->RecordIndex)];
    EXPECT_EQ(Record.Trusted, 1);
    EXPECT_EQ(Record.AlertState, 0);
    // -999 stands for a time that has not been noted yet, here and in the sighting logs.
    EXPECT_EQ(Record.LastTime, -999.0f);
    EXPECT_EQ(GetEntryActorValue(*Enemy), 0.0f) << "the pawn's own value: no profile, no threat";

    // The spy belongs to the objective's group; two list D spots watch it.
    AActor* Objective = Spawn(AActor::StaticClass(), nullptr, RoomB);
    FNavObjectivePoint Point;
    Point.Object = Objective;
    // The first two numbers index the Spots19 added below; -1 names no spot and has to be skipped
    // when the threat lists change.
    Point.ThreatSpots[Spy] = {0, 1, -1};
    Mesh->ObjectivePoints.push_back(Point);
    for (int32_t I = 0; I < 2; ++I)
    {
        FNavSpotEx Spot;
        // The two values are chosen around the lower bound: 30 - 7 = 23 stays as it is, while 8 -
        // 7 = 1 is raised to 5.
        Spot.Param3 = I == 0 ? 30.0f : 8.0f;
        Spot.ResetRecord(nullptr);
        Mesh->Spots19.AddItem(Spot);
    }
    // Group numbers are the objective's index plus one, so index 0 gives group 1 and 0 is left to
    // mean no group.
    SetGroup(GroupOfObjective(*Mesh, Objective), *Enemy);
    EXPECT_EQ(GetGroup(*Enemy), 1);

    struct FStep
    {
        float Value;
        bool Listed;
    };
    // 80 stays off; 120 joins; 130 (already listed) stays; 110 (a fall) leaves;
    // 120 joins again; -5 is stored but, at -1 or less, changes no list.
    for (const FStep Step : {FStep{80, false}, FStep{120, true}, FStep{130, true}, FStep{110, false}, FStep{120, true},
                             FStep{-5, true}})
    {
        SetActorValue(Mesh, *Kb, Spy, Step.Value);
        EXPECT_EQ(GetActorValue(*Kb, Spy), Step.Value);
        const FNavObjectivePoint& Now = Mesh->ObjectivePoints[0];
        EXPECT_EQ(Now.Threats.size(), Step.Listed ? 1u : 0u) << Step.Value;
        EXPECT_EQ(Mesh->Spots19[0].Threats.Num(), Step.Listed ? 1 : 0) << Step.Value;
        EXPECT_EQ(Mesh->Spots19[0].Current3A, Step.Listed ? 23.0f : 30.0f) << "7 off per threat";
        EXPECT_EQ(Mesh->Spots19[1].Current3A, Step.Listed ? 5.0f : 8.0f) << "never below 5";
    }

    // Without the carried-objectives rule no list changes; the value is stored.
    Rules.Carried = false;
    // The spy is still listed from the steps above. With the rule on, the fall from 150 to 50
    // would have removed it.
    SetActorValue(Mesh, *Kb, Spy, 150.0f);
    SetActorValue(Mesh, *Kb, Spy, 50.0f);
    EXPECT_EQ(Mesh->ObjectivePoints[0].Threats.size(), 1u);
    EXPECT_EQ(GetActorValue(*Kb, Spy), 50.0f);
    // An actor without a group joins nothing.
    Rules.Carried = true;
    // A value of 200 would be enough to join, so the missing group is what keeps this pawn off the
    // lists.
    APawn* Loner = MakePawn(RoomB, true);
    FindOrAddActorRecord(Loner, *Kb);
    SetActorValue(Mesh, *Kb, Loner, 200.0f);
    EXPECT_EQ(Mesh->Spots19[0].Threats.Num(), 1);
    EXPECT_EQ(Mesh->ObjectivePoints[0].Threats, std::vector<AActor*>{Spy});
}

TEST_F(ActorRecordsTest, AlertStatesAndGroupsLiveWhereTheEntrysTypeKeepsThem)
{
    APawn* Spy = MakePawn(RoomB, true);
    APawn* Mate = MakePawn(RoomA, false);
    FAIKBPawnEntry* Enemy = PawnEntry(AIKB_EnemyPawn, Spy);
    FAIKBPawnEntry* Hypothesis = PawnEntry(AIKB_EnemyPawn, Spy); // a second entry of the same pawn
    FAIKBPawnEntry* Friend = PawnEntry(AIKB_FriendNPC, Mate);
    // Awareness is set so that the friend's absence from the query below can be put down to its
    // alert state of 3.
    Friend->SetAwareness(true);
    Kb->Now = 12.0f;

    SetAlertState(*Enemy, 2);
    // The state was set through the other entry; both reach the same record through the pawn.
    EXPECT_EQ(GetAlertState(*Hypothesis), 2) << "enemies share their actor record";
    EXPECT_EQ(Enemy->LostTime, -999.0f);
    SetAlertState(*Enemy, 1);
    EXPECT_EQ(Enemy->LostTime, 12.0f) << "leaving the engaged state notes the time";
    Kb->Now = 14.0f;
    // This is a change from 1 to 0 at time 14, so the 12 noted on leaving state 2 has to survive.
    SetAlertState(*Enemy, 0);
    EXPECT_EQ(Enemy->LostTime, 12.0f) << "only a change from 2 counts";

    SetAlertState(*Friend, 3);
    EXPECT_EQ(GetAlertState(*Friend), 3);
    EXPECT_EQ(GetAlertState(*Enemy), 0) << "a friend keeps its own";
    std::vector<FAIKBEntry*> Out;
    QueryKnowledgeByType(Out, *Kb, AIKB_FriendNPC);
    EXPECT_TRUE(Out.empty()) << "a gone friend is left out";

    EXPECT_EQ(GetGroup(*Enemy), 0);
    // Set through one entry, the group also reaches the record, where the other entry finds it as
    // long as its own group is 0.
    SetGroup(4, *Hypothesis);
    EXPECT_EQ(GetGroup(*Hypothesis), 4);
    EXPECT_EQ(GetGroup(*Enemy), 4) << "from the actor record when the entry has none";
    // An entry's own group wins over the 4 in the shared record.
    Enemy->Group = 2;
    EXPECT_EQ(GetGroup(*Enemy), 2);

    // Perceiving the enemy by sight notes the time in its record.
    int32_t Changed = 0;
    Kb->Now = 20.0f;
    // The fourth argument is the kind of stimulus: 2 is a noise and 1 is sight. Both calls are
    // made at time 20, so the kind alone explains why one of them updates the record.
    Enemy->Perceive(AI, Spy, RoomB, 2, Changed, 0);
    EXPECT_EQ(FindActorRecord(*Kb, Spy)->LastTime, -999.0f) << "a noise is not a sighting";
    Enemy->Perceive(AI, Spy, RoomB, 1, Changed, 0);
    EXPECT_EQ(FindActorRecord(*Kb, Spy)->LastTime, 20.0f);
}

TEST_F(ActorRecordsTest, TrustFollowsTheThreatAndTheDropZonesTeam)
{
    APawn* Ally = TeamPawn(1);
    APawn* Other = TeamPawn(0);
    FindOrAddActorRecord(Ally, *Kb);
    FindOrAddActorRecord(Other, *Kb);
    Rules.Team = 1;
    struct FCase
    {
        APawn* Who;
        float Value;
        int32_t Before;
        bool Check;
        int32_t After;
    };
    // With the check on, a value below 90 is trusted whatever the team. From 90 on another team is
    // distrusted, and a distrusted actor of the drop zone's team regains trust at 100: 95 leaves
    // Ally at 0, 100 sets it to 1.
    const FCase Cases[] = {
        {Other, 150.0f, 0, false, 1},  // no team check: trusted
        {Other, 80.0f, 0, true, 1},    // below 90: trusted
        {Other, 95.0f, 1, true, 0},    // a threat of another team: distrusted
        {Ally, 95.0f, 0, true, 0},     // the same team below 100: still distrusted
        {Ally, 100.0f, 0, true, 1},    // the same team from 100: trusted again
        {Ally, 100.0f, 1, true, 1},    // stays
        {Other, 100.0f, 0, true, 0},   // another team stays distrusted
    };
    for (const FCase& Case : Cases)
    {
        // Without a mesh there are no threat lists to change; the value is still stored in the
        // record.
        SetActorValue(nullptr, *Kb, Case.Who, Case.Value);
        FAIKBActorRecord& Record = *FindActorRecord(*Kb, Case.Who);
        // The starting trust is forced for each case, so no result depends on the case before it.
        Record.Trusted = Case.Before;
        UpdateTrust(Record, *Kb, Case.Who, Case.Check);
        EXPECT_EQ(Record.Trusted, Case.After) << Case.Value << " " << Case.Before;
    }
    FAIKBActorRecord& Record = *FindActorRecord(*Kb, Ally);
    Record.Trusted = 1;
    // Ally still has the value 100 from the table, which kept its trust while the teams matched.
    Rules.Team = NoDropZoneTeam;
    UpdateTrust(Record, *Kb, Ally, true);
    EXPECT_EQ(Record.Trusted, 0) << "no drop zone: no team matches";
    UpdateTrust(Record, *Kb, nullptr, true);
    EXPECT_EQ(Record.Trusted, 0) << "without an actor nothing changes";
}

TEST_F(ActorRecordsTest, AlertGroupAndCauseQueries)
{
    APawn* Spy = MakePawn(RoomB, true);
    APawn* Mate = MakePawn(RoomA, false);
    // An odd start value shows that the index is written even when the search fails: it becomes 1,
    // the length of the list at that point.
    int32_t Index = -7;
    Kb->AlertCopy.push_back({FVector(), 0.0f, 0.0f, nullptr, 0, 1});
    EXPECT_FALSE(FindEntry(*Kb, nullptr, Index)) << "null subjects never match";
    EXPECT_EQ(Index, 1);
    Kb->AlertCopy.push_back({FVector(), 0.0f, 0.0f, Spy, 0, 1});
    Kb->AlertCopy.push_back({FVector(), 0.0f, 0.0f, Spy, 0, 1});
    EXPECT_TRUE(FindEntry(*Kb, Spy, Index));
    // The spy is at 1 and 2, and the first match is returned.
    EXPECT_EQ(Index, 1);

    EXPECT_FALSE(AnyGroupContains(*Kb, Spy));
    FAIKBPawnEntry* Player = PawnEntry(AIKB_FriendPlayer, Mate);
    Player->GroupList = {nullptr, Spy};
    EXPECT_TRUE(AnyGroupContains(*Kb, Spy));
    // The group list does hold a null, so this shows that null is refused and not looked up.
    EXPECT_FALSE(AnyGroupContains(*Kb, nullptr));

    FAIKBPawnEntry* Enemy = PawnEntry(AIKB_EnemyPawn, Spy);
    // Three answers are possible: -1 without a cause, 1 for the same cause and 0 for a different
    // one.
    EXPECT_EQ(CauseIs(*Enemy, AI), -1);
    Enemy->SetCause(AI, 0.5f);
    EXPECT_EQ(CauseIs(*Enemy, AI), 1);
    EXPECT_EQ(CauseIs(*Enemy, Spy), 0);

    // A destroyed spy's record is freed and it leaves the friends' groups.
    SetActorValue(nullptr, *Kb, Spy, 120.0f);
    // The index has to be copied now, because Enemy must not be read after the synchronisation
    // below.
    const int32_t RecordIndex = Enemy->RecordIndex; // the entry goes with the spy
    Kb->NotifyActorDestroyed(Spy);
    Kb->SynchroniseKnowledge(1.0f);
    EXPECT_FALSE(AnyGroupContains(*Kb, Spy));
    EXPECT_EQ(Player->GroupList, std::vector<AActor*>{nullptr});
    EXPECT_EQ(FindActorRecord(*Kb, Spy), nullptr);
    // The slot stays in the array under the same index, so indices held elsewhere do not shift. It
    // is recognised as free by its null actor.
    const FAIKBActorRecord& Freed = Kb->ActorRecords[size_t(RecordIndex)];
    EXPECT_EQ(Freed.Actor, nullptr);
    EXPECT_EQ(Freed.AlertState, 3);
    EXPECT_EQ(Freed.Trusted, 0);
}

TEST_F(ActorRecordsTest, SightingLogsKeepRingsPerActor)
{
    AActor* A = MakePawn(RoomB, true);
    AActor* B = MakePawn(RoomB, true);
    AActor* C = MakePawn(RoomB, true);
    AActor* D = MakePawn(RoomB, true);
    FNavSightingLog Log;
    EXPECT_EQ(LatestSighting(Log, nullptr), -999.0f) << "empty log";
    // The first write makes the full set of three rings, two of them still empty, so B can be
    // asked about before it is ever logged.
    RecordSighting(Log, A, 5.0f, 3, 3);
    ASSERT_EQ(Log.Rings.size(), 3u);
    EXPECT_EQ(LatestSighting(Log, A), 5.0f);
    EXPECT_EQ(LatestSighting(Log, B), -999.0f) << "a ring never written";
    for (float Time : {6.0f, 7.0f, 8.0f}) // the fourth write wraps onto the first slot
        RecordSighting(Log, A, Time, 3, 3);
    // The times 5, 6 and 7 fill the ring, then 8 replaces the oldest, 5, and the cursor moves on
    // to slot 1, which now holds the oldest time.
    EXPECT_EQ(Log.Rings[0].Times, (std::vector<float>{8.0f, 6.0f, 7.0f}));
    EXPECT_EQ(Log.Rings[0].Cursor, 1);
    RecordSighting(Log, B, 9.0f, 3, 3);
    RecordSighting(Log, C, 2.0f, 3, 3);
    RecordSighting(Log, D, 20.0f, 3, 3);
    EXPECT_EQ(LatestSighting(Log, D), -999.0f) << "every ring taken: the fourth actor is ignored";
    // A null actor asks for the latest time over the rings: the highest of 8, 9 and 2. D's 20
    // would show here if it had been stored.
    EXPECT_EQ(LatestSighting(Log, nullptr), 9.0f) << "all rings";
}

TEST_F(ActorRecordsTest, AnEngagedEnemyIsLoggedAtTheNearestRoutePointAndObjective)
{
    APawn* Spy = MakePawn(RoomB, true);
    FAIKBPawnEntry* Enemy = PawnEntry(AIKB_EnemyPawn, Spy);
    Enemy->Location = RoomB + FVector(100, 0, 0);
    Kb->Now = 50.0f;
    FNavRoutePoint& Near = Mesh->RoutePoints[1];
    FNavRoutePoint& Far = Mesh->RoutePoints[0];

    LogSightingsNear(*Enemy, *Kb, *Mesh);
    EXPECT_TRUE(Near.ChaseLog.Rings.empty()) << "neither engaged nor lost lately, no threat";

    SetAlertState(*Enemy, 2);
    // The engaged state feeds the chase log and the value of 100 the threat log, so both are set
    // before the call.
    SetActorValue(Mesh, *Kb, Spy, 100.0f);
    LogSightingsNear(*Enemy, *Kb, *Mesh);
    EXPECT_EQ(LatestSighting(Near.ChaseLog, Spy), 50.0f);
    EXPECT_EQ(LatestSighting(Near.ThreatLog, Spy), 50.0f);
    EXPECT_TRUE(Far.ChaseLog.Rings.empty());
    // Ten seconds after the last entry is too soon; at 71, after twenty-one, the next one is
    // accepted.
    Kb->Now = 60.0f;
    LogSightingsNear(*Enemy, *Kb, *Mesh);
    EXPECT_EQ(LatestSighting(Near.ChaseLog, Spy), 50.0f) << "within the interval nothing more";
    Kb->Now = 71.0f;
    // Leaving state 2 notes the current time as the lost time, so Now has to be moved to 71 before
    // this call.
    SetAlertState(*Enemy, 0); // lost at 71: still logged within the window
    LogSightingsNear(*Enemy, *Kb, *Mesh);
    EXPECT_EQ(LatestSighting(Near.ChaseLog, Spy), 71.0f);

    // Out of the sighting radius of every route point: nothing.
    Enemy->Location = (RoomA + RoomB) * 0.5f + FVector(0, 0, 2000);
    Kb->Now = 200.0f;
    SetAlertState(*Enemy, 2);
    LogSightingsNear(*Enemy, *Kb, *Mesh);
    EXPECT_EQ(LatestSighting(Near.ChaseLog, Spy), 71.0f);

    // A member of an objective's group near a list B spot of the mercenary.
    FNavObjectivePoint Objective;
    Mesh->ObjectivePoints.push_back(Objective);
    // Group 1 belongs to ObjectivePoints[0], the objective just added. The enemy's location stays
    // out of reach of the route points, so this log does not depend on them.
    Enemy->Group = 1;
    const int32_t SpotEntry = CreateKnowledgeEntry(*Kb, nullptr, AIKB_Spot18, 0);
    auto* Spot = static_cast<FAIKBTypedEntry*>(Kb->Entry(AIKB_Spot18, SpotEntry));
    // This index is what ends up in the log in place of a time, hence the 6.0 expected below
    // although Now is 200.
    Spot->RecordIndex = 6;
    // The spot is placed near the mercenary itself, not near the enemy.
    Spot->Location = Kb->Snapshot.SelfLocation + FVector(50, 0, 0);
    LogSightingsNear(*Enemy, *Kb, *Mesh);
    EXPECT_EQ(LatestSighting(Mesh->ObjectivePoints[0].SightingLog, Spy), 6.0f) << "the spot's index is logged";
}

TEST_F(ActorRecordsTest, APointIsSeenFromNearbyOnlyWithAClearLine)
{
    APawn* Pawn = MakePawn(RoomA, false);
    FNavRoutePoint Point;
    // The distance limit is strict: 999 is near enough and 1000 is not. The last case is very
    // close but has no clear line.
    for (const auto& [Offset, Clear, Seen] :
         {std::tuple{999.0f, true, true}, std::tuple{1000.0f, true, false}, std::tuple{10.0f, false, false}})
    {
        Point.Location = Pawn->msPosition.Location + FVector(Offset, 0, 0);
        Point.LastSeenTime = -999.0f;
        // The point is reused, so the flags are assigned in each round; the last one has to clear
        // what the earlier ones set.
        FindOrAddObservation(Point.Observations, Pawn)->Flags = Clear ? FNavObservation::ClearLine : 0;
        MarkSeenFromNearby(Pawn, Point, 33.0f);
        EXPECT_EQ(Point.LastSeenTime, Seen ? 33.0f : -999.0f) << Offset << " " << Clear;
    }
}

TEST_F(ActorRecordsTest, TheRefreshCountsUntrustedRecordsAndAlertedEnemyPlayers)
{
    APawn* First = TeamPawn(0);
    APawn* Second = TeamPawn(0);
    APawn* Merc = MakePawn(RoomB, true); // an enemy under an AI controller: no player
    // This call also adds a second mercenary to Mercs, which is used below as the foreign
    // claimant.
    MakeMerc(RoomB, Merc);
    Rules.Team = 1;
    for (APawn* Who : {First, Second, Merc})
        PawnEntry(AIKB_EnemyPawn, Who)->SetAwareness(true);

    // One alerted enemy player: not several; a claim of another mercenary
    // on a list D spot is the highest foreign claim, the own one is not.
    SetActorValue(nullptr, *Kb, First, 120.0f);
    SetActorValue(nullptr, *Kb, Second, 95.0f);
    SetActorValue(nullptr, *Kb, Merc, 150.0f);
    // At 95 a distrusted actor of the drop zone's team would stay distrusted, so trust is set here
    // to leave the mercenary as the one counted.
    FindActorRecord(*Kb, Second)->Trusted = 1;
    FAIKBEntry* Spot = Kb->Entry(AIKB_Spot19, CreateKnowledgeEntry(*Kb, nullptr, AIKB_Spot19, 0));
    FAIKBEntry* Own = Kb->Entry(AIKB_Spot19, CreateKnowledgeEntry(*Kb, nullptr, AIKB_Spot19, 0));
    Spot->SetCause(Mercs.back(), 0.25f);
    // The mercenary's own claim is made the larger one, so counting it by mistake would give 0.75
    // and not 0.25.
    Own->SetCause(AI, 0.75f);
    Rules.Team = 0; // both players' team: only the teamless mercenary is distrusted
    RefreshActorRecords(*Kb);
    RefreshTeamAlert(*Kb);
    EXPECT_EQ(Kb->UntrustedActors, 1);
    // First counts with 120. Second has 95 but is not engaged, and Merc has 150 but is no player,
    // so there is one alerted enemy.
    EXPECT_EQ(Kb->SeveralAlertedEnemies, 0) << "95 without the engaged state is no alert";
    EXPECT_FLOAT_EQ(Kb->HighestForeignClaim, 0.25f);

    // Second keeps its 95; the engaged state alone now makes it the second alerted player.
    SetAlertState(*Kb->FindEntryFor(AIKB_EnemyPawn, Second), 2);
    RefreshTeamAlert(*Kb);
    EXPECT_EQ(Kb->SeveralAlertedEnemies, 1) << "90 and engaged counts";

    // Another team's threats are distrusted; two of them make the alert
    // "several" with no foreign claim.
    Rules.Team = 1;
    RefreshActorRecords(*Kb);
    // First, Second and the teamless mercenary have 120, 95 and 150, all from 90 up, and none of
    // them is on team 1.
    EXPECT_EQ(Kb->UntrustedActors, 3);
    RefreshTeamAlert(*Kb);
    EXPECT_EQ(Kb->SeveralAlertedEnemies, 1);
    EXPECT_EQ(Kb->HighestForeignClaim, 0.0f);

    // A destroyed actor's freed record is not counted.
    Kb->NotifyActorDestroyed(Merc);
    Kb->SynchroniseKnowledge(1.0f);
    RefreshActorRecords(*Kb);
    // A freed record has Trusted at 0, like a distrusted one, so the count must also look at its
    // actor; First and Second remain.
    EXPECT_EQ(Kb->UntrustedActors, 2);
}
