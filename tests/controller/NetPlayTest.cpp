// The controllers in network play, on the pawn tests' course: the server's
// check of a client's move reports (refusals, order, flood, correction and
// its escalation to a resynchronisation), the replay of a client's actions,
// the client's move accumulator, the receive statistics and the parameter
// blocks of the declared remote functions.

#include "NetPlayTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/net/ActionReplication.h"
#include "controller/net/ClientMoves.h"
#include "controller/net/NetPlay.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "object/objects/Field.h"
#include "object/objects/Property.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/HyperCrouch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace ControllerNet;

namespace
{
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

class NetPlayTest : public NetPlayFixture
{
protected:
    // A walking report from where the pawn stands, TimeStamp after the last.
    static FClientMoveReport ReportAt(const APawn* Pawn, float TimeStamp, float DeltaTime = 0.03f)
    {
        FClientMoveReport R;
        R.Location = Pawn->msPosition.Location;
        R.TimeStamp = TimeStamp;
        R.DeltaTime = DeltaTime;
        R.Physics = Pawn->msPhysics.Physics;
        R.PawnYaw = Pawn->msPosition.Rotation.Yaw;
        return R;
    }
};

struct FSnapshot
{
    FVector Location, Velocity, SmoothVelocity, PositionError;
    float SmoothDuration = 0.0f;
    uint32_t Flags = 0;
    uint8_t Physics = 0;

    static FSnapshot Of(const APawn* Pawn)
    {
        const auto* P = static_cast<const APlayerController*>(Pawn->Controller);
        return {Pawn->msPosition.Location, Pawn->msPhysics.Velocity, P->PendingMoveDesiredVelocity,
                P->PendingLocationError, P->PendingMoveDuration, P->PlayerControllerFlags, Pawn->msPhysics.Physics};
    }
    bool operator==(const FSnapshot& O) const
    {
        return Location == O.Location && Velocity == O.Velocity && SmoothVelocity == O.SmoothVelocity &&
               PositionError == O.PositionError && SmoothDuration == O.SmoothDuration && Flags == O.Flags &&
               Physics == O.Physics;
    }
};
} // namespace

TEST_F(NetPlayTest, HostileReportsAreRefusedWithoutTouchingTheServersPawn)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    struct FCase
    {
        const char* What;
        void (*Spoil)(FClientMoveReport&);
    };
    const FCase Cases[] = {
        {"NaN location", [](FClientMoveReport& R) { R.Location.X = NaN; }},
        {"infinite velocity", [](FClientMoveReport& R) { R.Velocity.Y = Inf; }},
        {"NaN aim point", [](FClientMoveReport& R) { R.AimPoint.Z = NaN; }},
        {"zero interval", [](FClientMoveReport& R) { R.DeltaTime = 0.0f; }},
        {"negative interval", [](FClientMoveReport& R) { R.DeltaTime = -0.03f; }},
        {"NaN interval", [](FClientMoveReport& R) { R.DeltaTime = NaN; }},
        {"NaN time stamp", [](FClientMoveReport& R) { R.TimeStamp = NaN; }},
    };
    int32_t Refused = 0;
    for (const FCase& Case : Cases)
    {
        const FSnapshot Before = FSnapshot::Of(Pawn);
        FClientMoveReport R = ReportAt(Pawn, 1.0f);
        R.Location.X += 300.0f;
        Case.Spoil(R);
        AcceptClientMove(P, R);
        EXPECT_EQ(MoveStateOf(P).Refused, ++Refused) << Case.What;
        EXPECT_TRUE(FSnapshot::Of(Pawn) == Before) << Case.What;
        EXPECT_EQ(MoveStateOf(P).LastMoveTimeStamp, 0.0f) << Case.What;
        EXPECT_EQ(MoveStateOf(P).Accepted, 0) << Case.What;
    }
    EXPECT_EQ(MoveReceiveStats().Count(), 0) << "refused reports are not even counted as received";

    // A sound report afterwards is taken.
    AcceptClientMove(P, ReportAt(Pawn, 1.0f));
    EXPECT_EQ(MoveStateOf(P).Accepted, 1);
    EXPECT_TRUE(std::isfinite(P->PendingMoveDesiredVelocity.X));
}

TEST_F(NetPlayTest, OldReportsAreRefusedAndAThirdReportInOneFrameIsDropped)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    AcceptClientMove(P, ReportAt(Pawn, 2.0f));
    ASSERT_EQ(MoveStateOf(P).Accepted, 1);

    // The same time stamp again, and an older one: out of order.
    Tick(0.02f);
    AcceptClientMove(P, ReportAt(Pawn, 2.0f));
    AcceptClientMove(P, ReportAt(Pawn, 1.5f));
    EXPECT_EQ(MoveStateOf(P).Accepted, 1);
    EXPECT_EQ(MoveReceiveStats().OutOfOrder, 2);

    // Three in one server frame: the first two are checked, the third dropped.
    Tick(0.02f);
    AcceptClientMove(P, ReportAt(Pawn, 2.03f));
    AcceptClientMove(P, ReportAt(Pawn, 2.06f));
    AcceptClientMove(P, ReportAt(Pawn, 2.09f));
    EXPECT_EQ(MoveStateOf(P).Accepted, 3);
    EXPECT_EQ(MoveReceiveStats().Dropped, 1);
    EXPECT_EQ(MoveReceiveStats().SameFrame, 1);
    EXPECT_FLOAT_EQ(MoveStateOf(P).LastMoveTimeStamp, 2.06f);

    // A report in another physics mode than the server's is not checked.
    Tick(0.02f);
    FClientMoveReport Other = ReportAt(Pawn, 2.2f);
    Other.Physics = PawnPhysics::Falling;
    AcceptClientMove(P, Other);
    EXPECT_EQ(MoveStateOf(P).Accepted, 3);
}

TEST_F(NetPlayTest, OnlyAnErrorBeyondTheLimitIsCorrectedAndNeverWhileFalling)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    const FVector Start = Pawn->msPosition.Location;

    // Where the server has it, and a standing drift below a unit: no correction.
    FClientMoveReport Here = ReportAt(Pawn, 1.0f);
    Here.Location.X += 0.5f;
    AcceptClientMove(P, Here);
    EXPECT_EQ(MoveStateOf(P).Corrections, 0);
    EXPECT_EQ(Pawn->msPosition.Location, Start) << "the replay puts the pawn back";

    // 300 units away after one short interval: the replay cannot get there.
    Tick(0.4f);
    FClientMoveReport Far = ReportAt(Pawn, 1.5f);
    Far.Location.X += 300.0f;
    AcceptClientMove(P, Far);
    EXPECT_EQ(MoveStateOf(P).Corrections, 1);
    EXPECT_EQ(Pawn->msPosition.Location, Start);
    EXPECT_TRUE(P->PendingLocationError.IsNullVector()) << "the error was handed to the client";
    EXPECT_GT(P->PendingMoveDesiredVelocity.X, 0.0f) << "the server's pawn moves toward the report";

    // Checks are at most every 0.3 s: the next report right after is not corrected.
    Tick(0.05f);
    FClientMoveReport Again = ReportAt(Pawn, 1.53f);
    Again.Location.X += 300.0f;
    AcceptClientMove(P, Again);
    EXPECT_EQ(MoveStateOf(P).Corrections, 1);

    // A falling client is never corrected, however far.
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    Tick(0.4f);
    FClientMoveReport Falling = ReportAt(Pawn, 2.0f);
    Falling.Location.X += 500.0f;
    Falling.Velocity = FVector(0.0f, 0.0f, -300.0f);
    AcceptClientMove(P, Falling);
    EXPECT_EQ(MoveStateOf(P).Corrections, 1);
    EXPECT_EQ(P->PendingMoveDesiredVelocity, Falling.Velocity) << "a fall follows the client's velocity";
}

TEST_F(NetPlayTest, AForcedCheckThatFailsEscalatesToAResynchronisation)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    AcceptClientMove(P, ReportAt(Pawn, 1.0f));

    // The client gave up on its corrections: the next check is forced.
    NotePlayerNeedsReinit(P, false);
    EXPECT_TRUE(P->PlayerControllerFlags & PCF_ForcePositionCheck);
    Tick(0.02f);
    FClientMoveReport Drift = ReportAt(Pawn, 1.03f);
    Drift.Location.Y += 400.0f;
    AcceptClientMove(P, Drift);
    EXPECT_EQ(MoveStateOf(P).Corrections, 0) << "a forced check asks for a resynchronisation instead";
    EXPECT_TRUE(P->PlayerControllerFlags & PCF_ResyncRequested);
    EXPECT_FALSE(P->PlayerControllerFlags & PCF_ForcePositionCheck);

    // The server tick sends it and refuses every report until the client acknowledges.
    TickServerEscalation(P);
    EXPECT_FALSE(P->PlayerControllerFlags & PCF_ResyncRequested);
    EXPECT_EQ(MoveStateOf(P).Resyncs, 1);
    const int32_t Accepted = MoveStateOf(P).Accepted;
    Tick(0.02f);
    AcceptClientMove(P, ReportAt(Pawn, 5.0f));
    EXPECT_EQ(MoveStateOf(P).Accepted, Accepted);

    NotePlayerIsSynchronized(P, 6.0f);
    EXPECT_TRUE(P->PlayerControllerFlags & PCF_SyncAcknowledged);
    TickServerEscalation(P);
    EXPECT_FALSE(P->PlayerControllerFlags & PCF_SyncAcknowledged);
    Tick(0.02f);
    AcceptClientMove(P, ReportAt(Pawn, 6.03f));
    EXPECT_EQ(MoveStateOf(P).Accepted, Accepted + 1);

    // A client's plain request resynchronises at once.
    NotePlayerNeedsReinit(P, true);
    EXPECT_TRUE(P->PlayerControllerFlags & PCF_ResyncRequested);
}

TEST_F(NetPlayTest, TheClientsCorrectionMovesItsPawnAndIgnoresOldOrBrokenOnes)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    const FVector Start = Pawn->msPosition.Location;
    ApplyPositionError(P, 1.0f, FVector(-300.0f, 0.0f, 0.0f)); // server minus client, times 10
    EXPECT_NEAR(Pawn->msPosition.Location.X, Start.X - 30.0f, 0.01f);
    EXPECT_EQ(MoveStateOf(P).MissCount, 0);
    // An old correction is ignored; NaN is ignored.
    const FVector Moved = Pawn->msPosition.Location;
    ApplyPositionError(P, 0.5f, FVector(-300.0f, 0.0f, 0.0f));
    ApplyPositionError(P, 9.0f, FVector(NaN, 0.0f, 0.0f));
    EXPECT_EQ(Pawn->msPosition.Location, Moved);
}

TEST_F(NetPlayTest, ActionReportsReplayAtMostSixKnownActionsAndSnapOnAChangeOfMode)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    // In the air above the floor: the client's landing (action 19) arrives.
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    const FVector Air = Pawn->msPosition.Location;
    FActionReport Land;
    Land.Location = Air + FVector(6.0f, -4.0f, 0.0f);
    Land.Ids[0] = 19;
    Land.Count = 1;
    Land.TimeStamp = 3.0f;
    Land.PawnYaw = 16384;
    Land.GroundControlByte = 255;
    EXPECT_TRUE(ReceiveClientActions(P, Land));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_NEAR(Pawn->msPosition.Location.X, Land.Location.X, 0.5f);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, Land.Location.Y, 0.5f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 16384);
    EXPECT_FLOAT_EQ(MoveStateOf(P).LastMoveTimeStamp, 3.0f);
    EXPECT_FALSE(P->ControllerFlags & CF_ActionSyncPending);

    // A count far past the six entries, unknown ids among them.
    Pawn->ActionCount = 0;
    FActionReport Many;
    Many.Location = Pawn->msPosition.Location;
    for (int32_t I = 0; I < 6; ++I)
        Many.Ids[I] = I % 2 ? 1000 + I : 2;
    Many.Count = 200;
    Many.TimeStamp = 3.5f;
    EXPECT_TRUE(ReceiveClientActions(P, Many));
    EXPECT_EQ(Pawn->ActionCount, 3u) << "only the known ids of the six entries ran";
    for (uint32_t I = 0; I < Pawn->ActionCount; ++I)
        EXPECT_EQ(Pawn->ActionValues[I], 2);

    // NaN places are refused before anything runs.
    Pawn->ActionCount = 0;
    FActionReport Bad = Land;
    Bad.Location.Z = NaN;
    const FVector Before = Pawn->msPosition.Location;
    EXPECT_FALSE(ReceiveClientActions(P, Bad));
    EXPECT_EQ(Pawn->ActionCount, 0u);
    EXPECT_EQ(Pawn->msPosition.Location, Before);
}

TEST_F(NetPlayTest, TheClientGathersMovingTimeAndStartsAgainAtAChangeOfMode)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    P->msNetwork.Role = ROLE_AutonomousProxy; // the client's copy
    const auto Frame = [&](float Dt, const FVector& Step)
    {
        BeginFrameMove(P);
        Pawn->msPosition.Location += Step;
        EndFrameMove(P, Dt);
    };
    Frame(0.01f, FVector(1, 0, 0));
    Frame(0.01f, FVector(1, 0, 0));
    EXPECT_FLOAT_EQ(MoveStateOf(P).PendingMove.Delta, 0.02f);
    EXPECT_FLOAT_EQ(MoveStateOf(P).PendingMove.Displacement.X, 2.0f);
    Frame(0.01f, FVector(1, 0, 0));
    EXPECT_EQ(MoveStateOf(P).PendingMove.Delta, 0.0f) << "0.03 s gathered: reported and emptied";
    EXPECT_EQ(MoveStateOf(P).PendingMove.Displacement.X, 0.0f);

    Frame(0.01f, FVector(1, 0, 0));
    Pawn->msPhysics.Physics = PawnPhysics::Falling;
    Frame(0.01f, FVector(0, 0, -1));
    EXPECT_FLOAT_EQ(MoveStateOf(P).PendingMove.Delta, 0.01f) << "the walking interval before the fall is dropped";
    EXPECT_EQ(MoveStateOf(P).PendingMove.Physics, PawnPhysics::Falling);

    // The server's own player reports nothing.
    P->msNetwork.Role = ROLE_Authority;
    Frame(0.05f, FVector(1, 0, 0));
    EXPECT_FLOAT_EQ(MoveStateOf(P).PendingMove.Delta, 0.01f);
}

TEST(MoveReceiveStatsTest, TheRingForgetsOldEntriesAndShowsZeroWithoutMoves)
{
    ResetMoveReceiveStats();
    FMoveReceiveStats& Stats = MoveReceiveStats();
    const std::u16string Empty = Stats.DebugLine(10.0f, false);
    EXPECT_EQ(Empty, std::u16string(u"SendMovePkt/s 0.00  LostPkt/s 0.00(0.00%)  SameFrame 0.00%  NonOrdered 0.00% "
                                     u"Dropped 0.00% bUseNewSTCR=0"));
    for (int32_t I = 0; I < 350; ++I)
    {
        FMoveReceiveEntry& Entry = Stats.Add(1.0f + I * 0.001f);
        Entry.LostMoves = 1;
        Stats.Lost += 1;
    }
    EXPECT_EQ(Stats.Count(), FMoveReceiveStats::Size - 1);
    EXPECT_EQ(Stats.Lost, FMoveReceiveStats::Size - 1) << "the totals lose what leaves the ring";
    Stats.Expire(5.0f);
    EXPECT_EQ(Stats.Count(), 0);
    EXPECT_EQ(Stats.Lost, 0);
    ResetMoveReceiveStats();
}

TEST_F(NetPlayTest, TheDeclaredActionReportKeepsTheBlockTheLevelSends)
{
    // The level's sender copies a 64-byte record into the block: the
    // declared parameters must lie where that record puts them.
    UClass* Class = MakeActorClass(u"NetPlayPlayer", {}, {}, APlayerController::StaticClass());
    DeclareRemoteFunctions(Class);
    const auto Offset = [&](const char16_t* Function, const char16_t* Param)
    {
        for (UField* F = Class->FirstChild; F; F = F->NextField)
            if (std::u16string(F->GetName()) == Function)
                for (UField* C = static_cast<UFunction*>(F)->FirstChild; C; C = C->NextField)
                    if (std::u16string(C->GetName()) == Param)
                        return static_cast<UProperty*>(C)->ValueOffset;
        return -1;
    };
    const struct
    {
        const char16_t* Param;
        int32_t At;
    } Layout[] = {{u"ActionLocation", 0},  {u"ActionVelocity", 12},      {u"ActionIds0", 24},
                  {u"ActionIds5", 44},     {u"TimeStamp", 48},           {u"ActionPawnYaw", 52},
                  {u"ReportedActionCount", 56}, {u"GroundControlByte", 57}, {u"ActionFlags", 60}};
    for (const auto& Row : Layout)
        EXPECT_EQ(Offset(ReplicateActionsToServer, Row.Param), Row.At) << std::string(Row.Param, Row.Param + 3);
    EXPECT_EQ(Offset(ReplicateActionsToServerWithBase, u"ActionBase"), 64);
    // Declaring again adds nothing.
    int32_t Before = 0;
    for (UField* F = Class->FirstChild; F; F = F->NextField)
        ++Before;
    DeclareRemoteFunctions(Class);
    int32_t After = 0;
    for (UField* F = Class->FirstChild; F; F = F->NextField)
        ++After;
    EXPECT_EQ(After, Before);

    // A block round-trips its vectors through the parameters.
    UFunction* Move = nullptr;
    for (UField* F = Class->FirstChild; F && !Move; F = F->NextField)
        if (std::u16string(F->GetName()) == SendMoveToServer)
            Move = static_cast<UFunction*>(F);
    ASSERT_NE(Move, nullptr);
    FParamBlock Block(Move);
    Block.SetVector(u"ClientLocation", FVector(1.5f, -2.5f, 3.5f));
    Block.SetByte(u"ClientPhysics", 2);
    Block.SetInt(u"MoveFlags", 5);
    EXPECT_EQ(Block.GetVector(u"ClientLocation"), FVector(1.5f, -2.5f, 3.5f));
    EXPECT_EQ(Block.GetByte(u"ClientPhysics"), 2);
    EXPECT_EQ(Block.GetInt(u"MoveFlags"), 5);
    EXPECT_EQ(Block.GetFloat(u"NoSuchParameter"), 0.0f);
}

TEST_F(NetPlayTest, AWalkingReportCarriesTheClientsCrouchAndAimPointToTheServersPawn)
{
    // Posture 2 is the crouch, posture 1 the stand.
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    ASSERT_EQ(Pawn->MoveFlags & MoveFlag_IsCrouched, 0u);
    FClientMoveReport Crouch = ReportAt(Pawn, 1.0f);
    Crouch.Posture = 2;
    Crouch.AimPoint = FVector(10.0f, 20.0f, 30.0f);
    AcceptClientMove(P, Crouch);
    EXPECT_NE(Pawn->MoveFlags & MoveFlag_IsCrouched, 0u);
    EXPECT_EQ(Pawn->AimPoint, FVector(10.0f, 20.0f, 30.0f));
    Tick(0.03f);
    FClientMoveReport Stand = ReportAt(Pawn, 1.03f);
    Stand.Posture = 1;
    AcceptClientMove(P, Stand);
    EXPECT_EQ(Pawn->MoveFlags & MoveFlag_IsCrouched, 0u);
}

TEST_F(NetPlayTest, DamageReachesTheControllersRulesWithTheNetworkStepsInstalled)
{
    // The network steps wrap the controller work's hooks; a shot's damage
    // must still reach the damage rules.
    APawn* Spy = SpawnPlayer(true, 0.0f, 0.0f);
    APawn* Merc = SpawnPlayer(false, 300.0f, 0.0f);
    Spy->Health = 100;
    Spy->Controller->TakeDamage(20, Merc, Spy->msPosition.Location, FVector(), 1, 0);
    EXPECT_EQ(Spy->Health, 80);
}

TEST_F(NetPlayTest, ACrawlingPawnIsReplayedAndLaidBackFacingTheWayItLayWhenTheReportCame)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    SetPosture(Pawn, Postures::Lying);
    Pawn->msPhysics.Physics = PawnPhysics::HyperCrouching;
    Pawn->HyperCrouchYaw = 0;
    PhysHyperCrouching(Pawn, 0.05f); // settles on the floor
    const FVector Start = Pawn->msPosition.Location;

    // The client crawled 10 units and lies turned a quarter: the replay turns
    // the server's pawn with it on the way, then lays it back as it lay.
    FClientMoveReport Report = ReportAt(Pawn, 1.0f);
    Report.Location.X += 10.0f;
    Report.Velocity = FVector(10.0f / 0.03f, 0.0f, 0.0f);
    Report.PawnYaw = 16384;
    AcceptClientMove(P, Report);
    EXPECT_EQ(MoveStateOf(P).Accepted, 1);
    EXPECT_NEAR((Pawn->msPosition.Location - Start).Length(), 0.0f, 0.01f) << "moved back along the floor";
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 0) << "facing the way it lay when the report came";
    EXPECT_EQ(Pawn->HyperCrouchYaw, 0) << "its crawl keeps that way until its smoothing turns it";
    EXPECT_EQ(MoveStateOf(P).Corrections, 0);
}

TEST_F(NetPlayTest, AReportNamesThePhysicsChangeActorOnlyWhileTheChangeIsFresh)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    AActor* Rail = Level->SpawnActorOfClass(AActor::StaticClass(), FName(), FVector(0, 0, 100), FRotator());
    ASSERT_NE(Rail, nullptr);
    FPendingMove Move;
    Move.Delta = 0.03f;
    Move.Displacement = FVector(3.0f, 0.0f, 0.0f);
    Move.Location = Pawn->msPosition.Location;
    Move.Physics = Pawn->msPhysics.Physics;

    const float Now = LevelTimeOf(Pawn);
    const struct
    {
        const char* Name;
        AActor* Actor;
        float Age;
        bool bNamed;
    } Cases[] = {
        {"just changed", Rail, 0.1f, true},
        {"just inside the window", Rail, 0.5f, true},
        {"too old", Rail, 0.6f, false},
        {"no actor recorded", nullptr, 0.1f, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Pawn->PhysicsChangeActor = Case.Actor;
        Pawn->PhysicsChangeTime = Now - Case.Age;
        const FClientMoveReport R = BuildMoveReport(P, Move, Now);
        EXPECT_EQ((R.MoveFlags & ReportFlag_PhysicsChangeActor) != 0, Case.bNamed);
        EXPECT_EQ(R.PhysicsChangeActor, Case.bNamed ? Rail : nullptr);
        EXPECT_EQ(R.MoveFlags & ReportFlag_Based, 0u);
        EXPECT_FLOAT_EQ(R.Velocity.X, 100.0f);
    }

    // A change of mode forgets the actor until the pawn's script records one.
    Pawn->PhysicsChangeActor = Rail;
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    EXPECT_EQ(Pawn->PhysicsChangeActor, nullptr);
    EXPECT_FLOAT_EQ(Pawn->PhysicsChangeTime, Now);

    // With a base the report says so; without time there is nothing to report.
    Move.Base = Rail;
    EXPECT_EQ(BuildMoveReport(P, Move, Now).MoveFlags & ReportFlag_Based, ReportFlag_Based);
    EXPECT_EQ(BuildMoveReport(P, Move, Now).Base, Rail);
    Move.Delta = 0.0f;
    EXPECT_EQ(BuildMoveReport(P, Move, Now).MoveFlags, 0u);
}

TEST_F(NetPlayTest, TheClientsOwnPawnLooksWhereItsPlayerLooksAfterEachMove)
{
    // Before its controller arrived the pawn was ticked as a copy and its
    // view angles turned toward the server's records (half way, here); from
    // the first move of its own on they are the player's: a mercenary's
    // view, a spy's camera. Left as they were, a mercenary's hands held the
    // gun twisted away from the view (its shots went steeply up).
    for (const bool bSpy : {false, true})
    {
        SCOPED_TRACE(bSpy ? "spy" : "mercenary");
        APawn* Pawn = SpawnPlayer(bSpy, bSpy ? 200.0f : 0.0f, 0.0f);
        APlayerController* P = PlayerOf(Pawn);
        Pawn->ViewYaw = 17645;
        Pawn->ViewPitch = 9000;
        P->ViewRotation = FRotator(-1200, 49152, 0);
        P->CameraYaw = 16384;
        P->CameraPitch = 800;
        TickOwnPawn(P, 0.03f);
        EXPECT_EQ(Pawn->ViewYaw, bSpy ? 16384 : 49152);
        EXPECT_EQ(Pawn->ViewPitch, bSpy ? 800 : -1200);

        // The player turns: the pawn follows in the same frame's move.
        P->ViewRotation = FRotator(300, 40000, 0);
        P->CameraYaw = 20000;
        P->CameraPitch = -500;
        TickOwnPawn(P, 0.03f);
        EXPECT_EQ(Pawn->ViewYaw, bSpy ? 20000 : 40000);
        EXPECT_EQ(Pawn->ViewPitch, bSpy ? -500 : 300);
    }
}

TEST_F(NetPlayTest, TheAuthoritysOwnPlayersPawnLooksWhereItsPlayerLooksEachFrame)
{
    // A standalone or listening player's pawn is not moved through a
    // client's own-pawn tick: it takes the view angles after its physics
    // step in its own tick, unless the server drives the player (then they
    // are left alone).
    struct FCase
    {
        const char* Name;
        uint8_t NetMode;
        bool bServerDriven;
    };
    const FCase Cases[] = {
        {"standalone", NetMode_Standalone, false},
        {"listen server", NetMode_ListenServer, false},
        {"listen server, the server drives the player", NetMode_ListenServer, true},
    };
    float Y = -400.0f;
    for (const FCase& Case : Cases)
        for (const bool bSpy : {false, true})
        {
            SCOPED_TRACE(std::string(Case.Name) + (bSpy ? ", spy" : ", mercenary"));
            APawn* Pawn = SpawnPlayer(bSpy, bSpy ? 200.0f : 0.0f, Y);
            Y += 200.0f;
            APlayerController* P = PlayerOf(Pawn);
            Info->NetMode = Case.NetMode;
            Info->LocalPlayerController = P;
            if (Case.bServerDriven)
                P->StateFlags |= ControllerState_ControlledByServer;
            Pawn->ViewYaw = 17645;
            Pawn->ViewPitch = 900;
            for (const FRotator& Look : {FRotator(-1200, 49152, 0), FRotator(300, 40000, 0)})
            {
                P->ViewRotation = Look;
                P->CameraYaw = Look.Yaw - 4000;
                P->CameraPitch = Look.Pitch + 100;
                Tick(0.03f);
                // The player's look as its state's tick left it (no input: unturned).
                const int32_t Yaw = bSpy ? P->CameraYaw : P->ViewRotation.Yaw;
                const int32_t Pitch = bSpy ? P->CameraPitch : P->ViewRotation.Pitch;
                ASSERT_EQ(Yaw, bSpy ? Look.Yaw - 4000 : Look.Yaw);
                EXPECT_EQ(Pawn->ViewYaw, Case.bServerDriven ? 17645 : Yaw);
                EXPECT_EQ(Pawn->ViewPitch, Case.bServerDriven ? 900 : Pitch);
            }
            Info->LocalPlayerController = Info;
            Info->NetMode = NetMode_Standalone;
        }
}

namespace
{
// What the probe state saw of its pawn: the height at the player's tick and
// at each after-physics event of the frame.
struct FPostPhysicsProbe
{
    float PlayerTickZ = 0.0f;
    std::vector<float> PostPhysicsZ;
};
FPostPhysicsProbe GProbe;

bool ProbePlayerTick(AController* C, const FStateEventArgs&)
{
    GProbe.PlayerTickZ = C->Pawn ? C->Pawn->msPosition.Location.Z : 0.0f;
    return false;
}
bool ProbePostPhysics(AController* C, const FStateEventArgs&)
{
    GProbe.PostPhysicsZ.push_back(C->Pawn ? C->Pawn->msPosition.Location.Z : 0.0f);
    return false;
}
const FStateBodyRow ProbeRows[] = {
    {u"PostPhysicsProbe", EStateEvent::PlayerTick, &ProbePlayerTick, true},
    {u"PostPhysicsProbe", EStateEvent::PostPhysics, &ProbePostPhysics, true},
};
} // namespace

TEST_F(NetPlayTest, ThePlayersStateLooksAfterPhysicsOnceAFrameWhereverThePawnIsStepped)
{
    // The after-physics event (where a hacking spy's camera turns toward
    // its target) follows the pawn's physics step of the same frame: on a
    // client in the own-pawn tick, on a standalone or listening machine in
    // the pawn's own tick. Never twice, and not while the server drives the
    // player.
    RegisterStateBodies(ProbeRows, int32_t(std::size(ProbeRows)));
    struct FCase
    {
        const char* Name;
        uint8_t NetMode;
        uint8_t PawnRole, PawnRemoteRole, PlayerRole, PlayerRemoteRole;
        bool bServerDriven;
    };
    const FCase Cases[] = {
        {"standalone", NetMode_Standalone, ROLE_Authority, ROLE_None, ROLE_Authority, ROLE_None, false},
        {"listen server", NetMode_ListenServer, ROLE_Authority, ROLE_SimulatedProxy, ROLE_Authority, ROLE_None, false},
        {"listen server, the server drives the player", NetMode_ListenServer, ROLE_Authority, ROLE_SimulatedProxy,
         ROLE_Authority, ROLE_None, true},
        {"client's own pawn", NetMode_Client, ROLE_AutonomousProxy, ROLE_Authority, ROLE_AutonomousProxy,
         ROLE_Authority, false},
        {"client's own pawn, the server drives the player", NetMode_Client, ROLE_AutonomousProxy, ROLE_Authority,
         ROLE_AutonomousProxy, ROLE_Authority, true},
    };
    float Y = -400.0f;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        APawn* Pawn = SpawnPlayer(true, 200.0f, Y);
        Y += 200.0f;
        APlayerController* P = PlayerOf(Pawn);
        Info->NetMode = Case.NetMode;
        Info->LocalPlayerController = P;
        Pawn->msNetwork.Role = Case.PawnRole;
        Pawn->msNetwork.RemoteRole = Case.PawnRemoteRole;
        P->msNetwork.Role = Case.PlayerRole;
        P->msNetwork.RemoteRole = Case.PlayerRemoteRole;
        if (Case.bServerDriven)
            P->StateFlags |= ControllerState_ControlledByServer;
        // High above the floor and falling: every physics step lowers it.
        FMoveHit Hit;
        Level->MoveActorAndAttached(Pawn, FVector(0.0f, 0.0f, 400.0f), Pawn->msPosition.Rotation, Hit);
        SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
        P->EnterStateAtLabel(FName(u"PostPhysicsProbe"), FName(), 0);
        ASSERT_EQ(ControllerStateName(P), FName(u"PostPhysicsProbe"));
        for (int32_t Frame = 0; Frame < 3; ++Frame)
        {
            GProbe = FPostPhysicsProbe();
            Tick(0.03f);
            if (Case.bServerDriven)
            {
                EXPECT_TRUE(GProbe.PostPhysicsZ.empty()) << "frame " << Frame;
                continue;
            }
            ASSERT_EQ(GProbe.PostPhysicsZ.size(), 1u) << "frame " << Frame;
            EXPECT_LT(GProbe.PostPhysicsZ[0], GProbe.PlayerTickZ - 0.1f)
                << "frame " << Frame << ": the event sees the pawn where this frame's fall put it";
        }
        EXPECT_EQ(ControllerStateName(P), FName(u"PostPhysicsProbe"));
        P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
        SetPawnPhysics(Pawn, PawnPhysics::None, nullptr, nullptr);
        Info->LocalPlayerController = Info;
        Info->NetMode = NetMode_Standalone;
    }
}
