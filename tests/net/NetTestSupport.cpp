/*
 * Keeps the network tests on loopback and gives them a transport that runs in memory under a
 * hand-driven clock. A memory wire replaces a host's socket through send and receive hooks; the
 * link joins two such hosts, and each step services both, gathers their events and then carries
 * the sent datagrams across. Packets in gathered events belong to the link until they are
 * destroyed. A separate counter replaces the transport's allocator, and a builder encodes
 * datagrams by hand.
 */
#include "NetTestSupport.h"

#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Every test program of this folder sends to 127.0.0.1 only.
class FLoopbackOnly final : public ::testing::Environment
{
public:
    void SetUp() override { winsock::SetLoopbackOnly(true); }
};
// Registered while statics are initialised, so its SetUp runs before the first test. The framework
// owns the object and deletes it; the pointer exists only to trigger the registration.
[[maybe_unused]] ::testing::Environment* const LoopbackOnly = ::testing::AddGlobalTestEnvironment(new FLoopbackOnly);
} // namespace

// The transport's callbacks are plain functions with no context argument, so the counts are static
// and shared by all counters. Use one at a time: constructing another sets them back to zero.
std::atomic<int64_t> FTransportBlockCounter::LiveBlocks{0};
std::atomic<size_t> FTransportBlockCounter::LargestBlock{0};

FTransportBlockCounter::FTransportBlockCounter()
{
    LiveBlocks = 0;
    LargestBlock = 0;
    TransportCallbacks Callbacks;
    Callbacks.Allocate = &Allocate;
    Callbacks.Release = &Release;
    TransportInitialize(1, &Callbacks);
}

FTransportBlockCounter::~FTransportBlockCounter()
{
    TransportResetCallbacks();
}

void* FTransportBlockCounter::Allocate(size_t Size)
{
    ++LiveBlocks;
    if (Size > LargestBlock.load())
        LargestBlock = Size;
    return std::malloc(Size);
}

void FTransportBlockCounter::Release(void* Block)
{
    --LiveBlocks;
    std::free(Block);
}

// The hooks hold a raw pointer to this wire, so it must neither move nor be destroyed while a host
// still uses them.
TransportHooks FMemoryWire::Hooks()
{
    TransportHooks Result;
    Result.Send = &FMemoryWire::Send;
    Result.Receive = &FMemoryWire::Receive;
    Result.Context = this;
    return Result;
}

// Joins the buffers into one datagram: pieces of 12 and 30 bytes are stored as 42, and 42 is
// returned as the size sent.
int FMemoryWire::Send(const TransportBuffer* Buffers, size_t Count, const sockaddr_in& To, void* Context)
{
    FMemoryWire& Wire = *static_cast<FMemoryWire*>(Context);
    Datagram Out;
    Out.Address = To;
    for (size_t I = 0; I < Count; ++I)
        Out.Bytes.insert(Out.Bytes.end(), Buffers[I].Data, Buffers[I].Data + Buffers[I].DataLength);
    const int Size = int(Out.Bytes.size());
    Wire.Sent.push_back(std::move(Out));
    return Size;
}

int FMemoryWire::Receive(uint8_t* Buffer, size_t Size, sockaddr_in& From, void* Context)
{
    FMemoryWire& Wire = *static_cast<FMemoryWire*>(Context);
    if (Wire.Incoming.empty())
        return 0;
    Datagram In = std::move(Wire.Incoming.front());
    Wire.Incoming.pop_front();
    // A datagram longer than the buffer is cut: 100 bytes into room for 60 gives 60, and the rest
    // is lost because the entry has left the queue.
    const size_t Length = In.Bytes.size() < Size ? In.Bytes.size() : Size;
    if (Length)
        std::memcpy(Buffer, In.Bytes.data(), Length);
    From = In.Address;
    return int(Length);
}

FMemoryLink::FMemoryLink(size_t PeerCount)
{
    Clock.SetAutoAdvance(1'000'000);
    // The clock is set before the hosts are created, so that they never see real time.
    plat::SetClock(&Clock);
    A = TransportHost::Create(nullptr, PeerCount, 0, 0, false, true, 0);
    B = TransportHost::Create(nullptr, PeerCount, 0, 0, false, true, 0);
    A->SetHooks(WireA.Hooks());
    B->SetHooks(WireB.Hooks());
}

FMemoryLink::~FMemoryLink()
{
    // The order matters: packets still held in events go first, then the hosts, and the clock
    // last, as it is a member that the global must not point to once the link is gone.
    DestroyEventPackets();
    TransportHost::Destroy(A);
    TransportHost::Destroy(B);
    plat::ResetClock();
}

void FMemoryLink::Carry()
{
    // Each datagram is delivered under its sender's address, and the sent list is then cleared so
    // that nothing arrives twice.
    for (FMemoryWire::Datagram& D : WireA.Sent)
        WireB.Deliver(D.Bytes, AddressA);
    WireA.Sent.clear();
    for (FMemoryWire::Datagram& D : WireB.Sent)
        WireA.Deliver(D.Bytes, AddressB);
    WireB.Sent.clear();
}

void FMemoryLink::Step()
{
    TransportEvent Event;
    while (A->Service(&Event, 0, false, 0) > 0)
        EventsA.push_back(Event);
    while (B->Service(&Event, 0, false, 0) > 0)
        EventsB.push_back(Event);
    // Carrying comes last, so what a host sends in one step is received in the next.
    Carry();
}

bool FMemoryLink::Connect(TransportPeer*& OnA, TransportPeer*& OnB, size_t Channels)
{
    // The address stays in network byte order while the port is converted to host order.
    OnA = A->Connect(TransportAddress{AddressB.sin_addr.s_addr, ntohs(AddressB.sin_port)}, Channels, 0, 0);
    OnB = nullptr;
    if (!OnA)
        return false;
    // Side A is judged by its peer's state, but B's peer is known only from its connect event, so
    // both are needed before the link counts as connected.
    const bool Done = StepUntil(
        [&]
        {
            for (const TransportEvent& E : EventsB)
                if (E.Type == TRANSPORT_EVENT_CONNECT)
                    OnB = E.Peer;
            return OnB && OnA->State == TRANSPORT_PEER_STATE_CONNECTED;
        });
    EventsA.clear();
    EventsB.clear();
    return Done;
}

void FMemoryLink::DestroyEventPackets()
{
    for (auto* Events : {&EventsA, &EventsB})
    {
        for (TransportEvent& E : *Events)
            if (E.Packet)
                NetPacket::Destroy(E.Packet);
        // Clearing the list keeps a later call, such as the destructor's, from destroying the same
        // packets again.
        Events->clear();
    }
}

std::vector<uint8_t> MakeDatagram(uint16_t PeerID, uint32_t Challenge, const std::vector<TransportCommand>& Commands,
                                  const std::vector<std::vector<uint8_t>>& Payloads, uint32_t SentTime)
{
    std::vector<uint8_t> Bytes(TRANSPORT_HEADER_SIZE);
    TransportProtocolHeader Header;
    Header.PeerID = PeerID;
    // The count is a single byte, so a datagram can describe at most 255 commands.
    Header.CommandCount = uint8_t(Commands.size());
    Header.SentTime = SentTime;
    Header.Challenge = Challenge;
    TransportEncodeHeader(Header, Bytes.data());
    for (size_t I = 0; I < Commands.size(); ++I)
    {
        const uint32_t Fixed = TransportCommandSize(Commands[I].Header.Command);
        // A command type without a fixed size still gets room for its header, so unknown types can
        // be encoded as well.
        const uint32_t Size = Fixed ? Fixed : TRANSPORT_COMMAND_HEADER_SIZE;
        const size_t At = Bytes.size();
        Bytes.resize(At + Size);
        TransportEncodeCommand(Commands[I], Bytes.data() + At);
        // Payloads pair with commands by index and may run out early. Their lengths are not filled
        // in; the command carries whatever the caller set.
        if (I < Payloads.size())
            Bytes.insert(Bytes.end(), Payloads[I].begin(), Payloads[I].end());
    }
    return Bytes;
}
