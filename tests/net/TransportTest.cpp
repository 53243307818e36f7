// Hosts and peers of the packet transport over an in-memory wire: the
// handshake, delivery kinds, slots, dispatch order, LAN queries, the
// delivery engine's edge cases, and hostile datagrams.

#include "NetTestSupport.h"

#include "net/transport/TransportHost.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

namespace
{
// The packet's length is the text's, without a terminating zero. With Flags at 0 the packet is
// unreliable and sequenced.
NetPacket* TextPacket(const std::string& Text, uint32_t Flags)
{
    return NetPacket::Create(Text.data(), uint32_t(Text.size()), Flags);
}

std::string TextOf(const NetPacket* Packet)
{
    // A missing packet reads as empty text. The length comes from the packet, so zero bytes inside
    // the data survive.
    return Packet ? std::string(reinterpret_cast<const char*>(Packet->Data()), Packet->DataLength) : std::string();
}

std::vector<std::string> ReceivedTexts(const std::vector<TransportEvent>& Events)
{
    // Only reads the packets and leaves them to the event list, so it can be called repeatedly,
    // but not once the packets have been destroyed.
    std::vector<std::string> Texts;
    for (const TransportEvent& E : Events)
        if (E.Type == TRANSPORT_EVENT_RECEIVE)
            Texts.push_back(TextOf(E.Packet));
    return Texts;
}

TransportCommand DataCommand(uint8_t Code, uint8_t Channel, uint32_t Reliable, uint32_t PayloadLength)
{
    TransportCommand Command;
    Command.Header.Command = Code;
    Command.Header.ChannelID = Channel;
    // Reliable commands and fragments ask for an acknowledgement; unreliable and unsequenced ones
    // do not.
    Command.Header.Flags = Code == TRANSPORT_COMMAND_SEND_UNSEQUENCED  ? TRANSPORT_COMMAND_FLAG_UNSEQUENCED
                           : Code == TRANSPORT_COMMAND_SEND_UNRELIABLE ? 0
                                                                       : TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE;
    // The length covers the command's fixed part and its payload, which the receiver needs to find
    // the next command in the datagram. Fields beyond the header are left to the caller.
    Command.Header.CommandLength = TransportCommandSize(Code) + PayloadLength;
    Command.Header.ReliableSequenceNumber = Reliable;
    return Command;
}
} // namespace

class TransportLink : public ::testing::Test
{
protected:
    // Counts transport blocks from before the link is made until after it is deleted, so a block
    // that is still live in TearDown is a leak.
    FTransportBlockCounter Blocks;
    FMemoryLink* Link = nullptr;
    TransportPeer* OnA = nullptr;
    TransportPeer* OnB = nullptr;

    void SetUp() override
    {
        Link = new FMemoryLink();
        ASSERT_TRUE(Link->Connect(OnA, OnB));
    }
    void TearDown() override
    {
        // The link must go first, as its hosts and peers hold blocks of their own.
        delete Link;
        EXPECT_EQ(Blocks.Live(), 0) << "transport blocks leaked";
    }
    // Delivers a hand-made datagram to B as if A sent it.
    void DeliverToB(const std::vector<TransportCommand>& Commands, const std::vector<std::vector<uint8_t>>& Payloads,
                    uint32_t SentTime = 0)
    {
        // The datagram carries the peer ID and the challenge that B expects, so it passes as A's
        // and the test reaches the command handling behind those checks.
        Link->WireB.Deliver(MakeDatagram(OnB->IncomingPeerID, OnB->Challenge, Commands, Payloads, SentTime),
                            Link->AddressA);
        TransportEvent Event;
        // Service hands out one event at a time, so it is repeated until none is left. The packets
        // stay in EventsB for the test to read.
        while (Link->B->Service(&Event, 0, false, 0) > 0)
            Link->EventsB.push_back(Event);
    }
};

TEST_F(TransportLink, ReliableUnreliableAndUnsequencedPacketsArriveAndADisconnectIsReported)
{
    ASSERT_EQ(OnA->Send(0, TextPacket("reliable one", NET_PACKET_FLAG_RELIABLE)), 0);
    ASSERT_EQ(OnA->Send(0, TextPacket("unreliable", 0)), 0);
    ASSERT_EQ(OnA->Send(0, TextPacket("unsequenced", NET_PACKET_FLAG_UNSEQUENCED)), 0);
    ASSERT_EQ(OnA->Send(0, TextPacket("reliable two", NET_PACKET_FLAG_RELIABLE)), 0);
    ASSERT_TRUE(Link->StepUntil([&] { return ReceivedTexts(Link->EventsB).size() == 4; }));
    const std::vector<std::string> Texts = ReceivedTexts(Link->EventsB);
    // The unsequenced packet was sent third but arrives first, as it waits for no other. The
    // remaining three keep the order in which they were sent.
    EXPECT_EQ(Texts[0], "unsequenced");
    EXPECT_EQ(std::vector<std::string>(Texts.begin() + 1, Texts.end()),
              (std::vector<std::string>{"reliable one", "unreliable", "reliable two"}));

    // A closed channel or a packet for a channel that does not exist stays the caller's.
    NetPacket* Kept = TextPacket("kept", 0);
    EXPECT_EQ(OnA->Send(9, Kept), -1);
    // Send returned -1 and did not take the packet, so it has to be destroyed here. After a result
    // of 0 it would belong to the transport.
    NetPacket::Destroy(Kept);

    OnA->Disconnect();
    // A's side is free at once, without an answer from B. B learns of it from the datagram carried
    // over next, and its own peer is free once the event has been reported.
    EXPECT_TRUE(OnA->IsFree());
    Link->Carry();
    ASSERT_TRUE(Link->StepUntil(
        [&]
        {
            for (const TransportEvent& E : Link->EventsB)
                if (E.Type == TRANSPORT_EVENT_DISCONNECT)
                    return true;
            return false;
        }));
    EXPECT_TRUE(OnB->IsFree());
}

TEST_F(TransportLink, DispatchVisitsPeersRoundRobin)
{
    // A second connection between the same two hosts, so that B has two peers with data waiting at
    // the same time.
    TransportPeer* Second = Link->A->Connect(TransportAddress{Link->AddressB.sin_addr.s_addr, 40002}, 2, 0, 0);
    ASSERT_NE(Second, nullptr);
    TransportPeer* SecondOnB = nullptr;
    ASSERT_TRUE(Link->StepUntil(
        [&]
        {
            for (const TransportEvent& E : Link->EventsB)
                if (E.Type == TRANSPORT_EVENT_CONNECT)
                    SecondOnB = E.Peer;
            return SecondOnB != nullptr && Second->State == TRANSPORT_PEER_STATE_CONNECTED;
        }));
    Link->EventsB.clear();
    for (int I = 0; I < 2; ++I)
    {
        OnA->Send(0, TextPacket("first" + std::to_string(I), NET_PACKET_FLAG_RELIABLE));
        Second->Send(0, TextPacket("second" + std::to_string(I), NET_PACKET_FLAG_RELIABLE));
    }
    // Both peers' messages must be waiting at B before it dispatches; otherwise the order would
    // show when they arrived and not how B chooses.
    Link->A->Flush();
    Link->Carry();
    TransportEvent Event;
    std::vector<TransportPeer*> Order;
    // Eight tries for four events leave room for calls that report something else or nothing, and
    // still end the loop if a message is missing.
    for (int I = 0; I < 8 && Order.size() < 4; ++I)
        if (Link->B->Service(&Event, 0, false, 0) > 0 && Event.Type == TRANSPORT_EVENT_RECEIVE)
        {
            Order.push_back(Event.Peer);
            NetPacket::Destroy(Event.Packet);
        }
    ASSERT_EQ(Order.size(), 4u);
    // With two peers, three unequal neighbours mean strict alternation. Which peer comes first is
    // left open.
    EXPECT_NE(Order[0], Order[1]);
    EXPECT_NE(Order[1], Order[2]);
    EXPECT_NE(Order[2], Order[3]);
}

TEST(Transport, ChannelCountsAreClampedAndLockedSlotsRefuseIncomingConnects)
{
    FTransportBlockCounter Blocks;
    {
        // The link lives in an inner scope, so it is gone before the live blocks are counted at
        // the end. Its 2 is the number of peer slots that the locking below finds on B.
        FMemoryLink Link(2);
        const TransportAddress ToB{Link.AddressB.sin_addr.s_addr, 40002};
        TransportPeer* Zero = Link.A->Connect(ToB, 0, 0, 0);
        ASSERT_NE(Zero, nullptr);
        EXPECT_EQ(Zero->ChannelCount, 1u);
        Zero->Reset(true);
        TransportPeer* Many = Link.A->Connect(ToB, 300, 0, 0);
        ASSERT_NE(Many, nullptr);
        EXPECT_EQ(Many->ChannelCount, 255u);
        Many->Reset(true);

        // Lock every free slot of B: an incoming connect is ignored...
        int Locked = 0;
        // Each call locks one free slot and returns it; null means that there is none left to
        // lock.
        while (Link.B->LockFreePeer(0, 0, TRANSPORT_PEER_STATE_LOCKED))
            ++Locked;
        EXPECT_EQ(Locked, 2);
        EXPECT_EQ(Link.B->LockFreePeer(0, 0, 0x40), nullptr);
        TransportPeer* OnA = Link.A->Connect(ToB, 2, 0, 0);
        // Twenty steps give the connect ample chance to arrive. B still has no connected peer, and
        // A's peer stays in its connecting state.
        for (int I = 0; I < 20; ++I)
            Link.Step();
        EXPECT_EQ(Link.B->CountConnectedPeers(), 0u);
        EXPECT_EQ(OnA->State, uint32_t(TRANSPORT_PEER_STATE_CONNECTING));
        // ... while Connect may still use a locked slot.
        EXPECT_NE(Link.B->Connect(TransportAddress{Link.AddressA.sin_addr.s_addr, 40001}, 1, 0, 0), nullptr);
        // Unlocking lets the connect (resent) through.
        while (Link.B->LockFreePeer(0, 0, 0))
        {
        }
        // The earlier connects were ignored, so this limit has to leave time for A to send the
        // connect again.
        EXPECT_TRUE(Link.StepUntil([&] { return OnA->State == TRANSPORT_PEER_STATE_CONNECTED; }, 4000));
    }
    EXPECT_EQ(Blocks.Live(), 0);
}

TEST(Transport, HalfOpenConnectionsAreCappedPerSourceAddressAndInAll)
{
    FTransportBlockCounter Blocks;
    {
        FMemoryLink Link(8);
        Link.B->HalfOpenPerAddress = 2;
        Link.B->HalfOpenLimit = 3;
        // One connect datagram, sent as if from many ports of two machines.
        ASSERT_NE(Link.A->Connect(TransportAddress{Link.AddressB.sin_addr.s_addr, 40002}, 2, 0, 0), nullptr);
        Link.A->Flush();
        ASSERT_EQ(Link.WireA.Sent.size(), 1u);
        // The raw bytes are kept so that the same connect can be replayed from made-up addresses.
        const std::vector<uint8_t> Connect = Link.WireA.Sent[0].Bytes;
        Link.WireA.Sent.clear();
        // A's own attempt is given up, so that it does not resend and mix with the replayed
        // connects.
        Link.A->Peers[0].Reset(true);
        const auto From = [](uint32_t Host, uint16_t Port) {
            sockaddr_in Address = LoopbackAddress(Port);
            // Callers give Host in host byte order; the socket address holds it in network order,
            // as does the peer address compared below.
            Address.sin_addr.s_addr = htonl(Host);
            return Address;
        };
        const auto HalfOpenFrom = [&](uint32_t Host) {
            size_t Count = 0;
            // A peer counts as half-open while it has answered a connect but not yet seen the last
            // handshake step. Each comparison that holds adds 1.
            for (size_t I = 0; I < Link.B->PeerCount; ++I)
                Count += Link.B->Peers[I].State == TRANSPORT_PEER_STATE_ACKNOWLEDGING_CONNECT &&
                         Link.B->Peers[I].Address.Host == htonl(Host);
            return Count;
        };
        const auto Service = [&] {
            TransportEvent Event;
            while (Link.B->Service(&Event, 0, false, 0) > 0)
            {
            }
        };
        constexpr uint32_t Flooder = 0x7F000002;
        constexpr uint32_t Other = 0x7F000003;
        // Twenty source ports of one machine look like twenty separate connects. Two fit under the
        // cap per address and the other 18 are refused.
        for (uint16_t Port = 50000; Port < 50020; ++Port)
            Link.WireB.Deliver(Connect, From(Flooder, Port));
        Service();
        EXPECT_EQ(HalfOpenFrom(Flooder), 2u);
        EXPECT_EQ(Link.B->RefusedConnects, 18u);
        EXPECT_EQ(Link.B->LastRefusedAddress.Host, htonl(Flooder));

        // Another machine still gets in, up to the cap on all of them.
        Link.WireB.Deliver(Connect, From(Other, 50000));
        Link.WireB.Deliver(Connect, From(Other, 50001));
        Service();
        // Two half-open peers of the first machine and one of this one reach the limit of 3. The
        // second connect is refused although its own address has just one, which makes 18 + 1 = 19
        // refusals.
        EXPECT_EQ(HalfOpenFrom(Other), 1u);
        EXPECT_EQ(Link.B->RefusedConnects, 19u);

        // A connection that completes is no longer half-open: its slot no
        // longer counts against the caps.
        TransportPeer* OnA = nullptr;
        TransportPeer* OnB = nullptr;
        // Three places are still taken, and a normal handshake is half-open for a while too, so it
        // needs a fourth.
        Link.B->HalfOpenLimit = 4;
        ASSERT_TRUE(Link.Connect(OnA, OnB, 2));
        EXPECT_EQ(OnB->State, uint32_t(TRANSPORT_PEER_STATE_CONNECTED));
        constexpr uint32_t Third = 0x7F000004;
        // The completed connection gave its place back, so three are half-open. This connect takes
        // the fourth place and brings its address to its cap of 2.
        Link.WireB.Deliver(Connect, From(Other, 50002));
        Link.WireB.Deliver(Connect, From(Other, 50003)); // over the address's cap
        Link.WireB.Deliver(Connect, From(Third, 50000)); // over the cap on all
        Service();
        EXPECT_EQ(HalfOpenFrom(Other), 2u);
        EXPECT_EQ(HalfOpenFrom(Third), 0u);
        // A limit of 0 switches off the cap on all addresses together: four peers are half-open
        // already, and the next connect still gets in.
        Link.B->HalfOpenLimit = 0;
        Link.WireB.Deliver(Connect, From(Third, 50001));
        Service();
        EXPECT_EQ(HalfOpenFrom(Third), 1u);
        Link.DestroyEventPackets();
    }
    EXPECT_EQ(Blocks.Live(), 0);
}

TEST(Transport, ARepeatedConnectMakesNoSecondPeerAndAMismatchingVerifyMakesAZombie)
{
    FTransportBlockCounter Blocks;
    {
        FMemoryLink Link;
        TransportPeer* OnA = Link.A->Connect(TransportAddress{Link.AddressB.sin_addr.s_addr, 40002}, 2, 0, 0);
        Link.A->Flush();
        ASSERT_EQ(Link.WireA.Sent.size(), 1u);
        const std::vector<uint8_t> ConnectDatagram = Link.WireA.Sent[0].Bytes;
        Link.WireA.Sent.clear();
        // The same datagram arrives twice from the same address, as after a resend or a duplicate
        // on the wire. B must recognise the peer it has just made.
        Link.WireB.Deliver(ConnectDatagram, Link.AddressA);
        Link.WireB.Deliver(ConnectDatagram, Link.AddressA);
        TransportEvent Event;
        Link.B->Service(&Event, 0, false, 0);
        size_t Busy = 0;
        for (size_t I = 0; I < Link.B->PeerCount; ++I)
            Busy += !Link.B->Peers[I].IsFree();
        EXPECT_EQ(Busy, 1u);

        // A verify-connect whose throttle values differ: A's peer dies.
        ASSERT_FALSE(Link.WireB.Sent.empty());
        std::vector<uint8_t> Verify = Link.WireB.Sent.back().Bytes;
        Link.WireB.Sent.clear();
        // The verify-connect follows the acknowledgement of the connect.
        size_t Offset = TRANSPORT_HEADER_SIZE;
        // Walks the datagram command by command: the type is the first byte and the command's
        // length sits 4 bytes in, so adding the length leads to the next command.
        while (Verify[Offset] != TRANSPORT_COMMAND_VERIFY_CONNECT)
            Offset += TransportRead32(&Verify[Offset + 4]);
        // The field lies 28 bytes into the body, after the 12 bytes of the command header. The
        // changed value no longer matches what A asked for in its connect.
        TransportWrite32(&Verify[Offset + 12 + 28], 1234); // throttle interval
        Link.WireA.Deliver(Verify, Link.AddressB);
        // The zombie is reported at the dispatch that ends the same service.
        ASSERT_EQ(Link.A->Service(&Event, 0, false, 0), 1);
        EXPECT_EQ(Event.Type, uint32_t(TRANSPORT_EVENT_DISCONNECT));
        EXPECT_EQ(Event.Peer, OnA);
        EXPECT_TRUE(OnA->IsFree());
    }
    EXPECT_EQ(Blocks.Live(), 0);
}

TEST_F(TransportLink, UnsequencedGroupsMoveTheWindowAndRefuseRepeats)
{
    // Group 200 moves the window forward and is delivered, and its repeat is refused. Group 100
    // lies before the window's new start at 128, while 201 lies inside it and is new.
    const std::vector<std::pair<uint32_t, bool>> Groups = {{200, true}, {200, false}, {100, false}, {201, true}};
    for (const auto& [Group, Delivered] : Groups)
    {
        TransportCommand Command = DataCommand(TRANSPORT_COMMAND_SEND_UNSEQUENCED, 0, 0, 1);
        Command.UnsequencedGroup = Group;
        Link->EventsB.clear();
        DeliverToB({Command}, {{uint8_t(Group)}});
        EXPECT_EQ(ReceivedTexts(Link->EventsB).size(), Delivered ? 1u : 0u) << Group;
        // Frees the packets of this round, as clearing the event list at the top of the next one
        // would just forget them.
        Link->DestroyEventPackets();
    }
    EXPECT_EQ(OnB->IncomingUnsequencedGroup, 128u);
}

TEST_F(TransportLink, FragmentsInReverseOrderMakeOnePacketAndBadSeriesAreRefused)
{
    // Three fragments of a 10-byte packet, starting at reliable number 1.
    auto Fragment =
        [](uint32_t Number, uint32_t Count, uint32_t Total, uint32_t Offset, uint32_t Length, uint32_t Start = 1)
    {
        // Each fragment has a reliable number of its own, counted from the start of the series.
        // Fragment 2 of a series that starts at 1 is number 3, and here it carries the last 2 of
        // 10 bytes from offset 8.
        TransportCommand Command = DataCommand(TRANSPORT_COMMAND_SEND_FRAGMENT, 1, Start + Number, Length);
        Command.Fragment = {Start, Count, Number, Total, Offset};
        return Command;
    };
    DeliverToB({Fragment(2, 3, 10, 8, 2)}, {{8, 9}});
    DeliverToB({Fragment(1, 3, 10, 4, 4)}, {{4, 5, 6, 7}});
    EXPECT_TRUE(ReceivedTexts(Link->EventsB).empty());
    DeliverToB({Fragment(1, 3, 10, 4, 4)}, {{4, 5, 6, 7}}); // a duplicate changes nothing
    DeliverToB({Fragment(0, 3, 10, 0, 4)}, {{0, 1, 2, 3}});
    // The series is complete when fragment 0 fills the last gap, and it is delivered once, in
    // spite of the repeated fragment 1.
    ASSERT_EQ(ReceivedTexts(Link->EventsB).size(), 1u);
    // The length is given because the text starts with a zero byte, which would end a plain C
    // string. The escapes \10 and \11 are octal for 8 and 9.
    EXPECT_EQ(ReceivedTexts(Link->EventsB)[0], std::string("\0\1\2\3\4\5\6\7\10\11", 10));
    Link->DestroyEventPackets();

    // Hostile series: nothing is allocated for them and nothing is delivered.

    struct Case
    {
        const char* Name;
        TransportCommand Command;
    } Cases[] = {
        {"huge total", Fragment(0, 2, 0xFFFFFFFF, 0, 4, 10)},
        {"total over the cap", Fragment(0, 2, TRANSPORT_MAXIMUM_PACKET_SIZE + 1, 0, 4, 10)},
        {"huge count", Fragment(0, 0xFFFFFFFF, 100, 0, 4, 10)},
        {"more fragments than bytes", Fragment(0, 11, 10, 0, 4, 10)},
        {"no fragments", Fragment(0, 0, 10, 0, 4, 10)},
        {"number past the count", Fragment(5, 2, 10, 0, 4, 10)},
        {"offset past the total", Fragment(0, 2, 10, 10, 4, 10)},
        {"piece past the total", Fragment(0, 2, 10, 8, 4, 10)},
        {"start already delivered", Fragment(0, 2, 10, 0, 4, 1)},
    };
    // Most cases start at number 10, ahead of the numbers 1 to 3 already used, so they are judged
    // by their fields and not as repeats. "Piece past the total", for example, claims 4 bytes at
    // offset 8 of 10 and would end at 12.
    for (const Case& C : Cases)
    {
        DeliverToB({C.Command}, {{1, 2, 3, 4}});
        EXPECT_TRUE(ReceivedTexts(Link->EventsB).empty()) << C.Name;
        // Only the acknowledgements queued for the refused commands are new.
        size_t Held = 0;
        // All channels are searched, so a refused command that was queued on the wrong one would
        // be found as well.
        for (size_t Ch = 0; Ch < OnB->ChannelCount; ++Ch)
            Held += OnB->Channels[Ch].IncomingReliableCommands.Count();
        EXPECT_EQ(Held, 0u) << C.Name;
    }
    // A series that claims a huge total must not make B reserve that much: no block counted came
    // near the largest packet size.
    EXPECT_LT(Blocks.Largest(), size_t(TRANSPORT_MAXIMUM_PACKET_SIZE));
}

TEST_F(TransportLink, AFragmentSeriesCannotTakeTheNumberOfAPlainReliableCommand)
{
    const TransportCommand Plain = DataCommand(TRANSPORT_COMMAND_SEND_RELIABLE, 0, 3, 1);
    // Number 3 cannot be delivered while 1 and 2 are missing, so the command stays queued and
    // holds its number.
    DeliverToB({Plain}, {{42}});
    TransportCommand Fragment = DataCommand(TRANSPORT_COMMAND_SEND_FRAGMENT, 0, 3, 2);
    Fragment.Fragment = {3, 2, 0, 4, 0};
    DeliverToB({Fragment}, {{1, 2}});
    // The fragment claims to start a series at the same number 3. It neither joins nor replaces
    // the plain command, so one entry remains.
    EXPECT_EQ(OnB->Channels[0].IncomingReliableCommands.Count(), 1u);
}

TEST_F(TransportLink, AnUnreliablePacketWaitsForTheReliableOneBeforeIt)
{
    // The unreliable packet names reliable number 2, so it may not be delivered before that one.
    TransportCommand Unreliable = DataCommand(TRANSPORT_COMMAND_SEND_UNRELIABLE, 0, 2, 1);
    Unreliable.UnreliableSequenceNumber = 1;
    DeliverToB({Unreliable}, {{'u'}});
    EXPECT_TRUE(ReceivedTexts(Link->EventsB).empty());
    DeliverToB({DataCommand(TRANSPORT_COMMAND_SEND_RELIABLE, 0, 2, 1)}, {{'b'}});
    EXPECT_TRUE(ReceivedTexts(Link->EventsB).empty());
    DeliverToB({DataCommand(TRANSPORT_COMMAND_SEND_RELIABLE, 0, 1, 1)}, {{'a'}});
    // Number 1 closes the gap and frees the whole chain in a single pass: "a", then the waiting
    // "b", then "u", which needed "b".
    EXPECT_EQ(ReceivedTexts(Link->EventsB), (std::vector<std::string>{"a", "b", "u"}));
}

TEST_F(TransportLink, AcknowledgementsFromTheFutureAreIgnoredAndRepeatsOnlyTouchStatistics)
{
    // Quiet first: nothing in flight either way.
    ASSERT_TRUE(Link->StepUntil(
        [&]
        {
            return OnA->SentReliableCommands.IsEmpty() && OnB->SentReliableCommands.IsEmpty() &&
                   Link->WireA.Incoming.empty() && Link->WireB.Incoming.empty();
        }));
    OnA->Send(0, TextPacket("x", NET_PACKET_FLAG_RELIABLE));
    Link->A->Flush();
    // The datagram never reaches B, so the acknowledgements made by hand below are the only
    // answers A gets for it.
    Link->WireA.Sent.clear();
    const size_t InFlight = OnA->SentReliableCommands.Count();
    // New commands go to the end of the list, so the last entry is the packet just sent. The
    // packet check below rules out a command without data, such as a ping.
    const TransportOutgoingCommand* Sent =
        TransportListEntry<TransportOutgoingCommand>(OnA->SentReliableCommands.Back());
    ASSERT_NE(Sent->Packet, nullptr);
    TransportCommand Ack;
    Ack.Header.Command = TRANSPORT_COMMAND_ACKNOWLEDGE;
    Ack.Header.ChannelID = 0;
    // 12 bytes of command header and 8 bytes for the two fields set below.
    Ack.Header.CommandLength = 20;
    Ack.Acknowledge.ReceivedReliableSequenceNumber = Sent->ReliableSequenceNumber;
    // A packet cannot have been sent later than now, and a round trip worked out from such a time
    // would be meaningless. The command has to stay in flight.
    Ack.Acknowledge.ReceivedSentTime = Sent->SentTime + 100000; // later than now
    Link->WireA.Deliver(MakeDatagram(OnA->IncomingPeerID, OnA->Challenge, {Ack}, {}), Link->AddressB);
    TransportEvent Event;
    Link->A->Service(&Event, 0, false, 0);
    EXPECT_EQ(OnA->SentReliableCommands.Count(), InFlight);

    Ack.Acknowledge.ReceivedSentTime = Sent->SentTime;
    const std::vector<uint8_t> Good = MakeDatagram(OnA->IncomingPeerID, OnA->Challenge, {Ack}, {});
    Link->WireA.Deliver(Good, Link->AddressB);
    Link->A->Service(&Event, 0, false, 0);
    // With the true sent time the command is matched and leaves the list.
    EXPECT_EQ(OnA->SentReliableCommands.Count(), InFlight - 1);
    // The same bytes again find no command to remove, so the count stays where it is.
    Link->WireA.Deliver(Good, Link->AddressB);
    Link->A->Service(&Event, 0, false, 0);
    EXPECT_EQ(OnA->SentReliableCommands.Count(), InFlight - 1);
    // The repeat must not subtract the packet's size a second time: the counter is unsigned and
    // would wrap to a huge value.
    EXPECT_EQ(OnA->ReliableDataInTransit, 0u);
}

TEST_F(TransportLink, WithoutTimeOutChecksALongRunOfLossesLeavesResendsAtMostTheCapApart)
{
    ASSERT_EQ(OnA->Send(0, TextPacket("late", NET_PACKET_FLAG_RELIABLE)), 0);
    // Two simulated minutes in which every datagram A sends is lost: the
    // interval doubles into the cap and stays there.
    TransportEvent Event;
    // 1200 steps of 100 ms make 120 seconds on the simulated clock, without any real waiting.
    for (int I = 0; I < 1200; ++I)
    {
        Link->Clock.AdvanceMilliseconds(100);
        while (Link->A->Service(&Event, 0, false, 0) > 0)
            Link->EventsA.push_back(Event);
        // Throwing away what A has sent, before it is carried over, is the loss.
        Link->WireA.Sent.clear();
    }
    ASSERT_FALSE(OnA->SentReliableCommands.IsEmpty());
    for (TransportListNode* Node = OnA->SentReliableCommands.Begin(); Node != OnA->SentReliableCommands.End();
         Node = Node->Next)
        EXPECT_LE(TransportListEntry<TransportOutgoingCommand>(Node)->RoundTripTimeout,
                  TRANSPORT_MAXIMUM_RESEND_INTERVAL_MS);
    // With its time-out checks off, even this long silence must not end the connection.
    EXPECT_EQ(OnA->State, TRANSPORT_PEER_STATE_CONNECTED);

    // Once the wire carries again the packet arrives within one capped interval.
    int ElapsedMs = 0;
    // At worst the last resend was lost just before the wire recovered, so the wait may last one
    // full capped interval. The extra 200 ms cover the steps of the delivery itself.
    while (ReceivedTexts(Link->EventsB).empty() && ElapsedMs <= int(TRANSPORT_MAXIMUM_RESEND_INTERVAL_MS) + 200)
    {
        Link->Clock.AdvanceMilliseconds(10);
        ElapsedMs += 10;
        Link->Step();
    }
    EXPECT_EQ(ReceivedTexts(Link->EventsB), std::vector<std::string>{"late"});
    Link->DestroyEventPackets();
}

TEST_F(TransportLink, TheFirstAcknowledgementSetsTheRoundTripEstimateSoALostPacketComesBackSoon)
{
    // The handshake's acknowledgements measured a link of a few milliseconds:
    // the estimate holds that, not an average with the 500 ms default.
    EXPECT_TRUE(OnA->HasRoundTripSample);
    EXPECT_LT(OnA->RoundTripTime, 50u);
    // The estimate plus four times its variance is the span after which a packet counts as lost.
    // An average with the default of 500 ms would keep it far above this bound.
    EXPECT_LT(OnA->RoundTripTime + 4 * OnA->RoundTripTimeVariance, 200u);

    // A reliable packet whose first datagram is lost is resent after the
    // fitted time-out, well before the default's half second.
    ASSERT_EQ(OnA->Send(0, TextPacket("again", NET_PACKET_FLAG_RELIABLE)), 0);
    TransportEvent Event;
    // This pass puts the packet on the wire, and clearing the sent datagrams loses its first copy.
    while (Link->A->Service(&Event, 0, false, 0) > 0)
        Link->EventsA.push_back(Event);
    ASSERT_FALSE(Link->WireA.Sent.empty());
    Link->WireA.Sent.clear();
    const uint32_t Lost = TransportTimeGet();
    // The limit is much wider than the 200 ms checked next, so a resend at the slow default pace
    // is reported as too late and not as missing.
    ASSERT_TRUE(Link->StepUntil([&] { return !ReceivedTexts(Link->EventsB).empty(); }, 2000));
    EXPECT_LT(TransportTimeGet() - Lost, 200u);
    EXPECT_EQ(ReceivedTexts(Link->EventsB), std::vector<std::string>{"again"});

    // A reset peer starts over from the default.
    OnA->Reset(false);
    EXPECT_FALSE(OnA->HasRoundTripSample);
    EXPECT_EQ(OnA->RoundTripTime, TRANSPORT_PEER_DEFAULT_ROUND_TRIP_TIME);
    Link->DestroyEventPackets();
}

TEST_F(TransportLink, AThrottleOfZeroStillLetsOneUnreliablePacketInThirtyTwoThrough)
{
    OnA->PacketThrottle = 0;
    OnA->PacketThrottleLimit = 0;
    for (int I = 0; I < 64; ++I)
        OnA->Send(0, TextPacket("u", 0));
    Link->A->Flush();
    Link->Carry();
    Link->Step();
    // One in thirty-two of 64 packets makes 2. The trickle gets through even with the throttle
    // fully closed.
    EXPECT_EQ(ReceivedTexts(Link->EventsB).size(), 2u);
}

TEST(Transport, QueriesAndRepliesAreReportedAndOnlyTheLastOfADatagramCounts)
{
    FTransportBlockCounter Blocks;
    {
        FMemoryLink Link;
        auto Query = [](uint8_t Code, uint32_t Length)
        {
            TransportCommand Command;
            Command.Header.Command = Code;
            Command.Header.ChannelID = 0xFF;
            // A query's length is the 12-byte command header and its payload. Its channel 0xFF
            // names none of a peer's channels.
            Command.Header.CommandLength = 12 + Length;
            return Command;
        };
        TransportEvent Event;
        // The ID 0xFFFF stands for no peer, so the datagram is taken without a connection and its
        // challenge is 0.
        Link.WireB.Deliver(MakeDatagram(0xFFFF, 0, {Query(TRANSPORT_COMMAND_QUERY, 0)}, {}), Link.AddressA);
        ASSERT_EQ(Link.B->Service(&Event, 0, false, 0), 1);
        EXPECT_EQ(Event.Type, uint32_t(TRANSPORT_EVENT_QUERY));
        // An empty query comes without a packet, whereas the empty reply below comes with one of
        // length 0, which the receiver has to destroy.
        EXPECT_EQ(Event.Packet, nullptr);
        EXPECT_EQ(Event.Address.Port, 40001);

        Link.WireB.Deliver(MakeDatagram(0xFFFF, 0, {Query(TRANSPORT_COMMAND_QUERY_REPLY, 0)}, {}), Link.AddressA);
        ASSERT_EQ(Link.B->Service(&Event, 0, false, 0), 1);
        EXPECT_EQ(Event.Type, uint32_t(TRANSPORT_EVENT_QUERY_REPLY));
        ASSERT_NE(Event.Packet, nullptr);
        EXPECT_EQ(Event.Packet->DataLength, 0u);
        NetPacket::Destroy(Event.Packet);

        Link.WireB.Deliver(MakeDatagram(0xFFFF, 0,
                                        {Query(TRANSPORT_COMMAND_QUERY, 4), Query(TRANSPORT_COMMAND_QUERY, 4),
                                         Query(TRANSPORT_COMMAND_QUERY_REPLY, 3)},
                                        {{'H', 'G', 'F', 'E'}, {'a', 'b', 'c', 'd'}, {'x', 'y', 'z'}}),
                           Link.AddressA);
        // Three commands make a single event, that of the last one. The payloads of the two before
        // it must be released inside the transport, which the block count at the end confirms.
        ASSERT_EQ(Link.B->Service(&Event, 0, false, 0), 1);
        EXPECT_EQ(Event.Type, uint32_t(TRANSPORT_EVENT_QUERY_REPLY));
        EXPECT_EQ(TextOf(Event.Packet), "xyz");
        NetPacket::Destroy(Event.Packet);

        // A datagram without peer that starts with a ping is dropped whole.
        TransportCommand Ping;
        Ping.Header.Command = TRANSPORT_COMMAND_PING;
        Ping.Header.ChannelID = 0xFF;
        Ping.Header.CommandLength = 12;
        Link.WireB.Deliver(MakeDatagram(0xFFFF, 0, {Ping, Query(TRANSPORT_COMMAND_QUERY, 1)}, {{}, {'q'}}),
                           Link.AddressA);
        // The query after the ping would be valid alone, but the first command decides about the
        // whole datagram.
        EXPECT_EQ(Link.B->Service(&Event, 0, false, 0), 0);
    }
    EXPECT_EQ(Blocks.Live(), 0);
}

TEST_F(TransportLink, EveryCutOfAValidDatagramIsHandledWithoutLeaksAndMalformedOnesReportNothing)
{
    // A valid datagram of several commands for B: reliable data, a fragment
    // and a query.
    TransportCommand Fragment = DataCommand(TRANSPORT_COMMAND_SEND_FRAGMENT, 1, 7, 3);
    Fragment.Fragment = {7, 2, 0, 6, 0};
    TransportCommand Query;
    Query.Header.Command = TRANSPORT_COMMAND_QUERY;
    Query.Header.ChannelID = 0xFF;
    Query.Header.CommandLength = 14;
    // The query comes last on purpose: every shortened copy cuts into it or loses it, so only the
    // complete datagram may report it.
    const std::vector<uint8_t> Valid = MakeDatagram(
        OnB->IncomingPeerID, OnB->Challenge, {DataCommand(TRANSPORT_COMMAND_SEND_RELIABLE, 0, 1, 2), Fragment, Query},
        {{1, 2}, {3, 4, 5}, {6, 7}});
    // Runs from an empty datagram to the full one, so the cuts fall inside the datagram header,
    // the command headers and the payloads, and also exactly between commands.
    for (size_t Cut = 0; Cut <= Valid.size(); ++Cut)
    {
        Link->WireB.Deliver(std::vector<uint8_t>(Valid.begin(), Valid.begin() + std::ptrdiff_t(Cut)), Link->AddressA);
        TransportEvent Event;
        const int Result = Link->B->Service(&Event, 0, false, 0);
        EXPECT_GE(Result, 0) << Cut;
        if (Cut < Valid.size())
        {
            EXPECT_NE(Event.Type, uint32_t(TRANSPORT_EVENT_QUERY)) << Cut;
        }
        if (Event.Packet)
            NetPacket::Destroy(Event.Packet);
        // Empties the host before the next cut, so that a late event is not blamed on the wrong
        // length.
        while (Link->B->Service(&Event, 0, false, 0) > 0)
            if (Event.Packet)
                NetPacket::Destroy(Event.Packet);
    }

    // Command lengths that lie, from zero to past the end.
    for (const uint32_t Length : {0u, 1u, 11u, 0xFFFFFFFFu, 10000u})
    {
        std::vector<uint8_t> Bad = Valid;
        // The length field lies 4 bytes into the first command, right behind the datagram header.
        TransportWrite32(&Bad[TRANSPORT_HEADER_SIZE + 4], Length);
        Link->WireB.Deliver(Bad, Link->AddressA);
        TransportEvent Event;
        EXPECT_EQ(Link->B->Service(&Event, 0, false, 0), 0) << Length;
    }
    // Wrong challenge, wrong peer ID, a peer ID past the table.
    for (const auto& [Peer, Challenge] : std::vector<std::pair<uint16_t, uint32_t>>{
             {OnB->IncomingPeerID, OnB->Challenge + 1}, {uint16_t(OnB->IncomingPeerID + 1), OnB->Challenge}, {4000, 0}})
    {
        Link->WireB.Deliver(
            MakeDatagram(Peer, Challenge, {DataCommand(TRANSPORT_COMMAND_SEND_RELIABLE, 0, 50, 1)}, {{9}}),
            Link->AddressA);
        TransportEvent Event;
        EXPECT_EQ(Link->B->Service(&Event, 0, false, 0), 0);
    }
    Link->DestroyEventPackets();
}

TEST(Transport, TheBandwidthThrottleLeavesHostsWithoutConnectedPeersAlone)
{
    FMemoryLink Link;
    // The link is made but not connected. The two marker values differ from zero, so a throttle
    // pass that updated the epoch or reset the peers' totals would show.
    Link.A->BandwidthThrottleEpoch = 5;
    Link.A->Peers[0].OutgoingDataTotal = 77;
    Link.A->BandwidthThrottle();
    EXPECT_EQ(Link.A->BandwidthThrottleEpoch, 5u);
    EXPECT_EQ(Link.A->Peers[0].OutgoingDataTotal, 77u);
}

TEST(Transport, ServiceWithoutSocketOrDataAndATimeoutFailsTheWait)
{
    TransportHost* Host = TransportHost::Create(nullptr, 1, 0, 0, false, true, 0);
    ASSERT_NE(Host, nullptr);
    TransportSocketDestroy(Host->Socket);
    // The socket is closed already. Marking it invalid makes the host see that it has none, and
    // keeps its destruction from closing the old handle again.
    Host->Socket = winsock::INVALID_SOCKET;
    TransportEvent Event;
    // Without a time-out there is nothing to wait for, so the missing socket is no error. With 5
    // ms the host has to wait on the socket, and that fails.
    EXPECT_EQ(Host->Service(&Event, 0, false, 0), 0);
    EXPECT_EQ(Host->Service(&Event, 5, false, 0), -1);
    TransportHost::Destroy(Host);
}

// Open descriptors of this process, from its descriptor folder.
static size_t OpenDescriptorCount()
{
    // Stays 0 if the folder cannot be opened. The descriptor that opendir itself uses is counted
    // each time, so it cancels out when two counts are compared.
    size_t Count = 0;
    if (DIR* Folder = opendir("/proc/self/fd"))
    {
        // Skips the entries "." and "..", which are no descriptors.
        while (const dirent* Entry = readdir(Folder))
            Count += Entry->d_name[0] != '.';
        closedir(Folder);
    }
    return Count;
}

TEST(Transport, DestroyingAHostClosesTheSocketItOpenedWhicheverWayItSends)
{
    // Hosts whose peers' datagrams go through hooks still open a socket of
    // their own for LAN queries; a long-lived program makes and drops such
    // hosts, so not one descriptor may stay behind.
    const size_t Before = OpenDescriptorCount();
    // Forty hosts of each kind: a descriptor lost per host would raise the count by 40 for that
    // kind, far more than a stray one.
    for (const bool ExternalSocket : {true, false})
        for (int Round = 0; Round < 40; ++Round)
        {
            TransportHost* Host = TransportHost::Create(nullptr, 2, 0, 0, true, ExternalSocket, 1);
            ASSERT_NE(Host, nullptr);
            // Even the host with an external socket for its peers must have opened one here;
            // otherwise the test would prove nothing about closing it.
            EXPECT_NE(Host->Socket, winsock::INVALID_SOCKET);
            TransportHost::Destroy(Host);
        }
    EXPECT_EQ(OpenDescriptorCount(), Before);
}

TEST(Transport, DataThatOvertakesTheLastHandshakeStepIsNotAcknowledgedSoItIsSentAgain)
{
    FTransportBlockCounter Blocks;
    {
        FMemoryLink Link;
        Link.A->Connect(TransportAddress{Link.AddressB.sin_addr.s_addr, 40002}, 2, 0, 0);
        Link.A->Flush();
        Link.Carry();
        TransportEvent Event;
        // B answers the connect, but the answer is not carried back, so A cannot send the last
        // handshake step. B's peer stays in the state searched for below.
        Link.B->Service(&Event, 0, false, 0);
        TransportPeer* OnB = nullptr;
        for (size_t I = 0; I < Link.B->PeerCount; ++I)
            if (Link.B->Peers[I].State == TRANSPORT_PEER_STATE_ACKNOWLEDGING_CONNECT)
                OnB = &Link.B->Peers[I];
        ASSERT_NE(OnB, nullptr);
        Link.WireB.Sent.clear();
        // Stands for data that overtook that last step: a correct reliable command, number 1, from
        // the right address with the right challenge.
        Link.WireB.Deliver(MakeDatagram(OnB->IncomingPeerID, OnB->Challenge,
                                        {DataCommand(TRANSPORT_COMMAND_SEND_RELIABLE, 0, 1, 1)}, {{'d'}}),
                           Link.AddressA);
        Link.B->Service(&Event, 0, false, 0);
        // B neither keeps the data nor acknowledges it. An acknowledgement without the data would
        // make the sender forget the packet, and it would be lost for good.
        EXPECT_TRUE(OnB->Acknowledgements.IsEmpty());
        EXPECT_EQ(OnB->Channels[0].IncomingReliableCommands.Count(), 0u);
    }
    EXPECT_EQ(Blocks.Live(), 0);
}
