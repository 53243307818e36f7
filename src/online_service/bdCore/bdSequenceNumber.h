#pragma once
// bdSequenceNumber: a signed 32-bit sequence number sent in its low bits
// only and rebuilt on receipt against a reference number. Comparisons are
// plain signed comparisons; only set() knows about wrapping. -1 is unset.

#include <cstdint>

class bdSequenceNumber
{
public:
    bdSequenceNumber() = default;
    explicit bdSequenceNumber(int32_t Value) : m_seqNum(Value) {}
    // Starts unset, then set(Reference, Value, Bits).
    bdSequenceNumber(const bdSequenceNumber& Reference, int32_t Value, uint32_t Bits);

    // Rebuilds the full number whose low Bits bits are Value, taking the one
    // nearest to Reference.
    void set(const bdSequenceNumber& Reference, int32_t Value, uint32_t Bits);

    int32_t getValue() const { return m_seqNum; }
    bdSequenceNumber operator+(const bdSequenceNumber& Other) const
    {
        return bdSequenceNumber(int32_t(uint32_t(m_seqNum) + uint32_t(Other.m_seqNum)));
    }
    bdSequenceNumber operator-(const bdSequenceNumber& Other) const
    {
        return bdSequenceNumber(int32_t(uint32_t(m_seqNum) - uint32_t(Other.m_seqNum)));
    }
    // Post-increment: answers the old value.
    bdSequenceNumber operator++(int)
    {
        const bdSequenceNumber Old = *this;
        m_seqNum = int32_t(uint32_t(m_seqNum) + 1);
        return Old;
    }
    bool operator<(const bdSequenceNumber& Other) const { return m_seqNum < Other.m_seqNum; }
    bool operator>(const bdSequenceNumber& Other) const { return m_seqNum > Other.m_seqNum; }
    bool operator<=(const bdSequenceNumber& Other) const { return m_seqNum <= Other.m_seqNum; }
    bool operator==(const bdSequenceNumber& Other) const { return m_seqNum == Other.m_seqNum; }
    bool operator!=(const bdSequenceNumber& Other) const { return m_seqNum != Other.m_seqNum; }

private:
    int32_t m_seqNum = -1;
};

// bdShortTimer: a 32-bit time stamp in units of 100 performance-counter ticks.
class bdShortTimer
{
public:
    void start();
    // Starts at a time read before with now().
    void startAt(uint32_t Now) { m_start = Now; }
    // Seconds since start(), never negative.
    double elapsedSeconds() const;
    // The same against a time read before with now(): a caller that looks
    // at many time stamps reads the clock once.
    double elapsedSecondsAt(uint32_t Now) const;
    uint32_t getStart() const { return m_start; }
    // The current time in the timer's units.
    static uint32_t now();

private:
    uint32_t m_start = 0;
};
