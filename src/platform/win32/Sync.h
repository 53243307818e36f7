#pragma once
// Locks and waitable objects: a recursive critical section with a scope lock,
// a counting semaphore, an event, and waits on a value in memory.

#include "platform/win32/Threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat
{

// Timeout value of the waits below that means "no time-out".
constexpr uint32_t WaitForever = 0xFFFFFFFF;

// A lock that the owning thread may enter again; it is released when Leave
// has been called as often as Enter (or a successful TryEnter).
class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    // Does nothing when the calling thread does not hold the section.
    void Leave();
    bool IsHeldByCurrentThread() const;

private:
    std::mutex Mutex;
    std::atomic<ThreadId> Owner{0};
    uint32_t Depth = 0;
};

class ScopeLock
{
public:
    explicit ScopeLock(CriticalSection& InSection) : Section(InSection) { Section.Enter(); }
    ~ScopeLock() { Section.Leave(); }
    ScopeLock(const ScopeLock&) = delete;
    ScopeLock& operator=(const ScopeLock&) = delete;

private:
    CriticalSection& Section;
};

class Semaphore
{
public:
    // The count starts at Initial and never exceeds Maximum (both clamped to
    // a sane range: 0 <= Initial <= Maximum, Maximum >= 1).
    Semaphore(int32_t Initial, int32_t Maximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one unit; false when the time-out (milliseconds) passed first.
    bool Wait(uint32_t TimeoutMs = WaitForever);
    // Adds Count units. Refused (false, count unchanged) when Count < 1 or the
    // count would pass the maximum. Previous receives the count before.
    bool Release(int32_t Count = 1, int32_t* Previous = nullptr);
    int32_t GetCount() const;

private:
    mutable std::mutex Mutex;
    std::condition_variable Available;
    int32_t Count;
    int32_t Maximum;
};

// A manual-reset event stays set until Reset and releases every waiter; an
// auto-reset event releases one waiter and resets itself.
class Event
{
public:
    explicit Event(bool ManualReset, bool InitiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // False when the time-out (milliseconds) passed first.
    bool Wait(uint32_t TimeoutMs = WaitForever);
    bool IsSet() const;

private:
    mutable std::mutex Mutex;
    std::condition_variable Signalled;
    const bool ManualReset;
    bool State;
};

// Sleeps while Value still holds Undesired: the comparison and the sleep are
// one step for the system, so a wake that comes in between is not lost. Also
// returns on a wake of the address, spuriously, or (false) when the time-out
// in milliseconds passed. Makes one system call and spins not at all: callers
// that want to poll first do so themselves.
bool WaitOnAddress(std::atomic<int32_t>& Value, int32_t Undesired, uint32_t TimeoutMs = WaitForever);

// Wakes one thread, or every thread, sleeping in WaitOnAddress on Value.
void WakeByAddressSingle(std::atomic<int32_t>& Value);
void WakeByAddressAll(std::atomic<int32_t>& Value);

} // namespace plat
