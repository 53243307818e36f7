// The menu map list and the demo mode.

#include "menus/glue/MenuMapList.h"

#include "Live/VersusMenuFlow.h"
#include "engine/maps/MapRegistry.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/ProgressFile.h"
#include "menus/glue/MenuVariables.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
FMenuMapRegistry* GRegistry = nullptr;

// A ListOfMaps entry split at its first '#': the name, and whether the flag
// after it allows the map (no '#' reads as the flag "NO").
struct FDemoEntry
{
    FString Name;
    bool Allowed = false;
};

FDemoEntry SplitDemoEntry(const FString& Entry)
{
    FDemoEntry Out;
    const int32_t Hash = Entry.FindText(u"#");
    if (Hash < 0)
    {
        Out.Name = Entry;
        return Out;
    }
    Out.Name = Entry.Prefix(Hash);
    Out.Allowed = !Entry.Substring(Hash + 1, Entry.Len() - Hash - 1).MatchesTextNoCase(u"NO");
    return Out;
}

const TArray<FString>* DemoMaps()
{
    return GSystem ? &GSystem->ListOfMaps : nullptr;
}

FMenuMapDescription* FindByName(const FMenuMapRegistry* Registry, const FString& Name)
{
    if (!Registry)
        return nullptr;
    for (FMenuMapDescription* Map : Registry->Maps)
        if (Map && Map->MapName.MatchesNoCase(Name))
            return Map;
    return nullptr;
}

// The menus' reading of the game's map registry. Its entries are kept
// from call to call (only their contents follow the registry), so a
// description a caller holds stays valid while the map count stays.
struct FEngineMapView
{
    FMenuMapRegistry Registry;
    std::vector<std::unique_ptr<FMenuMapDescription>> Entries;
};

FEngineMapView& EngineMapView()
{
    static FEngineMapView View;
    return View;
}

// The menus name a versus map by its base name and add "_VS" themselves
// when they host it; a description may carry the package's full name.
FString MapBaseName(const FString& Name)
{
    if (Name.Len() > 3 && Name.Suffix(3).MatchesTextNoCase(u"_VS"))
        return Name.Prefix(Name.Len() - 3);
    return Name;
}

void ReadEngineRegistry(FEngineMapView& View)
{
    FSortedObjectRegistry& Source = GetSortedObjectRegistry();
    const TArray<UMapDescription*>& Maps = Source.GetMaps();
    if (int32_t(View.Entries.size()) != Maps.Num())
    {
        View.Entries.resize(size_t(Maps.Num()));
        View.Registry.Maps.Empty();
        for (std::unique_ptr<FMenuMapDescription>& Entry : View.Entries)
        {
            if (!Entry)
                Entry = std::make_unique<FMenuMapDescription>();
            View.Registry.Maps.AddItem(Entry.get());
        }
    }
    for (int32_t I = 0; I < Maps.Num(); ++I)
    {
        FMenuMapDescription& Entry = *View.Entries[size_t(I)];
        const UMapDescription* Map = Maps[I];
        // The stable 32-bit map number names the map in lobby and session
        // records; a number past the signed range reads as no key.
        Entry.Key = Map && Map->MapId <= uint32_t(INT32_MAX) ? int32_t(Map->MapId) : -1;
        Entry.DisplayName = Map ? Map->TitleText : nullptr;
        Entry.UnlockLevel = Map ? Map->UnlockLevel : 0;
        Entry.MapName = Map ? MapBaseName(Map->MapName) : FString();
    }
    View.Registry.LevelOverride = Source.UnlockLevelOverride;
    AEvolutionManager* Manager =
        Source.HasEvolutionManager() ? Cast<AEvolutionManager>(Source.GetEvolutionManager()) : nullptr;
    const FProgressRecord* Record = Manager ? Manager->GetRecord() : nullptr;
    View.Registry.HasProgressSource = Manager != nullptr;
    View.Registry.HasProgressRecord = Record != nullptr;
    View.Registry.ProgressLevel = Record ? Record->EvolutionLevel : 0;
}
} // namespace

FMenuMapRegistry* GetMenuMapRegistry()
{
    if (GRegistry)
        return GRegistry;
    FEngineMapView& View = EngineMapView();
    ReadEngineRegistry(View);
    return &View.Registry;
}

void SetMenuMapRegistry(FMenuMapRegistry* Registry)
{
    GRegistry = Registry;
}

int32_t IsMenuDemoMode()
{
    return GSystem && GSystem->ListOfServers.Num() > 0 && GSystem->ListOfServers[0].MatchesTextNoCase(u"DEMO_E3") ? 1
                                                                                                                  : 0;
}

int32_t GetMenuMapCount(const FMenuMapRegistry* Registry)
{
    if (IsMenuDemoMode())
        return DemoMaps() ? DemoMaps()->Num() : 0;
    return Registry ? Registry->Maps.Num() : 0;
}

FMenuMapDescription* GetMenuMap(int32_t Index, const FMenuMapRegistry* Registry)
{
    if (IsMenuDemoMode())
    {
        const TArray<FString>* Entries = DemoMaps();
        if (!Entries || Index < 0 || Index >= Entries->Num())
            return nullptr;
        return FindByName(Registry, SplitDemoEntry((*Entries)[Index]).Name);
    }
    if (!Registry || Index < 0 || Index >= Registry->Maps.Num())
        return nullptr;
    return Registry->Maps[Index];
}

FMenuMapDescription* FindMapDescription(const FMenuMapRegistry* Registry, int32_t Key)
{
    if (!Registry)
        return nullptr;
    for (FMenuMapDescription* Map : Registry->Maps)
        if (Map && Map->Key == Key)
            return Map;
    return nullptr;
}

int32_t MapListHasEntry(const FMenuMapRegistry* Registry, int32_t Key)
{
    return FindMapDescription(Registry, Key) ? 1 : 0;
}

FString GetMapNameByKey(const FMenuMapRegistry* Registry, int32_t Key)
{
    const FMenuMapDescription* Map = FindMapDescription(Registry, Key);
    return Map ? Map->MapName : FString();
}

FMenuMapDescription* FindMapEntry(const FMenuMapRegistry* Registry, const char16_t* Name)
{
    if (!Registry || !Name)
        return nullptr;
    const FString Full(Name);
    // A name longer than the suffix itself may stand for its map without it.
    FString Short;
    if (Full.Len() > 3 && Full.Suffix(3).MatchesTextNoCase(u"_VS"))
        Short = Full.Prefix(Full.Len() - 3);
    for (FMenuMapDescription* Map : Registry->Maps)
        if (Map && (Map->MapName.MatchesNoCase(Full) || (!Short.IsEmpty() && Map->MapName.MatchesNoCase(Short))))
            return Map;
    return nullptr;
}

int32_t IsMapAllowedInDemo(int32_t Key, const FMenuMapRegistry* Registry)
{
    const FMenuMapDescription* Map = FindMapDescription(Registry, Key);
    if (!Map)
        return 0;
    if (IsMenuDemoMode())
    {
        if (const TArray<FString>* Entries = DemoMaps())
            for (const FString& Entry : *Entries)
                if (const FDemoEntry Demo = SplitDemoEntry(Entry); Demo.Name.MatchesNoCase(Map->MapName))
                    return Demo.Allowed ? 1 : 0;
        return 0;
    }
    if (Registry->LevelOverride != -1)
        return Registry->LevelOverride >= Map->UnlockLevel ? 1 : 0;
    if (!Registry->HasProgressSource)
        return 1;
    const int32_t Level = Registry->HasProgressRecord ? int32_t(Registry->ProgressLevel) + 1 : 1;
    return Map->UnlockLevel < Level ? 1 : 0;
}

int32_t IsListValueAvailable(int32_t ListId, int32_t Value)
{
    switch (ListId)
    {
    case 1: return GetSessionMode() == 2 ? 1 : IsMapAllowedInDemo(Value, GetMenuMapRegistry());
    case 2:
    {
        const VersusMenuFlow* Flow = VersusMenuFlow::Get();
        return Flow && Value >= 0 && Value < int32_t(Flow->Servers.size()) ? 1 : 0;
    }
    // The team and challenge row tests belong to the team and progression
    // pages, not built yet: their rows stay available.
    default: return 1;
    }
}

int32_t GetSelectedMapKey()
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
        return -1;
    if (GetSessionMode() != 2)
        return Flow->SelectedMapKey;
    // A challenge session's map comes from the lobby's match list, which
    // this build's online layer does not fill: no map.
    return -1;
}

int32_t FindSelectedMapIndex()
{
    if (!VersusMenuFlow::Get())
        return -1;
    const FMenuMapRegistry* Registry = GetMenuMapRegistry();
    const int32_t Key = GetSelectedMapKey();
    const int32_t Count = GetMenuMapCount(Registry);
    for (int32_t I = 0; I < Count; ++I)
        if (const FMenuMapDescription* Map = GetMenuMap(I, Registry); Map && Map->Key == Key)
            return I;
    return -1;
}
