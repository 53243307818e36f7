#pragma once
// The pawn's movement animation tree: the nodes it is made of (made once,
// held by the mesh instance and freed with it), the installation of one of the four movement sets
// into it, and the pawn's camera mode. The movement states only move weights
// inside the tree; which sequences sit in it is decided here.

#include "engine/actor/PawnTypes.h"

#include <cstdint>

class AController;
class APawn;

// Makes every missing node of the tree (named from AnimNodeNames) in its
// order, puts the look node on mesh channel 15 and silences the look and
// rag-doll channels (15 to 18); a mercenary also gets its auxiliary nodes.
// Nothing without a skeletal mesh.
void MakeMoveAnimNodes(APawn* Pawn);

// Installs a movement set. bBlendLayers blends every sequence in over 0.2 s
// (else at once); bBlendTop blends the two top nodes onto the mesh (else they
// go at once and the earlier layer and base sequences are silenced). A
// mercenary has no weapon sets: 2 is served as 0, 3 as 1. Without a
// skeletal mesh only the pawn's flags change.
void InstallMoveAnimSet(APawn* Pawn, EMoveAnimSet Set, bool bBlendLayers, bool bBlendTop);

// The camera mode the pawn asks for (its CameraMode); a pawn nobody
// controls here (or a remote player's) gets the unarmed form of the armed
// modes. A player's camera switches to it when it is new; bImmediate also
// drops the camera's transition.
void SetPawnCameraMode(APawn* Pawn, uint8_t Mode, bool bImmediate);
// Where a pawn's new mode reaches its controller's camera (the game's
// camera work installs it; none: no camera follows).
using FPawnCameraModeSwitch = void (*)(AController* Controller, uint8_t Mode, bool bImmediate);
extern FPawnCameraModeSwitch GPawnCameraModeSwitch;
