#pragma once
// The kill cam's scene on the machine of the player who died: puppets stand
// where the record saw the victim and the killer, posed as they were, the
// mercenary puppet holds its weapon, and a kill camera looks at them.
//
// The level's kill-cam list actor ("KillCamList") names the puppet class of
// each kind of killer ("SpyValue", "MercValue", "DroneValue",
// "GrenadeValue"), the weapon puppet ("WeaponClass") and the sounds of the
// start and the end ("StartSound", "EndSound"). A level without a list (or a
// list that leaves an entry empty) uses the native spy and mercenary puppets,
// no drone or grenade puppet, no weapon and no sound.

#include <cstdint>

class AController;
class AKillCam;
class AKillCamActor;
class APawn;
class APlayerController;
class UClass;
class UObject;
struct FKillCamView;

namespace KillCamScene
{
// Spawns the scene from the controller's LastKillCamInfos: the puppets go
// into the views' words, the camera becomes the player's view. A puppet
// class that is missing or a spawn that fails leaves that view empty.
void Start(APlayerController* P);
// Destroys everything Start made (each reference cleared) and plays the
// end sound; the camera's view ends first where it is still on.
void End(APlayerController* P);
// The kill camera the player looks through, or null.
AKillCam* CameraOf(APlayerController* P);
// The puppet class of the victim (by its pawn's class) and of the killer
// (by the kill kind), as the level's list names them.
UClass* VictimPuppetClass(APlayerController* P);
UClass* KillerPuppetClass(APlayerController* P, int32_t KillKind);
// The pose of Pawn now, kept for the scene: the killer's view (bKiller) or
// the victim's gets one entry per slot of the pawn's animation channels
// (sequence, play position, rate, weight, play flags; an empty slot an
// empty entry). Nothing for no pawn; a pawn without a skeletal mesh leaves
// the view without entries.
void CaptureAnims(AController* C, APawn* Pawn, bool bKiller);
// The puppet takes the pose the view kept: each entry's sequence plays on
// the puppet's channel of the same slot, from the kept position and with
// the kept weight.
void Pose(AKillCamActor* Puppet, const FKillCamView& View);
// The native body of "clientGetKillCamAnims" (pawn, killer).
void execclientGetKillCamAnims(UObject* Object, void* Params, void* Result, uint32_t* Bits);
} // namespace KillCamScene
