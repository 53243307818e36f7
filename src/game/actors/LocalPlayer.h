#pragma once
// The level's local player controller as the game actors read it, and the
// two values of that controller that keep a player's lights down: a flag
// that darkens every light effect and the stealth value that stops a spy's
// moves from counting as activity. Both are members the player
// controller's script class declares; a class without them reads as off
// and 0.

#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"

// The level's local player controller (cached by the level info), or none
// on a dedicated server.
inline AActor* LocalPlayerControllerOf(const AActor* Actor)
{
    ALevelInfo* Info = Actor ? Actor->Level : nullptr;
    if (!Info)
        return nullptr;
    return Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController();
}

inline constexpr const char16_t* SuppressLightEffectsMember = u"bSuppressLightEffects";
inline constexpr const char16_t* StealthValueMember = u"StealthValue";

inline bool SuppressesLightEffects(AActor* Controller)
{
    return Controller && ScriptMembers::BoolMember(Controller, SuppressLightEffectsMember);
}

inline float StealthValueOf(AActor* Controller)
{
    const float* Value = Controller ? ScriptMembers::FloatMember(Controller, StealthValueMember) : nullptr;
    return Value ? *Value : 0.0f;
}
