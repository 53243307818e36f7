/*
 * Forwards each command to the object system, the running game's level, the memory cache or a
 * script object, and turns every answer into 1 for taken or 0 for not.
 */
#include "engine/EngineCommandServices.h"

#include "core/MemoryCache.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/maps/MapLoading.h"
#include "object/objects/Class.h"
#include "object/startup/ObjectCommands.h"

constinit FEngineCommandServices GEngineCommandServices;

int32_t FEngineCommandServices::ExecObjectCommand(const char16_t* Command, FLogOutput& Output)
{
    // The leading :: picks the object system's free function; without it the member would call
    // itself without end.
    return ::ExecObjectCommand(Command, Output) ? 1 : 0;
}

int32_t FEngineCommandServices::ExecActorPropertyCommand(const char16_t* Command, FLogOutput& Output)
{
    auto* Game = Cast<UGameEngine>(GEngine);
    return Game && Game->CurrentLevel && ExecObjectSetCommand(Game->CurrentLevel, Command, Output) ? 1 : 0;
}

int32_t FEngineCommandServices::ExecMemoryCacheCommand(const char16_t* Command, FLogOutput& Output)
{
    return GMemoryCache.HandleCommand(Command, &Output) ? 1 : 0;
}

int32_t FEngineCommandServices::ExecScriptCommand(UObject* Object, const char16_t* Command, FLogOutput& Output)
{
    return Object && Object->ExecCommandFunction(Command, Output, Object) ? 1 : 0;
}
