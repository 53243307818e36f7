#pragma once
// Voice chat over a dedicated server. A client of the game knows only its
// server's address, so its voice frames go to the server, each with the
// voice id of the player it is meant for, and the server forwards each to
// that player's client with the id of its sender instead (a sender cannot
// claim another's id: the server names it by its address). The server
// hands out the ids and tells every client, about once a second and when it
// changes, its own id and the others' (the roster).
//
// The messages travel as voice datagrams of the game socket (the network
// thread's voice queue). Each begins with its kind byte:
//   1 hello   client -> server, nothing more: "I am here" (sent once a second)
//   2 frame   u32 id (little-endian), then the encoded frame (1 to 128 bytes)
//   3 roster  server -> client: u32 own id, u8 count, count x (u32 id, u8 team)
// Malformed messages, and messages from anyone but the server (client side)
// or a client of the game (server side), are dropped.

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class NetworkThread;

inline constexpr uint8_t NetVoiceHello = 1;
inline constexpr uint8_t NetVoiceFrame = 2;
inline constexpr uint8_t NetVoiceRoster = 3;
// The largest encoded frame a message carries.
inline constexpr uint32_t NetVoiceFrameCapacity = 128;

class NetVoiceRelay
{
public:
    // Whether the address is a client of the game, and its team.
    using FClientQuery = std::function<bool(const sockaddr_in& Address, int32_t& Team)>;
    static constexpr uint32_t MaxClients = 32;
    // A client not heard for this long leaves the roster.
    static constexpr double SilentSeconds = 5.0;

    explicit NetVoiceRelay(FClientQuery InIsClient) : IsClient(std::move(InIsClient)) {}
    // Takes the thread's voice datagrams and sends the rosters that are due.
    void Tick(NetworkThread& Thread, double Now);

    struct FClient
    {
        sockaddr_in Address{};
        uint32_t Id = 0;
        int32_t Team = 0;
        double LastHeard = 0.0;
    };
    const std::vector<FClient>& GetClients() const { return Clients; }
    uint32_t FramesRelayed = 0;
    uint32_t Dropped = 0;

private:
    FClient* FindByAddress(const sockaddr_in& Address);
    void SendRosters(NetworkThread& Thread);

    FClientQuery IsClient;
    std::vector<FClient> Clients;
    uint32_t NextId = 1;
    bool RosterChanged = false;
    double LastRoster = -1.0;
};

class NetVoiceClient
{
public:
    static constexpr uint32_t QueueLimit = 64;
    static constexpr double HelloSeconds = 1.0;

    // The server voice goes through; a new one starts afresh.
    void SetServer(const sockaddr_in& Server);
    bool HasServer() const { return ServerKnown; }
    const sockaddr_in& GetServer() const { return Server; }
    // Says hello when due, takes the thread's voice datagrams: rosters are
    // applied, frames wait for Receive (the oldest go past QueueLimit).
    void Tick(NetworkThread& Thread, double Now);
    // One frame to the player of the id; false when it could not be queued.
    bool Send(NetworkThread& Thread, uint32_t To, const uint8_t* Data, uint32_t Size);
    // The next frame: at most Capacity bytes copied, Size its length, From its sender.
    bool Receive(uint8_t* Buffer, uint32_t Capacity, uint32_t& Size, uint32_t& From);

    struct FPeer
    {
        uint32_t Id = 0;
        int32_t Team = 0;
    };
    // This client's id (0 until the server told it) and the other players.
    uint32_t OwnId = 0;
    std::vector<FPeer> Roster;
    uint32_t Dropped = 0;

private:
    struct FFrame
    {
        uint32_t From = 0;
        std::vector<uint8_t> Bytes;
    };
    sockaddr_in Server{};
    bool ServerKnown = false;
    double LastHello = -1.0;
    std::deque<FFrame> Frames;
};

// The program's voice transport, ticked with the peer manager: a server
// relays, a client with a server connection keeps its end, anything else
// empties the voice queue. Seconds: the frame's time step.
void TickNetVoice(NetworkThread& Thread, float DeltaSeconds);
// The client end of this process while it is a client of a game, else null.
NetVoiceClient* GetNetVoiceClient();
// The relay of this process while it serves a game, else null.
NetVoiceRelay* GetNetVoiceRelay();
// Tests and shut-down: forgets both.
void ResetNetVoice();
// Tests: the client end GetNetVoiceClient answers instead (null: the program's).
void SetNetVoiceClientForTests(NetVoiceClient* Client);
