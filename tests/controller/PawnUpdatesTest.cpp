// What the server sends the other players' clients about a remote player's
// pawn: the actions it started, and a state correction whenever what they
// hold of it went stale. The calls a viewer's controller makes are caught
// where they would leave for the network and run on a second client's
// controller against its copy of the pawn, as its connection would.

#include "ControllerTestSupport.h"

#include "controller/net/ActionReplication.h"
#include "controller/net/NetPlay.h"
#include "controller/net/PawnCorrections.h"
#include "controller/net/PawnUpdates.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "net/ReplicationPass.h"
#include "object/objects/Class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ControllerNet;

namespace
{
// A net driver that only catches the calls of one controller, as the
// connection would send them.
class FCallCatcher final : public FNetDriverServices
{
public:
    struct FCall
    {
        UFunction* Function;
        std::vector<uint8_t> Params;
    };
    AActor* Watched = nullptr;
    std::vector<FCall> Calls;

    int32_t InterceptFunctionCall(AActor* Actor, UFunction* Function, void* Params) override
    {
        if (Actor != Watched)
            return 0;
        const auto* Bytes = static_cast<const uint8_t*>(Params);
        Calls.push_back({Function, std::vector<uint8_t>(Bytes, Bytes + Function->ParamBlockSize)});
        return 1;
    }
    std::vector<std::u16string> Names() const
    {
        std::vector<std::u16string> Out;
        for (const FCall& Call : Calls)
            Out.emplace_back(Call.Function->GetName());
        return Out;
    }

    int32_t Exec(UNetDriver*, const char16_t*, FLogOutput&) override { return 0; }
    void TuneNetDriver(UNetDriver*, int32_t, float) override {}
    void Tick(UNetDriver*, float) override {}
    int32_t CheckLag(UNetDriver*) override { return 0; }
    void EmptyPackageMap(UNetDriver*) override {}
    void AddPackageToMap(UNetDriver*, UObject*) override {}
    void ComputePackageMap(UNetDriver*) override {}
    int32_t HasPendingDownload(UNetConnection*) override { return 0; }
    void CancelPendingDownload(UNetConnection*) override {}
    void Close(UNetConnection*) override {}
    void FlushConnections(UNetDriver*) override {}
    void NotifyActorDestroyed(UNetDriver*, AActor*) override {}
    int32_t HasControlChannel(UNetConnection*) override { return 0; }
    void CloseControlChannel(UNetConnection*) override {}
    void ReplayBunchCall(AActor*, UFunction*, const uint8_t*, int32_t, int32_t, void*, UObject*) override {}
    void TickNetServer(ULevel*, float) override {}
    int32_t InitListen(UNetDriver*, ULevel*, FTravelURL&, FString&) override { return 0; }
    int32_t GetListenValue(UNetDriver*) override { return 0; }
    int32_t IsChannelRelevant(UObject*) override { return 1; }
    float GetConnectionLatency(UNetConnection*) override { return 0.0f; }
};

class PawnUpdatesTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        InstallNetPlay();
        ResetPawnNetStates();
        ResetPawnViewRecords();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetNetPlayNativeBodies(Count);
        for (int32_t I = 0; I < Count; ++I)
            UClass::RegisterNativeFunction(Rows[I].NativeIndex, Rows[I].Entry, Rows[I].ClassName,
                                           Rows[I].FunctionName);
    }
    void TearDown() override
    {
        GEngineServices.NetDriver = SavedDriver;
        ResetPawnViewRecords();
        ResetPawnNetStates();
        RemoveNetPlay();
        ControllerTest::TearDown();
    }
    void Catch(AActor* Viewer)
    {
        Catcher.Watched = Viewer;
        SavedDriver = GEngineServices.NetDriver;
        GEngineServices.NetDriver = &Catcher;
    }
    // Runs the caught calls on the client's controller, the pawn parameter
    // mapped to that client's copy (what the package map does on the wire).
    void Deliver(APlayerController* Client, APawn* Copy)
    {
        for (FCallCatcher::FCall& Call : Catcher.Calls)
        {
            FParamBlock Block(Call.Function, Call.Params.data());
            Block.SetObject(u"Pawn", Copy);
            Client->CallScriptFunction(Call.Function, Call.Params.data(), 0);
        }
        Catcher.Calls.clear();
    }

    FCallCatcher Catcher;
    FNetDriverServices* SavedDriver = nullptr;
};

TEST_F(PawnUpdatesTest, AViewerIsToldOnlyWhatWentStaleWithItsOwnSequence)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APawn* Victim = SpawnPawn(false, 200.0f, 0.0f);
    FPawnViewRecord Seen;
    FPawnStateCorrection Out;

    // A viewer that never saw the pawn gets all of it, placed.
    ASSERT_EQ(BuildPawnUpdate(Pawn, Seen, Out), EPawnUpdate::Correction);
    EXPECT_EQ(Out.Sequence, 1);
    EXPECT_EQ(Out.Location, Pawn->msPosition.Location);
    EXPECT_EQ(BuildPawnUpdate(Pawn, Seen, Out), EPawnUpdate::None) << "nothing changed";

    // Started actions alone travel as actions: replayed ones first, then
    // the server's own, unknown ids skipped, at most six.
    Pawn->ActionCount = 3;
    Pawn->ActionValues[0] = 2;
    Pawn->ActionValues[1] = 1000;
    Pawn->ActionValues[2] = 18;
    Pawn->AuthorityActionCount = 6;
    for (int32_t I = 0; I < 6; ++I)
        Pawn->AuthorityActions[I] = 100 + I;
    ASSERT_EQ(BuildPawnUpdate(Pawn, Seen, Out), EPawnUpdate::Actions);
    ASSERT_EQ(Out.ActionCount, 6);
    const int32_t Expected[6] = {2, 18, 100, 101, 102, 103};
    for (int32_t I = 0; I < 6; ++I)
        EXPECT_EQ(Out.ActionIds[I], Expected[I]) << I;
    Pawn->ActionCount = 0;
    Pawn->AuthorityActionCount = 0;

    struct FCase
    {
        const char* What;
        void (*Change)(APawn* Pawn, APawn* Victim);
        uint32_t Flags;
    };
    const FCase Cases[] = {
        {"a grab", [](APawn* P, APawn* V) { P->HeldPawn = V; }, 1u << 0},
        {"its release", [](APawn* P, APawn*) { P->HeldPawn = nullptr; }, 1u << 0},
        {"a strike target", [](APawn* P, APawn* V) { P->StrikeTarget = V; }, 1u << 1},
        {"a co-op partner", [](APawn* P, APawn* V) { P->PawnCoop = V; }, 1u << 2},
        {"a hacked actor", [](APawn* P, APawn* V) { P->HackedActor = V; }, 1u << 3},
        {"a hit push", [](APawn* P, APawn*) { P->LastHitMomentum = FVector(5.0f, 0.0f, 0.0f); }, 1u << 4},
        {"both hands", [](APawn* P, APawn*)
         {
             P->LeftHandIkLocation = FVector(1.0f, 2.0f, 3.0f);
             P->RightHandIkLocation = FVector(4.0f, 5.0f, 6.0f);
         },
         3u << 5},
        {"a change of physics", [](APawn* P, APawn*) { P->msPhysics.Physics = PawnPhysics::Falling; }, 0u},
        {"the action-sync flag rides along", [](APawn* P, APawn*)
         {
             P->PawnFlags |= PawnFlag_ActionSync;
             P->msPhysics.Physics = PawnPhysics::Walking;
         },
         1u << 9},
    };
    int32_t Sequence = 1;
    for (const FCase& Case : Cases)
    {
        Case.Change(Pawn, Victim);
        ASSERT_EQ(BuildPawnUpdate(Pawn, Seen, Out), EPawnUpdate::Correction) << Case.What;
        EXPECT_EQ(Out.Flags, Case.Flags) << Case.What;
        EXPECT_EQ(Out.Sequence, ++Sequence) << Case.What;
        EXPECT_EQ(Out.PawnGrabbed, Pawn->HeldPawn) << Case.What;
        EXPECT_EQ(Out.PawnYaw, Pawn->msPosition.Rotation.Yaw) << Case.What;
        EXPECT_EQ(BuildPawnUpdate(Pawn, Seen, Out), EPawnUpdate::None) << Case.What << ": told once";
    }

    // A new reference on its way out is not sent (it would arrive as nothing).
    APawn* Dying = SpawnPawn(false, -200.0f, 0.0f);
    Dying->ActorFlags |= AF_DeleteMe;
    Pawn->HackedActor = Dying;
    EXPECT_EQ(BuildPawnUpdate(Pawn, Seen, Out), EPawnUpdate::None);
    Dying->ActorFlags &= ~AF_DeleteMe;
    Pawn->HackedActor = nullptr;
}

TEST_F(PawnUpdatesTest, AnotherClientsCopyRunsTheStartedActionAndTakesTheCorrection)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);   // the owner's pawn on the server
    APawn* Victim = SpawnPlayer(false, 300.0f, 0.0f);
    APlayerController* Viewer = PlayerOf(Victim);  // the other player, on the server
    APawn* Copy = SpawnPawn(true, 0.0f, 600.0f);   // the owner's pawn on the other client
    APawn* Own = SpawnPlayer(false, 900.0f, 0.0f); // the other client's own pawn
    APlayerController* Client = PlayerOf(Own);
    DeclareRemoteFunctions(Viewer->GetClass());
    Client->msNetwork.Role = ROLE_AutonomousProxy;
    Catch(Viewer);

    // First sight: the copy is told the whole state.
    EXPECT_EQ(SendPawnUpdatesTo(Viewer, Pawn), EPawnUpdate::Correction);
    ASSERT_EQ(Catcher.Names(), std::vector<std::u16string>{ReliableSendSTCR});
    Deliver(Client, Copy);
    EXPECT_EQ(PawnNetStateOf(Copy).LastStcrSequence, 1);

    // The owner's report started an action: the copy runs it.
    Pawn->ActionCount = 1;
    Pawn->ActionValues[0] = 2;
    EXPECT_EQ(SendPawnUpdatesTo(Viewer, Pawn), EPawnUpdate::Actions);
    ASSERT_EQ(Catcher.Names(), std::vector<std::u16string>{ReliableSendActions});
    Copy->CurrentAction = 0;
    Deliver(Client, Copy);
    EXPECT_EQ(Copy->CurrentAction, 2);
    EXPECT_EQ(PawnNetStateOf(Copy).LastAction, 2);
    Pawn->ActionCount = 0;

    // The pawn grabs another and its hand moves: a correction with both.
    Pawn->HeldPawn = Victim;
    Pawn->GroundControl = 0.5f;
    Pawn->LeftHandIkLocation = FVector(7.0f, 8.0f, 9.0f);
    EXPECT_EQ(SendPawnUpdatesTo(Viewer, Pawn), EPawnUpdate::Correction);
    Deliver(Client, Copy);
    EXPECT_EQ(Copy->HeldPawn, Victim);
    EXPECT_EQ(Copy->LeftHandIkLocation, FVector(7.0f, 8.0f, 9.0f));
    EXPECT_FLOAT_EQ(Copy->GroundControl, 0.5f);
    EXPECT_EQ(PawnNetStateOf(Copy).LastStcrSequence, 2);

    // The release reaches the copy too.
    Pawn->HeldPawn = nullptr;
    EXPECT_EQ(SendPawnUpdatesTo(Viewer, Pawn), EPawnUpdate::Correction);
    Deliver(Client, Copy);
    EXPECT_EQ(Copy->HeldPawn, nullptr);
    EXPECT_EQ(SendPawnUpdatesTo(Viewer, Pawn), EPawnUpdate::None);
    EXPECT_TRUE(Catcher.Calls.empty());
}

TEST_F(PawnUpdatesTest, TheServersCopyEmptiesItsActionListsOnceSent)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    P->msNetwork.RemoteRole = ROLE_AutonomousProxy; // a remote player's controller on the server
    static_cast<APawnTestController*>(P)->bLocal = false;
    const int32_t Ids[6] = {2, 1, 2, 1, 2, 1};
    ReplayPawnActions(Pawn, Ids, 6);
    Pawn->AuthorityActionCount = 1;
    AfterPlayerTick(P, 0.03f);
    EndPawnFrames(Pawn->OwningLevel);
    EXPECT_EQ(Pawn->ActionCount, 0u);
    EXPECT_EQ(Pawn->AuthorityActionCount, 0);
    // So the next report's actions are queued, not dropped as a full list.
    const int32_t Next[1] = {18};
    ReplayPawnActions(Pawn, Next, 1);
    EXPECT_EQ(Pawn->ActionCount, 1u);
    EXPECT_EQ(Pawn->ActionValues[0], 18);
}
} // namespace
