// Batched datagram sends and receives: every datagram arrives, in order,
// from the right sender, however the batches are cut (whole, partial or one
// by one), and the receive ring reports an empty socket and carries on.

#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

using namespace winsock;

namespace
{
struct FSocket
{
    SOCKET Handle = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    uint16_t Port = 0;
    FSocket()
    {
        // The zeroed port lets the system choose a free one, which getsockname reads back. Port
        // stays 0 when bind fails, and the first test checks for that.
        sockaddr_in Local{};
        Local.sin_family = AF_INET;
        Local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (winsock::bind(Handle, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) == 0)
        {
            int Length = sizeof(Local);
            winsock::getsockname(Handle, reinterpret_cast<sockaddr*>(&Local), &Length);
            Port = ntohs(Local.sin_port);
        }
        // Asks for a receive buffer of 1 MiB, because the tests send everything before they read:
        // in the first test 75 datagrams are sent to Receiver before the ring takes one.
        int Size = 1 << 20;
        winsock::setsockopt(Handle, SOL_SOCKET, SO_RCVBUF, &Size, sizeof(Size));
    }
    ~FSocket() { winsock::closesocket(Handle); }
    sockaddr_in Address() const
    {
        sockaddr_in To{};
        To.sin_family = AF_INET;
        To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        To.sin_port = htons(Port);
        return To;
    }
};

// Holds a batch limit for one scope. The destructor sets it back to 0, so an ASSERT that leaves
// the test early does not carry the limit into later tests.
struct FBatchLimit
{
    explicit FBatchLimit(int Limit) { SetDatagramBatchLimit(Limit); }
    ~FBatchLimit() { SetDatagramBatchLimit(0); }
};

bool WaitReadable(SOCKET Handle)
{
    fd_set Read;
    FD_ZERO(&Read);
    FD_SET(Handle, &Read);
    timeval Wait{5, 0};
    // select wants one more than the highest descriptor. It returns 1 when the socket can be read
    // and 0 when five seconds pass without data.
    return winsock::select(Handle + 1, &Read, nullptr, nullptr, &Wait) == 1;
}

// Sends Items through SendDatagrams, resuming after each partial batch; the
// largest batch one call took.
int SendAll(SOCKET Handle, const std::vector<OutgoingDatagram>& Items)
{
    int Largest = 0;
    size_t Done = 0;
    while (Done < Items.size())
    {
        const int Sent = SendDatagrams(Handle, Items.data() + Done, uint32_t(Items.size() - Done));
        EXPECT_GT(Sent, 0) << "error " << WSAGetLastError();
        // A call that sends nothing would be repeated for ever, so the loop ends once the failure
        // is recorded.
        if (Sent <= 0)
            break;
        Largest = std::max(Largest, Sent);
        Done += size_t(Sent);
    }
    return Largest;
}

struct FReceived
{
    uint16_t FromPort = 0;
    uint32_t Sequence = 0;
    uint32_t Length = 0;
};

// Reads through the ring until Count datagrams came (or 5 s of silence).
std::vector<FReceived> ReceiveAll(DatagramReceiveRing& Ring, SOCKET Handle, size_t Count)
{
    std::vector<FReceived> Out;
    // Longer than the longest datagram of the first test, 1021 bytes, so none of those may be
    // reported as truncated.
    uint8_t Buffer[1100];
    while (Out.size() < Count)
    {
        sockaddr_in From{};
        bool Truncated = false;
        const int Length = Ring.Receive(Handle, Buffer, sizeof(Buffer), From, Truncated);
        // An empty socket is expected here, not a failure: the loop waits for data and tries
        // again. After five silent seconds it returns what it has, so callers have to check the
        // size of the list.
        if (Length == SOCKET_ERROR)
        {
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            if (!WaitReadable(Handle))
                break;
            continue;
        }
        EXPECT_FALSE(Truncated);
        FReceived Item;
        Item.FromPort = ntohs(From.sin_port);
        Item.Length = uint32_t(Length);
        // The first test stores the sequence number in the first four bytes, in host byte order at
        // both ends.
        std::memcpy(&Item.Sequence, Buffer, sizeof(Item.Sequence));
        Out.push_back(Item);
    }
    return Out;
}
} // namespace

TEST(DatagramBatch, EveryDatagramArrivesInOrderWithItsSenderHoweverTheBatchesAreCut)
{
    // 0: whole batches; 3: the system takes part of each batch; -1: no
    // batched calls at all.
    for (const int Limit : {0, 3, -1})
    {
        SCOPED_TRACE(Limit);
        FBatchLimit Guard(Limit);
        // New sockets for each limit, so a datagram left over from one pass cannot turn up in the
        // next.
        FSocket First;
        FSocket Second;
        FSocket Receiver;
        FSocket Other;
        ASSERT_TRUE(First.Port && Second.Port && Receiver.Port && Other.Port);

        // 45 datagrams each (more than the ring holds), lengths 4..1021;
        // every third of First's goes to Other, the rest to Receiver.
        constexpr uint32_t PerSender = 45;
        // The outgoing items hold plain pointers into these buffers, so the payloads have to live
        // until the sends are done. They are also used later to check the received lengths.
        std::vector<std::vector<uint8_t>> Payloads;
        Payloads.reserve(2 * PerSender);
        std::vector<OutgoingDatagram> FirstItems;
        std::vector<OutgoingDatagram> SecondItems;
        for (uint32_t Sequence = 0; Sequence < 2 * PerSender; ++Sequence)
        {
            // Sequence 10 gives 4 + 970 = 974 bytes; Sequence 11 gives 4 + 1067 % 1018 = 53. The
            // smallest is 4, just enough for the number copied in below.
            Payloads.emplace_back(4 + (Sequence * 97) % 1018, uint8_t(Sequence));
            std::memcpy(Payloads.back().data(), &Sequence, sizeof(Sequence));
            OutgoingDatagram Item;
            Item.Data = reinterpret_cast<const char*>(Payloads.back().data());
            Item.Length = uint32_t(Payloads.back().size());
            const bool FromFirst = Sequence < PerSender;
            // Sequences 2, 5 and so on up to 44 go to Other, 15 of First's 45. The destination
            // thus changes within a batch, and each datagram has to keep its own address.
            Item.To = FromFirst && Sequence % 3 == 2 ? Other.Address() : Receiver.Address();
            (FromFirst ? FirstItems : SecondItems).push_back(Item);
        }
        const int Largest = SendAll(First.Handle, FirstItems);
        SendAll(Second.Handle, SecondItems);
        if (Limit != 0)
        {
            // With limit 3 the largest batch must be exactly 3, and with -1 each call must send a
            // single datagram. For 0 no size is asserted.
            EXPECT_EQ(Largest, Limit > 0 ? Limit : 1);
        }

        // Each receiving socket gets a ring of its own, because a ring can read ahead and what it
        // holds belongs to the socket it was read from.
        DatagramReceiveRing Ring;
        // 45 - 15 + 45 = 75 datagrams are due here: 30 from First and all 45 from Second.
        const std::vector<FReceived> Got = ReceiveAll(Ring, Receiver.Handle, PerSender - PerSender / 3 + PerSender);
        ASSERT_EQ(Got.size(), PerSender - PerSender / 3 + PerSender);
        // Holds the next expected sequence number for each sender's port: First counts from 0,
        // Second from 45. Order is checked per sender only, so datagrams of the two may
        // interleave.
        std::map<uint16_t, uint32_t> Next{{First.Port, 0}, {Second.Port, PerSender}};
        for (const FReceived& Item : Got)
        {
            ASSERT_TRUE(Next.count(Item.FromPort)) << Item.FromPort;
            uint32_t& Expected = Next[Item.FromPort];
            // After sequence 1 Expected is 2, which went to Other, so it moves on to 3. One step
            // is enough, since the number after a skipped one is a multiple of 3.
            if (Item.FromPort == First.Port && Expected % 3 == 2)
                ++Expected; // that one went to Other
            EXPECT_EQ(Item.Sequence, Expected);
            EXPECT_EQ(Item.Length, Payloads[Item.Sequence].size());
            ++Expected;
        }

        DatagramReceiveRing OtherRing;
        const std::vector<FReceived> OtherGot = ReceiveAll(OtherRing, Other.Handle, PerSender / 3);
        ASSERT_EQ(OtherGot.size(), PerSender / 3);
        for (size_t Index = 0; Index < OtherGot.size(); ++Index)
        {
            EXPECT_EQ(OtherGot[Index].FromPort, First.Port);
            EXPECT_EQ(OtherGot[Index].Sequence, 3 * Index + 2);
        }

        // Drained: the ring says so, and later datagrams still come through.
        uint8_t Buffer[8];
        sockaddr_in From{};
        bool Truncated = false;
        EXPECT_EQ(Ring.Receive(Receiver.Handle, Buffer, sizeof(Buffer), From, Truncated), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        EXPECT_EQ(Ring.Pending(), 0u);
        // The front item carries sequence 45 once more, so the late datagram is checked against
        // PerSender.
        SendAll(Second.Handle, {SecondItems.front()});
        const std::vector<FReceived> Late = ReceiveAll(Ring, Receiver.Handle, 1);
        ASSERT_EQ(Late.size(), 1u);
        EXPECT_EQ(Late[0].Sequence, PerSender);
        EXPECT_EQ(Late[0].FromPort, Second.Port);
    }
}

TEST(DatagramBatch, ARefusedDatagramEndsTheBatchAndTheRestResumesAfterIt)
{
    FSocket Sender;
    FSocket Receiver;
    SetLoopbackOnly(true);
    const char Text[] = "abc";
    OutgoingDatagram Items[3];
    for (OutgoingDatagram& Item : Items)
    {
        Item.Data = Text;
        Item.Length = 3;
        Item.To = Receiver.Address();
    }
    Items[1].To.sin_addr.s_addr = htonl(0x0A000001); // 10.0.0.1: refused in this mode
    // The batch ends in front of the refused item and returns 1, the number sent before it. The
    // error itself shows only when a batch starts with that item, as in the next call. The item is
    // not skipped for the caller, who has to step past it.
    EXPECT_EQ(SendDatagrams(Sender.Handle, Items, 3), 1);
    EXPECT_EQ(SendDatagrams(Sender.Handle, Items + 1, 2), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
    EXPECT_EQ(SendDatagrams(Sender.Handle, Items + 2, 1), 1);
    SetLoopbackOnly(false);
    // A count of zero is an error, not a successful send of nothing.
    EXPECT_EQ(SendDatagrams(Sender.Handle, Items, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    DatagramReceiveRing Ring;
    // Items 0 and 2 arrive; the refused one in the middle was never sent.
    EXPECT_EQ(ReceiveAll(Ring, Receiver.Handle, 2).size(), 2u);
}

TEST(DatagramBatch, TheRingFlagsADatagramLargerThanTheCallersBufferAndKeepsTheNext)
{
    FSocket Sender;
    FSocket Receiver;
    std::vector<char> Large(3000, 'x');
    const char Small[] = "0123";
    OutgoingDatagram Items[3];
    Items[0] = OutgoingDatagram{Large.data(), 3000, Receiver.Address()};
    Items[1] = OutgoingDatagram{Large.data(), 1500, Receiver.Address()};
    Items[2] = OutgoingDatagram{Small, 4, Receiver.Address()};
    ASSERT_EQ(SendDatagrams(Sender.Handle, Items, 3), 3);
    ASSERT_TRUE(WaitReadable(Receiver.Handle));

    DatagramReceiveRing Ring;
    uint8_t Buffer[1021];
    sockaddr_in From{};
    // Results in the order of sending. A datagram that does not fit reports the size of the
    // caller's buffer, 1021, with the flag set. Its remainder is dropped, so the next call returns
    // the next datagram and not the rest of this one.
    const struct
    {
        int Length;
        bool Truncated;
    } Expected[] = {{1021, true}, {1021, true}, {4, false}};
    for (const auto& Case : Expected)
    {
        bool Truncated = false;
        int Length = Ring.Receive(Receiver.Handle, Buffer, sizeof(Buffer), From, Truncated);
        // The wait above only promised the first datagram, so a later one may need another wait.
        // The 50 tries bound the loop if the socket keeps reporting data that does not arrive.
        for (int Tries = 0; Length == SOCKET_ERROR && Tries < 50 && WaitReadable(Receiver.Handle); ++Tries)
            Length = Ring.Receive(Receiver.Handle, Buffer, sizeof(Buffer), From, Truncated);
        EXPECT_EQ(Length, Case.Length);
        EXPECT_EQ(Truncated, Case.Truncated);
        EXPECT_EQ(ntohs(From.sin_port), Sender.Port);
    }
    EXPECT_EQ(std::memcmp(Buffer, Small, 4), 0);
}
