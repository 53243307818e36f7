/*
 * Runs two peer managers and a bare transport host against each other over loopback, on a manually
 * stepped clock. SetUp installs the clock before it starts either manager, then opens the raw
 * host. A pump step advances the clock, ticks both managers and drains the raw host into
 * RawEvents, whose packets the fixture holds until TearDown destroys them.
 */
#include "PeerTestSupport.h"

#include "../NetTestSupport.h"

bool FPeerSide::Start(const char16_t* Name, uint64_t Id)
{
    Manager = std::make_unique<NetPeerManager>();
    // Hub, Slots and Identity are passed by address; they are declared before Manager, so they are
    // destroyed after it.
    Manager->SetEventHub(&Hub);
    Manager->SetSlotTable(&Slots);
    Identity.Id = Id;
    // Keeps the low 32 bits: 0x1111222233334444 gives 0x9999CCCC.
    Identity.Value = uint32_t(Id * 3);
    // Copies at most 31 characters; a longer name is cut.
    for (size_t Index = 0; Name[Index] && Index < 31; ++Index)
        Identity.Name[Index] = Name[Index];
    Manager->SetLocalIdentity(&Identity);
    Listener = Hub.GetChannel(NetEventChannel)->Subscribe();
    if (!Manager->StartOwnTransport(LoopbackTransport(0)))
        return false;
    // Port 0 was requested, so the port actually bound has to be read back.
    Port = Manager->GetHost()->GetBoundPort();
    return Port != 0;
}

std::vector<GameEventEntry> FPeerSide::Events()
{
    std::vector<GameEventEntry> Result;
    GameEventEntry Entry;
    // Popping consumes, so a second call returns just what arrived since.
    while (Hub.GetChannel(NetEventChannel)->Pop(Listener, Entry.Code, Entry.Payload))
        Result.push_back(Entry);
    return Result;
}

sockaddr_in FPeerSide::Address() const
{
    return LoopbackAddress(Port);
}

std::vector<GameEventEntry> WithCode(const std::vector<GameEventEntry>& Events, int32_t Code)
{
    std::vector<GameEventEntry> Result;
    for (const GameEventEntry& Entry : Events)
        if (Entry.Code == Code)
            Result.push_back(Entry);
    return Result;
}

void PeerManagers::SetUp()
{
    plat::SetClock(&Clock);
    ASSERT_TRUE(A.Start(u"Anna", 0x1111222233334444ull));
    ASSERT_TRUE(B.Start(u"Bert", 0x5555666677778888ull));
    const TransportAddress Any = LoopbackTransport(0);
    Raw = TransportHost::Create(&Any, 4, 0, 0, false, false, 0);
    ASSERT_NE(Raw, nullptr);
    Raw->SetHooks(TransportHooks{});
}

void PeerManagers::TearDown()
{
    for (TransportEvent& Event : RawEvents)
        if (Event.Packet)
            NetPacket::Destroy(Event.Packet);
    RawEvents.clear();
    TransportHost::Destroy(Raw);
    A.Manager.reset();
    B.Manager.reset();
    // Clock is a fixture member, so the global pointer to it must go before the fixture does.
    plat::ResetClock();
}

void PeerManagers::ServiceRaw()
{
    TransportEvent Event;
    // Raw is still null if SetUp stopped early.
    while (Raw && Raw->Service(&Event, 0, false, 0) > 0)
        RawEvents.push_back(Event);
}

bool PeerManagers::PumpUntil(const std::function<bool()>& Done, int Steps)
{
    for (int Step = 0; Step < Steps; ++Step)
    {
        if (Done())
            return true;
        // A millisecond a step, so the transport's resend timers move.
        Clock.Advance(1'000'000);
        if (A.Manager)
            A.Manager->Tick(nullptr);
        if (B.Manager)
            B.Manager->Tick(nullptr);
        ServiceRaw();
    }
    // Checks once more, since the last step may have met the condition.
    return Done();
}

void PeerManagers::Pump(int Steps)
{
    // Never done, so the full budget runs: 20 steps move the clock 20 ms.
    PumpUntil([] { return false; }, Steps);
}

TransportPeer* PeerManagers::ConnectRaw(const FPeerSide& To)
{
    TransportPeer* Peer = Raw->Connect(LoopbackTransport(To.Port), NetPeerChannelCount, 0, 0);
    if (!Peer)
        return nullptr;
    PumpUntil([&] { return Peer->State == TRANSPORT_PEER_STATE_CONNECTED; });
    return Peer->State == TRANSPORT_PEER_STATE_CONNECTED ? Peer : nullptr;
}

void PeerManagers::SendRaw(TransportPeer* Peer, const std::vector<uint8_t>& Bytes)
{
    NetPacket* Packet = NetPacket::Create(Bytes.data(), uint32_t(Bytes.size()), NET_PACKET_FLAG_RELIABLE);
    ASSERT_EQ(Peer->Send(NetPeerControlChannel, Packet), 0);
    Raw->Flush();
}

FMessageBytes& FMessageBytes::U16(uint16_t Value)
{
    // Low byte first: 0x1234 becomes 34 12.
    Bytes.push_back(uint8_t(Value));
    Bytes.push_back(uint8_t(Value >> 8));
    return *this;
}

FMessageBytes& FMessageBytes::U32(uint32_t Value)
{
    for (int Index = 0; Index < 4; ++Index)
        Bytes.push_back(uint8_t(Value >> (8 * Index)));
    return *this;
}

FMessageBytes& FMessageBytes::U64(uint64_t Value)
{
    U32(uint32_t(Value));
    return U32(uint32_t(Value >> 32));
}

FMessageBytes& FMessageBytes::Raw(const std::vector<uint8_t>& Data)
{
    Bytes.insert(Bytes.end(), Data.begin(), Data.end());
    return *this;
}
