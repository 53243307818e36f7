#pragma once
// The engine's allocator with a count of its allocations, for the benchmarks
// that report heap allocations per item of work: it wraps the allocator in
// place when it is made and passes every request on.

#include "core/Memory.h"

#include <cstdint>

class FCountingAllocator final : public FMemoryAllocator
{
public:
    explicit FCountingAllocator(FMemoryAllocator* InInner) : Inner(InInner) {}
    void* Allocate(size_t Size, const char16_t* Tag) override
    {
        ++Count;
        return Inner->Allocate(Size, Tag);
    }
    void* Reallocate(void* Block, size_t NewSize, const char16_t* Tag) override
    {
        ++Count;
        return Inner->Reallocate(Block, NewSize, Tag);
    }
    void Deallocate(void* Block) override { Inner->Deallocate(Block); }
    void VerifyPoolsLocked() override { Inner->VerifyPoolsLocked(); }
    void VerifyPools() override { Inner->VerifyPools(); }
    void Startup() override { Inner->Startup(); }
    void Shutdown() override { Inner->Shutdown(); }
    void GetMemoryStats(FMemoryStats* Out) override { Inner->GetMemoryStats(Out); }

    FMemoryAllocator* Inner;
    int64_t Count = 0;
};
