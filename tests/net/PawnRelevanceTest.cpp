// The pawns in the server's replication pass: their relevance answer is kept
// for one level time and one pair of viewers, and before each connection's
// pass every pawn carried on a relevant channel refreshes its state for the
// pawn of the connection's player.

#include "ReplicationTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetBunch.h"
#include "net/NetConnection.h"
#include "net/ReplicationPass.h"

#include <utility>
#include <vector>

namespace
{
class FRecordingPawns final : public FPawnServices
{
public:
    void UpdateForViewer(APawn* Pawn, const FPawnViewerChannel& Channel) override
    {
        Updates.push_back({Pawn, Channel.Channel, Channel.ViewerPawn, Channel});
    }
    void SetAnimRateFromCommand(APawn*, const char16_t*) override {}
    void PossessedBy(APawn*, AController*) override {}
    int32_t GetCurrentAction(APawn*) override { return 0; }
    void SetCurrentAction(APawn*, int32_t) override {}
    void NoteSpawnStart(APawn*, AActor*, float) override {}
    struct FUpdate
    {
        APawn* Pawn;
        UObject* Channel;
        APawn* Viewer;
        FPawnViewerChannel Facts;
    };
    std::vector<FUpdate> Updates;
};

// The recorder stands in for the pawn work while it lives.
struct FInstalledPawns
{
    FInstalledPawns() { GEngineServices.Pawns = &Pawns; }
    ~FInstalledPawns() { GEngineServices.Pawns = Saved; }
    FRecordingPawns Pawns;
    FPawnServices* Saved = GEngineServices.Pawns;
};

APawn* SpawnPawn(ULevel* Level, const FVector& Location)
{
    auto* Pawn = static_cast<APawn*>(Level->SpawnActorOfClass(APawn::StaticClass(), FName(), Location, FRotator()));
    if (Pawn)
    {
        Pawn->msNetwork.Role = ROLE_Authority;
        Pawn->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Pawn->msNetwork.NetUpdateRate = 100.0f;
    }
    return Pawn;
}
} // namespace

TEST_F(ReplicationTest, APawnsRelevanceIsKeptForTheLevelTimeAndThePairOfViewers)
{
    MakeSides();
    APawn* Pawn = SpawnPawn(Server.Level, FVector(100.0f, 0.0f, 0.0f));
    AActor* Viewer = SpawnRep();
    AActor* OtherViewer = SpawnRep();
    ASSERT_NE(Pawn, nullptr);
    const FVector Near;
    EXPECT_TRUE(IsActorNetRelevantFor(Pawn, Viewer, Viewer, Near));
    // Hidden now, but asked again at the same time by the same viewers.
    Pawn->ActorFlags |= AF_Hidden;
    EXPECT_TRUE(IsActorNetRelevantFor(Pawn, Viewer, Viewer, Near));
    // Another viewer pair asks afresh, and so does a later tick.
    EXPECT_FALSE(IsActorNetRelevantFor(Pawn, OtherViewer, OtherViewer, Near));
    EXPECT_FALSE(IsActorNetRelevantFor(Pawn, Viewer, OtherViewer, Near));
    Pawn->ActorFlags &= ~AF_Hidden;
    EXPECT_FALSE(IsActorNetRelevantFor(Pawn, Viewer, OtherViewer, Near));
    Server.Info->TimeSeconds += 0.05f;
    EXPECT_TRUE(IsActorNetRelevantFor(Pawn, Viewer, OtherViewer, Near));
    // Its own viewer always sees it, hidden or not.
    Pawn->ActorFlags |= AF_Hidden;
    Server.Info->TimeSeconds += 0.05f;
    EXPECT_TRUE(IsActorNetRelevantFor(Pawn, Pawn, Pawn, Near));
}

TEST_F(ReplicationTest, PawnsOnRelevantChannelsRefreshTheirStateForThePlayersPawn)
{
    FInstalledPawns Installed;
    FRecordingPawns& Pawns = Installed.Pawns;
    MakeSides();
    ASSERT_TRUE(Connect());
    APawn* Seen = SpawnPawn(Server.Level, FVector(100.0f, 0.0f, 0.0f));
    APawn* Mine = SpawnPawn(Server.Level, FVector(0.0f, 100.0f, 0.0f));
    auto* Player = static_cast<APlayerController*>(ServerPlayer);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Seen) && ClientCopy(Mine); }));

    // Without a pawn of its own the player has no viewer pawn.
    Pawns.Updates.clear();
    Step();
    EXPECT_TRUE(Pawns.Updates.empty());

    Player->Pawn = Mine;
    Pawns.Updates.clear();
    Step();
    ASSERT_EQ(Pawns.Updates.size(), 1u);
    EXPECT_EQ(Pawns.Updates[0].Pawn, Seen);
    EXPECT_EQ(Pawns.Updates[0].Viewer, Mine);
    EXPECT_EQ(Pawns.Updates[0].Channel, FindActorChannel(ServerToClient(), Seen));
    // The connection's player is the viewer; an idle channel may send reliably.
    const FPawnViewerChannel& Facts = Pawns.Updates[0].Facts;
    EXPECT_EQ(Facts.Viewer, ServerPlayer);
    EXPECT_TRUE(Facts.bReliableReady);
    EXPECT_GE(Facts.SpareCapacity, 0.0f);
    EXPECT_LE(Facts.SpareCapacity, 1.0f);
    // A channel whose reliable buffer is full may not.
    UActorChannel* SeenChannel = FindActorChannel(ServerToClient(), Seen);
    const int32_t Queued = SeenChannel->NumOutRec;
    SeenChannel->NumOutRec = NetReliableBuffer;
    Pawns.Updates.clear();
    ServerTickPawnsForConnection(Server.Level, ServerToClient());
    SeenChannel->NumOutRec = Queued;
    ASSERT_EQ(Pawns.Updates.size(), 1u);
    EXPECT_FALSE(Pawns.Updates[0].Facts.bReliableReady);

    // An irrelevant channel, and an authority on both sides, are left alone.
    FindActorChannel(ServerToClient(), Seen)->bRelevant = 0;
    Pawns.Updates.clear();
    ServerTickPawnsForConnection(Server.Level, ServerToClient());
    EXPECT_TRUE(Pawns.Updates.empty());
    FindActorChannel(ServerToClient(), Seen)->bRelevant = 1;
    Seen->msNetwork.RemoteRole = ROLE_Authority;
    ServerTickPawnsForConnection(Server.Level, ServerToClient());
    EXPECT_TRUE(Pawns.Updates.empty());
}

TEST_F(ReplicationTest, APawnTheServerDecidedForLastFrameRefreshesForItsOwnPlayerAndWithoutAViewerPawn)
{
    FInstalledPawns Installed;
    FRecordingPawns& Pawns = Installed.Pawns;
    MakeSides();
    ASSERT_TRUE(Connect());
    APawn* Seen = SpawnPawn(Server.Level, FVector(100.0f, 0.0f, 0.0f));
    APawn* Mine = SpawnPawn(Server.Level, FVector(0.0f, 100.0f, 0.0f));
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Seen) && ClientCopy(Mine); }));
    const auto Spawn = [&]
    { return static_cast<AController*>(Server.Level->SpawnActorOfClass(AController::StaticClass(), FName(), FVector(), FRotator())); };
    AController* SeenController = Spawn();
    AController* MineController = Spawn();
    ASSERT_TRUE(SeenController && MineController);
    Seen->Controller = SeenController;
    Mine->Controller = MineController;
    const auto Updated = [&]
    {
        Pawns.Updates.clear();
        ServerTickPawnsForConnection(Server.Level, ServerToClient());
        std::vector<std::pair<APawn*, APawn*>> Pairs;
        for (const auto& Update : Pawns.Updates)
            Pairs.push_back({Update.Pawn, Update.Viewer});
        return Pairs;
    };
    using FPairs = std::vector<std::pair<APawn*, APawn*>>;

    // The player has no pawn: only a pawn whose controller the server decided
    // for at the end of the last pass refreshes (the copy bit, not the
    // decision of this frame nor the ledge bit).
    SeenController->StateFlags = ControllerState_ControlledByServer | 0x4;
    EXPECT_EQ(Updated(), FPairs{});
    SeenController->StateFlags = ControllerState_ControlledByServerCopy;
    EXPECT_EQ(Updated(), (FPairs{{Seen, nullptr}}));

    // The player drives Mine: it refreshes for its own player while the
    // server decides for it, from the pass after the server took it.
    static_cast<APlayerController*>(ServerPlayer)->Pawn = Mine;
    SeenController->StateFlags = 0;
    EXPECT_EQ(Updated(), (FPairs{{Seen, Mine}}));
    MineController->StateFlags = ControllerState_ControlledByServer;
    EXPECT_EQ(Updated(), (FPairs{{Seen, Mine}}));
    EndPawnFrames(Server.Level);
    EXPECT_EQ(Updated(), (FPairs{{Seen, Mine}, {Mine, Mine}}));

    // Handed back: one more pass sends it, then its own player's client
    // decides again.
    MineController->StateFlags &= ~ControllerState_ControlledByServer;
    EXPECT_EQ(Updated(), (FPairs{{Seen, Mine}, {Mine, Mine}}));
    EndPawnFrames(Server.Level);
    EXPECT_EQ(Updated(), (FPairs{{Seen, Mine}}));
}
