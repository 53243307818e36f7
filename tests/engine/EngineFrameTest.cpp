// The engine frame: the order of its steps on a server and on a client, the
// frame tasks ("ActorTick" on the game thread, "Rendering" on a worker), the
// math-exception countdown, the level clock and detail bits, the pause and
// last-viewport rules, the connection quality and the view clears.

#include "EngineTestSupport.h"

#include "core/PlatformServices.h"
#include "core/TaskDispatcher.h"
#include "core/math/MathUtil.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/PendingSubsystems.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "platform/win32/Threads.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

namespace
{

using Steps = std::vector<std::u16string>;

int32_t Position(const std::vector<FTracedStep>& Recorded, const std::u16string& Step, int32_t From = 0)
{
    for (int32_t I = From; I < int32_t(Recorded.size()); ++I)
        if (Recorded[size_t(I)].Step == Step)
            return I;
    return -1;
}

// A level with its level info, made by hand (map loading is not built yet).
struct FHandMadeLevel
{
    explicit FHandMadeLevel(UGameEngine* Engine)
    {
        Package = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"HandMadeMap"), 0);
        Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Package, FName(u"MyLevel"), 0));
        Info = static_cast<ALevelInfo*>(UObject::MakeObject(ALevelInfo::StaticClass(), Level, FName(), 0));
        Level->Engine = Engine;
        Level->Actors.AddActor(Info);
        Info->Level = Info;
        Info->OwningLevel = Level;
        Engine->CurrentLevel = Level;
    }
    UObject* Package;
    ULevel* Level;
    ALevelInfo* Info;
};

// An actor that wants the special tick and counts it.
class ASpecialTickProbe : public AActor
{
    MG_DECLARE_CLASS(ASpecialTickProbe, AActor, u"SpecialTickProbe")

public:
    ASpecialTickProbe() = default;
    bool WantsSpecialTick() override { return true; }
    int32_t IsReadyToTick() override
    {
        ++SpecialTicks;
        return 1;
    }
    int32_t SpecialTicks = 0;
};
MG_IMPLEMENT_CLASS(ASpecialTickProbe)

} // namespace

TEST(EngineFrameRules, TickDeltaIsClamped)
{
    EXPECT_FLOAT_EQ(ClampTickDelta(1.0f), 0.4f);
    EXPECT_FLOAT_EQ(ClampTickDelta(0.0001f), 0.0005f);
    EXPECT_FLOAT_EQ(ClampTickDelta(0.016f), 0.016f);
    EXPECT_FLOAT_EQ(ClampTickDelta(-3.0f), 0.0005f);
}

TEST(EngineFrameRules, DetailBitsFollowTheMinimumDesiredFrameRate)
{
    EXPECT_EQ(ComputeDetailBits(0.034f, 30.0f), LevelInfoFlag_DropDetail);
    EXPECT_EQ(ComputeDetailBits(0.041f, 30.0f), LevelInfoFlag_DropDetail | LevelInfoFlag_AggressiveDetail);
    EXPECT_EQ(ComputeDetailBits(0.03f, 30.0f), 0u);
    // With a rate of 3 the thresholds are 1/3 and 1 second (3 - 5 is raised to 1).
    EXPECT_EQ(ComputeDetailBits(0.5f, 3.0f), LevelInfoFlag_DropDetail);
    EXPECT_EQ(ComputeDetailBits(1.5f, 3.0f), LevelInfoFlag_DropDetail | LevelInfoFlag_AggressiveDetail);
    // Rates beyond 100 count as 100.
    EXPECT_EQ(ComputeDetailBits(0.011f, 500.0f), LevelInfoFlag_DropDetail | LevelInfoFlag_AggressiveDetail);
}

TEST(EngineFrameRules, ConnectionQualityRisesWithLossAndFallsBackSlowly)
{
    EXPECT_EQ(NextConnectionQuality(0, true, 0.9f), 45);
    EXPECT_EQ(NextConnectionQuality(0, true, 2.0f), 50);
    EXPECT_EQ(NextConnectionQuality(0, true, 0.0f), 10);
    EXPECT_EQ(NextConnectionQuality(0, true, -1.0f), 10);
    EXPECT_EQ(NextConnectionQuality(0, true, std::numeric_limits<float>::quiet_NaN()), 50);
    EXPECT_EQ(NextConnectionQuality(45, false, 0.0f), 44);
    EXPECT_EQ(NextConnectionQuality(1, false, 0.0f), 0);
    EXPECT_EQ(NextConnectionQuality(0, false, 0.0f), 0);
}

TEST(EngineFrameRules, ViewModesChooseTheClear)
{
    const FViewClear Black = ClearForViewMode(36);
    EXPECT_TRUE(Black.ClearColor);
    EXPECT_EQ(Black.Color, FColor(0, 0, 0, 255));
    const FViewClear Sky = ClearForViewMode(38);
    EXPECT_TRUE(Sky.ClearColor);
    EXPECT_EQ(Sky.Color, FColor(133, 218, 255, 255));
    EXPECT_TRUE(ClearForViewMode(5).Skip);
    const FViewClear Other = ClearForViewMode(1);
    EXPECT_FALSE(Other.Skip);
    EXPECT_FALSE(Other.ClearColor);
}

TEST_F(EngineTest, AServerFrameRunsItsStepsInOrderWithoutALevel)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    FTracingGameActors GameActors;
    FStepRecorder Recorder;
    for (int32_t Frame = 0; Frame < 3; ++Frame)
    {
        Recorder.Clear();
        const uint64_t Counted = GEngineFrameCounter;
        Engine->AdvanceFrame(0.016f);
        EXPECT_EQ(Recorder.Names(), (Steps{u"GameActors.LoadPendingAddOn", u"Network.TickPeerManager", u"Online.Update",
                                           u"Online.UpdateMenuFlow", u"Online.TickUsageTracking",
                                           u"Physics.WaitForSimulationStep"}));
        // Drawing nothing, the server still counts its frames: the poses it
        // traces shots against are cached per counted frame.
        EXPECT_EQ(GEngineFrameCounter, Counted + 1);
        EXPECT_EQ(GPreviousEngineFrameCounter, Counted);
    }
    EXPECT_EQ(Engine->CurrentLevel, nullptr);
    EXPECT_EQ(RequestingExit.load(), 0);
}

TEST_F(EngineTest, AClientFrameCallsThePageOperationsOfTheMenusOnlyWhileTheyAreActive)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    FTracingMenus Menus;
    FStepRecorder Recorder;
    const Steps PageSteps = {u"Menus.TickViewport", u"Menus.PrepareView", u"Menus.UpdateViewport"};
    Engine->AdvanceFrame(0.016f);
    EXPECT_EQ(Recorder.Count(u"Menus.Tick"), 1);
    EXPECT_TRUE(Recorder.Only(PageSteps).empty());
    Menus.Active = true;
    Recorder.Clear();
    Engine->AdvanceFrame(0.016f);
    // The view and draw lists after the HUD in the frame body, the page tick in the world update.
    EXPECT_EQ(Recorder.Only(PageSteps), (Steps{u"Menus.PrepareView", u"Menus.UpdateViewport", u"Menus.TickViewport"}));
}

TEST_F(EngineTest, AClientFrameRunsTheWorldOnTheGameThreadAndRendersOnAWorker)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    const uint32_t GameThread = plat::CurrentThreadId();
    FTracingMenus Menus;
    FTracingGameActors GameActors;
    FStepRecorder Recorder;
    Engine->AdvanceFrame(0.016f);
    const std::vector<FTracedStep> Recorded = Recorder.Steps();

    // The frame body, then the world update, then the after-frame steps, on this thread.
    const Steps GameThreadOrder = {
        u"GameActors.LoadPendingAddOn", u"Online.Update", u"Client.Tick",
        u"RenderDevice.AfterRepaint",   u"Menus.Tick",    u"Viewport.FinishPendingScreenshot",
        u"RenderDevice.BeforeRepaint",
    };
    Steps OnGameThread;
    Steps OnWorker;
    uint32_t WorkerThread = 0;
    for (const FTracedStep& Step : Recorded)
    {
        if (Step.ThreadId == GameThread)
        {
            if (std::find(GameThreadOrder.begin(), GameThreadOrder.end(), Step.Step) != GameThreadOrder.end())
                OnGameThread.push_back(Step.Step);
        }
        else
        {
            OnWorker.push_back(Step.Step);
            WorkerThread = Step.ThreadId;
        }
    }
    EXPECT_EQ(OnGameThread, GameThreadOrder);
    // The repaint, between the render device's hooks, on the worker of list 1.
    EXPECT_EQ(OnWorker,
              (Steps{u"RenderDevice.BeforeRepaint", u"Client.RepaintViewports", u"RenderDevice.AfterRepaint"}));
    EXPECT_NE(WorkerThread, 0u);
    EXPECT_EQ(WorkerThread, FTaskDispatcher::GetWorkerThreadId(1));

    // Both tasks have finished before the after-frame steps begin.
    const int32_t Repaint = Position(Recorded, u"Client.RepaintViewports");
    const int32_t After = Position(Recorded, u"Viewport.FinishPendingScreenshot");
    ASSERT_GE(Repaint, 0);
    EXPECT_LT(Repaint, After);
}

namespace
{
// A map change asked for from the world update (the menus' tick, on the game
// thread) while the frame's repaint runs on the worker.
struct FMapChangeDuringFrame
{
    static inline UGameEngine* Engine = nullptr;
    static inline uint32_t GameThread = 0;
    static inline std::atomic<int32_t> Repainting{0};
    static inline std::atomic<bool> Changing{false};
    static inline std::atomic<bool> Overlapped{false};
    static inline std::atomic<int32_t> Loads{0};

    class FMaps final : public FMapServices
    {
    public:
        ULevel* LoadMap(UGameEngine*, const FTravelURL&, const FTravelInfo*, FString& Error) override
        {
            Changing = true;
            ++Loads;
            // Gives a repaint that is not held back every chance to start.
            for (int32_t I = 0; I < 20000 && Repainting.load() == 0; ++I)
                std::this_thread::yield();
            if (Repainting.load() != 0)
                Overlapped = true;
            Changing = false;
            Error = u"no such map";
            return nullptr;
        }
        void SaveGame(UGameEngine*, int32_t) override {}
    };

    static void OnStep(const std::u16string& Step)
    {
        const bool Worker = plat::CurrentThreadId() != GameThread;
        if (Worker && Step == u"RenderDevice.BeforeRepaint")
        {
            ++Repainting;
            if (Changing)
                Overlapped = true;
        }
        else if (Worker && Step == u"RenderDevice.AfterRepaint")
            --Repainting;
        else if (!Worker && Step == u"Menus.Tick")
        {
            FString Error;
            Engine->LoadMap(FTravelURL(u"Elsewhere"), nullptr, Error);
        }
    }
};
} // namespace

// The repaint on the worker and a map change on the game thread never run at
// the same time, whichever starts first.
TEST_F(EngineTest, AMapChangeDuringAFrameWaitsForTheRepaintAndHoldsTheNextOneBack)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    FTracingMenus Menus;
    FMapChangeDuringFrame::FMaps Maps;
    FMapServices* SavedMaps = GEngineServices.Maps;
    GEngineServices.Maps = &Maps;
    FMapChangeDuringFrame::Engine = Engine;
    FMapChangeDuringFrame::GameThread = plat::CurrentThreadId();
    FStepRecorder Recorder;
    Recorder.OnStep = &FMapChangeDuringFrame::OnStep;
    for (int32_t Frame = 0; Frame < 8; ++Frame)
        Engine->AdvanceFrame(0.016f);
    Recorder.OnStep = nullptr;
    GEngineServices.Maps = SavedMaps;
    EXPECT_EQ(FMapChangeDuringFrame::Loads.load(), 8);
    EXPECT_EQ(FMapChangeDuringFrame::Repainting.load(), 0);
    EXPECT_FALSE(FMapChangeDuringFrame::Overlapped.load());
}

TEST_F(EngineTest, FrameExceptionsCountDownAndSwitchOff)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    ASSERT_EQ(Engine->Exec(u"MATH FRAME_EXCEPTIONS=2", Log), 1);
    EXPECT_TRUE(GMathExceptionsEnabled);
    Engine->AdvanceFrame(0.01f);
    EXPECT_TRUE(GMathExceptionsEnabled);
    EXPECT_EQ(ExceptionFrames, 1);
    Engine->AdvanceFrame(0.01f);
    EXPECT_FALSE(GMathExceptionsEnabled);
    EXPECT_EQ(ExceptionFrames, 0);
    Engine->AdvanceFrame(0.01f);
    EXPECT_EQ(ExceptionFrames, 0);
    EXPECT_EQ(GExceptionFramesReload, 2);

    // Switched on for good: no countdown.
    ASSERT_EQ(Engine->Exec(u"MATH EXCEPTIONS=True", Log), 1);
    for (int32_t Frame = 0; Frame < 3; ++Frame)
        Engine->AdvanceFrame(0.01f);
    EXPECT_TRUE(GMathExceptionsEnabled);
    EXPECT_EQ(ExceptionFrames, -1);
    GMathExceptionsEnabled = false;
    GExceptionFramesReload = -1;
}

TEST_F(EngineTest, TheLevelClockAdvancesByTheDilatedDeltaAndTheTickDeltaIsClamped)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    FHandMadeLevel Map(Engine);
    RegisterNativeClass<ASpecialTickProbe>(FName(u"Engine"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Probe = static_cast<ASpecialTickProbe*>(
        UObject::MakeObject(ASpecialTickProbe::StaticClass(), Map.Level, FName(u"Probe"), 0));
    Probe->OwningLevel = Map.Level;
    Map.Level->Actors.AddActor(Probe);
    Engine->Client->MinDesiredFrameRate = 30.0f;

    Engine->AdvanceFrame(1.0f);
    EXPECT_DOUBLE_EQ(Map.Level->LevelTime, 1.0);
    EXPECT_FLOAT_EQ(Map.Info->TimeSeconds, 1.0f);
    EXPECT_FLOAT_EQ(Map.Info->TickDelta, 0.4f);
    EXPECT_EQ(Map.Level->TickType, 2);
    EXPECT_EQ(Map.Level->RecordSpawns, 0);
    EXPECT_NE(Map.Info->LevelFlags & LevelInfoFlag_DropDetail, 0u);
    EXPECT_GT(Map.Info->Year, 2000);
    EXPECT_EQ(Map.Level->TickParity, 1); // one level tick
    // No local player: the special-tick passes do not run.
    EXPECT_EQ(Probe->SpecialTicks, 0);

    Map.Info->TimeDilation = 2.0f;
    Map.Info->LocalPlayerController = Map.Info; // any actor stands in for the local player
    Engine->AdvanceFrame(0.00005f);
    EXPECT_DOUBLE_EQ(Map.Level->LevelTime, 1.0 + double(0.00005f * 2.0f));
    EXPECT_FLOAT_EQ(Map.Info->TickDelta, 0.0005f);
    EXPECT_EQ(Map.Info->LevelFlags & (LevelInfoFlag_DropDetail | LevelInfoFlag_AggressiveDetail), 0u);
    EXPECT_EQ(Probe->SpecialTicks, 1);

    // A paused level keeps its time and skips the special ticks.
    Engine->PauseValue = 1;
    const double Before = Map.Level->LevelTime;
    Engine->AdvanceFrame(0.1f);
    EXPECT_DOUBLE_EQ(Map.Level->LevelTime, Before);
    EXPECT_EQ(Probe->SpecialTicks, 1);
    Engine->PauseValue = 0;

    // A dedicated server runs them without a local player.
    Map.Info->LocalPlayerController = nullptr;
    Map.Info->NetMode = NetMode_DedicatedServer;
    Engine->AdvanceFrame(0.1f);
    EXPECT_EQ(Probe->SpecialTicks, 2);
}

TEST_F(EngineTest, PausingReleasesTheMouseOnceAndResumingCapturesItAgain)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    FHandMadeLevel Map(Engine);
    PauseMouseReleased = false;
    Engine->PauseValue = 1;
    Engine->UpdateWorld(0.01f);
    EXPECT_TRUE(PauseMouseReleased);
    Engine->UpdateWorld(0.01f);
    EXPECT_TRUE(PauseMouseReleased);
    Engine->PauseValue = 0;
    Engine->UpdateWorld(0.01f);
    EXPECT_FALSE(PauseMouseReleased);
    // The free cursor counts as paused too.
    Engine->Client->Viewports[0]->ViewportFlags |= ViewportFlag_FreeCursor;
    Engine->UpdateWorld(0.01f);
    EXPECT_TRUE(PauseMouseReleased);
    PauseMouseReleased = false;
}

TEST_F(EngineTest, ClosingTheLastViewportEndsTheGame)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    Engine->AdvanceFrame(0.01f);
    EXPECT_EQ(RequestingExit.load(), 0);
    Engine->Client->Viewports.Empty();
    Engine->AdvanceFrame(0.01f);
    EXPECT_EQ(RequestingExit.load(), 1);
}

TEST_F(EngineTest, TheStartupSequenceBringsRenderingBackOverTwoFrames)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    Engine->bRenderHooks = Engine->bStartupDone = Engine->StartupState = 0;
    GamePhaseCode = GamePhase_LoadingMap;
    FViewportPresentation Presentation;
    Presentation.bLoading = 1;
    Engine->Client->Viewports[0]->Presentation = &Presentation;

    Engine->AdvanceFrame(0.01f);
    EXPECT_EQ(Engine->StartupState, 1);
    EXPECT_EQ(Engine->bRenderHooks, 1);
    EXPECT_EQ(Engine->bStartupDone, 0);
    Engine->AdvanceFrame(0.01f);
    EXPECT_EQ(Engine->StartupState, 1); // still loading
    Presentation.bLoading = 0;
    Engine->AdvanceFrame(0.01f);
    EXPECT_EQ(Engine->StartupState, StartupState_Done);
    EXPECT_EQ(Engine->bStartupDone, 1);
    EXPECT_EQ(GamePhaseCode.load(), GamePhase_Running);
    Engine->Client->Viewports[0]->Presentation = nullptr;
}

TEST_F(EngineTest, DrawingNeedsTheMainLoopAndAPlayer)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    FHandMadeLevel Map(Engine);
    UViewport* Viewport = Engine->Client->Viewports[0];
    FViewportPresentation Presentation;
    Presentation.bPrecache = 1;
    Viewport->Presentation = &Presentation;
    FStepRecorder Recorder;

    Engine->Draw(Viewport, 1, 0, 0); // no player
    SetMainLoopRunning(true);
    Engine->Draw(Viewport, 1, 0, 0); // still no player
    EXPECT_EQ(Recorder.Count(u"Scene.RenderPrecache"), 0);

    Viewport->Actor = Map.Info;
    Map.Info->RenderMode = 7;
    Viewport->FrameDone = 1; // as the viewport's unlock leaves it after a frame
    Engine->Draw(Viewport, 1, 12, 34);
    EXPECT_EQ(Recorder.Count(u"Scene.RenderPrecache"), 1);
    EXPECT_EQ(Viewport->FrameDone, 0) << "the next frame's vision hooks run again";
    EXPECT_EQ(Viewport->HitX, 12) << "the device reads the hit point from the viewport";
    EXPECT_EQ(Viewport->HitY, 34);
    EXPECT_EQ(Presentation.bPrecache, 0);
    EXPECT_EQ(Map.Info->RenderMode, 7);

    // A player outside the current level gets the canvas frame when the
    // viewport has a canvas and a render interface.
    Engine->CurrentLevel = nullptr;
    Engine->Draw(Viewport, 1, 0, 0);
    EXPECT_EQ(Recorder.Count(u"Scene.RenderCanvasFrame"), 0);
    alignas(8) unsigned char RenderInterface[8] = {}; // only tested for null
    Viewport->Canvas = Map.Info;
    Viewport->RenderInterface = reinterpret_cast<FRenderInterface*>(RenderInterface);
    Engine->Draw(Viewport, 1, 0, 0);
    EXPECT_EQ(Recorder.Count(u"Scene.RenderCanvasFrame"), 1);

    Viewport->Canvas = nullptr;
    Viewport->RenderInterface = nullptr;
    Viewport->Actor = nullptr;
    Viewport->Presentation = nullptr;
    SetMainLoopRunning(false);
}
