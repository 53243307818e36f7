// UEngine: the abstract engine's start-up, shut-down and tear-down, its input
// entries and the start of audio.

#include "engine/Engine.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/MemoryCache.h"
#include "core/MemoryStack.h"
#include "core/Random.h"
#include "core/SerializeTypes.h"
#include "core/SettingsStore.h"
#include "core/TaggedNew.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/GameEventHub.h"
#include "engine/GamerProfileDevice.h"
#include "object/objects/Class.h"
#include "object/objects/ClassLinking.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/Clock.h"

// Brings up the state the whole process shares, takes it down again, and offers default behaviour
// for the engine's virtual operations. StartUp publishes the engine in GEngine and marks it as
// owner of that state; ShutDown stops audio and the worker threads, and TearDown then releases
// what the owner holds. Input goes to the interaction master first, then the menu, then the
// viewport's key bindings, until one of them consumes it. The audio device is created separately
// by StartAudio, and the engine runs without one if that fails.
MG_IMPLEMENT_CLASS(UEngine)

namespace
{

// The FNV-1 offset basis the random generator's hash starts from.
constexpr uint32_t RandomHashStart = 2166136261u;

// The physics system's start-up record: memory, then three tuning values.
constexpr int32_t PhysicsMemoryBytes = 52428800;

} // namespace

UEngine::~UEngine()
{
    TearDownOnceInDestructor();
}

// Passes the engine's object references to the serializer by address, so it can both visit and
// replace them. The casts rely on the UObject base lying at the start of each pointed-to class. A
// new object member that must stay reachable belongs in this list.
void UEngine::SerializeContents(FSerializer& Ar)
{
    USubsystem::SerializeContents(Ar);
    UObject** References[] = {
        reinterpret_cast<UObject**>(&CollisionPrimitive),
        reinterpret_cast<UObject**>(&Client),
        reinterpret_cast<UObject**>(&Audio),
        reinterpret_cast<UObject**>(&RenderDevice),
        reinterpret_cast<UObject**>(&SpareDevice),
        // The two devices below have no other owner: keep them reachable.
        reinterpret_cast<UObject**>(&SaveGameDevice),
        reinterpret_cast<UObject**>(&GamerProfileDevice),
    };
    for (UObject** Reference : References)
        Ar.TransferObjectRef(*Reference);
}

void UEngine::StartUp()
{
    GEngine = this;
    // TearDown releases the shared state only while this flag is set.
    bOwnsProcessState = true;
    AddToGlobalObjectList(this);

    if (!GGameEventHub)
        GGameEventHub = NewTagged<GameEventHub>(u"new");

    bool SpawnOnCollision = false;
    // The global keeps its present value when there is no store or the setting cannot be read.
    if (GSettingsStore && GSettingsStore->ReadBool(u"Engine.Engine", u"OptionUseSpawnOnCollision", SpawnOnCollision))
        GOptionUseSpawnOnCollision = SpawnOnCollision ? 1 : 0;

    FTravelURL::StaticInit();
    GEngineMemoryStack.Init(EngineMemoryStackChunkSize);

    // Seeding the step from the cycle counter makes random sequences differ between runs, although
    // the value starts from a constant.
    GRandomStep = uint32_t(plat::ReadCycleCounter());
    GRandomValue = RandomHashStart;

    CollisionPrimitive =
        static_cast<UPrimitive*>(UObject::MakeObject(UPrimitive::StaticClass(), GetTransientPackage(), FName(), 0));
    if (CollisionPrimitive)
    {
        AddToGlobalObjectList(CollisionPrimitive);
        CollisionPrimitive->BoundingBox = FBox(GCollisionBoxMin, GCollisionBoxMax);
        CollisionPrimitive->BoundingSphere = FSphere();
    }

    // An existing holder is kept and shared; TearDown deletes it and clears the pointer.
    if (!GTempObjects)
    {
        GTempObjects = static_cast<UGlobalTempObjects*>(
            UObject::MakeObject(UGlobalTempObjects::StaticClass(), GetTransientPackage(), FName(), 0));
        if (GTempObjects)
            AddToGlobalObjectList(GTempObjects);
    }

    // Every natively registered class receives its script part.
    TArray<UClass*> NativeClasses;
    // The classes are gathered before any load starts, so that loading cannot disturb the
    // iterator. A class that already has a linker is skipped.
    for (FClassIterator It; It; ++It)
        if (!It->GetLinker())
            NativeClasses.AddItem(*It);
    // The pointers were collected before the loads began, so each one is checked again just before
    // use.
    for (UClass* Class : NativeClasses)
        if (UObject::IsValidObject(Class))
            UObject::LoadObjectFromPackage(UClass::StaticClass(), Class->GetOuter(), FName(), FName(),
                                           Class->GetFName(), nullptr, LOAD_Quiet | 0x2);
    LinkAutoRegisteredClasses();

    // Class membership below Actor is tested by prime keys from here on.
    UClass::SetPrimeKeyRootClass(AActor::StaticClass());
    // The root class has to be set first, and both steps follow the loading and linking so that
    // they work on the resulting set of classes.
    UClass::AssignPrimeKeys();
    UClass::PropagateObjectVtables();

    if (GEngineServices.Physics)
        GEngineServices.Physics->StartSystem(PhysicsMemoryBytes, 10.0f, 0.1f, 100.0f);
}

// Stops what is running but leaves the shared state in place. Physics only loses its simulation
// thread here; its system is shut down in TearDown.
void UEngine::ShutDown()
{
    if (Audio)
    {
        UAudioSubsystem* Dying = Audio;
        // The member is cleared before the subsystem shuts down, so code reaching audio through
        // the engine meanwhile finds null rather than a dying object.
        Audio = nullptr;
        Dying->Shutdown();
        delete Dying;
    }
    if (GEngineServices.AI)
        GEngineServices.AI->StopThinkingThread();
    if (GEngineServices.Physics)
        GEngineServices.Physics->StopSimulationThread();
    if (GEngine == this)
        GEngine = nullptr;
}

void UEngine::TearDown()
{
    if (bOwnsProcessState)
    {
        // Clearing the flag first makes a second call skip this block, so the shared state is
        // released once per StartUp.
        bOwnsProcessState = false;
        if (GEngineServices.Physics)
            GEngineServices.Physics->ShutdownSystem();
        RemoveFromGlobalObjectList(this);
        FTravelURL::StaticExit();
        GEngineMemoryStack.ReleaseAll();
        GMemoryCache.Exit();
        if (UGlobalTempObjects* Holder = GTempObjects)
        {
            GTempObjects = nullptr;
            delete Holder;
        }
        if (GameEventHub* Hub = GGameEventHub)
        {
            GGameEventHub = nullptr;
            DeleteTagged(Hub);
        }
    }
    // Covers an engine torn down without ShutDown; the comparison leaves the pointer alone when
    // another engine has since taken it.
    if (GEngine == this)
        GEngine = nullptr;
    USubsystem::TearDown();
}

// ---------------------------------------------------------------------------
// Virtual operations of the abstract engine.

void UEngine::AdvanceFrame(float)
{
}

ULevel* UEngine::GetLevel()
{
    return nullptr;
}

void UEngine::BrowseStartURL()
{
}

void UEngine::TravelFailed()
{
}

void UEngine::Flush(int32_t Value)
{
    // The cache is dropped even when there is no client; Value only matters to the client.
    GMemoryCache.DropItems(0, 0);
    if (Client)
        Client->Flush(Value);
}

void UEngine::ClientHookA()
{
    if (Client)
        Client->HookA();
}

void UEngine::ClientHookB()
{
    if (Client)
        Client->HookB();
}

// Returns 1 when the interaction master or, failing that, the menu consumes the typed character.
// Before the main loop runs, input is ignored and the answer is 0.
int32_t UEngine::KeyEvent(UViewport*, int32_t Key, int32_t Character)
{
    if (!IsMainLoopRunning())
        return 0;
    UInteractionMaster* Master = Client ? Client->InteractionMaster : nullptr;
    if (Master && Master->DispatchKeyType(Key, Character))
        return 1;
    return GEngineServices.Menu && GEngineServices.Menu->HandleKeyType(Key, Character) ? 1 : 0;
}

int32_t UEngine::InputEvent(UViewport* Viewport, int32_t Context, int32_t Key, int32_t Action, float Delta)
{
    constexpr int32_t ActionRelease = 3;
    if (!IsMainLoopRunning())
        return 0;
    UInput* Input = Viewport ? Viewport->Input : nullptr;
    UInteractionMaster* Master = Client ? Client->InteractionMaster : nullptr;
    // Read before the dispatch, so a handler that changes the flag does not affect how its own
    // event is treated.
    const bool KeepState = Master && Master->bKeepKeyStateOnConsume;
    if (Master && Master->DispatchKeyEvent(Key, Action, Delta))
    {
        // A consumed release still reaches the key state; otherwise a key pressed before the
        // master began consuming events would stay down.
        if (Input && (Action == ActionRelease || KeepState))
            Input->UpdateKeyState(Key, Action, Delta);
        return 1;
    }
    // The menu sees releases too but cannot stop them: with Action 3 the second test fails even if
    // the menu handled the event, and control goes on to the key state and bindings.
    if (GEngineServices.Menu && GEngineServices.Menu->HandleInputEvent(Viewport, Context, Key, Action, Delta) &&
        Action != ActionRelease)
    {
        if (Input && KeepState)
            Input->UpdateKeyState(Key, Action, Delta);
        return 1;
    }
    // Bindings run only when the key state accepts the change. GLogOutput is dereferenced here, so
    // it must be set before input arrives.
    if (Input && Input->UpdateKeyState(Key, Action, Delta))
        return Input->RunBindings(*GLogOutput, Key, Action, Delta) ? 1 : 0;
    return 0;
}

void UEngine::UpdateCamera(UViewport*)
{
}

void UEngine::Draw(UViewport*, int32_t, int32_t, int32_t)
{
}

void UEngine::MouseButtonHook(UViewport*, uint32_t, int32_t, int32_t)
{
}

void UEngine::SetMousePosition(UViewport*, float, float)
{
}

void UEngine::ReservedHook16(int32_t, int32_t)
{
}

void UEngine::ReservedHook17(int32_t, int32_t, int32_t)
{
}

void UEngine::ReservedHook18(int32_t, int32_t, int32_t)
{
}

void UEngine::SetClientTravel(UViewport*, const char16_t*, int32_t, int32_t)
{
}

int32_t UEngine::ChallengeResponse(int32_t)
{
    return 0;
}

void UEngine::SetProgress(const char16_t*, const char16_t*, float)
{
}

void UEngine::ReservedHook22()
{
}

void UEngine::ReservedHook23()
{
}

void UEngine::ReservedHook24()
{
}

int32_t UEngine::ReservedHook25()
{
    return 0;
}

// Answers 1, unlike the other integer hooks here, which answer 0.
int32_t UEngine::ReservedHook26(int32_t)
{
    return 1;
}

void UEngine::ReservedHook27(int32_t, int32_t)
{
}

int32_t UEngine::ReservedHook28(int32_t)
{
    return 0;
}

int32_t UEngine::ReservedHook29(int32_t)
{
    return 0;
}

int32_t UEngine::ReservedHook30(int32_t)
{
    return 0;
}

int32_t UEngine::ReservedHook31(int32_t, int32_t)
{
    return 0;
}

void UEngine::ReservedHook32()
{
}

void UEngine::ApplyProfileAudio()
{
}

// ---------------------------------------------------------------------------
// Audio.

void UEngine::StartAudio()
{
    // Sound needs the engine flag, a client process and no launch option against it; otherwise
    // Audio is left as it was.
    if (!(EngineFlags & EngineFlag_UseSound) || !IsClientProcess() || GetLaunchOptions().NoSound)
        return;
    UClass* AudioClass = LoadEngineServiceClass(UAudioSubsystem::StaticClass(), u"RivoAudio", u"RivoAudioSubsystem");
    if (!AudioClass)
    {
        FLogOutput::WriteLine(GLogOutput, u"No audio subsystem available: the game runs silent");
        return;
    }
    Audio = static_cast<UAudioSubsystem*>(UObject::MakeObject(AudioClass, GetTransientPackage(), FName(), 0));
    // Audio is already assigned while Init runs, so Init can reach it through the engine. A failed
    // subsystem is detached before it is deleted, and Shutdown is not called on it.
    if (Audio && !Audio->Init(this))
    {
        FLogOutput::WriteLine(GLogOutput, u"The audio subsystem failed to start: the game runs silent");
        UAudioSubsystem* Failed = Audio;
        Audio = nullptr;
        delete Failed;
    }
}
