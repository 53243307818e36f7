#pragma once
// Process-wide state of the game engine: the engine itself, the objects its
// start-up makes for the whole process, the frame's counters and switches,
// and the toggles that console commands flip for the renderer.

#include "core/math/Vector.h"

#include <atomic>
#include <cstdint>

class UEngine;
class UNetDriver;
class UGlobalTempObjects;

// The engine; set first by its start-up, cleared by its shut-down and tear-down.
extern UEngine* GEngine;
// The network driver the game engine makes at start-up (rooted); null without one.
extern UNetDriver* GNetDriver;
// The holder of objects that live as long as the engine (rooted).
extern UGlobalTempObjects* GTempObjects;

// 4 while a map loads, 3 once the start-up sequence after it has ended; the
// network layer and the render device read it.
extern std::atomic<uint8_t> GamePhaseCode;
inline constexpr uint8_t GamePhase_Running = 3;
inline constexpr uint8_t GamePhase_LoadingMap = 4;

// Frames left with math exceptions on (-1: no countdown) and the value a map
// load re-arms it with when positive (console command "MATH").
extern int32_t ExceptionFrames;
extern int32_t GExceptionFramesReload;

// The HUD frame counter and the value it had before the current frame.
extern uint64_t GEngineFrameCounter;
extern uint64_t GPreviousEngineFrameCounter;

// The pause step has released the mouse capture.
extern bool PauseMouseReleased;
// The local player's connection-quality indicator is raised.
extern bool ConnectionProblem;

// "OptionUseSpawnOnCollision" of section "Engine.Engine" (read by particle emitters).
extern int32_t GOptionUseSpawnOnCollision;

// Toggles of the renderer and the lighting, flipped by console commands.
extern uint8_t GAntiAliasEdges;            // "AAED"
extern uint8_t GAntiAliasBlur;             // "AABLUR"
extern uint8_t GUsePortalZone;             // "USEPORTALZONE"
extern uint8_t GUseActiveZonesForLighting; // "USEACTIVEZONESFORLIGHTING"
extern uint8_t GOcclusionEnabled;          // "OCCLUSION_TOGGLE"

// The corners the engine's default collision primitive takes as its box.
extern FVector GCollisionBoxMin;
extern FVector GCollisionBoxMax;

// The machine's roles: a client of a remote server, a server of remote
// clients, or both (a game that is its own server, as at start-up). The
// travel client and server set them while they exist; client-only and
// server-only work reads them. Game thread only.
extern bool GActingAsClient;
extern bool GActingAsServer;

// The main loop runs: the engine's input entries and drawing do nothing
// while it is clear. The flag belongs to whoever runs the loop; the launcher
// points the engine at its own with SetMainLoopRunningFlag.
bool IsMainLoopRunning();
void SetMainLoopRunning(bool Running);
// Null returns to the engine's own flag.
void SetMainLoopRunningFlag(std::atomic<int32_t>* Flag);

// The process runs as a client: no "-SERVER" switch on the command line.
bool IsClientProcess();
