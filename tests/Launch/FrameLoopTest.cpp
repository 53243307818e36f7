// The main loop on a test clock: deltas, the frame rate, the profiler
// countdown, the message drain and the ways the loop ends.

#include "Launch/FrameLoop.h"
#include "Launch/LaunchEngine.h"
#include "Launch/LaunchState.h"
#include "Launch/Launcher.h"
#include "core/FileService.h"
#include "core/PlatformServices.h"
#include "core/TaskProfiler.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WindowSystem.h"
#include "window/LogWindow.h"
#include "window/WindowManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace plat;

namespace
{

// Stands in for the engine and records what the loop hands it, frame by frame. Its hook lets a
// test act from inside a chosen frame, for example to move the clock or post a message.
class FTestEngine final : public FLaunchEngine
{
public:
    void AdvanceFrame(float Delta) override
    {
        // Stored before the hook runs, so the size of Deltas is the number of the current frame,
        // counted from 1.
        Deltas.push_back(Delta);
        Capturing.push_back(GPerfCapturing);
        if (OnFrame)
            OnFrame(int(Deltas.size()));
    }
    // Each rate is kept with the number of frames recorded when it arrived, which tells in which
    // step it was refreshed.
    void SetCurrentFrameRate(float Rate) override { Rates.push_back({int(Deltas.size()), Rate}); }
    FCommandTarget* GetFirstViewportCommandTarget() override { return nullptr; }
    void Exit() override {}
    int32_t Exec(const char16_t* Command, FLogOutput&) override
    {
        Commands.emplace_back(Command);
        return 1;
    }

    std::vector<float> Deltas;
    std::vector<int32_t> Capturing;
    std::vector<std::pair<int, float>> Rates;
    std::vector<std::u16string> Commands;
    std::function<void(int)> OnFrame;
};

// The clock, the window system, the exit flags and the profiler are global, so they are reset both
// before and after each test.
class FrameLoop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetClock(&Clock);
        ResetWindowSystemForTests();
        EnsureThreadMessageQueue();
        RequestingExit = 0;
        MainLoopRunning = 0;
        ResetTaskProfilerForTests();
    }
    void TearDown() override
    {
        // The global clock points at the Clock member, so it has to be let go before the fixture
        // is destroyed.
        ResetClock();
        ResetWindowSystemForTests();
        RequestingExit = 0;
        MainLoopRunning = 0;
        ResetTaskProfilerForTests();
    }

    // Starts far from zero, so a first delta measured from zero and not from Begin would show up.
    ManualClock Clock{5'000'000'000};
    FTestEngine Engine;
};

} // namespace

TEST_F(FrameLoop, DeltasAndFrameRateFollowTheCounter)
{
    FFrameLoop Loop;
    Loop.Begin(&Engine, 1);
    EXPECT_EQ(MainLoopRunning.load(), 1);
    // The counter is global and keeps counting from test to test, so only the difference is
    // checked.
    const uint64_t FramesBefore = GFrameCounter;

    Clock.AdvanceMilliseconds(16);
    Loop.Step();
    // A slow frame shows in the next delta, which also refreshes the rate.
    Engine.OnFrame = [this](int Frame)
    {
        // Step 2 has already read the clock when this runs: its delta stays 0.984 s, and the 3 s
        // land in the delta of step 3.
        if (Frame == 2)
            Clock.AdvanceMilliseconds(3000);
    };
    Clock.AdvanceMilliseconds(984);
    Loop.Step(); // exactly 1 s after Begin: no rate yet
    Loop.Step();
    Loop.End();

    EXPECT_EQ(GFrameCounter - FramesBefore, 3u);
    ASSERT_EQ(Engine.Deltas.size(), 3u);
    EXPECT_NEAR(Engine.Deltas[0], 0.016f, 1e-6f);
    EXPECT_NEAR(Engine.Deltas[1], 0.984f, 1e-6f);
    EXPECT_NEAR(Engine.Deltas[2], 3.0f, 1e-6f);
    ASSERT_EQ(Engine.Rates.size(), 1u);
    EXPECT_EQ(Engine.Rates[0].first, 3);
    // By step 3 the clock has moved 0.016 + 0.984 + 3 = 4 s since Begin, and three frames have
    // run, so the rate is 3 / 4 = 0.75.
    EXPECT_NEAR(Engine.Rates[0].second, 3.0f / 4.0f, 1e-4f);
    EXPECT_EQ(MainLoopRunning.load(), 0);
}

TEST_F(FrameLoop, ProfilerCapturesExactlyOneFrame)
{
    FFileService* SavedService = GFileService; // no report file from this test
    GFileService = nullptr;
    GPerfCaptureCountdown = 2;
    FFrameLoop Loop;
    Loop.Begin(&Engine, 0);
    for (int I = 0; I < 4; ++I)
        Loop.Step();
    Loop.End();
    GFileService = SavedService;
    // A countdown of 2 picks the second frame; the two frames after it show that capturing is
    // switched off again.
    EXPECT_EQ(Engine.Capturing, (std::vector<int32_t>{0, 1, 0, 0}));
}

TEST_F(FrameLoop, QuitMessageEndsTheLoopAfterTheDrain)
{
    // Static because the window procedure is a plain function pointer, so its lambda can't capture
    // a local.
    static std::vector<UINT> Dispatched;
    Dispatched.clear();
    WNDCLASSEXW Class;
    Class.lpfnWndProc = [](HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) -> LRESULT
    {
        Dispatched.push_back(Message);
        return DefWindowProcW(Window, Message, WParam, LParam);
    };
    Class.lpszClassName = u"LoopTest";
    RegisterClassExW(Class);
    const HWND Window = CreateWindowExW(0, u"LoopTest", u"", 0, 0, 0, 0, 0, nullptr, 0, nullptr);
    // Drops what creating the window sent to the procedure, so that only messages from the loop
    // are compared.
    Dispatched.clear();

    Engine.OnFrame = [Window](int Frame)
    {
        if (Frame == 3)
        {
            // The quit is posted first, yet WM_USER still arrives: the drain goes on past the quit
            // message, and the loop ends after the step, with three frames run.
            PostQuitMessage(0);
            PostMessageW(Window, WM_USER, 0, 0);
        }
    };
    RunFrameLoop(&Engine);
    EXPECT_EQ(Engine.Deltas.size(), 3u);
    EXPECT_EQ(RequestingExit.load(), 1);
    EXPECT_EQ(Dispatched, (std::vector<UINT>{WM_USER})); // still dispatched in that drain
    EXPECT_EQ(MainLoopRunning.load(), 0);
}

TEST_F(FrameLoop, ExitRequestFromAnotherThreadAndCriticalErrors)
{
    // The console control handler runs on a thread of its own: its quit
    // message reaches the game thread's queue.
    RouteQuitMessagesTo(CurrentThreadId());
    Engine.OnFrame = [](int Frame)
    {
        if (Frame == 2)
        {
            Thread Other;
            Other.Start([](void*) { ConsoleControlHandler(0); }, nullptr);
            // Waiting for the thread puts the quit message in the queue before frame 2 ends, so
            // the drain of that same step finds it and no third frame runs.
            Other.Join();
        }
    };
    RunFrameLoop(&Engine);
    EXPECT_EQ(Engine.Deltas.size(), 2u);
    MSG Message;
    EXPECT_FALSE(PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE)); // drained in the last step
    RouteQuitMessagesTo(0);
    EXPECT_EQ(GPostQuitMessage, nullptr);

    // A critical error clears MainLoopRunning: the loop stops after the step.
    RequestingExit = 0;
    // A new engine, because the first has two frames recorded and would go on counting from 3.
    FTestEngine Second;
    Second.OnFrame = [](int Frame)
    {
        if (Frame == 4)
            MainLoopRunning = 0;
    };
    RunFrameLoop(&Second);
    EXPECT_EQ(Second.Deltas.size(), 4u);
}

TEST_F(FrameLoop, TheLogWindowTalksToTheEngineOnlyWhileTheLoopRuns)
{
    CreateWindowManager();
    WLog Log(FName(), nullptr, nullptr);
    ASSERT_TRUE(Log.OpenWindow(false, false));
    LogWindow = &Log;
    Engine.OnFrame = [&Log](int Frame)
    {
        // The keys are posted in frame 1 and reach the window through the loop's own drain. The
        // closing return submits the line and is not part of the command the engine receives.
        if (Frame == 1)
            for (char16_t Key : std::u16string(u"open Dam\r"))
                PostMessageW(Log.Handle, WM_CHAR, Key, 0);
        if (Frame == 2)
            RequestExit();
    };
    RunFrameLoop(&Engine);
    EXPECT_EQ(Engine.Commands, (std::vector<std::u16string>{u"open Dam"}));
    // The log must not keep its pointer to the engine once the loop has ended.
    EXPECT_EQ(Log.ExecTarget.load(), nullptr);
    // The global points at a local window, so it is cleared before that goes out of scope.
    LogWindow = nullptr;
    DestroyWindowManager();
}
