#pragma once
// A test allocator that records every request (kind, size, tag) and serves it
// from the system heap. Installing it as GAllocator lets a test check the exact
// allocation pattern of a container.

#include "core/Memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

struct FAllocationEvent
{
    enum EKind
    {
        Allocate,
        Reallocate,
        Free,
    };
    EKind Kind;
    size_t Size;
    std::u16string Tag;

    bool operator==(const FAllocationEvent&) const = default;
};

inline void PrintTo(const FAllocationEvent& Event, std::ostream* Out)
{
    static const char* const Kinds[] = {"Allocate", "Reallocate", "Free"};
    *Out << Kinds[Event.Kind] << "(" << Event.Size << ", \"";
    for (char16_t C : Event.Tag)
        *Out << char(C < 128 ? C : '?');
    *Out << "\")";
}

class FRecordingAllocator final : public FMemoryAllocator
{
public:
    std::vector<FAllocationEvent> Events;

    void* Allocate(size_t Size, const char16_t* Tag) override
    {
        Events.push_back({FAllocationEvent::Allocate, Size, Tag});
        return SystemHeapAllocator().Allocate(Size, Tag);
    }
    void* Reallocate(void* Block, size_t NewSize, const char16_t* Tag) override
    {
        Events.push_back({Block ? FAllocationEvent::Reallocate : FAllocationEvent::Allocate, NewSize, Tag});
        return SystemHeapAllocator().Reallocate(Block, NewSize, Tag);
    }
    void Deallocate(void* Block) override
    {
        if (Block)
            Events.push_back({FAllocationEvent::Free, 0, u""});
        SystemHeapAllocator().Deallocate(Block);
    }
    void VerifyPoolsLocked() override {}
    void VerifyPools() override {}
    void Startup() override {}
    void Shutdown() override {}
    void GetMemoryStats(FMemoryStats* Out) override { SystemHeapAllocator().GetMemoryStats(Out); }

    // The events since the last call, then forgets them.
    std::vector<FAllocationEvent> Take()
    {
        std::vector<FAllocationEvent> Taken;
        Taken.swap(Events);
        return Taken;
    }
};

inline FAllocationEvent Alloc(size_t Size, const char16_t* Tag)
{
    return {FAllocationEvent::Allocate, Size, Tag};
}
inline FAllocationEvent Realloc(size_t Size, const char16_t* Tag)
{
    return {FAllocationEvent::Reallocate, Size, Tag};
}
inline FAllocationEvent Freed()
{
    return {FAllocationEvent::Free, 0, u""};
}
using FEvents = std::vector<FAllocationEvent>;

// Fixture: the recording allocator is GAllocator for the duration of each test.
class RecordingAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Previous = GAllocator;
        GAllocator = &Recorder;
    }
    void TearDown() override { GAllocator = Previous; }

    FRecordingAllocator Recorder;
    FMemoryAllocator* Previous = nullptr;
};
