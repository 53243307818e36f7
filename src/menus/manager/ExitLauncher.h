#pragma once
// What the program does once it has quit: one process-wide launcher holds a
// text action, a data action and a command (a program to start, with the
// folder to start it in). The menus' updater hand-over sets the command
// before they ask the main loop to end; the program's start code runs it
// after the engine has shut down. Only the command is ever acted on; the
// text and data actions are held for whoever reads them. Game thread only.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

// The longest command line that is started, in characters; longer ones are cut.
inline constexpr int32_t ExitCommandMaxChars = 512;

class FExitAction
{
public:
    FExitAction() = default;
    FExitAction(const FExitAction&) = delete;
    FExitAction& operator=(const FExitAction&) = delete;
    virtual ~FExitAction() = default;

    // The text action (the data action is no longer current); true.
    virtual bool SetActionText(const char16_t* Text);
    // A copy of Length bytes (none for a null or empty block) as the data
    // action (the text action is no longer current); true.
    virtual bool SetActionData(const uint8_t* Bytes, int32_t Length);
    virtual bool SetCommand(const char16_t* CommandLine);
    // The base holds no folder: nothing.
    virtual void SetCommandInFolder(const char16_t* /*CommandLine*/, const char16_t* /*Folder*/) {}
    // Empties the three actions and clears their flags.
    virtual void ClearActions();
    // Starts the command, when one is set; a start that fails is logged and
    // changes nothing else.
    virtual void RunCommand() = 0;

    FString ActionText;
    TArray<uint8_t> ActionData;
    FString CommandLine;
    bool HasText = false;
    bool HasData = false;
    bool HasCommand = false;
};

class FExitLauncher final : public FExitAction
{
public:
    // Starts Program with Parameters in Folder (none: the current one).
    // Tests install their own; the default starts a real process and does
    // not wait for it.
    using FLaunchFunction = bool (*)(const char16_t* Program, const char16_t* Parameters, const char16_t* Folder);

    // The command, to start in the current folder.
    bool SetCommand(const char16_t* CommandLine) override;
    void SetCommandInFolder(const char16_t* CommandLine, const char16_t* Folder) override;
    // The first 512 characters of the command line: its first word the
    // program, the rest its parameters, started in WorkingFolder when one is set.
    void RunCommand() override;

    static void SetLaunchFunction(FLaunchFunction Function);

    // Kept by ClearActions.
    FString WorkingFolder;
};

// The process's launcher (constructed empty at start, destroyed at exit).
extern FExitLauncher* const GExitLauncher;
