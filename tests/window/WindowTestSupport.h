/*
 * Gives the window tests a common start and end and doubles for the things a window talks to. The
 * fixture clears the emulated window system, creates a window manager and takes it down again;
 * fixtures built on it call its SetUp first and its TearDown last. The doubles copy each text they
 * get, so a test can compare it after the call. Messages posted to the thread are handled only
 * when a test pumps them.
 */
#pragma once
// Shared pieces of the window tests: a fresh window system and manager per
// test, a command target and a console that record what reaches them.

#include "core/Localize.h"
#include "core/PlatformServices.h"
#include "core/SettingsStore.h"
#include "platform/win32/DialogBoxes.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Shell.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/Terminal.h"
#include "window/Window.h"
#include "window/WindowManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class FRecordingTarget final : public FCommandTarget
{
public:
    int32_t Exec(const char16_t* Command, FLogOutput&) override
    {
        // Makes its own copy, so the caller's buffer may change or go away after the call.
        Commands.emplace_back(Command);
        return 1;
    }
    std::vector<std::u16string> Commands;
};

// Takes no lock: callers on several threads have to take turns.
class FRecordingConsole final : public FTerminalConsole
{
public:
    void WriteLine(const char16_t* Text) override { Lines.emplace_back(Text); }
    void SetTitle(const char16_t* Title) override { Titles.emplace_back(Title); }
    std::vector<std::u16string> Lines;
    std::vector<std::u16string> Titles;
};

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resets come before CreateWindowManager, so the manager starts on a clean window
        // system.
        plat::ResetWindowSystemForTests();
        plat::ResetWindowStateForTests();
        plat::ResetDialogsForTests();
        plat::ResetShellForTests();
        plat::ResetGdiForTests();
        // Requests to the shell start no program; tests read them with TakeShellRequests.
        plat::SetShellStartsPrograms(false);
        plat::SetDialogEcho(false);
        plat::EnsureThreadMessageQueue();
        CreateWindowManager();
        RequestingExit = 0;
    }
    void TearDown() override
    {
        // The manager goes first, since it deletes queued windows that may still have handles in
        // the window system.
        DestroyWindowManager();
        plat::ResetWindowSystemForTests();
        plat::ResetDialogsForTests();
        RequestingExit = 0;
    }

    // Runs the messages of this thread, waiting at most WaitMs for the first.
    static void Pump(uint32_t WaitMs = 0)
    {
        // Waits once and then empties the queue without waiting. A message that arrives later
        // needs another call, so callers waiting for another thread pump in a loop.
        plat::WaitForThreadMessage(WaitMs);
        plat::MSG Message;
        while (plat::PeekMessageW(Message, nullptr, 0, 0, plat::PM_REMOVE))
            plat::DispatchMessageW(Message);
    }
};

// An in-memory settings store as the process's for the life of the object
// (window positions, localized texts of package "Window" and "Startup").
class FScopedSettings
{
public:
    explicit FScopedSettings(const char16_t* SystemText = u"", const char16_t* LocalizedText = u"")
    {
        Saved = GSettingsStore;
        Store.Startup(u"WindowSystem.ini", u"WindowUser.ini");
        Store.ParseFileText(u"System", true, FString(SystemText));
        Store.ParseFileText(u"User", true, FString(u""));
        Store.ParseFileText(u"Window.int", true, FString(LocalizedText));
        Store.ParseFileText(u"Startup.int", true, FString(LocalizedText));
        // Each file must be parsed above before it is looked up here, as the result is used at
        // once. NeverSave keeps the store from writing to disk.
        for (const char16_t* File : {u"System", u"User", u"Window.int", u"Startup.int"})
            Store.ResolveFile(File, false)->NeverSave = 1;
        GSettingsStore = &Store;
        SavedRunning = GProcessRunning;
        GProcessRunning = true;
    }
    ~FScopedSettings()
    {
        // Runs before the member Store is destroyed, so the global never points to a dead store.
        // Nested scopes unwind in reverse order.
        GSettingsStore = Saved;
        GProcessRunning = SavedRunning;
    }
    FScopedSettings(const FScopedSettings&) = delete;
    FScopedSettings& operator=(const FScopedSettings&) = delete;

    std::u16string Read(const char16_t* Section, const char16_t* Key)
    {
        const char16_t* Value = Store.ReadText(Section, Key);
        // Tells a missing key from one with an empty value.
        return Value ? Value : u"<missing>";
    }

    FIniSettingsStore Store;

private:
    FSettingsStore* Saved = nullptr;
    bool SavedRunning = false;
};

inline std::u16string Str(const FString& Text)
{
    return Text.CharsOrEmpty();
}
