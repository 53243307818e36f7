#pragma once
// The pawn's first fifty actions: the reset and the full reset, standing up
// and crouching, drawing and holstering, the upper-body reactions, jumps,
// landings and falls, the one-shots, the sprint start, the ledge grabs and
// the moves that hand the pawn to root motion over or onto interaction
// elements. Each plays its sequences, installs a movement set and switches
// the script state and the physics mode; what follows is chained by the end
// of the sequences it plays (SequenceEnd.h).

#include <cstdint>

#include "core/Names.h"

class APawn;
class FAnimChannels;

void RunBasicAction(APawn* Pawn, int32_t ActionId);
// Enters the pawn's script state by name when its class has one; without
// it (a pawn without scripts) the movement state's own start runs and the
// state code is stored.
void EnterPawnState(APawn* Pawn, const char16_t* Name, uint8_t Code);
// The script state PawnWalking with walking physics on a level floor.
void GoToWalking(APawn* Pawn);
// The script state PawnInRootMotion with root-motion physics.
void GoToRootMotion(APawn* Pawn);
// The action-running mark of the move flags.
void MarkActionRunning(APawn* Pawn);
// A weapon in hand (WeaponLoaded neither 1 nor 4).
bool CarriesWeapon(const APawn* Pawn);
// Plays Sequence on a channel of the pawn's mesh; nothing without a mesh
// or a name.
void PlayPawnSequence(APawn* Pawn, int32_t Channel, FName Sequence, int32_t Flags, float BlendIn, float Rate,
                      float BlendOut = 0.0f, FName Bone = FName());
// The normalised play position of the first layer node's first sub-channel
// (where the walk cycle is), 0 without one.
float GaitPhase(const APawn* Pawn);
// The velocity of a push off into a fall, for a pawn controlled here: a
// small hop forward unless something blocks it (sought only when the pawn
// came out of root motion), else a nudge back.
void PushOffVelocity(APawn* Pawn, uint8_t PhysicsBefore);
// Installs RunBasicAction for the range below 50 unless a handler is there.
void InstallBasicActions();
void RemoveBasicActions();
