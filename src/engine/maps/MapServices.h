#pragma once
// Map loading and save games, the level's services, the game info's login and
// the records a map package stores (engine/maps).
//
// The map service and the level service are installed in GEngineServices
// (EngineServices.h). A map package holds one level ("MyLevel"), its actors,
// its BSP model and its geometry elements; the actor state a map keeps
// (placement, tag, the level info's settings, player starts) is stored
// through the native properties that EnsureStoredActorProperties declares.

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"

#include <cstdint>

struct FNativeClassRow;
class FSerializer;

// The map service (UGameEngine::LoadMap and SaveGame).
class FMapServicesImpl final : public FMapServices
{
public:
    ULevel* LoadMap(UGameEngine* Engine, const FTravelURL& URL, const FTravelInfo* TravelInfo, FString& Error) override;
    void SaveGame(UGameEngine* Engine, int32_t Slot) override;
};

// The game's per-frame torch light step, registered by the gadgets at
// start-up; none leaves the torches where they are.
using FTorchLightUpdate = void (*)(ULevel* Level);
extern FTorchLightUpdate GTorchLightUpdate;

// The level's services.
class FLevelServicesImpl final : public FLevelServices
{
public:
    void BuildViewLists(ULevel* Level) override;
    void UpdateAttachments(ULevel* Level) override;
    void UpdateTorchLights(ULevel* Level) override;
    void ResetPawnFrameState(ULevel* Level) override;
    void SetDetailMode(ULevel* Level, int32_t Mode) override;
    void BuildStaticRenderData(ULevel* Level, int32_t Flag) override;
    AActor* SpawnPlayActor(ULevel* Level, UViewport* Viewport, int32_t RemoteRole, const FTravelURL& PlayURL,
                           FString& Error) override;
    int32_t ExecLevelCommand(ULevel* Level, const char16_t* Command, FLogOutput& Output) override;
    AActor* CacheLocalController(ALevelInfo* Info) override;
};

// The installed instances (GEngineServices.Maps and .Level).
extern FMapServicesImpl GMapServices;
extern FLevelServicesImpl GLevelServices;

// A player start: where the game info places a joining player.
inline constexpr uint32_t PlayerStart_ForPlayers = 0x4;
inline constexpr uint32_t PlayerStart_Active = 0x8;

class APlayerStart : public AActor
{
    MG_DECLARE_CLASS(APlayerStart, AActor, u"PlayerStart")

public:
    APlayerStart() = default;
    static void StaticConstructor(UObject* Defaults);

    uint8_t TeamNumber = 0;
    uint32_t StartFlags = PlayerStart_ForPlayers | PlayerStart_Active;
    int32_t PitchOffset = 0;
    int32_t YawOffset = 0;
    // Named events that switch the start on and off (the game registers the
    // start as their listener when play begins).
    TArray<FName> ActivateEvents;
    TArray<FName> DeactivateEvents;
};

// The summary a map package keeps for the menus: its title, replaced after
// load by the localised "Title" of section "LevelInfo0" of its package when
// there is one.
class ULevelSummary : public UObject
{
    MG_DECLARE_CLASS(ULevelSummary, UObject, u"LevelSummary")

public:
    ULevelSummary() = default;
    static void StaticConstructor(UObject* Defaults);
    void AfterLoad() override;

    FString Title;
};

// The log manager: a tag log and an event log file of the game's own events.
// Bit 0 of LogFlags enables it; while it is clear every native does nothing.
class ASLogManager : public AActor
{
    MG_DECLARE_CLASS(ASLogManager, AActor, u"SLogManager")

public:
    ASLogManager() = default;
    static void StaticConstructor(UObject* Defaults);
    void TearDown() override;

    // Opens the event log for appending (the writer it had is closed first).
    void OpenEventLog();
    void CloseEventLog();
    // Appends the line and CR LF as bytes (characters from 256 up as 127).
    void LogEvent(const FString& Line);
    // Writes the config properties into the tag log file / reads them back.
    void SaveTagLog();
    void LoadTagLog();

    uint32_t LogFlags = 0;
    FString TagLogFile;
    FString EventLogFile;
    FSerializer* EventLog = nullptr; // owned
};

// The message with its first "%k" replaced by the killer and then its first
// "%o" by the victim.
FString ParseKillMessage(const FString& Killer, const FString& Victim, const FString& Message);

// The per-map pictures and settings object, in the map's "<map>-i" package.
inline constexpr int32_t MapPicture_Briefing = 0;
inline constexpr int32_t MapPicture_Menu = 1;
inline constexpr int32_t MapPicture_Loading = 2; // with the side (0 "ATT", else "DEF") and an index
inline constexpr int32_t MapPicture_Settings = 3;
FString MapPicturePath(const FString& Map, int32_t Kind, uint8_t Side = 0, uint8_t Index = 0);
// The picture (a texture) or settings object (any class), loaded quietly;
// none for a map marked "?ERR", a level info without a level, a map name
// that is not a bare name, or an object that cannot be loaded.
UObject* LoadMapPicture(ALevelInfo* Info, const FString& Map, int32_t Kind, uint8_t Side = 0, uint8_t Index = 0);

// The game network layer's local address as "a.b.c.d"; empty without one.
FString GetNetworkNumber();

struct FNativeFunctionRow;

// The C++ records of the map classes (offered to the registration) and the
// bodies of the level info's, game info's and log manager's natives.
const FNativeClassRow* GetMapNativeRecords(int32_t& Count);
const FNativeFunctionRow* GetMapNativeBodies(int32_t& Count);

// Declares, once per class system, the native properties through which map
// packages store actor state (on Actor and LevelInfo) and relinks the
// native actor classes so they inherit them. A class that already has a
// "Location" property (a script side) is left alone.
void EnsureStoredActorProperties();

// The save folder's file names ("Save%i.usa", "Save%i_%i.usa", "Game%i.usa").
FString SlotLevelFileName(const FString& Folder, int32_t Slot);
FString SlotStackCopyFileName(const FString& Folder, int32_t Slot, int32_t Position);
FString PushedLevelFileName(const FString& Folder, int32_t Position);

// A map name that may come from another machine: a bare name (letters,
// digits, '_', '-', one optional extension), never a path or a drive.
bool IsBareMapName(const FString& Map);
