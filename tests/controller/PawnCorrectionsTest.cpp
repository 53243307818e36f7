// What a client does with the server's updates of other players' pawns: the
// order of state corrections, the fields and actions they carry, the packed
// action words (and their unchecked 3-bit count), the snap on a change of
// physics mode, and reliable updates for a pawn still waiting for its first
// replication, which run later from the level's deferred calls.

#include "ControllerTestSupport.h"

#include "controller/core/StateMachine.h"
#include "controller/net/ActionReplication.h"
#include "controller/net/NetPlay.h"
#include "controller/net/PawnCorrections.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/actor/ActorModules.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "net/ReplicationPass.h"
#include "engine/EngineTestSupport.h"
#include "engine/level/Level.h"
#include "net/Replication.h"
#include "object/objects/Class.h"
#include "pawn/core/PawnPhysics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace ControllerNet;

namespace
{
class PawnCorrectionsTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        InstallNetPlay();
        ResetPawnNetStates();
    }
    void TearDown() override
    {
        ResetPawnNetStates();
        RemoveNetPlay();
        ControllerTest::TearDown();
    }

    static FPawnStateCorrection Correction(int32_t Sequence)
    {
        FPawnStateCorrection R;
        R.Sequence = Sequence;
        R.GroundControl = 0.25f;
        R.GeometryElement = 7;
        return R;
    }
};

TEST_F(PawnCorrectionsTest, AReliableCorrectionNeedsANewerSequenceAndAnUnreliableOneTheNext)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    const struct
    {
        int32_t Last, Sequence;
        bool bReliable, bApplied;
    } Cases[] = {
        {3, 5, true, true},   {3, 5, false, false}, {3, 4, false, true},
        {3, 3, true, false},  {3, 2, true, false},  {3, 3, false, false},
        // The sequence wraps: the record after the largest one is newer.
        {0x7FFFFFFF, int32_t(0x80000000u), false, true},
    };
    for (const auto& Case : Cases)
    {
        FPawnNetState& S = PawnNetStateOf(Pawn);
        S.LastStcrSequence = Case.Last;
        Pawn->GroundControl = 1.0f;
        const bool bApplied = ReceiveStateCorrection(P, Pawn, Correction(Case.Sequence), Case.bReliable);
        EXPECT_EQ(bApplied, Case.bApplied) << Case.Last << " -> " << Case.Sequence << " reliable " << Case.bReliable;
        EXPECT_EQ(PawnNetStateOf(Pawn).LastStcrSequence, Case.bApplied ? Case.Sequence : Case.Last);
        EXPECT_FLOAT_EQ(Pawn->GroundControl, Case.bApplied ? 0.25f : 1.0f);
    }
}

TEST_F(PawnCorrectionsTest, ACorrectionWritesOnlyItsFlaggedFieldsAndRunsAtMostSixKnownActions)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APawn* Other = SpawnPawn(false, 200.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    Pawn->iCurrentGE = 3;

    FPawnStateCorrection R = Correction(1);
    R.PawnGrabbed = Other;
    R.PawnCoop = Other;
    R.LeftHandIk = FVector(1.0f, 2.0f, 3.0f);
    R.RightHandIk = FVector(4.0f, 5.0f, 6.0f);
    R.InteractionPoint = FVector(7.0f, 8.0f, 9.0f);
    R.Flags = (1u << 0) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 9); // not the coop, not the right hand
    // A count far past the six entries, an id outside the actions among them.
    R.ActionCount = 1000;
    for (int32_t I = 0; I < 6; ++I)
        R.ActionIds[I] = I == 2 ? 4000 : 2;
    EXPECT_TRUE(ReceiveStateCorrection(P, Pawn, R, true));
    const FPawnNetState& S = PawnNetStateOf(Pawn);
    EXPECT_EQ(Pawn->HeldPawn, Other);
    EXPECT_EQ(Pawn->PawnCoop, nullptr);
    EXPECT_EQ(Pawn->LeftHandIkLocation, R.LeftHandIk);
    EXPECT_EQ(Pawn->RightHandIkLocation, FVector());
    EXPECT_EQ(S.InteractionPointLocationCopy, R.InteractionPoint) << "bit 7 sends the point to the copy";
    EXPECT_EQ(S.InteractionPointLocation, FVector());
    EXPECT_EQ(Pawn->iCurrentGE, 7);
    EXPECT_EQ(Pawn->iPreviousGE, 3);
    EXPECT_TRUE(Pawn->PawnFlags & PawnFlag_ActionSync);
    EXPECT_EQ(S.LastAction, 2);

    // A negative count runs nothing.
    FPawnStateCorrection Negative = Correction(2);
    Negative.ActionCount = -5;
    Negative.ActionIds[0] = 19;
    PawnNetStateOf(Pawn).LastAction = 0;
    EXPECT_TRUE(ReceiveStateCorrection(P, Pawn, Negative, true));
    EXPECT_EQ(PawnNetStateOf(Pawn).LastAction, 0);
}

TEST_F(PawnCorrectionsTest, ALandingInACorrectionPlacesThePawnWhereTheServerHadIt)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    const FVector Standing = Pawn->msPosition.Location;
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    FPawnStateCorrection R = Correction(1);
    R.ActionCount = 1;
    R.ActionIds[0] = 19;
    R.Location = Standing + FVector(20.0f, -10.0f, 0.0f);
    R.PawnYaw = 16384;
    EXPECT_TRUE(ReceiveStateCorrection(P, Pawn, R, false));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_NEAR(Pawn->msPosition.Location.X, R.Location.X, 0.5f);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, R.Location.Y, 0.5f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 16384);
    const FPawnNetState& S = PawnNetStateOf(Pawn);
    EXPECT_EQ(S.NetTargetLocation, R.Location);
    EXPECT_EQ(S.NetTargetRotation.Yaw, 16384);
    EXPECT_EQ(S.NetCorrectionOffset, FVector());
}

TEST_F(PawnCorrectionsTest, PackedActionsRunAtMostSixAndKeepThePreviousElement)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    Pawn->iCurrentGE = 4;
    // Seven in the 3-bit count: the words hold six ids.
    const uint32_t A = 2u | 2u << 9 | 2u << 18 | 7u << 27 | 1u << 30;
    const uint32_t B = 2u | 2u << 9 | 1u << 18;
    EXPECT_TRUE(ReceivePawnActions(P, Pawn, A, B, 9, 51, true));
    EXPECT_EQ(Pawn->iCurrentGE, 9);
    EXPECT_EQ(Pawn->iPreviousGE, 4);
    EXPECT_NEAR(Pawn->GroundControl, 0.2f, 1e-6f);
    EXPECT_TRUE(Pawn->PawnFlags & PawnFlag_ActionSync);
    EXPECT_EQ(PawnNetStateOf(Pawn).LastAction, 1) << "the sixth id ran last";

    // An unreliable update of a pawn outside relevance is dropped.
    Pawn->ActorFlags |= AF_OutsideLists;
    EXPECT_FALSE(ReceivePawnActions(P, Pawn, 2u | 1u << 27, 0u, 11, 255, false));
    EXPECT_EQ(Pawn->iCurrentGE, 9);
    // A reliable one runs and notes what the pawn was doing.
    EXPECT_TRUE(ReceivePawnActions(P, Pawn, 2u | 1u << 27, 0u, 11, 255, true));
    EXPECT_EQ(PawnNetStateOf(Pawn).ElementAtIrrelevance, 11);
    Pawn->ActorFlags &= ~AF_OutsideLists;
}

TEST_F(PawnCorrectionsTest, AReliableUpdateForAPawnNotYetReplicatedRunsLaterFromTheDeferredCalls)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetNetPlayNativeBodies(Count);
    for (int32_t I = 0; I < Count; ++I)
        UClass::RegisterNativeFunction(Rows[I].NativeIndex, Rows[I].Entry, Rows[I].ClassName, Rows[I].FunctionName);
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    DeclareRemoteFunctions(P->GetClass());
    P->msNetwork.Role = ROLE_AutonomousProxy; // the natives run on clients
    ULevel* Level = Pawn->OwningLevel;
    ASSERT_NE(Level, nullptr);
    Pawn->iCurrentGE = 4;
    Level->PendingActors.AddPendingActor(Pawn);
    Pawn->msNetwork.NetFlags |= NF_PendingActor;

    EXPECT_FALSE(ReceivePawnActions(P, Pawn, 2u | 1u << 27, 0u, 12, 255, false)) << "unreliable: dropped";
    EXPECT_FALSE(ReceivePawnActions(P, Pawn, 2u | 1u << 27, 0u, 12, 255, true)) << "reliable: deferred";
    EXPECT_EQ(Pawn->iCurrentGE, 4);
    FPendingActorNode* Node = Level->PendingActors.FindNode(Pawn);
    ASSERT_NE(Node, nullptr);
    EXPECT_NE(Node->OldestCall, nullptr);

    // The pawn completes: the call runs with the same parameters.
    Pawn->msNetwork.NetFlags &= ~NF_PendingActor;
    Level->PendingActors.MarkPendingComplete(Pawn);
    Level->PendingActors.Ordered = 1; // the player's own controller joined already
    Level->PendingActors.FlushPendingActors(Level->Actors);
    EXPECT_EQ(Pawn->iCurrentGE, 12);
    EXPECT_EQ(Pawn->iPreviousGE, 4);
    P->msNetwork.Role = ROLE_Authority;
}

TEST_F(PawnCorrectionsTest, APositionUpdateMovesAnotherPlayersCopyOnlyWhenNewerAndSound)
{
    APawn* Pawn = SpawnPawn(true, 0.0f, 0.0f);
    // Another player's pawn as this client shows it: a simulated copy
    // without a controller of its own.
    Pawn->Controller->Pawn = nullptr;
    Pawn->Controller = nullptr;
    Pawn->msNetwork.Role = ROLE_SimulatedProxy;
    const FVector Start = Pawn->msPosition.Location;
    FPawnPositionUpdate U;
    U.Location = Start + FVector(30.0f, 10.0f, 0.0f);
    U.Rotation = FRotator(-500, 8192, 9000); // controller pitch, pawn yaw, controller yaw
    U.Velocity = FVector(100.0f, 0.0f, 0.0f);
    U.AimPoint = FVector(1.0f, 2.0f, 3.0f);
    U.Flags = 1u; // its player's input bit
    EXPECT_TRUE(ReceivePawnPosition(Pawn, U, 2.0f, false, nullptr));
    // The update leaves the error to the copy's tick: nothing snaps.
    EXPECT_EQ(Pawn->msPosition.Location, Start);
    EXPECT_EQ(Pawn->SmoothingError, U.Location - Start);
    EXPECT_EQ(Pawn->ReplicatedVelocity, U.Velocity);
    EXPECT_EQ(Pawn->NetViewPitch, -500);
    EXPECT_EQ(Pawn->NetYaw, 8192);
    EXPECT_EQ(Pawn->NetViewYaw, 9000);
    EXPECT_EQ(Pawn->CoopMoveStartLocation, U.Location);
    EXPECT_EQ(Pawn->AimPoint, U.AimPoint);
    EXPECT_NE(Pawn->PawnFlags & PawnFlag_ControllerInput, 0u);
    EXPECT_EQ(PawnNetStateOf(Pawn).NetTargetLocation, U.Location);

    // Older or equal times, non-finite values and a missing base change nothing.
    const FVector Error = Pawn->SmoothingError;
    FPawnPositionUpdate Far = U;
    Far.Location = Start + FVector(-40.0f, 0.0f, 0.0f);
    FPawnPositionUpdate Broken = Far;
    Broken.Location.Y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ReceivePawnPosition(Pawn, Far, 2.0f, false, nullptr));
    EXPECT_FALSE(ReceivePawnPosition(Pawn, Far, 1.0f, false, nullptr));
    EXPECT_FALSE(ReceivePawnPosition(Pawn, Broken, 3.0f, false, nullptr));
    EXPECT_FALSE(ReceivePawnPosition(Pawn, Far, std::numeric_limits<float>::infinity(), false, nullptr));
    EXPECT_FALSE(ReceivePawnPosition(Pawn, Far, 3.0f, true, nullptr));
    EXPECT_EQ(Pawn->SmoothingError, Error);
    EXPECT_FLOAT_EQ(PawnNetStateOf(Pawn).NetLastTimeStamp, 2.0f);

    // A copy that arrived without a size gets its side's standing one.
    Pawn->CollisionCylinder.CollisionHeight = 0.0f;
    EXPECT_TRUE(ReceivePawnPosition(Pawn, Far, 3.0f, false, nullptr));
    EXPECT_GT(Pawn->CollisionCylinder.CollisionHeight, 0.0f);

    // The pawn stops: the copy's tick brings it to the server's place and
    // turns it to the received yaw.
    FPawnPositionUpdate Rest = U;
    Rest.Velocity = FVector();
    EXPECT_TRUE(ReceivePawnPosition(Pawn, Rest, 3.5f, false, nullptr));
    Run(60, 0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, Rest.Location.X, 0.5f);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, Rest.Location.Y, 0.5f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 8192);

    // Something only this side has in the way (the server's pawn went round
    // it) does not hold the copy short of where the server has it, update
    // after update.
    const FVector Before = Pawn->msPosition.Location;
    Hash->AddBox(Before + FVector(40.0f, -60.0f, -100.0f), Before + FVector(60.0f, 60.0f, 100.0f), 3);
    FPawnPositionUpdate Beyond = Rest;
    Beyond.Location = Before + FVector(150.0f, 0.0f, 0.0f);
    for (const float Time : {4.0f, 5.0f})
    {
        EXPECT_TRUE(ReceivePawnPosition(Pawn, Beyond, Time, false, nullptr));
        Run(10, 0.05f);
        EXPECT_NEAR(Pawn->msPosition.Location.X, Beyond.Location.X, 0.5f);
        EXPECT_NEAR(Pawn->msPosition.Location.Y, Beyond.Location.Y, 0.5f);
    }
}

TEST(PositionRecordLogTest, TheRecentStampsGiveTheIntervalsTheServerChose)
{
    struct FCase
    {
        const char* Name;
        std::vector<float> Stamps;
        int32_t Count;
        float MeanInterval;
        float LargestGap;
    };
    std::vector<float> Fast;
    for (int32_t I = 0; I < 40; ++I)
        Fast.push_back(10.0f + 0.05f * float(I));
    const FCase Cases[] = {
        {"nothing received", {}, 0, 0.0f, 0.0f},
        {"a single record", {3.0f}, 1, 0.0f, 0.0f},
        // A pawn at rest: one record each 0.7 s; the first lies outside
        // the two seconds before the last.
        {"at rest", {0.0f, 0.7f, 1.4f, 2.1f}, 3, 0.7f, 0.7f},
        {"a pause in a fast run", {1.0f, 1.1f, 1.2f, 1.9f}, 4, 0.3f, 0.7f},
        // More records than are kept: the window holds only the kept ones.
        {"past the kept records", Fast, FPositionRecordLog::Kept, 0.05f, 0.05f},
    };
    for (const FCase& Case : Cases)
    {
        FPositionRecordLog Log;
        for (const float Stamp : Case.Stamps)
            Log.Add(Stamp);
        const FPositionRecordLog::FSummary Recent = Log.Recent(2.0f);
        EXPECT_EQ(Log.Total, int32_t(Case.Stamps.size())) << Case.Name;
        EXPECT_EQ(Recent.Count, Case.Count) << Case.Name;
        EXPECT_NEAR(Recent.MeanInterval, Case.MeanInterval, 1e-4f) << Case.Name;
        EXPECT_NEAR(Recent.LargestGap, Case.LargestGap, 1e-4f) << Case.Name;
    }
}

TEST_F(PawnCorrectionsTest, OnlyTakenPositionRecordsAreCountedAndTheLevelListsThem)
{
    APawn* Pawn = SpawnPawn(true, 0.0f, 0.0f);
    Pawn->Controller->Pawn = nullptr;
    Pawn->Controller = nullptr;
    Pawn->msNetwork.Role = ROLE_SimulatedProxy;
    APawn* Unseen = SpawnPawn(false, 300.0f, 0.0f);
    FRecordingLog Log;
    EXPECT_EQ(Level->ExecLevelCommand(u"PAWNNET", Log), 1);
    ASSERT_EQ(Log.Lines.size(), 1u) << "nothing received yet: the level time only";
    EXPECT_EQ(Log.Lines[0].rfind(u"PAWNNET: level time ", 0), 0u);
    Log.Lines.clear();

    FPawnPositionUpdate U;
    U.Location = Pawn->msPosition.Location;
    FPawnPositionUpdate Broken = U;
    Broken.Velocity.X = std::numeric_limits<float>::quiet_NaN();
    for (const float Stamp : {1.0f, 1.7f, 2.4f})
        EXPECT_TRUE(ReceivePawnPosition(Pawn, U, Stamp, false, nullptr));
    // An old, a repeated or a broken record is refused and not counted.
    EXPECT_FALSE(ReceivePawnPosition(Pawn, U, 2.0f, false, nullptr));
    EXPECT_FALSE(ReceivePawnPosition(Pawn, U, 2.4f, false, nullptr));
    EXPECT_FALSE(ReceivePawnPosition(Pawn, Broken, 3.0f, false, nullptr));
    ASSERT_NE(FindPawnNetState(Pawn), nullptr);
    EXPECT_EQ(FindPawnNetState(Pawn)->PositionRecords.Total, 3);
    EXPECT_EQ(FindPawnNetState(Unseen), nullptr);

    EXPECT_EQ(Level->ExecLevelCommand(u"PAWNNET", Log), 1);
    ASSERT_EQ(Log.Lines.size(), 2u);
    EXPECT_NE(Log.Lines[1].find(u": records 3 recent 3 interval 0.700 largest 0.700 last 2.400 corrections 0"), std::u16string::npos);

    // Without the net play the command says so.
    RemoveNetPlay();
    FRecordingLog Without;
    EXPECT_EQ(Level->ExecLevelCommand(u"PAWNNET", Without), 1);
    EXPECT_TRUE(Without.Contains(u"no net play")) << Without.Lines.size();
    InstallNetPlay();
}

TEST_F(PawnCorrectionsTest, AWalkingCopyFollowsItsPawnUnderLossAndRestsWhereItStopsWithoutOvershoot)
{
    APawn* Copy = SpawnPawn(true, -1800.0f, -2000.0f);
    Copy->Controller->Pawn = nullptr;
    Copy->Controller = nullptr;
    Copy->msNetwork.Role = ROLE_SimulatedProxy;
    const FVector Start = Copy->msPosition.Location;
    // The server's pawn walks 1.5 s at 200 a second, then stands; a record
    // every 0.1 s, three in ten lost (never the one that tells of the stop).
    const float Speed = 200.0f, WalkTime = 1.5f;
    const FVector End = Start + FVector(Speed * WalkTime, 0.0f, 0.0f);
    float Now = 0.0f, WorstLag = 0.0f, FurthestX = Start.X;
    for (int32_t Record = 1; Record <= 40; ++Record)
    {
        Now = 0.1f * float(Record);
        const bool bMoving = Now < WalkTime - 0.001f;
        FPawnPositionUpdate U;
        U.Location = bMoving ? Start + FVector(Speed * Now, 0.0f, 0.0f) : End;
        U.Velocity = bMoving ? FVector(Speed, 0.0f, 0.0f) : FVector();
        const bool bLost = (Record * 7) % 10 < 3 && Record != 15;
        if (!bLost)
        {
            EXPECT_TRUE(ReceivePawnPosition(Copy, U, Now, false, nullptr));
        }
        for (int32_t Frame = 0; Frame < 2; ++Frame)
        {
            Tick(0.05f);
            FurthestX = std::max(FurthestX, Copy->msPosition.Location.X);
            if (bMoving)
                WorstLag = std::max(WorstLag, std::fabs(U.Location.X - Copy->msPosition.Location.X));
        }
    }
    EXPECT_LT(WorstLag, 45.0f) << "it keeps up while the pawn walks";
    EXPECT_LT(FurthestX, End.X + 1.0f) << "no overshoot past where the pawn stopped";
    EXPECT_NEAR(Copy->msPosition.Location.X, End.X, 0.5f);
    EXPECT_NEAR(Copy->msPosition.Location.Y, End.Y, 0.5f);
    EXPECT_NEAR(Copy->msPosition.Location.Z, End.Z, 0.5f);
}

TEST_F(PawnCorrectionsTest, TheDeclaredCorrectionCarriesTheRecordFieldByField)
{
    UClass* Class = MakeActorClass(u"CorrectionPlayer", {}, {}, APlayerController::StaticClass());
    DeclareRemoteFunctions(Class);
    UFunction* Function = nullptr;
    for (UField* F = Class->FirstChild; F && !Function; F = F->NextField)
        if (std::u16string(F->GetName()) == ReliableSendSTCR)
            Function = static_cast<UFunction*>(F);
    ASSERT_NE(Function, nullptr);
    EXPECT_TRUE(Function->FuncFlags & FUNC_NetReliable);
    FParamBlock Block(Function);
    Block.SetObject(u"StcrPawnGrabbed", Class);
    Block.SetVector(u"StcrLocation", FVector(1.0f, 2.0f, 3.0f));
    Block.SetInt(u"StcrActionIds5", 77);
    Block.SetInt(u"StcrSequence", -3);
    Block.SetFloat(u"StcrGroundControl", 0.5f);
    Block.SetInt(u"StcrFlags", 0x201);
    // Pointer fields take a whole pointer: nothing after them is overwritten.
    EXPECT_EQ(Block.GetObject(u"StcrPawnGrabbed"), Class);
    EXPECT_EQ(Block.GetObject(u"StcrInteractionActor"), nullptr);
    EXPECT_EQ(Block.GetVector(u"StcrLocation"), FVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(Block.GetInt(u"StcrActionIds5"), 77);
    EXPECT_EQ(Block.GetInt(u"StcrSequence"), -3);
    EXPECT_FLOAT_EQ(Block.GetFloat(u"StcrGroundControl"), 0.5f);
    EXPECT_EQ(Block.GetInt(u"StcrFlags"), 0x201);
    // The client's change of state is declared to reach the server.
    bool bServerChangeState = false;
    for (UField* F = Class->FirstChild; F; F = F->NextField)
        bServerChangeState |= std::u16string(F->GetName()) == ServerChangeState;
    EXPECT_TRUE(bServerChangeState);
}
} // namespace
