#pragma once
// Identification of the processor, the machine, the user, the system and the
// running executable; system error texts.

#include <cstdint>
#include <string>

namespace plat
{

struct CpuIdResult
{
    uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

// The processor identification values of a leaf (and sub-leaf). False, with
// all values 0, on processors without the instruction or beyond the highest
// leaf the processor reports.
bool ReadCpuId(uint32_t Leaf, CpuIdResult& Out, uint32_t SubLeaf = 0);

// The raw time-stamp counter (the system's nanoseconds where there is none).
// Timing code reads ReadCycleCounter (Clock.h), which tests can control.
uint64_t ReadTimeStampCounter();

struct CpuInfo
{
    char Vendor[13] = {}; // "GenuineIntel", "AuthenticAMD"...; empty when unknown
    char Brand[49] = {};  // the processor's name, without surrounding blanks
    uint32_t Family = 0;  // bits 8-11 of leaf 1, as reported
    uint32_t Model = 0;
    uint32_t Stepping = 0;
    uint32_t ExtendedFamily = 0;
    uint32_t ExtendedModel = 0;
    bool HasTSC = false;
    bool HasCMov = false;
    bool HasMMX = false;
    bool HasSSE = false;
    bool HasSSE2 = false;
    bool HasSSE3 = false;
    bool HasSSSE3 = false;
    bool HasSSE41 = false;
    bool HasSSE42 = false;
    bool HasAVX = false; // also requires the system to save the AVX state
    bool HasAVX2 = false;
};

// Read once, on first use.
const CpuInfo& GetCpuInfo();

uint32_t GetLogicalProcessorCount();
uint32_t GetPageSize();

struct MemoryStatus
{
    uint64_t TotalPhysical = 0;
    uint64_t AvailablePhysical = 0;
};
MemoryStatus GetMemoryStatus();

std::u16string GetComputerName();
std::u16string GetUserName(); // empty when unknown

struct OsVersion
{
    std::u16string Name;                      // "Linux"
    std::u16string Release;                   // "6.1.0-18-amd64"
    std::u16string Machine;                   // "x86_64"
    uint32_t Major = 0, Minor = 0, Patch = 0; // leading numbers of the release
};
OsVersion GetOsVersion();
// "Linux 6.1.0-18-amd64 (x86_64)".
std::u16string DescribeOperatingSystem();

// The running executable: its full path, its folder with the final '/', and
// its file name without folder, cut at its first '.'.
std::u16string GetExecutablePath();
std::u16string GetExecutableFolder();
std::u16string GetExecutableBaseName();

// The calling thread's last system error code (errno).
int LastSystemError();
// The system's message for an error code (0: LastSystemError()), cut at its
// first line end.
std::u16string GetSystemErrorText(int Code = 0);

} // namespace plat
