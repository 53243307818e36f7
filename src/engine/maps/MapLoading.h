#pragma once
// The map service's own pieces (engine/maps): map loading, bringing a loaded
// level up, save games, the game info's login and the level's commands.

#include "core/String.h"
#include "engine/EngineServices.h"

#include <cstdint>

class UGameEngine;
class ULevel;
class AGameInfo;
class ALevelInfo;
class AActor;
class APlayerStart;
class AController;
class FTravelURL;
class FLogOutput;

// The map name is the entry map "entry_vs" (any case, any extension).
bool IsEntryMapName(const FString& Map);
// The map name is the menu map "Menu_VS" (any case, any extension).
bool IsMenuMapName(const FString& Map);

// UGameEngine::LoadMap: the new level, or null with Error set and reported
// (the running level then goes on).
ULevel* LoadMapForEngine(UGameEngine& Engine, const FTravelURL& URL, const FTravelInfo* TravelInfo, FString& Error);

// The steps after the level is loaded: the level info's settings, the game
// info, listening or the package map, begin play, the detail mode and the
// local players.
void BringUpLevel(UGameEngine& Engine, ULevel& Level, const FTravelURL& URL, const FTravelInfo* TravelInfo,
                  int32_t OldSlot);

// The save folder (the System object's SavePath, else "..\Save").
FString SaveFolder();
// Saves the level's package to the file through a temporary file and a
// rename: a failed save keeps the file that was there. True on success.
bool SaveLevelPackage(UGameEngine& Engine, ULevel& Level, const FString& FileName, FString& Error);
// UGameEngine::SaveGame.
void SaveGameToSlot(UGameEngine& Engine, int32_t Slot);

// The game-info class of a "GAME=" value (empty: the level info's default
// game type): its game type and the class name in package MGXSpecific.
struct FGameInfoChoice
{
    int32_t GameType = 0;
    const char16_t* ClassName = u"MGXGameInfo";
};
FGameInfoChoice ChooseGameInfo(const FString& GameOption, int32_t DefaultGameType);
// The "GAME=" value of the URL's options (the last option that holds it).
FString ReadGameOption(const FTravelURL& URL);

// The game info's login (its options, "?Key=Value" pairs). Remote players
// (a net connection) never log in as the server, and the pawn kind is
// clamped to 0..15.
FString GetOptionValue(const FString& Options, const char16_t* Key);
struct FLoginOptions
{
    FString Name;
    uint8_t Team = 0;
    int32_t PawnKind = 0;
    bool ServerOnly = false;
    bool SpectatorOnly = false;
    // A player on another machine (its connection is bound after the login).
    bool RemotePlayer = false;
};
FLoginOptions ReadLoginOptions(const AGameInfo& Game, const FString& Options, bool LocalPlayer);
AActor* GameInfoLogin(AGameInfo& Game, const FString& Portal, const FString& Options, bool EntryLogin,
                      bool LocalPlayer);
// A player is gone (its connection closed): the game's script hears
// "Logout", the player count drops, and the player's pawn and controller
// leave the level.
void GameInfoLogout(AGameInfo& Game, AController* Controller);
inline constexpr int32_t MaxPawnKind = 15;

// "SET2", "SET3" and "GETACTORS"; true when the text began with one of them.
// On a network client (the level's net mode) the actors the server owns are
// not changed.
bool ExecObjectSetCommand(ULevel* Level, const char16_t* Command, FLogOutput& Output);
// The level's console commands; 1 when handled.
int32_t ExecLevelConsoleCommand(ULevel& Level, const char16_t* Command, FLogOutput& Output);
