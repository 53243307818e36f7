/*
 * Runs the engine in tests with recorders in place of the services it calls. EngineTest::SetUp
 * swaps the global outputs, settings and data folder, registers the classes, starts the object
 * system and fills empty service slots; TearDown puts the outputs and settings back and clears the
 * slots it filled. The services send step names to GPendingTrace, which FStepRecorder points at
 * its own Record while it lives. A test therefore makes its recorder before it starts the engine,
 * then reads the steps back in order. The scoped helpers replace one global each and restore it
 * when destroyed.
 */
#include "EngineTestSupport.h"

#include "EngineTestClient.h"
#include "TracingControllers.h"

#include "core/Localize.h"
#include "core/Names.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineClasses.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/PendingSubsystems.h"
#include "engine/maps/MapServices.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/SharedDataFolder.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/Threads.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace
{
// GPendingTrace is a plain function pointer and carries no object, so the static Record finds the
// live recorder through this pointer. That is why only one recorder can be in use at a time.
FStepRecorder* GRecorder = nullptr;

void TraceStep(const char16_t* Step)
{
    // Without a recorder the services still answer the engine; their steps just go nowhere.
    if (GPendingTrace)
        GPendingTrace(Step);
}

// The engine tests run without the online layer (a folder above the
// engine): this records the engine's calls to it instead.
class FRecordingOnline final : public FOnlineServices
{
public:
    void Start() override { TraceStep(u"Online.Start"); }
    void Update() override { TraceStep(u"Online.Update"); }
    void Shutdown() override { TraceStep(u"Online.Shutdown"); }
    void CreateMenuFlow() override { TraceStep(u"Online.CreateMenuFlow"); }
    void DestroyMenuFlow() override { TraceStep(u"Online.DestroyMenuFlow"); }
    void UpdateMenuFlow() override { TraceStep(u"Online.UpdateMenuFlow"); }
    // Answers 0 for each command and leaves no step.
    int32_t ExecMenuFlowCommand(const char16_t*, FLogOutput&) override { return 0; }
    bool IsLevelFrozen() override { return false; }
    int32_t GetNetworkMode() override { return -1; }
    bool HasLobbySession() override
    {
        // This query is traced, so a test can see that the engine asked. IsLevelFrozen and
        // GetNetworkMode answer silently.
        TraceStep(u"Online.HasLobbySession");
        return false;
    }
    void StartLobbyPump() override { TraceStep(u"Online.StartLobbyPump"); }
    void StopLobbyPump() override { TraceStep(u"Online.StopLobbyPump"); }
    // The array stays as the caller passed it; only the call is recorded.
    void GetPlayerSkinIndices(TArray<int32_t>&) override { TraceStep(u"Online.GetPlayerSkinIndices"); }
    void CreateUsageTracking() override { TraceStep(u"Online.CreateUsageTracking"); }
    void StartUsageTracking() override { TraceStep(u"Online.StartUsageTracking"); }
    void PostUsageEvent(int32_t, const char16_t*, int32_t) override { TraceStep(u"Online.PostUsageEvent"); }
    void FlushUsageTracking() override { TraceStep(u"Online.FlushUsageTracking"); }
    void TickUsageTracking() override { TraceStep(u"Online.TickUsageTracking"); }
    void DestroyUsageTracking() override { TraceStep(u"Online.DestroyUsageTracking"); }
};

// One instance serves all tests in the process. TearDown compares its address with the slot to
// tell whether the slot still holds what SetUp put there.
FRecordingOnline RecordingOnline;

// Nor with the physics (a service above the engine): this records the
// engine's calls to it; levels get no collision object from it.
class FRecordingPhysics final : public FPhysicsServices
{
public:
    void StartSystem(int32_t, float, float, float) override { TraceStep(u"Physics.StartSystem"); }
    void ShutdownSystem() override { TraceStep(u"Physics.ShutdownSystem"); }
    void StartSimulationThread() override { TraceStep(u"Physics.StartSimulationThread"); }
    void StopSimulationThread() override { TraceStep(u"Physics.StopSimulationThread"); }
    void StartSimulationStep(double) override { TraceStep(u"Physics.StartSimulationStep"); }
    void WaitForSimulationStep() override { TraceStep(u"Physics.WaitForSimulationStep"); }
    FCollisionHash* CreateCollisionHash(ULevel*) override { return nullptr; }
    void CreateLevelScene(ULevel*) override { TraceStep(u"Physics.CreateLevelScene"); }
    void BeginPlayStage(ULevel*, int32_t Stage) override
    {
        // Any stage other than 1 is reported as stage 2.
        TraceStep(Stage == 1 ? u"Physics.BeginPlayStage1" : u"Physics.BeginPlayStage2");
    }
    void RefreshLevelScene(ULevel*) override { TraceStep(u"Physics.RefreshLevelScene"); }
    void SetSimulationLevel(ULevel*) override { TraceStep(u"Physics.SetSimulationLevel"); }
    // This call and the four after it leave no step, so a test cannot count them through the
    // recorder.
    void ReleaseActorBody(AActor*) override {}
    void WakeActorBody(AActor*) override {}
    void AddActorImpulse(AActor*, const FVector&) override {}
    void InitActorPhysics(AActor*) override {}
    void SetActorBodyPose(AActor*) override {}
    // The position is ignored: any viewer gets 100, a null viewer gets 0.
    float LightLevelAt(const FVector&, AActor* Viewer) override { return Viewer ? 100.0f : 0.0f; }
};

FRecordingPhysics RecordingPhysics;

// Nor with the HUD (a gameplay folder): this records the engine's calls to it.
class FRecordingHud final : public FHudServices
{
public:
    void SetupHud() override { TraceStep(u"Hud.Setup"); }
    void TickElements(AHUD*, UViewport*, float, ULevel*) override { TraceStep(u"Hud.TickElements"); }
    void DrawHud(UViewport*, AHUD*, UObject*, FRenderInterface*, FSceneNodeBase*) override { TraceStep(u"Hud.Draw"); }
    bool HasHudPage(AActor*) override { return false; }
    void UpdateHudPage(AActor*, UViewport*) override { TraceStep(u"Hud.UpdateHudPage"); }
    void ToggleShown() override { TraceStep(u"Hud.ToggleShown"); }
    void ToggleSafeArea() override { TraceStep(u"Hud.ToggleSafeArea"); }
    void ToggleHidePercentage() override { TraceStep(u"Hud.ToggleHidePercentage"); }
    void ToggleHideDistance() override { TraceStep(u"Hud.ToggleHideDistance"); }
    void ReloadCoordinates() override { TraceStep(u"Hud.ReloadCoordinates"); }
    // The flag is folded into the step name and the mode's own name is dropped, so hiding two
    // different modes records "Hud.HideMode" twice.
    void SetModeHidden(const char16_t*, bool Hidden) override { TraceStep(Hidden ? u"Hud.HideMode" : u"Hud.ShowMode"); }
    void SetHudMode(AHUD*, int32_t) override { TraceStep(u"Hud.SetMode"); }
    // The effect's number is lost in the same way: switching effect 3 on records just
    // "Hud.EffectOn".
    void SetScreenEffect(AHUD*, int32_t, bool bOn) override { TraceStep(bOn ? u"Hud.EffectOn" : u"Hud.EffectOff"); }
};

FRecordingHud RecordingHud;
// The engine runs without the controller work in these tests.
FTracingControllers TracingControllers;

// Nor with the AI (a gameplay folder): this records the engine's calls to it.
class FRecordingAI final : public FAIServices
{
public:
    void StartThinkingThread() override { TraceStep(u"AI.StartThinkingThread"); }
    void StopThinkingThread() override { TraceStep(u"AI.StopThinkingThread"); }
    int32_t UpdateAIFromGameThread(AAIController*) override { return 0; }
    void ProcessNavMeshTimeSlice(ULevel*, APawn*) override {}
    void RefreshNavMeshNearPawn(APawn*, ULevel*) override {}
    void ForgetActor(AAIController*, AActor*) override {}
    // No lock is taken here. A test can check that the engine pairs its calls by comparing the
    // counts of the lock and unlock steps.
    void LockThinking() override { TraceStep(u"AI.LockThinking"); }
    void UnlockThinking() override { TraceStep(u"AI.UnlockThinking"); }
    void SetThinkingLevel(ALevelInfo*) override { TraceStep(u"AI.SetThinkingLevel"); }
    void InitControllerForLevel(AAIController*, ULevel*) override { TraceStep(u"AI.InitControllerForLevel"); }
    void InitAIController(AAIController*) override { TraceStep(u"AI.InitAIController"); }
};

FRecordingAI RecordingAI;

// Nor with the pawn work: this records the engine's calls to the pawns.
class FRecordingPawns final : public FPawnServices
{
public:
    void UpdateForViewer(APawn*, const FPawnViewerChannel&) override { TraceStep(u"Pawns.UpdateForViewer"); }
    void PossessedBy(APawn*, AController*) override { TraceStep(u"Pawns.PossessedBy"); }
    // Nothing is stored by SetCurrentAction, so this stays 0 whatever action was set before.
    int32_t GetCurrentAction(APawn*) override { return 0; }
    void SetCurrentAction(APawn*, int32_t) override { TraceStep(u"Pawns.SetCurrentAction"); }
    void NoteSpawnStart(APawn*, AActor*, float) override { TraceStep(u"Pawns.NoteSpawnStart"); }
};

FRecordingPawns RecordingPawns;
} // namespace

void RegisterEngineClassesAlone()
{
    int32_t Count = 0;
    // Count is filled by the call and reused for the map records below, so each registration has
    // to follow its own Get call directly.
    const FNativeClassRow* Rows = GetEngineNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
    Rows = GetMapNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
    RegisterEngineTestClient();
}

// One section with each key on its own CRLF-ended line. SetUp hands it to FMemorySettings as the
// System text and leaves the User text at its default.
const char16_t* const TestSystemIni = u"[URL]\r\n"
                                      u"Protocol=mgate\r\n"
                                      u"ProtocolDescription=Marrowgate protocol\r\n"
                                      u"Name=Player\r\n"
                                      u"Map=Index.mgx\r\n"
                                      u"LocalMap=Entry_vs.mgx\r\n"
                                      u"Host=\r\n"
                                      u"Portal=\r\n"
                                      u"MapExt=mgx\r\n"
                                      u"SaveExt=usa\r\n"
                                      u"Port=7777\r\n";

std::u16string Str(const FString& Text)
{
    // The characters are copied, so the result stays valid after Text is changed or destroyed.
    return Text.CharsOrEmpty();
}

namespace
{
// Scene services that only report each call as a step, for the engine's
// tests that run without the renderer: installed by a step recorder while
// no other scene services are.
class FTracingScene final : public FSceneServices
{
public:
    static void Trace(const char16_t* Step)
    {
        if (GPendingTrace)
            GPendingTrace(Step);
    }
    void CreateMovieThread() override { Trace(u"Scene.CreateMovieThread"); }
    void StopMovieThread() override { Trace(u"Scene.StopMovieThread"); }
    void DeleteMovieThread() override { Trace(u"Scene.DeleteMovieThread"); }
    void StopCurrentMovie() override { Trace(u"Scene.StopCurrentMovie"); }
    // No state is kept: this is false even right after StartLoadingScreen was recorded.
    bool IsLoadingScreenShowing() override { return false; }
    void EndLoadingScreen(URenderDevice*) override { Trace(u"Scene.EndLoadingScreen"); }
    void StartLoadingScreen(UViewport*, URenderDevice*) override { Trace(u"Scene.StartLoadingScreen"); }
    void ReregisterRenderResources() override { Trace(u"Scene.ReregisterRenderResources"); }
    void RenderPrecache(UViewport*, ULevel*) override { Trace(u"Scene.RenderPrecache"); }
    void RenderLevelFrame(UViewport*, ULevel*, const FPlayerView&, const FViewClear&) override
    {
        Trace(u"Scene.RenderLevelFrame");
    }
    void RenderCanvasFrame(UViewport*) override { Trace(u"Scene.RenderCanvasFrame"); }
    // Text has no height here, so canvas layout that adds up line heights does not advance.
    float CanvasTextHeight(UObject*, const char16_t*) override { return 0.0f; }
    void CanvasDrawText(UObject*, float, float, FColor, uint8_t, const char16_t*) override {}
    void CreateActorRenderData(AActor*) override { Trace(u"Scene.CreateActorRenderData"); }
    void ReleaseActorRenderData(AActor*, bool) override { Trace(u"Scene.ReleaseActorRenderData"); }
    void RegisterActorRenderData(AActor*) override { Trace(u"Scene.RegisterActorRenderData"); }
    void EmptyViewRecords(AActor*) override { Trace(u"Scene.EmptyViewRecords"); }
};
FTracingScene TracingScene;
// True only while the scene slot was filled by a recorder; the destructor reads it before clearing
// the slot.
bool GTracingSceneInstalled = false;
} // namespace

FStepRecorder::FStepRecorder()
{
    // Set before the hook, so that a step arriving as soon as the hook is in place already finds
    // its recorder.
    GRecorder = this;
    GPendingTrace = &FStepRecorder::Record;
    // Scene services that are already installed are kept, and their calls are then recorded only
    // if they report steps themselves.
    if (!GEngineServices.Scene)
    {
        GEngineServices.Scene = &TracingScene;
        GTracingSceneInstalled = true;
    }
}

// A recorder that is local to a test body is gone before TearDown runs, so the steps of the engine
// shutdown there are not recorded.
FStepRecorder::~FStepRecorder()
{
    // The slot is cleared only if it still holds the tracing scene; services that a test installed
    // in the meantime stay.
    if (GTracingSceneInstalled && GEngineServices.Scene == &TracingScene)
        GEngineServices.Scene = nullptr;
    GTracingSceneInstalled = false;
    GPendingTrace = nullptr;
    GRecorder = nullptr;
}

void FStepRecorder::Record(const char16_t* Step)
{
    // Runs on whichever thread reports the step. The pointer is read once, so the null check and
    // the uses below see the same recorder.
    FStepRecorder* Recorder = GRecorder;
    if (!Recorder)
        return;
    {
        // The inner block releases the lock before OnStep runs. A callback may then call Steps,
        // Count or Clear, which take the same non-recursive mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> Guard(Recorder->Lock);
        Recorder->Recorded.push_back({Step, plat::CurrentThreadId()});
    }
    if (Recorder->OnStep)
        Recorder->OnStep(Step);
}

std::vector<FTracedStep> FStepRecorder::Steps() const
{
    // The copy is made under the lock, so the caller gets a consistent snapshot while other
    // threads go on recording.
    std::lock_guard<std::mutex> Guard(Lock);
    return Recorded;
}

std::vector<std::u16string> FStepRecorder::Names() const
{
    std::vector<std::u16string> Result;
    // Works on the snapshot from Steps, so the lock is not held while the names are copied.
    for (const FTracedStep& Step : Steps())
        Result.push_back(Step.Step);
    return Result;
}

// Repeats are kept, and the order of Wanted does not matter: with A, B, A, C recorded and Wanted
// holding C and A, the result is A, A, C.
std::vector<std::u16string> FStepRecorder::Only(const std::vector<std::u16string>& Wanted) const
{
    std::vector<std::u16string> Result;
    for (const FTracedStep& Step : Steps())
        if (std::find(Wanted.begin(), Wanted.end(), Step.Step) != Wanted.end())
            Result.push_back(Step.Step);
    return Result;
}

int32_t FStepRecorder::IndexOf(const std::u16string& Step) const
{
    const std::vector<std::u16string> All = Names();
    const auto Found = std::find(All.begin(), All.end(), Step);
    // Counts from 0 over all recorded steps: with "Client.Init" then "Client.Tick" recorded,
    // "Client.Tick" gives 1. Comparing two indices shows which step ran first, but a missing
    // step's -1 sorts before everything.
    return Found == All.end() ? -1 : int32_t(Found - All.begin());
}

int32_t FStepRecorder::Count(const std::u16string& Step) const
{
    const std::vector<std::u16string> All = Names();
    // Whole names are compared, so "Menus.Tick" does not count "Menus.TickViewport".
    return int32_t(std::count(All.begin(), All.end(), Step));
}

// The recorder stays installed; indices start again at 0 with the next step.
void FStepRecorder::Clear()
{
    std::lock_guard<std::mutex> Guard(Lock);
    Recorded.clear();
}

void FRecordingLog::WriteWithPrefix(const char16_t*, const char16_t* Text)
{
    // The prefix is dropped here and the event name in WriteEvent, so Lines holds bare text in the
    // order it was written.
    Lines.push_back(Text);
}

void FRecordingLog::WriteEvent(const char16_t* Text, FName)
{
    Lines.push_back(Text);
}

bool FRecordingLog::Contains(const std::u16string& Part) const
{
    // Each line is searched by itself, so text spread over two writes is not found. The match is
    // case-sensitive.
    for (const std::u16string& Line : Lines)
        if (Line.find(Part) != std::u16string::npos)
            return true;
    return false;
}

FMemorySettings::FMemorySettings(const char16_t* SystemText, const char16_t* UserText)
{
    Store.Startup(u"EngineTestSystem.ini", u"EngineTestUser.ini");
    Store.ParseFileText(u"System", true, FString(SystemText));
    Store.ParseFileText(u"User", true, FString(UserText));
    // Marks both files so that settings changed by a test are not written out under the names
    // given to Startup.
    Store.ResolveFile(u"System", false)->NeverSave = 1;
    Store.ResolveFile(u"User", false)->NeverSave = 1;
    // The store goes live only once both texts are parsed. Saving the previous one allows nesting,
    // provided the inner object is destroyed first.
    Saved = GSettingsStore;
    GSettingsStore = &Store;
}

FMemorySettings::~FMemorySettings()
{
    GSettingsStore = Saved;
}

void EngineTest::SetUp()
{
    // Names last for the whole process, so only the first test to get here registers them.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    // The outputs are kept before they are replaced, and the swap comes ahead of the other steps
    // so that messages from start-up land in Log, Fatal and Warnings.
    SavedLog = GLogOutput;
    SavedError = GErrorOutput;
    SavedWarning = GWarningOutput;
    GLogOutput = &Log;
    GErrorOutput = &Fatal;
    GWarningOutput = &Warnings;
    Settings = new FMemorySettings(TestSystemIni);
    // mkdtemp overwrites the six X characters in place, which is why it gets the string's own
    // writable buffer. DataFolder then takes the finished name.
    std::string Template = (std::filesystem::temp_directory_path() / "engine_data_XXXXXX").string();
    // A failure returns from SetUp at once and the test body is skipped, but gtest still calls
    // TearDown.
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    DataFolder = Template;
    plat::SetCommonDataFolder(plat::FromUtf8(DataFolder));
    // The flag is global, so an exit requested by an earlier test must not carry over.
    RequestingExit = 0;
    SetCommandLine(u"");
    // The Core package goes first, then the engine's classes with the test client and devices;
    // InitObjectSystem comes after both so that it finds them registered.
    RegisterCorePackage();
    RegisterEngineClassesAlone();
    InitObjectSystem(u"");
    // Only empty slots are filled, here and for the five services below, so a service installed
    // earlier is kept. The Menu and GameActors slots are left alone; a test that needs them makes
    // an FTracingMenus or FTracingGameActors.
    if (!GEngineServices.Online)
        GEngineServices.Online = &RecordingOnline;
    if (!GEngineServices.Hud)
        GEngineServices.Hud = &RecordingHud;
    if (!GEngineServices.Physics)
        GEngineServices.Physics = &RecordingPhysics;
    if (!GEngineServices.Controllers)
        GEngineServices.Controllers = &TracingControllers;
    if (!GEngineServices.AI)
        GEngineServices.AI = &RecordingAI;
    if (!GEngineServices.Pawns)
        GEngineServices.Pawns = &RecordingPawns;
}

void EngineTest::TearDown()
{
    // The test may already have destroyed the engine, so the pointer is checked with the object
    // system before use. This has to happen while that system is still running.
    if (Engine && UObject::IsValidObject(Engine))
        Engine->ShutDown();
    Engine = nullptr;
    // Comes before the settings, outputs and services are taken away, so that code run during the
    // shutdown still has them.
    ShutdownObjectSystem();
    SetMainLoopRunning(false);
    RequestingExit = 0;
    // A profile applied during the test may have switched the language.
    SetLanguageExtension(u"int");
    plat::SetCommonDataFolder(u"");
    std::error_code Ignored;
    // The overload with an error code reports failure without throwing, so a file that cannot be
    // removed does not fail the test.
    std::filesystem::remove_all(DataFolder, Ignored);
    // The destructor of FMemorySettings puts the previous settings store back.
    delete Settings;
    Settings = nullptr;
    GLogOutput = SavedLog;
    GErrorOutput = SavedError;
    GWarningOutput = SavedWarning;
    // Each slot is cleared only if it still holds the instance from this file; a service that came
    // from elsewhere stays in place.
    if (GEngineServices.Online == &RecordingOnline)
        GEngineServices.Online = nullptr;
    if (GEngineServices.Hud == &RecordingHud)
        GEngineServices.Hud = nullptr;
    if (GEngineServices.Physics == &RecordingPhysics)
        GEngineServices.Physics = nullptr;
    if (GEngineServices.Controllers == &TracingControllers)
        GEngineServices.Controllers = nullptr;
    if (GEngineServices.AI == &RecordingAI)
        GEngineServices.AI = nullptr;
    if (GEngineServices.Pawns == &RecordingPawns)
        GEngineServices.Pawns = nullptr;
}

void EngineTest::SetCommandLine(const char16_t* Arguments)
{
    // The quoted program name comes first, as in a real command line: the argument Index.mgx is
    // stored as "Game.exe" Index.mgx.
    const std::u16string Line = std::u16string(u"\"Game.exe\" ") + Arguments;
    StoreCommandLine(Line.c_str());
}

// The Engine field is not set here, so TearDown does not call ShutDown on an engine made this way;
// a test that starts one itself has to do that.
UGameEngine* EngineTest::MakeEngine()
{
    return static_cast<UGameEngine*>(
        UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
}

UGameEngine* EngineTest::StartEngine(const char16_t* Arguments)
{
    // Stored before the engine is made, so the arguments are in place for both its construction
    // and StartUp.
    SetCommandLine(Arguments);
    // Kept in the field before StartUp runs, so TearDown can shut the engine down even when the
    // start ends early.
    Engine = MakeEngine();
    if (Engine)
        Engine->StartUp();
    return Engine;
}

// ---------------------------------------------------------------------------
// Tracing menu services.

class FTracingMenus::FServices final : public FMenuServices
{
public:
    // Holds a reference to the owner's public Active flag, not a copy, so a test can flip the flag
    // at any time and the next IsActive call sees it.
    explicit FServices(const bool& InActive) : Active(InActive) {}
    // True whatever Active says, so the engine can be tested with a menu manager that exists but
    // shows nothing.
    bool Exists() override { return true; }
    bool IsActive() override { return Active; }
    void HandLevel(ULevel*) override { Trace(u"Menus.HandLevel"); }
    void Tick(float, ULevel*) override { Trace(u"Menus.Tick"); }
    void TickViewport(float, UViewport*) override { Trace(u"Menus.TickViewport"); }
    void PrepareView(float, UViewport*) override { Trace(u"Menus.PrepareView"); }
    void UpdateViewport(UViewport*) override { Trace(u"Menus.UpdateViewport"); }
    void SetView(UViewport*, ULevel*, FPlayerView&) override { Trace(u"Menus.SetView"); }
    void ResetForMap(int32_t) override { Trace(u"Menus.ResetForMap"); }
    // Key and input events are never consumed by the menus and leave no step.
    bool HandleKeyType(int32_t, int32_t) override { return false; }
    bool HandleInputEvent(UViewport*, int32_t, int32_t, int32_t, float) override { return false; }
    void SetVoiceMode(int32_t Mode) override
    {
        static constexpr const char16_t* Steps[] = {u"Menus.VoiceMute", u"Menus.VoiceOnce", u"Menus.VoiceAll"};
        // The range check guards the table: modes 0, 1 and 2 pick Mute, Once and All, while -1 or
        // 3 gives "Menus.VoiceUnknown".
        Trace(Mode >= 0 && Mode <= 2 ? Steps[Mode] : u"Menus.VoiceUnknown");
    }
    void Draw(UViewport*, ULevel*, FPlayerView&) override { Trace(u"Menus.Draw"); }

private:
    static void Trace(const char16_t* Step)
    {
        if (GPendingTrace)
            GPendingTrace(Step);
    }
    const bool& Active;
};

// ---------------------------------------------------------------------------
// Tracing game actor services.

class FTracingGameActors::FServices final : public FGameActorServices
{
public:
    // Answers that there is no such map and leaves the string untouched.
    bool FindChallengeMap(int32_t, FString&) override { return false; }
    bool HasAdClient() override { return false; }
    bool IsAdClientStarted() override { return false; }
    void TickAdClient() override { Trace(u"GameActors.TickAdClient"); }
    void ShutdownAdClient() override { Trace(u"GameActors.ShutdownAdClient"); }
    void LoadPendingAddOn() override { Trace(u"GameActors.LoadPendingAddOn"); }
    void EnsureProgressRecord(UObject*) override { Trace(u"GameActors.EnsureProgressRecord"); }
    void ReleaseProgressRecord(UObject*) override { Trace(u"GameActors.ReleaseProgressRecord"); }

private:
    static void Trace(const char16_t* Step)
    {
        if (GPendingTrace)
            GPendingTrace(Step);
    }
};

// Saved is read before the body replaces the slot. It is a void pointer because the header does
// not name the service type; the destructor casts it back to the type it came from.
FTracingGameActors::FTracingGameActors() : Services(new FServices()), Saved(GEngineServices.GameActors)
{
    GEngineServices.GameActors = Services;
}

FTracingGameActors::~FTracingGameActors()
{
    // The slot is restored before the services are deleted, so it never points at freed memory.
    // Nested objects must go in reverse order, or an outer one's services would be put back after
    // their deletion.
    GEngineServices.GameActors = static_cast<FGameActorServices*>(Saved);
    delete Services;
}

// The services are bound to the Active member of this very object, one reason why the class cannot
// be copied.
FTracingMenus::FTracingMenus() : Services(new FServices(Active)), Saved(GEngineServices.Menu)
{
    GEngineServices.Menu = Services;
}

FTracingMenus::~FTracingMenus()
{
    // Restored before the delete, as for the game actor services, so an engine still running falls
    // back to the earlier menu services, or to none.
    GEngineServices.Menu = static_cast<FMenuServices*>(Saved);
    delete Services;
}
