#pragma once
// The kill camera's frozen poses: the pose of a pawn drawn as a skeletal
// mesh is copied out when it dies and played back into its mesh instance
// while the kill camera shows it, stamped so the skeletal code does not pose
// it again over the copy.

#include "core/Array.h"
#include "core/math/Coords.h"

#include <cstdint>

class AActor;
class APawn;
class UClass;
struct FKillCamSettings;

// The controller's replay record of a kill (the fields these helpers use).
// The weapon shown is an actor of the pawn's level: whoever keeps the record
// clears it when the actor goes.
struct FKillCamReplay
{
    uint8_t Kind = 0;
    FVector Location;
    APawn* Pawn = nullptr;
    AActor* Weapon = nullptr;
};

// Grows Buffer to the instance's bone count and copies its pose; nothing
// when the actor is not drawn as a skeletal mesh with a pose.
void SaveFrozenPose(AActor* Actor, TArray<FCoords>& Buffer);
// Copies the buffer into the instance's pose (as many transforms as both
// hold) and marks it current through the next frame; nothing when the
// actor is not drawn as a skeletal mesh.
void RestoreFrozenPose(AActor* Actor, const TArray<FCoords>& Buffer);
// Shows the killer's weapon model in the replay: for a record of kind 2 or
// more and a killer class that is the settings' weapon kind but not their
// weapon owner kind, a WeaponClass actor spawned at the record's location
// in the pawn's level, held in the pawn's right hand when the pawn is drawn
// as a skeletal mesh; otherwise the record holds no weapon.
void AttachKillCamWeapon(FKillCamReplay& Record, UClass* KillerClass, const FKillCamSettings& Settings);
