#pragma once
// The crash error device: the global error output after core start-up.
//
// The first fatal message is recorded: objects are asked to release what they
// hold outside the process, the message (at most 4,095 characters) replaces
// the error history followed by CR LF CR LF, and, when the program ran under
// the launcher's guard, "History: " and ": ". Then the fatal-error step shows
// the crash box (on a client, or before the engine has started) and the
// process ends with exit code 1, after the global log has been flushed so
// that its last lines reach the disk. A fatal message that arrives while the
// first is handled goes straight to the exit.

#include "core/LogOutput.h"

#include <cstdint>

class FCrashErrorOutput final : public FErrorOutput
{
public:
    // Ends the process with the code. The default ends it at once; a test
    // installs one that records the code and returns.
    using FExitFunction = void (*)(int32_t Code);
    // Asks every object to release what it holds outside the process.
    using FReleaseFunction = void (*)();
    // Whether the settings store exists yet.
    using FSettingsQuery = bool (*)();
    // Shows the crash box dialog modally; may throw, and a plain message box
    // is shown instead.
    using FCrashBoxFunction = void (*)(const char16_t* Title, const char16_t* Text);

    static constexpr int32_t FirstTextChars = 256;

    FCrashErrorOutput() = default;

    // Records the first text and raises the critical error with the message.
    void WriteWithPrefix(const char16_t* First, const char16_t* Message) override;
    // Records the event name and raises the critical error with the message.
    void WriteEvent(const char16_t* Message, FName Event) override;
    // The crash box step; does not end the process.
    void HandleFatal() override;

    // Null restores the default of each.
    void SetExitFunction(FExitFunction Function) { ExitFunction = Function; }
    void SetReleaseFunction(FReleaseFunction Function) { ReleaseFunction = Function; }
    void SetSettingsQuery(FSettingsQuery Function) { SettingsQuery = Function; }
    void SetCrashBoxFunction(FCrashBoxFunction Function) { CrashBoxFunction = Function; }

    // What the first fatal message left: the history length after its
    // message and blank lines, its event (None for the two-text form) and the
    // first text of the two-text form (cut at 255 characters).
    int32_t GetHistoryLength() const { return HistoryLength; }
    FName GetRecordedEvent() const { return RecordedEvent; }
    const char16_t* GetRecordedFirstText() const { return RecordedFirst; }

private:
    void Raise(const char16_t* Message, FName Event, const char16_t* First);
    void RecordHistory(const char16_t* Message);
    void ReleaseHeldResources();
    void EndProcess();

    int32_t HistoryLength = 0;
    FName RecordedEvent;
    char16_t RecordedFirst[FirstTextChars] = {};
    int32_t Handling = 0;
    bool ErrorLogged = false; // the recorded message is in the log already
    FExitFunction ExitFunction = nullptr;
    FReleaseFunction ReleaseFunction = nullptr;
    FSettingsQuery SettingsQuery = nullptr;
    FCrashBoxFunction CrashBoxFunction = nullptr;
};

// The process's crash error device (never destroyed).
FCrashErrorOutput& CrashErrorDevice();
