/*
 * Moves datagrams between the code under test and simulated peers, with time, loss and log output
 * under the test's control. The socket-based helpers share one pattern: Pump empties the
 * non-blocking sockets through DrainSocket and handles each datagram in a callback. The relay
 * differs in that it queues datagrams with a due time and sends them once the platform clock has
 * reached it, so a manual clock decides when delayed ones leave. The discovery server and the
 * introducer share IntroduceDatagram for forwarding. A store peer owns the socket and keys its
 * connection store points to, and can replace the store while keeping them.
 */
#include "online_service/KitTestSupport.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdDiscoveryClients.h"
#include "online_service/bdSocket/bdNATTravClient.h"

#include <algorithm>
#include <cstring>

namespace kit_test
{

// The address is given in host order, 0x7F being the leading 127. Binding to port 0 lets the
// system choose a free port.
bdAddr Loopback(uint16_t Port)
{
    return bdAddr(bdInetAddr(0x7F000001u), Port);
}

FClockScope::FClockScope()
{
    // The platform keeps a pointer to this object's own member, so the scope must outlive whatever
    // reads the clock.
    plat::SetClock(&Clock);
}

FClockScope::~FClockScope()
{
    // Runs before the Clock member is destroyed, so the platform is not left with a dangling
    // pointer.
    plat::ResetClock();
}

void FClockScope::Advance(double Seconds)
{
    // Seconds become whole nanoseconds, cut toward zero: 0.5 gives 500,000,000.
    Clock.Advance(int64_t(Seconds * 1e9));
}

namespace
{
void DropLine(bdLogType, const char*, const char*, const char*)
{
}
} // namespace

FQuietLog::FQuietLog()
{
    bdSetLogSink(&DropLine);
}

FQuietLog::~FQuietLog()
{
    // Sets no sink at all and does not bring back an earlier one, so using this inside a test that
    // captures the log ends the capture.
    bdSetLogSink(nullptr);
}

// --- Memory network.

int32_t FMemoryNet::FSocket::sendTo(const bdAddr& To, const void* Data, uint32_t Length)
{
    Net.Deliver(Address, To, static_cast<const uint8_t*>(Data), Length);
    // Reports full success even when the filter dropped the datagram or nobody listens at To, as a
    // UDP sender would see it.
    return int32_t(Length);
}

int32_t FMemoryNet::FSocket::receiveFrom(bdAddr& Source, void* Buffer, uint32_t Size)
{
    if (Inbox.empty())
        return BD_SOCKET_WOULD_BLOCK;
    std::pair<bdAddr, FBytes> Next = std::move(Inbox.front());
    // Removed before the size check, so a datagram too big for the buffer is lost and the next
    // call moves on to the following one.
    Inbox.pop_front();
    if (Next.second.size() > Size)
        return BD_SOCKET_MSG_SIZE;
    Source = Next.first;
    // An empty datagram is valid and returns 0; its data pointer may be null, which memcpy must
    // not be given.
    if (!Next.second.empty())
        std::memcpy(Buffer, Next.second.data(), Next.second.size());
    return int32_t(Next.second.size());
}

FMemoryNet::FSocket& FMemoryNet::MakeSocket(uint16_t Port)
{
    // The sockets are held by pointer, so the returned reference stays valid when the list grows.
    Sockets.push_back(std::make_unique<FSocket>(*this, Loopback(Port)));
    return *Sockets.back();
}

int FMemoryNet::CountSent(const bdAddr& From, uint8_t Type) const
{
    int Count = 0;
    // Counts attempts, including those the filter dropped. The empty check has to come before the
    // first byte is read.
    for (const FDatagram& Datagram : Sent)
        Count += Datagram.From == From && !Datagram.Bytes.empty() && Datagram.Bytes[0] == Type;
    return Count;
}

void FMemoryNet::Deliver(const bdAddr& From, const bdAddr& To, const uint8_t* Data, uint32_t Length)
{
    FDatagram Datagram{From, To, FBytes(Data, Data + Length)};
    // Recorded before the filter runs, so Sent keeps the bytes as the sender gave them even if the
    // filter rewrites the delivered copy.
    Sent.push_back(Datagram);
    if (Filter && !Filter(Datagram))
        return;
    // Delivery goes by the To argument, so a filter can change the bytes but not the destination.
    // With no socket at that address the datagram just disappears.
    for (const std::unique_ptr<FSocket>& Socket : Sockets)
        if (Socket->GetAddress() == To)
            Socket->Inbox.emplace_back(From, std::move(Datagram.Bytes));
}

// --- Loopback sockets.

std::unique_ptr<bdSocket> OpenLoopbackSocket()
{
    auto Socket = std::make_unique<bdSocket>();
    // Port 0 takes a free port, which getBoundPort then reports. If either step fails the result
    // is null.
    if (!Socket->create(false, false) || !Socket->bind(Loopback(0)))
        return nullptr;
    return Socket;
}

namespace
{
// Reads every waiting datagram of a socket.
template <class F>
void DrainSocket(bdSocket& Socket, F&& Handle)
{
    uint8_t Buffer[bdSocket::MaxDatagramSize];
    for (;;)
    {
        bdAddr Source;
        const int32_t Received = Socket.receiveFrom(Source, Buffer, sizeof(Buffer));
        // Neither result means the queue is empty. A reset reports on an earlier send to a closed
        // port, and an oversized datagram concerns only itself, so reading goes on.
        if (Received == BD_SOCKET_CONNECTION_RESET || Received == BD_SOCKET_MSG_SIZE)
            continue;
        // This is the normal way out: would-block arrives here once nothing is waiting.
        if (Received < 0)
            return;
        // The handler gets its own copy of the bytes, so it may keep or move them while the buffer
        // is reused.
        Handle(Source, FBytes(Buffer, Buffer + Received));
    }
}

// Reads the platform clock, so an FClockScope also controls how long the relay holds datagrams.
int64_t NowNanoseconds()
{
    return plat::GetClock().MonotonicNanoseconds();
}
} // namespace

// --- Relay.

FKitRelay::FKitRelay(const FKitRelaySettings& InSettings, const bdAddr& InServer)
    : Settings(InSettings), Server(InServer), ClientFacing(OpenLoopbackSocket()), ServerFacing(OpenLoopbackSocket()),
      Random(InSettings.Seed)
{
}

void FKitRelay::Take(bdSocket& From, bool ToServer)
{
    // Draws lie from 0 up to but not including 1, so a rate of 0.0 never triggers and 1.0 does
    // every time.
    std::uniform_real_distribution<double> Chance(0.0, 1.0);
    DrainSocket(From,
                [&](const bdAddr& Source, FBytes Bytes)
                {
                    // The client is whoever wrote last, learned even if this datagram is then
                    // dropped. In the other direction only the configured server is heard.
                    if (ToServer)
                        Client = Source;
                    else if (Source != Server)
                        return;
                    // Recorded before the loss draw, so the list also holds datagrams that never
                    // reached the server.
                    if (ToServer && Record)
                        Recorded.push_back(Bytes);
                    // A dropped datagram uses one draw and a surviving one three: loss, reorder,
                    // duplicate. Changing this order changes what a given seed produces.
                    if (Chance(Random) < Settings.Drop)
                    {
                        ++Dropped;
                        return;
                    }
                    int64_t Due = NowNanoseconds();
                    if (Chance(Random) < Settings.Reorder)
                    {
                        ++Reordered;
                        // With the default delay of 0.015 s it falls due about 15 ms from now, and
                        // datagrams taken in the meantime overtake it.
                        Due += int64_t(Settings.ReorderDelay * 1e9);
                    }
                    if (Chance(Random) < Settings.Duplicate)
                    {
                        ++Duplicated;
                        // The extra copy is due at once even if the original is delayed, so one
                        // datagram can arrive now and again later. It is copied here because the
                        // original is moved below.
                        Held.push_back({NowNanoseconds(), ToServer, Bytes});
                    }
                    Held.push_back({Due, ToServer, std::move(Bytes)});
                });
}

// Goes straight out, past the draws, the queue, the counters and the record, but from the same
// port as relayed client traffic.
void FKitRelay::SendToServer(const FBytes& Bytes)
{
    ServerFacing->sendTo(Server, Bytes.data(), uint32_t(Bytes.size()));
}

void FKitRelay::Pump()
{
    Take(*ClientFacing, true);
    Take(*ServerFacing, false);
    // Read after both Take calls, so anything queued there without a delay is already due and
    // leaves in this same Pump.
    const int64_t Now = NowNanoseconds();
    std::vector<FHeld> Later;
    for (FHeld& Item : Held)
    {
        if (Item.Due > Now)
        {
            // Items not yet due keep their relative order for the next Pump.
            Later.push_back(std::move(Item));
            continue;
        }
        // Counts each released item, so a duplicated datagram adds two. A server answer is counted
        // even when no client is known yet and it goes nowhere.
        ++Forwarded;
        if (Item.ToServer)
            ServerFacing->sendTo(Server, Item.Bytes.data(), uint32_t(Item.Bytes.size()));
        else if (Client.isValid())
            ClientFacing->sendTo(Client, Item.Bytes.data(), uint32_t(Item.Bytes.size()));
    }
    Held = std::move(Later);
}

// --- Discovery server.

FFakeDiscoveryServer::FFakeDiscoveryServer(ENatBehaviour InBehaviour, uint16_t InReplyVersion,
                                           const bdInetAddr& InHost, uint16_t Port)
    : Stranger(OpenLoopbackSocket()), Behaviour(InBehaviour), ReplyVersion(InReplyVersion),
      PrimarySocket(std::make_unique<bdSocket>()), SecondarySocket(OpenLoopbackSocket()),
      OtherSocket(OpenLoopbackSocket()), Host(InHost)
{
    // The primary endpoint may be asked to listen on a host or port that cannot be bound; it is
    // then left closed, while the other sockets stay on loopback.
    if (!PrimarySocket->create(false, false) || !PrimarySocket->bind(bdAddr(Host, Port)))
        PrimarySocket->close();
}

void FFakeDiscoveryServer::Route(const bdAddr& Public, const bdAddr& Real)
{
    Routes.emplace_back(Public, Real);
}

bdAddr FFakeDiscoveryServer::Primary() const
{
    // Asks the socket for its port, since the one requested may have been 0.
    return bdAddr(Host, PrimarySocket->getBoundPort());
}

bdAddr FFakeDiscoveryServer::Secondary() const
{
    return Loopback(SecondarySocket->getBoundPort());
}

bdAddr FFakeDiscoveryServer::OtherPort() const
{
    return Loopback(OtherSocket->getBoundPort());
}

namespace
{
void WriteAddr(FBytes& Out, const bdAddr& Address)
{
    const uint32_t Value = Address.getAddress().getHostOrder();
    Out.insert(Out.end(), {uint8_t(Value >> 24), uint8_t(Value >> 16), uint8_t(Value >> 8), uint8_t(Value),
                           uint8_t(Address.getPort()), uint8_t(Address.getPort() >> 8)});
}

// The two forms of both replies, written byte by byte.
FBytes IpReply(const bdAddr& Public, uint16_t Version)
{
    // Version 1 has a zero byte after the type and two after the address, 12 bytes in all, with
    // the address at offset 4. Other versions are packed into 9, with the address at offset 3.
    FBytes Out = {BD_IP_DISCOVERY_REPLY};
    if (Version == 1)
        Out.push_back(0);
    Out.insert(Out.end(), {uint8_t(Version), uint8_t(Version >> 8)});
    WriteAddr(Out, Public);
    if (Version == 1)
        Out.insert(Out.end(), {0, 0});
    return Out;
}

FBytes NatReply(const bdAddr& Mapped, const bdAddr& Secondary, uint16_t Version)
{
    // Follows the same two layouts with a second address at the end: 18 bytes for version 1 and 15
    // otherwise. No filler follows the last address.
    FBytes Out = {BD_NAT_TYPE_DISCOVERY_REPLY};
    if (Version == 1)
        Out.push_back(0);
    Out.insert(Out.end(), {uint8_t(Version), uint8_t(Version >> 8)});
    WriteAddr(Out, Mapped);
    if (Version == 1)
        Out.insert(Out.end(), {0, 0});
    WriteAddr(Out, Secondary);
    return Out;
}
} // namespace

void FFakeDiscoveryServer::Answer(bdSocket& Endpoint, bool IsPrimary)
{
    DrainSocket(Endpoint,
                [&](const bdAddr& Source, const FBytes& Bytes)
                {
                    // The datagram has already been taken off the socket, so a silent server
                    // neither answers, counts nor builds up a backlog.
                    if (Behaviour == ENatBehaviour::Silent)
                        return;
                    // Requests are told apart by length first: 29 bytes for introducer traffic, 3
                    // for the public address, 4 for a NAT test. The first two are served only on
                    // the primary endpoint.
                    if (Bytes.size() == 29 && IsPrimary)
                    {
                        IntroduceDatagram(Endpoint, Bytes, Routes, KeepAlives, Introductions);
                        return;
                    }
                    if (Bytes.size() == 3 && Bytes[0] == BD_IP_DISCOVERY_REQUEST && IsPrimary)
                    {
                        ++IpRequests;
                        const FBytes Reply = IpReply(Source, ReplyVersion);
                        Endpoint.sendTo(Source, Reply.data(), uint32_t(Reply.size()));
                        return;
                    }
                    if (Bytes.size() != 4 || Bytes[0] != BD_NAT_TYPE_DISCOVERY_REQUEST)
                        return;
                    const uint8_t Test = Bytes[3];
                    if (IsPrimary && Test == bdNATTypeDiscoveryPacket::Test1)
                    {
                        ++NatRequests[0];
                        // The reply also names the secondary endpoint, which is where test 3 has
                        // to be sent.
                        const FBytes Reply = NatReply(Source, Secondary(), ReplyVersion);
                        Endpoint.sendTo(Source, Reply.data(), uint32_t(Reply.size()));
                    }
                    else if (IsPrimary && Test == bdNATTypeDiscoveryPacket::Test2)
                    {
                        // Counted even when no reply follows, so a test can see retries that went
                        // unanswered.
                        ++NatRequests[1];
                        const FBytes Reply = NatReply(Source, Secondary(), ReplyVersion);
                        // This switch comes before the NAT behaviour, so it also answers for
                        // Moderate and Strict. Without it only Open gets a reply, from a port that
                        // received no request.
                        if (Test2FromSecondaryPort)
                            SecondarySocket->sendTo(Source, Reply.data(), uint32_t(Reply.size()));
                        else if (Behaviour == ENatBehaviour::Open)
                            OtherSocket->sendTo(Source, Reply.data(), uint32_t(Reply.size()));
                    }
                    else if (!IsPrimary && Test == bdNATTypeDiscoveryPacket::Test3)
                    {
                        ++NatRequests[2];
                        bdAddr Mapped = Source;
                        // Any port other than the real one passes for a second mapping: 50000 is
                        // reported as 50001, and 65535 wraps to 0.
                        if (Behaviour == ENatBehaviour::Strict)
                            Mapped.setPort(uint16_t(Source.getPort() + 1));
                        const FBytes Reply = NatReply(Mapped, Secondary(), ReplyVersion);
                        Endpoint.sendTo(Source, Reply.data(), uint32_t(Reply.size()));
                    }
                });
}

void FFakeDiscoveryServer::Pump()
{
    // OtherSocket is not read here; it serves only as a sender for test 2.
    Answer(*PrimarySocket, true);
    Answer(*SecondarySocket, false);
}

// --- Introducer.

FFakeIntroducer::FFakeIntroducer() : Socket(OpenLoopbackSocket())
{
}

bdAddr FFakeIntroducer::Address() const
{
    return Loopback(Socket->getBoundPort());
}

void FFakeIntroducer::Route(const bdAddr& Public, const bdAddr& Real)
{
    Routes.emplace_back(Public, Real);
}

// --- Store peers.

bdSecurityID TestSecurityID()
{
    const uint8_t Bytes[8] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58};
    return bdSecurityID(Bytes);
}

bdSecurityKey TestSecurityKey()
{
    const uint8_t Bytes[16] = {9, 9, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2};
    return bdSecurityKey(Bytes);
}

FStorePeer::FStorePeer(const bdAddr& Advertised, const bdAddr& Public, const std::vector<bdAddr>& Introducers)
    : Socket(OpenLoopbackSocket()), AdvertisedAddr(Advertised), PublicAddr(Public), IntroducerAddrs(Introducers)
{
    // The store receives pointers to the key pair and the key map, so both are filled before it is
    // made.
    KeyPair.create();
    KeyMap.put(TestSecurityID(), TestSecurityKey());
    MakeStore();
}

FStorePeer::~FStorePeer()
{
    // Goes first, while the socket, the keys and the event list it can reach are still alive.
    Store.reset();
}

void FStorePeer::MakeStore()
{
    bdArray<bdAddr> Locals;
    // Without a valid advertised address the peer names its real socket, so others can reach it
    // directly.
    Locals.pushBack(AdvertisedAddr.isValid() ? AdvertisedAddr : Address());
    bdArray<bdAddr> Introducers;
    for (const bdAddr& Introducer : IntroducerAddrs)
        Introducers.pushBack(Introducer);
    Store = std::make_unique<bdConnectionStore>(
        Socket.get(), bdReference<bdCommonAddr>(new bdCommonAddr(Locals, PublicAddr, BD_NAT_OPEN)), &KeyMap,
        &KeyPair, Introducers);
    // Registration belongs to one store, so it is repeated for each new one; without it Events
    // would stay empty.
    Store->registerListener(this);
}

void FStorePeer::Restart()
{
    // The old store is gone before the new one is built, so two stores never share the socket.
    Store.reset();
    // These entries hold references to the old store's connections. Events are kept, so the list
    // spans the restart.
    Received.clear();
    MakeStore();
}

void FStorePeer::Readvertise(const bdAddr& Advertised)
{
    AdvertisedAddr = Advertised;
    Restart();
}

bdReference<bdCommonAddr> FStorePeer::Advertised() const
{
    uint8_t Bytes[BD_COMMON_ADDR_SERIALIZED_SIZE];
    // The round trip through the wire form yields an address that is not marked as the local
    // machine's own, as a remote peer would have it.
    Store->getTitleCommonAddr()->serialize(Bytes);
    bdReference<bdCommonAddr> Copy(new bdCommonAddr());
    Copy->deserialize(bdReference<bdCommonAddr>(), Bytes);
    return Copy;
}

bdReference<bdConnection> FStorePeer::Connect(const bdReference<bdCommonAddr>& Peer)
{
    bdReference<bdConnection> Connection = Store->create(Peer, TestSecurityID());
    // The store may return no connection; the caller then gets a null reference and must check it.
    if (Connection)
        Connection->connect();
    return Connection;
}

void FStorePeer::Pump()
{
    // Sends before it reads, so a test drives an exchange by pumping both peers in turn.
    Store->flushAll();
    bdReference<bdConnection> Connection;
    while (Store->receiveFrom(Connection))
    {
        bdReference<bdMessage> Message;
        // One datagram can make several messages ready, so the connection is emptied before the
        // next receive.
        while (Connection->getMessageToDispatch(Message))
            Received.push_back({Connection, Message->getType(), PayloadBytes(Message)});
        // Lets go of the connection between rounds; entries in Received keep references of their
        // own.
        Connection.release();
    }
}

bdReference<bdCommonAddr> OwnCommonAddr(const std::vector<bdAddr>& Locals, const bdAddr& Public, bdNATType Type)
{
    bdArray<bdAddr> List;
    for (const bdAddr& Local : Locals)
        List.pushBack(Local);
    return bdReference<bdCommonAddr>(new bdCommonAddr(List, Public, Type));
}

bdReference<bdCommonAddr> RemoteCommonAddr(const std::vector<bdAddr>& Locals, const bdAddr& Public, bdNATType Type)
{
    uint8_t Bytes[BD_COMMON_ADDR_SERIALIZED_SIZE];
    OwnCommonAddr(Locals, Public, Type)->serialize(Bytes);
    bdReference<bdCommonAddr> Copy(new bdCommonAddr());
    Copy->deserialize(bdReference<bdCommonAddr>(), Bytes);
    return Copy;
}

bdReference<bdMessage> MakeMessage(uint8_t Type, const FBytes& Bytes)
{
    // The header bit takes a whole zero byte, which keeps the content on byte boundaries: AA BB is
    // sent as 00 AA BB, and PayloadBytes strips that byte again.
    FBytes Payload = {0};
    Payload.insert(Payload.end(), Bytes.begin(), Bytes.end());
    return bdReference<bdMessage>(new bdMessage(Type, Payload.data(), uint32_t(Payload.size()), true, nullptr, 0));
}

FBytes PayloadBytes(const bdReference<bdMessage>& Message)
{
    if (!Message->hasPayload())
        return {};
    const bdReference<bdBitBuffer> Payload = Message->getPayload();
    // Without this check, skipping the header byte would start past the end. A missing payload, an
    // empty one and one with only the header byte all return an empty list.
    if (Payload->getDataSize() == 0)
        return {};
    return FBytes(Payload->getData() + 1, Payload->getData() + Payload->getDataSize());
}

void IntroduceDatagram(bdSocket& Socket, FBytes Bytes, const std::vector<std::pair<bdAddr, bdAddr>>& Routes,
                       int& KeepAlives, int& Introductions)
{
    if (Bytes.size() != 29)
        return;
    if (Bytes[0] == BD_NAT_TRAV_KEEP_ALIVE)
    {
        ++KeepAlives;
        return;
    }
    if (Bytes[0] != BD_NAT_TRAV_INTRO_REQUEST)
        return;
    ++Introductions;
    // The second address names the peer. The packet goes on as it came (its
    // MAC covers both addresses), so the peer answers the requester's own
    // public address.
    bdAddr Named;
    uint32_t End = 0;
    // The named address is the last six bytes of the packet: 23 + 6 = 29.
    Named.deserialize(Bytes.data(), uint32_t(Bytes.size()), 23, End);
    bdAddr Target = Named;
    // The search does not stop at a match, so the route added last wins. With no match the named
    // address itself is used.
    for (const auto& [Public, Real] : Routes)
        if (Public == Named)
            Target = Real;
    // Only the type byte changes, in this function's own copy of the packet.
    Bytes[0] = BD_NAT_TRAV_INTRODUCED_REQUEST;
    Socket.sendTo(Target, Bytes.data(), uint32_t(Bytes.size()));
}

void FFakeIntroducer::Pump()
{
    // The sender's address is ignored, since nothing is sent back to it; the packet already
    // carries what the named peer needs to answer.
    DrainSocket(*Socket, [&](const bdAddr&, FBytes Bytes)
                { IntroduceDatagram(*Socket, std::move(Bytes), Routes, KeepAlives, Introductions); });
}

} // namespace kit_test
