/*
 * Rebuilds full sequence numbers from their low bits and measures time in coarse 32-bit ticks. set
 * splits the reference into an epoch and a remainder, then places the received value in the same,
 * next or previous epoch.
 */
#include "online_service/bdCore/bdSequenceNumber.h"

#include "online_service/bdCore/bdLog.h"
#include "platform/win32/Clock.h"

#include <cmath>

bdSequenceNumber::bdSequenceNumber(const bdSequenceNumber& Reference, int32_t Value, uint32_t Bits)
{
    set(Reference, Value, Bits);
}

void bdSequenceNumber::set(const bdSequenceNumber& Reference, int32_t Value, uint32_t Bits)
{
    if (Bits == 0 || Bits > 31)
    {
        m_seqNum = Value;
        return;
    }
    const int64_t Range = int64_t(1) << Bits;
    int64_t V = Value;
    if (V < 0 || V >= Range)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Sequence number given outside the range.");
        // The second addition makes a negative remainder positive: with 8 bits, -1 becomes 255.
        V = ((V % Range) + Range) % Range;
    }
    const int64_t E = V;
    const int64_t Ref = Reference.m_seqNum;
    const int64_t D = Ref % Range; // signed remainder: negative for a negative reference
    const int64_t Half = Range / 2;
    // With a negative remainder, as from the unset reference -1, the value is taken as it stands,
    // in epoch 0.
    if (D < 0)
    {
        m_seqNum = int32_t(E);
        return;
    }
    if (D == E)
    {
        m_seqNum = int32_t(Ref);
        return;
    }
    // With 8 bits, reference 250 and value 3 differ by 247, more than 128, so 3 is newer and gives
    // 0 + 256 + 3 = 259. Reference 259 and value 250 give the older 256 - 256 + 250 = 250.
    const bool Newer = (D < E && E - D < Half) || (D > E && D - E > Half);
    const bool Older = (D < E && E - D > Half) || (D > E && D - E < Half);
    int64_t Epoch = 0;
    if (Older)
        Epoch = E < D ? 0 : -1;
    else if (Newer)
        Epoch = E > D ? 0 : 1;
    else
        bdLogWarn("bdCore/bdContainers/sequenceNumber", "Sequence numbers are too far away and cannot be compared.");
    m_seqNum = int32_t(uint32_t(uint64_t((Ref - D) + Epoch * Range + E)));
}

namespace
{
uint32_t ShortTicks()
{
    return uint32_t(uint64_t(plat::ReadPerformanceCounter()) / 100);
}
} // namespace

void bdShortTimer::start()
{
    m_start = ShortTicks();
}

uint32_t bdShortTimer::now()
{
    return ShortTicks();
}

double bdShortTimer::elapsedSeconds() const
{
    return elapsedSecondsAt(ShortTicks());
}

double bdShortTimer::elapsedSecondsAt(uint32_t Now) const
{
    const int64_t Difference = int64_t(Now) - int64_t(m_start);
    // The factor 100 turns the timer's units back into counter ticks.
    return std::fabs(double(Difference) / double(plat::PerformanceFrequency) * 100.0);
}
