#pragma once
// The controllers in network play: the remote functions of the player
// controller, the client's own pawn step with its move and action reports,
// and the server's handling of corrections and resynchronisations. It
// rides on the controller work: installed after it, its hooks run the
// controller work's own and add the network steps around the player tick.

#include "object/objects/NativeTables.h"

#include <cstdint>

class APlayerController;

namespace ControllerNet
{
// Idempotent; after InstallControllerWork (start-up and tests).
void InstallNetPlay();
// Back to the controller work alone (tests).
void RemoveNetPlay();

// The natives of this work, for the registration.
const FNativeFunctionRow* GetNetPlayNativeBodies(int32_t& Count);

// The network steps around a player controller's tick (the hooks call them;
// tests drive them directly).
void BeforePlayerTick(APlayerController* Controller);
void AfterPlayerTick(APlayerController* Controller, float DeltaSeconds);
// The client's report of the actions its pawn started this frame (its
// action list is then empty).
void SendOwnActions(APlayerController* Controller);
} // namespace ControllerNet
