#pragma once
// The versus game infos: one per level, of the Secret, Recovery or Challenge
// mode. A round runs through pre-game, game and post-game: the pre-game
// waits for the players' mother drone transitions (when the level has the
// drones), the game keeps the round clock and decides the victory, the
// post-game hands every player's statistics and outcome to the player's
// evolution manager. Team 0 (the spies) completes objectives, team 1 (the
// mercenaries) defends them. Everything runs on the server.
//
// The phases run as the script states s_PreGame, s_Game and s_PostGame once
// script has put the game into one of them (their natives call the
// operations below); otherwise the game runs them from its own tick.
//
// The per-player values of the rules (hacked percent, lives, scores) are
// kept here, one record per player controller.

#include "core/Array.h"
#include "core/String.h"
#include "engine/actor/InfoActors.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;
class APlayerReplicationInfo;
class AObjectiveManager;
class AEvolutionManager;

enum EVersusPhase : uint8_t
{
    VP_PreGame = 0,
    VP_Game = 1,
    VP_PostGame = 2,
};

// Victory types.
enum EVictoryType : uint8_t
{
    VT_None = 0,
    VT_ObjectivesDone = 1,
    VT_Team1Out = 2,
    VT_TimeUpNoFile = 3,
    VT_TimeUpWithFile = 4,
    VT_Team0Out = 5,
};

// Mode flag bits.
inline constexpr uint32_t VMF_NeedsDroneSync = 0x1;
inline constexpr uint32_t VMF_PeersReady = 0x2;
inline constexpr int32_t ScoreCategoryCount = 10;
inline constexpr int32_t MaxHackedTargets = 3;

struct FVersusPlayer
{
    AController* Controller = nullptr;
    float HackingPercent = 0.0f;
    float HackingPercentChallenge[4] = {};
    float TotalHack = 0.0f;
    float NbFileTake = 0.0f;
    int32_t NumLives = 1;
    int32_t CurrentObjective = 0;
    int32_t HackingCount = 0;
    int32_t PreviousHackingCount = 0;
    int32_t NumFilesSecured = 0;
    int32_t Score[ScoreCategoryCount] = {};
    TArray<int32_t> HackedTargets; // newest first, at most 3
    bool bSpectator = false;
    FString Name; // the name the player joined with

    int32_t Team() const;
    int32_t TotalScore() const;
};

class AMGXGameInfo : public AGameInfo
{
    MG_DECLARE_CLASS(AMGXGameInfo, AGameInfo, u"MGXGameInfo")

public:
    AMGXGameInfo() = default;
    // Declares TimeLimit (the clock commands read it by name), the kill
    // cam's settings and the replication info with its class.
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;
    // A player whose controller is destroyed (a logout, a map change) loses
    // its record, so that nothing reads the controller once it is freed.
    int32_t ClearDestroyedNativeReferences() override;
    // Runs the phases itself when the class has no script state for them.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // The joining player's controller as the engine makes it; then, where no
    // script does it, the game's own: the controller joins the level's
    // controller list with a replication info of its team, the name it
    // joined with is kept, and its team's pawn (PawnSpy for team 0, PawnMerc
    // for team 1) is spawned at a start of its team.
    AController* SpawnPlayerController(const FLoginOptions& Login, bool bEntryLogin) override;

    // "TIME=n" leaves n seconds on the round clock; "<player> HACK=f",
    // "LIVES=n" or "INCSCORE=n" set the hack percent or the lives, or add to
    // the score, of the first player whose name the text holds.
    int32_t ApplyCheat(const char16_t* Command) override;

    // Team queries over the level's player controllers.
    int32_t GetTeamSize(int32_t Team) override;
    int32_t GetTeamLivesSum(int32_t Team) override;
    void SetTeamLives(int32_t Team, int32_t Value) override;

    // The phases.
    virtual void PreGameBegin();
    virtual void PreGameTick(float DeltaSeconds);
    virtual void GameBegin();
    // The modes' own rules (none in the base class).
    virtual void GameTick(float) {}
    virtual void PostGameBegin() {}
    // What a mode does as the pre-game hands over to the round.
    virtual void StartRoundFromPreGame() {}
    // The match settings of the online menus (none in the base class).
    virtual void ApplyMatchSettings() {}
    // The drone transitions may start: the game's flag and the replication info's.
    void SetTimeToStartDroneTransition();
    // The game-ended flag and ServerTellClientGameHasEnded for every controller, then post-game.
    void EndRound();
    void GotoPhase(EVersusPhase Phase);

    // The rules the objectives call.
    virtual bool ApplyHackProgress(AController* Hacker, AActor* Target, float DeltaSeconds);
    virtual bool MayGainHack(FVersusPlayer* Player, AActor* Target);
    virtual void AddHackAmount(FVersusPlayer* Player, float Amount, int32_t TargetIndex);
    virtual void AddChallengeScore(FVersusPlayer*, int32_t, int32_t, int32_t) {}
    // The challenge rewards of a hack gain that takes the player's percent
    // from Before to After (they score only in the Challenge mode).
    void AwardHackMilestones(FVersusPlayer* Player, float Before, float After);
    virtual int32_t HackCap() { return 100; }
    virtual void UpdateRoundClock(float DeltaSeconds);
    // The objective message naming the player.
    virtual void AnnounceObjectiveTaken(AController* Controller);
    // A client says its drone reached the checkpoint it works on next: taken
    // when the remote camera the player drives is within reach of that
    // checkpoint, refused (false) otherwise, since the claim comes from the
    // network.
    bool ServerObjectiveTaken(AController* Controller);
    // The local message to every player: sent through the local player's
    // message manager, or from the game info itself without a local player.
    void BroadcastLocalMessage(const char16_t* MessageClass, uint8_t Flag, uint8_t Switch, uint8_t Display,
                               float Lifetime, UObject* Player);

    // The record of a player controller (made on first use), or null.
    FVersusPlayer* FindPlayer(AController* Controller);
    // The player's record when the game has one (none is added).
    FVersusPlayer* FindKnownPlayer(const AController* Controller);
    // The player records of the level's player controllers, refreshed.
    TArray<FVersusPlayer>& GetPlayers();
    // The objective manager of the level (found once).
    AObjectiveManager* GetObjectiveManager();
    // Mirrors the round's values into the replication info's script members.
    void PublishState();
    // The hacking distance bands: squared reach and factor (up to three).
    struct FHackBand
    {
        float Distance = 0.0f;
        float Factor = 1.0f;
    };
    TArray<FHackBand> HackBands;

    int32_t TimeLimit = 0;
    // The kill cam of the players who join: whether one killed by an
    // opponent watches it (the controller's enable bit), and for how many
    // seconds a controller that sets none of its own shows it (-1: until the
    // player quits it).
    int32_t KillCamEnabled = 1;
    float KillCamDuration = 5.0f;
    // What every client knows of the match, spawned once play has begun, and
    // its class (none: the engine's).
    AActor* GameReplicationInfo = nullptr;
    UClass* GameReplicationInfoClass = nullptr;
    // The match settings the script reads.
    int32_t OpenTeamSlots = 0;
    int32_t MatchOption = 0;
    uint8_t GamePhase = VP_PreGame;
    float ClockAccumulator = 0.0f;
    uint32_t bSuspendVictoryCheck = 0;
    int32_t MatchStartFlag = 0;
    int32_t StartSetting = 0;
    int32_t SavedStartSetting = 0;
    uint32_t StartFlags = 0; // bit 0: StartMatch sent
    uint32_t ModeFlags = 0;
    // The round's replicated values.
    float ElapsedTime = 0.0f;
    int32_t WinningTeam = -1;
    uint8_t VictoryType = VT_None;
    int32_t NumFileSecured = 0;
    AController* LastPlayerThatSecuredFile = nullptr;
    bool bTimeToStartMDTransition = false;
    // The level's map index in the progression record (-1: not counted).
    int32_t ProgressMapIndex = 0;

protected:
    bool HasScriptPhases();
    // The mother drones of the level by team (bit 0: team 0, bit 1: team 1; any: bit 2).
    uint32_t ScanMotherDrones();

    AObjectiveManager* ObjectiveManager = nullptr;
    bool bObjectiveManagerLookedUp = false;
    TArray<FVersusPlayer> Players;
    bool bPhaseBegun = false;
};

class AMGXGI_Recovery : public AMGXGameInfo
{
    MG_DECLARE_CLASS(AMGXGI_Recovery, AMGXGameInfo, u"MGXGI_Recovery")

public:
    AMGXGI_Recovery() = default;
    // A Recovery round has a clock unless the match settings give another:
    // the class's defaults carry it.
    static void StaticConstructor(UObject* DefaultObject);
    static constexpr int32_t DefaultRecoveryTimeLimit = 600;
    void GameTick(float DeltaSeconds) override;
    // With a match option chosen in the menus: the mercenaries' open slots and the option.
    void ApplyMatchSettings() override;
    void PostGameBegin() override;
};

class AMGXGI_Secret : public AMGXGameInfo
{
    MG_DECLARE_CLASS(AMGXGI_Secret, AMGXGameInfo, u"MGXGI_Secret")

public:
    AMGXGI_Secret() = default;
    void GameTick(float DeltaSeconds) override;
    void PostGameBegin() override;
    // Every player's drone launcher launches its drone (forced).
    void StartRoundFromPreGame() override;
    // The ranking of the race: by checkpoint, then on the same checkpoint by
    // the distance of the player's remote camera to that checkpoint; each
    // player's place goes into its HackingPercent.
    void RankPlayers(TArray<FVersusPlayer>& List);
    // The number of checkpoints of the mission (0 without one).
    int32_t CheckpointCount = 0;
};

// The Challenge mode's definition of a round (from the online layer's list).
struct FChallengeRules
{
    uint8_t Type = 1;
    int32_t TimeLimit = 0;
    uint8_t Team0Lives = 0;
    uint8_t Team1Lives = 0;
    int32_t GoldScore = 0;
    int32_t SilverScore = 0;
    int32_t BronzeScore = 0;
};

class AMGXGI_Challenge : public AMGXGameInfo
{
    MG_DECLARE_CLASS(AMGXGI_Challenge, AMGXGameInfo, u"MGXGI_Challenge")

public:
    AMGXGI_Challenge() = default;
    void PreGameTick(float DeltaSeconds) override;
    // The challenge's lives for team 1.
    void StartRoundFromPreGame() override;
    // The current challenge's definition.
    void ApplyMatchSettings() override { ApplyChallengeDefinition(CurrentChallengeIndex); }
    void GameTick(float DeltaSeconds) override;
    void PostGameBegin() override;
    // Adds the point of the type's table (a missing entry counts 0) when the
    // category is the challenge's type; none: every player. A player's total
    // never goes below 0.
    void AddChallengeScore(FVersusPlayer* Player, int32_t Category, int32_t Index, int32_t Multiplier) override;
    // The medal of a score: 3 gold, 2 silver, 1 bronze, 0 none.
    uint8_t MedalOf(int32_t Score) const;
    // Takes the definition at Index (logged and the defaults kept when there is none).
    void ApplyChallengeDefinition(int32_t Index);

    uint8_t ChallengeType = 1;
    uint8_t CurrentChallengeIndex = 0;
    FChallengeRules Rules;
    TArray<int32_t> PointTables[5]; // per challenge type 1 to 5
    int32_t FirstUnlockedChallenges = 6;
};

// The gadgets' side of the versus rules: the Secret round starts by
// launching every player's drone from the drone launcher of its inventory.
// Installed by the gadgets; without it no drone is launched.
class FVersusGadgetHooks
{
public:
    // The controller's inventory launches its drone launcher's drone; false
    // when it has none.
    virtual bool LaunchDroneOf(AController* Controller, bool bForce) = 0;

protected:
    ~FVersusGadgetHooks() = default;
};
extern FVersusGadgetHooks* GVersusGadgetHooks;

const FNativeFunctionRow* GetVersusGameInfoNativeRows(int32_t& Count);
