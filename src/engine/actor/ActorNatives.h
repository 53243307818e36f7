#pragma once
// The actor's script natives, in the object system's row form: the module
// natives, the general natives (spawning, destruction, timers, latent
// functions, collision and display setters, moves and traces, bones, sounds,
// queries, the debug display) and the iterators 600..619. The registration
// offers them to the native tables at start-up; tests register them directly.

#include "core/String.h"
#include "core/math/Color.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AActor;
class UObject;

const FNativeFunctionRow* GetActorModuleNativeRows(int32_t& Count);
const FNativeFunctionRow* GetActorScriptNativeRows(int32_t& Count);
const FBytecodeHandlerRow* GetActorIteratorRows(int32_t& Count);
// Registers the three sets of rows in the native tables; the number stored.
int32_t RegisterActorNatives();

// The native indices of the latent natives' poll natives.
inline constexpr int32_t NativeIndex_PollFinishInterpolation = 302;
inline constexpr int32_t NativeIndex_PollSleep = 384;

// The engine's persistent data object (the holder of the player profile)
// when the engine is a game engine; null otherwise.
UObject* GetEnginePersistentData();

// The lines of an actor's debug display, in order, with their colours.
struct FActorDebugLine
{
    FColor Color;
    FString Text;
};
void BuildActorDebugLines(AActor* Actor, TArray<FActorDebugLine>& Lines);
