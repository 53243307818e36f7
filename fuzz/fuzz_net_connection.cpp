// Packets from the wire into game connections: a client's connection to its
// server (whose actor channels spawn actors in a level built here) and the
// driver's dispatch of datagrams from any address, the handshake included.
//
// Input: a series of records, each a selector byte, a 16-bit little-endian
// length and that many bytes (a short last record takes what is left).
// Selector bits 0-1: 0 a packet for the client's server connection, 1 a
// datagram to the server's driver from one of four addresses, 2 a frame of
// both drivers (dispatch and flush); 3 a datagram to the client's driver
// from the server's address. Whatever arrives, nothing may read or write
// out of bounds, and a closed connection is replaced for the next record.

#include "core/LogOutput.h"
#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/PackageMapLevel.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
class FSilentLog final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
};

sockaddr_in Address(uint16_t Port)
{
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return A;
}

// Keeps what the drivers send (and drops it).
class FNullPort final : public FNetDatagramPort
{
public:
    void Send(const sockaddr_in&, const uint8_t*, uint32_t) override { ++Sent; }
    bool Receive(sockaddr_in&, std::vector<uint8_t>&) override { return false; }
    uint32_t PendingCount() override { return 0; }
    void Drain() override {}
    uint64_t Sent = 0;
};

struct FSide
{
    ULevel* Level = nullptr;
    UNetDriver* Driver = nullptr;
    FNetDriver* Net = nullptr;
};

struct FSetup;
FSetup& Setup();

struct FSetup
{
    FSilentLog Log;
    FSide Server;
    FSide Client;

    FSetup()
    {
        GLogOutput = &Log;
        RegisterBuiltInNames();
        RegisterCorePackage();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetEngineNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
        InitObjectSystem(u"");
        RegisterNetClasses();
        ProcessPendingRegistrations();
        InstallNetDriverServices();
        Server = MakeSide(u"FuzzServer", NetMode_DedicatedServer);
        Client = MakeSide(u"FuzzClient", NetMode_Client);
        Server.Net->InitListen(Server.Level, Address(7777));
        // Torn down before the static class records (made above) go at exit.
        std::atexit([] { Setup().TearDown(); });
    }

    FSide MakeSide(const char16_t* Name, uint8_t NetMode)
    {
        FSide Side;
        UObject* Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(Name, FNAME_Add), 0);
        Side.Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(u"Level"), 0));
        auto* Info = static_cast<ALevelInfo*>(
            Side.Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
        Info->LevelFlags |= LevelInfoFlag_PlayBegun;
        Info->NetMode = NetMode;
        Side.Driver =
            static_cast<UNetDriver*>(UObject::MakeObject(UNetDriver::StaticClass(), GetTransientPackage(), FName(), 0));
        Side.Net = FNetDriver::Ensure(Side.Driver);
        Side.Net->Port = std::make_unique<FNullPort>();
        Side.Net->PackageMap->AddCodePackage(UObject::FindOutermost(UObject::StaticClass()));
        Side.Net->PackageMap->AddCodePackage(UObject::FindOutermost(AActor::StaticClass()));
        return Side;
    }

    // The client's connection to the server, opened when there is none.
    FNetConnection* ClientConnection()
    {
        if (!Client.Driver->ServerConnection)
        {
            Client.Net->PendingInit.reset();
            Client.Net->InitConnect(Address(7777), 1, 2, Client.Level);
            Client.Driver->ServerConnection->State = USOCK_Pending;
            Client.Net->PendingInit.reset();
        }
        return FNetConnection::Of(Client.Driver->ServerConnection);
    }

    void TearDown()
    {
        GNetDriver = nullptr;
        delete Client.Driver;
        delete Server.Driver;
        UninstallNetDriverServices();
        ShutdownObjectSystem();
    }

    void Frame()
    {
        for (FSide* Side : {&Server, &Client})
        {
            GNetDriver = Side->Driver;
            Side->Net->TickDispatch(0.05f);
            Side->Net->TickFlush();
        }
        GNetDriver = nullptr;
    }
};

FSetup& Setup()
{
    static FSetup* Instance = new FSetup();
    return *Instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FSetup& State = Setup();
    // Four addresses may talk to the server; two of them were announced.
    State.Server.Net->AddExpectedPeer(Address(9001), 11, 22);
    State.Server.Net->AddExpectedPeer(Address(9002), 33, 44);
    size_t Position = 0;
    int32_t Records = 0;
    while (Position < Size && Records++ < 64)
    {
        const uint8_t Selector = Data[Position++];
        size_t Length = 0;
        if (Position + 2 <= Size)
        {
            Length = size_t(Data[Position]) | size_t(Data[Position + 1]) << 8;
            Position += 2;
        }
        if (Length > Size - Position)
            Length = Size - Position;
        const uint8_t* Bytes = Data + Position;
        Position += Length;
        switch (Selector & 3)
        {
        case 0:
            GNetDriver = State.Client.Driver;
            State.ClientConnection()->ReceivedRawPacket(Bytes, int32_t(Length));
            GNetDriver = nullptr;
            break;
        case 1:
            GNetDriver = State.Server.Driver;
            State.Server.Net->DispatchDatagram(Address(uint16_t(9001 + (Selector >> 2) % 4)), Bytes, uint32_t(Length));
            GNetDriver = nullptr;
            break;
        case 2: State.Frame(); break;
        case 3:
            State.ClientConnection();
            GNetDriver = State.Client.Driver;
            State.Client.Net->DispatchDatagram(Address(7777), Bytes, uint32_t(Length));
            GNetDriver = nullptr;
            break;
        }
    }
    State.Frame();
    // Keep the levels from filling up across inputs.
    for (FSide* Side : {&State.Server, &State.Client})
    {
        GNetDriver = Side->Driver;
        for (AActor* Actor : Side->Level->Actors[ActorList_All].Actors)
            if (Actor && !Actor->IsA(ALevelInfo::StaticClass()) && !Actor->IsBeingDeleted())
                Side->Level->DestroyLevelActor(Actor, 1);
        Side->Level->CleanupDestroyedActors(1);
        GNetDriver = nullptr;
    }
    return 0;
}
