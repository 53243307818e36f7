// The net driver's services as the engine reaches them, and the net classes'
// registration.

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/TravelURL.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/NetworkServices.h"
#include "net/NetworkThread.h"
#include "net/PackageMapLevel.h"
#include "net/RemoteCalls.h"
#include "net/Replication.h"
#include "net/ReplicationPass.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"

namespace
{
// The connection argument is not used: this function only makes the object and does not tie it to
// a connection.
UChannel* MakeActorChannel(UNetConnection*)
{
    return static_cast<UChannel*>(UObject::MakeObject(UActorChannel::StaticClass(), GetTransientPackage(), FName(), 0));
}

// Forwards the engine's calls to the state behind each driver or connection object. Methods that
// only read or tune use FNetDriver::Of and do nothing, or answer 0, when the driver has no state
// yet; those that prepare the package map or start listening use Ensure, which makes it.
class FNetDriverServicesImpl final : public FNetDriverServices
{
public:
    // A client's console reaches its connection to the server.
    int32_t Exec(UNetDriver* Driver, const char16_t* Command, FLogOutput& Output) override
    {
        FNetConnection* Server = Driver ? FNetConnection::Of(Driver->ServerConnection) : nullptr;
        return Server ? Server->Exec(Command, Output) : 0;
    }
    void TuneNetDriver(UNetDriver* Driver, int32_t Setting, float Value) override
    {
        FNetDriver* Net = FNetDriver::Of(Driver);
        if (!Net)
            return;
        // The cast drops the fraction, so 9999.9 sets 9999. The show switch flips on each call and
        // ignores Value, and an unknown setting changes nothing.
        if (Setting == NetTune_NetSpeed)
            Net->NetSpeed = int32_t(Value);
        else if (Setting == NetTune_PositionSpeed)
            Net->PositionSpeed = Value;
        else if (Setting == NetTune_ToggleShow)
            Net->ShowNet = !Net->ShowNet;
    }
    void Tick(UNetDriver* Driver, float DeltaSeconds) override
    {
        FNetDriver* Net = FNetDriver::Of(Driver);
        if (!Net)
            return;
        // The port is made on the first tick that finds none, before TickDispatch runs. One set
        // earlier, by InitListen or a test, is kept.
        if (!Net->Port)
            Net->Port = MakeNetworkThreadPort(GetNetworkThread());
        Net->TickDispatch(DeltaSeconds);
    }
    int32_t CheckLag(UNetDriver* Driver) override
    {
        FNetDriver* Net = FNetDriver::Of(Driver);
        // The limit itself counts as too much lag: with the default of 2.0 seconds, a MaxLag of
        // 2.0 answers 1 and 1.9 answers 0.
        return Net && Net->MaxLag >= Net->MaxAllowedLag ? 1 : 0;
    }
    void EmptyPackageMap(UNetDriver* Driver) override
    {
        if (FNetDriver* Net = FNetDriver::Ensure(Driver))
            if (Net->PackageMap && Net->PackageMap->Data)
            {
                Net->PackageMap->Data->EmptyPackages();
                // Channels keep their class's numbering: it goes only while no connection holds one.
                if (!Driver->ServerConnection && Driver->ClientConnections.Num() == 0)
                    Net->PackageMap->Data->FreeClassCaches();
                Net->PackageMap->ClearCodePackages();
            }
    }
    // A package loaded from a file joins the list by its linker; one built
    // in code is numbered after the listed ones.
    void AddPackageToMap(UNetDriver* Driver, UObject* Package) override
    {
        FNetDriver* Net = FNetDriver::Ensure(Driver);
        if (!Net || !Net->PackageMap || !Net->PackageMap->Data || !Package)
            return;
        if (ULinkerLoad* Linker = ULinkerLoad::FindForRoot(Package))
            Net->PackageMap->Data->AppendLinker(Linker);
        else
            Net->PackageMap->AddCodePackage(Package);
    }
    // Every package that holds classes built in code takes part as well:
    // both sides run the same program, so they number them alike.
    void ComputePackageMap(UNetDriver* Driver) override
    {
        FNetDriver* Net = FNetDriver::Ensure(Driver);
        if (!Net || !Net->PackageMap || !Net->PackageMap->Data)
            return;
        // A class without a linker was not loaded from a file, so its outermost package is added
        // here. This has to come before NumberPackages, or those packages would be absent from the
        // list when it is numbered. A package is passed once for each such class it holds.
        for (FClassIterator It; It; ++It)
            if (!It->GetLinker())
                Net->PackageMap->AddCodePackage(UObject::FindOutermost(*It));
        Net->PackageMap->Data->NumberPackages();
    }
    // No download is tracked here, so the answer is a constant 0 and cancelling has nothing to
    // undo.
    int32_t HasPendingDownload(UNetConnection*) override { return 0; }
    void CancelPendingDownload(UNetConnection*) override {}
    void Close(UNetConnection* Connection) override
    {
        // A connection with a network body goes through its full shutdown. Without one there is
        // nothing to tear down, and only the state records the closing; that path dereferences
        // Connection, so it must not be null.
        if (FNetConnection* Net = FNetConnection::Of(Connection))
            Net->Shutdown();
        else
            Connection->State = USOCK_Closed;
    }
    void FlushConnections(UNetDriver* Driver) override
    {
        if (FNetDriver* Net = FNetDriver::Of(Driver))
            Net->TickFlush();
    }
    void NotifyActorDestroyed(UNetDriver* Driver, AActor* Actor) override
    {
        if (FNetDriver* Net = FNetDriver::Of(Driver))
            Net->NotifyActorDestroyed(Actor);
    }
    // As with downloads, the answer is fixed: callers are told that there is no control channel,
    // and closing one does nothing.
    int32_t HasControlChannel(UNetConnection*) override { return 0; }
    void CloseControlChannel(UNetConnection*) override {}
    // A call the level kept for a pending actor, read again through the
    // package map of the connection it came from.
    void ReplayBunchCall(AActor* Actor, UFunction* Function, const uint8_t* Bunch, int32_t Bytes, int32_t SkipBits,
                         void*, UObject* PackageMap) override
    {
        auto* Map = Cast<UPackageMapLevel>(PackageMap);
        // The byte count is checked before it is turned into bits: the upper bound keeps Bytes * 8
        // within MaxBitStreamBits, and a negative count is refused. A call whose map is not a
        // UPackageMapLevel is dropped, since the connection to run it for comes from that map.
        if (Map && Bytes >= 0 && Bytes <= MaxBitStreamBits / 8)
            RunStoredCall(Map->Connection, Actor, Function, Bunch, Bytes * 8, SkipBits);
    }
    // The leading :: selects the free function; without it the name would find this member. The
    // pass runs for the process's GNetDriver.
    void TickNetServer(ULevel* Level, float) override { ::TickNetServer(Level, GNetDriver); }
    // Works in steps that each need the one before: the driver state and the running thread, the
    // thread's local address, the driver's own InitListen, then the port. URL is written only
    // after all of them succeeded, so a failure returns 0 with Error set and URL as it was.
    int32_t InitListen(UNetDriver* Driver, ULevel* Level, FTravelURL& URL, FString& Error) override
    {
        FNetDriver* Net = FNetDriver::Ensure(Driver);
        NetworkThread* Thread = GetNetworkThread();
        if (!Net || !Thread)
        {
            Error = u"Listen failed: the network is not running";
            return 0;
        }
        const sockaddr_in Local = Thread->GetLocalAddress();
        if (!Net->InitListen(Level, Local))
        {
            Error = u"Listen failed: the net driver cannot listen";
            return 0;
        }
        if (!Net->Port)
            Net->Port = MakeNetworkThreadPort(Thread);
        // The URL names this machine without its port, and the port apart.
        const uint32_t Address = ntohl(Local.sin_addr.s_addr);
        // Address is in host order by now, so the highest byte is the first number of the dotted
        // text. Without the ntohl above, a little-endian machine would print the four numbers
        // reversed.
        URL.Host = FString::FromFormat(u"%u.%u.%u.%u", (Address >> 24) & 0xff, (Address >> 16) & 0xff,
                                       (Address >> 8) & 0xff, Address & 0xff);
        URL.Port = ntohs(Local.sin_port);
        return 1;
    }
    // Answers the same NetSpeed field that TuneNetDriver can set, or 0 while the driver has no
    // state.
    int32_t GetListenValue(UNetDriver* Driver) override
    {
        FNetDriver* Net = FNetDriver::Of(Driver);
        return Net ? Net->NetSpeed : 0;
    }
    int32_t InterceptFunctionCall(AActor* Actor, UFunction* Function, void* Params) override
    {
        return InterceptActorCall(Actor, Function, Params);
    }
    int32_t IsChannelRelevant(UObject* Channel) override
    {
        auto* Actor = Cast<UActorChannel>(Channel);
        // A channel of another class fails the cast and counts as not relevant.
        return Actor && Actor->bRelevant ? 1 : 0;
    }
    float GetConnectionLatency(UNetConnection* Connection) override
    {
        FNetConnection* Net = FNetConnection::Of(Connection);
        return Net ? Net->AvgLag : 0.0f;
    }

    // What GEngineServices.NetDriver held before the installation; meaningful only while Installed
    // is true.
    FNetDriverServices* Previous = nullptr;
    bool Installed = false;
};

FNetDriverServicesImpl Services;
} // namespace

void InstallNetDriverServices()
{
    // Set before the guard, so a repeated call registers the factory again even though the
    // services stay as they are.
    SetChannelFactory(CHTYPE_Actor, &MakeActorChannel);
    // Without this guard a second call would save &Services as its own predecessor, and
    // uninstalling would then put this object back instead of the earlier one.
    if (Services.Installed)
        return;
    Services.Previous = GEngineServices.NetDriver;
    GEngineServices.NetDriver = &Services;
    Services.Installed = true;
}

// Undoes only the service pointer; the actor channel factory stays registered. A call without a
// matching installation changes nothing.
void UninstallNetDriverServices()
{
    if (!Services.Installed)
        return;
    GEngineServices.NetDriver = Services.Previous;
    Services.Previous = nullptr;
    Services.Installed = false;
}

// Sets the channel factory itself, so a program that registers its classes in code can make actor
// channels without installing the services.
void RegisterNetClasses()
{
    const FName Engine(u"Engine", FNAME_Add);
    RegisterNativeClass<UChannel>(Engine, CLASS_Abstract | CLASS_Transient, UObject::StaticClass());
    RegisterNativeClass<UActorChannel>(Engine, CLASS_Transient, UObject::StaticClass());
    RegisterNativeClass<UPackageMapLevel>(Engine, CLASS_Transient, UObject::StaticClass());
    SetChannelFactory(CHTYPE_Actor, &MakeActorChannel);
    ResetReplicatedSlots();
}

namespace
{
// These rows repeat the classes and flags of RegisterNetClasses for the other way of registering,
// so a class or flag changed in one place must be changed in both.
const FNativeClassRow NetClassRows[] = {
    NativeClassRow<UChannel>(CLASS_Abstract | CLASS_Transient),
    NativeClassRow<UActorChannel>(CLASS_Transient),
    NativeClassRow<UPackageMapLevel>(CLASS_Transient),
};
} // namespace

const FNativeClassRow* GetNetNativeRecords(int32_t& Count)
{
    // Counted from the array, so a new row needs no other edit. The rows are static: the caller
    // reads them and does not free them.
    Count = int32_t(sizeof(NetClassRows) / sizeof(NetClassRows[0]));
    return NetClassRows;
}
