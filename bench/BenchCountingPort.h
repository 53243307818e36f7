#pragma once
// The server benchmarks' wire: a listening net driver of a level whose game
// datagram port sends nowhere and counts the bytes it was given, and the
// clients that join it by their first datagram alone.

#include "../tests/net/NetTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/PackageMapLevel.h"
#include "object/objects/Package.h"

#include <cstdint>
#include <vector>

class FCountingPort final : public FNetDatagramPort
{
public:
    void Send(const sockaddr_in&, const uint8_t*, uint32_t Length) override { Bytes += Length; }
    bool Receive(sockaddr_in&, std::vector<uint8_t>&) override { return false; }
    uint32_t PendingCount() override { return 0; }
    void Drain() override {}
    uint64_t Bytes = 0;
};

struct FCountedServer
{
    UNetDriver* Driver = nullptr;
    FNetDriver* Net = nullptr;
    FCountingPort* Port = nullptr; // owned by the driver
};

// A driver listening for the level (the code packages and Package mapped),
// made the current one.
inline FCountedServer ListenCounted(ULevel* Level, UPackage* Package)
{
    FCountedServer Server;
    Server.Driver =
        static_cast<UNetDriver*>(UObject::MakeObject(UNetDriver::StaticClass(), GetTransientPackage(), FName(), 0));
    Server.Net = FNetDriver::Ensure(Server.Driver);
    Server.Port = new FCountingPort();
    Server.Net->Port.reset(Server.Port);
    Server.Net->ServerMaxNetSpeed = 1'000'000'000;
    for (UObject* P : {UObject::FindOutermost(UObject::StaticClass()), UObject::FindOutermost(AActor::StaticClass()),
                       static_cast<UObject*>(Package)})
        Server.Net->PackageMap->AddCodePackage(P);
    Server.Net->InitListen(Level, LoopbackAddress(7777));
    GNetDriver = Server.Driver;
    return Server;
}

// A client at the port joins with its connection request (key Key): its
// connection, bound to Player and acknowledged internally; null when none.
inline UNetConnection* JoinCounted(FCountedServer& Server, uint16_t Port, uint8_t Key, AActor* Player)
{
    const sockaddr_in From = LoopbackAddress(Port);
    Server.Net->AddExpectedPeer(From, Key, 7);
    uint8_t Init[18] = {'I', 'N', 'I', 'T', ' ', 'C', 'O', 'N', 'N', 0, Key, 0, 0, 0, 7, 0, 0, 0};
    Server.Net->DispatchDatagram(From, Init, sizeof(Init));
    const int32_t Count = Server.Driver->ClientConnections.Num();
    UNetConnection* Connection = Count > 0 ? Server.Driver->ClientConnections[Count - 1] : nullptr;
    if (Connection)
    {
        FNetConnection::Of(Connection)->SetPlayer(Player);
        FNetConnection::Of(Connection)->InternalAck = 1;
    }
    return Connection;
}
