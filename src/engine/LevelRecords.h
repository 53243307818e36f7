#pragma once
// The base records of the level and its actors, as far as the game engine
// reads and writes them: the level with its tick state, the actor base, the
// level info with its clock and detail bits, the game info and the HUD.
//
// The level's own work (spawning, moving, ticking every actor, cleaning up,
// view lists) belongs to the level; its operations are declared here and go
// to the level service (FLevelServices, EngineServices.h).

#include "core/Array.h"
#include "core/String.h"
#include "engine/TravelURL.h"
#include "object/objects/Object.h"

#include <cstdint>

class FLogOutput;
class UEngine;
class UViewport;
class AActor;
class ALevelInfo;

class ULevelBase : public UObject
{
    MG_DECLARE_CLASS(ULevelBase, UObject, u"LevelBase")

public:
    ULevelBase() = default;
    void SerializeContents(FSerializer& Ar) override;

    // List 0: every actor of the level; the level info comes first.
    TArray<AActor*> Actors;
    FTravelURL URL;
};

class ULevel : public ULevelBase
{
    MG_DECLARE_CLASS(ULevel, ULevelBase, u"Level")

public:
    ULevel() = default;
    void SerializeContents(FSerializer& Ar) override;

    // The level info (the first actor), cached in LevelInfoCache.
    ALevelInfo* GetLevelInfo();

    // The level's own work (the level service's).
    virtual void Tick(int32_t InTickType, float DeltaSeconds);
    // Non-zero while the level is paused.
    virtual int32_t IsPaused();
    virtual void CleanupDestroyedActors(int32_t Force);
    // Refreshes the actors' render copies and rebuilds the view lists.
    virtual void BuildViewLists();
    // Brings attached actors to their parents (the frame's attachment update).
    virtual void UpdateAttachments();
    // The per-frame update of every torch light.
    virtual void UpdateTorchLights();
    // Clears the per-frame flags and action counts of every pawn.
    virtual void ResetPawnFrameState();
    // The special-tick passes of the engine's separate actor tick.
    virtual void RunSpecialTickPasses(float DeltaSeconds, int32_t InTickType);
    virtual void SetDetailMode(int32_t Mode);
    virtual void BuildStaticRenderData(int32_t Flag);
    // The player's actor for a viewport (spawned or found); null with Error set.
    virtual AActor* SpawnPlayActor(UViewport* Viewport, int32_t RemoteRole, const FTravelURL& PlayURL, FString& Error);
    // An actor of the class at the origin; null when it cannot be spawned.
    virtual AActor* SpawnActorAtOrigin(UClass* ActorClass);
    // The level's console commands; 1 when handled.
    virtual int32_t ExecLevelCommand(const char16_t* Command, FLogOutput& Output);

    UEngine* Engine = nullptr;
    ALevelInfo* LevelInfoCache = nullptr;
    int32_t TickType = 0;
    int32_t RecordSpawns = 0;
    double LevelTime = 0.0;
    int32_t TickParity = 0;
    int32_t RenderDataBuilt = 0;
};

// Actor flag bits the engine tests.
inline constexpr uint32_t ActorFlag_Deleted = 0x1;

class AActor : public UObject
{
    MG_DECLARE_CLASS(AActor, UObject, u"Actor")

public:
    AActor() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t IsBeingDestroyed() override { return bDeleteMe; }

    ULevel* Level = nullptr;
    AActor* Owner = nullptr;
    uint32_t ActorFlags = 0;
    int32_t bDeleteMe = 0;
    int32_t bHidden = 0;
    float NetUpdateRate = 0.0f; // network updates per second
    uint8_t Role = 0;
    uint8_t RemoteRole = 0;
};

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
};

class AGameInfo : public AInfo
{
    MG_DECLARE_CLASS(AGameInfo, AInfo, u"GameInfo")

public:
    AGameInfo() = default;

    // Bit 0: the game modes hold their outcome checks.
    uint32_t HoldWord = 0;
};

// Level-info flag bits.
inline constexpr uint32_t LevelInfoFlag_PlayBegun = 0x2;
inline constexpr uint32_t LevelInfoFlag_DropDetail = 0x4;
inline constexpr uint32_t LevelInfoFlag_AggressiveDetail = 0x8;
inline constexpr uint32_t LevelInfoFlag_BeginPlayRunning = 0x10;

// Net modes of the level info.
inline constexpr uint8_t NetMode_Client = 3;

class ALevelInfo : public AZoneInfo
{
    MG_DECLARE_CLASS(ALevelInfo, AZoneInfo, u"LevelInfo")

public:
    ALevelInfo() = default;
    void SerializeContents(FSerializer& Ar) override;

    // The local player controller, found in the controller list when not cached.
    AActor* CacheLocalController();

    uint32_t LevelFlags = 0;
    float TimeDilation = 1.0f;
    float TimeSeconds = 0.0f;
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
    uint8_t NetMode = 0;
    uint8_t RenderMode = 0;
};

class AHUD : public AActor
{
    MG_DECLARE_CLASS(AHUD, AActor, u"HUD")

public:
    AHUD() = default;
    void SerializeContents(FSerializer& Ar) override;

    // An object made for one frame; the engine deletes it after the frame.
    UObject* OneFrameObject = nullptr;
};
