#pragma once
// The network state of the UNetDriver (its FNetBody): the network time and
// send budget, the client connections of a server or the server connection
// of a client, the dispatch of received game datagrams to their connection,
// the speed adaptation, and the connectionless handshake:
//
//   "INIT CONN"  type byte 0, "INIT CONN" and a zero byte, Key1, Key2
//                (32-bit little-endian each): 19 bytes
//   "INIT ACK"   type byte 0, "INIT ACK" and a zero byte: 10 bytes
//
// A client opens its server connection with the two keys that the join
// negotiation gave it; the server creates a client connection only for a
// sender that the peer layer announced with the same keys (AddExpectedPeer),
// and a client accepts "INIT ACK" only from its server's address.
//
// The driver reaches the socket through a datagram port: the network
// thread's game queue in the program (MakeNetworkThreadPort), anything else
// in tests. The server's replication pass and the remote calls of actors
// live in ReplicationPass.cpp and RemoteCalls.cpp.

#include "engine/EngineSubsystems.h"
#include "net/NetDriverSettings.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <vector>

class ULevel;
class UPackageMapLevel;
class NetworkThread;
class AActor;

// Where the driver's datagrams go and come from (game thread only).
class FNetDatagramPort
{
public:
    virtual ~FNetDatagramPort() = default;
    // Sends a game datagram (its first byte is the type 0).
    virtual void Send(const sockaddr_in& Address, const uint8_t* Data, uint32_t Length) = 0;
    // The next received game datagram's bytes after its type byte; false when none waits.
    virtual bool Receive(sockaddr_in& Address, std::vector<uint8_t>& Bytes) = 0;
    // How many received datagrams wait.
    virtual uint32_t PendingCount() = 0;
    virtual void Drain() = 0;
};

// The port of a running network thread.
std::unique_ptr<FNetDatagramPort> MakeNetworkThreadPort(NetworkThread* Thread);

// The keys that bind a game connection to its peer: from the system's
// random source, never zero.
void GenerateConnectionKeys(uint32_t& Key1, uint32_t& Key2);

// Handshake results (FNetDriver::InitResult).
inline constexpr int32_t NetInit_Waiting = 0;
inline constexpr int32_t NetInit_Failed = 1;
inline constexpr int32_t NetInit_Acknowledged = 2;

class FNetDriver final : public FNetBody
{
public:
    explicit FNetDriver(UNetDriver* InOwner);
    ~FNetDriver() override;
    void SerializeReferences(FSerializer& Ar) override;

    static FNetDriver* Of(UNetDriver* Driver) { return Driver ? static_cast<FNetDriver*>(Driver->Body) : nullptr; }
    // The driver's state, made on first use.
    static FNetDriver* Ensure(UNetDriver* Driver);

    // Client: opens the server connection to the address with the keys and
    // sends "INIT CONN" (repeated until answered or out of attempts).
    UNetConnection* InitConnect(const sockaddr_in& Server, uint32_t Key1, uint32_t Key2, ULevel* InLevel);
    // Server: listens at the local address.
    bool InitListen(ULevel* InLevel, const sockaddr_in& Local);
    // The peer layer announces a peer that may open a game connection.
    void AddExpectedPeer(const sockaddr_in& Address, uint32_t Key1, uint32_t Key2);

    void TickDispatch(float DeltaSeconds);
    void TickFlush();
    // Takes one received datagram (the bytes after the type byte).
    void DispatchDatagram(const sockaddr_in& From, const uint8_t* Data, uint32_t Count);

    UNetConnection* FindConnectionByAddress(const sockaddr_in& Address) const;
    UNetConnection* FindConnectionByKeys(uint32_t Key1, uint32_t Key2) const;
    void NotifyActorDestroyed(AActor* Actor);
    void CloseAllNetConnections();
    // Runs the speed adaptation for a connection (once per statistics period).
    void AdaptSpeed(UNetConnection* Connection);
    // Starts the speed adaptation afresh: the reference lag back to the lag
    // that makes it act, the speed unbounded until the adaptation clamps it,
    // the role's minimum as target, every connection's lag measures cleared
    // and one adaptation step per connection.
    void ResetNetSpeeds();
    // The local address as text, without the port.
    FString GetLocalAddressText() const;
    // Server: the connection's player arrives. The options become the
    // connection's URL and the level spawns its play actor, driven from the
    // client; on success the connection is open. False (and the connection
    // left as it was, but marked as having had its spawn) without a level,
    // when the level gives no player, or when the connection has one already.
    bool SpawnPlayer(UNetConnection* Connection, const FString& Options);
    // Takes the settings over (the speed ranges of the role once it is known:
    // InitConnect and InitListen pick them).
    void ApplySettings(const FNetDriverSettings& InSettings);
    // Removes a connection from the driver's lists (its tear-down calls it).
    void Detach(UNetConnection* Connection);
    bool IsServer() const { return Owner->ServerConnection == nullptr && Initialised; }

    void SendInitConn(UNetConnection* Connection);
    void SendInitAck(UNetConnection* Connection);

    UNetDriver* Owner;
    std::unique_ptr<FNetDatagramPort> Port;
    ULevel* Level = nullptr;
    UPackageMapLevel* PackageMap = nullptr;

    // What the settings file said (defaults where it said nothing).
    FNetDriverSettings Settings;
    float ConnectionTimeout = 60.0f;
    float InitialConnectTimeout = 60.0f;
    float KeepAliveTime = 0.2f;
    float RelevantTimeout = 5.0f;
    float SpawnPrioritySeconds = 1.0f;
    int32_t MaxClientRate = 25000;
    int32_t ClientMaxNetSpeed = 20000, ClientMinNetSpeed = 2600;
    int32_t ServerMaxNetSpeed = 200000, ServerMinNetSpeed = 10000;
    float LagToTakeAction = 0.5f, MaxAllowedLag = 2.0f;
    // Seconds between two "INIT CONN" of one attempt, and the attempts.
    float InitRetrySeconds = 20.0f;
    int32_t InitAttempts = 3;
    // Client connections one address may open per minute.
    int32_t MaxConnectionsPerMinute = 16;

    int32_t NetSpeed = 0;
    int32_t SendBudget = 0;
    int32_t TargetSpeed = 0;
    float RefLag = 0.0f;
    float LastChangeTime = 0.0f;
    float LastDropTime = 0.0f;
    int32_t ForcedSpeed = -1;
    int32_t IsLan = 1;
    int32_t Initialised = 0;
    float MaxLag = 0.0f;
    sockaddr_in LocalAddress{};
    int32_t InitResult = NetInit_Waiting;
    // Whether the server accepts new connections.
    bool AcceptConnections = true;
    // The console's tuning ("SETNET"): position updates' speed and the show switch.
    float PositionSpeed = 0.0f;
    int32_t ShowNet = 0;

    // The "INIT CONN" tracker of a client.
    struct FInitTracker
    {
        UNetConnection* Connection = nullptr;
        bool Active = false;
        bool Acknowledged = false;
        int32_t AttemptsLeft = 0;
        double NextSend = 0.0;
    };
    std::unique_ptr<FInitTracker> PendingInit;

    struct FExpectedPeer
    {
        sockaddr_in Address{};
        uint32_t Key1 = 0;
        uint32_t Key2 = 0;
    };
    std::vector<FExpectedPeer> ExpectedPeers;

    // Refused handshake datagrams (tests read it).
    int32_t RefusedHandshakes = 0;

private:
    UNetConnection* MakeConnection(const sockaddr_in& Address, int32_t InState);
    void HandleInitConn(const sockaddr_in& From, const uint8_t* Data);
    void HandleInitAck(const sockaddr_in& From);
    void DestroyClosedConnections();
    // Forgets every listed connection, each told that this driver is gone.
    void UnlinkConnections();
    // The speed range of the role (client, listen or dedicated server) into the working fields.
    void PickSpeedRange(bool Client);
};

// Installs the net driver's services in GEngineServices (before the engine
// starts), and the net classes' channel types; puts the previous back.
void InstallNetDriverServices();
void UninstallNetDriverServices();
// Registers the net classes (channel, actor channel, level package map) in
// package Engine for programs and tests that build their classes in code.
void RegisterNetClasses();

bool SameAddress(const sockaddr_in& A, const sockaddr_in& B);
// The C++ records of the net classes, for the registration's offers.
struct FNativeClassRow;
const FNativeClassRow* GetNetNativeRecords(int32_t& Count);
