/*
 * Builds and takes down the surroundings of each particle test. SetUp puts a quiet log and an
 * empty settings store into the globals, registers the classes, starts the object system and then
 * resets the particle state; TearDown puts the globals back. Tests that need a level call
 * MakeLevel first, because SpawnEmitter, Tick and IsAlive work through the Level and Info pointers
 * it fills. Tests of the emitter model alone can do without it.
 */
#include "ParticleTestSupport.h"

#include "core/Names.h"
#include "core/Random.h"
#include "core/SettingsStore.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/InfoActors.h"
#include "engine/render/RenderResource.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "render_base/RenderBaseClasses.h"

void ParticleTest::SetUp()
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
    SavedLog = GLogOutput;
    SavedWarning = GWarningOutput;
    GLogOutput = &Log;
    GWarningOutput = &Log;
    Settings = new FIniSettingsStore();
    Settings->Startup(u"ParticleSystem.ini", u"ParticleUser.ini");
    Settings->ParseFileText(u"System", true, FString(u""));
    Settings->ParseFileText(u"User", true, FString(u""));
    Settings->ResolveFile(u"System", false)->NeverSave = 1;
    Settings->ResolveFile(u"User", false)->NeverSave = 1;
    SavedSettings = GSettingsStore;
    GSettingsStore = Settings;

    RegisterCorePackage();
    RegisterParticleClassesAlone();
    InitObjectSystem(u"");
    SetRenderCacheIdCounter(0);
    SetParticleServices(&Services);
    ResetParticleGlobals();
    GOptionUseSpawnOnCollision = 1;
    // Each test starts from the same generator state, so its draws don't depend on which tests ran
    // before it.
    GRandomValue = 0x811C9DC5u;
    GRandomStep = 0;
}

void ParticleTest::TearDown()
{
    SetParticleServices(nullptr);
    ResetParticleGlobals();
    ResetRenderBaseState();
    ShutdownObjectSystem();
    // The object system is shut down while the store is still in place, and the global is switched
    // back before the delete so that it doesn't point at freed memory.
    GSettingsStore = SavedSettings;
    delete Settings;
    Settings = nullptr;
    GLogOutput = SavedLog;
    GWarningOutput = SavedWarning;
}

void ParticleTest::MakeLevel(const FVector& ViewerLocation)
{
    UObject* Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"ParticleMap"), 0);
    Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(u"MyLevel"), 0));
    ASSERT_NE(Level, nullptr);
    Info =
        static_cast<ALevelInfo*>(Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Info, nullptr);
    Info->LevelFlags |= LevelInfoFlag_PlayBegun;
    Viewer = Level->SpawnActorOfClass(AActor::StaticClass(), FName(), ViewerLocation, FRotator());
    ASSERT_NE(Viewer, nullptr);
    Info->LocalPlayerController = Viewer;
    Level->TickParity = 1;
}

AEmitter* ParticleTest::SpawnEmitter(const FVector& Location)
{
    auto* Actor = static_cast<AEmitter*>(
        Level->SpawnActorOfClass(AEmitter::StaticClass(), FName(), Location, FRotator(), nullptr, 0, nullptr));
    if (Actor)
        Actor->msNetwork.Role = ROLE_Authority; // as the class's defaults give it
    return Actor;
}

void ParticleTest::Tick(float DeltaSeconds, int32_t TickType)
{
    // The clock advances by dilated time, but Level->Tick gets the raw delta: with a dilation of
    // 0.5, a tick of 0.2 s moves the clock by 0.1.
    Level->LevelTime += double(DeltaSeconds * Info->TimeDilation);
    Info->TimeSeconds = float(Level->LevelTime);
    Level->Tick(TickType, DeltaSeconds);
}

bool ParticleTest::IsAlive(AActor* Actor) const
{
    // Actor is dereferenced only once its address is found in the list, so a pointer to an actor
    // already removed gives false.
    for (AActor* A : Level->Actors[ActorList_All].Actors)
        if (A == Actor)
            return !Actor->IsBeingDeleted();
    return false;
}
