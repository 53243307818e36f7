#pragma once
// Shared pieces of the window tests: a fresh window system and manager per
// test, a command target and a console that record what reaches them.

#include "core/PlatformServices.h"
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
        Commands.emplace_back(Command);
        return 1;
    }
    std::vector<std::u16string> Commands;
};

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
        plat::ResetWindowSystemForTests();
        plat::EnsureThreadMessageQueue();
        CreateWindowManager();
        RequestingExit = 0;
    }
    void TearDown() override
    {
        DestroyWindowManager();
        plat::ResetWindowSystemForTests();
        RequestingExit = 0;
    }

    // Runs the messages of this thread, waiting at most WaitMs for the first.
    static void Pump(uint32_t WaitMs = 0)
    {
        plat::WaitForThreadMessage(WaitMs);
        plat::MSG Message;
        while (plat::PeekMessageW(Message, nullptr, 0, 0, plat::PM_REMOVE))
            plat::DispatchMessageW(Message);
    }
};
