/*
 * Holds the one peer manager and runs it from creation through the frame ticks to destruction.
 * Addresses of lost connections arrive through GNetConnectionLostHook and wait in LostAddresses,
 * under LostLock, until the tick passes them to the manager after its own work. The LAN listener
 * is stored apart from the manager, so one set beforehand, or left over from an earlier manager,
 * reaches the next one created. Settings pass through ReadRanged, which leaves a value alone when
 * its key is missing or out of range.
 */
#include "net/peer/PeerManagerServices.h"

#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "net/NetworkThread.h"
#include "net/peer/NetPeerManager.h"
#include "net/travel/TravelStage.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace
{
std::unique_ptr<NetPeerManager> Manager;
FNetLanListener* LanListener = nullptr;
std::mutex LostLock;
std::vector<sockaddr_in> LostAddresses;

// The network thread's queues report datagrams to peers that are gone while
// the transport is being serviced: the peers are released after it.
void OnConnectionLost(const sockaddr_in& Address)
{
    std::lock_guard<std::mutex> Guard(LostLock);
    // With 64 addresses waiting, further reports are dropped until the tick empties the list.
    // Repeats are not filtered, so one address can fill several places.
    if (LostAddresses.size() < 64)
        LostAddresses.push_back(Address);
}
constexpr const char16_t* PeerSection = u"PeerManager";

// A setting within its range replaces the value; one outside is reported
// and the value kept.
template <typename T>
void ReadRanged(FSettingsStore& Store, const char16_t* Section, const char16_t* Key, T& Value, T Low, T High,
                const char16_t* File = nullptr)
{
    T Read = Value;
    bool Found = false;
    if constexpr (std::is_same_v<T, float>)
        Found = Store.ReadFloat(Section, Key, Read, File);
    else
        Found = Store.ReadInt(Section, Key, Read, File);
    if (!Found)
        return;
    // Both bounds are inclusive: a HalfOpenShare of 100 is taken, 101 is reported and the old
    // value stays. A float that is not a number fails both comparisons and is refused as well.
    if (Read >= Low && Read <= High)
        Value = Read;
    else
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: [%s] %s is out of range; keeping %s", Section, Key,
                                   *FString::FromFormat(u"%g", double(Value)));
}
} // namespace

void ReadPeerManagerSettings(FSettingsStore* From, NetPeerManager& Peers, const char16_t* File,
                             const char16_t* VersionFile)
{
    if (!From)
        return;
    FSettingsStore& Store = *From;
    constexpr float Hour = 3600.0f;
    // The unsigned limits are read through signed locals so that the lower bound can catch a
    // negative setting; as uint32_t, -1 would be 4294967295.
    int32_t MaxClients = int32_t(Peers.MaxClients);
    ReadRanged(Store, PeerSection, u"MaxClients", MaxClients, 0, int32_t(NetPeerPool::Capacity), File);
    Peers.MaxClients = uint32_t(MaxClients);
    int32_t HalfOpenPerAddress = int32_t(Peers.HalfOpenPerAddress);
    ReadRanged(Store, PeerSection, u"MaxHalfOpenPerAddress", HalfOpenPerAddress, 0, int32_t(NetPeerPool::Capacity), File);
    Peers.HalfOpenPerAddress = uint32_t(HalfOpenPerAddress);
    int32_t HalfOpenShare = int32_t(Peers.HalfOpenShare);
    ReadRanged(Store, PeerSection, u"HalfOpenShare", HalfOpenShare, 0, 100, File);
    Peers.HalfOpenShare = uint32_t(HalfOpenShare);
    Peers.ApplyConnectLimits();
    // The port LAN queries are broadcast to and answered on: every machine
    // of one LAN must agree on it.
    int32_t LanPort = Peers.GetLanQueryPort();
    // The range 1 to 0xFFFF lets the port pass through the uint16_t cast below unchanged.
    ReadRanged(Store, PeerSection, u"LanQueryPort", LanPort, 1, 0xFFFF, File);
    Peers.SetLanQueryPort(uint16_t(LanPort));
    PeerTimerConfig& Config = Peers.GetTimers().Config;
    ReadRanged(Store, PeerSection, u"SilenceLimit", Config.SilenceLimit, 0.5f, Hour, File);
    ReadRanged(Store, PeerSection, u"HandshakeTimeout", Config.HandshakeTimeout, 0.5f, Hour, File);
    ReadRanged(Store, PeerSection, u"ShortTimeout", Config.ShortTimeout, 0.5f, Hour, File);
    ReadRanged(Store, PeerSection, u"SessionTimeout", Config.SessionTimeout, 0.5f, Hour, File);
    ReadRanged(Store, PeerSection, u"LongTimeout", Config.LongTimeout, 0.5f, Hour, File);
    ReadRanged(Store, PeerSection, u"ConnectTimeout", Config.ConnectTimeout, 0.5f, Hour, File);
    ReadRanged(Store, PeerSection, u"BindTimeout", Config.BindTimeout, 0.5f, Hour, File);
    // The versions a join is checked against travel with the build's files.
    FTravelVersions& Versions = TravelVersions();
    // Reset first, so a version key that is missing or out of range gives the default and not the
    // result of an earlier read. The peer settings above keep their present values instead.
    Versions = FTravelVersions();
    ReadRanged(Store, u"Version", u"NetVersion", Versions.Net, 0, 0x7FFFFFFF, VersionFile);
    ReadRanged(Store, u"Version", u"EngineVersion", Versions.Engine, 0, 0x7FFFFFFF, VersionFile);
}

bool CreatePeerManager(NetworkThread* Thread)
{
    if (Manager)
        return false;
    Manager = std::make_unique<NetPeerManager>();
    ReadPeerManagerSettings(GSettingsStore, *Manager);
    Manager->SetLanListener(LanListener);
    // True from this function means the manager was made, not that it is online: without a bound
    // thread, or when StartTransport fails, it still exists and is ticked.
    if (Thread && Thread->IsBound())
    {
        if (Manager->StartTransport(Thread))
            FLogOutput::WriteLine(GLogOutput, u"PeerManager: peers on the game's socket");
    }
    else
        FLogOutput::WriteLine(GLogOutput, u"PeerManager: no network; peers are off");
    GNetConnectionLostHook.store(&OnConnectionLost);
    return true;
}

void DestroyPeerManager()
{
    if (!Manager)
        return;
    // The hook goes before the list is cleared; the other way round, a report arriving between the
    // two steps would be left for the next manager.
    GNetConnectionLostHook.store(nullptr);
    {
        std::lock_guard<std::mutex> Guard(LostLock);
        LostAddresses.clear();
    }
    Manager->Shutdown(false);
    Manager.reset();
}

NetPeerManager* GetPeerManager()
{
    // The pointer is borrowed and dangles after DestroyPeerManager, so callers should ask again
    // and not store it.
    return Manager.get();
}

void TickPeerManager(UEngine* Engine)
{
    if (!Manager)
        return;
    Manager->TravelIfPending(Engine);
    Manager->Tick(Engine);
    std::vector<sockaddr_in> Lost;
    {
        // The swap keeps the lock short. NotifyConnectionLost then runs without it, so a report
        // raised on this thread during the loop can't deadlock on the mutex; it waits for the next
        // tick.
        std::lock_guard<std::mutex> Guard(LostLock);
        Lost.swap(LostAddresses);
    }
    for (const sockaddr_in& Address : Lost)
        Manager->NotifyConnectionLost(Address);
    Manager->TickTimers();
}

void SetPeerLanListener(FNetLanListener* Listener)
{
    LanListener = Listener;
    if (Manager)
        Manager->SetLanListener(Listener);
}
