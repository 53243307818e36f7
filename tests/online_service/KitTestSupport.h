#pragma once
// Shared by the tests of the online kit's peer protocols: a manual clock,
// a quiet log, an in-memory datagram network, real loopback sockets, a
// seeded lossy relay on 127.0.0.1 that the test pumps, and the stand-ins of
// the servers outside the program (a discovery server with two endpoints
// and an introducer). Everything here is driven by the test's own loop:
// nothing sleeps and no thread runs behind the test's back.

#include "online_service/bdConnection/bdConnectionStore.h"
#include "online_service/bdCore/bdDHKey.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"
#include "online_service/bdSocket/bdSocket.h"
#include "platform/win32/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kit_test
{

using FBytes = std::vector<uint8_t>;

bdAddr Loopback(uint16_t Port);

// Installs a manual clock for its life.
class FClockScope
{
public:
    FClockScope();
    ~FClockScope();
    FClockScope(const FClockScope&) = delete;
    FClockScope& operator=(const FClockScope&) = delete;
    void Advance(double Seconds);

private:
    plat::ManualClock Clock{1'000'000'000'000};
};

// Drops the kit's log lines for its life (runs that log per packet).
class FQuietLog
{
public:
    FQuietLog();
    ~FQuietLog();
};

// An in-memory network: sockets made by it deliver to each other by address,
// through an optional filter that may drop a datagram (false) or change it.
class FMemoryNet
{
public:
    struct FDatagram
    {
        bdAddr From;
        bdAddr To;
        FBytes Bytes;
    };

    class FSocket final : public bdSocket
    {
    public:
        FSocket(FMemoryNet& InNet, const bdAddr& InAddress) : Net(InNet), Address(InAddress) {}
        bool create(bool, bool) override { return true; }
        bool bind(uint16_t) override { return true; }
        bool bind(const bdAddr&) override { return true; }
        int32_t sendTo(const bdAddr& To, const void* Data, uint32_t Length) override;
        int32_t receiveFrom(bdAddr& Source, void* Buffer, uint32_t Size) override;
        bool close() override { return true; }
        uint16_t getBoundPort() const override { return Address.getPort(); }
        bool isOpen() const override { return true; }
        const bdAddr& GetAddress() const { return Address; }
        std::deque<std::pair<bdAddr, FBytes>> Inbox;

    private:
        FMemoryNet& Net;
        bdAddr Address;
    };

    // A socket at 127.0.0.1:Port (owned by the network).
    FSocket& MakeSocket(uint16_t Port);
    // The datagrams sent from From whose first byte is Type.
    int CountSent(const bdAddr& From, uint8_t Type) const;
    std::function<bool(FDatagram&)> Filter;
    // Every datagram sent, delivered or not.
    std::vector<FDatagram> Sent;

private:
    friend class FSocket;
    void Deliver(const bdAddr& From, const bdAddr& To, const uint8_t* Data, uint32_t Length);
    std::vector<std::unique_ptr<FSocket>> Sockets;
};

// A non-blocking UDP socket bound to 127.0.0.1 on a free port.
std::unique_ptr<bdSocket> OpenLoopbackSocket();

// A UDP relay on 127.0.0.1 between a client and a server: what the client
// sends to ClientPort() reaches the server from ServerSidePort(), and the
// server's answers go back the same way. Each datagram is dropped, held
// back (so later ones overtake it) or duplicated by a seeded generator.
// Pump moves what has arrived and releases what is due on the clock.
struct FKitRelaySettings
{
    uint32_t Seed = 1;
    double Drop = 0.0;
    double Duplicate = 0.0;
    double Reorder = 0.0;
    // How long a held-back datagram waits.
    double ReorderDelay = 0.015;
};

class FKitRelay
{
public:
    FKitRelay(const FKitRelaySettings& Settings, const bdAddr& Server);
    void Pump();
    uint16_t ClientPort() const { return ClientFacing->getBoundPort(); }
    uint16_t ServerSidePort() const { return ServerFacing->getBoundPort(); }
    // Sends bytes to the server as if the client had sent them.
    void SendToServer(const FBytes& Bytes);
    uint64_t Forwarded = 0;
    uint64_t Dropped = 0;
    uint64_t Duplicated = 0;
    uint64_t Reordered = 0;
    // Keeps what the client sent while set.
    bool Record = false;
    std::vector<FBytes> Recorded;

private:
    struct FHeld
    {
        int64_t Due = 0;
        bool ToServer = false;
        FBytes Bytes;
    };
    void Take(bdSocket& From, bool ToServer);

    FKitRelaySettings Settings;
    bdAddr Server;
    bdAddr Client;
    std::unique_ptr<bdSocket> ClientFacing;
    std::unique_ptr<bdSocket> ServerFacing;
    std::mt19937 Random;
    std::vector<FHeld> Held;
};

// The discovery server outside the program, with its two endpoints and a
// third port on the second endpoint's host: it answers the public-address
// request and the three NAT tests as a machine behind the given NAT would
// see them answered. Its first endpoint is also an introducer (see
// FFakeIntroducer), as the service's discovery servers are.
enum class ENatBehaviour
{
    Open,     // test 2 is answered from the other port
    Moderate, // test 2 is lost; test 3 sees the same mapping as test 1
    Strict,   // test 2 is lost; test 3 sees another mapping
    Silent,   // nothing is answered
};

class FFakeDiscoveryServer
{
public:
    // Host and Port: where the first endpoint listens (any free port of
    // 127.0.0.1 by default).
    explicit FFakeDiscoveryServer(ENatBehaviour Behaviour, uint16_t ReplyVersion = 2,
                                  const bdInetAddr& Host = bdInetAddr(0x7F000001u), uint16_t Port = 0);
    void Pump();
    // Introductions naming Public go to Real.
    void Route(const bdAddr& Public, const bdAddr& Real);
    bdAddr Primary() const;
    bdAddr Secondary() const;
    bdAddr OtherPort() const;
    // Where a reply comes from when a test wants it elsewhere.
    std::unique_ptr<bdSocket> Stranger;
    ENatBehaviour Behaviour;
    uint16_t ReplyVersion;
    // Answers test 2 from the second endpoint's own port (which proves nothing).
    bool Test2FromSecondaryPort = false;
    int IpRequests = 0;
    int NatRequests[3] = {0, 0, 0};
    int KeepAlives = 0;
    int Introductions = 0;

private:
    void Answer(bdSocket& Endpoint, bool IsPrimary);
    std::vector<std::pair<bdAddr, bdAddr>> Routes;
    std::unique_ptr<bdSocket> PrimarySocket;
    std::unique_ptr<bdSocket> SecondarySocket;
    std::unique_ptr<bdSocket> OtherSocket;
    bdInetAddr Host;
};

// An introducer outside the program: it notes who keeps alive with it and
// forwards an introduction request (type 10) to the peer it names as an
// introduced request (type 11) whose first address is where the request
// came from.
// Forwards one introducer datagram; counts keep-alives and introductions.
void IntroduceDatagram(bdSocket& Socket, FBytes Bytes, const std::vector<std::pair<bdAddr, bdAddr>>& Routes,
                       int& KeepAlives, int& Introductions);

class FFakeIntroducer
{
public:
    FFakeIntroducer();
    void Pump();
    bdAddr Address() const;
    // Where to forward a request naming Public (a mapping the introducer
    // knows); without a route the named address itself is used.
    void Route(const bdAddr& Public, const bdAddr& Real);
    int KeepAlives = 0;
    int Introductions = 0;

private:
    std::unique_ptr<bdSocket> Socket;
    std::vector<std::pair<bdAddr, bdAddr>> Routes;
};

// The security ID and key both sides of a test session hold.
bdSecurityID TestSecurityID();
bdSecurityKey TestSecurityKey();

// One machine's connection store on a real loopback socket, with its own
// key pair, key map and address map, and a record of what it heard.
class FStorePeer final : public bdConnectionListener
{
public:
    struct FReceived
    {
        bdReference<bdConnection> From;
        uint8_t Type = 0;
        FBytes Payload;
    };

    // Advertised: the local address its common address names (its own
    // socket's when invalid); Public: its public address (none when invalid).
    explicit FStorePeer(const bdAddr& Advertised = bdAddr(), const bdAddr& Public = bdAddr(),
                        const std::vector<bdAddr>& Introducers = {});
    ~FStorePeer() override;

    // A copy of this machine's common address, as a peer learns it.
    bdReference<bdCommonAddr> Advertised() const;
    bdAddr Address() const { return Loopback(Socket->getBoundPort()); }
    bdReference<bdConnection> Connect(const bdReference<bdCommonAddr>& Peer);
    // Flushes every connection, reads every datagram, takes every message.
    void Pump();
    // A new store on the same socket, as after a restart of the program.
    void Restart();
    // Advertises another local address from now on (a new store).
    void Readvertise(const bdAddr& Advertised);
    bdConnectionStore& GetStore() { return *Store; }

    std::unique_ptr<bdSocket> Socket;
    bdSecurityKeyMap KeyMap;
    bdDHKey KeyPair;
    std::vector<FReceived> Received;
    std::vector<std::string> Events;

    void onConnect(bdReference<bdConnection>) override { Events.push_back("connect"); }
    void onConnectFailed(bdReference<bdConnection>) override { Events.push_back("failed"); }
    void onDisconnect(bdReference<bdConnection>) override { Events.push_back("disconnect"); }

private:
    void MakeStore();
    bdAddr AdvertisedAddr;
    bdAddr PublicAddr;
    std::vector<bdAddr> IntroducerAddrs;
    std::unique_ptr<bdConnectionStore> Store;
};

// This machine's own common address (marked as such).
bdReference<bdCommonAddr> OwnCommonAddr(const std::vector<bdAddr>& Locals, const bdAddr& Public = bdAddr(),
                                        bdNATType Type = BD_NAT_OPEN);
// A remote machine's common address as a peer learns it (not this machine's own).
bdReference<bdCommonAddr> RemoteCommonAddr(const std::vector<bdAddr>& Locals, const bdAddr& Public, bdNATType Type);

// A message of the given type whose payload (after its header bit) holds Bytes.
bdReference<bdMessage> MakeMessage(uint8_t Type, const FBytes& Bytes);
// The bytes of a received payload after its header byte.
FBytes PayloadBytes(const bdReference<bdMessage>& Message);

} // namespace kit_test
