#include "net/peer/PeerManagerServices.h"

#include "core/LogOutput.h"
#include "net/NetworkThread.h"
#include "net/peer/NetPeerManager.h"

#include <memory>
#include <mutex>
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
    if (LostAddresses.size() < 64)
        LostAddresses.push_back(Address);
}
} // namespace

bool CreatePeerManager(NetworkThread* Thread)
{
    if (Manager)
        return false;
    Manager = std::make_unique<NetPeerManager>();
    Manager->SetLanListener(LanListener);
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
