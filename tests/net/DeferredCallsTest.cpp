// Remote calls that name an actor the client does not have yet: the call
// waits, with the bits of its parameters, until that actor arrives, and then
// runs with the client's copy; later calls on the same actor wait behind it;
// a call whose actor goes is dropped; one whose awaited actor never comes
// runs after the pending actors' patience with the reference as none. A call
// for an actor that waits among the level's pending actors is kept by the
// level and replayed through the connection's map when the actor joins.

#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/level/Level.h"
#include "engine/level/PendingActors.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"
#include "net/Replication.h"

#include "core/Memory.h"

#include <algorithm>
#include <cstring>

namespace
{
struct FPointParams
{
    AActor* Where;
    int32_t Value;
};

class DeferredCallsTest : public ReplicationTest
{
protected:
    // Connects, and returns an actor of the server's player that the client
    // has, and a second actor held back from the client (left out of the
    // connection's updates).
    void MakeActors(AActor*& Known, AActor*& Held)
    {
        MakeSides();
        ASSERT_TRUE(Connect());
        Known = SpawnRep(FVector(), ServerPlayer);
        ASSERT_TRUE(StepUntil([&] { return ClientCopy(Known) != nullptr; }));
        Held = SpawnRep(FVector(500.0f, 0.0f, 0.0f));
        Health(Held) = 9;
        ServerNet()->LeaveOut.push_back(Held);
        for (int32_t I = 0; I < 5; ++I)
            Step();
        ASSERT_EQ(ClientCopy(Held), nullptr);
    }
    void Release(AActor* Held)
    {
        auto& LeaveOut = ServerNet()->LeaveOut;
        LeaveOut.erase(std::remove(LeaveOut.begin(), LeaveOut.end(), Held), LeaveOut.end());
    }
    void Point(AActor* Actor, AActor* Where, int32_t Value)
    {
        FPointParams Params{Where, Value};
        CallRemoteWith(Server, Actor, u"ClientPoint", &Params, sizeof(Params));
    }
    UPackageMapLevel* ClientMap() { return ClientNet()->PackageMap; }
    UFunction* RepFunction(const char16_t* Name)
    {
        for (TFieldIterator<UFunction> It(RepClass); It; ++It)
            if (It->GetFName() == FName(Name))
                return *It;
        return nullptr;
    }
};
} // namespace

TEST_F(DeferredCallsTest, ACallNamingAnActorNotHereYetRunsWhenItArrivesWithLaterCallsBehindIt)
{
    AActor* Known = nullptr;
    AActor* Held = nullptr;
    MakeActors(Known, Held);

    Point(Known, Held, 5);
    CallRemote(Server, Known, u"ClientNotify", 6); // names nothing, but comes after
    Point(Known, nullptr, 7);                      // an explicit none waits for nothing, but comes after too
    ASSERT_TRUE(StepUntil([&] { return ClientMap()->CountDeferredCalls() == 3; }));
    for (int32_t I = 0; I < 10; ++I)
        Step();
    EXPECT_TRUE(RunCalls().empty());

    Release(Held);
    ASSERT_TRUE(StepUntil([&] { return RunCalls().size() == 3; }));
    AActor* Copy = ClientCopy(Held);
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(RunCalls()[0].Function, u"ClientPoint");
    EXPECT_EQ(RunCalls()[0].Actor, ClientCopy(Known));
    EXPECT_EQ(RunCalls()[0].Point, Copy);
    EXPECT_EQ(RunCalls()[0].Value, 5);
    // The arrived actor had its values when the call ran.
    EXPECT_EQ(Health(Copy), 9);
    EXPECT_EQ(RunCalls()[1].Function, u"ClientNotify");
    EXPECT_EQ(RunCalls()[1].Value, 6);
    EXPECT_EQ(RunCalls()[2].Point, nullptr);
    EXPECT_EQ(RunCalls()[2].Value, 7);
    EXPECT_EQ(ClientMap()->CountDeferredCalls(), 0u);

    // With nothing waiting, a call runs as it arrives.
    Point(Known, Held, 8);
    ASSERT_TRUE(StepUntil([&] { return RunCalls().size() == 4; }));
    EXPECT_EQ(RunCalls()[3].Point, Copy);
}

TEST_F(DeferredCallsTest, AWaitingCallIsDroppedWithItsActorAndRunsWithoutTheAwaitedActorAfterThePatience)
{
    AActor* Known = nullptr;
    AActor* Held = nullptr;
    MakeActors(Known, Held);
    AActor* Other = SpawnRep(FVector(), ServerPlayer);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Other) != nullptr; }));

    // The actor that waits goes: its calls go with it.
    Point(Known, Held, 1);
    Point(Other, Held, 2);
    ASSERT_TRUE(StepUntil([&] { return ClientMap()->CountDeferredCalls() == 2; }));
    AActor* KnownCopy = ClientCopy(Known);
    GNetDriver = Server.Driver;
    Server.Level->DestroyLevelActor(Known);
    GNetDriver = nullptr;
    ASSERT_TRUE(StepUntil([&] { return KnownCopy->IsBeingDeleted(); }));
    ASSERT_TRUE(StepUntil([&] { return ClientMap()->CountDeferredCalls() == 1; }));
    EXPECT_TRUE(RunCalls().empty());

    // The awaited actor never comes: after the patience the call runs with none.
    Clock.Advance(int64_t((PendingActorPatience + 1.0) * 1e9));
    ASSERT_TRUE(StepUntil([&] { return RunCalls().size() == 1; }, 20));
    EXPECT_EQ(RunCalls()[0].Actor, ClientCopy(Other));
    EXPECT_EQ(RunCalls()[0].Point, nullptr);
    EXPECT_EQ(RunCalls()[0].Value, 2);
    EXPECT_EQ(ClientMap()->CountDeferredCalls(), 0u);
}

TEST_F(DeferredCallsTest, ACallForAPendingActorIsKeptByTheLevelAndReplayedThroughTheConnectionsMap)
{
    AActor* Known = nullptr;
    AActor* Held = nullptr;
    MakeActors(Known, Held);
    AActor* Copy = ClientCopy(Known);
    Release(Held);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Held) != nullptr; }));

    // The parameter bits as the server writes them, stored as the level
    // keeps a pending actor's call (starting three bits into the first byte).
    UActorChannel* Channel = FindActorChannel(ServerToClient(), Known);
    ASSERT_NE(Channel, nullptr);
    UFunction* Function = RepFunction(u"ClientPoint");
    ASSERT_NE(Function, nullptr);
    FOutBunch Bunch(Channel, false);
    uint8_t Lead = 0x5;
    Bunch.TransferBits(&Lead, 3);
    FPointParams Params{Held, 11};
    WriteCallParameters(Bunch, Function, ServerNet()->PackageMap, reinterpret_cast<uint8_t*>(&Params));
    ASSERT_FALSE(Bunch.Error);
    const int32_t Bytes = Bunch.GetNumBytes();

    AActor* Pending =
        Client.Level->SpawnActorOfClass(RepClass, FName(), FVector(), FRotator(), nullptr, 0, nullptr, nullptr, 1);
    ASSERT_NE(Pending, nullptr);
    ASSERT_NE(Client.Level->PendingActors.FindNode(Pending), nullptr);
    auto* Stored = static_cast<uint8_t*>(AllocateMemory(size_t(Bytes), u"Deferred processEvent fields"));
    std::memcpy(Stored, Bunch.GetData(), size_t(Bytes));
    Client.Level->PendingActors.DeferBunchCall(Pending, Function, Stored, Bytes, 3, nullptr, ClientMap());
    ASSERT_NE(GEngineServices.NetDriver, nullptr);
    GEngineServices.NetDriver->ReplayBunchCall(Copy, Function, Stored, Bytes, 3, nullptr, ClientMap());
    ASSERT_EQ(RunCalls().size(), 1u);
    EXPECT_EQ(RunCalls()[0].Actor, Copy);
    EXPECT_EQ(RunCalls()[0].Point, ClientCopy(Held));
    EXPECT_EQ(RunCalls()[0].Value, 11);

    // A map that goes takes the calls that read through it off the level.
    Client.Level->PendingActors.DropCallsOfPackageMap(ClientMap());
    EXPECT_EQ(Client.Level->PendingActors.FindNode(Pending)->OldestCall, nullptr);
    Client.Level->DestroyLevelActor(Pending);
}

TEST_F(DeferredCallsTest, PastTheLimitOfKeptCallsACallRunsAtOnceWithTheMissingActorAsNone)
{
    AActor* Known = nullptr;
    AActor* Held = nullptr;
    MakeActors(Known, Held);
    // Calls of another actor that wait for an actor that never comes fill the limit.
    AActor* Other = Client.Level->SpawnActorOfClass(RepClass, FName(), FVector(), FRotator());
    ASSERT_NE(Other, nullptr);
    UFunction* Function = RepFunction(u"ClientNotify");
    ASSERT_NE(Function, nullptr);
    FBitStreamReader Empty(nullptr, 8);
    for (size_t I = 0; I < MaxDeferredNetCalls; ++I)
        ClientMap()->DeferCall(Other, Function, Empty, 0, 1, {0x12345u}, PendingActorClockSeconds());
    ASSERT_EQ(ClientMap()->CountDeferredCalls(), MaxDeferredNetCalls);

    Point(Known, Held, 3);
    ASSERT_TRUE(StepUntil([&] { return !RunCalls().empty(); }));
    EXPECT_EQ(RunCalls()[0].Actor, ClientCopy(Known));
    EXPECT_EQ(RunCalls()[0].Point, nullptr);
    EXPECT_EQ(RunCalls()[0].Value, 3);
    EXPECT_EQ(ClientMap()->CountDeferredCalls(), MaxDeferredNetCalls);
}

TEST_F(DeferredCallsTest, ACallReceivedForAPendingActorWaitsOnItsLevelNodeWithTheBitsOfItsParameters)
{
    AActor* Known = nullptr;
    AActor* Held = nullptr;
    MakeActors(Known, Held);
    AActor* Copy = ClientCopy(Known);
    // The copy waits among the level's pending actors (as one whose
    // references have not all arrived does).
    Client.Level->PendingActors.AddPendingActor(Copy);
    FPendingActorNode* Node = Client.Level->PendingActors.FindNode(Copy);
    ASSERT_NE(Node, nullptr);
    // An actor that never comes keeps it there while the frames pass.
    Client.Level->PendingActors.AddPendingWait(Copy, Copy, nullptr, 0x4242);

    Point(Known, Known, 21);
    ASSERT_TRUE(StepUntil([&] { return Node->OldestCall != nullptr; }));
    for (int32_t I = 0; I < 5; ++I)
        Step();
    EXPECT_TRUE(RunCalls().empty());
    EXPECT_EQ(ClientMap()->CountDeferredCalls(), 0u);
    FDeferredCall* Call = Node->OldestCall;
    EXPECT_EQ(Call, Node->NewestCall);
    EXPECT_EQ(Call->Function, RepFunction(u"ClientPoint"));
    EXPECT_EQ(Call->PackageMap, ClientMap());

    // Its replay reads exactly the kept bits through the connection's map.
    ASSERT_NE(GEngineServices.NetDriver, nullptr);
    GEngineServices.NetDriver->ReplayBunchCall(Copy, Call->Function, Call->Params, Call->BunchBytes, Call->SkipBits,
                                               nullptr, Call->PackageMap);
    ASSERT_EQ(RunCalls().size(), 1u);
    EXPECT_EQ(RunCalls()[0].Actor, Copy);
    EXPECT_EQ(RunCalls()[0].Point, Copy);
    EXPECT_EQ(RunCalls()[0].Value, 21);
    Client.Level->PendingActors.RemovePendingActor(Copy);
}
