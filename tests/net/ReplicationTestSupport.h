#pragma once
// The fixture of the replication tests: the engine tests' level fixture with
// the net classes, a server and a client (each a level built in code, a net
// driver and a UDP socket of its own on 127.0.0.1), optionally a lossy relay
// between them, and a replicated test actor class:
//
//   RepActor (from the level tests' TestActor): replicated Health (int),
//   Speed (float), Label (string), Target (actor), Scores[4] (int), Mood
//   (name); remote calls ServerPing(int) (client to server, reliable),
//   ClientNotify(int) (server to client, reliable), ClientNote(int) (server
//   to client, unreliable), ClientMood(name) and ClientPoint(actor, int)
//   (server to client, reliable).

#include "../engine/LevelTestSupport.h"
#include "LossyRelay.h"
#include "NetTestSupport.h"

#include "net/NetDriver.h"
#include "object/objects/Property.h"

#include <memory>
#include <vector>

class UActorChannel;
class FNetConnection;

// A game datagram port over a UDP socket of its own on 127.0.0.1.
class FUdpTestPort final : public FNetDatagramPort
{
public:
    FUdpTestPort();
    ~FUdpTestPort() override;
    void Send(const sockaddr_in& Address, const uint8_t* Data, uint32_t Length) override;
    bool Receive(sockaddr_in& Address, std::vector<uint8_t>& Bytes) override;
    uint32_t PendingCount() override;
    void Drain() override;
    // Waits (polling) at most the time for a datagram to arrive.
    bool Wait(int32_t Milliseconds);
    uint16_t Port() const { return BoundPort; }
    sockaddr_in Address() const { return LoopbackAddress(BoundPort); }
    // Sends raw bytes (a spoofer's datagram) from this socket.
    void SendRaw(const sockaddr_in& Address, const std::vector<uint8_t>& Bytes);

private:
    int Handle = -1;
    uint16_t BoundPort = 0;
};

struct FNetSide
{
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    UNetDriver* Driver = nullptr;
    FNetDriver* Net = nullptr;
    FUdpTestPort* Port = nullptr; // owned by the driver
};

class ReplicationTest : public LevelTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the server and the client (the client not yet connected).
    void MakeSides();
    // Connects the client to the server (through the relay when one is
    // given) and binds a player controller to the server's connection;
    // false when the handshake did not complete.
    bool Connect(FLossyRelay* Relay = nullptr);
    // One frame of both sides: the server's dispatch, replication pass and
    // flush, then the client's dispatch and flush; the driver times move by Delta.
    void Step(float Delta = 0.02f);
    // One client's half of a frame: its dispatch, pending copies and flush.
    void StepClient(FNetSide& Side, float Delta);
    // Spawns a player controller on the server for the connection.
    AActor* BindServerPlayer(UNetConnection* Connection);
    // Steps until Done() or the budget runs out (waiting for the sockets between steps).
    template <class F>
    bool StepUntil(F Done, int32_t Steps = 400)
    {
        for (int32_t I = 0; I < Steps; ++I)
        {
            if (Done())
                return true;
            Step();
        }
        return Done();
    }

    // A further client of the same server, with a level, driver, socket and
    // keys of its own; Step runs it after the first client. Answers the
    // player controller bound to its connection on the server, or null when
    // the handshake did not complete (at most three further clients).
    AActor* ConnectAnotherClient();
    // The client's copy of a server actor (through the channels), or null.
    AActor* ClientCopy(AActor* ServerActor);
    // The same on any client side.
    AActor* CopyOn(const FNetSide& Side, AActor* ServerActor);
    UNetConnection* ServerToClient() const;
    UNetConnection* ClientToServer() const;
    FNetConnection* ServerNet() const;
    FNetConnection* ClientNet() const;

    AActor* SpawnRep(const FVector& Location = FVector(), AActor* Owner = nullptr);
    int32_t& Health(AActor* Actor);
    float& Speed(AActor* Actor);
    FString& Label(AActor* Actor);
    AActor*& Target(AActor* Actor);
    int32_t& Score(AActor* Actor, int32_t Index);
    FName& Mood(AActor* Actor);
    // Calls a function of the actor as script would, with the driver of its side current.
    void CallRemote(FNetSide& Side, AActor* Actor, const char16_t* Function, int32_t Value);
    // The same with a parameter block the caller fills.
    void CallRemoteWith(FNetSide& Side, AActor* Actor, const char16_t* Function, const void* Params, size_t Bytes);

    UClass* RepClass = nullptr;
    UClass* ControllerClass = nullptr;
    // The class of the player controllers bound to the connections (a
    // player controller without one).
    UClass* PlayerClass = nullptr;
    FNetSide Server;
    FNetSide Client;
    std::vector<FNetSide> OtherClients;
    AActor* ServerPlayer = nullptr;
    uint32_t Key1 = 0;
    uint32_t Key2 = 0;
};

// A member that the actor's script class declares, by name (element Index
// of a static array); a missing one fails the test.
template <class T>
T& ActorMember(AActor* Actor, const char16_t* Name, int32_t Index = 0)
{
    for (FPropertyIterator It(Actor->GetClass()); It; ++It)
        if (It->GetFName() == FName(Name))
            return *reinterpret_cast<T*>(It->ElementIn(reinterpret_cast<uint8_t*>(Actor), Index));
    ADD_FAILURE() << "no member";
    static T Dummy{};
    return Dummy;
}

// Marks the named members of actor property modules replicated, as the
// game's script declares them (module name, then its members), and links
// every actor class again, ancestors first, so each takes the new indices.
// ForgetModuleReplication drops the cached slots and module indices.
struct FModuleMembers
{
    const char16_t* Module;
    std::vector<const char16_t*> Members;
};
void ReplicateModuleMembers(const std::vector<FModuleMembers>& Modules);
void ForgetModuleReplication();

// What the test natives recorded: (actor, function, value) per call run.
struct FRunCall
{
    AActor* Actor;
    std::u16string Function;
    int32_t Value;
    FName Name = FName();    // ClientMood's parameter
    AActor* Point = nullptr; // ClientPoint's actor
};
std::vector<FRunCall>& RunCalls();
