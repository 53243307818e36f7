// The packet transport's bytes: command sizes, field order and byte order,
// and how packets are split into commands.

#include "NetTestSupport.h"

#include "net/transport/TransportHost.h"

#include <gtest/gtest.h>

#include <vector>

// Each index of the table is a command code, and the value is the fixed part of that command,
// counting the 12-byte command header. So 12 means a header with no fields of its own, and 0 at
// code 0 means there is no such command.
TEST(TransportWire, CommandSizesFollowTheirCodes)
{
    // The table has 14 entries. The loop runs to TRANSPORT_COMMAND_COUNT, so a new command needs
    // an entry here or the loop reads past the array.
    const uint32_t Expected[] = {0, 20, 52, 52, 12, 12, 12, 16, 32, 20, 24, 16, 12, 12};
    for (uint8_t Code = 0; Code < TRANSPORT_COMMAND_COUNT; ++Code)
        EXPECT_EQ(TransportCommandSize(Code), Expected[Code]) << int(Code);
    // 14 is the first code past the table and 255 the largest a byte can hold. Both give 0, so a
    // caller can tell an unknown code by its size.
    EXPECT_EQ(TransportCommandSize(14), 0u);
    EXPECT_EQ(TransportCommandSize(255), 0u);
}

TEST(TransportWire, ConnectCommandIsBigEndianFieldByField)
{
    TransportCommand Command;
    Command.Header.Command = TRANSPORT_COMMAND_CONNECT;
    Command.Header.ChannelID = 0xFF;
    Command.Header.Flags = TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE;
    Command.Header.CommandLength = 52;
    Command.Header.ReliableSequenceNumber = 0x01020304;
    Command.Connect.OutgoingPeerID = 0x0A0B;
    Command.Connect.MTU = 1021;
    Command.Connect.WindowSize = 32768;
    Command.Connect.ChannelCount = 4;
    Command.Connect.ThrottleDeceleration = 0x11223344;
    uint8_t Bytes[52] = {};
    TransportEncodeCommand(Command, Bytes);
    const std::vector<uint8_t> Head(Bytes, Bytes + 20);
    // The first 12 bytes are the header: code, channel, flags, a zero byte, then length and
    // sequence number in four bytes each. The fields follow high byte first: 1021 is 0x03FD and
    // gives 03 FD, 32768 is 0x8000 and gives 00 00 80 00.
    EXPECT_EQ(Head,
              (std::vector<uint8_t>{2, 0xFF, 1, 0, 0, 0, 0, 52, 1, 2, 3, 4, 0x0A, 0x0B, 0x03, 0xFD, 0, 0, 0x80, 0}));
    // This field takes the last four of the 52 bytes, 48 to 51. Its first and last byte are enough
    // to show the order and that no field before it has shifted.
    EXPECT_EQ(Bytes[48], 0x11);
    EXPECT_EQ(Bytes[51], 0x44);

    TransportCommand Back;
    TransportDecodeCommandHeader(Bytes, Back.Header);
    TransportDecodeCommandFields(Bytes, Back);
    EXPECT_EQ(Back.Header.ReliableSequenceNumber, 0x01020304u);
    EXPECT_EQ(Back.Connect.OutgoingPeerID, 0x0A0B);
    EXPECT_EQ(Back.Connect.MTU, 1021);
    EXPECT_EQ(Back.Connect.ChannelCount, 4u);
    EXPECT_EQ(Back.Connect.ThrottleDeceleration, 0x11223344u);
}

TEST(TransportWire, HeaderCarriesTheChallengeAsStored)
{
    TransportProtocolHeader Header;
    Header.PeerID = 3;
    Header.CommandCount = 2;
    Header.SentTime = 0xA0B0C0D0;
    Header.Challenge = 0x04030201;
    uint8_t Bytes[12];
    TransportEncodeHeader(Header, Bytes);
    // The challenge is not swapped like its neighbours: on a little-endian machine 0x04030201 lies
    // in memory as 1, 2, 3, 4 and goes out that way, while SentTime goes out high byte first.
    EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 12),
              (std::vector<uint8_t>{0, 3, 0, 2, 0xA0, 0xB0, 0xC0, 0xD0, 1, 2, 3, 4}));
    TransportProtocolHeader Back;
    TransportDecodeHeader(Bytes, Back);
    EXPECT_EQ(Back.Challenge, 0x04030201u);
    EXPECT_EQ(Back.SentTime, 0xA0B0C0D0u);
}

namespace
{
// The commands of one captured datagram (no prefix).
std::vector<TransportCommand> CommandsOf(const std::vector<uint8_t>& Datagram)
{
    std::vector<TransportCommand> Result;
    size_t Offset = TRANSPORT_HEADER_SIZE;
    // CommandLength covers the data behind the fields too, so adding it lands on the next command.
    // The walk needs whole commands with a length above zero; a zero length would keep it in place
    // for good.
    while (Offset + TRANSPORT_COMMAND_HEADER_SIZE <= Datagram.size())
    {
        TransportCommand Command;
        TransportDecodeCommandHeader(Datagram.data() + Offset, Command.Header);
        TransportDecodeCommandFields(Datagram.data() + Offset, Command);
        Result.push_back(Command);
        Offset += Command.Header.CommandLength;
    }
    return Result;
}
} // namespace

TEST(TransportWire, PacketsLargerThanAFragmentAreSplitAndAFullFragmentFillsTheMtu)
{
    // Declared outside the inner block so that the link and its packets are gone before the count
    // of live blocks is checked at the end.
    FTransportBlockCounter Blocks;
    {
        FMemoryLink Link;
        TransportPeer* OnA = nullptr;
        TransportPeer* OnB = nullptr;
        ASSERT_TRUE(Link.Connect(OnA, OnB));
        // The 45 bytes are 1 for the prefix, 12 for the datagram header and 32 for the fragment
        // command. With an MTU of 1021 this leaves 976 bytes of data.
        const uint32_t Fragment = OnA->MTU - 45;
        ASSERT_EQ(Fragment, 976u);

        struct Case
        {
            // An empty Pieces list stands for a packet sent whole. 976 bytes still fit one
            // command, 977 become 976 and 1, and 2928 become three full pieces with no empty
            // fourth.
            uint32_t Length;
            std::vector<uint32_t> Pieces;
        } Cases[] = {{Fragment, {}}, {Fragment + 1, {Fragment, 1}}, {3 * Fragment, {Fragment, Fragment, Fragment}}};
        for (const Case& C : Cases)
        {
            Link.WireA.Sent.clear();
            std::vector<uint8_t> Data(C.Length);
            // The pattern repeats every 256 bytes and 976 is no multiple of that, so fragments
            // joined in the wrong order would not compare equal.
            for (uint32_t I = 0; I < C.Length; ++I)
                Data[I] = uint8_t(I * 7);
            ASSERT_EQ(OnA->Send(1, NetPacket::Create(Data.data(), C.Length, NET_PACKET_FLAG_RELIABLE)), 0);
            // Flush puts the datagrams on the wire, where they can be inspected before Carry hands
            // them to the other side.
            Link.A->Flush();
            std::vector<uint32_t> Pieces;
            bool Whole = false;
            for (const FMemoryWire::Datagram& D : Link.WireA.Sent)
            {
                // Counted as the sender counts it (prefix byte included).
                EXPECT_LE(D.Bytes.size() + 1, size_t(OnA->MTU));
                for (const TransportCommand& Command : CommandsOf(D.Bytes))
                {
                    if (Command.Header.Command == TRANSPORT_COMMAND_SEND_FRAGMENT)
                    {
                        Pieces.push_back(Command.Header.CommandLength - 32);
                        EXPECT_EQ(Command.Fragment.TotalLength, C.Length);
                        if (Command.Header.CommandLength - 32 == Fragment)
                        {
                            EXPECT_EQ(D.Bytes.size() + 1, size_t(OnA->MTU));
                        }
                    }
                    Whole = Whole || Command.Header.Command == TRANSPORT_COMMAND_SEND_RELIABLE;
                }
            }
            EXPECT_EQ(Pieces, C.Pieces) << C.Length;
            EXPECT_EQ(Whole, C.Pieces.empty());
            // The peer gets the packet back whole.
            Link.Carry();
            ASSERT_TRUE(Link.StepUntil([&] { return !Link.EventsB.empty(); }));
            ASSERT_EQ(Link.EventsB[0].Type, uint32_t(TRANSPORT_EVENT_RECEIVE));
            ASSERT_EQ(Link.EventsB[0].Packet->DataLength, C.Length);
            EXPECT_EQ(std::vector<uint8_t>(Link.EventsB[0].Packet->Data(), Link.EventsB[0].Packet->Data() + C.Length),
                      Data);
            // The next case reads EventsB[0] again, and the block count at the end must reach
            // zero, so the received packets have to go here.
            Link.DestroyEventPackets();
        }
    }
    EXPECT_EQ(Blocks.Live(), 0);
}
