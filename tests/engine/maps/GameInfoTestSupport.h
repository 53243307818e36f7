#pragma once
// Script classes of a game as the game info, the level's commands and the
// player's command chain meet them: a game with its replication info and
// teams, player replication infos, a player controller with the members and
// events the engine reaches by name, and an evolution manager. The events
// record what they receive (the event, a name as ":Detail", an object and a
// value); "ChangeTeam" is a native that gives the player a replication info
// on the team, as a game mode's script does, and answers as the test says.

#include "../LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"

#include <initializer_list>

// The kinds of an event's parameters, in order.
enum class EEventParam
{
    Name,   // recorded as ":Detail"
    Object, // recorded as Other
    Int,    // recorded as Value
    Bool,   // not recorded
};

class GameTest : public LevelTest
{
public:
    // A player replication info on the team (255: none).
    APlayerReplicationInfo* MakePlayerInfoFor(uint8_t Team);
    // The answer of "ChangeTeam" (false: the game mode refuses the player).
    static inline bool AcceptTeams = true;
    // The player's remote role when "ChangeTeam" last ran (-1: not yet).
    static inline int32_t RemoteRoleAtTeamChange = -1;

protected:
    void SetUp() override;

    // A function of the class that records its call (see above).
    void AddRecordingFunction(ScriptAsm::FScriptClassBuilder& Builder, const char16_t* Name,
                              std::initializer_list<EEventParam> Params);
    // The running game of the level (with its replication info and two
    // teams); its player controllers are of ControllerClass.
    AGameInfo* MakeGame();
    void SetPawnClassNames(int32_t Team, std::initializer_list<const char16_t*> Names);
    // The events recorded for an object, as "Event" or "Event:Detail".
    std::vector<std::u16string> EventsOfObject(const UObject* Object) const;

    UClass* TeamClass = nullptr;
    UClass* PlayerInfoClass = nullptr;
    UClass* ReplicationClass = nullptr;
    UClass* GameClass = nullptr;
    UClass* ControllerClass = nullptr;
    UClass* ManagerClass = nullptr;
    UClass* PawnClass = nullptr;
    AGameInfo* Game = nullptr;
    AActor* Replication = nullptr;
    AActor* Teams[2] = {};
};
