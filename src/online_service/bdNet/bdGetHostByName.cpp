/*
 * Resolves a host name to a few IPv4 addresses without blocking the caller. start puts the name in
 * a shared block and hands it to a detached thread; getStatus, called repeatedly, copies the
 * finished result into the object or gives up after the time-out. The block is owned jointly by
 * object and thread, so either may let go first.
 */
#include "online_service/bdNet/bdGetHostByName.h"

#include "online_service/bdCore/bdLog.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <string>
#include <thread>

struct bdGetHostByName::Shared
{
    std::string Name;
    // Publishes the plain fields around it: the worker writes them first and sets this last, and
    // getStatus reads them only after seeing it true.
    std::atomic<bool> Done{false};
    bool Succeeded = false;
    bdInetAddr Addresses[MaxAddresses];
    uint32_t Count = 0;
};

namespace
{
void Resolve(bdGetHostByName::Shared& Lookup);
} // namespace

bdGetHostByName::~bdGetHostByName() = default;

bool bdGetHostByName::start(const char* HostName, float TimeoutSeconds)
{
    m_count = 0;
    m_timeout = TimeoutSeconds;
    m_timer.start();
    if (!HostName || !*HostName)
    {
        m_status = BD_LOOKUP_FAILED;
        return false;
    }
    m_shared = std::make_shared<Shared>();
    m_shared->Name = HostName;
    // A dotted address needs no resolver.
    in_addr Parsed{};
    if (inet_pton(AF_INET, HostName, &Parsed) == 1)
    {
        m_shared->Addresses[0] = bdInetAddr::fromNetworkOrder(Parsed.s_addr);
        m_shared->Count = 1;
        m_shared->Succeeded = true;
        m_shared->Done = true;
        // Pending although the answer is known: getStatus copies addresses out of the shared block
        // only from this state.
        m_status = BD_LOOKUP_PENDING;
        return true;
    }
    std::shared_ptr<Shared> Lookup = m_shared;
    try
    {
        // The lambda holds its own reference to the block, so a time-out, a new start or the
        // destructor can drop m_shared while the worker is still writing.
        std::thread([Lookup] { Resolve(*Lookup); }).detach();
    }
    catch (...)
    {
        m_status = BD_LOOKUP_FAILED;
        return false;
    }
    m_status = BD_LOOKUP_PENDING;
    return true;
}

bdGetHostByName::Status bdGetHostByName::getStatus()
{
    if (m_status != BD_LOOKUP_PENDING)
        return m_status;
    // Done is tested before the clock, so an answer that came late but before this poll still
    // counts.
    if (m_shared && m_shared->Done.load(std::memory_order_acquire))
    {
        m_count = m_shared->Count;
        for (uint32_t I = 0; I < m_count; ++I)
            m_addresses[I] = m_shared->Addresses[I];
        m_status = m_shared->Succeeded && m_count ? BD_LOOKUP_SUCCEEDED : BD_LOOKUP_FAILED;
        m_shared.reset();
    }
    else if (m_timer.getElapsedTimeInSeconds() > m_timeout)
    {
        bdLogWarn("bdNet/net", "getHostByName timed out\n");
        m_status = BD_LOOKUP_FAILED;
        m_shared.reset();
    }
    return m_status;
}

uint32_t bdGetHostByName::getNumAddresses() const
{
    return m_status == BD_LOOKUP_SUCCEEDED ? m_count : 0;
}

bdInetAddr bdGetHostByName::getAddressAt(uint32_t Index) const
{
    return Index < getNumAddresses() ? m_addresses[Index] : bdInetAddr();
}

namespace
{
void Resolve(bdGetHostByName::Shared& Lookup)
{
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once per type, which would
    // use up the MaxAddresses slots with duplicates.
    Hints.ai_socktype = SOCK_DGRAM;
    addrinfo* Found = nullptr;
    if (getaddrinfo(Lookup.Name.c_str(), nullptr, &Hints, &Found) == 0)
    {
        for (addrinfo* At = Found; At && Lookup.Count < bdGetHostByName::MaxAddresses; At = At->ai_next)
            if (At->ai_family == AF_INET && At->ai_addr)
                Lookup.Addresses[Lookup.Count++] =
                    bdInetAddr::fromNetworkOrder(reinterpret_cast<const sockaddr_in*>(At->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(Found);
        Lookup.Succeeded = Lookup.Count > 0;
    }
    Lookup.Done.store(true, std::memory_order_release);
}
} // namespace
