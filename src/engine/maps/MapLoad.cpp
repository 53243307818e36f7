// Map loading: a travel URL becomes the running level.
//
// The new map is checked before anything of the running level is touched: the
// file must exist, its package must open and hold a level "MyLevel" whose
// stored form holds together and which has a level info. Only then is the
// old level unloaded; a map that fails any check is reported ("Cannot load
// map '<name>': <why>") and the running level goes on.

#include "engine/maps/MapLoading.h"

#include "core/EngineError.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelSerialize.h"
#include "engine/maps/MapRegistry.h"
#include "engine/maps/MapServices.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Text.h"

namespace
{

const FName MyLevelName(u"MyLevel");

// The map's package name: the file name without folders and extension.
FString PackageNameOfMap(const FString& Map)
{
    int32_t Start = 0;
    for (int32_t Index = 0; Index < Map.Len(); ++Index)
        if (Map[Index] == u'/' || Map[Index] == u'\\' || Map[Index] == u':')
            Start = Index + 1;
    int32_t End = Map.Len();
    for (int32_t Index = Start; Index < Map.Len(); ++Index)
        if (Map[Index] == u'.')
        {
            End = Index;
            break;
        }
    return Map.Substring(Start, End - Start);
}

// The level "MyLevel" of the package when it is in memory already.
ULevel* LevelInMemory(const FString& PackageName)
{
    UObject* Package = UObject::FindObjectByPath(UPackage::StaticClass(), nullptr, *PackageName, true);
    if (!Package)
        return nullptr;
    return Cast<ULevel>(UObject::FindObjectByName(ULevel::StaticClass(), Package, FName(), FName(), MyLevelName, true));
}

// The file exists, its package opens and it exports a level "MyLevel".
bool VerifyMapFile(const FString& Map, const FString& PackageName, FString& Error)
{
    try
    {
        UObject* Found = UObject::LoadObjectFromPackage(ULevel::StaticClass(), nullptr, FName(*PackageName), FName(),
                                                        MyLevelName, *Map, LOAD_Verify | LOAD_Throw | LOAD_Quiet);
        if (!Found)
            Error = u"the package holds no level";
    }
    catch (const FEngineError& Failure)
    {
        Error = Failure.Text();
    }
    return Error.IsEmpty();
}

// Every object inside the package (the package too) leaves memory at the
// next collection; a loader of the package is detached first.
void CondemnPackage(UObject* Package)
{
    if (!Package)
        return;
    DetachLoaders(Package, 0, 1);
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Package || UObject::IsInside(*It, Package))
            It->ObjectFlags &= ~OF_Rooted;
}

int32_t UnloadedPackageCount = 0;

// A package whose objects outlived the collection is renamed out of the way,
// so that the next load of the same map reads its file again.
void RetirePackage(UObject* Package)
{
    if (!Package || !UObject::IsValidObject(Package))
        return;
    const FString NewName = FString::FromFormat(u"%s_Unloaded%i", Package->GetName(), ++UnloadedPackageCount);
    Package->Rename(FName(*NewName));
}

void Collect(ULevel* Keep)
{
    if (Keep)
        Keep->ObjectFlags |= OF_Rooted;
    if (!GarbageCollectionDisabled)
        CollectUnreachableObjects(0);
    if (Keep)
        Keep->ObjectFlags &= ~OF_Rooted;
}

// Takes the running level out of memory (the entry level stays).
void UnloadCurrentLevel(UGameEngine& Engine, ULevel* Keep)
{
    ULevel* Old = Engine.CurrentLevel;
    if (!Old)
        return;
    Old->CleanupDestroyedActors(1);
    if (Engine.EntryLevel && Engine.EntryLevel != Old)
        Engine.EntryLevel->CleanupDestroyedActors(1);
    Engine.CurrentLevel = nullptr;
    if (Old == Engine.EntryLevel)
        return;
    // The viewports' HUD actors go with their level; holding on to one would
    // keep it alive past its level and stop the next level from getting its own.
    if (Engine.Client)
        for (UViewport* Viewport : Engine.Client->Viewports)
            if (Viewport && Viewport->HudActor && Viewport->HudActor->OwningLevel == Old)
                Viewport->HudActor = nullptr;
    UObject* Package = Old->GetOuter();
    const FName PackageName = Package ? Package->GetFName() : FName();
    CondemnPackage(Package);
    Collect(Keep);
    if (!PackageName.IsNone())
        if (UObject* Survivor = UObject::FindObjectByPath(UPackage::StaticClass(), nullptr,
                                                          PackageName.ToString().CharsOrEmpty(), true))
            if (!Keep || Keep->GetOuter() != Survivor)
                RetirePackage(Survivor);
}

// Loads the level of the map; null with Error set when the level or its
// stored form cannot be used.
ULevel* LoadLevelObject(const FString& Map, const FString& PackageName, FString& Error)
{
    ULevel* Level = nullptr;
    try
    {
        Level = Cast<ULevel>(UObject::LoadObjectFromPackage(ULevel::StaticClass(), nullptr, FName(*PackageName),
                                                            FName(), MyLevelName, *Map, LOAD_Throw | LOAD_Quiet));
    }
    catch (const FEngineError& Failure)
    {
        Error = Failure.Text();
        return nullptr;
    }
    if (!Level)
        Error = u"the package holds no level";
    else if (!Level->LoadError.IsEmpty())
        Error = FString(u"its level is damaged: ") + Level->LoadError;
    else if (Level->ObjectFlags & OF_DataPending)
        Error = u"its level could not be read";
    else if (!Level->GetLevelInfoActor())
        Error = u"its level has no level info";
    return Error.IsEmpty() ? Level : nullptr;
}

void ReportFailure(const FTravelURL& URL, const FString& Error)
{
    FLogOutput::WriteFormatted(GLogOutput, u"Cannot load map '%s': %s", *URL.Map, *Error);
}

} // namespace

bool IsEntryMapName(const FString& Map)
{
    return PackageNameOfMap(Map).MatchesTextNoCase(u"entry_vs");
}

bool IsMenuMapName(const FString& Map)
{
    return PackageNameOfMap(Map).MatchesTextNoCase(u"Menu_VS");
}

ULevel* LoadMapForEngine(UGameEngine& Engine, const FTravelURL& URL, const FTravelInfo* TravelInfo, FString& Error)
{
    Error = FString();
    const int64_t Start = plat::ReadPerformanceCounter();
    if (URL.Map.IsEmpty())
        Error = u"no map is named";
    else if (!URL.Host.IsEmpty() && !IsBareMapName(URL.Map))
        Error = u"a map named by another machine must be a bare name";
    if (!Error.IsEmpty())
    {
        ReportFailure(URL, Error);
        return nullptr;
    }
    EnsureStoredActorProperties();
    const FString PackageName = PackageNameOfMap(URL.Map);
    if (IsMenuMapName(URL.Map))
        LoadPackagesForMenuMap();

    // The checks, before the running level is touched.
    ULevel* Loaded = LevelInMemory(PackageName);
    const bool Reuse = Loaded && Loaded == Engine.EntryLevel;
    const bool SameAsCurrent = Loaded && Loaded == Engine.CurrentLevel && !Reuse;
    if (!Reuse && !VerifyMapFile(URL.Map, PackageName, Error))
    {
        ReportFailure(URL, Error);
        return nullptr;
    }

    Engine.bLoadingMap = 1;
    Engine.bRenderHooks = 0;
    Engine.bStartupDone = 0;
    Engine.StartupState = 0;
    GamePhaseCode = 4;
    const bool Entry = IsEntryMapName(URL.Map);
    const bool LobbyPump = GEngineServices.Online && GEngineServices.Online->HasLobbySession();
    if (LobbyPump)
        GEngineServices.Online->StartLobbyPump();
    if (Engine.CurrentLevel && GEngineServices.Physics)
    {
        // The physics of the running level comes to rest before it is unloaded.
        GEngineServices.Physics->StartSimulationStep(0.0033);
        GEngineServices.Physics->WaitForSimulationStep();
    }
    FOnlineServices* Online = Entry ? nullptr : GEngineServices.Online;
    if (Online)
        Online->BeginMapLoad(*URL.Map);
    if (!Entry)
        Engine.ShowLoadingScreen();
    // The thinking thread stays out of the levels until the new one is up.
    FAIServices* AI = GEngineServices.AI;
    if (AI)
        AI->LockThinking();
    if (FMenuServices* Menu = GEngineServices.Menu; Menu && Menu->IsActive())
        Menu->ResetForMap(Entry ? 1 : 0);
    auto EndLoad = [&]()
    {
        if (AI)
            AI->UnlockThinking();
        if (LobbyPump)
            GEngineServices.Online->StopLobbyPump();
        if (Online)
            Online->EndMapLoad();
        Engine.bLoadingMap = 0;
    };
    const int32_t OldSlot = Engine.CurrentLevel && Engine.CurrentLevel->GetLevelInfoActor()
                                ? Engine.CurrentLevel->GetLevelInfoActor()->SaveSlotIndex
                                : 0;
    if (Engine.Audio)
        Engine.Audio->StopForMapChange();

    ULevel* Level = Reuse ? Loaded : nullptr;
    if (!Level && !SameAsCurrent)
    {
        // A different map loads beside the running level and replaces it only when sound.
        Level = LoadLevelObject(URL.Map, PackageName, Error);
        if (!Level)
        {
            if (UObject* Package = UObject::FindObjectByPath(UPackage::StaticClass(), nullptr, *PackageName, true))
            {
                CondemnPackage(Package);
                Collect(nullptr);
                RetirePackage(UObject::FindObjectByPath(UPackage::StaticClass(), nullptr, *PackageName, true));
            }
            EndLoad();
            ReportFailure(URL, Error);
            return nullptr;
        }
    }
    if (URL.HasOption(u"push") && Engine.CurrentLevel)
        SaveLevelPackage(Engine, *Engine.CurrentLevel, PushedLevelFileName(SaveFolder(), OldSlot), Error);
    Error = FString();
    UnloadCurrentLevel(Engine, Level);
    if (!Level)
    {
        Level = LoadLevelObject(URL.Map, PackageName, Error);
        if (!Level)
        {
            EndLoad();
            ReportFailure(URL, Error);
            return nullptr;
        }
    }

    BringUpLevel(Engine, *Level, URL, TravelInfo, OldSlot);
    if (AI)
        AI->SetThinkingLevel(Level->GetLevelInfoActor());
    if (GEngineServices.Physics)
        GEngineServices.Physics->SetSimulationLevel(Entry ? nullptr : Level);
    EndLoad();

    int32_t ActorCount = 0;
    for (AActor* Actor : Level->Actors.Lists[ActorList_All].Actors)
        if (Actor)
            ++ActorCount;
    const double Milliseconds =
        double(plat::ReadPerformanceCounter() - Start) * 1000.0 / double(plat::PerformanceFrequency);
    FLogOutput::WriteFormatted(GLogOutput, u"Map loaded: %s (%i actors) in %i ms", *PackageName, ActorCount,
                               int32_t(Milliseconds + 0.5));
    return Level;
}
