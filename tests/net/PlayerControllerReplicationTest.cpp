// What the server tells a player of its own controller: the game's
// replication info and the player's message manager reach that player's
// client as its copies of them (that no other player hears them is the
// replication list's test); a copy the server stops replicating leaves the
// client's lists until it is relevant again; and every player's replication
// info reaches every client.
#include "ReplicationTestSupport.h"

#include "../engine/ActorScriptMirror.h"

#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/NetRelevance.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"

#include <algorithm>

TEST_F(ReplicationTest, APlayersOwnControllerBringsItsGameInfoAndMessageManagerToItsClient)
{
    // The controllers' replicated members, as the program declares them.
    DeclareReplicatedActorProperties();
    RelinkActorClassChains();
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Player = Cast<APlayerController>(ServerPlayer);
    ASSERT_NE(Player, nullptr);
    AActor* Game = SpawnRep();
    AActor* Messages = SpawnRep(FVector(40.0f, 0.0f, 0.0f));
    Player->GameReplicationInfo = Game;
    Player->MessageManager = Messages;

    const auto Mine = [&] { return Cast<APlayerController>(ClientCopy(ServerPlayer)); };
    ASSERT_TRUE(StepUntil(
        [&]
        {
            return Mine() && ClientCopy(Game) && ClientCopy(Messages) &&
                   Mine()->GameReplicationInfo == ClientCopy(Game) && Mine()->MessageManager == ClientCopy(Messages);
        }));
    // A change reaches the owner; a cleared reference arrives as none.
    Player->MessageManager = nullptr;
    EXPECT_TRUE(StepUntil([&] { return Mine()->MessageManager == nullptr; }));
    EXPECT_EQ(Mine()->GameReplicationInfo, ClientCopy(Game));
}

TEST_F(ReplicationTest, ACopyTheServerStopsReplicatingLeavesTheClientsListsUntilItIsRelevantAgain)
{
    MakeSides();
    Server.Net->RelevantTimeout = 0.2f;
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep();
    Health(A) = 3;
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && Health(ClientCopy(A)) == 3; }));
    AActor* Copy = ClientCopy(A);
    const auto Listed = [&]
    {
        const auto& All = Client.Level->Actors[ActorList_All].Actors;
        return std::find(All.begin(), All.end(), Copy) != All.end();
    };
    ASSERT_TRUE(Listed());
    UActorChannel* Channel = FindActorChannel(ServerToClient(), A);
    ASSERT_NE(Channel, nullptr);

    A->ActorFlags |= AF_Hidden; // irrelevant from now on
    ASSERT_TRUE(StepUntil([&] { return (Copy->ActorFlags & AF_OutsideLists) != 0; }, 100));
    EXPECT_FALSE(Listed());
    const auto& Side = Client.Level->SideActors;
    EXPECT_NE(std::find(Side.begin(), Side.end(), Copy), Side.end());
    EXPECT_TRUE(RelevanceChangedNow(Copy));
    EXPECT_FALSE(Copy->IsBeingDeleted());

    Health(A) = 9;
    A->ActorFlags &= ~AF_Hidden;
    ASSERT_TRUE(StepUntil([&] { return !(Copy->ActorFlags & AF_OutsideLists) && Health(Copy) == 9; }));
    EXPECT_TRUE(Listed());
    EXPECT_EQ(std::find(Side.begin(), Side.end(), Copy), Side.end());
    EXPECT_EQ(ClientCopy(A), Copy);
}

TEST_F(ReplicationTest, EveryClientGetsEveryPlayersReplicationInfoWhereverItsViewerStands)
{
    DeclareReplicatedActorProperties();
    RelinkActorClassChains();
    MakeSides();
    FLossyRelay Relay({.Seed = 57, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4},
                      Server.Port->Port());
    ASSERT_TRUE(Connect(&Relay));
    auto* Ann = Cast<APlayerController>(ServerPlayer);
    auto* Bob = Cast<APlayerController>(ConnectAnotherClient());
    ASSERT_TRUE(Ann && Bob);
    FNetSide& BobSide = OtherClients.front();

    // Each player's info stands far from the other's viewer, hidden as infos
    // are, and is owned by its own controller: only being relevant to all
    // brings it to the other client.
    const auto SpawnInfo = [&](APlayerController* Owner, float X)
    {
        auto* Info = Cast<APlayerReplicationInfo>(Server.Level->SpawnActorOfClass(
            APlayerReplicationInfo::StaticClass(), FName(), FVector(X, 0.0f, 0.0f), FRotator(), nullptr, 0, Owner));
        if (Info)
        {
            Info->ActorFlags |= AF_Hidden;
            Owner->PlayerReplicationInfo = Info;
        }
        return Info;
    };
    Ann->msPosition.Location = FVector(-30000.0f, 0.0f, 0.0f);
    Bob->msPosition.Location = FVector(30000.0f, 0.0f, 0.0f);
    APlayerReplicationInfo* AnnInfo = SpawnInfo(Ann, -30000.0f);
    APlayerReplicationInfo* BobInfo = SpawnInfo(Bob, 30000.0f);
    ASSERT_TRUE(AnnInfo && BobInfo);

    const auto Arrived = [&](const FNetSide& Side, AActor* Own, APlayerReplicationInfo* OwnInfo)
    {
        auto* Mine = Cast<APlayerController>(CopyOn(Side, Own));
        return Mine && CopyOn(Side, AnnInfo) && CopyOn(Side, BobInfo) &&
               Mine->PlayerReplicationInfo == CopyOn(Side, OwnInfo);
    };
    ASSERT_TRUE(StepUntil([&] { return Arrived(Client, Ann, AnnInfo) && Arrived(BobSide, Bob, BobInfo); }, 800))
        << "Ann has Bob's info: " << (CopyOn(Client, BobInfo) != nullptr)
        << ", Bob has Ann's: " << (CopyOn(BobSide, AnnInfo) != nullptr);
    EXPECT_GT(Relay.Forwarded(), 0u);

    // The infos stay with the clients while the viewers stay apart.
    for (int32_t I = 0; I < 60; ++I)
        Step();
    for (const FNetSide* Side : {&Client, &BobSide})
        for (APlayerReplicationInfo* Info : {AnnInfo, BobInfo})
        {
            AActor* Copy = CopyOn(*Side, Info);
            ASSERT_NE(Copy, nullptr);
            EXPECT_FALSE(Copy->ActorFlags & AF_OutsideLists);
        }
}
