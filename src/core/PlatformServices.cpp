/*
 * Describes the machine to the engine and wraps plat-layer calls so that results arrive as engine
 * types and fixed-size buffers. The start-up half fills globals in a set order: processor text and
 * features, the measured clock, a clock given by the options, then memory; later steps append to
 * the text the first one wrote. Processor queries pass through one replaceable reader. The
 * remaining functions convert text, show dialogs, cache names and manage critical sections, while
 * direct exit requests and console events meet in one atomic flag.
 */
#include "core/PlatformServices.h"

#include "core/LaunchOptions.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/Clock.h"
#include "platform/win32/ConsoleSignals.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Text.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/TextFormat.h"

#include <cmath>
#include <cstdlib>
#include <new>

int32_t GUseWideSystemCalls = 0;
char16_t GOperatingSystemText[PlatformTextChars] = u"No OS";
char16_t GCpuDescription[PlatformTextChars] = u"No CPU";
double GCycleSeconds = 1.0;
int32_t GHasSSE = 0;
int32_t GHasMMX = 0;
int32_t GHasCMov = 0;
int32_t GProcessorCount = 0;
uint64_t GPhysicalMemory = 0;
FProcessorIdReader GProcessorIdReader = nullptr;
std::atomic<int32_t> RequestingExit{0};
FPostQuitMessageHook GPostQuitMessage = nullptr;

namespace
{

constexpr int32_t CachedNameChars = 256;
constexpr int32_t MessageBoxChars = 4096;
constexpr uint32_t MeasureMilliseconds = 200;
// With 200 ms per round, a full measurement holds up start-up for at least 600 ms.
constexpr int32_t MeasureRounds = 3;
// A clock that does not move within this many readings cannot be measured.
constexpr uint64_t MaxMeasureSpins = 100'000'000;

// Copies at most Capacity - 1 characters and always terminates, so Capacity must be at least 1. A
// null Text gives an empty string.
void CopyText(char16_t* Out, int32_t Capacity, const char16_t* Text)
{
    int32_t I = 0;
    for (; Text && I < Capacity - 1 && Text[I]; ++I)
        Out[I] = Text[I];
    Out[I] = 0;
}

// Finds the end of the text already in Out and formats behind it, so Out must be terminated
// beforehand. When only the terminator still fits, the addition is dropped.
void AppendFormatted(char16_t* Out, int32_t Capacity, const char16_t* Format, ...)
{
    const int32_t Used = int32_t(plat::TextLength(Out));
    if (Used >= Capacity - 1)
        return;
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Out + Used, size_t(Capacity - Used), Format, Args);
    va_end(Args);
}

// Both DescribeProcessor and ReadProcessorId ask through here, so an installed reader changes what
// both of them see.
bool ReadId(uint32_t Leaf, plat::CpuIdResult& Out)
{
    return GProcessorIdReader ? GProcessorIdReader(Leaf, Out) : plat::ReadCpuId(Leaf, Out);
}

// Vendor, class and features; false when the processor cannot be identified.
bool DescribeProcessor(const FLaunchOptions& Options)
{
    plat::CpuIdResult Leaf0;
    plat::CpuIdResult Leaf1;
    if (!ReadId(0, Leaf0) || !ReadId(1, Leaf1))
        return false;
    char16_t Vendor[13];
    // The vendor text lies in the registers in the order Ebx, Edx, Ecx, lowest byte first: an Ebx
    // of 0x64636261 yields "abcd".
    const uint32_t Words[3] = {Leaf0.Ebx, Leaf0.Edx, Leaf0.Ecx};
    for (int32_t I = 0; I < 12; ++I)
        Vendor[I] = char16_t((Words[I / 4] >> ((I % 4) * 8)) & 0xFF);
    Vendor[12] = 0;
    const char16_t* ClassText;
    // Bits 8 to 11 of Eax hold the family: 0x000006F0 gives 6, the PentiumPro class. A family of
    // 15 falls to the default text.
    switch ((Leaf1.Eax >> 8) & 0xF)
    {
    case 4: ClassText = u"486-class processor"; break;
    case 5: ClassText = u"Pentium-class processor"; break;
    case 6: ClassText = u"PentiumPro-class processor"; break;
    case 7: ClassText = u"P7-class processor"; break;
    default: ClassText = u"Unknown processor"; break;
    }
    // The launch options can only switch a reported feature off, never on. Conditional moves have
    // no such switch.
    GHasCMov = (Leaf1.Edx >> 15) & 1;
    GHasMMX = ((Leaf1.Edx >> 23) & 1) && !Options.NoMMX;
    GHasSSE = ((Leaf1.Edx >> 25) & 1) && !Options.NoSSE;
    plat::FormatText(GCpuDescription, PlatformTextChars, u"%s %s", Vendor, ClassText);
    return true;
}

// Seconds per cycle over one stretch of at least 200 ms; 0 when the clock
// cannot be measured.
double MeasureOnce()
{
    // Volatile keeps the compiler from removing the arithmetic that fills the wait.
    volatile double Work = 1.0;
    const uint32_t StartMs = plat::ReadMillisecondTimer();
    const uint64_t StartCycles = plat::ReadCycleCounter();
    uint32_t Elapsed = 0;
    // Unsigned subtraction stays right when the millisecond timer wraps: a start of 0xFFFFFFF0 and
    // a reading of 0x00000010 give 32 ms.
    for (uint64_t Spins = 0; (Elapsed = plat::ReadMillisecondTimer() - StartMs) < MeasureMilliseconds; ++Spins)
    {
        if (Spins >= MaxMeasureSpins)
            return 0;
        Work = Work * 1.0000001 + 0.5;
    }
    const uint64_t Cycles = plat::ReadCycleCounter() - StartCycles;
    // A cycle counter that did not move would make the division below yield infinity.
    if (Cycles == 0)
        return 0;
    // Milliseconds over cycles times 1000 gives seconds per cycle: 200 ms and 600,000,000 cycles
    // give about 3.33e-10.
    return double(Elapsed) / (double(Cycles) * 1000.0);
}

// Keeps the smallest seconds-per-cycle value of the rounds, that is, the fastest clock seen. One
// failed round discards the earlier ones and restores 1.0.
bool MeasureClock()
{
    GCycleSeconds = 1.0;
    for (int32_t Round = 0; Round < MeasureRounds; ++Round)
    {
        const double Candidate = MeasureOnce();
        // The negated comparison also rejects NaN, which a plain test for <= 0 would let through.
        if (!(Candidate > 0) || !std::isfinite(Candidate))
        {
            GCycleSeconds = 1.0;
            return false;
        }
        if (Candidate < GCycleSeconds)
            GCycleSeconds = Candidate;
    }
    // 1e-6 divided by seconds per cycle is megahertz: 3.333e-10 prints as about 3000.
    AppendFormatted(GCpuDescription, PlatformTextChars, u" @ %d MHz", int32_t(std::lround(1e-6 / GCycleSeconds)));
    return true;
}

bool HandleConsoleEvent(plat::ConsoleEvent Event, void*)
{
    return ConsoleControlHandler(int32_t(Event)) != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Operating system.

void FormatOperatingSystemText(char16_t* Out, int32_t Capacity, EOsFamily Family, uint32_t Major, uint32_t Minor,
                               uint32_t Build)
{
    if (!Out || Capacity < 1)
        return;
    // This format serves OtherWindows and any value the switch does not list. All the formats take
    // the same three unsigned numbers, so one call below covers them.
    const char16_t* Format = u"Windows %u.%u (Build: %u)";
    switch (Family)
    {
    case EOsFamily::WindowsNT:
        if (Major == 5 && Minor == 0)
            Format = u"Windows 2000 %u.%u (Build: %u)";
        else if (Major == 5)
            Format = u"Windows XP %u.%u (Build: %u)";
        else
            Format = u"Windows NT %u.%u (Build: %u)";
        break;
    case EOsFamily::Windows9x:
        // Version 4.10 is named Windows 98, version 4.0 Windows 95.
        Format = Major > 4 || Minor >= 10 ? u"Windows 98 %u.%u (Build: %u)" : u"Windows 95 %u.%u (Build: %u)";
        break;
    case EOsFamily::OtherWindows: break;
    case EOsFamily::Linux: Format = u"Linux %u.%u (Build: %u)"; break;
    }
    plat::FormatText(Out, size_t(Capacity), Format, Major, Minor, Build);
}

void DescribeOperatingSystem()
{
    const plat::OsVersion Version = plat::GetOsVersion();
    FormatOperatingSystemText(GOperatingSystemText, PlatformTextChars, EOsFamily::Linux, Version.Major, Version.Minor,
                              Version.Patch);
    GUseWideSystemCalls = 1;
}

// ---------------------------------------------------------------------------
// Processor, clock and memory.

int32_t ReadProcessorId(uint32_t Leaf, uint32_t& Eax, uint32_t& Ebx, uint32_t& Ecx, uint32_t& Edx)
{
    // Whether the reader succeeded is not passed on; the return value is 0 either way.
    plat::CpuIdResult Result;
    ReadId(Leaf, Result);
    Eax = Result.Eax;
    Ebx = Result.Ebx;
    Ecx = Result.Ecx;
    Edx = Result.Edx;
    return 0;
}

void DetectProcessorAndMemory(const FLaunchOptions& Options)
{
    std::srand(unsigned(plat::ReadWallClockSeconds()));
    GSystemPageSize = plat::GetPageSize();
    GProcessorCount = int32_t(plat::GetLogicalProcessorCount());

    GHasCMov = GHasMMX = GHasSSE = 0;
    if (!DescribeProcessor(Options))
    {
        GHasCMov = GHasMMX = GHasSSE = 0;
        // Replaces whatever the text held before, so the parts appended below start from a known
        // base.
        CopyText(GCpuDescription, PlatformTextChars, u"Unknown CPU");
    }
    if (!MeasureClock())
        AppendFormatted(GCpuDescription, PlatformTextChars, u" Unknown clock");

    const float Megahertz = Options.CpuSpeed;
    // Applied after the measurement so that the given speed wins: 500 MHz sets GCycleSeconds to
    // 2e-9. Zero, negative and non-finite speeds are ignored.
    if (Options.HasCpuSpeed && Megahertz > 0 && std::isfinite(Megahertz))
    {
        GCycleSeconds = 1e-6 / double(Megahertz);
        AppendFormatted(GCpuDescription, PlatformTextChars, u" @ %d MHz", int32_t(std::lround(Megahertz)));
    }

    GPhysicalMemory = plat::GetMemoryStatus().TotalPhysical;
    // Shifting by 20 turns bytes into units of 1,048,576: 8,589,934,592 bytes print as 8192MB.
    AppendFormatted(GCpuDescription, PlatformTextChars, u" with %dMB RAM", int32_t(GPhysicalMemory >> 20));
}

void DetectProcessorAndMemory(const char16_t* CommandLine)
{
    DetectProcessorAndMemory(ParseLaunchOptions(CommandLine));
}

// An installed GProcessorIdReader stays in place and has to be cleared separately.
void ResetPlatformDescription()
{
    GUseWideSystemCalls = 0;
    CopyText(GOperatingSystemText, PlatformTextChars, u"No OS");
    CopyText(GCpuDescription, PlatformTextChars, u"No CPU");
    GCycleSeconds = 1.0;
    GHasSSE = GHasMMX = GHasCMov = 0;
    GProcessorCount = 0;
    GPhysicalMemory = 0;
}

// ---------------------------------------------------------------------------
// 8-bit text and error texts.

int32_t GetAnsiLength(const char16_t* Text)
{
    return Text ? int32_t(plat::Utf8Length(Text)) + 1 : 1;
}

char* ConvertToSystemCodePage(int32_t Capacity, const char16_t* Text, char* Out)
{
    // With a null Out or no capacity nothing is written, not even a terminator.
    if (Out && Capacity > 0)
        plat::CopyToUtf8(Out, size_t(Capacity), Text);
    return Out;
}

char16_t* ConvertFromSystemCodePage(const char* Text)
{
    if (!Text)
        return nullptr;
    const std::u16string Wide = plat::FromUtf8(Text);
    char16_t* Result = static_cast<char16_t*>(AllocateMemory((Wide.size() + 1) * sizeof(char16_t), u"new"));
    // A failed allocation also returns null, so null does not prove that Text was null.
    if (!Result)
        return nullptr;
    for (size_t I = 0; I < Wide.size(); ++I)
        Result[I] = Wide[I];
    Result[Wide.size()] = 0;
    return Result;
}

const char16_t* GetSystemErrorText(int32_t Code)
{
    // The buffer is shared by all callers: the next call overwrites the text an earlier one
    // returned.
    static char16_t Buffer[PlatformTextChars];
    CopyText(Buffer, PlatformTextChars, plat::GetSystemErrorText(Code).c_str());
    for (char16_t* P = Buffer; *P; ++P)
        if (*P == u'\r' || *P == u'\n')
        {
            *P = 0;
            break;
        }
    return Buffer;
}

// ---------------------------------------------------------------------------
// Clipboard, message boxes, time, names.

void CopyTextToClipboard(const char16_t* Text)
{
    // Null is passed on as an empty text rather than skipped.
    plat::SetClipboardText(Text ? std::u16string_view(Text) : std::u16string_view());
}

FString PasteTextFromClipboard()
{
    std::u16string Text;
    if (!plat::GetClipboardText(Text) || Text.empty())
        return FString();
    return FString(Text.c_str());
}

int32_t ShowFormattedMessageBox(int32_t Kind, const char16_t* Format, ...)
{
    char16_t Text[MessageBoxChars];
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Text, MessageBoxChars, Format ? Format : u"", Args);
    va_end(Args);
    // For kinds 1 and 2, every answer other than Yes or OK counts as 0.
    switch (Kind)
    {
    case 1: return plat::MessageBox(Text, u"Message", plat::MB_YESNO) == plat::IDYES ? 1 : 0;
    case 2: return plat::MessageBox(Text, u"Message", 0x1 /* OK and Cancel */) == plat::IDOK ? 1 : 0;
    default: plat::MessageBox(Text, u"Message", plat::MB_OK); return 1;
    }
}

void GetLocalTimeParts(int32_t& Year, int32_t& Month, int32_t& DayOfWeek, int32_t& Day, int32_t& Hour, int32_t& Minute,
                       int32_t& Second, int32_t& Millisecond)
{
    const plat::LocalTime Now = plat::GetLocalTime();
    Year = Now.Year;
    Month = Now.Month;
    DayOfWeek = Now.DayOfWeek;
    Day = Now.Day;
    Hour = Now.Hour;
    Minute = Now.Minute;
    Second = Now.Second;
    Millisecond = Now.Millisecond;
}

const char16_t* GetExecutableFolder()
{
    static char16_t Folder[CachedNameChars] = {};
    // An empty first character means "not cached yet", so an empty result is asked for again on
    // the next call.
    if (!Folder[0])
        CopyText(Folder, CachedNameChars, plat::GetExecutableFolder().c_str());
    return Folder;
}

const char16_t* GetExecutableBaseName()
{
    static char16_t Name[CachedNameChars] = {};
    if (!Name[0])
        CopyText(Name, CachedNameChars, plat::GetExecutableBaseName().c_str());
    return Name;
}

const char16_t* GetComputerNameText()
{
    static char16_t Name[CachedNameChars] = {};
    if (!Name[0])
    {
        const std::u16string System = plat::GetComputerName();
        int32_t Length = 0;
        // Filters while copying, so "my-pc_01" becomes "mypc01"; the length test leaves room for
        // the terminator.
        for (char16_t C : System)
            if (IsAlphaNumericChar(C) && Length < CachedNameChars - 1)
                Name[Length++] = C;
        Name[Length] = 0;
    }
    return Name;
}

plat::CriticalSection* NewCriticalSection()
{
    // Built by placement new in allocator memory, so it must be released through
    // FreeCriticalSection and not with delete.
    void* Memory = AllocateMemory(sizeof(plat::CriticalSection), u"new");
    return Memory ? ::new (Memory) plat::CriticalSection() : nullptr;
}

void FreeCriticalSection(plat::CriticalSection*& Holder)
{
    if (!Holder)
        return;
    // The destructor must run while the memory is still owned.
    Holder->~CriticalSection();
    FreeMemory(Holder);
    Holder = nullptr;
}

FString AppendPathPart(const FString& Path, const char16_t* Part)
{
    FString Result = Path;
    // An empty or one-character Path gets no separator: "a" and "b" give "ab", while "ab" and "c"
    // give "ab\c".
    if (Path.Len() > 1 && Path[Path.Len() - 1] != u'\\')
        Result += u"\\";
    Result += Part ? Part : u"";
    return Result;
}

// ---------------------------------------------------------------------------
// The request to exit.

void RequestExit()
{
    // Without a hook, the flag alone carries the request.
    if (GPostQuitMessage)
        GPostQuitMessage();
    RequestingExit.store(1);
}

int32_t ConsoleControlHandler(int32_t)
{
    // Once the flag is set, further console events post no second quit message.
    if (!RequestingExit.load())
        RequestExit();
    return 1;
}

bool InstallConsoleControlHandler()
{
    return plat::InstallConsoleControlHandler(&HandleConsoleEvent, nullptr);
}

void UninstallConsoleControlHandler()
{
    plat::UninstallConsoleControlHandler();
}
