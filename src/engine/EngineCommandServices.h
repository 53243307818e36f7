#pragma once
// The engine's command services: the links of the engine's command chain
// that lead out of the engine's own words. Object commands go to the object
// system, actor-property commands ("SET2", "SET3", "GETACTORS") to the
// running game's level, memory-cache commands to core's cache, and the game
// info's script command functions to the object system's command calls.
// Launcher commands are the launcher's: it routes its hook over these
// services at start-up (RouteLauncherCommandsToHook), so here they are none.

#include "engine/EngineServices.h"

class FEngineCommandServices final : public FCommandServices
{
public:
    constexpr FEngineCommandServices() = default;
    int32_t ExecObjectCommand(const char16_t* Command, FLogOutput& Output) override;
    // The running game's level; none before a map is loaded.
    int32_t ExecActorPropertyCommand(const char16_t* Command, FLogOutput& Output) override;
    int32_t ExecMemoryCacheCommand(const char16_t* Command, FLogOutput& Output) override;
    int32_t ExecLauncherCommand(const char16_t*, FLogOutput&) override { return 0; }
    int32_t ExecScriptCommand(UObject* Object, const char16_t* Command, FLogOutput& Output) override;
};
extern FEngineCommandServices GEngineCommandServices;
