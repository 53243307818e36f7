#pragma once
// Waitable objects that one wait can combine: a recursive mutex with an
// owning thread and an event, and waits on one object or on the first of
// several, as the original platform's kernel objects behave.
//
// A wait on several objects takes the first of them, in list order, that
// can be taken; taking consumes it (the mutex gains an owner or one more
// level, an auto-reset event resets). Objects ending while a thread waits on
// them are the caller's fault, as on the original platform.

#include "platform/win32/Sync.h"
#include "platform/win32/Threads.h"

#include <cstdint>
#include <mutex>

namespace plat
{

// Results of the waits below.
inline constexpr uint32_t WaitObject0 = 0;          // plus the index of the object taken
inline constexpr uint32_t WaitTimedOut = 0x102;     // nothing could be taken in time
inline constexpr uint32_t WaitFailed = 0xFFFFFFFF;  // bad arguments
inline constexpr uint32_t MaximumWaitObjects = 16;

struct WaitLink;

class WaitableObject
{
public:
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;

protected:
    WaitableObject() = default;
    ~WaitableObject() = default;

    // Under Guard: takes the object for the thread when it can.
    virtual bool TryTakeLocked(ThreadId Thread) = 0;
    // Under Guard: tells every waiting thread to look again.
    void WakeWaitersLocked();

    std::mutex Guard;

private:
    friend uint32_t WaitForAnyObject(WaitableObject* const* Objects, uint32_t Count, uint32_t TimeoutMs);
    WaitLink* Waiters = nullptr;
};

// A mutex the owning thread may take again; it is free once released as
// often as taken. Created free, or owned once by the creating thread.
class WaitableMutex final : public WaitableObject
{
public:
    explicit WaitableMutex(bool InitiallyOwned = false);

    // Releases one level; false when the calling thread does not own it.
    bool Release();
    bool IsOwnedByCurrentThread();

private:
    bool TryTakeLocked(ThreadId Thread) override;

    ThreadId Owner = 0;
    uint32_t Depth = 0;
};

// A manual-reset event stays set until Reset and lets every waiter through;
// an auto-reset event lets one waiter through and resets itself.
class WaitableEvent final : public WaitableObject
{
public:
    explicit WaitableEvent(bool ManualReset, bool InitiallySet = false);

    void Set();
    void Reset();

private:
    bool TryTakeLocked(ThreadId Thread) override;

    const bool ManualReset;
    bool Signalled;
};

// WaitObject0 when taken, WaitTimedOut when the time-out (milliseconds;
// WaitForever for none, 0 to test only) passed first.
uint32_t WaitForObject(WaitableObject& Object, uint32_t TimeoutMs = WaitForever);

// WaitObject0 + the index of the first object that could be taken, in list
// order; WaitTimedOut; WaitFailed for no objects, more than
// MaximumWaitObjects or a null one.
uint32_t WaitForAnyObject(WaitableObject* const* Objects, uint32_t Count, uint32_t TimeoutMs = WaitForever);

} // namespace plat
