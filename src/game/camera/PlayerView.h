#pragma once
// The player controller's view step: which camera path answers for the
// controller's view target (the player camera following a pawn in third or
// first person, a remote camera, the debug camera), and the view it
// records for everyone who reads it later in the frame.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

class AActor;
class APlayerCam;
class APlayerController;

// The view of the controller. bUpdate: the engine's camera step (the
// cameras move); else the current view is only read. Location and Rotation
// come in as the controller's own.
void CalcPlayerView(APlayerController* Controller, AActor*& ViewActor, FVector& Location, FRotator& Rotation,
                    bool bUpdate);
// The recorded view with the controller's view offsets; ViewActor is the view target.
void GetPlayerViewPoint(const APlayerController* Controller, AActor*& ViewActor, FVector& Location,
                        FRotator& Rotation);
// The player's camera of the game's camera class ("MGXPlayerCam"), spawned
// where the controller stands and looks, owned by it and with its parameter
// sets loaded; the camera it has already, or null without the class.
APlayerCam* SpawnPlayerCamera(APlayerController* Controller);
// Whether the menus are active and their current page suspends the game view.
bool MenuSuspendsGameView();
