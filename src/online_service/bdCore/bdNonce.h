#pragma once
// bdNonce<N>: N secret random bytes drawn once from the system's
// cryptographic random source and never changed afterwards: the secrets
// under which the secure association signs its cookies and the unicast
// connection authenticates its state cookies. Each network object keeps its
// own, so two of them in one process do not accept each other's cookies.

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"

#include <cstdint>

template <uint32_t N>
class bdNonce
{
public:
    static constexpr uint32_t Size = N;

    // Draws the bytes the first time; false when the random source fails
    // (the nonce then stays uninitialised and refuses to be read).
    bool generate()
    {
        if (!m_initialised)
            m_initialised = bdRandom::fill(m_data, N);
        return m_initialised;
    }
    bool isInitialised() const { return m_initialised; }
    // Null (reported) when never generated.
    const uint8_t* getData() const
    {
        if (!m_initialised)
        {
            bdLogMessage(bdLogType::Error, "bd/err", "assert",
                         "Attempted to retrieve a nonce without initialising it first");
            return nullptr;
        }
        return m_data;
    }

private:
    uint8_t m_data[N] = {};
    bool m_initialised = false;
};
