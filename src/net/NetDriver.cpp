/*
 * Runs one side of a game session over a datagram port: it makes the connections, carries out the
 * INIT handshake, hands incoming packets to their connection and adapts the send speed to lag.
 * TickDispatch is the receiving half of a frame: it frees closed connections, drains the port
 * through DispatchDatagram and then advances the client's handshake retries. TickFlush is the
 * sending half and ticks each connection. InitConnect or InitListen must come first, since until
 * then TickDispatch throws away what arrives. The connection lists belong to the owning
 * UNetDriver, and teardown works on copies of them.
 */
#include "net/NetDriver.h"

#include "net/SocketErrors.h"

#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/NetworkServices.h"
#include "net/NetworkThread.h"
#include "net/PackageMapLevel.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/StreamForms.h"
#include "platform/win32/Clock.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
// The terminating zero is part of the message: 10 bytes of text and two 4-byte keys make the 18
// bytes that DispatchDatagram expects.
constexpr uint8_t InitConnText[10] = {'I', 'N', 'I', 'T', ' ', 'C', 'O', 'N', 'N', 0};
// Below this speed (bytes a second) a server's network thread runs at the
// slow rate (a 66 ms period), else at the normal one (33 ms).
constexpr int32_t SlowServerNetSpeed = 10000;
constexpr int32_t SlowServerTickRate = 15;
constexpr int32_t ServerTickRate = 30;
constexpr uint8_t InitAckText[9] = {'I', 'N', 'I', 'T', ' ', 'A', 'C', 'K', 0};

double ClockSeconds()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

uint32_t ReadLittle32(const uint8_t* Data)
{
    return uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
}

class FNetworkThreadPort final : public FNetDatagramPort
{
public:
    explicit FNetworkThreadPort(NetworkThread* InThread) : Thread(InThread) {}
    void Send(const sockaddr_in& Address, const uint8_t* Data, uint32_t Length) override
    {
        Thread->SendGameDatagram(Address, Data, Length);
    }
    bool Receive(sockaddr_in& Address, std::vector<uint8_t>& Bytes) override
    {
        // The bytes are copied out before ReleaseRecord hands the record back, because the view
        // only points at them. A view without a record means that nothing is queued.
        NetGameDatagramView View = Thread->ReceiveGameDatagram();
        if (!View.Record)
            return false;
        Address = View.Address;
        Bytes.assign(View.Data, View.Data + View.Length);
        Thread->ReleaseRecord(View.Record);
        return true;
    }
    uint32_t PendingCount() override { return Thread->GetQueueCount(NET_DATAGRAM_GAME); }
    void Drain() override { Thread->DrainGameQueue(); }

private:
    NetworkThread* Thread;
};
} // namespace

std::unique_ptr<FNetDatagramPort> MakeNetworkThreadPort(NetworkThread* Thread)
{
    // No thread gives no port. The driver tests Port before each use, so it still runs then, but
    // sends and receives nothing.
    return Thread ? std::make_unique<FNetworkThreadPort>(Thread) : nullptr;
}

void GenerateConnectionKeys(uint32_t& Key1, uint32_t& Key2)
{
    uint32_t Keys[2] = {0, 0};
    // Both keys are drawn again until neither is zero, the value a new FNetConnection starts with.
    while (Keys[0] == 0 || Keys[1] == 0)
    {
        uint8_t* Out = reinterpret_cast<uint8_t*>(Keys);
        size_t Got = 0;
        // getrandom may return fewer bytes than asked for, or be interrupted by a signal (EINTR),
        // so Got counts what has arrived and the next call fills only the rest.
        while (Got < sizeof(Keys))
        {
            const ssize_t Read = getrandom(Out + Got, sizeof(Keys) - Got, 0);
            if (Read > 0)
                Got += size_t(Read);
            else if (Read < 0 && errno != EINTR)
                FLogOutput::WriteFormatted(GLogOutput, u"NetDriver: the system's random source failed");
        }
    }
    Key1 = Keys[0];
    Key2 = Keys[1];
}

bool SameAddress(const sockaddr_in& A, const sockaddr_in& B)
{
    return A.sin_family == B.sin_family && A.sin_port == B.sin_port && A.sin_addr.s_addr == B.sin_addr.s_addr;
}

// ---------------------------------------------------------------------------
// The driver.

FNetDriver::FNetDriver(UNetDriver* InOwner) : Owner(InOwner)
{
    // This is the driver's own map. MakeConnection gives each connection a separate map that
    // shares this one's numbering, so it has to exist, with its data, before the first connection
    // is made.
    PackageMap = static_cast<UPackageMapLevel*>(
        UObject::MakeObject(UPackageMapLevel::StaticClass(), GetTransientPackage(), FName(), 0));
    if (PackageMap)
        PackageMap->EnsureData();
    FNetDriverSettings Read;
    ReadNetDriverSettings(GSettingsStore, Read);
    ApplySettings(Read);
}

void FNetDriver::ApplySettings(const FNetDriverSettings& InSettings)
{
    Settings = InSettings;
    ConnectionTimeout = Settings.ConnectionTimeout;
    InitialConnectTimeout = Settings.InitialConnectTimeout;
    KeepAliveTime = Settings.KeepAliveTime;
    RelevantTimeout = Settings.RelevantTimeout;
    SpawnPrioritySeconds = Settings.SpawnPrioritySeconds;
    MaxClientRate = Settings.MaxClientRate;
    // Before InitConnect or InitListen the role is not known yet, so the client's lag limit is
    // used. Both calls pick the ranges again once they have set Level.
    PickSpeedRange(Owner->ServerConnection != nullptr || !Initialised);
}

void FNetDriver::PickSpeedRange(bool Client)
{
    const bool Lan = IsLan != 0;
    // Without a level, or without its level info actor, the server counts as a listen server.
    // Callers therefore set Level before they pick the range.
    const bool Dedicated =
        Level && Level->GetLevelInfoActor() && Level->GetLevelInfoActor()->NetMode == NetMode_DedicatedServer;
    const FNetSpeedRange& Server = Dedicated ? Settings.DedicatedServer : Settings.ListenServer;
    ClientMaxNetSpeed = Settings.Client.Max(Lan);
    ClientMinNetSpeed = Settings.Client.Min(Lan);
    ServerMaxNetSpeed = Server.Max(Lan);
    ServerMinNetSpeed = Server.Min(Lan);
    // The adaptation steers toward the client's reference lag in every role.
    LagToTakeAction = Settings.Client.LagToTakeAction;
    // The role passed in decides only this limit. The client and server speed ranges are both
    // filled in above, and AdaptSpeed chooses between them later.
    MaxAllowedLag = Client ? Settings.Client.MaxAllowedLag : Server.MaxAllowedLag;
}

FNetDriver::~FNetDriver()
{
    // The object system's exit destroys every object in its own order: a
    // connection that went first has left the lists, so the ones still listed
    // are alive. They, the package map and its data are the purge's to
    // destroy; the connections only lose their way back to this driver.
    if (IsPurgingAll())
    {
        UnlinkConnections();
        PackageMap = nullptr;
        return;
    }
    // The connections go first, because their maps share the numbering of the driver's map. The
    // data is then taken off the map, and each of the two is deleted once.
    CloseAllNetConnections();
    if (PackageMap)
    {
        UPackageMapData* Data = PackageMap->Data;
        PackageMap->Data = nullptr;
        delete PackageMap;
        delete Data;
    }
}

void FNetDriver::SerializeReferences(FSerializer& Ar)
{
    ObjStream::TypedRef(Ar, PackageMap);
}

FNetDriver* FNetDriver::Ensure(UNetDriver* Driver)
{
    if (!Driver)
        return nullptr;
    // The body is created on the first call and returned unchanged by later ones, so callers can
    // use this whenever they need the driver.
    if (!Driver->Body)
        Driver->Body = new FNetDriver(Driver);
    return Of(Driver);
}

UNetConnection* FNetDriver::MakeConnection(const sockaddr_in& Address, int32_t InState)
{
    auto* Connection = static_cast<UNetConnection*>(
        UObject::MakeObject(UNetConnection::StaticClass(), GetTransientPackage(), FName(), 0));
    if (!Connection)
        return nullptr;
    // The connection gets its body before anything else is set, because FNetConnection::Of finds
    // the network state through Body. The caller fills in the keys and puts the connection in the
    // owner's lists.
    auto* Net = new FNetConnection(Connection, Owner);
    Connection->Body = Net;
    Connection->State = InState;
    Net->RemoteAddr = Address;
    Net->PktLoss = Settings.DefaultPktLoss;
    Net->PktDup = Settings.DefaultPktDup;
    Net->PktLag = Settings.DefaultPktLag;
    Net->PktOrder = Settings.DefaultPktOrder;
    Net->PackageMap = static_cast<UPackageMapLevel*>(
        UObject::MakeObject(UPackageMapLevel::StaticClass(), GetTransientPackage(), FName(), 0));
    if (Net->PackageMap)
    {
        // With shared numbering, an object has the same index in this connection's map as in the
        // driver's, while the map stays tied to its own connection.
        Net->PackageMap->ShareNumbering(PackageMap);
        Net->PackageMap->Connection = Connection;
    }
    return Connection;
}

UNetConnection* FNetDriver::InitConnect(const sockaddr_in& Server, uint32_t Key1, uint32_t Key2, ULevel* InLevel)
{
    Level = InLevel;
    PickSpeedRange(true);
    NetSpeed = ClientMaxNetSpeed;
    Initialised = 1;
    UNetConnection* Connection = MakeConnection(Server, USOCK_WaitingForAck);
    if (!Connection)
        return nullptr;
    FNetConnection* Net = FNetConnection::Of(Connection);
    Net->Key1 = Key1;
    Net->Key2 = Key2;
    // ServerConnection has to be set for the answer to count: HandleInitAck compares the sender
    // with this connection's address and refuses everything else.
    Owner->ServerConnection = Connection;
    PendingInit = std::make_unique<FInitTracker>();
    PendingInit->Connection = Connection;
    PendingInit->Active = true;
    // The request sent at the end of this method uses up the first attempt. With InitAttempts at
    // 5, for example, TickDispatch would send 4 more, InitRetrySeconds apart, and wait one further
    // interval before it reports failure.
    PendingInit->AttemptsLeft = InitAttempts - 1;
    PendingInit->NextSend = Owner->Time + InitRetrySeconds;
    InitResult = NetInit_Waiting;
    SendInitConn(Connection);
    return Connection;
}

bool FNetDriver::InitListen(ULevel* InLevel, const sockaddr_in& Local)
{
    Level = InLevel;
    PickSpeedRange(false);
    NetSpeed = ServerMaxNetSpeed;
    Initialised = 1;
    // The address is only recorded, for GetLocalAddressText; no socket is opened here. Datagrams
    // come and go through Port.
    LocalAddress = Local;
    return true;
}

void FNetDriver::AddExpectedPeer(const sockaddr_in& Address, uint32_t Key1, uint32_t Key2)
{
    // There is one entry per address: a second announcement replaces the keys, so only the latest
    // pair is accepted from that peer.
    for (FExpectedPeer& Peer : ExpectedPeers)
        if (SameAddress(Peer.Address, Address))
        {
            Peer.Key1 = Key1;
            Peer.Key2 = Key2;
            return;
        }
    ExpectedPeers.push_back({Address, Key1, Key2});
}

void FNetDriver::SendInitConn(UNetConnection* Connection)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    // Byte 0 is the datagram type (0, game), bytes 1 to 10 hold the text, 11 to 14 Key1 and 15 to
    // 18 Key2, both little-endian. The receiving side works without the type byte, so
    // HandleInitConn reads the keys at 10 and 14.
    uint8_t Datagram[19] = {0};
    std::memcpy(Datagram + 1, InitConnText, sizeof(InitConnText));
    for (int32_t Byte = 0; Byte < 4; ++Byte)
    {
        Datagram[11 + Byte] = uint8_t(Net->Key1 >> (8 * Byte));
        Datagram[15 + Byte] = uint8_t(Net->Key2 >> (8 * Byte));
    }
    if (Port)
        Port->Send(Net->RemoteAddr, Datagram, sizeof(Datagram));
}

void FNetDriver::SendInitAck(UNetConnection* Connection)
{
    uint8_t Datagram[10] = {0};
    std::memcpy(Datagram + 1, InitAckText, sizeof(InitAckText));
    if (Port)
        Port->Send(FNetConnection::Of(Connection)->RemoteAddr, Datagram, sizeof(Datagram));
}

UNetConnection* FNetDriver::FindConnectionByAddress(const sockaddr_in& Address) const
{
    if (Owner->ServerConnection && SameAddress(FNetConnection::Of(Owner->ServerConnection)->RemoteAddr, Address))
        return Owner->ServerConnection;
    for (UNetConnection* Connection : Owner->ClientConnections)
        if (Connection && SameAddress(FNetConnection::Of(Connection)->RemoteAddr, Address))
            return Connection;
    return nullptr;
}

UNetConnection* FNetDriver::FindConnectionByKeys(uint32_t Key1, uint32_t Key2) const
{
    const auto Matches = [&](UNetConnection* C)
    { return C && FNetConnection::Of(C)->Key1 == Key1 && FNetConnection::Of(C)->Key2 == Key2; };
    if (Matches(Owner->ServerConnection))
        return Owner->ServerConnection;
    for (UNetConnection* Connection : Owner->ClientConnections)
        if (Matches(Connection))
            return Connection;
    return nullptr;
}

void FNetDriver::HandleInitConn(const sockaddr_in& From, const uint8_t* Data)
{
    // A client repeats its request until an answer reaches it, so a request from a known address
    // means that the earlier answer may have been lost. It is answered again and no second
    // connection is made.
    if (UNetConnection* Known = FindConnectionByAddress(From))
    {
        SendInitAck(Known);
        return;
    }
    const uint32_t Key1 = ReadLittle32(Data + 10);
    const uint32_t Key2 = ReadLittle32(Data + 14);
    int32_t Recent = 0;
    const double Now = ClockSeconds();
    for (UNetConnection* Connection : Owner->ClientConnections)
        if (Connection && SameAddress(FNetConnection::Of(Connection)->RemoteAddr, From) &&
            Now - FNetConnection::Of(Connection)->CreationTime < 60.0)
            ++Recent;
    auto Peer = std::find_if(ExpectedPeers.begin(), ExpectedPeers.end(),
                             [&](const FExpectedPeer& P) { return SameAddress(P.Address, From); });
    // Only a peer the join negotiation announced, with the keys it was given.
    if (!IsServer() || !AcceptConnections || Recent >= MaxConnectionsPerMinute || Peer == ExpectedPeers.end() ||
        Peer->Key1 != Key1 || Peer->Key2 != Key2)
    {
        ++RefusedHandshakes;
        return;
    }
    // An announcement is good for one connection. Once that connection is gone, the same peer has
    // to be announced again through AddExpectedPeer before it can return.
    ExpectedPeers.erase(Peer);
    // The server's side starts as Pending, so packets are accepted from here on; SpawnPlayer moves
    // it to Open.
    UNetConnection* Connection = MakeConnection(From, USOCK_Pending);
    if (!Connection)
        return;
    FNetConnection::Of(Connection)->Key1 = Key1;
    FNetConnection::Of(Connection)->Key2 = Key2;
    Owner->ClientConnections.AddItem(Connection);
    SendInitAck(Connection);
}

void FNetDriver::HandleInitAck(const sockaddr_in& From)
{
    UNetConnection* Server = Owner->ServerConnection;
    // Only the server we are connecting to may answer: anyone else's datagram
    // would complete or destroy the connection.
    if (!Server || !SameAddress(FNetConnection::Of(Server)->RemoteAddr, From))
    {
        ++RefusedHandshakes;
        return;
    }
    // The first answer stops the retries and lets packets through. Acknowledged stays set for
    // TickDispatch, which turns it into InitResult later in the same call.
    if (PendingInit && PendingInit->Active)
    {
        PendingInit->Acknowledged = true;
        PendingInit->Active = false;
        if (Server->State == USOCK_WaitingForAck)
            Server->State = USOCK_Pending;
    }
    else if (!PendingInit && Server->State == USOCK_WaitingForAck)
        Server->State = USOCK_Closed;
}

void FNetDriver::DispatchDatagram(const sockaddr_in& From, const uint8_t* Data, uint32_t Count)
{
    UNetConnection* Connection = FindConnectionByAddress(From);
    // A handshake message is recognised by its exact length together with its text, before the
    // connection's state is looked at, because the sender of a first request has no connection
    // yet.
    if (Count == 18 && std::memcmp(Data, InitConnText, sizeof(InitConnText)) == 0)
    {
        HandleInitConn(From, Data);
        return;
    }
    if (Count == 9 && std::memcmp(Data, InitAckText, sizeof(InitAckText)) == 0)
    {
        HandleInitAck(From);
        return;
    }
    // Packets from unknown addresses are dropped, as are those for a connection that still waits
    // for its answer or is already closed and only waits to be freed.
    if (Connection && Connection->State != USOCK_WaitingForAck && Connection->State != USOCK_Closed &&
        Connection->State != USOCK_Dead)
        FNetConnection::Of(Connection)->ReceivedRawPacket(Data, int32_t(Count));
}

void FNetDriver::DestroyClosedConnections()
{
    // The closed connections are collected first, because Shutdown takes a connection out of the
    // driver, which would change the list under the loop.
    std::vector<UNetConnection*> Closed;
    if (Owner->ServerConnection &&
        (Owner->ServerConnection->State == USOCK_Closed || Owner->ServerConnection->State == USOCK_Dead))
        Closed.push_back(Owner->ServerConnection);
    for (UNetConnection* Connection : Owner->ClientConnections)
        if (Connection && (Connection->State == USOCK_Closed || Connection->State == USOCK_Dead))
            Closed.push_back(Connection);
    for (UNetConnection* Connection : Closed)
    {
        // The retry tracker must let go of the connection before it is deleted, or the next retry
        // would send through a freed pointer.
        if (PendingInit && PendingInit->Connection == Connection)
            PendingInit->Connection = nullptr;
        FNetConnection::Of(Connection)->Shutdown();
        delete Connection;
    }
}

void FNetDriver::TickDispatch(float DeltaSeconds)
{
    if (!Initialised)
    {
        if (Port)
            Port->Drain();
        return;
    }
    Owner->Time += DeltaSeconds;
    SendBudget -= int32_t(float(NetSpeed) * DeltaSeconds);
    // Each frame lowers the budget by the bytes the speed allows, and the floor limits how much
    // unused allowance can pile up. At 10,000 bytes a second and a 0.05 s frame it falls by 500,
    // but never below -1000.
    SendBudget = std::max(SendBudget, -2 * int32_t(float(NetSpeed) * DeltaSeconds));
    // This runs before the port is read, so no datagram of this frame is matched to a connection
    // that closed earlier.
    DestroyClosedConnections();

    if (Port)
    {
        // The number of reads is fixed before the loop: what is queued now plus 20 for late
        // arrivals. A peer that sends faster than the loop reads therefore cannot hold up the
        // frame.
        const uint32_t Limit = Port->PendingCount() + 20;
        sockaddr_in From{};
        std::vector<uint8_t> Bytes;
        for (uint32_t Taken = 0; Taken < Limit && Port->Receive(From, Bytes); ++Taken)
            if (!Bytes.empty())
                DispatchDatagram(From, Bytes.data(), uint32_t(Bytes.size()));
    }

    if (PendingInit)
    {
        // The datagrams were handled above, so an answer that arrived in this frame has already
        // cleared Active and no needless retry goes out.
        if (PendingInit->Active && PendingInit->Connection && Owner->Time >= PendingInit->NextSend)
        {
            if (PendingInit->AttemptsLeft > 0)
            {
                --PendingInit->AttemptsLeft;
                PendingInit->NextSend = Owner->Time + InitRetrySeconds;
                SendInitConn(PendingInit->Connection);
            }
            else
                PendingInit->Active = false;
        }
        if (!PendingInit->Active)
        {
            // The outcome is published once and the tracker dropped. From then on HandleInitAck
            // treats an answer as late.
            InitResult = PendingInit->Acknowledged ? NetInit_Acknowledged : NetInit_Failed;
            PendingInit.reset();
        }
        else
            InitResult = NetInit_Waiting;
    }
}

void FNetDriver::TickFlush()
{
    MaxLag = 0.0f;
    if (Owner->ServerConnection)
        FNetConnection::Of(Owner->ServerConnection)->Tick();
    // The list is indexed and its length read again on each pass, so no iterator is left dangling
    // if the list changes during a Tick.
    for (int32_t Index = 0; Index < Owner->ClientConnections.Num(); ++Index)
        if (UNetConnection* Connection = Owner->ClientConnections[Index])
            FNetConnection::Of(Connection)->Tick();
}

void FNetDriver::NotifyActorDestroyed(AActor* Actor)
{
    const auto Forget = [Actor](UNetConnection* Connection)
    {
        FNetConnection* Net = FNetConnection::Of(Connection);
        if (!Net)
            return;
        // The actor's address may be reused by a later actor, which would then wrongly count as
        // already sent or left out, so the pointer has to leave both lists.
        Net->SentTemporaries.erase(std::remove(Net->SentTemporaries.begin(), Net->SentTemporaries.end(), Actor),
                                   Net->SentTemporaries.end());
        Net->LeaveOut.erase(std::remove(Net->LeaveOut.begin(), Net->LeaveOut.end(), Actor), Net->LeaveOut.end());
        // A client's map must not name a freed actor by its id.
        if (Net->PackageMap)
            Net->PackageMap->RemoveActor(Actor);
        if (UActorChannel* Channel = FindActorChannel(Connection, Actor))
        {
            Channel->Close();
            // The channel object is still there after Close, so its link to the actor is cut as
            // well; the actor is about to go.
            Channel->DetachActor();
        }
    };
    if (Owner->ServerConnection)
        Forget(Owner->ServerConnection);
    for (UNetConnection* Connection : Owner->ClientConnections)
        Forget(Connection);
    if (PackageMap)
        PackageMap->RemoveActor(Actor);
}

void FNetDriver::Detach(UNetConnection* Connection)
{
    if (PendingInit && PendingInit->Connection == Connection)
        PendingInit->Connection = nullptr;
    if (Owner->ServerConnection == Connection)
        Owner->ServerConnection = nullptr;
    // Walking backwards keeps the indices still to be visited valid, since removing an entry
    // shifts only those after it.
    for (int32_t Index = Owner->ClientConnections.Num() - 1; Index >= 0; --Index)
        if (Owner->ClientConnections[Index] == Connection)
            Owner->ClientConnections.Remove(Index);
}

void FNetDriver::UnlinkConnections()
{
    const auto Unlink = [](UNetConnection* Connection)
    {
        // Only the links are cut and nothing is deleted. A connection destroyed after the driver
        // then finds a null Driver instead of a freed one.
        if (FNetConnection* Net = Connection ? FNetConnection::Of(Connection) : nullptr)
            Net->Driver = nullptr;
    };
    Unlink(Owner->ServerConnection);
    for (UNetConnection* Connection : Owner->ClientConnections)
        Unlink(Connection);
    Owner->ServerConnection = nullptr;
    Owner->ClientConnections.Empty();
    PendingInit.reset();
}

void FNetDriver::CloseAllNetConnections()
{
    // The loop works on a copy, since Shutdown removes each connection from the owner's lists as
    // it goes.
    std::vector<UNetConnection*> All;
    if (Owner->ServerConnection)
        All.push_back(Owner->ServerConnection);
    for (UNetConnection* Connection : Owner->ClientConnections)
        if (Connection)
            All.push_back(Connection);
    for (UNetConnection* Connection : All)
    {
        if (FNetConnection* Net = FNetConnection::Of(Connection))
            Net->Shutdown();
        delete Connection;
    }
    Owner->ServerConnection = nullptr;
    Owner->ClientConnections.Empty();
    PendingInit.reset();
    // Datagrams still queued were meant for connections that no longer exist, so they are
    // discarded.
    if (Port)
        Port->Drain();
}

void FNetDriver::ResetNetSpeeds()
{
    const bool Client = Owner->ServerConnection != nullptr;
    RefLag = LagToTakeAction;
    // This is a deliberately excessive value. AdaptSpeed clamps it, so with the lag cleared a
    // client starts again at its maximum speed and adapts downward from there.
    NetSpeed = 999999;
    TargetSpeed = Client ? ClientMinNetSpeed : ServerMinNetSpeed;
    const auto Reset = [this](UNetConnection* Connection)
    {
        FNetConnection* Net = FNetConnection::Of(Connection);
        if (!Net)
            return;
        Net->LagAcc = 0.0;
        Net->LagCount = 0;
        Net->AvgLag = 0.0f;
        Net->BestLag = 9999.0f;
        AdaptSpeed(Connection);
    };
    if (Client)
        Reset(Owner->ServerConnection);
    for (UNetConnection* Connection : Owner->ClientConnections)
        Reset(Connection);
}

bool FNetDriver::SpawnPlayer(UNetConnection* Connection, const FString& Options)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    if (!Net || !Level || !ULevel::IsLive(Level))
        return false;
    // One player per connection: a repeated request must not leave a second
    // controller in the level for the same client.
    if (Connection->Actor)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"NetDriver: the connection has its player already");
        return false;
    }
    // The URL is kept on the connection, so what the client asked for stays available after the
    // spawn.
    Net->URL = FTravelURL(nullptr, *Options, TRAVEL_Absolute);
    Net->PlayerSpawned = 1;
    FString Error;
    AActor* Player = Level->SpawnPlayActor(nullptr, ROLE_AutonomousProxy, Net->URL, Error);
    if (!Player)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"NetDriver: no player for the connection: %s", *Error);
        return false;
    }
    // The player is attached before the state becomes Open, and a failed spawn returns earlier and
    // leaves the state as it was.
    Net->SetPlayer(Player);
    Connection->State = USOCK_Open;
    return true;
}

FString FNetDriver::GetLocalAddressText() const
{
    return FormatIpAddress(LocalAddress.sin_addr.s_addr, 0);
}

void FNetDriver::AdaptSpeed(UNetConnection* Connection)
{
    // Without a player there is nothing to adapt yet, and the speed stays as it is.
    if (!Connection || !Connection->Actor)
        return;
    if (ForcedSpeed != -1)
    {
        NetSpeed = ForcedSpeed;
        return;
    }
    const float Now = Level ? float(Level->LevelTime) : float(Owner->Time);
    // A reference lag of zero or less means that adaptation starts afresh. Setting LastDropTime
    // here also opens the two-second window, checked at the end, in which the maximum speed is
    // used whatever the branches below decide.
    if (RefLag <= 0.0f)
    {
        LastDropTime = Now;
        RefLag = LagToTakeAction;
    }
    const bool Client = Owner->ServerConnection != nullptr;
    const int32_t Minimum = Client ? ClientMinNetSpeed : ServerMinNetSpeed;
    const int32_t Maximum = Client ? ClientMaxNetSpeed : ServerMaxNetSpeed;
    float Lag = 0.0f;
    if (Client)
        Lag = FNetConnection::Of(Connection)->AvgLag;
    else if (Owner->ClientConnections.Num() > 0)
    {
        // A server has one speed for all its clients, so it steers by their average lag, whichever
        // connection the call came from.
        for (UNetConnection* Each : Owner->ClientConnections)
            Lag += FNetConnection::Of(Each)->AvgLag;
        Lag /= float(Owner->ClientConnections.Num());
    }
    if (Lag > MaxAllowedLag && Now - LastDropTime > 2.0f)
    {
        // Lag beyond the limit skips the gradual steps and goes straight to the minimum.
        NetSpeed = TargetSpeed = Minimum;
        LastChangeTime = Now;
    }
    else if (Lag <= 1.2f * RefLag)
    {
        // While lag stays within 20% of the reference, the reference follows it slowly: with 200
        // and a measured lag of 100 it becomes 0.95 * 200 + 0.05 * 100 = 195. Every two seconds or
        // so the speed is also tried 100 higher, and TargetSpeed remembers the value before the
        // step.
        RefLag = 0.95f * RefLag + 0.05f * Lag;
        if (Now - LastChangeTime > 2.0f)
        {
            TargetSpeed = NetSpeed;
            LastChangeTime = Now;
            NetSpeed += 100;
        }
    }
    else if (TargetSpeed < NetSpeed)
    {
        // Lag rose after a step up, so the step is undone: 5,100 returns to the remembered 5,000.
        // Setting the change time two seconds ahead means that more than four seconds pass before
        // the next timed step.
        LastChangeTime = Now + 2.0f;
        NetSpeed = TargetSpeed;
    }
    else if (Now - LastChangeTime > 2.0f)
    {
        // Lag is still high with no step left to undo, so the speed itself falls by 200, for
        // example from 5,000 to 4,800. Dating the change one second back lets the next cut follow
        // after just over one second instead of two.
        TargetSpeed -= 200;
        LastChangeTime = Now - 1.0f;
        NetSpeed = TargetSpeed;
    }
    // The steps above ignore the range, so both values are brought back into it here. An unclamped
    // TargetSpeed could otherwise drift below the minimum and be taken as the speed later.
    NetSpeed = std::clamp(NetSpeed, Minimum, Maximum);
    TargetSpeed = std::clamp(TargetSpeed, Minimum, Maximum);
    if (Now - LastDropTime <= 2.0f)
        NetSpeed = Maximum;
    // A slow server sends half as often: the network thread's period follows its speed.
    if (!Client)
        if (NetworkThread* Thread = GetNetworkThread())
            Thread->SetTickRate(NetSpeed < SlowServerNetSpeed ? SlowServerTickRate : ServerTickRate);
}
