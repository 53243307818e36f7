#pragma once
// The cameras on the network: which connections a player camera is sent to,
// and the calls between a viewing client and the server that start, stop,
// turn and cycle remote-camera views, declared natively where no package
// declares them so they cross the connection like any other remote call.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;

// A player camera goes only to the connection whose viewer is the camera
// itself or stands on its owner chain; an unowned one goes to nobody. Other
// actors are left to the rule installed before (or the common one: -1).
int32_t PlayerCamRelevancy(AActor* Actor, AActor* RealViewer, AActor* Viewer, const FVector& ViewLocation);
// Installs the rule in front of the one in place; removal gives that one back.
void InstallCameraRelevancy();
void RemoveCameraRelevancy();

// Declares the player controller's remote-camera calls (the server's and the
// owning client's sides), the sticky camera's begin-play event and the
// sticky camera manager's begin-play and timer events on classes that lack
// them, binding the native bodies offered so far, through the declaring
// step the guns use (nothing before it is installed). Idempotent.
void DeclareCameraRemoteFunctions();
