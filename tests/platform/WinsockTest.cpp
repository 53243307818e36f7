// The socket stand-in: Windows error codes, truncated datagrams, ICMP
// resets on receive, and the loopback-only test mode.

#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace winsock;

namespace
{
// Owns one datagram socket and closes it at the end of the scope. A test that closes Handle itself
// must put another socket in its place, or the destructor closes the same handle twice.
struct FSocket
{
    SOCKET Handle = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ~FSocket() { winsock::closesocket(Handle); }
    // Returns the bound port in host order, or 0 on failure. With Port 0 the system picks a free
    // one, which getsockname then reads back, so the tests need no fixed port numbers.
    uint16_t Bind(uint16_t Port = 0)
    {
        sockaddr_in Local{};
        Local.sin_family = AF_INET;
        Local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Local.sin_port = htons(Port);
        if (winsock::bind(Handle, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) != 0)
            return 0;
        int Length = sizeof(Local);
        winsock::getsockname(Handle, reinterpret_cast<sockaddr*>(&Local), &Length);
        return ntohs(Local.sin_port);
    }
};

// Takes the address and port in host order and converts both to network order.
sockaddr_in To(uint32_t HostOrder, uint16_t Port)
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(HostOrder);
    Address.sin_port = htons(Port);
    return Address;
}
} // namespace

TEST(Winsock, ErrorsAreWindowsCodesAndTruncatedDatagramsAreFlagged)
{
    FSocket A;
    FSocket B;
    const uint16_t Port = A.Bind();
    ASSERT_NE(Port, 0);
    // A holds the port, so binding B to it fails. B stays unbound, which does not stop it from
    // sending below.
    EXPECT_EQ(B.Bind(Port), 0);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);

    // Without this the receive on the empty socket would block instead of failing with
    // WSAEWOULDBLOCK.
    unsigned long NonBlocking = 1;
    ASSERT_EQ(ioctlsocket(A.Handle, FIONBIO, &NonBlocking), 0);
    char Buffer[4];
    sockaddr_in From{};
    int FromLength = sizeof(From);
    EXPECT_EQ(winsock::recvfrom(A.Handle, Buffer, 4, 0, reinterpret_cast<sockaddr*>(&From), &FromLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    const sockaddr_in ToA = To(INADDR_LOOPBACK, Port);
    ASSERT_EQ(winsock::sendto(B.Handle, "0123456789", 10, 0, reinterpret_cast<const sockaddr*>(&ToA), sizeof(ToA)), 10);
    fd_set Read;
    FD_ZERO(&Read);
    FD_SET(A.Handle, &Read);
    timeval Wait{5, 0};
    ASSERT_EQ(winsock::select(A.Handle + 1, &Read, nullptr, nullptr, &Wait), 1);
    // Ten bytes were sent and there is room for four, so the receive reports an error and marks
    // the datagram as partial in Flags.
    WSABUF Scatter{4, Buffer};
    uint32_t Received = 0;
    uint32_t Flags = 0;
    EXPECT_EQ(WSARecvFrom(A.Handle, &Scatter, 1, &Received, &Flags, reinterpret_cast<sockaddr*>(&From), &FromLength),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(Flags, MSG_PARTIAL);
}

TEST(Winsock, LoopbackOnlyModeRefusesOtherAddressesAndTurnsBroadcastIntoLoopback)
{
    // The mode belongs to the process and not to a socket, so the old value is kept and put back
    // at the end.
    const bool Was = IsLoopbackOnly();
    SetLoopbackOnly(true);
    FSocket Sender;
    FSocket Receiver;
    const uint16_t Port = Receiver.Bind();
    const int On = 1;
    winsock::setsockopt(Sender.Handle, SOL_SOCKET, SO_BROADCAST, &On, sizeof(On));
    // A private network address outside loopback: the send must fail at once and not leave the
    // machine.
    const sockaddr_in Private = To(0x0A000001, Port);
    EXPECT_EQ(winsock::sendto(Sender.Handle, "x", 1, 0, reinterpret_cast<const sockaddr*>(&Private), sizeof(Private)),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
    const sockaddr_in Broadcast = To(LimitedBroadcast, Port);
    EXPECT_EQ(
        winsock::sendto(Sender.Handle, "b", 1, 0, reinterpret_cast<const sockaddr*>(&Broadcast), sizeof(Broadcast)), 1);
    char Byte = 0;
    fd_set Read;
    FD_ZERO(&Read);
    FD_SET(Receiver.Handle, &Read);
    timeval Wait{5, 0};
    // The receiver is bound to loopback only, so the byte arriving there shows that the broadcast
    // was redirected.
    ASSERT_EQ(winsock::select(Receiver.Handle + 1, &Read, nullptr, nullptr, &Wait), 1);
    EXPECT_EQ(winsock::recvfrom(Receiver.Handle, &Byte, 1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Byte, 'b');
    SetLoopbackOnly(Was);
}

TEST(Winsock, AReceiveAfterAPortUnreachableReportsAConnectionReset)
{
    FSocket Sender;
    FSocket Gone;
    const uint16_t GonePort = Gone.Bind();
    // Binding and closing gives a port number that was just valid and that no socket holds any
    // longer. The fresh, unbound socket on the next line gives the destructor a handle to close.
    winsock::closesocket(Gone.Handle);
    Gone.Handle = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    Sender.Bind();
    // A connected datagram socket hears of the unreachable port.
    const sockaddr_in Target = To(INADDR_LOOPBACK, GonePort);
    ASSERT_EQ(::connect(Sender.Handle, reinterpret_cast<const sockaddr*>(&Target), sizeof(Target)), 0);
    ASSERT_EQ(::send(Sender.Handle, "x", 1, 0), 1);
    fd_set Read;
    FD_ZERO(&Read);
    FD_SET(Sender.Handle, &Read);
    timeval Wait{5, 0};
    // The refusal comes back asynchronously. The wait gives it up to five seconds to arrive before
    // the receive asks for it.
    winsock::select(Sender.Handle + 1, &Read, nullptr, nullptr, &Wait);
    char Byte;
    EXPECT_EQ(winsock::recvfrom(Sender.Handle, &Byte, 1, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}
