#pragma once
// The program to start once the game has quit: the menus' updater hand-over
// sets it before they ask the main loop to end, and the program's start code
// runs it after the loop (nothing is started while the game runs). One
// process-wide holder; game thread only.

#include "core/String.h"

class FProcessLauncher
{
public:
    // Starts Program with Parameters in Folder (empty: the current one);
    // false when it could not start. Tests install their own.
    using FLaunchFunction = bool (*)(const char16_t* Program, const char16_t* Parameters, const char16_t* Folder);

    // The command line (a program, then its parameters) and its folder.
    static void SetPending(const char16_t* CommandLine, const char16_t* Folder);
    static void ClearPending();
    static bool IsPending();
    static const FString& GetPendingCommandLine();
    static const FString& GetPendingFolder();
    // Starts the pending program, once; false when none was pending or it
    // could not start.
    static bool RunPending();
    static void SetLaunchFunction(FLaunchFunction Function);
};
