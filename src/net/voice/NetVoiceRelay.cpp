/*
 * Carries voice frames between the clients of a game through its server and runs the end this
 * process needs. TickNetVoice chooses the role on each call: a server ticks the relay and then
 * stamps voice ids on the players, a connected client ticks its own end, and any other process
 * drains the queue. Both ends read the same voice queue of the network thread, so at most one of
 * them exists after a tick. They measure hellos, silence and rosters on one clock, GVoiceTime.
 * Client frames wait in a queue between Tick and Receive.
 */
#include "net/voice/NetVoiceRelay.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/NetworkThread.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// Address and port are compared as stored, in network byte order, which is enough for equality.
// Two clients behind one address differ by port.
bool SameEndpoint(const sockaddr_in& A, const sockaddr_in& B)
{
    return A.sin_addr.s_addr == B.sin_addr.s_addr && A.sin_port == B.sin_port;
}

// Lowest byte first: 0x01020304 is written as 04 03 02 01, and GetU32 reads it back in that order.
void PutU32(std::vector<uint8_t>& Out, uint32_t Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out.push_back(uint8_t(Value >> Shift));
}

uint32_t GetU32(const uint8_t* Data)
{
    return uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
}

// A whole datagram of the voice queue: false when it is empty.
bool PopVoice(NetworkThread& Thread, sockaddr_in& From, std::vector<uint8_t>& Bytes)
{
    // Larger than any message built here: a frame takes at most 5 + 128 = 133 bytes, a full roster
    // 6 + 31 * 5 = 161.
    uint8_t Buffer[2048];
    const int32_t Size = Thread.ReceiveVoiceDatagram(From, Buffer, sizeof(Buffer));
    if (Size <= 0)
        return false;
    Bytes.assign(Buffer, Buffer + Size);
    return true;
}

// The id names the receiver when a client sends and the speaker when the relay sends.
bool SendFrame(NetworkThread& Thread, const sockaddr_in& To, uint32_t Id, const uint8_t* Data, uint32_t Size)
{
    std::vector<uint8_t> Message{NetVoiceFrame};
    PutU32(Message, Id);
    Message.insert(Message.end(), Data, Data + Size);
    return Thread.SendVoiceDatagram(To, Message.data(), uint32_t(Message.size())) > 0;
}

bool IsFrame(const std::vector<uint8_t>& Bytes)
{
    // Kind byte and id take 5 bytes, so total sizes from 6 to 133 pass and a frame without sound
    // data does not.
    return Bytes.size() > 5 && Bytes.size() <= 5 + NetVoiceFrameCapacity && Bytes[0] == NetVoiceFrame;
}
} // namespace

// ---- server ---------------------------------------------------------------------

NetVoiceRelay::FClient* NetVoiceRelay::FindByAddress(const sockaddr_in& Address)
{
    for (FClient& Client : Clients)
        if (SameEndpoint(Client.Address, Address))
            return &Client;
    return nullptr;
}

void NetVoiceRelay::Tick(NetworkThread& Thread, double Now)
{
    sockaddr_in From{};
    std::vector<uint8_t> Bytes;
    while (PopVoice(Thread, From, Bytes))
    {
        int32_t Team = 0;
        // Asked again for every datagram, so a player who has left is cut off at once, before the
        // roster is cleaned up.
        if (!IsClient || !IsClient(From, Team))
        {
            ++Dropped;
            continue;
        }
        FClient* Sender = FindByAddress(From);
        // Only a hello enrols a client. A frame from an unknown one, or a hello when 32 are
        // enrolled, counts as dropped.
        if (!Sender && Bytes.size() == 1 && Bytes[0] == NetVoiceHello && Clients.size() < MaxClients)
        {
            FClient Added;
            Added.Address = From;
            Added.Id = NextId++;
            Clients.push_back(Added);
            // Taken after push_back, which may move the whole vector.
            Sender = &Clients.back();
            RosterChanged = true;
        }
        if (!Sender)
        {
            ++Dropped;
            continue;
        }
        // Any datagram from an enrolled client counts as a sign of life, even one that is dropped
        // further down.
        Sender->LastHeard = Now;
        if (Sender->Team != Team)
        {
            Sender->Team = Team;
            RosterChanged = true;
        }
        if (Bytes.size() == 1 && Bytes[0] == NetVoiceHello)
            continue;
        if (!IsFrame(Bytes))
        {
            ++Dropped;
            continue;
        }
        const uint32_t To = GetU32(&Bytes[1]);
        const auto Target = std::find_if(Clients.begin(), Clients.end(),
                                         [&](const FClient& Client) { return Client.Id == To; });
        if (Target == Clients.end() || Target->Id == Sender->Id)
        {
            ++Dropped;
            continue;
        }
        // Bytes 0 to 4 are rebuilt with the sender's id; the sound data from byte 5 on is
        // forwarded unchanged.
        if (SendFrame(Thread, Target->Address, Sender->Id, Bytes.data() + 5, uint32_t(Bytes.size() - 5)))
            ++FramesRelayed;
    }
    // Clients that left the game or fell silent leave the roster.
    const size_t Before = Clients.size();
    // Runs after the queue is drained, so a hello still waiting there counts. Last heard at 10.0,
    // a client stays at 15.0 and goes at 15.1.
    Clients.erase(std::remove_if(Clients.begin(), Clients.end(),
                                 [&](const FClient& Client) {
                                     int32_t Team = 0;
                                     return Now - Client.LastHeard > SilentSeconds || !IsClient ||
                                            !IsClient(Client.Address, Team);
                                 }),
                  Clients.end());
    RosterChanged |= Clients.size() != Before;
    if (RosterChanged || LastRoster < 0.0 || Now - LastRoster >= 1.0)
    {
        SendRosters(Thread);
        LastRoster = Now;
        RosterChanged = false;
    }
}

void NetVoiceRelay::SendRosters(NetworkThread& Thread)
{
    for (const FClient& Client : Clients)
    {
        std::vector<uint8_t> Message{NetVoiceRoster};
        PutU32(Message, Client.Id);
        // The count byte is reserved here and raised per entry; 31 others at most fit it easily.
        const size_t CountAt = Message.size();
        Message.push_back(0);
        for (const FClient& Other : Clients)
            if (Other.Id != Client.Id)
            {
                PutU32(Message, Other.Id);
                Message.push_back(uint8_t(Other.Team));
                ++Message[CountAt];
            }
        Thread.SendVoiceDatagram(Client.Address, Message.data(), uint32_t(Message.size()));
    }
}

// ---- client ---------------------------------------------------------------------

void NetVoiceClient::SetServer(const sockaddr_in& NewServer)
{
    // TickNetVoice calls this on every client tick, so without the early return the roster and
    // waiting frames would be lost each time.
    if (ServerKnown && SameEndpoint(Server, NewServer))
        return;
    Server = NewServer;
    ServerKnown = true;
    OwnId = 0;
    Roster.clear();
    Frames.clear();
    // A negative time makes the first hello due at once.
    LastHello = -1.0;
}

void NetVoiceClient::Tick(NetworkThread& Thread, double Now)
{
    if (ServerKnown && (LastHello < 0.0 || Now - LastHello >= HelloSeconds))
    {
        const uint8_t Hello = NetVoiceHello;
        Thread.SendVoiceDatagram(Server, &Hello, 1);
        LastHello = Now;
    }
    sockaddr_in From{};
    std::vector<uint8_t> Bytes;
    while (PopVoice(Thread, From, Bytes))
    {
        if (!ServerKnown || !SameEndpoint(From, Server))
        {
            ++Dropped;
            continue;
        }
        if (IsFrame(Bytes))
        {
            // The 65th waiting frame pushes out the oldest, which bounds both memory and delay.
            if (Frames.size() >= QueueLimit)
                Frames.pop_front();
            Frames.push_back(FFrame{GetU32(&Bytes[1]), std::vector<uint8_t>(Bytes.begin() + 5, Bytes.end())});
            continue;
        }
        // A roster: own id, count, then five bytes an entry, exactly.
        if (Bytes.size() < 6 || Bytes[0] != NetVoiceRoster || Bytes.size() != 6 + size_t(Bytes[5]) * 5)
        {
            ++Dropped;
            continue;
        }
        OwnId = GetU32(&Bytes[1]);
        Roster.clear();
        for (size_t Entry = 0; Entry < Bytes[5]; ++Entry)
        {
            const uint8_t* Item = &Bytes[6 + Entry * 5];
            FPeer Peer;
            Peer.Id = GetU32(Item);
            // The relay sent the team as one byte; the signed step turns 255 back into -1.
            Peer.Team = int32_t(int8_t(Item[4]));
            if (Peer.Id && Peer.Id != OwnId)
                Roster.push_back(Peer);
        }
    }
}

bool NetVoiceClient::Send(NetworkThread& Thread, uint32_t To, const uint8_t* Data, uint32_t Size)
{
    if (!ServerKnown || !To || !Data || Size == 0 || Size > NetVoiceFrameCapacity)
        return false;
    return SendFrame(Thread, Server, To, Data, Size);
}

bool NetVoiceClient::Receive(uint8_t* Buffer, uint32_t Capacity, uint32_t& Size, uint32_t& From)
{
    if (Frames.empty())
        return false;
    const FFrame& Frame = Frames.front();
    // The full length, even if Capacity is smaller: a Size above Capacity tells the caller that
    // the rest of the frame is gone, since it is removed below.
    Size = uint32_t(Frame.Bytes.size());
    From = Frame.From;
    std::memcpy(Buffer, Frame.Bytes.data(), std::min<size_t>(Capacity, Frame.Bytes.size()));
    Frames.pop_front();
    return true;
}

// ---- the program's ----------------------------------------------------------------

namespace
{
std::unique_ptr<NetVoiceRelay> GRelay;
std::unique_ptr<NetVoiceClient> GClient;
NetVoiceClient* GTestClient = nullptr;
double GVoiceTime = 0.0;

// A client connection of the game at the address, with its player's team.
bool IsGameClient(const sockaddr_in& Address, int32_t& Team)
{
    FNetDriver* Driver = FNetDriver::Of(GNetDriver);
    UNetConnection* Connection = Driver ? Driver->FindConnectionByAddress(Address) : nullptr;
    if (!Connection)
        return false;
    // Team 0 stands for a connection whose player or replication info does not exist yet.
    Team = 0;
    if (auto* Controller = Cast<AController>(GetConnectionActor(Connection)))
        if (Controller->PlayerReplicationInfo)
            Team = Controller->PlayerReplicationInfo->TeamIndex;
    return true;
}

// Each client's player learns its voice id through its replication info,
// which every client has: heard voice and mutes find the player by it.
void StampVoiceIds(FNetDriver& Driver, const NetVoiceRelay& Relay)
{
    for (const NetVoiceRelay::FClient& Client : Relay.GetClients())
    {
        UNetConnection* Connection = Driver.FindConnectionByAddress(Client.Address);
        auto* Controller = Connection ? Cast<AController>(GetConnectionActor(Connection)) : nullptr;
        if (Controller && Controller->PlayerReplicationInfo)
            Controller->PlayerReplicationInfo->VoiceId = int32_t(Client.Id);
    }
}
} // namespace

void TickNetVoice(NetworkThread& Thread, float DeltaSeconds)
{
    // Negative steps count as zero, so the clock does not run backwards between ticks.
    GVoiceTime += std::max(0.0f, DeltaSeconds);
    FNetDriver* Driver = FNetDriver::Of(GNetDriver);
    if (Driver && Driver->IsServer())
    {
        GClient.reset();
        if (!GRelay)
            GRelay = std::make_unique<NetVoiceRelay>(&IsGameClient);
        GRelay->Tick(Thread, GVoiceTime);
        StampVoiceIds(*Driver, *GRelay);
        return;
    }
    GRelay.reset();
    if (FNetConnection* Server = GNetDriver ? FNetConnection::Of(GNetDriver->ServerConnection) : nullptr)
    {
        if (!GClient)
            GClient = std::make_unique<NetVoiceClient>();
        GClient->SetServer(Server->RemoteAddr);
        GClient->Tick(Thread, GVoiceTime);
        return;
    }
    GClient.reset();
    // With no role, waiting datagrams are thrown away so that they do not reach a relay or client
    // created later.
    Thread.DrainVoiceQueue();
}

NetVoiceClient* GetNetVoiceClient()
{
    return GTestClient ? GTestClient : GClient.get();
}

void SetNetVoiceClientForTests(NetVoiceClient* Client)
{
    GTestClient = Client;
}

NetVoiceRelay* GetNetVoiceRelay()
{
    return GRelay.get();
}

// The clock restarts together with both ends because their stored times are measured on it.
void ResetNetVoice()
{
    GRelay.reset();
    GClient.reset();
    GVoiceTime = 0.0;
}
