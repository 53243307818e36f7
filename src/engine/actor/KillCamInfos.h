#pragma once
// What killed a controller's pawn, kept for the kill cam: the kind of kill,
// the killer's replication info and the two views (the victim's and the
// killer's) that the kill cam rebuilds the moment of death from.
//
// The record travels to the owning client as the parameter of a replicated
// call. Its actor references are native pointers here; on the wire each goes
// as the connection's handle of the actor (an object property of the call's
// parameter struct), so the record reads the same on a 64-bit peer.

#include "core/Array.h"
#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APlayerReplicationInfo;

// One animation channel of the pawn's mesh instance as it played at the kill.
struct FKillCamAnim
{
    FName Channel;  // the channel's name in the instance
    FName Sequence; // the sequence it played (None for a group)
    float Position = 0.0f;
    float Rate = 1.0f;
    float Weight = 0.0f;
    uint32_t Flags = 0;
};

struct FKillCamView
{
    FVector Location;
    FRotator Rotation;
    // The two words of the view: while the kill cam shows, the puppet
    // spawned for this view and the weapon puppet attached to it.
    AActor* Puppet = nullptr;
    AActor* WeaponPuppet = nullptr;
    TArray<FKillCamAnim> Anims;
    uint8_t PawnKind = 0;
    uint8_t WeaponLoaded = 0; // the pawn's at the kill
    uint8_t Variant = 0;      // the pawn's variant at the kill
};

struct FKillCamInfos
{
    uint8_t Kind = 0; // 0: nothing recorded
    APlayerReplicationInfo* Killer = nullptr;
    FKillCamView Victim;
    FKillCamView KillerView;
    int32_t KillerVisionMode = 0;
    // The word after the killer's view: the kill camera while it shows.
    AActor* KillCamera = nullptr;
    FVector HitLocation;
};
