#pragma once
// The services of other subsystems that the game engine drives: movies and
// loading screens, scene drawing, physics, the AI thread, the network thread
// and peers, the online layer, the HUD, the menus, the controllers, the game
// actors, the input's start-up, map loading and save games, the level's
// render lists, play actors and commands, the level's geometry and the
// actors' motion, skeletal meshes, the net driver, voice chat, the object
// system's class linking and the classes of services not built. The engine reaches each
// through one interface here (the engine records' operations forward to
// them); the subsystem that provides it installs its implementation in
// GEngineServices. Until then PendingSubsystems.cpp installs a placeholder
// that does nothing observable.
//
// Everything here runs on the game thread unless a comment says otherwise.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Names.h"
#include "core/String.h"
#include "core/math/Box.h"
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/render/FogBlendState.h"

#include <cstdint>

class FLogOutput;
class UEngine;
class UGameEngine;
class UClient;
class UViewport;
class URenderDevice;
class ULevel;
class AActor;
class AHUD;
class UObject;
class UClass;
class ALevelInfo;
class UNetDriver;
class UNetConnection;
class FTravelURL;
class FRenderInterface;
class FSceneNodeBase;
class APawn;
class AController;
class AAIController;
class UFunction;
struct FCheckHit;
class FCollisionHash;
struct FMoveHit;
struct FSphere;

// The camera a viewport's player sees through.
struct FPlayerView
{
    AActor* ViewActor = nullptr;
    FVector Location;
    FRotator Rotation;
};

// How a frame's target is cleared before the level is drawn.
struct FViewClear
{
    bool Skip = false;       // no clear at all
    bool ClearColor = false; // else depth and stencil only
    FColor Color;
};

// The replicated connection-quality record of a player controller.
struct FConnectionStatus
{
    uint8_t Quality = 0;
};

// Movies, loading screens and scene drawing (scene rendering, canvas and materials).
class FSceneServices
{
public:
    virtual void CreateMovieThread() = 0;
    virtual void StopMovieThread() = 0;
    virtual void DeleteMovieThread() = 0;
    virtual void StopCurrentMovie() = 0;
    // A loading screen is running.
    virtual bool IsLoadingScreenShowing() = 0;
    // Stops and deletes the loading-screen thread (calling the device's
    // before-repaint hook on the way).
    virtual void EndLoadingScreen(URenderDevice* RenderDevice) = 0;
    // Starts the pending loading screen's player for the viewport and device;
    // nothing without a pending request.
    virtual void StartLoadingScreen(UViewport* Viewport, URenderDevice* RenderDevice) = 0;
    virtual void ReregisterRenderResources() = 0;
    // Renders the whole level once so every resource is uploaded.
    virtual void RenderPrecache(UViewport* Viewport, ULevel* Level) = 0;
    // Builds the scene view of the player's view, clears, renders the level
    // and hands the level's pending render objects to the render interface.
    virtual void RenderLevelFrame(UViewport* Viewport, ULevel* Level, const FPlayerView& View,
                                  const FViewClear& Clear) = 0;
    // A frame of the canvas and the interactions only (no level).
    virtual void RenderCanvasFrame(UViewport* Viewport) = 0;
    // The canvas's text operations: the height of a text in its font (not
    // drawn), and drawing a text at a position in a colour and style.
    virtual float CanvasTextHeight(UObject* Canvas, const char16_t* Text) = 0;
    virtual void CanvasDrawText(UObject* Canvas, float X, float Y, FColor Color, uint8_t Style,
                                const char16_t* Text) = 0;
    // The render data of one actor (the level's render work jobs): made,
    // given up (Full: everything, else what the actor's display keeps), and
    // registered with the scene.
    virtual void CreateActorRenderData(AActor* Actor) = 0;
    virtual void ReleaseActorRenderData(AActor* Actor, bool Full) = 0;
    virtual void RegisterActorRenderData(AActor* Actor) = 0;
    // Empties the two per-view lists the renderer keeps on a player controller's render copy.
    virtual void EmptyViewRecords(AActor* ControllerCopy) = 0;
    // Whether a surface material carries the climb flag (a modifier answers
    // for the material it wraps). None: not climbable.
    virtual bool IsClimbableMaterial(UObject* /*Material*/) { return false; }

protected:
    ~FSceneServices() = default;
};

// The movie layer's set-up that the audio makes when it starts the sound
// engine: the sound output movies play through, the movie memory functions
// and the sound tracks of later opens.
class FMovieServices
{
public:
    // Movies play their sound through this DirectSound object (null: none).
    virtual void UseDirectSound(void* DirectSound) = 0;
    virtual void SetMemoryFunctions(void* (*Allocate)(uint32_t Bytes), void (*Release)(void* Block)) = 0;
    virtual void SetSoundTrack(uint32_t TrackCount, const uint32_t* TrackIds) = 0;

protected:
    ~FMovieServices() = default;
};

// Physics, cloth and ropes.
class FPhysicsServices
{
public:
    // The parameter record: a 32-bit size, then three floats.
    virtual void StartSystem(int32_t MemoryBytes, float A, float B, float C) = 0;
    virtual void ShutdownSystem() = 0;
    virtual void StartSimulationThread() = 0;
    virtual void StopSimulationThread() = 0;
    // Starts one simulation step of that length on the physics thread (the
    // level tick's step after the actor ticks).
    virtual void StartSimulationStep(double DeltaSeconds) = 0;
    virtual void WaitForSimulationStep() = 0;
    // A new collision object for the level (the level owns it and deletes it
    // when it is torn down); made when a map is loaded.
    virtual FCollisionHash* CreateCollisionHash(ULevel* Level) = 0;
    // The level's physics scene: made and started when a map loads (not the
    // entry map), told the two begin-play stages (1 before the actors begin
    // play, 2 between "PreBeginPlay" and "BeginPlay"), refreshed when skins
    // load, and handed to the simulation thread at the end of the load (null:
    // none, for the entry map).
    virtual void CreateLevelScene(ULevel* Level) = 0;
    virtual void BeginPlayStage(ULevel* Level, int32_t Stage) = 0;
    virtual void RefreshLevelScene(ULevel* Level) = 0;
    virtual void SetSimulationLevel(ULevel* Level) = 0;

    // An actor's body in its level's physics scene: released when the actor
    // is destroyed or torn down before its level (a level torn down first
    // has let its actors' bodies go already), woken, and pushed (an impulse
    // in engine units at the body's centre). Nothing for an actor without one.
    virtual void ReleaseActorBody(AActor* Actor) = 0;
    virtual void WakeActorBody(AActor* Actor) = 0;
    virtual void AddActorImpulse(AActor* Actor, const FVector& Impulse) = 0;
    // An actor's physics starts: it gets the body its physics type asks
    // for (PT_None: none) in its level's scene, replacing any old one.
    virtual void InitActorPhysics(AActor* Actor) = 0;
    // The actor was placed by the game (teleported, reset): its body takes
    // the actor's location and rotation.
    virtual void SetActorBodyPose(AActor* Actor) = 0;
    // How brightly Point is lit for Viewer, in percent (100 is a full white
    // light of brightness 1; 0 without a viewer).
    virtual float LightLevelAt(const FVector& Point, AActor* Viewer) = 0;

protected:
    ~FPhysicsServices() = default;
};

// The AI thinking thread.
class FAIServices
{
public:
    virtual void StartThinkingThread() = 0;
    virtual void StopThinkingThread() = 0;
    // The game-thread part of a controller's AI when its thinking lock is
    // free and it needs one; non-zero when it ran.
    virtual int32_t UpdateAIFromGameThread(AAIController* Controller) = 0;
    // One time slice of the level's AI world data for a pawn, and the
    // refresh of its entries near the pawn.
    virtual void ProcessNavMeshTimeSlice(ULevel* Level, APawn* Pawn) = 0;
    virtual void RefreshNavMeshNearPawn(APawn* Pawn, ULevel* Level) = 0;
    // The controller's knowledge drops every entry about the actor.
    virtual void ForgetActor(AAIController* Controller, AActor* Actor) = 0;
    // The thinking thread's critical section, held for a whole map load.
    virtual void LockThinking() = 0;
    virtual void UnlockThinking() = 0;
    // The level the thinking thread works on from now on.
    virtual void SetThinkingLevel(ALevelInfo* Info) = 0;
    // A controller of a newly loaded level gets its AI state for the level.
    virtual void InitControllerForLevel(AAIController* Controller, ULevel* Level) = 0;
    // A bot's AI starts (its native InitAIController) once it has its pawn.
    virtual void InitAIController(AAIController* Controller) = 0;

protected:
    ~FAIServices() = default;
};

// The network thread and the peer manager (game networking and travel).
class FNetworkServices
{
public:
    virtual void CreateAndStartThread() = 0;
    virtual void StopThread() = 0;
    virtual void DestroyThread() = 0;
    virtual bool HasThread() = 0;
    virtual int32_t GetThreadPeriod() = 0; // milliseconds
    virtual void SetThreadPeriod(int32_t Milliseconds) = 0;
    virtual void UsePlayerSlot(uint32_t Address, int32_t Port) = 0;
    virtual void FreePlayerSlot(uint32_t Address, int32_t Port) = 0;

    virtual void CreateAndStartPeerManager() = 0;
    virtual void DestroyPeerManager() = 0;
    virtual bool HasPeerManager() = 0;
    virtual bool HasSession() = 0;
    virtual bool HostsSession() = 0;
    // The peer manager's transport is up.
    virtual bool IsTransportUp() = 0;
    // The local address of the game network (host order); false without one.
    virtual bool GetLocalNetworkAddress(uint32_t& Address) = 0;
    // The peer manager's frame: its session form when it holds a session.
    virtual void TickPeerManager(float DeltaSeconds) = 0;
    virtual void EnterServerTravel(const char16_t* URL) = 0;
    virtual void ClientTravel(UViewport* Viewport, const char16_t* URL, int32_t FlagA, int32_t FlagB) = 0;
    // Starts joining the server a URL names ("a.b.c.d[:port][?options]");
    // the server's map is loaded once the join has negotiated it. False,
    // with the reason in Error, when the join could not start.
    virtual bool JoinServer(const char16_t* URL, FString& Error) = 0;
    virtual void SendDiscovery() = 0;
    // Expires the peer timers and runs the two session pumps.
    virtual void PumpSession() = 0;
    virtual void DeleteSessions() = 0;

protected:
    ~FNetworkServices() = default;
};

// The online layer: sign-in and sessions, the online menu flow, usage tracking.
class FOnlineServices
{
public:
    virtual void Start() = 0;
    virtual void Update() = 0;
    virtual void Shutdown() = 0;

    virtual void CreateMenuFlow() = 0;
    virtual void DestroyMenuFlow() = 0;
    virtual void UpdateMenuFlow() = 0;
    virtual int32_t ExecMenuFlowCommand(const char16_t* Command, FLogOutput& Output) = 0;
    // The menu flow holds the level frozen.
    virtual bool IsLevelFrozen() = 0;
    // The online layer's mode word (0 while playing online); -1 while there
    // is no online layer.
    virtual int32_t GetNetworkMode() = 0;
    // The lobby session's pump thread runs while a map loads during an active lobby session.
    virtual bool HasLobbySession() = 0;
    virtual void StartLobbyPump() = 0;
    virtual void StopLobbyPump() = 0;
    // The skin indices the menu flow chose for the players (empty: none chosen).
    virtual void GetPlayerSkinIndices(TArray<int32_t>& Indices) = 0;

    // A map load begins (the online layer raises its loading flag and leaves
    // its loading screen request unless another request is pending) and ends.
    virtual void BeginMapLoad(const char16_t* /*MapName*/) {}
    virtual void EndMapLoad() {}

    virtual void CreateUsageTracking() = 0;
    virtual void StartUsageTracking() = 0;
    virtual void PostUsageEvent(int32_t Id, const char16_t* Text, int32_t Flag) = 0;
    virtual void FlushUsageTracking() = 0;
    virtual void TickUsageTracking() = 0;
    virtual void DestroyUsageTracking() = 0;

    // What the message popup queue reads of the online layer: a map is
    // being loaded; the connection kind (1 or 2, 0 without the layer); the
    // picture file of the current map in the map list (false when none);
    // the reason the player returns to the versus menus.
    virtual bool IsLoadingMap() { return false; }
    virtual int32_t GetConnectionKind() { return 0; }
    virtual bool GetCurrentMapPicture(FString& /*Picture*/) { return false; }
    virtual void SetVersusReturnReason(int32_t /*Reason*/) {}

protected:
    ~FOnlineServices() = default;
};

// The HUD.
class FHudServices
{
public:
    virtual void SetupHud() = 0;
    virtual void TickElements(AHUD* Hud, UViewport* Viewport, float DeltaSeconds, ULevel* Level) = 0;
    // The HUD's part of a frame (the render-world services' DrawHud hands
    // it on): its actors through the view, then its texts on the canvas.
    virtual void DrawHud(UViewport* Viewport, AHUD* Hud, UObject* Canvas, FRenderInterface* RenderInterface,
                         FSceneNodeBase* View) = 0;
    // The player's HUD page exists.
    virtual bool HasHudPage(AActor* Player) = 0;
    virtual void UpdateHudPage(AActor* Player, UViewport* Viewport) = 0;
    virtual void ToggleShown() = 0;
    virtual void ToggleSafeArea() = 0;
    virtual void ToggleHidePercentage() = 0;
    virtual void ToggleHideDistance() = 0;
    virtual void ReloadCoordinates() = 0;
    virtual void SetModeHidden(const char16_t* ModeName, bool Hidden) = 0;
    // The HUD's display mode (1: the player's own HUD, as bound to its viewport).
    virtual void SetHudMode(AHUD* Hud, int32_t Mode) = 0;
    // Switches one of the HUD's screen effects (0..31) on or off.
    virtual void SetScreenEffect(AHUD* Hud, int32_t Effect, bool bOn) = 0;

protected:
    ~FHudServices() = default;
};

// The menu manager; installed by the menus on a client (null without one).
class FMenuServices
{
public:
    virtual bool Exists() = 0;
    virtual bool IsActive() = 0;
    // Active, with a current page that suspends the game view: the cameras
    // keep the last view they gave.
    virtual bool SuspendsGameView() { return false; }
    // At start-up, when the menus are active: the level they open in.
    virtual void HandLevel(ULevel* Level) = 0;
    // The front-end frame (every client frame) and the page tick.
    virtual void Tick(float DeltaSeconds, ULevel* Level) = 0;
    virtual void TickViewport(float DeltaSeconds, UViewport* Viewport) = 0;
    // After the HUD: the menu view, then the frame's draw lists.
    virtual void PrepareView(float DeltaSeconds, UViewport* Viewport) = 0;
    virtual void UpdateViewport(UViewport* Viewport) = 0;
    // The engine's draw: the menu camera's view and the level drawn in.
    virtual void SetView(UViewport* Viewport, ULevel* Level, FPlayerView& View) = 0;
    // A map is loading (EntryMap: the entry map).
    virtual void ResetForMap(int32_t EntryMap) = 0;
    // Offered a typed character / a key event after the interactions; true when consumed.
    virtual bool HandleKeyType(int32_t Key, int32_t Character) = 0;
    virtual bool HandleInputEvent(UViewport* Viewport, int32_t Context, int32_t Key, int32_t Action, float Delta) = 0;
    // 0 mute, 1 once, 2 all.
    virtual void SetVoiceMode(int32_t Mode) = 0;
    // Draws the menus of the viewport; the view is taken from the player.
    virtual void Draw(UViewport* Viewport, ULevel* Level, FPlayerView& View) = 0;
    // A player's in-game menu asked for on the server (the HUD's request).
    virtual void RequestInGameMenu(int32_t /*Argument*/) {}
    // The end-of-game screen for a game's result (1 to 5); its answer.
    virtual int32_t ShowEndOfGame(int32_t /*Result*/) { return 0; }
    // The popup steps of the message popup queue: whether a popup can be
    // shown now, show popup Number, and the back-to-menus, reset and close
    // steps with their argument.
    virtual bool CanShowPopup() { return false; }
    virtual void ShowPopup(int32_t /*Number*/) {}
    virtual void BackToMenus(int32_t /*Argument*/) {}
    virtual void ResetMenus(int32_t /*Argument*/) {}
    virtual void ClosePopups(int32_t /*Argument*/) {}
    // Text Index of the menus' localised list List (0 messages, 1 captions
    // and buttons); null beyond the list.
    virtual const char16_t* GetMenuText(int32_t /*List*/, int32_t /*Index*/) { return nullptr; }

protected:
    ~FMenuServices() = default;
};

// Controllers and the player controller.
class FControllerServices
{
public:
    virtual void SetupImpactSounds() = 0;
    // The player's current camera (location, rotation, view actor).
    virtual FPlayerView GetPlayerView(AActor* Player) = 0;
    // Lets the player compute its final view from the starting view.
    virtual void PlayerCalcView(AActor* Player, FPlayerView& View) = 0;
    virtual int32_t GetViewMode(AActor* Player) = 0;
    // The controller's replicated status record, or null.
    virtual FConnectionStatus* GetConnectionStatus(AActor* Controller) = 0;
    virtual void MarkConnectionStatusDirty(AActor* Controller) = 0;
    // The game's queued knock-out entries older than their limit are handled.
    virtual void ExpirePendingKnockouts(ULevel* Level) = 0;
    // Offers a sound to a controller (volume, radius and pitch in Params).
    virtual void HearSound(AController* Controller, AActor* Source, int32_t Slot, UObject* Sound, const FVector& Params,
                           float Radius, bool Attenuate, int32_t Bone) = 0;
    // The pawn notes a noise it made (its loudness and where).
    virtual void RecordNoise(APawn* Pawn, float Loudness, const FVector& Location) = 0;
    // Whether the controller can perform the interaction action now.
    virtual bool CanDoInteractionAction(AController* Controller, uint8_t Action) = 0;
    // Removes the interaction point's record from a player's interaction manager.
    virtual void RemoveInteractionPoint(AActor* Manager, AActor* Point) = 0;
    // The controller spawns its inventory (its native SpawnInventory).
    virtual void SpawnInventory(AController* Controller) = 0;
    // The player controller's view target becomes Target.
    virtual void ChangeViewTarget(AController* Controller, AActor* Target) = 0;
    // Whether the controller plays a spy (its kind byte is non-zero).
    virtual bool IsSpyController(AController* Controller) = 0;
    // The controller took the pawn the game spawned for it: its possession
    // flag is set (a computer-controlled one also takes the pawn's kind).
    virtual void NotePossession(AController* Controller, APawn* Pawn) = 0;
    // A player controller whose pawn was spawned at a start looks the start's way.
    virtual void SetSpawnView(AController* Controller, int32_t StartYaw) = 0;
    // Whether the controller sees the actor (nothing blocks the line between them).
    virtual bool LineOfSightTo(AController* Controller, AActor* Actor) = 0;

protected:
    ~FControllerServices() = default;
};

// What the net code tells a pawn of the channel that carries it to one
// viewer's connection.
struct FPawnViewerChannel
{
    UObject* Channel = nullptr; // the actor channel (each keeps its own record)
    AActor* Viewer = nullptr;   // the connection's player controller
    APawn* ViewerPawn = nullptr;
    float SpareCapacity = 1.0f; // 0 (the connection is saturated) to 1 (idle)
    bool bFastNetwork = true;   // the network speed is above 10000
    bool bReliableReady = true; // the channel may queue a reliable send
};

// The pawns' own replicated state.
class FPawnServices
{
public:
    // The pawn refreshes its per-viewer replicated state for the channel that
    // carries it to the viewer's connection.
    virtual void UpdateForViewer(APawn* Pawn, const FPawnViewerChannel& Channel) = 0;
    // The pawn reads an animation rate from a console line ("WALK 1.5", ...).
    // The pawn work answers it; until it is installed a line sets nothing.
    virtual void SetAnimRateFromCommand(APawn* /*Pawn*/, const char16_t* /*Text*/) {}
    // The controller takes the pawn (the pawn's possession operation).
    virtual void PossessedBy(APawn* Pawn, AController* Controller) = 0;
    // The number of the action the pawn runs, and setting it without running it.
    virtual int32_t GetCurrentAction(APawn* Pawn) = 0;
    virtual void SetCurrentAction(APawn* Pawn, int32_t Action) = 0;
    // The pawn keeps the start it was spawned at and its spawn time.
    virtual void NoteSpawnStart(APawn* Pawn, AActor* Start, float SpawnTime) = 0;

protected:
    ~FPawnServices() = default;
};

// Game modes and game actors: the challenge table, the advertising client and
// add-on packages.
class FGameActorServices
{
public:
    // The map of a challenge number; false when the number is unknown.
    virtual bool FindChallengeMap(int32_t Number, FString& Map) = 0;
    virtual bool HasAdClient() = 0;
    virtual bool IsAdClientStarted() = 0;
    virtual void TickAdClient() = 0;
    // Shuts the client down when it is started and not yet shut, then deletes it.
    virtual void ShutdownAdClient() = 0;
    // Loads at most one pending add-on package.
    virtual void LoadPendingAddOn() = 0;
    // The progression record of the player whose evolution manager this is:
    // made sure of after a profile is applied, released when the player's
    // profile is deleted.
    virtual void EnsureProgressRecord(UObject* EvolutionManager) = 0;
    virtual void ReleaseProgressRecord(UObject* EvolutionManager) = 0;

protected:
    ~FGameActorServices() = default;
};

// Usage-tracking events the engine posts.
inline constexpr int32_t UsageEvent_Start = 1;
inline constexpr int32_t UsageEvent_Exit = 2;

// Input bindings: the start-up step that gives the input class its
// configuration before any input exists. (The input, the interactions and
// the profiles are the engine's own records, engine/input.)
class FInputServices
{
public:
    virtual void StartInputBindings() = 0;

protected:
    ~FInputServices() = default;
};

// The voice chat manager (sound engine and engine audio).
class FVoiceChatServices
{
public:
    // Off: marked off, capture and playback stopped; on: marked on, both started.
    virtual void SetVoiceOff(bool Off) = 0;
    // The average bit rate of the voice encoder, in bits per second.
    virtual void SetEncoderBitRate(int32_t BitsPerSecond) = 0;

    // The chat controls a player controller forwards. A voice manager that
    // keeps no chat session ignores them and its getters answer 0.
    virtual void LeaveVoiceChat() {}
    virtual void SetChatterId(uint8_t) {}
    virtual void ChangeChatter(int32_t, int32_t, bool) {}
    virtual void MuteChatter(AController*, bool) {}
    virtual void SetLoopBack(bool) {}
    virtual void SetVoiceMask(uint8_t) {}
    virtual uint8_t GetVoiceMask() { return 0; }
    // Routes voice to the speakers (or not); the manager's answer.
    virtual int32_t OutputToSpeakers(bool) { return 0; }
    virtual int32_t GetSpeakersState() { return 0; }

protected:
    ~FVoiceChatServices() = default;
};

// Console commands of neighbouring subsystems that the engine's command chain offers a line to.
class FCommandServices
{
public:
    virtual int32_t ExecObjectCommand(const char16_t* Command, FLogOutput& Output) = 0;
    virtual int32_t ExecActorPropertyCommand(const char16_t* Command, FLogOutput& Output) = 0;
    virtual int32_t ExecMemoryCacheCommand(const char16_t* Command, FLogOutput& Output) = 0;
    virtual int32_t ExecLauncherCommand(const char16_t* Command, FLogOutput& Output) = 0;
    // The game info's script command functions.
    virtual int32_t ExecScriptCommand(UObject* Object, const char16_t* Command, FLogOutput& Output) = 0;

protected:
    ~FCommandServices() = default;
};

// Travel info handed from one level to the next: keys and values.
using FTravelInfo = TMapBase<FString, FString>;

// Map loading and save games (UGameEngine::LoadMap and SaveGame).
class FMapServices
{
public:
    // The level of the URL's map, or null with Error set.
    virtual ULevel* LoadMap(UGameEngine* Engine, const FTravelURL& URL, const FTravelInfo* TravelInfo,
                            FString& Error) = 0;
    virtual void SaveGame(UGameEngine* Engine, int32_t Slot) = 0;

protected:
    ~FMapServices() = default;
};

// The level's render lists, attachments, detail mode, play actors and
// commands, and the server's replication pass.
class FLevelServices
{
public:
    // Refreshes the actors' render copies and rebuilds the view lists.
    virtual void BuildViewLists(ULevel* Level) = 0;
    // Brings attached actors to their parents (the frame's attachment update).
    virtual void UpdateAttachments(ULevel* Level) = 0;
    // The per-frame update of every torch light.
    virtual void UpdateTorchLights(ULevel* Level) = 0;
    // Empties every pawn's client action list (the world update's part).
    virtual void ResetPawnFrameState(ULevel* Level) = 0;
    virtual void SetDetailMode(ULevel* Level, int32_t Mode) = 0;
    virtual void BuildStaticRenderData(ULevel* Level, int32_t Flag) = 0;
    // The player's actor for a viewport (spawned or found); null with Error set.
    virtual AActor* SpawnPlayActor(ULevel* Level, UViewport* Viewport, int32_t RemoteRole, const FTravelURL& PlayURL,
                                   FString& Error) = 0;
    // The level's console commands; 1 when handled.
    virtual int32_t ExecLevelCommand(ULevel* Level, const char16_t* Command, FLogOutput& Output) = 0;
    // The local player controller of the level info (found in the controller list when not cached).
    virtual AActor* CacheLocalController(ALevelInfo* Info) = 0;

protected:
    ~FLevelServices() = default;
};

// The level's geometry and the actors' motion: the model's zones, moves with
// collision, line checks, zones of actors and actor physics.
class FWorldServices
{
public:
    // The zone info of a zone of the level's model (null when none); the zone of a leaf.
    virtual AActor* GetModelZoneActor(ULevel* Level, int32_t ZoneNumber) = 0;
    virtual int32_t GetLeafZone(ULevel* Level, int32_t Leaf) = 0;
    // Appends the leaves of the model that the box touches.
    virtual void FindLeavesTouchingBox(ULevel* Level, const FBox& Box, uint32_t QueryFlags,
                                       TArray<int32_t>& Leaves) = 0;
    // The actor's zone (Test: only test, no zone events).
    virtual void SetZone(AActor* Actor, int32_t Test, int32_t Force) = 0;
    virtual void FindFloorBase(AActor* Actor) = 0;
    virtual void PhysicsStep(AActor* Actor, float DeltaSeconds) = 0;
    // A swept move; 1 when the actor moved.
    virtual int32_t MoveActorSwept(ULevel* Level, AActor* Actor, const FVector& Delta, const FRotator& NewRotation,
                                   FMoveHit& Hit, uint32_t Options) = 0;
    // 1 when the actor was placed there.
    virtual int32_t TeleportActor(ULevel* Level, AActor* Actor, const FVector& Location, int32_t Test, int32_t NoCheck,
                                  int32_t KeepBase) = 0;
    virtual void TraceFirstBlockingHit(ULevel* Level, FCheckHit& Hit, AActor* Source, const FVector& End,
                                       const FVector& Start, uint32_t TraceFlags, const FVector& Extent) = 0;
    // The level's world line check (a zero-extent trace against the model).
    virtual void WorldLineCheck(ULevel* Level, FCheckHit& Hit, AActor* Source, const FVector& Start,
                                const FVector& Delta, uint32_t Flags) = 0;
    // The bounding sphere of the actor's primitive in the world; false when it has none.
    virtual bool GetRenderBoundingSphere(AActor* Actor, FSphere& Sphere) = 0;
    // Whether the point lies inside the actor's local box.
    virtual bool ContainsPointInLocalBox(AActor* Actor, const FVector& Point) = 0;

protected:
    ~FWorldServices() = default;
};

// Skeletal meshes and their instances (meshes, skeletal animation and particles).
class FMeshServices
{
public:
    // The actor's skeletal mesh instance; null without a skeletal mesh.
    virtual UObject* GetSkeletalInstance(AActor* Actor) = 0;
    // Advances the animation of the actor's mesh instance.
    virtual void AdvanceAnimation(AActor* Actor, float DeltaSeconds) = 0;
    // -1 when the mesh has no such bone.
    virtual int32_t BoneIndexByName(UObject* Instance, FName Bone) = 0;
    virtual FCoords BoneCoords(UObject* Instance, int32_t Bone, bool WorldSpace) = 0;
    virtual FRotator BoneRotation(UObject* Instance, int32_t Bone) = 0;
    virtual FVector TakeRootMotionTranslation(UObject* Instance) = 0;
    virtual FRotator TakeRootMotionRotation(UObject* Instance) = 0;
    virtual void RebaseRootMotion(UObject* Instance, int32_t Value) = 0;
    virtual void RefreshBones(UObject* Instance) = 0;
    virtual void LinkAnimation(UObject* Instance, UObject* AnimationSet, UObject* Object) = 0;
    // The instance hands its animation state to a new skeletal mesh.
    virtual void HandOverAnimation(UObject* Instance, UObject* NewMesh) = 0;
    // Whether the mesh is a skeletal mesh (an actor attached to one of its bones is drawn with it).
    virtual bool IsSkeletalMesh(UObject* Mesh) = 0;
    // Empties every skeletal mesh instance's per-frame list (after the view lists are rebuilt).
    virtual void EmptySkeletalFrameLists() = 0;
    // Plays a sequence on an animation channel of the actor's skeletal
    // instance (made when missing); nothing without a skeletal mesh.
    virtual void PlayOnChannel(AActor* Actor, int32_t Channel, FName Sequence, int32_t PlayFlags, float BlendInTime,
                               float Rate) = 0;
    // Marks the actor's mesh instance as posed for the frame (its pose stamp);
    // nothing without a mesh instance.
    virtual void StampMeshInstance(AActor* Actor, uint64_t Frame) = 0;

protected:
    ~FMeshServices() = default;
};

inline constexpr int32_t NetTune_NetSpeed = 0;
inline constexpr int32_t NetTune_PositionSpeed = 1;
inline constexpr int32_t NetTune_ToggleShow = 2;

// The net driver and its connections (the operations of UNetDriver and
// UNetConnection), the server's replication pass and the actors' remote
// calls. Null while no network code is installed: then the driver does
// nothing and every call runs locally.
class FNetDriverServices
{
public:
    virtual int32_t Exec(UNetDriver* Driver, const char16_t* Command, FLogOutput& Output) = 0;
    // The console's tuning of the driver: its net speed, its position speed or
    // (NetTune_ToggleShow, Value unused) its show switch.
    virtual void TuneNetDriver(UNetDriver* Driver, int32_t Setting, float Value) = 0;
    virtual void Tick(UNetDriver* Driver, float DeltaSeconds) = 0;
    // True while a connection lags; each call made while it does counts the frame.
    virtual int32_t CheckLag(UNetDriver* Driver) = 0;
    virtual void EmptyPackageMap(UNetDriver* Driver) = 0;
    virtual void AddPackageToMap(UNetDriver* Driver, UObject* Package) = 0;
    virtual void ComputePackageMap(UNetDriver* Driver) = 0;
    // A package download is pending on the connection.
    virtual int32_t HasPendingDownload(UNetConnection* Connection) = 0;
    virtual void CancelPendingDownload(UNetConnection* Connection) = 0;
    virtual void Close(UNetConnection* Connection) = 0;
    // Sends what the connections queued (the end of each level tick).
    virtual void FlushConnections(UNetDriver* Driver) = 0;
    // The actor is gone: its channels close.
    virtual void NotifyActorDestroyed(UNetDriver* Driver, AActor* Actor) = 0;
    // The connection's control channel (its first) exists; asking it to close.
    virtual int32_t HasControlChannel(UNetConnection* Connection) = 0;
    virtual void CloseControlChannel(UNetConnection* Connection) = 0;
    // Replays a replicated call kept for a pending actor: reads the
    // parameters from the stored bunch and calls the function.
    virtual void ReplayBunchCall(AActor* Actor, UFunction* Function, const uint8_t* Bunch, int32_t Bytes,
                                 int32_t SkipBits, void* Result, UObject* PackageMap) = 0;
    // The server's replication pass over every client connection (end of the level tick).
    virtual void TickNetServer(ULevel* Level, float DeltaSeconds) = 0;
    // Offered every script call of an actor: nonzero when the call must not
    // also run here (it went to a peer, or belongs to the other side).
    virtual int32_t InterceptFunctionCall(AActor* Actor, UFunction* Function, void* Params) = 0;
    // Starts listening for peers of the level (a listen or dedicated server):
    // fills the URL's host and port; 0 with Error set when it cannot.
    virtual int32_t InitListen(UNetDriver* Driver, ULevel* Level, FTravelURL& URL, FString& Error) = 0;
    // The driver's value the level info keeps while it listens.
    virtual int32_t GetListenValue(UNetDriver* Driver) = 0;
    // Whether an actor channel currently keeps its actor relevant to its connection.
    virtual int32_t IsChannelRelevant(UObject* Channel) = 0;
    // The connection's latency in seconds: the average round trip of its
    // packets as its lag statistics last measured it.
    virtual float GetConnectionLatency(UNetConnection* Connection) = 0;

protected:
    ~FNetDriverServices() = default;
};

// Fog of a zone as the drawing reads it (a zone that uses the level's fog
// answers the level's default zone).
struct FZoneFog
{
    bool bEnabled = false;
    float Start = 0.0f;
    float End = 0.0f;
    FColor Color;            // red, green, blue bytes
    float Brightness = 1.0f; // scales the colour
    float BlendTime = 0.0f;  // seconds
};

// What drawing reads of an actor to decide whether a view shows it.
struct FActorViewInfo
{
    bool bHidden = false;
    bool bCustomVisibility = false; // shown only while the actor's light query answers true
    bool bLightQuery = false;       // that query's answer
    bool bNeedsBase = false;        // shown only while it has a base
    bool bHasBase = false;
    bool bOwnerCannotSee = false;
    bool bOnlyOwnerSees = false;
    bool bAttachedToSkeletalBase = false; // on a base whose mesh is skeletal
};

// Actors, levels and player controllers as drawing reads and writes them
// (scene nodes, the viewport frame, the viewport's commands, the canvas).
// Every AActor here may be null; a null actor answers the defaults.
class FRenderWorldServices
{
public:
    // The player controller or camera actor that a view is rendered from.
    virtual int32_t GetRenderMode(AActor* Camera) = 0; // 5 normal
    virtual void SetRenderMode(AActor* Camera, int32_t Mode) = 0;
    virtual float GetFieldOfView(AActor* Camera) = 0; // degrees
    virtual void SetFieldOfView(AActor* Camera, float Degrees) = 0;
    virtual AActor* GetViewTarget(AActor* Camera) = 0; // null when none
    virtual bool IsBehindView(AActor* Controller) = 0;
    // The view keeps projectors off rope, cloth and soft-body meshes.
    virtual bool HidesMeshProjectors(AActor* Camera) = 0;
    // The screen flash: false (scale 1, no fog) when the actor has none.
    virtual bool GetFlash(AActor* Controller, float& Scale, FVector& Fog) = 0;
    // The controller's fog blend state, or null (then fog is not blended).
    virtual FFogBlendState* GetFogBlendState(AActor* Controller) = 0;
    // Toggles the controller's fixed visibility; when it becomes fixed, its
    // location and rotation become the fixed view point.
    virtual void ToggleFixedVisibility(AActor* Controller) = 0;
    virtual FVector GetActorLocation(AActor* Actor) = 0;
    virtual FActorViewInfo GetActorViewInfo(AActor* Actor) = 0;

    // Levels.
    virtual double GetLevelTime(ULevel* Level) = 0; // seconds
    virtual bool IsAIDebugEnabled(ULevel* Level) = 0;
    // The AI debug overlay of every AI controller of the level.
    virtual void DrawAIDebugOverlays(ULevel* Level, FRenderInterface* RenderInterface, FSceneNodeBase* View,
                                     int32_t BeforeHud, int32_t AfterHud) = 0;
    virtual int32_t LocateZone(ULevel* Level, const FVector& Point) = 0; // 0 when not located
    virtual FZoneFog GetZoneFog(ULevel* Level, int32_t Zone) = 0;
    // The level info's fog pair for a fog detail of 1 or 0; false without a level info.
    virtual bool GetLevelFog(ULevel* Level, int32_t Detail, float& Start, float& End) = 0;
    // The location and rotation of a zone's zone info (the level info's without one).
    virtual void GetZoneFrame(ULevel* Level, int32_t Zone, FVector& Location, FRotator& Rotation) = 0;
    virtual UObject* GetVisionTexture(ULevel* Level) = 0;
    // Clears the hidden bit of every actor of the level.
    virtual void ShowAllActors(ULevel* Level) = 0;

    // The HUD: when its pre-draw flag is set, its pre-draw step, its draw
    // with the canvas, the frame's render interface and view (the HUD
    // services' DrawHud), and its post-draw step.
    virtual void DrawHud(UViewport* Viewport, AHUD* Hud, UObject* Canvas, FRenderInterface* RenderInterface,
                         FSceneNodeBase* View) = 0;
    // The interactions' drawing before and after the level.
    virtual void InteractionsPreRender(UObject* InteractionMaster, UObject* Canvas) = 0;
    virtual void InteractionsPostRender(UObject* InteractionMaster, UObject* Canvas) = 0;
    // Input reading around the platform's device reads.
    virtual void BeginReadInput(UObject* Input, float DeltaSeconds, FLogOutput* Feedback) = 0;
    virtual void EndReadInput(UObject* Input, float DeltaSeconds, FLogOutput* Feedback) = 0;
    // The display text of a key-binding escape (Code, Param).
    virtual void GetBoundKeyText(UObject* Input, FString& Out, char16_t Code, char16_t Param, bool Brackets) = 0;
    // The player's command chain (level, game, player); true when one took it.
    virtual bool ExecPlayerCommandChain(UObject* Player, const char16_t* Command, FLogOutput& Output) = 0;
    // The network driver's speed setting.
    virtual void SetNetSpeed(UObject* NetDriver, int32_t Speed) = 0;

protected:
    ~FRenderWorldServices() = default;
};

struct FEngineServices
{
    FSceneServices* Scene;
    FPhysicsServices* Physics;
    FAIServices* AI;
    FNetworkServices* Network;
    FOnlineServices* Online;
    FHudServices* Hud;
    FMenuServices* Menu; // null without a menu manager (a dedicated server)
    FControllerServices* Controllers; // null until the controller work installs its services
    FGameActorServices* GameActors; // null until the game installs its services
    FInputServices* Input;
    FCommandServices* Commands;
    FMapServices* Maps;
    FLevelServices* Level;
    FWorldServices* World;
    FMeshServices* Meshes;
    FNetDriverServices* NetDriver;
    FRenderWorldServices* RenderWorld; // null until the program installs what drawing reads
    FVoiceChatServices* VoiceChat;
    FPawnServices* Pawns;
    FMovieServices* Movies; // null until the renderer installs its services: no movie
};

// The installed services (placeholders until each subsystem installs its own;
// Meshes, NetDriver, Online, Hud, Controllers and RenderWorld stay null until
// the mesh code, the network code, the online layer, the HUD, the controller
// work and the program's start install them).
extern FEngineServices GEngineServices;

// The player's camera through the controllers; without the controller work
// (a bare engine) the player looks from where it stands.
inline FPlayerView GetPlayerViewOf(AActor* Player)
{
    if (GEngineServices.Controllers)
        return GEngineServices.Controllers->GetPlayerView(Player);
    FPlayerView View;
    View.ViewActor = Player;
    return View;
}

// The actor's skeletal mesh instance; null without one and while no mesh
// services are installed.
inline UObject* GetActorSkeletalInstance(AActor* Actor)
{
    return GEngineServices.Meshes ? GEngineServices.Meshes->GetSkeletalInstance(Actor) : nullptr;
}
