/*
 * Answers queries about the processor, memory, operating system, user and running executable,
 * using cpuid, sysconf, uname, the password database and /proc. Processor detection runs once and
 * is cached behind GetCpuInfo, while the other queries ask the system again on each call. Text
 * from the system passes through FromSystem, which turns a null pointer into an empty string. A
 * failed system call shows up in the result as an empty string, a default structure or a fallback
 * value.
 */
#include "platform/win32/SystemInfo.h"

#include "platform/win32/TextConvert.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define PLAT_X86 1
#else
#define PLAT_X86 0
#endif

namespace plat
{
namespace
{

// Writes the low byte first, so 0x756E6547 becomes "Genu". No terminator is added; the caller has
// to provide one.
void CopyRegister(char* Dest, uint32_t Value)
{
    for (int I = 0; I < 4; ++I)
        Dest[I] = char((Value >> (I * 8)) & 0xFF);
}

void TrimInPlace(char* Text)
{
    size_t Start = 0;
    while (Text[Start] == ' ')
        ++Start;
    size_t Length = strlen(Text + Start);
    // The ranges overlap, hence memmove, and the extra byte carries the terminator along. "  ab "
    // has Start 2 and Length 3, becomes "ab ", and the loop below then cuts it to "ab".
    memmove(Text, Text + Start, Length + 1);
    while (Length > 0 && Text[Length - 1] == ' ')
        Text[--Length] = 0;
}

#if PLAT_X86
// xgetbv faults unless the system has enabled XSAVE, so the OSXSAVE bit must be tested before
// calling this.
bool OsSavesAvxState()
{
    uint32_t Low, High;
    __asm__ volatile("xgetbv" : "=a"(Low), "=d"(High) : "c"(0));
    return (Low & 0x6) == 0x6; // SSE and AVX register state
}
#endif

CpuInfo DetectCpu()
{
    CpuInfo Info;
    CpuIdResult R;
    if (!ReadCpuId(0, R))
        return Info;
    // Saved now because later ReadCpuId calls overwrite R.
    const uint32_t HighestLeaf = R.Eax;
    // The vendor text is spread over EBX, EDX, ECX in that order, not in register order.
    CopyRegister(Info.Vendor, R.Ebx);
    CopyRegister(Info.Vendor + 4, R.Edx);
    CopyRegister(Info.Vendor + 8, R.Ecx);

    if (HighestLeaf >= 1 && ReadCpuId(1, R))
    {
        // The fields are stored raw, with the extended parts kept apart. EAX 0x000906EA gives
        // stepping 10, model 14, family 6, extended model 9 and extended family 0.
        Info.Stepping = R.Eax & 0xF;
        Info.Model = (R.Eax >> 4) & 0xF;
        Info.Family = (R.Eax >> 8) & 0xF;
        Info.ExtendedModel = (R.Eax >> 16) & 0xF;
        Info.ExtendedFamily = (R.Eax >> 20) & 0xFF;
        Info.HasTSC = (R.Edx >> 4) & 1;
        Info.HasCMov = (R.Edx >> 15) & 1;
        Info.HasMMX = (R.Edx >> 23) & 1;
        Info.HasSSE = (R.Edx >> 25) & 1;
        Info.HasSSE2 = (R.Edx >> 26) & 1;
        Info.HasSSE3 = R.Ecx & 1;
        Info.HasSSSE3 = (R.Ecx >> 9) & 1;
        Info.HasSSE41 = (R.Ecx >> 19) & 1;
        Info.HasSSE42 = (R.Ecx >> 20) & 1;
#if PLAT_X86
        const bool OsXSave = (R.Ecx >> 27) & 1;
        // The order of the tests matters: short-circuiting keeps xgetbv from running when OsXSave
        // is false.
        Info.HasAVX = ((R.Ecx >> 28) & 1) && OsXSave && OsSavesAvxState();
#endif
    }
    // Tied to HasAVX, so AVX2 is also reported as absent when the system does not save the AVX
    // registers.
    if (HighestLeaf >= 7 && ReadCpuId(7, R, 0))
        Info.HasAVX2 = Info.HasAVX && ((R.Ebx >> 5) & 1);

    // Extended leaves have their own maximum, returned by leaf 0x80000000. The brand text needs
    // three of them at 16 bytes each, so the terminator goes at index 48.
    if (ReadCpuId(0x80000000, R) && R.Eax >= 0x80000004)
    {
        for (uint32_t Leaf = 0; Leaf < 3; ++Leaf)
        {
            ReadCpuId(0x80000002 + Leaf, R);
            CopyRegister(Info.Brand + Leaf * 16, R.Eax);
            CopyRegister(Info.Brand + Leaf * 16 + 4, R.Ebx);
            CopyRegister(Info.Brand + Leaf * 16 + 8, R.Ecx);
            CopyRegister(Info.Brand + Leaf * 16 + 12, R.Edx);
        }
        Info.Brand[48] = 0;
        TrimInPlace(Info.Brand);
    }
    return Info;
}

std::u16string FromSystem(const char* Text)
{
    return Text ? FromUtf8(Text) : std::u16string();
}

// Consumes the digits and one following dot, so repeated calls walk a version: "5.15.0-91" yields
// 5, 15, 0 and leaves "-91". Without leading digits the result is 0.
uint32_t LeadingNumber(std::string_view& Text)
{
    uint32_t Value = 0;
    size_t I = 0;
    while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9')
    {
        // Stops growing after nine significant digits, which keeps the value within 32 bits;
        // further digits are still consumed.
        if (Value < 100000000)
            Value = Value * 10 + uint32_t(Text[I] - '0');
        ++I;
    }
    Text.remove_prefix(I);
    if (!Text.empty() && Text[0] == '.')
        Text.remove_prefix(1);
    return Value;
}

} // namespace

bool ReadCpuId(uint32_t Leaf, CpuIdResult& Out, uint32_t SubLeaf)
{
    Out = CpuIdResult();
#if PLAT_X86
    // The top bit of Leaf selects the basic or extended range, and the leaf is checked against
    // that range's maximum. Out is already zeroed if this fails.
    const uint32_t Highest = __get_cpuid_max(Leaf & 0x80000000u, nullptr);
    if (Highest == 0 || Leaf > Highest)
        return false;
    __cpuid_count(Leaf, SubLeaf, Out.Eax, Out.Ebx, Out.Ecx, Out.Edx);
    return true;
#else
    (void)Leaf;
    (void)SubLeaf;
    return false;
#endif
}

uint64_t ReadTimeStampCounter()
{
#if PLAT_X86
    return __rdtsc();
#else
    // Here the unit is nanoseconds, whereas the x86 branch returns counter ticks.
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return uint64_t(Now.tv_sec) * 1'000'000'000u + uint64_t(Now.tv_nsec);
#endif
}

const CpuInfo& GetCpuInfo()
{
    static const CpuInfo Info = DetectCpu();
    return Info;
}

uint32_t GetLogicalProcessorCount()
{
    const long Count = sysconf(_SC_NPROCESSORS_ONLN);
    return Count > 0 ? uint32_t(Count) : 1;
}

uint32_t GetPageSize()
{
    const long Size = sysconf(_SC_PAGESIZE);
    return Size > 0 ? uint32_t(Size) : 4096;
}

MemoryStatus GetMemoryStatus()
{
    MemoryStatus Status;
    const long Pages = sysconf(_SC_PHYS_PAGES);
    const long Available = sysconf(_SC_AVPHYS_PAGES);
    // sysconf reports failure as -1, which leaves the field at its default. Widening before the
    // multiplication keeps large sizes from overflowing.
    if (Pages > 0)
        Status.TotalPhysical = uint64_t(Pages) * GetPageSize();
    if (Available > 0)
        Status.AvailablePhysical = uint64_t(Available) * GetPageSize();
    return Status;
}

std::u16string GetComputerName()
{
    char Name[256] = {};
    // Passing one byte less than the zeroed buffer guarantees a terminator even if the name is
    // truncated.
    if (gethostname(Name, sizeof(Name) - 1) != 0)
        return std::u16string();
    return FromSystem(Name);
}

std::u16string GetUserName()
{
    char Buffer[4096];
    passwd Entry;
    passwd* Found = nullptr;
    // Looks up the effective user, falling back to the USER variable. The entry's strings live in
    // Buffer, so they are converted before returning.
    if (getpwuid_r(geteuid(), &Entry, Buffer, sizeof(Buffer), &Found) == 0 && Found && Found->pw_name)
        return FromSystem(Found->pw_name);
    if (const char* Name = getenv("USER"))
        return FromSystem(Name);
    return std::u16string();
}

OsVersion GetOsVersion()
{
    OsVersion Version;
    utsname Names;
    if (uname(&Names) != 0)
        return Version;
    Version.Name = FromSystem(Names.sysname);
    Version.Release = FromSystem(Names.release);
    Version.Machine = FromSystem(Names.machine);
    std::string_view Release(Names.release);
    Version.Major = LeadingNumber(Release);
    Version.Minor = LeadingNumber(Release);
    Version.Patch = LeadingNumber(Release);
    return Version;
}

std::u16string DescribeOperatingSystem()
{
    const OsVersion Version = GetOsVersion();
    if (Version.Name.empty())
        return u"Unknown system";
    return Version.Name + u" " + Version.Release + u" (" + Version.Machine + u")";
}

std::u16string GetExecutablePath()
{
    char Path[4096];
    const ssize_t Length = readlink("/proc/self/exe", Path, sizeof(Path) - 1);
    if (Length <= 0)
        return std::u16string();
    // readlink does not terminate its result; the size passed above reserved this byte.
    Path[Length] = 0;
    return FromSystem(Path);
}

std::u16string GetExecutableFolder()
{
    const std::u16string Path = GetExecutablePath();
    const size_t Slash = Path.find_last_of(u"/\\");
    // Keeps the trailing separator: "/opt/app/tool" gives "/opt/app/".
    return Slash == std::u16string::npos ? std::u16string() : Path.substr(0, Slash + 1);
}

std::u16string GetExecutableBaseName()
{
    std::u16string Path = GetExecutablePath();
    const size_t Slash = Path.find_last_of(u"/\\");
    if (Slash != std::u16string::npos)
        Path.erase(0, Slash + 1);
    // Cuts at the first dot, so "tool.1.bin" becomes "tool". The folder is removed beforehand so
    // that its dots do not count.
    const size_t Dot = Path.find(u'.');
    if (Dot != std::u16string::npos)
        Path.erase(Dot);
    return Path;
}

int LastSystemError()
{
    return errno;
}

std::u16string GetSystemErrorText(int Code)
{
    // Zero means the current errno, which any call made in between may have changed.
    if (Code == 0)
        Code = errno;
    char Buffer[1024];
    // The GNU form returns the text, which need not be in the buffer.
    const char* Text = strerror_r(Code, Buffer, sizeof(Buffer));
    std::u16string Result = FromSystem(Text);
    const size_t End = Result.find_first_of(u"\r\n");
    if (End != std::u16string::npos)
        Result.erase(End);
    return Result;
}

} // namespace plat
