// The shared socket: the socket router hands the game's framed datagrams to
// the network thread and secure-association packets to the associations,
// whatever the low byte of a game datagram's length.

#include "NetTestSupport.h"

#include "net/NetworkThread.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "online_service/bdSocket/bdSocketRouter.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace
{
// A socket whose received datagrams are scripted.
class FScriptedSocket final : public bdSocket
{
public:
    std::deque<std::pair<bdAddr, std::vector<uint8_t>>> Incoming;
    int32_t receiveFrom(bdAddr& Source, void* Buffer, uint32_t Size) override
    {
        if (Incoming.empty())
            return BD_SOCKET_WOULD_BLOCK;
        auto [From, Bytes] = std::move(Incoming.front());
        Incoming.pop_front();
        Source = From;
        const uint32_t Length = uint32_t(Bytes.size()) < Size ? uint32_t(Bytes.size()) : Size;
        std::memcpy(Buffer, Bytes.data(), Length);
        return int32_t(Length);
    }
    int32_t sendTo(const bdAddr&, const void*, uint32_t Length) override { return int32_t(Length); }
};

std::vector<std::string> AssociationLines;
void CaptureAssociationLines(bdLogType, const char*, const char* Area, const char* Text)
{
    if (std::string(Area) == "bdSocket/dtls")
        AssociationLines.emplace_back(Text);
}

// A game datagram whose first part is N bytes of the given type.
std::vector<uint8_t> GameDatagram(uint32_t FirstPart, uint8_t Type)
{
    std::vector<uint8_t> Bytes(FirstPart + 2, 0);
    Bytes[0] = uint8_t(FirstPart);
    Bytes[1] = uint8_t(FirstPart >> 8);
    Bytes[2] = Type;
    if (Type == NET_DATAGRAM_CONTROL_TYPE && FirstPart >= 3)
        Bytes[4] = 1; // a heartbeat request of kind 1
    return Bytes;
}

std::vector<uint8_t> AssociationPacket(uint8_t Type, uint32_t Size)
{
    std::vector<uint8_t> Bytes(Size, 0x33);
    Bytes[0] = Type;
    Bytes[1] = 2;
    if (Type == 6)
    {
        Bytes[14] = 8; // 8 protected bytes
        Bytes[15] = 0;
    }
    return Bytes;
}

class RouterRouting : public ::testing::Test
{
protected:
    FScriptedSocket Socket;
    bdSecurityKeyMap KeyMap;
    bdSocketRouter* Router = nullptr;
    TWorkerThread<NetworkThread> Thread;
    const bdAddr GamePeer{bdInetAddr(0x7F000001u), 9001};
    const bdAddr Stranger{bdInetAddr(0x7F000001u), 9002};

    void SetUp() override
    {
        AssociationLines.clear();
        bdSetLogSink(&CaptureAssociationLines);
        Router = new bdSocketRouter(&Socket, &KeyMap, nullptr, bdArray<bdAddr>());
        Router->addPacketInterceptor(&Thread.GetRouterHook());
    }
    void TearDown() override
    {
        delete Router;
        bdSetLogSink(nullptr);
    }
    // Runs one datagram through the router; the queue counts it added and
    // whether an association saw it.
    std::pair<uint32_t, bool> Route(const bdAddr& From, const std::vector<uint8_t>& Bytes)
    {
        const uint32_t Before = QueuedTotal();
        const uint64_t Handed = Router->getAssociationDatagramCount();
        Socket.Incoming.emplace_back(From, Bytes);
        uint8_t Buffer[bdSocket::MaxDatagramSize];
        bdReference<bdAddrHandle> Handle;
        EXPECT_LT(Router->receiveFrom(Handle, Buffer, sizeof(Buffer)), 0);
        const uint32_t Added = QueuedTotal() - Before;
        Thread.DrainReceiveQueues();
        while (Thread.GetQueueCount(NET_DATAGRAM_CONTROL_TYPE))
            Thread.ControlPass();
        return {Added, Router->getAssociationDatagramCount() > Handed};
    }
    uint32_t QueuedTotal()
    {
        return Thread.GetQueueCount(0) + Thread.GetQueueCount(1) + Thread.GetQueueCount(2) + Thread.GetQueueCount(3);
    }
};
} // namespace

TEST_F(RouterRouting, GameDatagramsOfEveryBoundaryLengthReachTheGame)
{
    // The game peer becomes known by a datagram with a high first byte.
    EXPECT_EQ(Route(GamePeer, GameDatagram(19, NET_DATAGRAM_GAME)).first, 1u);

    struct Case
    {
        uint32_t FirstPart;
        uint8_t Type;
    } Cases[] = {{3, NET_DATAGRAM_CONTROL_TYPE}, {4, NET_DATAGRAM_CONTROL_TYPE}, {3, NET_DATAGRAM_GAME},
                 {8, NET_DATAGRAM_GAME},         {256, NET_DATAGRAM_GAME},       {257, NET_DATAGRAM_TRANSPORT},
                 {262, NET_DATAGRAM_GAME},       {264, NET_DATAGRAM_GAME},       {512, NET_DATAGRAM_GAME},
                 {513, NET_DATAGRAM_GAME},       {518, NET_DATAGRAM_GAME},       {520, NET_DATAGRAM_TRANSPORT},
                 {768, NET_DATAGRAM_GAME},       {1022, NET_DATAGRAM_GAME}};
    for (const Case& C : Cases)
    {
        const auto [Queued, Association] = Route(GamePeer, GameDatagram(C.FirstPart, C.Type));
        EXPECT_EQ(Queued, 1u) << C.FirstPart;
        EXPECT_FALSE(Association) << C.FirstPart;
        // From a source the game has not met, only the one length whose bytes
        // can also read as a secure-association data packet goes astray.
        if (C.FirstPart != 518)
        {
            const auto [StrangerQueued, StrangerAssociation] = Route(Stranger, GameDatagram(C.FirstPart, C.Type));
            EXPECT_EQ(StrangerQueued, 1u) << C.FirstPart;
            EXPECT_FALSE(StrangerAssociation) << C.FirstPart;
        }
    }
    // A voice datagram: a first part of 1 byte and the voice behind it.
    std::vector<uint8_t> Voice = {1, 0, NET_DATAGRAM_VOICE, 5, 5, 5};
    EXPECT_EQ(Route(Stranger, Voice).first, 1u);
}

TEST_F(RouterRouting, SecureAssociationPacketsNeverReachTheGame)
{
    Route(GamePeer, GameDatagram(19, NET_DATAGRAM_GAME));
    struct Case
    {
        uint8_t Type;
        uint32_t Size;
    } Cases[] = {{1, 8}, {2, 30}, {3, 169}, {4, 106}, {5, 7}, {5, 6}, {6, 16}, {6, 24}, {6, 400}};
    for (const Case& C : Cases)
        for (const bdAddr& From : {GamePeer, Stranger})
        {
            const auto [Queued, Association] = Route(From, AssociationPacket(C.Type, C.Size));
            EXPECT_EQ(Queued, 0u) << int(C.Type) << "/" << C.Size;
            EXPECT_TRUE(Association) << int(C.Type) << "/" << C.Size;
        }
    // Datagrams of no kind with a low first byte are nobody's.
    const auto [Queued, Association] = Route(Stranger, {8, 9, 9, 9});
    EXPECT_EQ(Queued, 0u);
    EXPECT_TRUE(Association);
    EXPECT_EQ(Router->getAssociationCount(), 0u);
}
