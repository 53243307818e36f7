/*
 * Compares what the system queries report with a second source on the same machine: /proc/cpuinfo
 * for the processor, and direct C library calls for counts, page size, host name and error texts.
 * Where the two sources may rightly differ, only the form or a lower bound is checked. The
 * processor test is skipped on anything but 64-bit x86.
 */
#include "platform/win32/SystemInfo.h"
#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

// The value of the first "Key<tabs>: value" line of /proc/cpuinfo.
std::string CpuInfoField(const std::string& Key)
{
    std::ifstream In("/proc/cpuinfo");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.compare(0, Key.size(), Key) == 0)
        {
            const size_t Colon = Line.find(':');
            // Skips the colon and the blank after it, so "cpu family : 6" gives "6".
            return Colon == std::string::npos ? "" : Line.substr(Colon + 2);
        }
    return "";
}

} // namespace

TEST(PlatformSystemInfo, CpuIdentificationMatchesTheSystem)
{
#if defined(__x86_64__)
    const plat::CpuInfo& Cpu = plat::GetCpuInfo();
    EXPECT_EQ(std::string(Cpu.Vendor), CpuInfoField("vendor_id"));
    // The kernel may show its own model name, so only the form is checked.
    const std::string Brand = Cpu.Brand;
    if (!Brand.empty())
    {
        EXPECT_NE(Brand.front(), ' ');
        EXPECT_NE(Brand.back(), ' ');
    }
    // Every 64-bit x86 processor has these.
    EXPECT_TRUE(Cpu.HasTSC && Cpu.HasCMov && Cpu.HasMMX && Cpu.HasSSE && Cpu.HasSSE2);
    // The extended family counts only when the base family is 15: base 15 with extended 8 is shown
    // by the kernel as 23.
    EXPECT_EQ(std::to_string(Cpu.Family == 0xF ? Cpu.Family + Cpu.ExtendedFamily : Cpu.Family),
              CpuInfoField("cpu family"));
    // Blanks at both ends let the first and last flag match as whole words too, and keep a longer
    // flag name from passing for a shorter one.
    std::string Flags(1, ' ');
    Flags.append(CpuInfoField("flags")).push_back(' ');
    EXPECT_EQ(Cpu.HasSSE42, Flags.find(" sse4_2 ") != std::string::npos);
    EXPECT_EQ(Cpu.HasAVX2, Flags.find(" avx2 ") != std::string::npos);

    plat::CpuIdResult R;
    EXPECT_TRUE(plat::ReadCpuId(0, R));
    // Leaf 0 returned the highest basic leaf in Eax, so one more is out of range. The failed read
    // must also clear the result, as the next check shows.
    EXPECT_FALSE(plat::ReadCpuId(R.Eax + 1, R)); // past the highest leaf
    EXPECT_EQ(R.Eax, 0u);

    const uint64_t T0 = plat::ReadTimeStampCounter();
    EXPECT_GT(plat::ReadTimeStampCounter(), T0);
#else
    GTEST_SKIP() << "x86 only";
#endif
}

TEST(PlatformSystemInfo, MachineFigures)
{
    EXPECT_EQ(plat::GetLogicalProcessorCount(), uint32_t(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(plat::GetPageSize(), uint32_t(getpagesize()));
    const plat::MemoryStatus Memory = plat::GetMemoryStatus();
    // 256 shifted left by 20 is 268435456 bytes, or 256 MiB, a floor low enough for small test
    // machines.
    EXPECT_GT(Memory.TotalPhysical, uint64_t(256) << 20);
    EXPECT_LE(Memory.AvailablePhysical, Memory.TotalPhysical);

    char Host[256] = {};
    // The last byte is held back and stays zero, so the name is terminated even if it is cut off.
    gethostname(Host, sizeof(Host) - 1);
    EXPECT_EQ(plat::GetComputerName(), plat::FromUtf8(Host));
    EXPECT_FALSE(plat::GetUserName().empty());

    const plat::OsVersion Os = plat::GetOsVersion();
    EXPECT_EQ(Os.Name, u"Linux");
    EXPECT_GE(Os.Major, 3u);
    EXPECT_EQ(plat::DescribeOperatingSystem(), u"Linux " + Os.Release + u" (" + Os.Machine + u")");
}

TEST(PlatformSystemInfo, ExecutableNames)
{
    const std::u16string Path = plat::GetExecutablePath();
    const std::u16string Folder = plat::GetExecutableFolder();
    ASSERT_FALSE(Folder.empty());
    EXPECT_EQ(Folder.back(), u'/');
    EXPECT_EQ(Path.compare(0, Folder.size(), Folder), 0);
    // This ties the test to the name of its own executable, so renaming the test program means
    // changing this line.
    EXPECT_EQ(plat::GetExecutableBaseName(), u"platform_tests");
    EXPECT_EQ(Folder + plat::GetExecutableBaseName(), Path);
}

TEST(PlatformSystemInfo, ErrorTexts)
{
    EXPECT_EQ(plat::GetSystemErrorText(ENOENT), plat::FromUtf8(strerror(ENOENT)));
    errno = EACCES;
    EXPECT_EQ(plat::LastSystemError(), EACCES);
    // Without an argument the text is that of the current errno, so the LastSystemError call
    // before it must leave errno as it was.
    EXPECT_EQ(plat::GetSystemErrorText(), plat::FromUtf8(strerror(EACCES)));
    EXPECT_FALSE(plat::GetSystemErrorText(123456).empty()); // unknown codes still get a text
}
