#pragma once
// The info actors the engine reads: AInfo, the zone info, the level info (the
// level's first actor: clock, pause, net mode, controller chain) and the game
// info. Their own behaviour belongs to their Parts; the records carry what the
// level, the frame and the natives read and write.

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Color.h"
#include "engine/actor/Actor.h"
#include "engine/actor/PawnTypes.h"
#include "engine/level/LevelPostProcess.h"

#include <cstdint>

class AController;
class APlayerStart;
class UClass;
class FSerializer;
struct FLoginOptions;

class AInfo : public AActor
{
    MG_DECLARE_CLASS(AInfo, AActor, u"Info")

public:
    AInfo() = default;
};

class AZoneInfo : public AInfo
{
    MG_DECLARE_CLASS(AZoneInfo, AInfo, u"ZoneInfo")

public:
    AZoneInfo() = default;

    FColor ZoneColor; // its first three bytes colour the actors in the zone
    uint32_t ZoneFlags = 0;
    // The zones whose portals are never followed from this one.
    TArray<AZoneInfo*> NeverSeenZones;
    // The backdrop (sky) zone its backdrop surfaces show; 0: none.
    int32_t BackdropZone = 0;
    float LastBackdropTime = 0.0f; // level time a view last showed its backdrop
    // The zone's ambience: four sounds played around the listener in the
    // zone, at this volume (decibels).
    UObject* AmbientSounds[4] = {};
    float AmbientVolume = 0.0f;
    // How far from the view the zone's dynamic lights draw shadows; below 0:
    // the level's default.
    float ShadowDistance = -1.0f;
};

// Zone flag bits (AZoneInfo::ZoneFlags). An isolated zone opens no backdrop
// view and follows no portal, and no portal leads into it.
inline constexpr uint32_t ZoneFlag_Isolated = 0x1;

// One registration of a voice chatter with the game info.
struct FVoiceChatter
{
    AController* Controller = nullptr;
    int32_t Value = 0;
    uint8_t ChatterId = 0;
};

// The running game mode on the server: its players' logins and spawns, the
// game clock and the team totals the game modes read. The game modes derive
// their own game info and override the operations below; the script side
// reaches them through the natives (engine/maps/GameInfoNatives.cpp).
class AGameInfo : public AInfo
{
    MG_DECLARE_CLASS(AGameInfo, AInfo, u"GameInfo")

public:
    AGameInfo() = default;
    void SerializeContents(FSerializer& Ar) override;

    // The enabled player start of the team farthest from every pawn (ties:
    // the first); none when the team has none (engine/maps/GameInfoLogin.cpp).
    virtual APlayerStart* ChoosePlayerStart(uint8_t Team);
    // Totals over the players of a team (their replication infos' members).
    virtual int32_t GetTeamLivesSum(int32_t Team);
    virtual void SetTeamLives(int32_t Team, int32_t Value);
    virtual int32_t GetTeamSize(int32_t Team);
    virtual int32_t GetTeamDetectionsSum(int32_t Team);
    // A value of the level's local player controller; 0 in this class.
    virtual int32_t GetLocalPlayerValue() { return 0; }
    // A joining player's controller from its URL options (a remote player
    // never logs in as the server); none when it could not be made.
    virtual AController* Login(const FString& Portal, const FString& Options, bool bEntryLogin, bool bLocalPlayer);
    virtual AController* SpawnPlayerController(const FLoginOptions& Login, bool bEntryLogin);
    virtual void ClearCounters();
    // The "CHEAT" command of a game whose players' values live in the game
    // info rather than in script replication infos (the text after "CHEAT");
    // 1 when something was changed. None here.
    virtual int32_t ApplyCheat(const char16_t*) { return 0; }
    // The players of the team who have lives left.
    int32_t CountPlayersWithLives(int32_t Team);

    // Bit 0: the game modes hold their outcome checks.
    uint32_t HoldWord = 0;
    // Logging players in (engine/maps/GameInfoLogin.cpp).
    FString DefaultPlayerName;
    int32_t PlayerCount = 0;
    int32_t NextPlayerNumber = 0;
    int32_t PawnlessPlayerCount = 0;
    UClass* PlayerControllerClass = nullptr;
    float GameStartTime = 0.0f;
    // Gathers the game clock's deltas until a second has passed.
    float SecondAccumulator = 0.0f;
    int32_t BotLevel = 0; // 1 to 3: the skill of the bots it spawns
    // The game modes' counters (ClearCounters zeroes them).
    int32_t Counters[5] = {};
    // The voice chatters in order of registration (one controller may have several).
    TArray<FVoiceChatter> VoiceChatters;
};

// What every client knows of the match. Its members are declared by script
// (the natives in ReplicationInfoNatives.cpp find them by name); a client
// remembers when its values last arrived, for its count-down.
class AGameReplicationInfo : public AInfo
{
    MG_DECLARE_CLASS(AGameReplicationInfo, AInfo, u"GameReplicationInfo")

public:
    AGameReplicationInfo() = default;
    // The actor's steps, then ValuesArrivedTime = the level's time.
    void ApplyReplicatedState(FReplicatedState& Saved) override;

    // The clock and the weapon-effect switches; the engine declares them by
    // name when no package does.
    float ElapsedTime = 0.0f;
    // GameReplication_ShowWeaponEffects: the server shows shots' effects and
    // sends their impacts to every client.
    uint32_t EffectFlags = 0;
    // Weapon effects switched off: 1 the muzzle flash, 4 the impacts.
    int32_t WeaponEffectsSelectionBit = 0;
    // GameReplication_NewFireProtocol: clients detect their own hits. Each
    // machine reads its own copy: it never travels.
    uint32_t ProtocolFlags = 0;
};
inline constexpr uint32_t GameReplication_ShowWeaponEffects = 0x1;
inline constexpr uint32_t GameReplication_NewFireProtocol = 0x1;

// Level-info flag bits (ALevelInfo::LevelFlags).
inline constexpr uint32_t LevelInfoFlag_StepWhilePaused = 0x1; // a paused level runs one full tick
inline constexpr uint32_t LevelInfoFlag_PlayBegun = 0x2;
inline constexpr uint32_t LevelInfoFlag_DropDetail = 0x4;
inline constexpr uint32_t LevelInfoFlag_AggressiveDetail = 0x8;
inline constexpr uint32_t LevelInfoFlag_BeginPlayRunning = 0x10;

// Net modes of the level info.
inline constexpr uint8_t NetMode_Standalone = 0;
inline constexpr uint8_t NetMode_DedicatedServer = 1;
inline constexpr uint8_t NetMode_ListenServer = 2;
inline constexpr uint8_t NetMode_Client = 3;

class ALevelInfo : public AZoneInfo
{
    MG_DECLARE_CLASS(ALevelInfo, AZoneInfo, u"LevelInfo")

public:
    ALevelInfo() = default;
    void SerializeContents(FSerializer& Ar) override;

    // The local player controller, found in the controller list when not cached.
    AActor* CacheLocalController();
    // Whether the level's actors run their full tick: a local player drives
    // the level, or it runs as a dedicated server, which never has one yet
    // must run its actors and game rules for its remote players.
    bool HasTickDriver();
    // Unless the level runs as a dedicated server: every actor of the
    // level's draw list registers its static mesh and mesh, respectively its
    // skins, in the level info's lists of used resources (the precache draw).
    void PrecacheActorMeshes();
    void PrecacheActorMaterials();
    // The level info is its own zone.
    void SetZone(int32_t Test, int32_t Force) override;

    uint32_t LevelFlags = 0;
    float TimeDilation = 1.0f;
    float TimeSeconds = 0.0f; // the level time as a float
    int32_t Year = 0;
    int32_t Month = 0;
    int32_t DayOfWeek = 0;
    int32_t Day = 0;
    int32_t Hour = 0;
    int32_t Minute = 0;
    int32_t Second = 0;
    int32_t Millisecond = 0;
    float TickDelta = 0.0f; // the clamped tick delta of the frame
    FString PendingTravel;
    AActor* LocalPlayerController = nullptr;
    AGameInfo* Game = nullptr;
    AController* ControllerList = nullptr; // every controller, linked through NextController
    AActor* PauseRequester = nullptr;      // set while a player asked for a pause
    float PauseStartTime = 0.0f;           // the pause takes effect at this level time
    uint8_t NetMode = NetMode_Standalone;
    uint8_t RenderMode = 0;
    // The material drawn where a surface names none or materials are off (a
    // render material; the engine only holds it).
    UObject* DefaultMaterial = nullptr;
    // The meshes, static meshes and skins the level's actors use.
    TArray<UObject*> UsedStaticMeshes;
    TArray<UObject*> UsedMeshes;
    TArray<UObject*> UsedSkins;
    // Map loading (engine/maps).
    FString Title;
    uint8_t GEActivationMask = 0; // which geometry elements are active
    uint8_t DefaultGameType = 0;  // the game type when the URL names none
    uint8_t DetailMode = 0;
    int32_t SaveSlotIndex = 0; // the level-stack depth (save games)
    // The local player's depth of field, written by the game's depth-of-field
    // manager for the renderer: focus distances and two blur amounts.
    float DofFocusNear = 0.0f;
    float DofFocusFar = 0.0f;
    uint8_t DofBlurA = 0;
    uint8_t DofBlurB = 0;
    // The post-process settings of the level's views, and the material whose
    // texture gives the tone map its film noise (none: no noise).
    FLevelPostProcess PostProcess;
    UObject* PostProcessNoiseMaterial = nullptr;
    // Dynamic lights: the view fade distance scales of the device's lighting
    // ranges 0 and 1, the shadow distance of zones without their own, and
    // the darkness of the pawns' shadows.
    float LightViewRangeScale[2] = {1.0f, 1.0f};
    float DefaultShadowDistance = 2048.0f;
    float ShadowIntensity = 255.0f;
    // How high above the floor below a player start a pawn is placed: for
    // team 0 and for the other teams (0: the pawn class's own height).
    float SpawnHeightTeam0 = 0.0f;
    float SpawnHeightOtherTeams = 0.0f;
    // Traversal tuning: a hanging pawn's distance from the ledge line and its
    // depth below it, the room kept beside a ledge's ends, the climb from a
    // ledge, the rise over a low obstacle, how far back over the pawn a ledge
    // is searched, the window dive's rise and landing, and the height a spy
    // needs above a hang position.
    float LedgeHangDistance = 0.0f;
    float LedgeHangDrop = 0.0f;
    float LedgeEndMargin = 0.0f;
    float LedgeClimbForward = 0.0f;
    float LedgeClimbHeight = 0.0f;
    float ObstacleRiseHeight = 0.0f;
    float TraversalReach = 0.0f;
    float DiveRise = 0.0f;
    float DiveLandingDistance = 0.0f;
    float DiveLandingHeight = 0.0f;
    float SpyClearanceHeight = 0.0f;
    // How far from a rail's line a mercenary may stand to jump it.
    float MercRailReach = 0.0f;
    // Added to the height the orbit camera follows while the pawn hangs on
    // a rail below a ledge top.
    float RailCameraHeight = 0.0f;
    // The walking ledge queries: how far from the edge the drop point lies,
    // the height of the drop probe above the pawn's centre, and how far in
    // front of a high and of a low edge the hang point lies.
    float LedgeDropInset = 0.0f;
    float LedgeDropHeight = 0.0f;
    float LedgeHangInset = 0.0f;
    float LedgeLowHangInset = 0.0f;
    // Climbing: a ladder climber's distance from the ladder line, the
    // along-ledge offset of the approach onto bars and pipes, a fence
    // climber's distance from the surface and its approach depths below a
    // fence top and below a ledge, the hang below a horizontal pipe, the
    // distance from a vertical pipe, the hang below a zip line.
    float LadderHangDistance = 0.0f;
    // Added to the pawn's height when it leaves an element by jumping (the leave height).
    float LeaveHeightOffset = 0.0f;
    float LedgePipeOffset = 0.0f;
    float FenceHangDistance = 0.0f;
    float FenceTopOffset = 0.0f;
    float FenceLedgeOffset = 0.0f;
    float PipeHangOffset = 0.0f;
    float PipeVHangDistance = 0.0f;
    // Pipes: the hang below a horizontal pipe in postures 4 and 5, how far a
    // transfer point may lie when the player asks to change element, the
    // distances of the crossing, vertical-pipe and zip-line transfer points,
    // the sweep lengths of the transfer room checks, and the vertical pipe's
    // offsets of its changes to a horizontal pipe and a ledge.
    float PipeHangOffsetPosture4 = 0.0f;
    float PipeHangOffsetPosture5 = 0.0f;
    float PipeTransferReach = 0.0f;
    float PipeCrossingReach = 0.0f;
    float PipeToPipeVReach = 0.0f;
    float PipeToPipeVReachInside = 0.0f;
    float PipeZipLineReach = 0.0f;
    float PipeOrthoForward = 0.0f;
    float PipeOrthoSide = 0.0f;
    float PipeVForward = 0.0f;
    float PipeVUp = 0.0f;
    float PipeVToPipeHBelow = 0.0f;
    float PipeVToPipeHAbove = 0.0f;
    float PipeVLedgeReach = 0.0f;
    float PipeVToPipeHDrop = 0.0f;
    float PipeVToPipeHBack = 0.0f;
    float ZipLineHangDrop = 0.0f;
    float ZipLinePipeReach = 0.0f; // a rider's horizontal reach to a vertical pipe (its size counts)
    // Walking grabs: how far from a ladder's top the pawn stops before it
    // climbs down onto it, and how far back from a vertical pipe along the
    // ledge a walking spy stands before it climbs down onto the pipe.
    float LadderTopApproach = 0.0f;
    float PipeLedgeOffset = 0.0f;
    int32_t ListenNetValue = 0;
    FString MachineName;
    FString EngineVersion;
    FString MinNetVersion;
    // The pawns' posture cylinders, indexed by EPostureCylinder (SpyStand,
    // SpyCrouch, SpyPosture4, SpyPosture5, Lying, an unread slot, MercStand,
    // MercCrouch, Posture8, Posture9).
    FPostureCylinder PostureCylinders[int32_t(EPostureCylinder::Count)];
    const FPostureCylinder& Cylinder(EPostureCylinder Which) const { return PostureCylinders[int32_t(Which)]; }
};
