// The core's platform services: the description of the machine made at
// start-up (processor, features, clock on an injected clock, memory), the
// operating system texts, the exit request, and the small services.

#include "core/PlatformServices.h"

#include "core/Memory.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

std::u16string Str(const char16_t* Text)
{
    // Building a string from a null pointer is undefined, so null gets a visible text that a
    // failed comparison can print.
    return Text ? std::u16string(Text) : std::u16string(u"<null>");
}

// A clock whose time moves 1 ms per reading and whose cycle counter runs at
// CyclesPerNanosecond (0: a counter that never moves).
class FSteppingClock final : public plat::Clock
{
public:
    explicit FSteppingClock(uint64_t InCyclesPerNanosecond) : CyclesPerNanosecond(InCyclesPerNanosecond) {}
    // Time moves before the value is returned, so the first reading is 1,000,000 and no two
    // readings are equal.
    int64_t MonotonicNanoseconds() override { return Now += 1'000'000; }
    int64_t WallNanoseconds() override { return Now; }
    // Advances the same Now as the time readings, so cycles and nanoseconds grow in a fixed ratio.
    // With 2 cycles per nanosecond, 1 ms of time is 2,000,000 cycles, which is 2000 MHz.
    uint64_t CycleCount() override { return uint64_t(Now += 1'000'000) * CyclesPerNanosecond; }

private:
    int64_t Now = 0;
    uint64_t CyclesPerNanosecond;
};

// A processor described by the test.
struct FFakeProcessor
{
    bool Answers = true;
    uint32_t Family = 6;
    uint32_t FeatureBits = (1u << 15) | (1u << 23) | (1u << 25); // CMOV, MMX, SSE
};
// The reader function is installed by its address and has no parameter for test data, so what it
// reports has to live in a global.
FFakeProcessor GFake;

uint32_t Word(const char* Four)
{
    // Copies the four characters in memory order, as the processor packs its vendor text into
    // registers. On a little-endian machine "Genu" becomes 0x756E6547.
    uint32_t Value = 0;
    std::memcpy(&Value, Four, 4);
    return Value;
}

bool ReadFakeProcessor(uint32_t Leaf, plat::CpuIdResult& Out)
{
    // Clears the result first, so a refusal or a leaf other than 0 and 1 leaves zeros and no old
    // values.
    Out = plat::CpuIdResult();
    if (!GFake.Answers)
        return false;
    if (Leaf == 0)
    {
        // Leaf 0 reports the highest leaf, here 1, and the vendor text. The text is read in the
        // order Ebx, Edx, Ecx, which gives GenuineIntel.
        Out.Eax = 1;
        Out.Ebx = Word("Genu");
        Out.Edx = Word("ineI");
        Out.Ecx = Word("ntel");
    }
    else if (Leaf == 1)
    {
        // The family sits in bits 8 to 11 of Eax: family 6 becomes 0x600 and family 15 becomes
        // 0xF00.
        Out.Eax = GFake.Family << 8;
        Out.Edx = GFake.FeatureBits;
    }
    return true;
}

class PlatformDetection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake is global, so a test that changed its family or features would otherwise affect
        // the next one.
        GFake = FFakeProcessor();
        GProcessorIdReader = &ReadFakeProcessor;
    }
    void TearDown() override
    {
        GProcessorIdReader = nullptr;
        plat::ResetClock();
        ResetPlatformDescription();
    }

    void Detect(uint64_t CyclesPerNanosecond, const char16_t* CommandLine = u"")
    {
        // The clock lives on this stack frame, so it has to be taken out again before the method
        // returns; otherwise a pointer to a dead object would stay installed.
        FSteppingClock Clock(CyclesPerNanosecond);
        plat::SetClock(&Clock);
        DetectProcessorAndMemory(CommandLine);
        plat::ResetClock();
    }

    static std::u16string MemoryText()
    {
        // The memory size is that of the real machine, so the expected text is built from the
        // detected value. Shifting by 20 turns bytes into megabytes. It must be called after
        // Detect, which fills the value in.
        return u" with " + std::u16string(Str(FString::FromInt(int64_t(GPhysicalMemory >> 20)).CharsOrEmpty())) +
               u"MB RAM";
    }
};

} // namespace

TEST_F(PlatformDetection, DescribesProcessorClockAndMemory)
{
    Detect(2);
    // Two cycles per nanosecond make one cycle last half a nanosecond, 5e-10 seconds, and the same
    // rate appears below as 2000 MHz.
    EXPECT_DOUBLE_EQ(GCycleSeconds, 5e-10);
    EXPECT_GT(GPhysicalMemory, 0u);
    EXPECT_EQ(Str(GCpuDescription), u"GenuineIntel PentiumPro-class processor @ 2000 MHz" + MemoryText());
    EXPECT_EQ(GHasCMov, 1);
    EXPECT_EQ(GHasMMX, 1);
    EXPECT_EQ(GHasSSE, 1);
    EXPECT_GT(GProcessorCount, 0);
    EXPECT_GT(GSystemPageSize, 0u);
}

TEST_F(PlatformDetection, SwitchesTurnFeaturesOffAndSetTheSpeed)
{
    // Mixes a dash, a slash and both cases to show that each form of switch is recognised.
    Detect(1, u"-NOSSE /nommx CPUSPEED=1500");
    EXPECT_EQ(GHasSSE, 0);
    EXPECT_EQ(GHasMMX, 0);
    EXPECT_EQ(GHasCMov, 1);
    // The measured clock first, then the given one.
    EXPECT_DOUBLE_EQ(GCycleSeconds, 1e-6 / 1500);
    // One cycle per nanosecond measures as 1000 MHz. The given speed is appended to that text,
    // while the cycle length above follows the given speed alone.
    EXPECT_EQ(Str(GCpuDescription), u"GenuineIntel PentiumPro-class processor @ 1000 MHz @ 1500 MHz" + MemoryText());

    // A speed that is no number of MHz is ignored.
    ResetPlatformDescription();
    Detect(1, u"CPUSPEED=0");
    // The measured 1000 MHz stays in force, so a cycle lasts 1e-9 seconds.
    EXPECT_DOUBLE_EQ(GCycleSeconds, 1e-9);
}

TEST_F(PlatformDetection, ProcessorClasses)
{
    const std::pair<uint32_t, const char16_t*> Cases[] = {
        {4, u"486-class processor"}, {5, u"Pentium-class processor"}, {6, u"PentiumPro-class processor"},
        {7, u"P7-class processor"},  {15, u"Unknown processor"},      {3, u"Unknown processor"},
    };
    for (const auto& [Family, Text] : Cases)
    {
        GFake.Family = Family;
        GFake.FeatureBits = 0;
        Detect(1);
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test; the clock and memory texts that follow are left open.
        EXPECT_EQ(Str(GCpuDescription).rfind(u"GenuineIntel " + std::u16string(Text) + u" @ ", 0), 0u) << Family;
        EXPECT_EQ(GHasSSE + GHasMMX + GHasCMov, 0);
    }
}

TEST_F(PlatformDetection, FailuresAreDescribedAndLeaveSafeValues)
{
    GFake.Answers = false;
    // A rate of 0 gives a cycle counter that stands still, so no speed can be worked out from it
    // and one cycle counts as a whole second.
    Detect(0);
    EXPECT_EQ(Str(GCpuDescription), u"Unknown CPU Unknown clock" + MemoryText());
    EXPECT_DOUBLE_EQ(GCycleSeconds, 1.0);
    EXPECT_EQ(GHasSSE, 0);
    EXPECT_EQ(GHasMMX, 0);
}

TEST(OperatingSystemText, VersionsAndFamilies)
{
    struct FCase
    {
        EOsFamily Family;
        uint32_t Major, Minor, Build;
        const char16_t* Text;
    };
    // In the NT family 5.0, 5.1 and 5.2 have product names and the other versions tried keep the
    // plain NT text, 6.1 among them. In the 9x family minor version 10 reads as 98 and 0 as 95.
    const FCase Cases[] = {
        {EOsFamily::WindowsNT, 5, 0, 2195, u"Windows 2000 5.0 (Build: 2195)"},
        {EOsFamily::WindowsNT, 5, 1, 2600, u"Windows XP 5.1 (Build: 2600)"},
        {EOsFamily::WindowsNT, 5, 2, 3790, u"Windows XP 5.2 (Build: 3790)"},
        {EOsFamily::WindowsNT, 4, 0, 1381, u"Windows NT 4.0 (Build: 1381)"},
        {EOsFamily::WindowsNT, 6, 1, 7601, u"Windows NT 6.1 (Build: 7601)"},
        {EOsFamily::Windows9x, 4, 10, 2222, u"Windows 98 4.10 (Build: 2222)"},
        {EOsFamily::Windows9x, 4, 0, 950, u"Windows 95 4.0 (Build: 950)"},
        {EOsFamily::OtherWindows, 3, 1, 0, u"Windows 3.1 (Build: 0)"},
        {EOsFamily::Linux, 6, 1, 55, u"Linux 6.1 (Build: 55)"},
    };
    for (const FCase& Case : Cases)
    {
        char16_t Text[PlatformTextChars];
        FormatOperatingSystemText(Text, PlatformTextChars, Case.Family, Case.Major, Case.Minor, Case.Build);
        EXPECT_EQ(Str(Text), Str(Case.Text));
    }
    DescribeOperatingSystem();
    // The version depends on the machine that runs the test, so only the start of the text is
    // checked.
    EXPECT_EQ(Str(GOperatingSystemText).rfind(u"Linux ", 0), 0u);
    EXPECT_EQ(GUseWideSystemCalls, 1);
    ResetPlatformDescription();
    EXPECT_EQ(Str(GOperatingSystemText), u"No OS");
}

TEST(ExitRequest, ConsoleEventsRequestExitOnce)
{
    // A static can be used by the lambda without a capture. It keeps its value if the test runs
    // again in the same process, hence the reset on the next line.
    static int32_t Posted = 0;
    Posted = 0;
    GPostQuitMessage = [] { ++Posted; };
    RequestingExit.store(0);
    EXPECT_EQ(ConsoleControlHandler(0), 1);
    EXPECT_EQ(RequestingExit.load(), 1);
    // The event is still reported as handled, but the exit flag is already set, so no second quit
    // message is posted.
    EXPECT_EQ(ConsoleControlHandler(2), 1);
    EXPECT_EQ(Posted, 1);
    RequestingExit.store(0);
    GPostQuitMessage = nullptr;
    EXPECT_EQ(ConsoleControlHandler(1), 1); // no quit message to post: the flag alone
    EXPECT_EQ(RequestingExit.load(), 1);
    RequestingExit.store(0);
}

TEST(PlatformServices, PathPartsTextsAndNames)
{
    struct FCase
    {
        const char16_t* Path;
        const char16_t* Part;
        const char16_t* Joined;
    };
    // A base that ends in a backslash gets no second one, and an empty or one-character base gets
    // none at all: C and File join to CFile.
    const FCase Cases[] = {
        {u"..\\System", u"Core.u", u"..\\System\\Core.u"},
        {u"..\\System\\", u"Core.u", u"..\\System\\Core.u"},
        {u"C", u"File", u"CFile"},
        {u"", u"File", u"File"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Str(*AppendPathPart(FString(Case.Path), Case.Part)), Str(Case.Joined));

    const std::u16string Folder = GetExecutableFolder();
    ASSERT_FALSE(Folder.empty());
    // The folder ends in its separator, so a file name can be appended directly.
    EXPECT_EQ(Folder.back(), u'/');
    EXPECT_EQ(Str(GetExecutableBaseName()), u"core_tests");
    for (const char16_t* C = GetComputerNameText(); *C; ++C)
        EXPECT_TRUE(IsAlphaNumericChar(*C));
    const std::u16string Error = GetSystemErrorText(2);
    EXPECT_FALSE(Error.empty());
    // The message must stay on one line.
    EXPECT_EQ(Error.find_first_of(u"\r\n"), std::u16string::npos);

    // The length counts the terminator: three bytes and a zero make 4. The accented letter below
    // takes two bytes in UTF-8, so it gives 3.
    EXPECT_EQ(GetAnsiLength(u"abc"), 4);
    EXPECT_EQ(GetAnsiLength(u"\u00e9"), 3);
    // Four bytes hold three characters and the terminator, so the longer text is cut after abc.
    char Narrow[4];
    EXPECT_STREQ(ConvertToSystemCodePage(4, u"abcdef", Narrow), "abc");
    char16_t* Wide = ConvertFromSystemCodePage("caf\xc3\xa9");
    ASSERT_NE(Wide, nullptr);
    EXPECT_EQ(Str(Wide), u"caf\u00e9");
    // The converted text is a block that the caller owns and gives back through FreeMemory.
    FreeMemory(Wide);
    EXPECT_EQ(ConvertFromSystemCodePage(nullptr), nullptr);

    plat::CriticalSection* Section = NewCriticalSection();
    ASSERT_NE(Section, nullptr);
    Section->Enter();
    Section->Leave();
    FreeCriticalSection(Section);
    // Freeing also clears the caller's pointer.
    EXPECT_EQ(Section, nullptr);
}

TEST(PlatformServices, ClipboardAndMessageBoxes)
{
    plat::ClearClipboard();
    EXPECT_EQ(PasteTextFromClipboard().Len(), 0);
    CopyTextToClipboard(u"copied text");
    EXPECT_EQ(Str(*PasteTextFromClipboard()), u"copied text");
    CopyTextToClipboard(u"");
    EXPECT_EQ(PasteTextFromClipboard().Len(), 0);

    plat::SetMessageBoxEcho(false);
    // Discards boxes recorded earlier, so the count of four and the record at index 0 belong to
    // this test.
    plat::TakeShownMessageBoxes();
    plat::SetMessageBoxAnswer(plat::IDYES);
    EXPECT_EQ(ShowFormattedMessageBox(1, u"Keep %i files?", 3), 1);
    plat::SetMessageBoxAnswer(plat::IDNO);
    EXPECT_EQ(ShowFormattedMessageBox(1, u"Again?"), 0);
    // The answer is still no, but kinds 2 and 0 return 1 all the same; only kind 1 passes a no on
    // as 0.
    EXPECT_EQ(ShowFormattedMessageBox(2, u"Go on?"), 1);
    EXPECT_EQ(ShowFormattedMessageBox(0, u"Done"), 1);
    const std::vector<plat::MessageBoxRecord> Shown = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Shown.size(), 4u);
    EXPECT_EQ(Shown[0].Title, u"Message");
    EXPECT_EQ(Shown[0].Text, u"Keep 3 files?");
    plat::SetMessageBoxEcho(true);

    int32_t Year, Month, DayOfWeek, Day, Hour, Minute, Second, Millisecond;
    // The wall time is 365 days after the start of 1970, midnight UTC on 1 January 1971. West of
    // UTC the local date is still in 1970, so both years are accepted. Widening 86'400 first keeps
    // the product out of 32-bit arithmetic.
    plat::ManualClock Clock(0, int64_t(86'400) * 1'000'000'000 * 365); // a day in 1971
    plat::SetClock(&Clock);
    GetLocalTimeParts(Year, Month, DayOfWeek, Day, Hour, Minute, Second, Millisecond);
    plat::ResetClock();
    EXPECT_TRUE(Year == 1971 || Year == 1970);
    EXPECT_GE(Month, 1);
    EXPECT_LE(Month, 12);
    EXPECT_EQ(Millisecond, 0);
}
