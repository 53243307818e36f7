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

class AKillCam;
class AKillCamActor;
class APlayerController;
class UClass;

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
} // namespace KillCamScene
