// The server's per-viewer updates of a pawn: the priority its distance and
// the viewer's view give it, the position record rates that follow, the
// state change records with their reliable send, echo and pending copy,
// teleports, packed action words and the server's counts of what went to
// the other players.

#include "PawnTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/PawnTypes.h"
#include "pawn/core/PawnNetUpdates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace PawnNet;

struct FRecordingSink final : public FUpdateSink
{
    struct FState
    {
        ControllerNet::FPawnStateCorrection Record;
        bool bReliable;
        float Time;
    };
    void Position(APawn*, const ControllerNet::FPawnPositionUpdate& U, float TimeStamp) override
    {
        Positions.push_back(TimeStamp);
        LastPosition = U;
    }
    void Teleport(APawn*, const FRotator&, const FVector& Location) override { Teleports.push_back(Location); }
    void StateChange(APawn*, const ControllerNet::FPawnStateCorrection& R, bool bReliable) override
    {
        States.push_back({R, bReliable, Now});
    }
    void Actions(APawn*, const FActionWords& W, int32_t, uint8_t SlowMotion) override
    {
        Words.push_back(W);
        SlowMotionBytes.push_back(SlowMotion);
    }
    int32_t Count(bool bReliable) const
    {
        int32_t N = 0;
        for (const FState& S : States)
            N += S.bReliable == bReliable;
        return N;
    }
    float Now = 0.0f;
    std::vector<float> Positions;
    ControllerNet::FPawnPositionUpdate LastPosition;
    std::vector<FVector> Teleports;
    std::vector<FState> States;
    std::vector<FActionWords> Words;
    std::vector<uint8_t> SlowMotionBytes;
};

class PawnNetUpdatesTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        Watched = SpawnPawn(true, 0.0f, 0.0f);
        ViewerPawn = SpawnPawn(false, -100.0f, 3000.0f);
        ASSERT_NE(Watched, nullptr);
        ASSERT_NE(ViewerPawn, nullptr);
        Viewer = static_cast<APlayerController*>(ViewerPawn->Controller);
        Context.Viewer = Viewer;
        Watched->LastPhysics = Watched->msPhysics.Physics;
        Watched->LastPosture = Watched->Posture;
    }
    void TearDown() override
    {
        ResetChannelRecords();
        PawnTest::TearDown();
    }

    // Puts the viewer's view target Distance units from the watched pawn,
    // looking at it (or away from it).
    void PlaceViewer(float Distance, bool bFacing)
    {
        ViewerPawn->msPosition.Location = Watched->msPosition.Location - FVector(Distance, 0.0f, 0.0f);
        ViewerPawn->msPosition.Rotation = FRotator(0, bFacing ? 0 : 32768, 0);
        Viewer->ViewTarget = ViewerPawn;
    }
    void Update(float Now)
    {
        Context.Now = Now;
        Sink.Now = Now;
        SendNetUpdates(Watched, Recent, Context, Sink);
    }
    // Runs frames of Step seconds up to Seconds, the pawn drifting sideways
    // off its predicted path; the times of the position records.
    std::vector<float> RunDrifting(float Seconds, float Step)
    {
        Watched->msPhysics.Velocity = FVector(100.0f, 0.0f, 0.0f);
        Sink.Positions.clear();
        for (int32_t Frame = 1; Frame * Step <= Seconds + 1e-4f; ++Frame)
        {
            // The viewer keeps its place relative to the pawn.
            const FVector Move(Step * 100.0f, 1.5f, 0.0f);
            Watched->msPosition.Location += Move;
            ViewerPawn->msPosition.Location += Move;
            Update(Frame * Step);
        }
        return Sink.Positions;
    }

    APawn* Watched = nullptr;
    APawn* ViewerPawn = nullptr;
    APlayerController* Viewer = nullptr;
    FChannelRecord Recent;
    FViewerContext Context;
    FRecordingSink Sink;
};

TEST_F(PawnNetUpdatesTest, PriorityFollowsDistanceViewAndTheViewersOwnTarget)
{
    const struct
    {
        float Distance;
        bool bFacing;
        float Priority;
        bool bVisible;
    } Cases[] = {
        {300.0f, true, 1.0f, true},   {1500.0f, true, 0.5f, true}, {2400.0f, true, 0.05f, true},
        {2600.0f, true, 0.0f, true},  {300.0f, false, 0.0f, false},
        // Close behind: still inside the view cone's slack.
        {100.0f, false, 1.0f, true},
    };
    for (const auto& Case : Cases)
    {
        PlaceViewer(Case.Distance, Case.bFacing);
        const FViewPriority View = ViewPriorityFor(Watched, Viewer);
        EXPECT_NEAR(View.Priority, Case.Priority, 1e-4f) << Case.Distance << " facing " << Case.bFacing;
        EXPECT_EQ(View.bVisible, Case.bVisible) << Case.Distance << " facing " << Case.bFacing;
    }
    Viewer->ViewTarget = Watched;
    EXPECT_FLOAT_EQ(ViewPriorityFor(Watched, Viewer).Priority, 1.2f);
    // Without a pawn of its own the viewer gives every pawn the plain priority.
    Viewer->Pawn = nullptr;
    PlaceViewer(300.0f, false);
    EXPECT_FLOAT_EQ(ViewPriorityFor(Watched, Viewer).Priority, 1.0f);
    EXPECT_TRUE(ViewPriorityFor(Watched, Viewer).bVisible);
}

TEST_F(PawnNetUpdatesTest, PositionRecordsComeAtTheRateOfThePriority)
{
    // Interval 0.3 - k: near 0.05, at 1500 units 0.12 (k = 0.14 x 0.5 + 0.11),
    // behind the viewer 0.19; a slow network lowers k.
    const struct
    {
        float Distance;
        bool bFacing;
        bool bFast;
        float Interval;
    } Cases[] = {
        {300.0f, true, true, 0.05f},
        {1500.0f, true, true, 0.12f},
        {300.0f, false, true, 0.19f},
        {1500.0f, true, false, 0.3f - (0.167f * 0.5f + 0.05f)},
    };
    for (const auto& Case : Cases)
    {
        Recent = FChannelRecord();
        Context.bFastNetwork = Case.bFast;
        PlaceViewer(Case.Distance, Case.bFacing);
        Update(0.0f);
        const std::vector<float> Times = RunDrifting(3.0f, 0.01f);
        ASSERT_GT(Times.size(), 4u);
        // Whole frames: a record goes in the first frame at or past the interval.
        const float Average = (Times.back() - Times.front()) / float(Times.size() - 1);
        EXPECT_GT(Average, Case.Interval - 0.001f) << Case.Distance << " facing " << Case.bFacing;
        EXPECT_LT(Average, Case.Interval + 0.0105f) << Case.Distance << " facing " << Case.bFacing;
    }
}

TEST_F(PawnNetUpdatesTest, AStillPawnIsSentEveryPointSevenSecondsAndAStoppingOneAtOnce)
{
    PlaceViewer(300.0f, true);
    Watched->MoveFlags |= MoveFlag_ForcePosition;
    Update(0.0f);
    Sink.Positions.clear();
    for (int32_t Frame = 1; Frame <= 150; ++Frame)
        Update(Frame * 0.01f);
    ASSERT_EQ(Sink.Positions.size(), 2u);
    EXPECT_NEAR(Sink.Positions[0], 0.705f, 0.006f);
    EXPECT_NEAR(Sink.Positions[1] - Sink.Positions[0], 0.705f, 0.006f);

    // Moving as predicted: nothing until it stops, then at once.
    Watched->msPhysics.Velocity = FVector(100.0f, 0.0f, 0.0f);
    Watched->MoveFlags |= MoveFlag_ForcePosition;
    Update(1.5f);
    Sink.Positions.clear();
    for (int32_t Frame = 1; Frame <= 20; ++Frame)
    {
        Watched->msPosition.Location += FVector(1.0f, 0.0f, 0.0f);
        Update(1.5f + Frame * 0.01f);
    }
    EXPECT_TRUE(Sink.Positions.empty());
    Watched->msPhysics.Velocity = FVector();
    Update(1.71f);
    ASSERT_EQ(Sink.Positions.size(), 1u);
    EXPECT_EQ(Recent.Velocity, FVector());
}

TEST_F(PawnNetUpdatesTest, ThePositionRecordCarriesTheControllersViewAndClearsTheForceFlag)
{
    PlaceViewer(300.0f, true);
    Watched->msPosition.Rotation = FRotator(0, 4000, 0);
    Watched->Controller->msPosition.Rotation = FRotator(-1200, 5000, 0);
    Watched->PawnFlags |= 0x2;
    Watched->MoveFlags |= MoveFlag_ForcePosition;
    Update(0.1f);
    ASSERT_EQ(Sink.Positions.size(), 1u);
    EXPECT_EQ(Sink.LastPosition.Rotation.Pitch, -1200);
    EXPECT_EQ(Sink.LastPosition.Rotation.Yaw, 4000);
    EXPECT_EQ(Sink.LastPosition.Rotation.Roll, 5000);
    EXPECT_EQ(Sink.LastPosition.Flags, 1u);
    EXPECT_EQ(Watched->MoveFlags & MoveFlag_ForcePosition, 0u);
    // A pawn without a controller sends its own view.
    Watched->Controller = nullptr;
    Watched->MoveFlags |= MoveFlag_ForcePosition;
    Update(0.2f);
    EXPECT_EQ(Sink.LastPosition.Rotation.Roll, 4000);
}

TEST_F(PawnNetUpdatesTest, StateChangesGoReliablyWithAnEchoOnlyWhileInView)
{
    APawn* Other = SpawnPawn(false, 500.0f, 500.0f);
    for (const bool bFacing : {true, false})
    {
        Recent = FChannelRecord();
        Sink.States.clear();
        PlaceViewer(300.0f, bFacing);
        Watched->PawnCoop = nullptr;
        Update(0.0f);
        Watched->PawnCoop = Other;
        Update(0.01f);
        ASSERT_EQ(Sink.Count(true), 1) << bFacing;
        const auto& Record = Sink.States[0].Record;
        EXPECT_EQ(Record.PawnCoop, Other);
        EXPECT_EQ(Record.Flags & 0x4u, 0x4u);
        EXPECT_EQ(Record.Sequence, 0);
        EXPECT_EQ(Sink.Count(false), bFacing ? 1 : 0);
        // The echo of the last reliable record, once, 0.034 s later.
        Update(0.03f);
        EXPECT_EQ(Sink.Count(false), bFacing ? 1 : 0);
        Update(0.05f);
        Update(0.2f);
        EXPECT_EQ(Sink.Count(false), bFacing ? 2 : 0);
        EXPECT_EQ(Recent.Sequence, 1);
    }
}

TEST_F(PawnNetUpdatesTest, ARecordThatCannotGoReliablyWaitsAndItsDestroyedReferencesGoAsNothing)
{
    PlaceViewer(300.0f, true);
    APawn* Partner = SpawnPawn(false, 500.0f, 500.0f);
    Update(0.0f);
    Context.bReliableReady = false;
    Watched->PawnCoop = Partner;
    Update(0.01f);
    EXPECT_TRUE(Sink.States.empty());
    EXPECT_TRUE(Recent.bPending);
    // The partner is destroyed while the record waits.
    Watched->PawnCoop = nullptr;
    Level->DestroyLevelActor(Partner);
    Context.bReliableReady = true;
    Watched->LeftHandIkLocation = FVector(1.0f, 2.0f, 3.0f);
    Update(0.02f);
    ASSERT_GE(Sink.States.size(), 2u);
    EXPECT_TRUE(Sink.States[0].bReliable);
    EXPECT_EQ(Sink.States[0].Record.PawnCoop, nullptr);
    EXPECT_EQ(Sink.States[0].Record.Sequence, 0);
    EXPECT_TRUE(Sink.States[1].bReliable);
    EXPECT_EQ(Sink.States[1].Record.Sequence, 1);
    EXPECT_EQ(Sink.States[1].Record.LeftHandIk, FVector(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(Recent.bPending);
}

TEST_F(PawnNetUpdatesTest, SharedVectorSlotAndAReleasedGrabFollowTheirRules)
{
    PlaceViewer(300.0f, true);
    Update(0.0f);
    Watched->NetExtraVector = FVector(5.0f, 0.0f, 0.0f);
    Watched->LastHitMomentum = FVector(0.0f, 7.0f, 0.0f);
    Update(0.01f);
    ASSERT_FALSE(Sink.States.empty());
    EXPECT_EQ(Sink.States[0].Record.InteractionPoint, FVector(0.0f, 7.0f, 0.0f));
    EXPECT_EQ(Sink.States[0].Record.Flags & 0x90u, 0x90u);

    // A grab is told; its release is not (the property replication says it).
    APawn* Held = SpawnPawn(false, 600.0f, 0.0f);
    Watched->HeldPawn = Held;
    Sink.States.clear();
    Update(0.1f);
    ASSERT_EQ(Sink.Count(true), 1);
    for (const auto& State : Sink.States)
    {
        if (State.bReliable)
        {
            EXPECT_EQ(State.Record.PawnGrabbed, Held);
        }
    }
    Watched->HeldPawn = nullptr;
    Sink.States.clear();
    Update(0.2f);
    EXPECT_EQ(Sink.Count(true), 0);
    EXPECT_EQ(Recent.PawnGrabbed, nullptr);
}

TEST_F(PawnNetUpdatesTest, ActionsGoAsMaskedPackedWordsOrInsideARunningActionsRecord)
{
    PlaceViewer(300.0f, true);
    Update(0.0f);
    // An id past the nine bits must not spill into its neighbour.
    Watched->AuthorityActionCount = 3;
    Watched->AuthorityActions[0] = 12;
    Watched->AuthorityActions[1] = 512 + 7;
    Watched->AuthorityActions[2] = 399;
    Watched->MoveFlags |= MoveFlag_ActionAheadOfPhysics;
    Watched->SlowMotion = 0.5f;
    Update(0.01f);
    ASSERT_EQ(Sink.Words.size(), 1u);
    const uint32_t A = Sink.Words[0].A;
    EXPECT_EQ(A & 0x1FFu, 12u);
    EXPECT_EQ((A >> 9) & 0x1FFu, 7u);
    EXPECT_EQ((A >> 18) & 0x1FFu, 399u);
    EXPECT_EQ((A >> 27) & 7u, 3u);
    EXPECT_EQ((A >> 30) & 1u, 1u);
    EXPECT_EQ(A >> 31, 0u);
    EXPECT_EQ(Sink.SlowMotionBytes[0], 127);
    EXPECT_TRUE(Sink.States.empty());

    // While an action runs, started actions go as a state change record.
    Watched->MoveFlags |= MoveFlag_ActionRunning;
    Update(0.02f);
    EXPECT_EQ(Sink.Words.size(), 1u);
    ASSERT_EQ(Sink.Count(true), 1);
    EXPECT_EQ(Sink.States[0].Record.ActionCount, 3);
    EXPECT_EQ(Sink.States[0].Record.Flags & 0x200u, 0x200u);
    // Nothing changed and no action: nothing goes.
    Watched->AuthorityActionCount = 0;
    Sink.States.clear();
    Update(0.03f);
    EXPECT_EQ(Sink.Count(true), 0);
}

TEST_F(PawnNetUpdatesTest, ATeleportGoesInItsOwnFrameOnly)
{
    PlaceViewer(300.0f, false);
    Watched->TeleportTime = 0.5f;
    Watched->TeleportLocation = FVector(10.0f, 20.0f, 30.0f);
    Update(0.49f);
    Update(0.5f);
    Update(0.51f);
    ASSERT_EQ(Sink.Teleports.size(), 1u);
    EXPECT_EQ(Sink.Teleports[0], FVector(10.0f, 20.0f, 30.0f));
}

TEST_F(PawnNetUpdatesTest, EachChannelKeepsItsOwnRecordAndAFreshOneForAnotherPawn)
{
    UObject* ChannelA = Spawn(ControllerClass);
    UObject* ChannelB = Spawn(ControllerClass);
    FChannelRecord* A = ChannelRecordOf(ChannelA, Watched);
    FChannelRecord* B = ChannelRecordOf(ChannelB, Watched);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_NE(A, B);
    A->Sequence = 5;
    EXPECT_EQ(ChannelRecordOf(ChannelA, Watched)->Sequence, 5);
    EXPECT_EQ(ChannelRecordOf(ChannelB, Watched)->Sequence, 0);
    // The channel now carries another pawn: it starts afresh.
    EXPECT_EQ(ChannelRecordOf(ChannelA, ViewerPawn)->Sequence, 0);
    EXPECT_EQ(ChannelRecordOf(nullptr, Watched), nullptr);
}

TEST_F(PawnNetUpdatesTest, TheServerCountsWhatItsChannelsSentOfAPawnToTheOtherPlayers)
{
    FString Text;
    EXPECT_FALSE(DescribeSentRecords(Watched, Text)) << "no channel carried it yet";
    UObject* ToOther = Spawn(ControllerClass);
    UObject* ToOwner = Spawn(ControllerClass);
    PlaceViewer(300.0f, true);
    FPawnViewerChannel Other;
    Other.Channel = ToOther;
    Other.Viewer = Viewer;
    Other.ViewerPawn = ViewerPawn;
    FPawnViewerChannel Owner;
    Owner.Channel = ToOwner;
    Owner.Viewer = Watched->Controller;
    Owner.ViewerPawn = Watched;
    // An action starts: a position record and a state change record, which
    // goes reliably and, the pawn being in view, once more unreliably.
    Watched->AuthorityActions[0] = 20;
    Watched->AuthorityActionCount = 1;
    Watched->MoveFlags |= MoveFlag_ActionRunning;
    UpdateForViewer(Watched, Other);
    UpdateForViewer(Watched, Owner);
    ASSERT_TRUE(DescribeSentRecords(Watched, Text));
    EXPECT_EQ(Text, FString(u"sent positions 1 reliable 1 unreliable 1 actions 0")) << "the owner's is not counted";
    // Without the action bit the list goes as packed words.
    Watched->MoveFlags &= ~MoveFlag_ActionRunning;
    UpdateForViewer(Watched, Other);
    ASSERT_TRUE(DescribeSentRecords(Watched, Text));
    EXPECT_EQ(Text, FString(u"sent positions 2 reliable 1 unreliable 1 actions 1"));
    EXPECT_FALSE(DescribeSentRecords(ViewerPawn, Text));
}
} // namespace
