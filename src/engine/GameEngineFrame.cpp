// One frame of the game engine: the frame body on the game thread, the two
// frame tasks ("ActorTick" on the game thread, "Rendering" on a worker), the
// after-frame steps, the start-up sequence after a map load, and drawing.

#include "core/MemoryCache.h"
#include "core/MemoryStack.h"
#include "core/PlatformServices.h"
#include "core/TaskDispatcher.h"
#include "core/math/MathUtil.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/MapChangeLock.h"
#include "engine/GamerProfileDevice.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <mutex>

namespace
{

// Runs one engine frame: AdvanceFrame calls RunFrameBody, hands the two tasks to the dispatcher,
// then calls AfterFrame. The tasks find the engine again through GEngine and call UpdateWorld and
// RenderViewports, each under MapChangeLock. StartupSequenceStep raises bRenderHooks, and while
// that flag is clear the render device hooks and the level frame in Draw are skipped. CurrentLevel
// and Client may be null, so the steps test them before use; without a client the frame still
// keeps time and counts frames, as on a dedicated server.
UGameEngine* GetGameEngine()
{
    UEngine* Engine = GEngine;
    return Engine && Engine->IsA(UGameEngine::StaticClass()) ? static_cast<UGameEngine*>(Engine) : nullptr;
}

// The world update of the frame, on the game thread (list 0). It holds the
// map change lock too, so the world update and the repaint of the same frame
// take turns: the world update spawns, destroys and moves actors, and its
// lists (which may grow into new storage) are not safe to walk from another
// thread while they change; the repaint walks them.
class FActorTickTask final : public FPerfTaskType
{
public:
    FActorTickTask() : FPerfTaskType(u"ActorTick") {}
    void Run(float DeltaSeconds) override
    {
        if (UGameEngine* Engine = GetGameEngine())
        {
            std::lock_guard<std::recursive_mutex> Updating(MapChangeLock());
            Engine->UpdateWorld(DeltaSeconds);
        }
    }
};

// The viewports' repaint, on a worker thread (list 1). It holds the map
// change lock: a map change on the game thread waits for the frame being
// drawn, and the next repaint waits for the new level.
class FRenderingTask final : public FPerfTaskType
{
public:
    FRenderingTask() : FPerfTaskType(u"Rendering") {}
    void Run(float) override
    {
        if (UGameEngine* Engine = GetGameEngine())
        {
            std::lock_guard<std::recursive_mutex> Drawing(MapChangeLock());
            Engine->RenderViewports();
        }
    }
};

// One instance of each task serves the whole process; code outside this unit reaches them through
// the two getters below.
FActorTickTask GActorTickTask;
FRenderingTask GRenderingTask;

// The dispatcher that runs every frame's task lists: built on the first
// frame (which starts its workers), destroyed at exit.
FTaskDispatcher& GetFrameDispatcher()
{
    static FTaskDispatcher Dispatcher;
    return Dispatcher;
}

// Bounds in seconds for the step given to the special tick passes: 0.5 ms at least, 0.4 s at most.
// The level clock does not use them.
constexpr float MinTickDelta = 0.0005f;
constexpr float MaxTickDelta = 0.4f;

} // namespace

// The mutex is recursive so that a thread already holding it, such as the game thread inside
// UpdateWorld, can take it again without blocking itself. As a function static it is built on
// first use, whichever thread gets there first.
std::recursive_mutex& MapChangeLock()
{
    static std::recursive_mutex Lock;
    return Lock;
}

FPerfTaskType& GetActorTickTask()
{
    return GActorTickTask;
}

FPerfTaskType& GetRenderingTask()
{
    return GRenderingTask;
}

// ---------------------------------------------------------------------------
// Small rules of the frame.

float ClampTickDelta(float DeltaSeconds)
{
    return std::clamp(DeltaSeconds, MinTickDelta, MaxTickDelta);
}

// Turns a frame time into detail flags. With a desired rate of 35 the limits are 1/35 s (about
// 0.029) and 1/30 s (about 0.033), so 0.03 s sets only the first flag and 0.04 s sets both.
uint32_t ComputeDetailBits(float DeltaSeconds, float MinDesiredFrameRate)
{
    const float Drop = 1.0f / std::clamp(MinDesiredFrameRate, 1.0f, 100.0f);
    // The clamp comes after the subtraction, so a desired rate of 5 or less gives a limit of 1 s
    // instead of a division by zero or a negative limit. This limit is never below Drop, so the
    // aggressive flag does not appear without the other.
    const float Aggressive = 1.0f / std::clamp(MinDesiredFrameRate - 5.0f, 1.0f, 100.0f);
    uint32_t Bits = 0;
    if (DeltaSeconds > Drop)
        Bits |= LevelInfoFlag_DropDetail;
    if (DeltaSeconds > Aggressive)
        Bits |= LevelInfoFlag_AggressiveDetail;
    return Bits;
}

// Higher values mean a worse connection. A bad update jumps straight to a value from 10 to 50, and
// each good update takes one off, so a value of 40 needs forty good updates to return to 0.
uint8_t NextConnectionQuality(uint8_t Current, bool Bad, float Loss)
{
    if (Bad)
    {
        // A NaN loss figure counts as the worst.
        const float Scaled = Loss == Loss ? Loss * 50.0f : 50.0f;
        // The float is clamped first because converting an out-of-range float to an integer is
        // undefined. A loss of 0.8 gives 40, and a lagging link with no loss gives the floor of
        // 10.
        return uint8_t(std::clamp(int32_t(std::clamp(Scaled, 0.0f, 1000.0f)), 10, 50));
    }
    return Current ? uint8_t(Current - 1) : uint8_t(0);
}

// A mode without a case keeps the defaults of FViewClear; Draw passes 0 when there are no
// controller services and so gets those defaults.
FViewClear ClearForViewMode(int32_t ViewMode)
{
    FViewClear Clear;
    switch (ViewMode)
    {
    case 36:
        Clear.ClearColor = true;
        Clear.Color = FColor(0, 0, 0, 255);
        break;
    case 38:
        Clear.ClearColor = true;
        Clear.Color = FColor(133, 218, 255, 255);
        break;
    case 5: Clear.Skip = true; break;
    default: break;
    }
    return Clear;
}

// ---------------------------------------------------------------------------
// The frame.

void UGameEngine::AdvanceFrame(float DeltaSeconds)
{
    // Only a running countdown moves; -1 (none) stays put.
    if (ExceptionFrames > 0 && --ExceptionFrames == 0)
        GMathExceptionsEnabled = false;
    // The body finishes before either task is dispatched, so a level change or a start-up step
    // made in it is already in place when the world update and the repaint begin.
    RunFrameBody(DeltaSeconds);
    if (FrameTasks)
        GetFrameDispatcher().RunFrameTasks(FrameTasks, FFrameTaskLists::ListCount, DeltaSeconds);
    AfterFrame(DeltaSeconds);
}

void UGameEngine::RunFrameBody(float DeltaSeconds)
{
    GMemoryCache.AdvanceFrame();
    if (FGameActorServices* GameActors = GEngineServices.GameActors)
        GameActors->LoadPendingAddOn();

    // Info belongs to the level that is current before the travel. Browsing can replace
    // CurrentLevel, so Info must not be used after this block; the later steps fetch the level
    // info again.
    ALevelInfo* Info = CurrentLevel ? CurrentLevel->GetLevelInfoActor() : nullptr;
    if (Info && !Info->PendingTravel.IsEmpty())
    {
        // A loading screen still up over a level other than EntryLevel is taken down before the
        // travel starts.
        if (CurrentLevel != EntryLevel)
            EndLoadingScreen();
        // Browses the pending travel text and empties it.
        GEngineServices.Network->TickPeerManager(DeltaSeconds);
        if (Client)
        {
            if (GamerProfileDevice && GamerProfileDevice->bActive)
                GamerProfileDevice->Refresh();
            // This update comes on top of the one the ActorTick task makes later in the same
            // frame, so the level reached by the travel has been updated once before the steps
            // below see it.
            UpdateWorld(DeltaSeconds);
        }
    }
    if (CurrentLevel)
        CurrentLevel->GetLevelInfoActor();

    UpdateOnline(DeltaSeconds);
    StartupSequenceStep();
    UpdateHudAndMenus(DeltaSeconds);
    TickLevelActors(DeltaSeconds);

    // UpdateHudAndMenus has already advanced the counter for this frame, so the parity test sees
    // the new number and lets the ad client tick on every second frame.
    if (FGameActorServices* GameActors = GEngineServices.GameActors;
        GameActors && GameActors->HasAdClient() && GameActors->IsAdClientStarted() && (GEngineFrameCounter & 1) == 0)
        GameActors->TickAdClient();

    // AfterFrame ends a frame with BeforeRepaint, and this AfterRepaint in the next frame's body
    // is its counterpart. RenderViewports makes its own pair in between.
    if (bRenderHooks && RenderDevice)
    {
        RenderDevice->CheckDeviceLost(Client ? Client->GetFirstViewport() : nullptr);
        RenderDevice->AfterRepaint();
    }
}

void UGameEngine::UpdateOnline(float DeltaSeconds)
{
    // Network is dereferenced without a null test, unlike Online below, so it must be set before
    // the first frame runs.
    FNetworkServices& Network = *GEngineServices.Network;
    if (Network.HasThread() && Network.HasPeerManager())
        Network.TickPeerManager(DeltaSeconds);
    if (FOnlineServices* Online = GEngineServices.Online)
    {
        Online->Update();
        Online->UpdateMenuFlow();
        Online->TickUsageTracking();
    }
}

// A small state machine that moves at most one state per frame, so start-up takes at least two
// calls. State 0 opens the sequence, state 1 waits for the viewport to finish loading, and the
// done state does nothing more.
void UGameEngine::StartupSequenceStep()
{
    if (StartupState == 0)
    {
        // While a loading screen is up the hooks are left alone here; state 1 sets them once
        // loading is over.
        if (!GEngineServices.Scene || !GEngineServices.Scene->IsLoadingScreenShowing())
            bRenderHooks = 1;
        StartupState = 1;
    }
    else if (StartupState == 1)
    {
        UViewport* Viewport = Client ? Client->GetFirstViewport() : nullptr;
        // A missing client, viewport or presentation counts as loaded, so an engine that draws
        // nothing does not wait here forever.
        if (!Viewport || !Viewport->Presentation || !Viewport->Presentation->bLoading)
        {
            EndLoadingScreen();
            bRenderHooks = 1;
            bStartupDone = 1;
            StartupState = StartupState_Done;
            GamePhaseCode = GamePhase_Running;
        }
    }
}

// Does nothing when a screen is already showing, so repeated calls start it only once.
// EndLoadingScreen has the opposite test and may also be called at any time.
void UGameEngine::ShowLoadingScreen()
{
    if (GEngineServices.Scene && !GEngineServices.Scene->IsLoadingScreenShowing())
        GEngineServices.Scene->StartLoadingScreen(Client ? Client->GetFirstViewport() : nullptr, RenderDevice);
}

void UGameEngine::EndLoadingScreen()
{
    if (GEngineServices.Scene && GEngineServices.Scene->IsLoadingScreenShowing())
        GEngineServices.Scene->EndLoadingScreen(RenderDevice);
}

// When there is an audio device, its viewport alone decides: if that is null the result is null,
// even if the client has a viewport. The client's first viewport serves only when there is no
// audio device.
AHUD* UGameEngine::GetActiveHud() const
{
    UViewport* Viewport = Audio ? Audio->GetViewport() : (Client ? Client->GetFirstViewport() : nullptr);
    return Viewport ? Viewport->HudActor : nullptr;
}

namespace
{
void AdvanceFrameCounter()
{
    GPreviousEngineFrameCounter = GEngineFrameCounter;
    ++GEngineFrameCounter;
}
} // namespace

void UGameEngine::UpdateHudAndMenus(float DeltaSeconds)
{
    UViewport* First = Client ? Client->GetFirstViewport() : nullptr;
    FHudServices* HudServices = GEngineServices.Hud;
    if (First && HudServices)
        if (AHUD* Hud = GetActiveHud())
            HudServices->TickElements(Hud, First, DeltaSeconds, CurrentLevel);
    if (Client)
    {
        Client->Tick();
        if (CurrentLevel)
        {
            // The view lists and render work are handled before the counter advances, so they
            // still run under the previous frame's number.
            CurrentLevel->BuildViewLists();
            CurrentLevel->ProcessRenderWork();
        }
        AdvanceFrameCounter();
        AActor* Player = First ? First->Actor : nullptr;
        if (Player && HudServices && HudServices->HasHudPage(Player))
        {
            if (GamerProfileDevice)
                GamerProfileDevice->Report();
            HudServices->UpdateHudPage(Player, First);
        }
    }
    else
    {
        // A dedicated server draws nothing but still traces shots against
        // posed meshes and moves bodies with their bones: the poses, cached
        // per counted frame, must age once per engine frame there too.
        AdvanceFrameCounter();
    }
    FMenuServices* Menu = GEngineServices.Menu;
    if (First && Menu && Menu->Exists() && Menu->IsActive())
    {
        Menu->PrepareView(DeltaSeconds, First);
        Menu->UpdateViewport(First);
    }
}

// Advances the level clock, copies time and date into the level info, then runs the special tick
// passes. The ordinary level tick is made by TickLevel.
void UGameEngine::TickLevelActors(float DeltaSeconds)
{
    ULevel* Level = CurrentLevel;
    if (!Level)
        return;
    ALevelInfo* Info = Level->GetLevelInfoActor();
    if (Info && Client)
    {
        // Both flags are cleared first, so a slow frame lowers detail only until the next frame is
        // measured.
        Info->LevelFlags &= ~(LevelInfoFlag_DropDetail | LevelInfoFlag_AggressiveDetail);
        Info->LevelFlags |= ComputeDetailBits(DeltaSeconds, Client->MinDesiredFrameRate);
    }
    Level->TickType = 2;
    // The two marks bracket the passes: whatever is put on these stacks after this point is given
    // back by the pops at the end, in reverse order. Nothing allocated there may be kept beyond
    // this method.
    FMemoryStackMark GeneralMark(GMemoryStack);
    FMemoryStackMark EngineMark(GEngineMemoryStack);
    Level->BeginSpawnRecords();
    Level->RecordSpawns = 1;

    const float Dilation = Info ? Info->TimeDilation : 1.0f;
    // The clock takes the dilated time unclamped while the passes get the clamped step. With a
    // delta of 0.5 and a dilation of 2, LevelTime gains 1.0 but the passes see 0.4.
    const float Dilated = DeltaSeconds * Dilation;
    if (!Level->IsPaused())
        Level->LevelTime += double(Dilated);
    const float Clamped = ClampTickDelta(Dilated);
    if (Info)
    {
        // Time is summed in the double LevelTime and only copied to a float here, so small steps
        // are not lost as the total grows. In a pause the total stands still, but the date fields
        // and TickDelta are still written.
        Info->TimeSeconds = float(Level->LevelTime);
        const plat::LocalTime Now = plat::GetLocalTime();
        Info->Year = Now.Year;
        Info->Month = Now.Month;
        Info->DayOfWeek = Now.DayOfWeek;
        Info->Day = Now.Day;
        Info->Hour = Now.Hour;
        Info->Minute = Now.Minute;
        Info->Second = Now.Second;
        Info->Millisecond = Now.Millisecond;
        Info->TickDelta = Clamped;
    }

    if (Info && Level->TickType != 0 && !Level->IsPaused())
    {
        UNetConnection* Server = GNetDriver ? GNetDriver->ServerConnection : nullptr;
        // Without a server connection the passes may run at once; a client of a server waits until
        // its connection is open.
        const bool Connected = !Server || Server->State == NetConnection_Open;
        if (Connected && Info->HasTickDriver())
            Level->RunSpecialTickPasses(Clamped, Level->TickType);
    }

    Level->RecordSpawns = 0;
    EngineMark.Pop();
    GeneralMark.Pop();
}

void UGameEngine::AfterFrame(float DeltaSeconds)
{
    if (UViewport* First = Client ? Client->GetFirstViewport() : nullptr)
    {
        First->FinishPendingScreenshot();
        if (AHUD* Hud = GetActiveHud())
            if (UObject* OneFrame = Hud->OneFrameObject)
            {
                // The pointer is cleared before the delete, so nothing that runs during
                // destruction can reach the dying object through the HUD.
                Hud->OneFrameObject = nullptr;
                delete OneFrame;
            }
    }
    if (bRenderHooks && RenderDevice)
        RenderDevice->BeforeRepaint();
    if (SpareDevice)
        SpareDevice->Tick(DeltaSeconds);
    if (SaveGameDevice)
        SaveGameDevice->Tick(DeltaSeconds);
    if (CurrentLevel)
        CurrentLevel->CleanupDestroyedActors(0);
}

// ---------------------------------------------------------------------------
// The world update ("ActorTick").

void UGameEngine::UpdateWorld(float DeltaSeconds)
{
    // A client whose last viewport has closed asks the program to exit, but the rest of this
    // update still runs. An engine without a client is not affected.
    if (Client && Client->Viewports.Num() == 0)
        RequestExit();

    if (Client && Client->Viewports.Num() == 1 && CurrentLevel)
    {
        UViewport* Viewport = Client->Viewports[0];
        // A free cursor is treated like a pause, so the mouse is released for it too.
        const bool Paused = CurrentLevel->IsPaused() || (Viewport->ViewportFlags & ViewportFlag_FreeCursor);
        if (Paused)
        {
            // PauseMouseReleased makes this happen once per pause instead of on every update.
            if (!PauseMouseReleased)
            {
                Viewport->SetMouseCapture(0, 0, 0);
                PauseMouseReleased = true;
            }
        }
        else
        {
            // The mouse is captured again only if the pause branch released it and the client
            // wants capture. The flag is cleared either way, so a later pause starts afresh.
            if (PauseMouseReleased && Client->bCaptureMouse)
                Viewport->SetMouseCapture(1, 1, 1);
            PauseMouseReleased = false;
        }
    }
    else
        PauseMouseReleased = false;

    UViewport* First = Client ? Client->GetFirstViewport() : nullptr;
    if (FMenuServices* Menu = GEngineServices.Menu)
    {
        Menu->Tick(DeltaSeconds, CurrentLevel);
        if (Menu->IsActive() && First)
            Menu->TickViewport(DeltaSeconds, First);
    }

    TickLevel(DeltaSeconds);

    if (Client && Client->InteractionMaster)
        Client->InteractionMaster->DispatchTick(DeltaSeconds);

    UpdateConnectionQuality();

    if (Audio)
        Audio->Update();

    // The camera and attachment updates below come after this wait, so they do not run while the
    // simulation step is still in progress.
    if (GEngineServices.Physics)
        GEngineServices.Physics->WaitForSimulationStep();

    if (Client)
    {
        if (First)
            First->UpdateCamera();
        if (CurrentLevel)
        {
            CurrentLevel->UpdateAttachments();
            CurrentLevel->UpdateTorchLights();
            CurrentLevel->ResetPawnFrameState();
        }
        if (GNetDriver)
            GNetDriver->Tick(DeltaSeconds);
        if (GEngineServices.Network->HasSession())
            GEngineServices.Network->PumpSession();
    }
}

void UGameEngine::TickLevel(float DeltaSeconds)
{
    if (!CurrentLevel)
        return;
    CurrentLevel->TickType = 2;
    // The freeze holds only for a game played alone. With a session or a server connection the
    // level keeps ticking, because the other machines do not stop.
    const bool Frozen = GEngineServices.Online && GEngineServices.Online->IsLevelFrozen() &&
                        !GEngineServices.Network->HasSession() && !(GNetDriver && GNetDriver->ServerConnection);
    if (!Frozen)
        CurrentLevel->Tick(CurrentLevel->TickType, DeltaSeconds);
}

void UGameEngine::UpdateConnectionQuality()
{
    ALevelInfo* Info = CurrentLevel ? CurrentLevel->GetLevelInfoActor() : nullptr;
    AActor* Controller = Info ? Info->LocalPlayerController : nullptr;
    FControllerServices* Controllers = GEngineServices.Controllers;
    FConnectionStatus* Status = Controller && Controllers ? Controllers->GetConnectionStatus(Controller) : nullptr;
    UObject* Package = CurrentLevel ? CurrentLevel->GetOuter() : nullptr;
    const bool Lobby = Package && FString(Package->GetName()).MatchesTextNoCase(u"Lobby");
    // Without a driver or a status, or in the lobby level, there is nothing to judge, so an old
    // warning is dropped.
    if (!GNetDriver || !Status || Lobby)
    {
        ConnectionProblem = false;
        return;
    }
    const bool Lagging = GNetDriver->CheckLag() != 0;
    const bool Bad = GNetDriver->WorstLoss >= 0.75f || Lagging;
    // Only the side without a server connection works out the quality. A client of a server leaves
    // the stored value alone and just reads it below.
    if (!GNetDriver->ServerConnection)
    {
        const uint8_t Next = NextConnectionQuality(Status->Quality, Bad, GNetDriver->WorstLoss);
        // A good link already at 0 is not written or marked dirty, so a steady connection causes
        // no needless updates.
        if (Bad || Status->Quality != 0)
        {
            Status->Quality = Next;
            Controllers->MarkConnectionStatusDirty(Controller);
        }
    }
    // Quality is read after the update, so the warning stays up while the value counts down and
    // ends on the update that reaches 0.
    ConnectionProblem = Bad || Status->Quality != 0;
}

// ---------------------------------------------------------------------------
// Drawing ("Rendering").

void UGameEngine::RenderViewports()
{
    if (!RenderLock)
        return;
    // In the rendering task this lock is taken while MapChangeLock is already held. Code that
    // needs both must keep that order, or the two threads can deadlock.
    plat::ScopeLock Lock(*RenderLock);
    // Read once, so that BeforeRepaint and AfterRepaint are either both called or both skipped,
    // even if bRenderHooks changes during the repaint.
    const bool Hooks = bRenderHooks && RenderDevice;
    if (Hooks)
        RenderDevice->BeforeRepaint();
    if (Client)
        Client->RepaintViewports();
    if (Hooks)
        RenderDevice->AfterRepaint();
}

void UGameEngine::Draw(UViewport* Viewport, int32_t Blit, int32_t HitX, int32_t HitY)
{
    if (!IsMainLoopRunning() || !Viewport || !Viewport->Actor)
        return;
    // A hit-tested frame looks under this point; the device reads it from the
    // viewport when the frame begins.
    Viewport->HitX = HitX;
    Viewport->HitY = HitY;
    AActor* Player = Viewport->Actor;
    FControllerServices* Controllers = GEngineServices.Controllers;
    FPlayerView View = GetPlayerViewOf(Player);
    if (FMenuServices* Menu = GEngineServices.Menu; Menu && Menu->IsActive())
        Menu->SetView(Viewport, CurrentLevel, View);

    // A viewport whose actor does not belong to the current level gets only the canvas frame at
    // the end.
    if (CurrentLevel && Player->OwningLevel == CurrentLevel)
    {
        ALevelInfo* Info = CurrentLevel->GetLevelInfoActor();
        // Saved because the precache branch changes the mode to 4; it is put back before
        // returning.
        const uint8_t SavedMode = Info ? Info->RenderMode : 0;
        FViewportPresentation* Presentation = Viewport->Presentation;
        bool Present = false;
        // A precache request uses up this whole draw: no level frame is drawn and nothing is
        // presented. The flag is lowered afterwards, so the next draw is an ordinary one.
        if (Presentation && Presentation->bPrecache)
        {
            if (Info)
            {
                Info->RenderMode = 4;
                // The level info lists what its actors use before the draw uploads it.
                Info->PrecacheActorMeshes();
                Info->PrecacheActorMaterials();
            }
            if (GEngineServices.Scene)
                GEngineServices.Scene->RenderPrecache(Viewport, CurrentLevel);
            Presentation->bPrecache = 0;
        }
        else if (bRenderHooks && GEngineServices.Scene && Viewport->LockForDrawing())
        {
            GEngineServices.Scene->RenderLevelFrame(Viewport, CurrentLevel, View,
                                                    ClearForViewMode(Controllers ? Controllers->GetViewMode(Player) : 0));
            Viewport->Unlock();
            Present = Blit != 0;
        }
        // The flag is tested again because it may have been raised while the frame was drawn; such
        // a frame is not shown.
        if (Present && !(Presentation && Presentation->bPrecache))
            Viewport->Present();
        if (Info)
            Info->RenderMode = SavedMode;
        // The frame's vision hooks ran while it was drawn; the next draw's run again.
        Viewport->FrameDone = 0;
        return;
    }
    if (Viewport->Canvas && Viewport->RenderInterface && GEngineServices.Scene)
        GEngineServices.Scene->RenderCanvasFrame(Viewport);
}
