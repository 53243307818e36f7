#pragma once
// bdGetHostByName: a host-name lookup on a worker thread of its own, so the
// network object's pump never blocks on the resolver. A lookup still
// pending after its time-out counts as failed; the worker then finishes on
// its own and its result is dropped.

#include "online_service/bdCore/bdStopwatch.h"
#include "online_service/bdSocket/bdAddr.h"

#include <cstdint>
#include <memory>

class bdGetHostByName
{
public:
    enum Status : int32_t
    {
        BD_LOOKUP_SUCCEEDED = 0,
        BD_LOOKUP_PENDING = 1,
        BD_LOOKUP_FAILED = 2,
    };
    static constexpr uint32_t MaxAddresses = 4;

    bdGetHostByName() = default;
    ~bdGetHostByName();
    bdGetHostByName(const bdGetHostByName&) = delete;
    bdGetHostByName& operator=(const bdGetHostByName&) = delete;

    bool start(const char* HostName, float TimeoutSeconds);
    Status getStatus();
    uint32_t getNumAddresses() const;
    bdInetAddr getAddressAt(uint32_t Index) const;

    // What the worker fills in.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    bdStopwatch m_timer;
    float m_timeout = 0.0f;
    Status m_status = BD_LOOKUP_FAILED;
    bdInetAddr m_addresses[MaxAddresses];
    uint32_t m_count = 0;
};
