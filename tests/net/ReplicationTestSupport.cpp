/*
 * Runs a server and its clients as separate ends within one process, each with its own level,
 * network driver and loopback UDP socket, and gives tests a replicated actor class to watch. The
 * fixture's set-up builds that class, MakeSides creates the two ends, Connect opens the
 * connection, and each Step then carries one frame from the server to the clients. The ends share
 * the global GNetDriver, which is pointed at a side for its turn and cleared afterwards. Remote
 * calls that reach a native are collected in one list, whichever side ran them.
 */
#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ModuleReplication.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"
#include "net/Replication.h"
#include "net/ReplicationPass.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ScriptAsm;

namespace
{
// Each index is used twice in SetUp, once to register the native and once to declare the script
// function, and the two uses must agree.
constexpr int32_t ServerPingIndex = 4090;
constexpr int32_t ClientNotifyIndex = 4091;
constexpr int32_t ClientNoteIndex = 4092;
constexpr int32_t ClientMoodIndex = 4093;
constexpr int32_t ClientPointIndex = 4094;

// A registered native is a plain function pointer and can carry no data, so the template argument
// says which function it stands for. It indexes Names unchecked: only 0 to 2 are valid.
template <int32_t Which>
void RecordCall(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    const char16_t* Names[] = {u"ServerPing", u"ClientNotify", u"ClientNote"};
    RunCalls().push_back({static_cast<AActor*>(Object), Names[Which], P.Get<int32_t>()});
}

// The word goes into the record's name field and its number stays 0, so tests on this call compare
// the name.
void RecordMood(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    RunCalls().push_back({static_cast<AActor*>(Object), u"ClientMood", 0, P.Get<FName>()});
}

void RecordPoint(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    // Parameters come off in the order they were declared, the actor before the number. The record
    // lists the number first, so reading them inside its braces would take them the wrong way
    // round.
    AActor* Point = P.Get<AActor*>();
    const int32_t Value = P.Get<int32_t>();
    RunCalls().push_back({static_cast<AActor*>(Object), u"ClientPoint", Value, FName(), Point});
}

// Builds one end, ready to listen or connect but not yet in touch with any other. DestroySide must
// later delete the driver made here.
FNetSide MakeSide(const char16_t* MapName, uint8_t NetMode, UObject* ClassPackage)
{
    FNetSide Side;
    UObject* Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(MapName, FNAME_Add), 0);
    Side.Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(u"MyLevel"), 0));
    Side.Info = static_cast<ALevelInfo*>(
        Side.Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
    Side.Info->LevelFlags |= LevelInfoFlag_PlayBegun;
    Side.Info->LocalPlayerController = Side.Info;
    Side.Info->NetMode = NetMode;
    Side.Level->TickParity = 1;
    Side.Driver =
        static_cast<UNetDriver*>(UObject::MakeObject(UNetDriver::StaticClass(), GetTransientPackage(), FName(), 0));
    Side.Net = FNetDriver::Ensure(Side.Driver);
    Side.Port = new FUdpTestPort();
    // The driver now owns the socket. Side.Port is only a borrowed pointer for tests to wait on or
    // ask for its address, and must not be used once the driver is gone.
    Side.Net->Port.reset(Side.Port);
    // Short intervals keep tests quick, and 50 attempts 0.2 s apart give a connection about 10
    // seconds to open when packets are lost.
    Side.Net->KeepAliveTime = 0.05f;
    Side.Net->InitRetrySeconds = 0.2f;
    Side.Net->InitAttempts = 50;
    // Every side is built by this loop, so the package maps of both ends receive the same packages
    // in the same order.
    for (UObject* Package :
         {UObject::FindOutermost(UObject::StaticClass()), UObject::FindOutermost(AActor::StaticClass()), ClassPackage})
        Side.Net->PackageMap->AddCodePackage(Package);
    return Side;
}

// Also accepts a side that was never made, which has no driver and is merely reset.
void DestroySide(FNetSide& Side)
{
    if (Side.Driver)
    {
        // The global must not outlive the driver it points to.
        if (GNetDriver == Side.Driver)
            GNetDriver = nullptr;
        delete Side.Driver;
    }
    Side = FNetSide();
}
} // namespace

std::vector<FRunCall>& RunCalls()
{
    // The natives have no fixture to write to, so the list is static. It outlives a test, which is
    // why SetUp clears it.
    static std::vector<FRunCall> Calls;
    return Calls;
}

// ---------------------------------------------------------------------------
// The port.

FUdpTestPort::FUdpTestPort()
{
    // Non-blocking, so that Receive returns at once on an empty queue; close-on-exec, so that a
    // client process started by a test does not inherit the socket.
    Handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Port 0 lets the system pick a free one, so test programs running side by side do not
    // collide. The chosen port is then read back from the socket.
    sockaddr_in Local = LoopbackAddress(0);
    ::bind(Handle, reinterpret_cast<sockaddr*>(&Local), sizeof(Local));
    socklen_t Length = sizeof(Local);
    ::getsockname(Handle, reinterpret_cast<sockaddr*>(&Local), &Length);
    BoundPort = ntohs(Local.sin_port);
    // Asks for 1 MiB, so that a burst sent between two dispatches is less likely to overflow the
    // queue. The system may grant less.
    int Size = 1 << 20;
    ::setsockopt(Handle, SOL_SOCKET, SO_RCVBUF, &Size, sizeof(Size));
}

FUdpTestPort::~FUdpTestPort()
{
    ::close(Handle);
}

// Adds nothing to the data: the type byte that Receive strips must already be in front. A failed
// send goes unreported and looks like a lost datagram.
void FUdpTestPort::Send(const sockaddr_in& Address, const uint8_t* Data, uint32_t Length)
{
    ::sendto(Handle, Data, Length, 0, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
}

void FUdpTestPort::SendRaw(const sockaddr_in& Address, const std::vector<uint8_t>& Bytes)
{
    Send(Address, Bytes.data(), uint32_t(Bytes.size()));
}

// False means that nothing was read, or that the datagram had no bytes at all. True can still come
// with empty Bytes.
bool FUdpTestPort::Receive(sockaddr_in& Address, std::vector<uint8_t>& Bytes)
{
    uint8_t Buffer[2048];
    socklen_t Length = sizeof(Address);
    const ssize_t Got = ::recvfrom(Handle, Buffer, sizeof(Buffer), 0, reinterpret_cast<sockaddr*>(&Address), &Length);
    if (Got <= 0)
        return false;
    // The type byte leads every game datagram; the driver takes what follows.
    if (Buffer[0] != 0)
    {
        // A datagram of another type counts as received but empty. Returning false would end a
        // loop such as Drain's while more datagrams are queued.
        Bytes.clear();
        return true;
    }
    // A datagram of 5 bytes with type 0 yields the 4 bytes after the type.
    Bytes.assign(Buffer + 1, Buffer + Got);
    return true;
}

// Tells only whether something is waiting: the answer is 1 for one datagram and for ten.
uint32_t FUdpTestPort::PendingCount()
{
    pollfd Poll{Handle, POLLIN, 0};
    return ::poll(&Poll, 1, 0) > 0 ? 1u : 0u;
}

void FUdpTestPort::Drain()
{
    sockaddr_in Address{};
    std::vector<uint8_t> Bytes;
    while (Receive(Address, Bytes))
    {
    }
}

// Waits in real time, not on the test clock, and returns as soon as a datagram arrives. The
// datagram stays queued for Receive.
bool FUdpTestPort::Wait(int32_t Milliseconds)
{
    pollfd Poll{Handle, POLLIN, 0};
    return ::poll(&Poll, 1, Milliseconds) > 0;
}

// ---------------------------------------------------------------------------
// The fixture.

void ReplicationTest::SetUp()
{
    LevelTest::SetUp();
    RegisterNetClasses();
    ProcessPendingRegistrations();
    InstallNetDriverServices();
    RunCalls().clear();
    // The template number picks the recorded name, so it has to match the function registered on
    // the same line.
    UClass::RegisterNativeFunction(ServerPingIndex, &RecordCall<0>, u"ARepActor", u"execServerPing");
    UClass::RegisterNativeFunction(ClientNotifyIndex, &RecordCall<1>, u"ARepActor", u"execClientNotify");
    UClass::RegisterNativeFunction(ClientNoteIndex, &RecordCall<2>, u"ARepActor", u"execClientNote");
    UClass::RegisterNativeFunction(ClientMoodIndex, &RecordMood, u"ARepActor", u"execClientMood");
    UClass::RegisterNativeFunction(ClientPointIndex, &RecordPoint, u"ARepActor", u"execClientPoint");
    RepClass = MakeActorClass(
        u"RepActor", {},
        [&](FScriptClassBuilder& B)
        {
            B.Member<UIntProperty>(u"Health", PropReplicated);
            B.Member<UFloatProperty>(u"Speed", PropReplicated);
            B.Member<UStrProperty>(u"Label", PropReplicated);
            B.Member<UObjectProperty>(u"Target", PropReplicated)->ObjectClass = AActor::StaticClass();
            B.Member<UIntProperty>(u"Scores", PropReplicated, 4);
            B.Member<UNameProperty>(u"Mood", PropReplicated);
            // Not marked as replicated, unlike the members above, so a value set on one side stays
            // there.
            B.Member<UIntProperty>(u"LocalOnly");
            // ReplicationOffset carries the condition under which a call is sent:
            // NETCOND_NotAuthority for the call a client makes to the server, NETCOND_Authority
            // for those the server makes to a client.
            const auto Remote = [&](const char16_t* Name, int32_t Index, uint32_t Flags, uint8_t Condition)
            {
                FScriptFunctionBuilder& F = B.NativeFunction(Name, Index, FUNC_Replicated | Flags);
                F.Param<UIntProperty>(u"Value");
                F.Function->ReplicationOffset = Condition;
            };
            Remote(u"ServerPing", ServerPingIndex, FUNC_NetReliable, NETCOND_NotAuthority);
            Remote(u"ClientNotify", ClientNotifyIndex, FUNC_NetReliable, NETCOND_Authority);
            // The one remote function without FUNC_NetReliable, so a lost packet may lose the
            // call.
            Remote(u"ClientNote", ClientNoteIndex, 0, NETCOND_Authority);
            FScriptFunctionBuilder& MoodCall =
                B.NativeFunction(u"ClientMood", ClientMoodIndex, FUNC_Replicated | FUNC_NetReliable);
            MoodCall.Param<UNameProperty>(u"Word");
            MoodCall.Function->ReplicationOffset = NETCOND_Authority;
            FScriptFunctionBuilder& PointCall =
                B.NativeFunction(u"ClientPoint", ClientPointIndex, FUNC_Replicated | FUNC_NetReliable);
            PointCall.Param<UObjectProperty>(u"Where")->ObjectClass = AActor::StaticClass();
            PointCall.Param<UIntProperty>(u"Value");
            PointCall.Function->ReplicationOffset = NETCOND_Authority;
        });
    // Set on the default object before anything is spawned, so that each actor of the class starts
    // with these values.
    auto* Defaults = static_cast<AActor*>(RepClass->GetDefaultObject());
    Defaults->msNetwork.Role = ROLE_Authority;
    Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Defaults->msNetwork.NetUpdateRate = 100.0f;
    GenerateConnectionKeys(Key1, Key2);
}

void ReplicationTest::TearDown()
{
    // The sides go first, while the driver services and the base fixture they were built on are
    // still in place.
    for (FNetSide& Other : OtherClients)
        DestroySide(Other);
    OtherClients.clear();
    DestroySide(Client);
    DestroySide(Server);
    GNetDriver = nullptr;
    UninstallNetDriverServices();
    LevelTest::TearDown();
}

// Call this before Connect or Step. The server listens from here on, but no client contacts it
// yet.
void ReplicationTest::MakeSides()
{
    Server = MakeSide(u"ServerMap", NetMode_DedicatedServer, Package);
    Client = MakeSide(u"ClientMap", NetMode_Client, Package);
    Server.Net->InitListen(Server.Level, Server.Port->Address());
}

bool ReplicationTest::Connect(FLossyRelay* Relay)
{
    // The server knows a peer by the address its datagrams come from. Through a relay that is the
    // relay's server-side port, not the client's own.
    const sockaddr_in Seen = Relay ? LoopbackAddress(Relay->ServerSidePort()) : Client.Port->Address();
    Server.Net->AddExpectedPeer(Seen, Key1, Key2);
    const sockaddr_in Target = Relay ? LoopbackAddress(Relay->ClientPort()) : Server.Port->Address();
    Client.Net->InitConnect(Target, Key1, Key2, Client.Level);
    if (!StepUntil([&] { return Client.Net->InitResult == NetInit_Acknowledged; }))
        return false;
    if (!ServerToClient())
        return false;
    // A connection opens only once it has a player, so its state is checked after the binding.
    ServerPlayer = BindServerPlayer(ServerToClient());
    return ServerPlayer && ServerToClient()->State == USOCK_Open;
}

AActor* ReplicationTest::BindServerPlayer(UNetConnection* Connection)
{
    UClass* Class = PlayerClass ? PlayerClass : APlayerController::StaticClass();
    AActor* Player = Server.Level->SpawnActorOfClass(Class, FName(), FVector(), FRotator());
    if (!Player)
        return nullptr;
    Player->ActorFlags |= AF_PlayerCheck;
    FNetConnection::Of(Connection)->SetPlayer(Player);
    return Player;
}

// Adds up to three clients beyond the first, one per map name, and returns the server's player for
// the new one. Null means that no name was left, there is no server, or the connection did not
// open.
AActor* ReplicationTest::ConnectAnotherClient()
{
    static const char16_t* const MapNames[] = {u"ClientMapB", u"ClientMapC", u"ClientMapD"};
    if (OtherClients.size() >= std::size(MapNames) || !Server.Driver)
        return nullptr;
    // Taken before connecting, because the new connection is appended: with one client already
    // present it will be entry 1.
    const int32_t ConnectionIndex = Server.Driver->ClientConnections.Num();
    OtherClients.push_back(MakeSide(MapNames[OtherClients.size()], NetMode_Client, Package));
    // This reference holds only until the next call makes the vector grow.
    FNetSide& Side = OtherClients.back();
    uint32_t OwnKey1 = 0, OwnKey2 = 0;
    GenerateConnectionKeys(OwnKey1, OwnKey2);
    Server.Net->AddExpectedPeer(Side.Port->Address(), OwnKey1, OwnKey2);
    Side.Net->InitConnect(Server.Port->Address(), OwnKey1, OwnKey2, Side.Level);
    FNetDriver* Net = Side.Net;
    if (!StepUntil([&] { return Net->InitResult == NetInit_Acknowledged; }) ||
        Server.Driver->ClientConnections.Num() <= ConnectionIndex)
        return nullptr;
    UNetConnection* Connection = Server.Driver->ClientConnections[ConnectionIndex];
    AActor* Player = BindServerPlayer(Connection);
    return Player && Connection->State == USOCK_Open ? Player : nullptr;
}

void ReplicationTest::Step(float Delta)
{
    // Delta is in seconds and the clock counts nanoseconds: 0.5 advances it by 500,000,000.
    Clock.Advance(int64_t(double(Delta) * 1e9));
    GNetDriver = Server.Driver;
    Server.Net->TickDispatch(Delta);
    // Step moves the level time of the server alone, so a test can set a client's TimeSeconds and
    // find it unchanged frames later.
    Server.Level->LevelTime += Delta;
    Server.Info->TimeSeconds = float(Server.Level->LevelTime);
    // Replication runs between dispatch and flush: it sees what clients just sent, and its output
    // leaves in time for the clients' turn below.
    TickNetServer(Server.Level, Server.Driver);
    Server.Net->TickFlush();
    StepClient(Client, Delta);
    for (FNetSide& Other : OtherClients)
        StepClient(Other, Delta);
    GNetDriver = nullptr;
    // Gives the clients' answers up to 2 ms to arrive, so that the next Step's dispatch finds
    // them.
    Server.Port->Wait(2);
}

void ReplicationTest::StepClient(FNetSide& Side, float Delta)
{
    if (!Side.Net)
        return;
    GNetDriver = Side.Driver;
    Side.Port->Wait(2);
    Side.Net->TickDispatch(Delta);
    // The client's level tick releases the copies whose references arrived.
    Side.Level->PendingActors.FlushPendingActors(Side.Level->Actors);
    Side.Net->TickFlush();
}

UNetConnection* ReplicationTest::ServerToClient() const
{
    // Entry 0 belongs to Client as long as Connect runs before ConnectAnotherClient.
    return Server.Driver && Server.Driver->ClientConnections.Num() > 0 ? Server.Driver->ClientConnections[0] : nullptr;
}

UNetConnection* ReplicationTest::ClientToServer() const
{
    return Client.Driver ? Client.Driver->ServerConnection : nullptr;
}

FNetConnection* ReplicationTest::ServerNet() const
{
    return FNetConnection::Of(ServerToClient());
}

FNetConnection* ReplicationTest::ClientNet() const
{
    return FNetConnection::Of(ClientToServer());
}

AActor* ReplicationTest::ClientCopy(AActor* ServerActor)
{
    return CopyOn(Client, ServerActor);
}

// Finds the copy by the actor's id, since the two ends share no pointers. The result is null until
// the actor has arrived, so tests poll it while stepping.
AActor* ReplicationTest::CopyOn(const FNetSide& Side, AActor* ServerActor)
{
    FNetConnection* Net = Side.Driver ? FNetConnection::Of(Side.Driver->ServerConnection) : nullptr;
    return Net && Net->PackageMap ? Net->PackageMap->FindActorById(UPackageMapLevel::GetActorId(ServerActor)) : nullptr;
}

AActor* ReplicationTest::SpawnRep(const FVector& Location, AActor* Owner)
{
    return Server.Level->SpawnActorOfClass(RepClass, FName(), Location, FRotator(), nullptr, 0, Owner);
}

// This and the accessors below return the actor's own storage: writing through them on a server
// actor is the change that replication has to pick up.
int32_t& ReplicationTest::Health(AActor* Actor)
{
    return ActorMember<int32_t>(Actor, u"Health");
}

float& ReplicationTest::Speed(AActor* Actor)
{
    return ActorMember<float>(Actor, u"Speed");
}

FString& ReplicationTest::Label(AActor* Actor)
{
    return ActorMember<FString>(Actor, u"Label");
}

AActor*& ReplicationTest::Target(AActor* Actor)
{
    return ActorMember<AActor*>(Actor, u"Target");
}

int32_t& ReplicationTest::Score(AActor* Actor, int32_t Index)
{
    // Scores is declared with 4 elements, so Index runs from 0 to 3.
    return ActorMember<int32_t>(Actor, u"Scores", Index);
}

FName& ReplicationTest::Mood(AActor* Actor)
{
    return ActorMember<FName>(Actor, u"Mood");
}

void ReplicationTest::CallRemote(FNetSide& Side, AActor* Actor, const char16_t* Name, int32_t Value)
{
    CallRemoteWith(Side, Actor, Name, &Value, sizeof(Value));
}

// Values must be laid out like the function's parameters: for ClientPoint, an actor pointer
// followed by the number. Side is the end that makes the call, and Actor must be that end's own
// copy.
void ReplicationTest::CallRemoteWith(FNetSide& Side, AActor* Actor, const char16_t* Name, const void* Values,
                                     size_t Bytes)
{
    UFunction* Function = nullptr;
    for (TFieldIterator<UFunction> It(Actor->GetClass()); It; ++It)
        if (It->GetFName() == FName(Name))
            Function = *It;
    // A failed assertion leaves only this helper: the test is marked as failed, but its body goes
    // on.
    ASSERT_NE(Function, nullptr);
    // Aligned for pointers and zeroed, so parameters the caller leaves out read as 0. Anything
    // beyond 64 bytes is cut off.
    alignas(8) uint8_t Params[64] = {};
    std::memcpy(Params, Values, std::min(Bytes, sizeof(Params)));
    GNetDriver = Side.Driver;
    Actor->CallScriptFunction(Function, Params, Function->OptionalParmBits());
    GNetDriver = nullptr;
}

void ReplicateModuleMembers(const std::vector<FModuleMembers>& Modules)
{
    for (const FModuleMembers& Module : Modules)
    {
        UStructProperty* Property = FindStructPropertyByName(AActor::StaticClass(), Module.Module);
        ASSERT_NE(Property, nullptr);
        Property->PropFlags |= PropReplicated;
        // The new list replaces the old one, so a second call for the same module does not add to
        // the first. Modules not named keep theirs.
        Property->ReplicatedMembers.Empty();
        for (const char16_t* Member : Module.Members)
            Property->ReplicatedMembers.AddItem(FName(Member, FNAME_Add));
    }
    // The class chains and caches were derived from the old marks, so they are rebuilt or dropped
    // once all modules are changed.
    RelinkActorClassChains();
    ForgetModuleReplication();
}

// Drops only what was derived from the member lists; the lists and flags on the properties stay as
// they are.
void ForgetModuleReplication()
{
    ResetReplicatedSlots();
    ResetModuleReplicationCache();
}
