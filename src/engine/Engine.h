#pragma once
// The engine objects. UEngine is the abstract engine (start-up, the command
// chain, input entries, the start of audio); UGameEngine is the game's engine:
// it owns every service of a running game, runs one frame after another and
// turns travel URLs into running levels.
//
// The launcher makes one UGameEngine in the transient package, calls StartUp,
// calls AdvanceFrame once per main-loop iteration and ShutDown at exit; the
// garbage collector finally destroys it. The same start-up runs on a
// dedicated server ("-SERVER"), which makes no client, render device or audio.

#include "core/HashMap.h"
#include "core/String.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/TravelURL.h"

#include <cstdint>

namespace plat
{
class CriticalSection;
}

class FFrameTaskLists;
class UGamerProfileDevice;

// Bits of UEngine::EngineFlags.
inline constexpr uint32_t EngineFlag_UseSound = 0x1;

// UEngine::StartupState once the start-up sequence after a map load is done.
inline constexpr int32_t StartupState_Done = 255;

// The engine's default memory stack chunk size.
inline constexpr int32_t EngineMemoryStackChunkSize = 65536;

class UEngine : public USubsystem, public FExec
{
    MG_DECLARE_CLASS(UEngine, USubsystem, u"Engine")

public:
    UEngine() = default;
    ~UEngine() override;

    void SerializeContents(FSerializer& Ar) override;
    void TearDown() override;
    // The engine's command chain; 1 when a handler took the command.
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    // -----------------------------------------------------------------------
    // Virtual operations, in slot order.
    virtual void AdvanceFrame(float DeltaSeconds); // 1: nothing in the abstract engine
    virtual ULevel* GetLevel();                    // 2
    virtual void StartUp();                        // 3
    virtual void BrowseStartURL();                 // 4
    virtual void ShutDown();                       // 5
    virtual void TravelFailed();                   // 6
    virtual void Flush(int32_t Value);             // 7
    virtual void ClientHookA();                    // 8
    virtual void ClientHookB();                    // 9
    // 10: a typed character; 1 when an interaction or the menus took it.
    virtual int32_t KeyEvent(UViewport* Viewport, int32_t Key, int32_t Character);
    // 11: a key event; 1 when consumed.
    virtual int32_t InputEvent(UViewport* Viewport, int32_t Context, int32_t Key, int32_t Action, float Delta);
    virtual void UpdateCamera(UViewport* Viewport);                                                       // 12
    virtual void Draw(UViewport* Viewport, int32_t Blit, int32_t HitX, int32_t HitY);                     // 13
    virtual void MouseButtonHook(UViewport* Viewport, uint32_t ButtonFlags, int32_t X, int32_t Y);        // 14
    virtual void SetMousePosition(UViewport* Viewport, float X, float Y);                                 // 15
    virtual void ReservedHook16(int32_t A, int32_t B);                                                    // 16
    virtual void ReservedHook17(int32_t A, int32_t B, int32_t C);                                         // 17
    virtual void ReservedHook18(int32_t A, int32_t B, int32_t C);                                         // 18
    virtual void SetClientTravel(UViewport* Viewport, const char16_t* URL, int32_t FlagA, int32_t FlagB); // 19
    virtual int32_t ChallengeResponse(int32_t Challenge);                                                 // 20
    virtual void SetProgress(const char16_t* Line1, const char16_t* Line2, float Seconds);                // 21
    virtual void ReservedHook22();                                                                        // 22
    virtual void ReservedHook23();                                                                        // 23
    virtual void ReservedHook24();                                                                        // 24
    virtual int32_t ReservedHook25();                                                                     // 25: 0
    virtual int32_t ReservedHook26(int32_t A);                                                            // 26: 1
    virtual void ReservedHook27(int32_t A, int32_t B);                                                    // 27
    virtual int32_t ReservedHook28(int32_t A);                                                            // 28: 0
    virtual int32_t ReservedHook29(int32_t A);                                                            // 29: 0
    virtual int32_t ReservedHook30(int32_t A);                                                            // 30: 0
    virtual int32_t ReservedHook31(int32_t A, int32_t B);                                                 // 31: 0
    virtual void ReservedHook32();                                                                        // 32
    virtual void ApplyProfileAudio();                                                                     // 33

    // -----------------------------------------------------------------------
    // Makes and initialises the audio subsystem when sound is wanted on a
    // client without "-nosound"; Audio stays none when it cannot start.
    void StartAudio();
    // The engine's own console words (after every other handler of the chain).
    int32_t ExecEngineCommand(const char16_t* Command, FLogOutput& Output);

    // -----------------------------------------------------------------------
    // Fields, in order.
    UPrimitive* CollisionPrimitive = nullptr;
    UClient* Client = nullptr;
    UAudioSubsystem* Audio = nullptr;
    URenderDevice* RenderDevice = nullptr;
    USaveGameDevice* SaveGameDevice = nullptr;
    // No native code sets it; ticked, offered commands and deleted like the save-game device.
    USaveGameDevice* SpareDevice = nullptr;
    UGamerProfileDevice* GamerProfileDevice = nullptr;
    int32_t PauseValue = 0;
    int32_t MapLoadValue = 0; // cleared by every map load once it has set LastURL
    int32_t bLoadingMap = 0;
    int32_t bRenderHooks = 0;
    int32_t bStartupDone = 0;
    int32_t StartupState = 0;
    uint32_t EngineFlags = EngineFlag_UseSound;
    float CurrentFrameRate = 0.0f;
    int32_t ActiveProfileIndex = 0;

protected:
    // The process-wide state this engine's start-up made (released by its tear-down only).
    bool bOwnsProcessState = false;
};

class UGameEngine : public UEngine
{
    MG_DECLARE_CLASS(UGameEngine, UEngine, u"GameEngine")

public:
    UGameEngine();
    ~UGameEngine() override;

    void SerializeContents(FSerializer& Ar) override;
    void TearDown() override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    void AdvanceFrame(float DeltaSeconds) override;
    ULevel* GetLevel() override;
    void StartUp() override;
    void BrowseStartURL() override;
    void ShutDown() override;
    void TravelFailed() override;
    void UpdateCamera(UViewport* Viewport) override;
    void Draw(UViewport* Viewport, int32_t Blit, int32_t HitX, int32_t HitY) override;
    void MouseButtonHook(UViewport* Viewport, uint32_t ButtonFlags, int32_t X, int32_t Y) override;
    void SetMousePosition(UViewport* Viewport, float X, float Y) override;
    void SetClientTravel(UViewport* Viewport, const char16_t* URL, int32_t FlagA, int32_t FlagB) override;
    int32_t ChallengeResponse(int32_t Challenge) override;
    void SetProgress(const char16_t* Line1, const char16_t* Line2, float Seconds) override;
    void ApplyProfileAudio() override;

    // 34: loads the URL's map (through LoadMap) unless it names a host on a
    // dedicated server; 1 when a level resulted. Posts "browse finished".
    virtual int32_t Browse(const FTravelURL& URL, const FTravelInfo* TravelInfo, FString& Error);
    // 35: the new level, or null with Error set.
    virtual ULevel* LoadMap(const FTravelURL& URL, const FTravelInfo* TravelInfo, FString& Error);
    virtual void SaveGame(int32_t Slot);         // 36
    virtual void RedrawFirstViewport();          // 37
    virtual void BuildPackageMap(ULevel* Level); // 38

    // Sets the hold bit of the level's game info.
    void SetGameInfoHold();
    // The game engine's own console words; 1 consumed, 0 not handled.
    int32_t ExecGameEngineCommand(const char16_t* Command, FLogOutput& Output);

    // The steps of a frame.
    void RunFrameBody(float DeltaSeconds);
    void UpdateOnline(float DeltaSeconds);
    void StartupSequenceStep();
    // Starts the pending loading screen (nothing while one runs).
    void ShowLoadingScreen();
    void EndLoadingScreen();
    void UpdateHudAndMenus(float DeltaSeconds);
    void TickLevelActors(float DeltaSeconds);
    void AfterFrame(float DeltaSeconds);
    // The body of the "ActorTick" task.
    void UpdateWorld(float DeltaSeconds);
    void TickLevel(float DeltaSeconds);
    void UpdateConnectionQuality();
    // The body of the "Rendering" task: repaints the viewports under RenderLock.
    void RenderViewports();

    // Spawns the HUD and the play actor of every viewport of the client.
    void SpawnViewportPlayers(const FTravelURL& URL);
    // The HUD of the audio's viewport when audio exists, else of the first viewport.
    AHUD* GetActiveHud() const;
    // The start text of the start-up browse: the first usable token of the
    // command line, else the default local map (always the local map for a
    // command line that begins with "DOEXEC=", unless IgnoreDoExec).
    static FString ReadStartURLText(const char16_t* CommandLine, bool IgnoreDoExec = false);
    // A client whose start URL names a server's host joins that server
    // instead of browsing the URL (the local map is played meanwhile).
    static bool StartURLJoinsServer(const FTravelURL& StartURL);

    // -----------------------------------------------------------------------
    ULevel* CurrentLevel = nullptr;
    ULevel* EntryLevel = nullptr;
    FTravelURL LastURL{u""};
    plat::CriticalSection* RenderLock = nullptr;
    UPersistentData* PersistentData = nullptr;
    FFrameTaskLists* FrameTasks = nullptr; // owned

private:
    void BrowseStartText(const FString& StartText, bool SetEntryLevel);
    void StartClientViewport(const FTravelURL& StartURL);
    void StartHeadlessRenderDevice();
    void LoadPermanentDependencies();
    void ReleaseOwnedResources();
};

// The interval, in milliseconds, of a network frequency: 1000 / max(Frequency,
// 10), at least 1.
int32_t NetworkPeriodForFrequency(int32_t Frequency);

// The tick delta the actors see: clamped to [0.0005, 0.4] seconds.
float ClampTickDelta(float DeltaSeconds);

// The level info's two detail bits for a frame delta and the client's
// minimum desired frame rate (LevelInfoFlag_DropDetail / _AggressiveDetail).
uint32_t ComputeDetailBits(float DeltaSeconds, float MinDesiredFrameRate);

// The server's connection-quality byte after a frame: raised to the loss
// figure times 50 (clamped to [10, 50]) while Bad, else lowered by 1 toward 0.
uint8_t NextConnectionQuality(uint8_t Current, bool Bad, float Loss);

// How a player's view mode clears the frame before the level is drawn.
FViewClear ClearForViewMode(int32_t ViewMode);
