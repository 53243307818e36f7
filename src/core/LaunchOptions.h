#pragma once
// The options the program was launched with, read once from its command line
// (the text after the program's name) into one record that the launcher, the
// core start-up and the engine read.
//
// Switches follow '-' or '/' ("-SERVER", "/log"; any letter case); keyed
// values are "KEY=value" (ReadParamString); "readini" counts as a plain word
// too. The text itself stays available for those that pass it on.

#include "core/String.h"

#include <cstdint>

// The longest command line kept, with its terminator.
inline constexpr int32_t CommandLineChars = 4096;

struct FLaunchOptions
{
    // The command line after the program's name (at most CommandLineChars - 1 characters).
    FString Text;

    bool Server = false;   // -SERVER: a dedicated server (else a client)
    bool Log = false;      // -LOG: the log window is shown
    bool Lazy = false;     // -LAZY: lazy loading
    bool Strict = false;   // -STRICT
    bool NoSound = false;  // -nosound
    bool Safe = false;     // -safe: safe mode
    bool ReadIni = false;  // the word "readini"
    bool FirstRun = false; // -FirstRun
    bool NoMMX = false;    // -NOMMX
    bool NoSSE = false;    // -NOSSE

    // "INI=", "USERINI=": the two settings files.
    bool HasSystemIni = false;
    FString SystemIni;
    bool HasUserIni = false;
    FString UserIni;
    // "LOG=" (a file in the program's folder) and "ABSLOG=" (a path) of the log file.
    bool HasLogFile = false;
    FString LogFile;
    bool HasAbsLogFile = false;
    FString AbsLogFile;
    // "consolecommand=": one launcher command instead of the game.
    bool HasConsoleCommand = false;
    FString ConsoleCommand;
    // "CPUSPEED=": the processor clock in megahertz (0 when not given).
    bool HasCpuSpeed = false;
    float CpuSpeed = 0.0f;
    // The last fullscreen resolution switch ("-1024x768"): its width and height texts; empty when none.
    FString ResolutionWidth;
    FString ResolutionHeight;
};

// Reads every option of a command line (the text after the program's name).
FLaunchOptions ParseLaunchOptions(const char16_t* CommandLine);

// The options of this process (empty until start-up stores the command line).
const FLaunchOptions& GetLaunchOptions();
void SetLaunchOptions(const FLaunchOptions& Options);
