#pragma once
// The game replication info's members that the engine declares itself when
// no package does: the clock's elapsed time and the weapon-effect switches.
// Like a script class's members they lie after the C++ record (the class is
// registered with room for them) and are reached by name.

#include "engine/actor/InfoActors.h"

#include <cstddef>
#include <cstdint>

struct FGameReplicationMembers
{
    float ElapsedTime = 0.0f;
    // Bit 0: bShowWeaponEffects, the server shows shots' effects and sends
    // their impacts to every client.
    uint32_t EffectFlags = 0;
    // Weapon effects switched off: 1 the muzzle flash, 4 the impacts.
    int32_t WeaponEffectsSelectionBit = 0;
    // Bit 0: bNewFireProtocol, clients detect their own hits. Each machine
    // reads its own copy: it never travels.
    uint32_t ProtocolFlags = 0;
};

inline constexpr uint32_t GameReplication_ShowWeaponEffects = 0x1;
inline constexpr uint32_t GameReplication_NewFireProtocol = 0x1;

// Where the members start in an info, and the size the class is registered with.
inline constexpr int32_t GameReplicationMembersOffset =
    int32_t((sizeof(AGameReplicationInfo) + alignof(FGameReplicationMembers) - 1) / alignof(FGameReplicationMembers) *
            alignof(FGameReplicationMembers));
inline constexpr int32_t GameReplicationInfoSize =
    GameReplicationMembersOffset + int32_t(sizeof(FGameReplicationMembers));
