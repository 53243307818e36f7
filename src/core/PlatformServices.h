#pragma once
// The core runtime's services over the platform layer: text in the system's
// 8-bit form, system error texts, the clipboard, message boxes, local time,
// the executable's folder and name, the computer's name, the request to
// exit, and the description of the machine made once at start-up (operating
// system, processor, clock, memory), which other subsystems read to time
// frames and to pick code paths.
//
// The start-up values are written once, before any worker thread exists, and
// only read afterwards.

#include "core/String.h"
#include "platform/win32/SystemInfo.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

struct FLaunchOptions;

namespace plat
{
class CriticalSection;
}

// ---------------------------------------------------------------------------
// The machine, as described at start-up.

inline constexpr int32_t PlatformTextChars = 1024;

// 1: the wide forms of system calls are used. Always so here: every system
// call takes UTF-8, converted from the engine's 16-bit text.
extern int32_t GUseWideSystemCalls;
// "No OS" until DescribeOperatingSystem runs.
extern char16_t GOperatingSystemText[PlatformTextChars];
// "No CPU" until DetectProcessorAndMemory runs: vendor, class, clock, memory.
extern char16_t GCpuDescription[PlatformTextChars];
// Seconds per processor cycle (ReadCycleCounter); 1.0 until measured.
extern double GCycleSeconds;
extern int32_t GHasSSE;  // the processor has SSE and "NOSSE" was not given
extern int32_t GHasMMX;  // the processor has MMX and "NOMMX" was not given
extern int32_t GHasCMov; // the processor has conditional moves
extern int32_t GProcessorCount;
// Bytes of physical memory (64 bits: machines have more than 4 GB).
extern uint64_t GPhysicalMemory;

// Families whose description texts DescribeOperatingSystem knows.
enum class EOsFamily
{
    WindowsNT,
    Windows9x,
    OtherWindows,
    Linux,
};
// The description text of a system version:
//   NT 5.0 "Windows 2000 %u.%u (Build: %u)", NT 5.1 and later 5.x "Windows XP
//   ...", other NT "Windows NT ...", 9x above 4 or minor >= 10 "Windows 98
//   ...", other 9x "Windows 95 ...", other "Windows %u.%u (Build: %u)",
//   Linux "Linux %u.%u (Build: %u)" (major, minor, patch).
void FormatOperatingSystemText(char16_t* Out, int32_t Capacity, EOsFamily Family, uint32_t Major, uint32_t Minor,
                               uint32_t Build);
// Sets GOperatingSystemText and GUseWideSystemCalls.
void DescribeOperatingSystem();

// Reads the processor identification of a leaf; false when the processor
// cannot answer. Tests install their own to describe another processor; null
// restores the processor's own.
using FProcessorIdReader = bool (*)(uint32_t Leaf, plat::CpuIdResult& Out);
extern FProcessorIdReader GProcessorIdReader;
// The values of a leaf (0 when there are none); the result is 0.
int32_t ReadProcessorId(uint32_t Leaf, uint32_t& Eax, uint32_t& Ebx, uint32_t& Ecx, uint32_t& Edx);

// The start-up description of the machine (CommandLine: the stored command
// line): page size, processor count, processor vendor, class and features
// ("NOMMX", "NOSSE"), the clock measured three times for at least 200 ms on
// the platform clock, "CPUSPEED=" (MHz) applied after it, and the memory.
// A processor that cannot be identified gives "Unknown CPU"; a clock that
// cannot be measured appends " Unknown clock" and leaves GCycleSeconds at 1.
void DetectProcessorAndMemory(const FLaunchOptions& Options);
// The same with the options of a command line.
void DetectProcessorAndMemory(const char16_t* CommandLine);
// Puts every start-up value back to its value before start-up (tests).
void ResetPlatformDescription();

// ---------------------------------------------------------------------------
// Text in the system's 8-bit form (UTF-8).

// Bytes the 8-bit form of Text needs, terminator included.
int32_t GetAnsiLength(const char16_t* Text);
// Text in the 8-bit form in Out (Capacity bytes; cut before a character that
// does not fit; always terminated when Capacity >= 1). Returns Out.
char* ConvertToSystemCodePage(int32_t Capacity, const char16_t* Text, char* Out);
// A new 16-bit text from GAllocator (tag "new") that the caller releases with
// FreeMemory; null for a null text.
char16_t* ConvertFromSystemCodePage(const char* Text);

// The system's message for an error code (0: the calling thread's last
// error) in a static buffer of 1,024 characters, cut at its first line end.
const char16_t* GetSystemErrorText(int32_t Code = 0);

// ---------------------------------------------------------------------------
// Clipboard, message boxes, time, names.

void CopyTextToClipboard(const char16_t* Text);
// Empty when the clipboard holds no text.
FString PasteTextFromClipboard();

// Formats at most 4,096 characters and shows them in a box titled "Message".
// Kind 1: Yes/No, 1 for Yes; kind 2: OK/Cancel, 1 for OK; any other: OK, 1.
int32_t ShowFormattedMessageBox(int32_t Kind, const char16_t* Format, ...);

void GetLocalTimeParts(int32_t& Year, int32_t& Month, int32_t& DayOfWeek, int32_t& Day, int32_t& Hour, int32_t& Minute,
                       int32_t& Second, int32_t& Millisecond);

// Cached on first use (256 characters each).
// The running executable's folder with its final separator.
const char16_t* GetExecutableFolder();
// The executable's file name without folder, cut at its first '.'.
const char16_t* GetExecutableBaseName();
// The computer's name with everything but ASCII letters and digits removed.
const char16_t* GetComputerNameText();

// A critical section in GAllocator memory (tag "new"), and its release: the
// holder is deleted, its memory returned and the holder set to null.
plat::CriticalSection* NewCriticalSection();
void FreeCriticalSection(plat::CriticalSection*& Holder);

// Path, a backslash unless Path already ends in one or has at most one
// character, and Part.
FString AppendPathPart(const FString& Path, const char16_t* Part);

// ---------------------------------------------------------------------------
// The request to exit.

// Set by the exit commands and the console control handler; the main loop
// tests it after each message pump.
extern std::atomic<int32_t> RequestingExit;
// Posts the quit message to the main loop; installed by the window layer
// (nothing is posted while it is null).
using FPostQuitMessageHook = void (*)();
extern FPostQuitMessageHook GPostQuitMessage;
// Posts the quit message and sets RequestingExit.
void RequestExit();

// Console control events (Ctrl+C, the terminal closing, a termination
// request): when exit has not been requested yet, requests it. Always 1.
int32_t ConsoleControlHandler(int32_t Event);
// Routes the platform's console events to ConsoleControlHandler, and back.
bool InstallConsoleControlHandler();
void UninstallConsoleControlHandler();
