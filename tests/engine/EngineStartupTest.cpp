// Game engine start-up and shut-down: the order of the services on a
// dedicated server and on a client with the placeholder devices, the state
// the start-up leaves, the start URL of the command line, the engine class
// rows, and shut-down and tear-down (also without a start-up).

#include "EngineTestSupport.h"

#include "EngineTestClient.h"
#include "core/MemoryStack.h"
#include "core/Random.h"
#include "core/TaskDispatcher.h"
#include "engine/Engine.h"
#include "engine/EngineClasses.h"
#include "engine/EngineGlobals.h"
#include "engine/GameEventHub.h"
#include "engine/GamerProfileDevice.h"
#include "engine/PendingSubsystems.h"
#include "engine/ServerCommandlet.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "platform/win32/Clock.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using Steps = std::vector<std::u16string>;

// The steps start-up runs on both kinds of process, in order.
const Steps CommonStartSteps = {
    u"Scene.CreateMovieThread",       u"Physics.StartSystem",
    u"Network.StartThread",
    u"Network.StartPeerManager",      u"Online.Start",
    u"Online.DestroyMenuFlow",        u"Online.CreateMenuFlow",
    u"Online.CreateUsageTracking",    u"Online.StartUsageTracking",
    u"Online.PostUsageEvent",         u"AI.StartThinkingThread",
    u"Physics.StartSimulationThread",
};

const Steps ClientDeviceSteps = {
    u"Client.Init", u"RenderDevice.Init", u"RenderDevice.LoadDefaultResources", u"Controllers.SetupImpactSounds",
    u"Hud.Setup",
};

const Steps ClientViewportSteps = {
    u"Client.NewViewport",
    u"Viewport.OpenWindow",
};

Steps Concat(std::initializer_list<Steps> Parts)
{
    Steps Result;
    for (const Steps& Part : Parts)
        Result.insert(Result.end(), Part.begin(), Part.end());
    return Result;
}

const Steps ShutDownSteps = {
    u"Scene.StopMovieThread", u"Online.PostUsageEvent",        u"Online.FlushUsageTracking",
    u"AI.StopThinkingThread", u"Physics.StopSimulationThread",
};

const Steps TearDownSteps = {
    u"Network.DeleteSessions",      u"Network.StopThread",      u"Online.Shutdown",
    u"Online.DestroyUsageTracking", u"Physics.ShutdownSystem",  u"Network.DestroyThread",
    u"Network.DestroyPeerManager",  u"Scene.DeleteMovieThread",
};

Steps AllKnown()
{
    return Concat({CommonStartSteps, ClientDeviceSteps, ClientViewportSteps, ShutDownSteps, TearDownSteps});
}

} // namespace

TEST_F(EngineTest, ADedicatedServerStartsWithoutClientRenderDeviceOrAudio)
{
    plat::ManualClock Clock(0x1234'5678'9ABCll);
    plat::SetClock(&Clock);
    FStepRecorder Recorder;
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    plat::ResetClock();

    EXPECT_EQ(Recorder.Only(AllKnown()), CommonStartSteps);
    EXPECT_EQ(Engine->Client, nullptr);
    // The headless device is not part of the engine alone: the server runs
    // without one, says so, and nothing is fatal.
    EXPECT_EQ(Engine->RenderDevice, nullptr);
    EXPECT_TRUE(Log.Contains(u"No headless render device"));
    EXPECT_EQ(Engine->Audio, nullptr);
    EXPECT_EQ(Fatal.FatalCount, 0);

    // No map loading yet: the engine runs on without a level, and says so.
    EXPECT_EQ(Engine->CurrentLevel, nullptr);
    EXPECT_EQ(Engine->EntryLevel, nullptr);
    EXPECT_TRUE(Log.Contains(u"Cannot load map 'Entry_vs.mgx'"));
    EXPECT_TRUE(Log.Contains(u"produced no level"));

    // Process-wide state made by the start-up.
    EXPECT_EQ(GEngine, Engine);
    EXPECT_NE(GGameEventHub, nullptr);
    EXPECT_TRUE(Engine->HasAnyFlags(OF_Rooted));
    ASSERT_NE(GTempObjects, nullptr);
    EXPECT_TRUE(GTempObjects->HasAnyFlags(OF_Rooted));
    ASSERT_NE(Engine->CollisionPrimitive, nullptr);
    EXPECT_TRUE(Engine->CollisionPrimitive->HasAnyFlags(OF_Rooted));
    EXPECT_EQ(Engine->CollisionPrimitive->BoundingBox, FBox(GCollisionBoxMin, GCollisionBoxMax));
    ASSERT_NE(GNetDriver, nullptr);
    EXPECT_TRUE(GNetDriver->HasAnyFlags(OF_Rooted));
    ASSERT_NE(Engine->GamerProfileDevice, nullptr);
    EXPECT_NE(Engine->GamerProfileDevice->Storage, nullptr);
    ASSERT_NE(Engine->PersistentData, nullptr);
    EXPECT_TRUE(Engine->PersistentData->HasAnyFlags(0x40));
    ASSERT_NE(Engine->PersistentData->Profile, nullptr);
    EXPECT_EQ(Engine->PersistentData->Profile->GetOuter(), Engine->PersistentData);
    EXPECT_EQ(Engine->SaveGameDevice, nullptr); // its class is not built yet
    EXPECT_EQ(Str(FTravelURL::Defaults().LocalMap), u"Entry_vs.mgx");
    EXPECT_EQ(GEngineMemoryStack.GetDefaultChunkSize(), EngineMemoryStackChunkSize);
    EXPECT_EQ(UClass::GetPrimeKeyRootClass(), AActor::StaticClass());
    EXPECT_EQ(LoadPhase, 1);
    // The random generator starts from the cycle counter and the FNV-1 basis.
    EXPECT_EQ(GRandomStep, 0x5678'9ABCu);
    EXPECT_EQ(GRandomValue, 2166136261u);

    // Everything the engine keeps survives a collection.
    CollectUnreachableObjects(0);
    EXPECT_TRUE(UObject::IsValidObject(Engine->GamerProfileDevice));
    EXPECT_TRUE(UObject::IsValidObject(Engine->PersistentData->Profile));
    EXPECT_TRUE(UObject::IsValidObject(Engine->CollisionPrimitive));
    EXPECT_TRUE(UObject::IsValidObject(GNetDriver));
    EXPECT_TRUE(UObject::IsValidObject(GTempObjects));
}

TEST_F(EngineTest, ADedicatedServerStartsTheHeadlessRenderDeviceWhereAClientStartsItsOwn)
{
    RegisterEngineTestHeadlessDevice();
    FStepRecorder Recorder;
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);

    // Started and initialised where a client starts its device, with no
    // default resources to load and nothing of the client's around it.
    Steps Expected = CommonStartSteps;
    Expected.insert(Expected.begin() + 2, u"RenderDevice.Init");
    EXPECT_EQ(Recorder.Only(AllKnown()), Expected);
    ASSERT_NE(Engine->RenderDevice, nullptr);
    EXPECT_EQ(Engine->RenderDevice->GetClass(), UEngineTestHeadlessDevice::StaticClass());
    EXPECT_EQ(Engine->Client, nullptr);
    EXPECT_FALSE(Log.Contains(u"No headless render device"));
    EXPECT_EQ(Fatal.FatalCount, 0);

    // The frame's device hooks reach it; the engine keeps it through a collection.
    Engine->AdvanceFrame(0.01f);
    EXPECT_GE(Recorder.Count(u"RenderDevice.AfterRepaint"), 1);
    CollectUnreachableObjects(0);
    EXPECT_TRUE(UObject::IsValidObject(Engine->RenderDevice));
}

TEST_F(EngineTest, AClientStartsWithItsClientRenderDeviceAndAViewport)
{
    FStepRecorder Recorder;
    ASSERT_NE(StartEngine(u""), nullptr);

    const Steps Expected = Concat({Steps(CommonStartSteps.begin(), CommonStartSteps.begin() + 2), ClientDeviceSteps,
                                   Steps(CommonStartSteps.begin() + 2, CommonStartSteps.end()), ClientViewportSteps});
    EXPECT_EQ(Recorder.Only(AllKnown()), Expected);
    EXPECT_EQ(Fatal.FatalCount, 0);

    ASSERT_NE(Engine->Client, nullptr);
    EXPECT_TRUE(Engine->Client->IsA(UEngineTestClient::StaticClass()));
    EXPECT_EQ(Engine->Client->Engine, Engine);
    ASSERT_EQ(Engine->Client->Viewports.Num(), 1);
    UViewport* Viewport = Engine->Client->Viewports[0];
    EXPECT_EQ(Viewport->GetOuter(), Engine->Client);
    ASSERT_NE(Engine->Client->InteractionMaster, nullptr);
    EXPECT_EQ(Viewport->InteractionMaster, Engine->Client->InteractionMaster);
    EXPECT_EQ(Engine->Client->InteractionMaster->Client, Engine->Client);
    // The console is the master's first global interaction and the viewport's first.
    UInteractionMaster* Master = Engine->Client->InteractionMaster;
    ASSERT_NE(Cast<UConsole>(Master->Console), nullptr);
    ASSERT_EQ(Master->SharedInteractions.Num(), 1);
    EXPECT_EQ(Master->SharedInteractions[0], Master->Console);
    EXPECT_EQ(Viewport->FirstInteraction, Master->Console);
    EXPECT_EQ(static_cast<UConsole*>(Master->Console)->OwningMaster, Master);
    // The input class has its configuration before any input exists.
    EXPECT_NE(FindNamedProperty(UInput::StaticClass(), u"Aliases"), nullptr);
    EXPECT_NE(FindNamedProperty(UInput::StaticClass(), u"IK_Space"), nullptr);
    EXPECT_EQ(Engine->PersistentData->Profile->Engine, Engine);
    ASSERT_NE(Engine->RenderDevice, nullptr);
    EXPECT_TRUE(Engine->RenderDevice->IsA(UEngineTestRenderDevice::StaticClass()));
    // No audio package exists: the client runs silent.
    EXPECT_EQ(Engine->Audio, nullptr);
    EXPECT_TRUE(Log.Contains(u"No audio subsystem available"));
}

TEST_F(EngineTest, SoundCanBeSwitchedOff)
{
    ASSERT_NE(StartEngine(u"-nosound"), nullptr);
    EXPECT_EQ(Engine->Audio, nullptr);
    EXPECT_FALSE(Log.Contains(u"No audio subsystem available"));
}

TEST_F(EngineTest, ShutDownAndTearDownReleaseInOrder)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    FStepRecorder Recorder;
    UGameEngine* Started = Engine;
    Started->ShutDown();
    EXPECT_EQ(Recorder.Only(AllKnown()), ShutDownSteps);
    EXPECT_EQ(GEngine, nullptr);
    EXPECT_EQ(GNetDriver, nullptr);
    EXPECT_EQ(Started->GamerProfileDevice, nullptr);
    EXPECT_EQ(Started->SaveGameDevice, nullptr);
    // The process-wide state stays until the engine object goes.
    EXPECT_NE(GGameEventHub, nullptr);

    Recorder.Clear();
    Engine = nullptr;
    delete Started;
    EXPECT_EQ(Recorder.Only(AllKnown()), TearDownSteps);
    EXPECT_EQ(GGameEventHub, nullptr);
    EXPECT_EQ(GTempObjects, nullptr);
    EXPECT_TRUE(FTravelURL::Defaults().Protocol.IsEmpty());
    EXPECT_EQ(GEngineMemoryStack.GetTopChunk(), nullptr);
}

TEST_F(EngineTest, ShutDownWithoutStartUpTouchesNothingAbsent)
{
    UGameEngine* Idle = MakeEngine();
    ASSERT_NE(Idle, nullptr);
    Idle->ShutDown();
    delete Idle;

    // A second engine's tear-down leaves the running engine's state alone.
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    UGameEngine* Other = MakeEngine();
    Other->ShutDown();
    delete Other;
    EXPECT_NE(GGameEventHub, nullptr);
    EXPECT_NE(GTempObjects, nullptr);
    EXPECT_EQ(Fatal.FatalCount, 0);
}

TEST_F(EngineTest, TheWholeObjectSystemGoesDownWithTheEngineInIt)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    Engine->ShutDown();
    Engine = nullptr;
    // The engine and everything it made are destroyed together.
    ShutdownObjectSystem();
    EXPECT_EQ(GGameEventHub, nullptr);
    EXPECT_EQ(GTempObjects, nullptr);
    EXPECT_EQ(GEngine, nullptr);
    InitObjectSystem(u"");
}

TEST_F(EngineTest, TheStartTextComesFromTheCommandLine)
{
    FTravelURL::StaticInit();
    struct FCase
    {
        const char16_t* CommandLine;
        const char16_t* Start;
    };
    const FCase Cases[] = {
        {u"", u"Entry_vs.mgx"},
        {u"Depot?Listen", u"Depot?Listen"},
        {u"SERVER Depot?Game=1?Listen -log", u"Depot?Game=1?Listen"},
        {u"server -log", u"Entry_vs.mgx"},
        {u"SERVER", u"Entry_vs.mgx"},
        {u"SERVER PLATFORM=PC Harbour", u"Harbour"},
        {u"PLATFORM=PC Harbour", u"Harbour"},
        {u"SERVER PLATFORM=PC", u"Entry_vs.mgx"},
        {u"DOEXEC=commands.txt Depot", u"Entry_vs.mgx"},
        {u"-SERVER Depot", u"Entry_vs.mgx"},
        {u"\"Quoted Map\" more", u"Quoted Map"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Str(UGameEngine::ReadStartURLText(Case.CommandLine)), Case.Start)
            << std::string(Case.CommandLine, Case.CommandLine + std::char_traits<char16_t>::length(Case.CommandLine));
    EXPECT_EQ(Str(UGameEngine::ReadStartURLText(nullptr)), u"Entry_vs.mgx");
    // A later browse of the start URL does not look for "DOEXEC=".
    EXPECT_EQ(Str(UGameEngine::ReadStartURLText(u"DOEXEC=commands.txt Depot", true)), u"DOEXEC=commands.txt");
    FTravelURL::StaticExit();
}

TEST_F(EngineTest, AHostURLOnADedicatedServerLoadsNothingAndFallsBackToTheLocalMap)
{
    FStepRecorder Recorder;
    // Each map load that finds no map reports it once.
    auto MapLoads = [this]
    {
        return std::count_if(Log.Lines.begin(), Log.Lines.end(),
                             [](const std::u16string& Line)
                             { return Line.find(u"Cannot load map") != std::u16string::npos; });
    };
    ASSERT_NE(StartEngine(u"SERVER 10.0.0.5/Depot -SERVER"), nullptr);
    // The host browse loads nothing with an empty error; the local map is tried once.
    EXPECT_EQ(MapLoads(), 1);
    EXPECT_TRUE(Log.Contains(u"Cannot load map 'Entry_vs.mgx'"));

    // Every browse that loads posts "browse finished" on channel 1.
    const int32_t Queue = GGameEventHub->GetChannel(1)->Subscribe();
    FString Error;
    EXPECT_EQ(Engine->Browse(FTravelURL(nullptr, u"Depot", TRAVEL_Absolute), nullptr, Error), 0);
    EXPECT_FALSE(Error.IsEmpty());
    EXPECT_EQ(Engine->Browse(FTravelURL(nullptr, u"10.0.0.5/Depot", TRAVEL_Absolute), nullptr, Error), 0);
    EXPECT_TRUE(Error.IsEmpty());
    int32_t Code = 0;
    EventPayloadRef Payload;
    ASSERT_TRUE(GGameEventHub->GetChannel(1)->Pop(Queue, Code, Payload));
    EXPECT_EQ(Code, GameEvent_BrowseFinished);
    EXPECT_FALSE(GGameEventHub->GetChannel(1)->Pop(Queue, Code, Payload));

    // BrowseStartURL browses the same start text again.
    Log.Lines.clear();
    LoadPhase = 0;
    Engine->BrowseStartURL();
    EXPECT_EQ(LoadPhase, 1);
    EXPECT_EQ(MapLoads(), 1);
}

TEST_F(EngineTest, AHostURLOnAClientJoinsTheServerAndPlaysTheLocalMapMeanwhile)
{
    FStepRecorder Recorder;
    ASSERT_NE(StartEngine(u"10.0.0.5:7000/Harbour?Name=Bob -LOG"), nullptr);
    // The start URL goes to the network services as a join (the server
    // names the map); nothing is loaded from it, and the local map is.
    EXPECT_EQ(Recorder.Count(u"Network.JoinServer"), 1);
    EXPECT_TRUE(Log.Contains(u"Can't join '10.0.0.5:7000/Harbour?Name=Bob': the game's network is not available "
                             u"to join 10.0.0.5:7000?Name=Bob"));
    EXPECT_FALSE(Log.Contains(u"Cannot load map 'Harbour'"));
    EXPECT_TRUE(Log.Contains(u"Cannot load map 'Entry_vs.mgx'"));

    // The start URL is read once: browsing it again joins again.
    Engine->BrowseStartURL();
    EXPECT_EQ(Recorder.Count(u"Network.JoinServer"), 2);
}

TEST_F(EngineTest, TheEngineClassesAreRegisteredInTheEnginePackage)
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetEngineNativeRecords(Count);
    ASSERT_GT(Count, 0);
    UObject* EnginePackage = UObject::FindObjectByPath(UPackage::StaticClass(), nullptr, u"Engine", true);
    ASSERT_NE(EnginePackage, nullptr);
    for (int32_t I = 0; I < Count; ++I)
    {
        UClass* Class = Rows[I].Record();
        EXPECT_TRUE(Class->IsRegistered()) << I;
        EXPECT_EQ(Class->GetOuter(), EnginePackage) << I;
        // Every chain ends at Object.
        UClass* Top = Class;
        while (Top->GetSuperClass() && Top->GetSuperClass() != Top)
            Top = Top->GetSuperClass();
        EXPECT_EQ(Top, UObject::StaticClass()) << I;
    }
    EXPECT_TRUE(UEngine::StaticClass()->ClassBits & CLASS_Abstract);
    EXPECT_FALSE(UGameEngine::StaticClass()->ClassBits & CLASS_Abstract);
    EXPECT_TRUE(UGameEngine::StaticClass()->ClassBits & CLASS_Config);
    EXPECT_EQ(UGameEngine::StaticClass()->GetSuperClass(), UEngine::StaticClass());
    EXPECT_EQ(UEngine::StaticClass()->GetSuperClass(), USubsystem::StaticClass());
    EXPECT_EQ(UViewport::StaticClass()->WithinClass, UClient::StaticClass());
    EXPECT_EQ(Str(FString(UInput::StaticClass()->ConfigName.GetText())), u"PC_input");
    EXPECT_EQ(ALevelInfo::StaticClass()->GetSuperClass(), AZoneInfo::StaticClass());
    EXPECT_EQ(AZoneInfo::StaticClass()->GetSuperClass(), AInfo::StaticClass());
    EXPECT_EQ(AInfo::StaticClass()->GetSuperClass(), AActor::StaticClass());
    EXPECT_EQ(UServerCommandlet::StaticClass()->GetSuperClass(), UCommandlet::StaticClass());

    // An abstract engine cannot be made; the game engine can.
    EXPECT_EQ(UObject::MakeObject(UEngine::StaticClass(), GetTransientPackage(), FName(), 0), nullptr);
    UGameEngine* Made = MakeEngine();
    ASSERT_NE(Made, nullptr);
    EXPECT_TRUE(Made->HasAnyFlags(OF_Transient));
    EXPECT_EQ(Made->StartupState, StartupState_Done);
    EXPECT_EQ(Made->bRenderHooks, 1);
    EXPECT_EQ(Made->bStartupDone, 1);
    ASSERT_NE(Made->FrameTasks, nullptr);
    EXPECT_EQ(Made->FrameTasks->Lists[0].Num(), 1);
    EXPECT_EQ(Made->FrameTasks->Lists[1].Num(), 1);
    EXPECT_EQ(Made->FrameTasks->Lists[2].Num(), 0);
    EXPECT_EQ(std::u16string(Made->FrameTasks->Lists[0][0].Label), u"ACTORS_TICK");
    EXPECT_EQ(std::u16string(Made->FrameTasks->Lists[1][0].Label), u"RENDER");
    delete Made;
}
