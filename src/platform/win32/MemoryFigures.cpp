/*
 * Gathers physical memory and swap from sysinfo and the address space from the process limit and
 * its mapped pages. Each source is read on its own, so when one fails the others still give their
 * figures.
 */
#include "platform/win32/MemoryFigures.h"

#include <cstdio>

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace plat
{
namespace
{

// Bytes the process has mapped (the first figure of /proc/self/statm).
uint64_t MappedBytes()
{
    // Stays 0 when the file cannot be read, which makes the whole address space count as
    // available.
    uint64_t Pages = 0;
    if (std::FILE* Statm = std::fopen("/proc/self/statm", "r"))
    {
        unsigned long long Value = 0;
        if (std::fscanf(Statm, "%llu", &Value) == 1)
            Pages = Value;
        std::fclose(Statm);
    }
    const long PageSize = sysconf(_SC_PAGESIZE);
    return Pages * uint64_t(PageSize > 0 ? PageSize : 4096);
}

} // namespace

GlobalMemoryFigures QueryGlobalMemory()
{
    GlobalMemoryFigures Figures;
    struct sysinfo Info;
    if (sysinfo(&Info) == 0)
    {
        // The counts are in units of mem_unit bytes, so each is widened to 64 bits and multiplied.
        const uint64_t Unit = Info.mem_unit ? Info.mem_unit : 1;
        Figures.TotalPhysical = uint64_t(Info.totalram) * Unit;
        Figures.AvailablePhysical = uint64_t(Info.freeram + Info.bufferram) * Unit;
        Figures.TotalPageFile = uint64_t(Info.totalswap) * Unit;
        Figures.AvailablePageFile = uint64_t(Info.freeswap) * Unit;
        if (Figures.AvailablePhysical > Figures.TotalPhysical)
            Figures.AvailablePhysical = Figures.TotalPhysical;
        // Guards the division. With 8 GB in total and 2 GB available the load is 6 * 100 / 8 = 75,
        // rounded down.
        if (Figures.TotalPhysical > 0)
            Figures.MemoryLoad =
                uint32_t((Figures.TotalPhysical - Figures.AvailablePhysical) * 100 / Figures.TotalPhysical);
    }
    // The address space: the process's limit, else the user half of a
    // 48-bit address space.
    rlimit Limit{};
    uint64_t Total = uint64_t(1) << 47;
    if (getrlimit(RLIMIT_AS, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY && uint64_t(Limit.rlim_cur) < Total)
        Total = uint64_t(Limit.rlim_cur);
    const uint64_t Mapped = MappedBytes();
    Figures.TotalVirtual = Total;
    // Clamped, since the unsigned difference would wrap if more were mapped than the limit.
    Figures.AvailableVirtual = Mapped < Total ? Total - Mapped : 0;
    return Figures;
}

} // namespace plat
