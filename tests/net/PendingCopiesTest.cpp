// A client's new copies of server actors wait among the level's pending
// actors: none joins the level before the client's player controller has,
// a copy whose reference names an actor not arrived yet joins once that
// actor has (the reference filled in), and calls for a waiting copy run
// when it joins, or, when they name an actor not arrived yet, once that
// actor has arrived.

#include "ReplicationTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/PendingActors.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"

#include <algorithm>

namespace
{
struct FPointParams
{
    AActor* Where;
    int32_t Value;
};

class PendingCopiesTest : public ReplicationTest
{
protected:
    // Connected, with the server's player controller held back from the client.
    void ConnectHoldingThePlayer()
    {
        MakeSides();
        ASSERT_TRUE(Connect());
        Hold(ServerPlayer);
    }
    void Hold(AActor* Actor) { ServerNet()->LeaveOut.push_back(Actor); }
    void Release(AActor* Actor)
    {
        auto& LeaveOut = ServerNet()->LeaveOut;
        LeaveOut.erase(std::remove(LeaveOut.begin(), LeaveOut.end(), Actor), LeaveOut.end());
    }
    bool Listed(AActor* Copy) const
    {
        const auto& All = Client.Level->Actors[ActorList_All].Actors;
        return Copy && std::find(All.begin(), All.end(), Copy) != All.end();
    }
    void NameALostActor(AActor*& A, AActor*& B);
    void SendAgain(AActor* B);
    bool IsPending(AActor* Copy) const
    {
        return Copy && (Copy->msNetwork.NetFlags & NF_PendingActor) && Client.Level->PendingActors.FindNode(Copy);
    }
};
} // namespace

TEST_F(PendingCopiesTest, NoCopyJoinsTheLevelBeforeTheClientsPlayerControllerAndCallsWaitWithIt)
{
    ConnectHoldingThePlayer();
    AActor* A = SpawnRep(FVector(), ServerPlayer);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) != nullptr; }));
    AActor* Copy = ClientCopy(A);
    CallRemote(Server, A, u"ClientNotify", 4);
    for (int32_t I = 0; I < 20; ++I)
        Step();
    // Waiting, with its values and its call kept.
    EXPECT_TRUE(IsPending(Copy));
    EXPECT_FALSE(Listed(Copy));
    EXPECT_EQ(Client.Level->PendingActors.FindNode(Copy)->Complete, 1);
    EXPECT_TRUE(RunCalls().empty());

    Release(ServerPlayer);
    ASSERT_TRUE(StepUntil([&] { return Listed(Copy); }));
    AActor* Player = ClientCopy(ServerPlayer);
    ASSERT_NE(Player, nullptr);
    EXPECT_TRUE(Listed(Player));
    EXPECT_FALSE(IsPending(Copy));
    EXPECT_FALSE(IsPending(Player));
    ASSERT_EQ(RunCalls().size(), 1u);
    EXPECT_EQ(RunCalls()[0].Actor, Copy);
    EXPECT_EQ(RunCalls()[0].Value, 4);
    EXPECT_TRUE(Client.Level->PendingActors.IsEmpty());
}

// The client has B, then loses it (as when B's copy went and its new
// opening is still on its way); A, new, names B by its id.
void PendingCopiesTest::NameALostActor(AActor*& A, AActor*& B)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StepUntil([&] { return Listed(ClientCopy(ServerPlayer)); }));
    B = SpawnRep(FVector(60.0f, 0.0f, 0.0f));
    ASSERT_TRUE(StepUntil([&] { return Listed(ClientCopy(B)); }));
    ClientNet()->PackageMap->RemoveActor(ClientCopy(B));
    A = SpawnRep();
    Target(A) = B;
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) != nullptr; }));
    for (int32_t I = 0; I < 10; ++I)
        Step();
}

// The server closes B's channel (the client's copy goes) and opens a new
// one: B arrives again, under the same id.
void PendingCopiesTest::SendAgain(AActor* B)
{
    UActorChannel* Channel = FindActorChannel(ServerToClient(), B);
    ASSERT_NE(Channel, nullptr);
    Channel->Close();
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(B) != nullptr; }));
}

TEST_F(PendingCopiesTest, ACopyWaitsForTheActorItsReferenceNamesAndJoinsWithItFilledIn)
{
    AActor* A = nullptr;
    AActor* B = nullptr;
    NameALostActor(A, B);
    AActor* CopyA = ClientCopy(A);
    ASSERT_NE(CopyA, nullptr);
    EXPECT_TRUE(IsPending(CopyA));
    EXPECT_FALSE(Listed(CopyA));
    EXPECT_EQ(Target(CopyA), nullptr);

    SendAgain(B);
    ASSERT_TRUE(StepUntil([&] { return Listed(CopyA); }));
    AActor* CopyB = ClientCopy(B);
    ASSERT_NE(CopyB, nullptr);
    EXPECT_EQ(Target(CopyA), CopyB);
    EXPECT_TRUE(Listed(CopyB));
    EXPECT_TRUE(Client.Level->PendingActors.IsEmpty());
}

TEST_F(PendingCopiesTest, ANewValueOfAWaitingReferenceEndsTheWaitAndIsNotOverwrittenLater)
{
    AActor* A = nullptr;
    AActor* B = nullptr;
    NameALostActor(A, B);
    AActor* CopyA = ClientCopy(A);
    ASSERT_TRUE(IsPending(CopyA));

    // The server points A elsewhere before B reaches the client again.
    Target(A) = ServerPlayer;
    ASSERT_TRUE(StepUntil([&] { return Listed(CopyA); }));
    EXPECT_EQ(Target(CopyA), ClientCopy(ServerPlayer));
    SendAgain(B);
    for (int32_t I = 0; I < 5; ++I)
        Step();
    EXPECT_EQ(Target(CopyA), ClientCopy(ServerPlayer));
}

TEST_F(PendingCopiesTest, AnArrivingActorOfAnotherClassThanTheSlotHoldsDoesNotFillIt)
{
    MakeSides();
    FPendingActors& Pending = Client.Level->PendingActors;
    AActor* Waiting =
        Client.Level->SpawnActorOfClass(RepClass, FName(), FVector(), FRotator(), nullptr, 0, nullptr, nullptr, 1);
    ASSERT_NE(Waiting, nullptr);
    AActor* Slots[2] = {};
    Pending.AddPendingWait(Waiting, Waiting, &Slots[0], 77, APlayerController::StaticClass());
    Pending.AddPendingWait(Waiting, Waiting, &Slots[1], 77, AActor::StaticClass());
    AActor* Arrived =
        Client.Level->SpawnActorOfClass(RepClass, FName(), FVector(), FRotator(), nullptr, 0, nullptr, nullptr, 1);
    ASSERT_NE(Arrived, nullptr);
    Pending.ResolvePendingWaits(77);
    EXPECT_EQ(Slots[0], nullptr);
    EXPECT_EQ(Slots[1], Arrived);
    // Both waits are over either way.
    for (FPendingWait* Wait = Pending.FindNode(Waiting)->Waits; Wait; Wait = Wait->Next)
        EXPECT_EQ(Wait->AwaitedIndex, 0);
    Client.Level->DestroyLevelActor(Arrived);
    Client.Level->DestroyLevelActor(Waiting);
}

TEST_F(PendingCopiesTest, ACallOnAPendingCopyThatNamesAMissingActorWaitsForItPastTheCopysRelease)
{
    ConnectHoldingThePlayer();
    AActor* B = SpawnRep(FVector(60.0f, 0.0f, 0.0f));
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(B) != nullptr; }));
    ClientNet()->PackageMap->RemoveActor(ClientCopy(B));
    AActor* A = SpawnRep(FVector(), ServerPlayer); // calls go to its owner's client
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) != nullptr; }));
    AActor* CopyA = ClientCopy(A);
    ASSERT_TRUE(IsPending(CopyA));

    FPointParams Params{B, 5};
    CallRemoteWith(Server, A, u"ClientPoint", &Params, sizeof(Params));
    CallRemote(Server, A, u"ClientNotify", 6); // names nothing, but comes after
    ASSERT_TRUE(StepUntil([&] { return ClientNet()->PackageMap->CountDeferredCalls() == 2; }));

    // The copy joins the level; its calls still wait for B.
    Release(ServerPlayer);
    ASSERT_TRUE(StepUntil([&] { return Listed(CopyA); }));
    for (int32_t I = 0; I < 5; ++I)
        Step();
    EXPECT_TRUE(RunCalls().empty());

    SendAgain(B);
    ASSERT_TRUE(StepUntil([&] { return RunCalls().size() == 2; }));
    EXPECT_EQ(RunCalls()[0].Function, u"ClientPoint");
    EXPECT_EQ(RunCalls()[0].Actor, CopyA);
    EXPECT_EQ(RunCalls()[0].Point, ClientCopy(B));
    EXPECT_NE(RunCalls()[0].Point, nullptr);
    EXPECT_EQ(RunCalls()[1].Function, u"ClientNotify");
    EXPECT_EQ(RunCalls()[1].Value, 6);
}
