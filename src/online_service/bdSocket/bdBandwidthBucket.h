#pragma once
// bdBandwidthBucket: the byte budget that QoS probes, their replies and
// bandwidth-limited NAT traversal requests share. Senders ask whether any
// credit is left, then take what they sent; the QoS probe adds credit at a
// fixed rate. Credit is only added while the balance is below two refills
// and was used (or is spent), so an idle bucket does not pile up a burst.

#include <cstdint>

class bdBandwidthBucket
{
public:
    void reset()
    {
        m_balance = 0;
        m_used = false;
    }
    // Whether anything is left; the size of the next send is not considered.
    bool hasCredit() const { return m_balance > 0; }
    void consume(int32_t Bytes)
    {
        m_balance -= Bytes;
        m_used = true;
    }
    void addCredit(int32_t Bytes)
    {
        if (Bytes > 0 && m_balance / Bytes < 2 && (m_balance <= 0 || m_used))
            m_balance += Bytes;
        m_used = false;
    }
    int32_t getBalance() const { return m_balance; }

private:
    int32_t m_balance = 0;
    bool m_used = false;
};
