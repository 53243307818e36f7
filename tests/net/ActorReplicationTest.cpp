// Actor replication over real sockets on 127.0.0.1: a client receives the
// server's actors with their properties and their changes, keeps receiving
// them in order through a lossy relay, and remote calls run on the side that
// must run them.

#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"
#include "net/ReplicationPass.h"

TEST_F(ReplicationTest, AClientReceivesTheServersActorsWithTheirProperties)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep(FVector(100.0f, -250.0f, 32.0f));
    AActor* B = SpawnRep(FVector(-4000.0f, 10.0f, 0.0f));
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    Health(A) = 75;
    Speed(A) = 2.5f;
    Label(A) = FString(u"alpha");
    Score(A, 2) = 9;
    Target(A) = B;
    Health(B) = 3;

    // Target is an object reference, so the wait goes on until the client's A points at the
    // client's own B, not merely until both copies exist.
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && ClientCopy(B) && Target(ClientCopy(A)) == ClientCopy(B); }));
    AActor* CopyA = ClientCopy(A);
    AActor* CopyB = ClientCopy(B);
    EXPECT_EQ(CopyA->GetClass(), RepClass);
    // Both sides live in one process, so their pointers can be compared: the copy must be a
    // different object from the server's actor.
    EXPECT_NE(CopyA, A);
    EXPECT_EQ(CopyA->OwningLevel, Client.Level);
    EXPECT_EQ(Health(CopyA), 75);
    EXPECT_FLOAT_EQ(Speed(CopyA), 2.5f);
    EXPECT_EQ(Str(Label(CopyA)), u"alpha");
    EXPECT_EQ(Score(CopyA, 2), 9);
    // An array element that the server did not set keeps its default.
    EXPECT_EQ(Score(CopyA, 1), 0);
    EXPECT_EQ(Health(CopyB), 3);
    // Locations arrive in whole units.
    EXPECT_FLOAT_EQ(CopyA->msPosition.Location.X, 100.0f);
    EXPECT_FLOAT_EQ(CopyA->msPosition.Location.Y, -250.0f);
    EXPECT_FLOAT_EQ(CopyB->msPosition.Location.X, -4000.0f);
    // The client's copy is a proxy of the server's actor.
    EXPECT_EQ(CopyA->msNetwork.Role, ROLE_SimulatedProxy);
    // The roles are seen from the client here: the server is the remote side and holds authority.
    EXPECT_EQ(CopyA->msNetwork.RemoteRole, ROLE_Authority);
}

TEST_F(ReplicationTest, AChangedPropertyArrivesWithinTheNextPacketsAndAnUnchangedOneIsNotResent)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep();
    Health(A) = 10;
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && Health(ClientCopy(A)) == 10; }));
    AActor* Copy = ClientCopy(A);
    // Let the opening be acknowledged, then watch the wire stay quiet.
    for (int32_t I = 0; I < 10; ++I)
        Step();
    // The actor's channel is expected to be the connection's first; if another kind of channel sat
    // there, the cast would give null and the test would stop.
    auto* Channel = Cast<UActorChannel>(FNetConnection::Of(ServerToClient())->Channels[0]);
    ASSERT_NE(Channel, nullptr);
    EXPECT_TRUE(Channel->HasFlag(CHF_OpenAcked));
    // The count belongs to the client's whole connection, so a bunch for anything else would break
    // the silence as well.
    const int32_t BunchesBefore = ClientNet()->InBunches;
    Step();
    Step();
    EXPECT_EQ(ClientNet()->InBunches, BunchesBefore) << "nothing changed, nothing sent";

    // A plain value, an array element and a string change together, so the comparison has to
    // notice a change in each kind of property.
    Health(A) = 11;
    Score(A, 3) = -7;
    Label(A) = FString(u"changed");
    int32_t Steps = 0;
    EXPECT_TRUE(StepUntil(
        [&]
        {
            ++Steps;
            return Health(Copy) == 11 && Score(Copy, 3) == -7 && Str(Label(Copy)) == u"changed";
        },
        20));
    // Steps counts how often the condition was tested. The limit of 20 just ends a failing wait;
    // the real bound is 4.
    EXPECT_LE(Steps, 4);
    EXPECT_EQ(Score(Copy, 0), 0);
}

TEST_F(ReplicationTest, AtTenPercentLossEveryReliableCallArrivesOnceAndInOrderAndValuesConverge)
{
    MakeSides();
    FRelaySettings Settings;
    Settings.Seed = 20261214;
    Settings.Drop = 0.10;
    Settings.Duplicate = 0.02;
    Settings.Reorder = 0.05;
    FLossyRelay Relay(Settings, Server.Port->Port());
    ASSERT_TRUE(Connect(&Relay));
    std::vector<AActor*> Actors;
    for (int32_t I = 0; I < 8; ++I)
    {
        Actors.push_back(SpawnRep(FVector(float(I) * 10.0f, 0.0f, 0.0f), ServerPlayer));
        Health(Actors.back()) = 100 + I;
    }
    ASSERT_TRUE(StepUntil(
        [&]
        {
            for (AActor* A : Actors)
                if (!ClientCopy(A))
                    return false;
            return true;
        },
        2000));

    // Reliable calls, one after the other, and property changes meanwhile.
    constexpr int32_t Calls = 120;
    // The calls go round the eight actors, so each gets 15: actor 3 is called with 3, 11 and so on
    // up to 115. Stepping after each call spreads them over many packets, which gives the relay
    // something to lose.
    for (int32_t I = 0; I < Calls; ++I)
    {
        CallRemote(Server, Actors[size_t(I) % Actors.size()], u"ClientNotify", I);
        Health(Actors[size_t(I) % Actors.size()]) = 1000 + I;
        Step();
    }
    ASSERT_TRUE(StepUntil(
        [&]
        {
            int32_t Seen = 0;
            for (const FRunCall& Call : RunCalls())
                Seen += Call.Function == u"ClientNotify" ? 1 : 0;
            // The test is for at least this many, not exactly: a call run twice also ends the
            // wait, and the comparison per actor below then catches it.
            return Seen >= Calls;
        },
        4000));
    // Reliable bunches keep their order on each channel (each actor's).
    std::vector<std::vector<int32_t>> PerActor(Actors.size());
    for (const FRunCall& Call : RunCalls())
        if (Call.Function == u"ClientNotify")
        {
            const size_t Which = size_t(Call.Value) % Actors.size();
            EXPECT_EQ(Call.Actor, ClientCopy(Actors[Which]));
            PerActor[Which].push_back(Call.Value);
        }
    for (size_t Which = 0; Which < Actors.size(); ++Which)
    {
        std::vector<int32_t> Expected;
        for (int32_t I = int32_t(Which); I < Calls; I += int32_t(Actors.size()))
            Expected.push_back(I);
        // Comparing whole lists catches a lost, repeated or reordered call alike.
        EXPECT_EQ(PerActor[Which], Expected) << "actor " << Which;
    }
    // The client need not see every value a property passed through; what counts is that the last
    // one gets there, which for actor 0 is 1112.
    EXPECT_TRUE(StepUntil(
        [&]
        {
            for (AActor* A : Actors)
                if (Health(ClientCopy(A)) != Health(A))
                    return false;
            return true;
        },
        2000));
    // If the relay had dropped nothing, the test would have shown nothing about loss.
    EXPECT_GT(Relay.Dropped(), 0u);
}

TEST_F(ReplicationTest, RemoteCallsRunOnTheSideThatMustRunThem)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Owned = SpawnRep(FVector(), ServerPlayer);
    AActor* Foreign = SpawnRep();
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Owned) && ClientCopy(Foreign); }));
    for (int32_t I = 0; I < 5; ++I)
        Step();

    // Server to client: absorbed on the server, run on the client's copy.
    CallRemote(Server, Owned, u"ClientNotify", 41);
    ASSERT_TRUE(StepUntil([&] { return !RunCalls().empty(); }, 50));
    // RunCalls logs both sides, so a single entry that names the client's copy also shows that the
    // server did not run the call itself.
    ASSERT_EQ(RunCalls().size(), 1u);
    EXPECT_EQ(RunCalls()[0].Actor, ClientCopy(Owned));
    EXPECT_EQ(RunCalls()[0].Value, 41);

    // Client to server: absorbed on the client, run on the server's actor.
    RunCalls().clear();
    CallRemote(Client, ClientCopy(Owned), u"ServerPing", 7);
    ASSERT_TRUE(StepUntil([&] { return !RunCalls().empty(); }, 50));
    ASSERT_EQ(RunCalls().size(), 1u);
    EXPECT_EQ(RunCalls()[0].Actor, Owned);
    EXPECT_EQ(RunCalls()[0].Value, 7);

    // A call on an actor the client's player does not own is read and dropped.
    RunCalls().clear();
    CallRemote(Client, ClientCopy(Foreign), u"ServerPing", 8);
    // A dropped call leaves no sign to wait for, so the test allows a fixed ten steps before it
    // checks that nothing ran.
    for (int32_t I = 0; I < 10; ++I)
        Step();
    EXPECT_TRUE(RunCalls().empty());
    // Dropping the call must not cost the client its connection.
    EXPECT_EQ(ServerToClient()->State, USOCK_Open);

    // A call whose condition the caller does not meet runs where it is made.
    RunCalls().clear();
    CallRemote(Server, Owned, u"ServerPing", 9);
    // No step comes before this check: the call must have run by the time CallRemote returns.
    ASSERT_EQ(RunCalls().size(), 1u);
    EXPECT_EQ(RunCalls()[0].Actor, Owned);
}

// An actor keeps six connection slots; the seventh and later clients find
// its channel all the same, so no channel is opened twice.
TEST_F(ReplicationTest, MoreThanSixClientsEachKeepOneChannelPerActor)
{
    MakeSides();
    constexpr int32_t Clients = 9;
    for (int32_t I = 0; I < Clients; ++I)
    {
        const sockaddr_in From = LoopbackAddress(uint16_t(41000 + I));
        // The nine clients are just addresses, whose first datagram is handed to the server
        // directly. The peer is registered before that, with the same two numbers that Init
        // carries after its text.
        Server.Net->AddExpectedPeer(From, uint32_t(I + 1), 5);
        const uint8_t Init[18] = {'I', 'N', 'I', 'T', ' ', 'C', 'O', 'N', 'N', 0, uint8_t(I + 1), 0, 0, 0, 5, 0, 0, 0};
        Server.Net->DispatchDatagram(From, Init, sizeof(Init));
    }
    ASSERT_EQ(Server.Driver->ClientConnections.Num(), Clients);
    for (UNetConnection* Connection : Server.Driver->ClientConnections)
    {
        AActor* Player =
            Server.Level->SpawnActorOfClass(APlayerController::StaticClass(), FName(), FVector(), FRotator());
        FNetConnection::Of(Connection)->SetPlayer(Player);
        // No client is there to answer, so the connection acknowledges its own packets; the check
        // for CHF_OpenAcked at the end depends on this.
        FNetConnection::Of(Connection)->InternalAck = 1;
    }
    AActor* A = SpawnRep();
    std::vector<size_t> Channels;
    for (int32_t Frame = 0; Frame < 5; ++Frame)
    {
        // A new value in each frame gives the server a reason to look for the actor's channel
        // again, so a failed lookup would show up as a second channel.
        Health(A) = Frame;
        // Incoming data comes first, then the replication pass, then the flush that sends what the
        // pass wrote.
        Server.Net->TickDispatch(0.05f);
        TickNetServer(Server.Level, Server.Driver);
        Server.Net->TickFlush();
    }
    for (UNetConnection* Connection : Server.Driver->ClientConnections)
    {
        FNetConnection* Net = FNetConnection::Of(Connection);
        int32_t ForA = 0;
        // Counts by walking the open channels, since FindActorChannel returns a single channel and
        // would hide a second one.
        for (UChannel* Channel : Net->OpenChannels)
            ForA += Cast<UActorChannel>(Channel) && Cast<UActorChannel>(Channel)->Actor == A ? 1 : 0;
        EXPECT_EQ(ForA, 1);
        ASSERT_NE(FindActorChannel(Connection, A), nullptr);
        EXPECT_TRUE(FindActorChannel(Connection, A)->HasFlag(CHF_OpenAcked));
    }
}

TEST_F(ReplicationTest, AnActorTheServerDestroysLeavesTheClientToo)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Kept = SpawnRep();
    AActor* Gone = SpawnRep();
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Kept) && ClientCopy(Gone); }));
    // Both pointers are taken now because ClientCopy no longer finds the destroyed actor's copy
    // afterwards.
    AActor* GoneCopy = ClientCopy(Gone);
    AActor* KeptCopy = ClientCopy(Kept);
    for (int32_t I = 0; I < 5; ++I)
        Step();
    // GNetDriver is one global for both sides of the test, so it names the server's driver just
    // for the destruction and is cleared before the client runs again.
    GNetDriver = Server.Driver;
    EXPECT_EQ(Server.Level->DestroyLevelActor(Gone), 1);
    GNetDriver = nullptr;
    ASSERT_TRUE(StepUntil([&] { return GoneCopy->IsBeingDeleted(); }, 100));
    EXPECT_EQ(ClientCopy(Gone), nullptr);
    EXPECT_FALSE(KeptCopy->IsBeingDeleted());
    EXPECT_EQ(ClientCopy(Kept), KeptCopy);
}

namespace
{
// The server alone, with one client connection that acknowledges itself.
UNetConnection* OpenSelfAckingConnection(FNetSide& Server)
{
    const sockaddr_in From = LoopbackAddress(43000);
    Server.Net->AddExpectedPeer(From, 9, 9);
    const uint8_t Init[18] = {'I', 'N', 'I', 'T', ' ', 'C', 'O', 'N', 'N', 0, 9, 0, 0, 0, 9, 0, 0, 0};
    Server.Net->DispatchDatagram(From, Init, sizeof(Init));
    UNetConnection* Connection = Server.Driver->ClientConnections[0];
    AActor* Player = Server.Level->SpawnActorOfClass(APlayerController::StaticClass(), FName(), FVector(), FRotator());
    FNetConnection::Of(Connection)->SetPlayer(Player);
    FNetConnection::Of(Connection)->InternalAck = 1;
    return Connection;
}

// Runs one server frame: receive, replicate, send. No client sends anything, so the receive time
// is set by hand to keep the connection from looking silent. That happens after TickDispatch, so
// it takes the time which that call leaves in the driver.
void ServerFrame(FNetSide& Server, float Delta)
{
    Server.Net->TickDispatch(Delta);
    FNetConnection::Of(Server.Driver->ClientConnections[0])->LastReceiveTime = Server.Driver->Time;
    TickNetServer(Server.Level, Server.Driver);
    Server.Net->TickFlush();
}
} // namespace

TEST_F(ReplicationTest, AnActorIsUpdatedNoMoreOftenThanItsRate)
{
    MakeSides();
    UNetConnection* Connection = OpenSelfAckingConnection(Server);
    AActor* A = SpawnRep();
    // Four updates a second over 40 frames of 0.05 seconds make 8; the checks allow one more or
    // one less for where the frames fall against the update times.
    A->msNetwork.NetUpdateRate = 4.0f;
    int32_t Updates = 0;
    float Last = -1.0f;
    for (int32_t Frame = 0; Frame < 40; ++Frame) // two seconds
    {
        Health(A) = Frame;
        ServerFrame(Server, 0.05f);
        // The slot's next update time moves at each update.
        const int32_t Slot = FindConnectionSlot(A, Connection);
        // Until the connection has a slot on the actor, there is no update time to read.
        if (Slot < 0)
            continue;
        const float Next = GetConnectionUpdateTime(A, Slot);
        // Health changes in every frame, so the rate is what holds updates back. Last starts at
        // -1, so the first time read counts as an update too.
        Updates += Next != Last ? 1 : 0;
        Last = Next;
    }
    EXPECT_GE(Updates, 7);
    EXPECT_LE(Updates, 9);
}

TEST_F(ReplicationTest, AnIrrelevantActorsChannelIsMarkedClosedForIrrelevanceOnceAfterTheTimeout)
{
    MakeSides();
    Server.Net->RelevantTimeout = 1.0f;
    UNetConnection* Connection = OpenSelfAckingConnection(Server);
    AActor* A = SpawnRep();
    for (int32_t Frame = 0; Frame < 5; ++Frame)
        ServerFrame(Server, 0.05f);
    UActorChannel* Channel = FindActorChannel(Connection, A);
    ASSERT_NE(Channel, nullptr);
    A->ActorFlags |= AF_Hidden; // hidden, not blocking, no sound: irrelevant
    int32_t Closed = 0;
    double ClosedAt = -1.0;
    const double HiddenAt = Server.Driver->Time;
    // Sixty frames are 3 seconds, three times the timeout, so a mark that was cleared and set
    // again would be counted twice.
    for (int32_t Frame = 0; Frame < 60; ++Frame)
    {
        const bool Before = Channel->bClosedForIrrelevance != 0;
        ServerFrame(Server, 0.05f);
        if (!Before && Channel->bClosedForIrrelevance)
        {
            ++Closed;
            ClosedAt = Server.Driver->Time;
        }
    }
    EXPECT_EQ(Closed, 1);
    // The small allowance covers rounding in the summed frame times.
    EXPECT_GE(ClosedAt - HiddenAt, 1.0 - 1e-6);
    EXPECT_EQ(Channel->bRelevant, 0);

    // Relevant again: the channel reopens with the next update.
    A->ActorFlags &= ~AF_Hidden;
    ServerFrame(Server, 0.05f);
    EXPECT_EQ(Channel->bClosedForIrrelevance, 0);
    EXPECT_EQ(Channel->bRelevant, 1);
}

// Closing a channel for irrelevance takes nothing from the server's actor
// (no value is restored from what the client last heard, no role changes),
// and the first update after the actor is relevant again brings the client
// what changed meanwhile.
TEST_F(ReplicationTest, AChannelClosedForIrrelevanceKeepsTheServersActorAndCatchesTheClientUpOnReopening)
{
    MakeSides();
    Server.Net->RelevantTimeout = 0.2f;
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep();
    Health(A) = 3;
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && Health(ClientCopy(A)) == 3; }));
    UActorChannel* Channel = FindActorChannel(ServerToClient(), A);
    ASSERT_NE(Channel, nullptr);
    const uint8_t Role = A->msNetwork.Role;
    const uint8_t RemoteRole = A->msNetwork.RemoteRole;

    A->ActorFlags |= AF_Hidden; // irrelevant from now on
    ASSERT_TRUE(StepUntil([&] { return Channel->bClosedForIrrelevance != 0; }, 100));
    Health(A) = 9; // changed while the client hears nothing of it
    for (int32_t Frame = 0; Frame < 10; ++Frame)
        Step();
    EXPECT_EQ(Health(A), 9);
    EXPECT_EQ(A->msNetwork.Role, Role);
    EXPECT_EQ(A->msNetwork.RemoteRole, RemoteRole);
    // The client still has its copy, with the old value: closing for irrelevance neither destroys
    // the copy nor sends the change.
    EXPECT_EQ(Health(ClientCopy(A)), 3);

    A->ActorFlags &= ~AF_Hidden;
    // Both conditions are needed, since the server's channel can be open again before the new
    // value has reached the client.
    ASSERT_TRUE(StepUntil([&] { return Channel->bClosedForIrrelevance == 0 && Health(ClientCopy(A)) == 9; }));
    EXPECT_EQ(A->msNetwork.Role, Role);
}

TEST_F(ReplicationTest, AClientCopyDestroyedOnTheClientIsNoLongerNamedByItsId)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep();
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) != nullptr; }));
    AActor* Copy = ClientCopy(A);
    // Here the client is the side that destroys, so its driver goes into the global for the call.
    GNetDriver = Client.Driver;
    EXPECT_EQ(Client.Level->DestroyLevelActor(Copy, 1), 1);
    GNetDriver = nullptr;
    EXPECT_EQ(ClientCopy(A), nullptr);
    Client.Level->CleanupDestroyedActors(1);
    Client.Level->CleanupDestroyedActors(1);
    // The server, told that the client closed the channel, sends the
    // relevant actor again: a new copy, with the current values.
    Health(A) = 5;
    // The copy is looked up afresh on each test, because Copy still points at the actor destroyed
    // above and must not be used after the cleanup.
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && Health(ClientCopy(A)) == 5; }, 100));
    EXPECT_FALSE(ClientCopy(A)->IsBeingDeleted());
}

TEST_F(ReplicationTest, TheLevelsSetNetCommandTunesTheNetDriver)
{
    MakeSides();
    GNetDriver = Server.Driver;
    EXPECT_EQ(Server.Level->ExecLevelCommand(u"SETNET POSSPEED 250", Log), 1);
    // POSSPEED is given in hundredths, so 250 is stored as 2.5.
    EXPECT_FLOAT_EQ(Server.Net->PositionSpeed, 2.5f);
    EXPECT_EQ(Server.Level->ExecLevelCommand(u"SETNET NETSPEED 9000", Log), 1);
    EXPECT_EQ(Server.Net->NetSpeed, 9000);
    // SHOW takes no value and flips the setting, so the old one is kept for the comparison.
    const int32_t Shown = Server.Net->ShowNet;
    EXPECT_EQ(Server.Level->ExecLevelCommand(u"SETNET SHOW", Log), 1);
    EXPECT_EQ(Server.Net->ShowNet, !Shown);
    // An unknown word after SETNET still counts as a handled command.
    EXPECT_EQ(Server.Level->ExecLevelCommand(u"SETNET WHATEVER 3", Log), 1);
    GNetDriver = nullptr;
}
