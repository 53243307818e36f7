#pragma once
// The hand-off of a second start of the program to the copy that runs
// already: unless the command line asks for a new copy, the text after the
// program's name goes to the running copy's log window (the one marked
// "IsBrowser", LogWindow.h) as WM_COPYDATA, and the second start ends.

#include <cstdint>

inline constexpr uint32_t HandOffTimeoutMs = 30000;

// The whole command line holds one of the words "NewWindow", "changevideo"
// or "TestRenDev" (any case, not preceded by a letter or digit).
bool CommandLineSkipsHandOff(const char16_t* CommandLine);

// The command line after the program's name: a name that begins with a
// quotation mark runs to the closing one, then to the next blank; one blank
// is skipped.
const char16_t* SkipProgramName(const char16_t* CommandLine);

enum class EHandOffResult
{
    NoRunningCopy, // nobody takes hand-offs: this start runs the program
    HandedOff,     // the running copy took the text
    NotTaken,      // a running copy holds the hand-off but did not take the text
};

// Sends the text (with its terminator; dwData 0; cut to what the channel
// carries) to the log window of a running copy, waiting at most TimeoutMs.
EHandOffResult SendToRunningCopy(const char16_t* Text, uint32_t TimeoutMs = HandOffTimeoutMs);
