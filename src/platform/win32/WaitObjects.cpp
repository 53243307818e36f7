#include "platform/win32/WaitObjects.h"

#include <chrono>

namespace plat
{

// One thread's stake in a wait: each object it waits on holds a link to it,
// so a change of any of them wakes the thread to look again.
struct WaitLink
{
    WaitLink* Next = nullptr;
    WaitLink* Previous = nullptr;
    struct Waiter* Owner = nullptr;
};

struct Waiter
{
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Woken = false;
};

void WaitableObject::WakeWaitersLocked()
{
    for (WaitLink* Link = Waiters; Link; Link = Link->Next)
    {
        std::lock_guard<std::mutex> Lock(Link->Owner->Mutex);
        Link->Owner->Woken = true;
        Link->Owner->Changed.notify_one();
    }
}

WaitableMutex::WaitableMutex(bool InitiallyOwned)
{
    if (InitiallyOwned)
    {
        Owner = CurrentThreadId();
        Depth = 1;
    }
}

bool WaitableMutex::Release()
{
    std::lock_guard<std::mutex> Lock(Guard);
    if (Depth == 0 || Owner != CurrentThreadId())
        return false;
    if (--Depth == 0)
    {
        Owner = 0;
        WakeWaitersLocked();
    }
    return true;
}

bool WaitableMutex::IsOwnedByCurrentThread()
{
    std::lock_guard<std::mutex> Lock(Guard);
    return Depth != 0 && Owner == CurrentThreadId();
}

bool WaitableMutex::TryTakeLocked(ThreadId Thread)
{
    if (Depth != 0 && Owner != Thread)
        return false;
    Owner = Thread;
    ++Depth;
    return true;
}

WaitableEvent::WaitableEvent(bool InManualReset, bool InitiallySet) : ManualReset(InManualReset), Signalled(InitiallySet)
{
}

void WaitableEvent::Set()
{
    std::lock_guard<std::mutex> Lock(Guard);
    Signalled = true;
    WakeWaitersLocked();
}

void WaitableEvent::Reset()
{
    std::lock_guard<std::mutex> Lock(Guard);
    Signalled = false;
}

bool WaitableEvent::TryTakeLocked(ThreadId)
{
    if (!Signalled)
        return false;
    if (!ManualReset)
        Signalled = false;
    return true;
}

uint32_t WaitForObject(WaitableObject& Object, uint32_t TimeoutMs)
{
    WaitableObject* List[1] = {&Object};
    return WaitForAnyObject(List, 1, TimeoutMs);
}

uint32_t WaitForAnyObject(WaitableObject* const* Objects, uint32_t Count, uint32_t TimeoutMs)
{
    if (!Objects || Count == 0 || Count > MaximumWaitObjects)
        return WaitFailed;
    for (uint32_t Index = 0; Index < Count; ++Index)
        if (!Objects[Index])
            return WaitFailed;

    const ThreadId Me = CurrentThreadId();
    // A first look takes what is ready without any waiting machinery: most
    // waits end here, and a test (time-out 0) always does.
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        WaitableObject& Object = *Objects[Index];
        std::lock_guard<std::mutex> Lock(Object.Guard);
        if (Object.TryTakeLocked(Me))
            return WaitObject0 + Index;
    }
    if (TimeoutMs == 0)
        return WaitTimedOut;

    const bool Forever = TimeoutMs == WaitForever;
    const auto Deadline =
        Forever ? std::chrono::steady_clock::time_point() : std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    Waiter Self;
    WaitLink Links[MaximumWaitObjects];
    bool FirstRound = true;
    uint32_t Result = WaitTimedOut;

    for (;;)
    {
        // Each object is tested under its own guard and, when it cannot be
        // taken, keeps the link before the guard is left: a change after the
        // test then wakes this thread, so none is missed.
        bool Taken = false;
        for (uint32_t Index = 0; Index < Count && !Taken; ++Index)
        {
            WaitableObject& Object = *Objects[Index];
            std::lock_guard<std::mutex> Lock(Object.Guard);
            if (Object.TryTakeLocked(Me))
            {
                Result = WaitObject0 + Index;
                Taken = true;
            }
            else if (FirstRound)
            {
                WaitLink& Link = Links[Index];
                Link.Owner = &Self;
                Link.Previous = nullptr;
                Link.Next = Object.Waiters;
                if (Object.Waiters)
                    Object.Waiters->Previous = &Link;
                Object.Waiters = &Link;
            }
        }
        FirstRound = false;
        if (Taken)
            break;

        std::unique_lock<std::mutex> Lock(Self.Mutex);
        if (Forever)
            Self.Changed.wait(Lock, [&] { return Self.Woken; });
        else if (!Self.Changed.wait_until(Lock, Deadline, [&] { return Self.Woken; }))
            break;
        Self.Woken = false;
    }

    // Links are made in the first round only; their objects drop them now.
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        WaitLink& Link = Links[Index];
        if (!Link.Owner)
            continue;
        WaitableObject& Object = *Objects[Index];
        std::lock_guard<std::mutex> Lock(Object.Guard);
        if (Link.Previous)
            Link.Previous->Next = Link.Next;
        else
            Object.Waiters = Link.Next;
        if (Link.Next)
            Link.Next->Previous = Link.Previous;
    }
    return Result;
}

} // namespace plat
