/*
 * Runs a small screen on a worker thread against a recording device and checks how the device
 * passes between that thread and the test thread, which plays the renderer. A test builds the
 * screen from the fixture's Setup, starts it and polls its atomic counters until enough frames
 * have gone by. It then suspends the screen, takes the device away, injects a device loss or asks
 * for the finish. The render states set in SetUp are the baseline that must be found again
 * whenever the device comes back to the test thread.
 */
#include "../platform/d3d9/DeviceFixture.h"
#include "ScreenWait.h"

#include "core/WorkerThread.h"
#include "render/screens/FullScreenVideo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace plat::d3d9;

// A screen that fills a rectangle each frame and ends itself once the
// engine asks it to.
class FTestScreen : public FFullScreenVideo
{
public:
    explicit FTestScreen(const FScreenSetup& Setup) : FFullScreenVideo(Setup) {}
    void DrawFrame(IDirect3DDevice9* Target, int32_t W, int32_t H) override
    {
        // Nothing is drawn on this path, so bPresent is cleared along with it. The early return
        // also skips the counter, so Frames counts only passes that drew the rectangle.
        if (IsFinishRequested())
        {
            bPresent = 0;
            FinishScreen();
            return;
        }
        // The corners go top left, top right, bottom left, bottom right, the order a triangle
        // strip needs to cover the target with two triangles. The colour is opaque red.
        d3dtest::FScreenVertex Quad[4] = {{0, 0, 0, 1, 0xFFFF0000u},
                                          {float(W), 0, 0, 1, 0xFFFF0000u},
                                          {0, float(H), 0, 1, 0xFFFF0000u},
                                          {float(W), float(H), 0, 1, 0xFFFF0000u}};
        Target->SetFVF(d3dtest::ScreenVertexFVF);
        Target->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, Quad, sizeof(Quad[0]));
        // Counted after the draw call, so a test that reads N knows that N rectangles have been
        // submitted.
        ++Frames;
    }
    // Lets a test tell a screen that idles from a thread that has simply stopped.
    void Idle() override { ++IdlePasses; }
    void CreateDeviceObjects(IDirect3DDevice9*, int32_t, int32_t) override { ++Created; }
    void ReleaseDeviceObjects(IDirect3DDevice9*) override { ++Released; }
    // The screen's thread writes these counters while the test thread reads them, hence the
    // atomics.
    std::atomic<int32_t> Frames{0};
    std::atomic<int32_t> IdlePasses{0};
    std::atomic<int32_t> Created{0};
    std::atomic<int32_t> Released{0};
};

class ScreenThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a device.
        ASSERT_TRUE(Device);
        // The renderer's own states, which the screen must give back.
        Device->SetRenderState(D3DRS_ZENABLE, 1);
        Device->SetRenderState(D3DRS_CULLMODE, 2);
        Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        Setup.Device = Device.Device;
        Setup.Width = 64;
        Setup.Height = 32;
    }
    void ExpectRendererStates()
    {
        // The starting value 9 differs from all three expected values, so a query that wrote
        // nothing would fail the checks. Call this only while the screen does not hold the device.
        DWORD Z = 9, Cull = 9, Blend = 9;
        Device->GetRenderState(D3DRS_ZENABLE, &Z);
        Device->GetRenderState(D3DRS_CULLMODE, &Cull);
        Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &Blend);
        EXPECT_EQ(Z, 1u);
        EXPECT_EQ(Cull, 2u);
        EXPECT_EQ(Blend, 0u);
    }
    // The engine's end: the request, then waiting for the screen to stop.
    void End(FFullScreenVideo& Screen)
    {
        // The request has to come first: the test screen calls FinishScreen only after it has seen
        // it.
        Screen.RequestFinish();
        Screen.StopAndWait(false);
    }

    // The screens are locals of the test bodies, so they are destroyed before this handle, whose
    // device they use.
    d3dtest::FDeviceHandle Device = d3dtest::MakeDevice(EGraphicsBackend::Recording, 64, 32);
    FScreenSetup Setup;
};

TEST_F(ScreenThreadTest, TakesTheDeviceDrawsAndGivesItBackRestored)
{
    TWorkerThread<FTestScreen> Screen(Setup);
    EXPECT_EQ(Screen.State.load(), SS_Constructed);
    ASSERT_TRUE(Screen.Start());
    // Waiting for two frames gives the count of 1 below its meaning: device objects are made once,
    // not once per frame.
    ASSERT_TRUE(Eventually([&] { return Screen.Frames >= 2; }));
    EXPECT_EQ(Screen.Created.load(), 1);

    // The game thread borrows the device: the screen stops drawing and
    // the renderer's states are back.
    EXPECT_EQ(Screen.Suspend(), SS_Idle);
    ExpectRendererStates();
    // Read after Suspend has returned SS_Idle, so the number is settled. Two idle passes later it
    // must be the same.
    const int32_t Drawn = Screen.Frames;
    ASSERT_TRUE(Eventually([&] { return Screen.IdlePasses >= 2; }));
    EXPECT_EQ(Screen.Frames.load(), Drawn) << "an idle screen does not draw";
    EXPECT_EQ(Screen.Suspend(), SS_Idle) << "a suspend while idle is ignored";
    Screen.Resume();
    ASSERT_TRUE(Eventually([&] { return Screen.Frames > Drawn; }));

    End(Screen);
    EXPECT_EQ(Screen.State.load(), SS_Ended);
    EXPECT_EQ(Screen.Released.load(), 1);
    ExpectRendererStates();
    EXPECT_EQ(Screen.Device, nullptr) << "the screen's reference is given up";
    // The draws may be in the frame being recorded or already in the last frame's log, so both are
    // added up.
    EXPECT_GT(CountCommands(Device.Device, ECommand::DrawPrimitiveUP) +
                  GetLastFrameLog(Device.Device).size(), 0u);
}

TEST_F(ScreenThreadTest, FramesAreClearedDrawnAndPresented)
{
    TWorkerThread<FTestScreen> Screen(Setup);
    ASSERT_TRUE(Screen.Start());
    // Frames goes up inside DrawFrame, before that frame is presented. Seeing 3 means that earlier
    // frames have gone all the way through.
    ASSERT_TRUE(Eventually([&] { return Screen.Frames >= 3; }));
    // With the screen idle, the log does not change while the test thread reads it.
    EXPECT_EQ(Screen.Suspend(), SS_Idle);
    // A presented frame: states, target, scene with a clear and the draw.
    const std::vector<FCommand> Frame = GetLastFrameLog(Device.Device);
    std::vector<ECommand> Kinds;
    // State and target commands are dropped. What remains is compared exactly, so a second clear
    // or a draw outside the scene would fail.
    for (const FCommand& Command : Frame)
        if (Command.Kind == ECommand::BeginScene || Command.Kind == ECommand::Clear ||
            Command.Kind == ECommand::DrawPrimitiveUP || Command.Kind == ECommand::EndScene ||
            Command.Kind == ECommand::Present)
            Kinds.push_back(Command.Kind);
    EXPECT_EQ(Kinds, (std::vector<ECommand>{ECommand::BeginScene, ECommand::Clear, ECommand::DrawPrimitiveUP,
                                            ECommand::EndScene, ECommand::Present}));
    Screen.Resume();
    End(Screen);
}

TEST_F(ScreenThreadTest, DeviceLossEndsTheScreenAtOnce)
{
    TWorkerThread<FTestScreen> Screen(Setup);
    ASSERT_TRUE(Screen.Start());
    ASSERT_TRUE(Eventually([&] { return Screen.Frames >= 1; }));
    InjectDeviceState(Device.Device, D3DERR_DEVICELOST);
    // No finish request is made here: the loss alone must end the screen.
    ASSERT_TRUE(Eventually([&] { return Screen.State.load() == SS_Ended; }));
    EXPECT_EQ(Screen.bDeviceLost, 1);
    EXPECT_EQ(Screen.bGameAudio.load(), 1);
    InjectDeviceState(Device.Device, D3D_OK);
    ExpectRendererStates();
    // Waiting on an ended screen must return instead of blocking.
    EXPECT_EQ(Screen.WaitStableState(), SS_Ended);
    EXPECT_EQ(Screen.Suspend(), SS_Ended) << "requests to an ended screen change nothing";
}

TEST_F(ScreenThreadTest, DeviceResetHandsTheDeviceOverAndBack)
{
    TWorkerThread<FTestScreen> Screen(Setup);
    ASSERT_TRUE(Screen.Start());
    ASSERT_TRUE(Eventually([&] { return Screen.Frames >= 1; }));
    EXPECT_EQ(Screen.ReleaseDevice(), SS_Idle);
    // Unlike Suspend, ReleaseDevice also drops the screen's device pointer, so drawing needs
    // AcquireDevice rather than Resume.
    EXPECT_EQ(Screen.Device, nullptr);
    ExpectRendererStates();
    Screen.AcquireDevice(Device.Device);
    // The handover completes on the screen's thread, so the test waits for it before counting
    // frames.
    EXPECT_EQ(Screen.WaitStableState(), SS_Drawing);
    const int32_t Drawn = Screen.Frames;
    ASSERT_TRUE(Eventually([&] { return Screen.Frames > Drawn; }));
    End(Screen);
    ExpectRendererStates();
}

TEST_F(ScreenThreadTest, AScreenLeftWithoutADeviceEndsOnTheFinishRequest)
{
    TWorkerThread<FTestScreen> Screen(Setup);
    ASSERT_TRUE(Screen.Start());
    ASSERT_TRUE(Eventually([&] { return Screen.Frames >= 1; }));
    EXPECT_EQ(Screen.ReleaseDevice(), SS_Idle);
    // The reset failed: no device comes back, and the engine ends the screen.
    End(Screen);
    EXPECT_EQ(Screen.State.load(), SS_Ended);
    // ReleaseDevice has already released the device objects, and ending the screen must not do it
    // a second time.
    EXPECT_EQ(Screen.Released.load(), 1);
}

TEST_F(ScreenThreadTest, WithoutADeviceOfItsOwnTheScreenEndsWithoutDrawing)
{
    // With no device in Setup the screen makes its own while it is constructed, so the backend
    // must be chosen before that.
    Setup.Device = nullptr;
    const EGraphicsBackend Before = GetGraphicsBackend();
    SetGraphicsBackend(EGraphicsBackend::Recording);
    {
        // A device of its own on the recording backend.
        TWorkerThread<FTestScreen> Own(Setup);
        ASSERT_NE(Own.Device, nullptr);
        ASSERT_TRUE(Own.Start());
        ASSERT_TRUE(Eventually([&] { return Own.Frames >= 1; }));
        End(Own);
    }
    // The inner scope has destroyed Own by now, so its whole life was spent on the recording
    // backend.
    SetGraphicsBackend(Before);
    // As when the system refused the screen a device of its own.
    TWorkerThread<FTestScreen> Screen(Setup);
    // The constructor may have made a device here too. Its reference is given back before the
    // pointer is cleared, and both happen before Start, while no other thread uses the field.
    if (Screen.Device)
        Screen.Device->Release();
    Screen.Device = nullptr;
    ASSERT_TRUE(Screen.Start());
    // The screen has to end by itself, without a finish request, and without ever creating device
    // objects.
    ASSERT_TRUE(Eventually([&] { return Screen.State.load() == SS_Ended; }));
    EXPECT_EQ(Screen.Frames.load(), 0);
    EXPECT_EQ(Screen.Created.load(), 0);
}
} // namespace
