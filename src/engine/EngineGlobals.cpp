// Process-wide state of the game engine.

#include "engine/EngineGlobals.h"

#include "core/CommandParse.h"
#include "object/startup/CoreStartup.h"

// Defines the engine-wide variables with their starting values; the main-loop query and setter
// both go through one pointer, so they act on whichever flag is installed.
UEngine* GEngine = nullptr;
UNetDriver* GNetDriver = nullptr;
UGlobalTempObjects* GTempObjects = nullptr;

std::atomic<uint8_t> GamePhaseCode{0};

int32_t ExceptionFrames = -1;
int32_t GExceptionFramesReload = -1;

uint64_t GEngineFrameCounter = 0;
uint64_t GPreviousEngineFrameCounter = 0;

bool GActingAsClient = true;
bool GActingAsServer = true;

bool PauseMouseReleased = false;
bool ConnectionProblem = false;

int32_t GOptionUseSpawnOnCollision = 0;

uint8_t GAntiAliasEdges = 0;
uint8_t GAntiAliasBlur = 0;
uint8_t GUsePortalZone = 0;
uint8_t GUseActiveZonesForLighting = 0;
uint8_t GOcclusionEnabled = 1;

FVector GCollisionBoxMin{-1.0f, -1.0f, -1.0f};
FVector GCollisionBoxMax{1.0f, 1.0f, 1.0f};

namespace
{
std::atomic<int32_t> OwnMainLoopRunning{0};
// Never null, since SetMainLoopRunningFlag swaps null for the own flag; the double load below
// relies on that.
std::atomic<std::atomic<int32_t>*> MainLoopRunningFlag{&OwnMainLoopRunning};
} // namespace

bool IsMainLoopRunning()
{
    // Any non-zero value counts as running, so a foreign flag holding 2 also answers true.
    return MainLoopRunningFlag.load()->load() != 0;
}

void SetMainLoopRunning(bool Running)
{
    MainLoopRunningFlag.load()->store(Running ? 1 : 0);
}

void SetMainLoopRunningFlag(std::atomic<int32_t>* Flag)
{
    // The old flag's value is not carried over, and the new flag must outlive its use here.
    MainLoopRunningFlag.store(Flag ? Flag : &OwnMainLoopRunning);
}

bool IsClientProcess()
{
    // Independent of GActingAsClient, which can change during travel.
    return !GetLaunchOptions().Server;
}
