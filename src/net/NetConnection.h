#pragma once
// The network state of a UNetConnection (its FNetBody): packets of at most
// 1,015 bytes built from its channels' bunches, packet ids and their
// acknowledgements, loss and lag statistics, and a packet simulation (loss,
// lag, reordering, duplication) for tests and tuning.
//
// Packet (after the datagram type byte 0, which opens every packet):
//   14 packet id (bound 16384), then items: 1 IsAck; an acknowledgement is a
//   14-bit packet id, anything else a bunch (NetBunch.h); then a terminator
//   bit 1 and zero bits up to the byte boundary.
//
// Everything read from a packet is bounded: a packet that breaks the format
// is abandoned from there, and a peer that breaks the channels' rules (a
// flood of out-of-turn reliable bunches, an element index past its array)
// has its connection closed. Nothing here touches any other connection.

#include "core/BitStream.h"
#include "engine/EngineSubsystems.h"
#include "engine/TravelURL.h"
#include "net/NetBunch.h"

#include <netinet/in.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class UChannel;
class UActorChannel;
class UPackageMapLevel;
class FNetDriver;
class AActor;

// Connection states (UNetConnection::State).
inline constexpr int32_t USOCK_Invalid = 0;
inline constexpr int32_t USOCK_Closed = 1;
inline constexpr int32_t USOCK_Pending = 2;
inline constexpr int32_t USOCK_Open = 3;
inline constexpr int32_t USOCK_Dead = 4;
inline constexpr int32_t USOCK_WaitingForAck = 5;

class FNetConnection final : public FNetBody
{
public:
    FNetConnection(UNetConnection* InOwner, UNetDriver* InDriver);
    ~FNetConnection() override;
    void SerializeReferences(FSerializer& Ar) override;

    static FNetConnection* Of(UNetConnection* Connection)
    {
        return Connection ? static_cast<FNetConnection*>(Connection->Body) : nullptr;
    }
    FNetDriver* GetDriver() const;
    double DriverTime() const;

    // Packets out.
    void InitOut();
    void PreSend(int32_t Bits);
    void SendAck(int32_t AckPacketId, bool FirstTime);
    void FlushNet();
    // Writes a bunch into the packet; the packet id it went in.
    int32_t SendRawBunch(FOutBunch& Bunch, bool AllowMerge);
    void LowLevelSend(const uint8_t* Data, int32_t Count);
    void Tick();

    // Packets in: the bytes after the datagram type byte.
    void ReceivedRawPacket(const uint8_t* Data, int32_t Count);
    void ReceivedPacket(FBitStreamReader& Reader);

    // Channels.
    // A channel of the type at the index (-1: the lowest free index); null
    // when the type has no class or no index is free.
    UChannel* CreateChannel(int32_t Index, int32_t Type, bool OpenedLocally);
    // Takes the channel out of the tables and frees it.
    void DestroyChannel(UChannel* Channel);
    // The lowest free channel index, or -1.
    int32_t FindFreeChannelIndex() const;

    // The connection's console queries: "GETPING" answers the average lag in
    // milliseconds (at least 5), "GETLOSS" the incoming loss percentage of the
    // last statistics period; 1 when the command was one of them.
    int32_t Exec(const char16_t* Command, FLogOutput& Output);

    // Closes the connection because of a protocol fault of its peer (logged once).
    void CloseForFault(const char16_t* Reason);
    // Tear-down: flushes, closes every channel, leaves the actors' slots and
    // the driver, and sets State 1.
    void Shutdown();
    // Frees the connection's own package map (its numbering is the driver's).
    void FreePackageMap();
    // Clears the player controller's link to this connection.
    void ReleasePlayer();

    bool IsNetReady() const;
    // Makes the player controller the connection's player and opens the
    // connection: the controller is driven from the other side.
    void SetPlayer(AActor* PlayerController);

    UNetConnection* Owner;
    UNetDriver* Driver;
    UPackageMapLevel* PackageMap = nullptr;
    int32_t MaxPacketBits = NetMaxPacketBits;
    int32_t InternalAck = 0;

    double LastReceiveTime = 0.0;
    double LastSendTime = 0.0;
    double LastTickTime = 0.0;
    double StatUpdateTime = 0.0;
    double StatPeriod = 1.0;
    double CreationTime = 0.0;

    // Statistics of the current period, and the per-second results of the last.
    int32_t InBytes = 0, OutBytes = 0, InPackets = 0, OutPackets = 0, InBunches = 0, OutBunches = 0;
    int32_t InPacketsLost = 0, OutPacketsLost = 0, InOrder = 0, LagCount = 0;
    double LagAcc = 0.0;
    float InRate = 0, OutRate = 0, InPacketsPerSecond = 0, OutPacketsPerSecond = 0;
    float InLoss = 0, OutLoss = 0, AvgLag = 9999.0f, BestLag = 9999.0f;
    int32_t BadPeriods = 0;
    double FrameTimeSum = 0.0;
    int32_t FrameTicks = 0;
    double AverageFrameTime = 0.0;
    double LastFrameClock = 0.0;

    FBitStreamWriter Out{NetMaxPacketBits};
    FBitStreamWriter HeaderWriter{NetMaxBunchHeaderBits};
    FBitStreamMark LastStart;
    FBitStreamMark LastEnd;
    FOutBunch LastOut;
    bool AllowMerge = false;
    bool TimeSensitive = false;

    int32_t InPacketId = -1;
    int32_t OutPacketId = 0;
    int32_t OutAckPacketId = -1;
    int32_t OutLagPacketId[256] = {};
    double OutLagTime[256] = {};

    UChannel* Channels[NetMaxChannels] = {};
    int32_t OutReliable[NetMaxChannels] = {};
    int32_t InReliable[NetMaxChannels] = {};
    std::vector<int32_t> QueuedAcks;
    std::vector<int32_t> ResendAcks;
    std::vector<UChannel*> OpenChannels;
    int32_t UnackedReliable = 0;
    int32_t QueuedBytes = 0;
    int32_t Saturations = 0;
    double LastRepTime = 0.0;
    // Temporary actors sent on this connection (never sent again), and the
    // actors the replication pass leaves out for it.
    std::vector<AActor*> SentTemporaries;
    std::vector<AActor*> LeaveOut;
    // The channel of each actor on this connection: an actor keeps only six
    // connection slots, so a server with more clients finds the rest here.
    std::unordered_map<const AActor*, UActorChannel*> ActorChannels;

    sockaddr_in RemoteAddr{};
    uint32_t Key1 = 0;
    uint32_t Key2 = 0;
    int32_t PlayerSpawned = 0;
    // What the client asked to play as (the server's spawn of its player).
    FTravelURL URL;

    // Packet simulation.
    int32_t PktLoss = 0, PktOrder = 0, PktDup = 0, PktLag = 0;
    struct FDelayedPacket
    {
        std::vector<uint8_t> Bytes;
        double SendTime = 0.0;
    };
    std::vector<FDelayedPacket> DelayedPackets;

    // Faults of the peer that closed the connection (tests read them).
    int32_t FaultCount = 0;

private:
    // The open channels as (index, channel) pairs, for walks during which
    // channels may close; a pair is live while its index still holds it.
    struct FChannelRef
    {
        int32_t Index;
        UChannel* Channel;
    };
    std::vector<FChannelRef> SnapshotChannels() const;
    UChannel* Live(const FChannelRef& Ref) const;
    void ReceivedAck(int32_t AckPacketId);
    void ReceivedBunchItem(FBitStreamReader& Reader, int32_t PacketId);
    void SendWithSimulation(const uint8_t* Data, int32_t Count);
    void UpdateStatistics();
    bool InShutdown = false;
};

// The player controller of a connection (its UPlayer's actor), or null.
AActor* GetConnectionActor(UNetConnection* Connection);
// The actor's channel on the connection, or null.
UActorChannel* FindActorChannel(UNetConnection* Connection, const AActor* Actor);
