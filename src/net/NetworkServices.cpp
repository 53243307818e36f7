#include "net/NetworkServices.h"

#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "net/NetworkThread.h"
#include "net/SocketErrors.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/PeerManagerServices.h"
#include "net/voice/NetVoiceRelay.h"
#include "object/startup/CoreStartup.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "online_service/bdSocket/bdAddr.h"
#include "platform/win32/TextConvert.h"
#include "platform/winsock/Winsock.h"

#include <arpa/inet.h>

#include <string>

namespace
{

constexpr const char16_t* Section = u"NetworkThread";
// The T2T console commands probe a player with the fast heartbeat kind.
constexpr int32_t PlayerSlotKind = 3;

sockaddr_in SlotAddress(uint32_t HostOrderAddress, int32_t Port)
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(HostOrderAddress);
    Address.sin_port = htons(uint16_t(Port));
    return Address;
}

// "a.b.c.d[:port][/map][?options]".
bool NamesServerAddress(const char16_t* URL)
{
    if (!URL)
        return false;
    std::string Host;
    for (const char16_t* At = URL; *At && *At != u':' && *At != u'/' && *At != u'?' && Host.size() < 16; ++At)
        Host.push_back(char(*At));
    in_addr Parsed{};
    return inet_pton(AF_INET, Host.c_str(), &Parsed) == 1;
}

class FNetworkThreadServices final : public FNetworkServices
{
public:
    FNetworkServices* Previous = nullptr;

    void CreateAndStartThread() override
    {
        if (Thread)
            return;
        Thread = new TWorkerThread<NetworkThread>(&bdNetImpl::getInstance());
        const FNetworkConfig Config = ReadNetworkConfig();
        if (Config.LoopbackOnly)
        {
            winsock::SetLoopbackOnly(true);
            FLogOutput::WriteLine(GLogOutput, u"Network: loopback only; nothing leaves this machine");
        }
        if (!Thread->InitSockets(GetCommandLineText(), Config.BindAddress))
            FLogOutput::WriteFormatted(GLogOutput, u"Network: %s; the game's network is off", *Thread->GetLastError());
        else if (!Thread->EnsureLanSocket(Config.Port) && !UseAnyPortForClient(Config.Port))
            FLogOutput::WriteFormatted(GLogOutput,
                                       u"Network: can't listen on UDP port %i: %s (is another program using it?); "
                                       u"the game's network is off",
                                       int(Config.Port), *Thread->GetLastError());
        else
        {
            const sockaddr_in& Local = Thread->GetLocalAddress();
            FLogOutput::WriteFormatted(GLogOutput, u"Network: listening on UDP port %i (%s)",
                                       int(Thread->GetLocalPort()),
                                       *FormatIpAddress(Local.sin_addr.s_addr, Thread->GetLocalPort()));
            StartKitNetwork();
        }
        Thread->Start();
    }

    // A client needs no known port: when the configured one is taken (a
    // server on the same machine) it takes any free one.
    bool UseAnyPortForClient(uint16_t Taken)
    {
        if (!IsClientProcess() || Taken == 0 || !Thread->EnsureLanSocket(0))
            return false;
        FLogOutput::WriteFormatted(GLogOutput, u"Network: UDP port %i is taken; this client uses port %i", int(Taken),
                                   int(Thread->GetLocalPort()));
        return true;
    }

    void StopThread() override
    {
        if (Thread)
            Thread->Stop();
    }

    void DestroyThread() override
    {
        if (!Thread)
            return;
        // The peer manager's transport sends through the thread's queues:
        // it goes first.
        ::DestroyPeerManager();
        Thread->StopAndWait(true);
        if (StartedKit)
        {
            plat::ScopeLock Guard(Thread->GetRouterLock());
            bdNetImpl::getInstance().stop();
            StartedKit = false;
        }
        delete Thread;
        Thread = nullptr;
    }

    bool HasThread() override { return Thread != nullptr; }
    int32_t GetThreadPeriod() override { return Thread ? Thread->GetPeriod() : Period; }
    void SetThreadPeriod(int32_t Milliseconds) override
    {
        Period = Milliseconds;
        if (Thread)
            Thread->SetPeriod(Milliseconds);
    }
    void UsePlayerSlot(uint32_t Address, int32_t Port) override
    {
        if (Thread)
            Thread->GetSlots().UseEntry(SlotAddress(Address, Port), PlayerSlotKind);
    }
    void FreePlayerSlot(uint32_t Address, int32_t Port) override
    {
        if (Thread)
            Thread->GetSlots().FreeEntry(SlotAddress(Address, Port), PlayerSlotKind);
    }

    void CreateAndStartPeerManager() override { ::CreatePeerManager(Thread); }
    void DestroyPeerManager() override { ::DestroyPeerManager(); }
    bool HasPeerManager() override { return GetPeerManager() != nullptr; }
    // Sessions belong to the online layer.
    bool HasSession() override { return Previous->HasSession(); }
    bool HostsSession() override { return Previous->HostsSession(); }
    bool IsTransportUp() override { return GetPeerManager() && GetPeerManager()->GetHost(); }
    bool GetLocalNetworkAddress(uint32_t& Address) override
    {
        if (!Thread || !Thread->GetLocalPort())
            return false;
        Address = ntohl(Thread->GetLocalAddress().sin_addr.s_addr);
        return true;
    }
    void TickPeerManager(float DeltaSeconds) override
    {
        Previous->TickPeerManager(DeltaSeconds);
        ::TickPeerManager(GEngine);
        // A client's world update runs its net driver; a server without
        // client has it take its datagrams ("INIT CONN" included) here.
        auto* Game = GEngine ? Cast<UGameEngine>(GEngine) : nullptr;
        if (Game && !Game->Client && GNetDriver)
            GNetDriver->Tick(DeltaSeconds);
        // The peer manager reads the transport's datagrams and the net
        // driver the game's; voice goes through the server (relayed there,
        // kept for the voice chat on a client).
        if (Thread)
            TickNetVoice(*Thread, DeltaSeconds);
    }
    void EnterServerTravel(const char16_t* URL) override
    {
        NetPeerManager* Manager = GetPeerManager();
        // A game hosted already changes map with its clients: the engine
        // frame loads the map once they know where to.
        if (Manager && Manager->GetHost() && Manager->BeginServerTravel(GEngine, URL))
            return;
        // The first hosting makes the travel server; the map itself is
        // loaded as before, and then the server takes joiners.
        if (Manager && Manager->GetHost())
            Manager->HostServer(URL, true);
        Previous->EnterServerTravel(URL);
        if (Manager && Manager->GetHost())
        {
            // Joiners travel to the map the server has, which is not the one
            // asked for when that could not be loaded.
            if (auto* Game = GEngine ? Cast<UGameEngine>(GEngine) : nullptr)
                Manager->NoteHostedMap(*Game->LastURL.Map);
            Manager->OpenForJoiners();
        }
    }
    void ClientTravel(UViewport* Viewport, const char16_t* URL, int32_t FlagA, int32_t FlagB) override
    {
        // A URL that names a server by its IPv4 address joins it.
        FString Error;
        if (NamesServerAddress(URL) && JoinServer(URL, Error))
            return;
        if (!Error.IsEmpty())
            FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: can't join \"%s\": %s", URL, *Error);
        Previous->ClientTravel(Viewport, URL, FlagA, FlagB);
    }
    bool JoinServer(const char16_t* URL, FString& Error) override
    {
        NetPeerManager* Manager = GetPeerManager();
        if (!NamesServerAddress(URL))
            Error = u"the server is not named by an IPv4 address";
        else if (!Manager || !Manager->GetHost())
            Error = u"the game's network is off";
        else
        {
            FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: joining the server at %s", URL);
            Manager->JoinServer(URL, false, nullptr);
            return true;
        }
        return false;
    }
    void SendDiscovery() override
    {
        if (NetPeerManager* Manager = GetPeerManager())
            Manager->BroadcastLanQuery();
    }
    void PumpSession() override { Previous->PumpSession(); }
    void DeleteSessions() override { Previous->DeleteSessions(); }

    NetworkThread* GetThread() const { return Thread; }

private:
    // The online layer starts the kit's network object on the game's socket;
    // until it exists the network service does so itself, so that the router
    // hands the game its datagrams. Discovery runs against the configured
    // discovery servers; with none it ends at once.
    void StartKitNetwork()
    {
        bdNetImpl& Kit = bdNetImpl::getInstance();
        if (Kit.getStatus() != BD_NET_NOT_STARTED)
            return;
        bdNetStartParams Params;
        Params.m_discovery = true;
        Params.m_port = Thread->GetLocalPort();
        Params.m_socket = &Thread->GetSocket();
        const uint32_t Local = Thread->GetLocalAddress().sin_addr.s_addr;
        Params.m_localAddresses.pushBack(Local ? bdInetAddr::fromNetworkOrder(Local) : bdInetAddr(0x7F000001u));
        StartedKit = Kit.start(Params) && Kit.getStatus() == BD_NET_READY;
        if (!StartedKit)
            FLogOutput::WriteLine(GLogOutput, u"Network: the online kit's network did not start on the game's socket");
    }

    TWorkerThread<NetworkThread>* Thread = nullptr;
    int32_t Period = NetworkThread::DefaultPeriodMs;
    bool StartedKit = false;
};

FNetworkThreadServices Services;

} // namespace

FNetworkConfig ReadNetworkConfig()
{
    FNetworkConfig Config;
    if (!GSettingsStore)
        return Config;
    int32_t Port = Config.Port;
    if (GSettingsStore->ReadInt(Section, u"Port", Port))
    {
        if (Port >= 0 && Port <= 0xFFFF)
            Config.Port = uint16_t(Port);
        else
            FLogOutput::WriteFormatted(GLogOutput, u"Network: [%s] Port=%i is no UDP port; using %i", Section, Port,
                                       int(Config.Port));
    }
    GSettingsStore->ReadBool(Section, u"LoopbackOnly", Config.LoopbackOnly);
    if (const char16_t* Text = GSettingsStore->ReadText(Section, u"BindAddress"))
        if (*Text)
        {
            const bdInetAddr Address = bdInetAddr::fromString(plat::ToUtf8(Text).c_str());
            if (Address.isValid() && Address.getHostOrder() != 0)
                Config.BindAddress = Address.getNetworkOrder();
            else
                FLogOutput::WriteFormatted(GLogOutput, u"Network: [%s] BindAddress=%s is no IPv4 address; ignored",
                                           Section, Text);
        }
    return Config;
}

void InstallNetworkServices()
{
    if (GEngineServices.Network == &Services)
        return;
    Services.Previous = GEngineServices.Network;
    GEngineServices.Network = &Services;
}

void UninstallNetworkServices()
{
    if (GEngineServices.Network != &Services)
        return;
    Services.DestroyThread();
    ResetNetVoice();
    GEngineServices.Network = Services.Previous;
    Services.Previous = nullptr;
}

namespace
{
NetworkThread* ThreadForTests = nullptr;
} // namespace

NetworkThread* GetNetworkThread()
{
    return ThreadForTests ? ThreadForTests : Services.GetThread();
}

void SetNetworkThreadForTests(NetworkThread* Thread)
{
    ThreadForTests = Thread;
}
