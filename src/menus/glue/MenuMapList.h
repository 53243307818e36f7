#pragma once
// The versus maps the menus offer: the map registry as the menus read it,
// the demo mode's fixed list ("MenuParams.ini": ListOfServers starting with
// "DEMO_E3" switches it on, ListOfMaps names the maps as "Name#Flag"), and
// the lookups that count, index, find and filter maps for the menus and the
// online layer.
//
// The maps come from the game's map registry (engine/maps/MapRegistry.h):
// a map's number is its key, its title text its display name, the
// registry's unlock override the level override, and the local player's
// progression manager the progression source with its record. A registry
// installed here (SetMenuMapRegistry) takes its place, for tools and tests.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

class UObject;

// One map of the registry, as the menus read it.
struct FMenuMapDescription
{
    int32_t Key = -1;               // names the map in lobby and session records
    UObject* DisplayName = nullptr; // a game string: text and voice
    int32_t UnlockLevel = 0;        // progression level needed
    int32_t PictureA = 0;
    int32_t PictureB = 0;
    FString MapName; // the versus map's package name
};

struct FMenuMapRegistry
{
    TArray<FMenuMapDescription*> Maps; // in registry order; not owned
    // The progression source: without one every map is unlocked; with one
    // and no record the player's level is 1.
    bool HasProgressSource = false;
    bool HasProgressRecord = false;
    uint8_t ProgressLevel = 0;
    int32_t LevelOverride = -1;
};

// The installed registry, else the menus' reading of the game's registry
// as it is now (never null).
FMenuMapRegistry* GetMenuMapRegistry();
void SetMenuMapRegistry(FMenuMapRegistry* Registry);

// Demo mode: the first ListOfServers entry is "DEMO_E3" (any case).
int32_t IsMenuDemoMode();
int32_t GetMenuMapCount(const FMenuMapRegistry* Registry);
// Demo mode: the registry map named by ListOfMaps entry Index; else the
// registry map at Index. Null outside the list or for a name no map has.
FMenuMapDescription* GetMenuMap(int32_t Index, const FMenuMapRegistry* Registry);
FMenuMapDescription* FindMapDescription(const FMenuMapRegistry* Registry, int32_t Key);
int32_t MapListHasEntry(const FMenuMapRegistry* Registry, int32_t Key);
FString GetMapNameByKey(const FMenuMapRegistry* Registry, int32_t Key);
// The first map whose MapName is Name, or Name less a trailing "_VS" (any case).
FMenuMapDescription* FindMapEntry(const FMenuMapRegistry* Registry, const char16_t* Name);
int32_t IsMapAllowedInDemo(int32_t Key, const FMenuMapRegistry* Registry);
// Availability of a row of a menu list (list ids of the list provider).
int32_t IsListValueAvailable(int32_t ListId, int32_t Value);
// The map chosen in the versus menus; -1 none.
int32_t GetSelectedMapKey();
// GetSelectedMapKey's place in the menu map list; -1 none.
int32_t FindSelectedMapIndex();
