#pragma once
// The machine's memory figures in the form the engine reports them: physical
// memory, the page file (swap here) and the process's address space.

#include <cstdint>

namespace plat
{

struct GlobalMemoryFigures
{
    uint32_t MemoryLoad = 0; // per cent of physical memory in use
    uint64_t TotalPhysical = 0;
    uint64_t AvailablePhysical = 0;
    uint64_t TotalPageFile = 0;
    uint64_t AvailablePageFile = 0;
    uint64_t TotalVirtual = 0;     // the address space the process may use
    uint64_t AvailableVirtual = 0; // what it has not mapped yet
};

// Figures the system cannot give stay 0.
GlobalMemoryFigures QueryGlobalMemory();

} // namespace plat
