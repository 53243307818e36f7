#pragma once
// The script natives whose work is the network layer's: a player controller
// restarting its connection's ping measurement, and the LAN error handler's
// question whether the network link is up.

#include "object/objects/NativeTables.h"

#include <cstdint>

class APlayerController;

// The rows the registration offers (APlayerController's "resetConnectionPing",
// ULANErrorHandler's "isRJ45Plugged").
const FNativeFunctionRow* GetNetNativeBodies(int32_t& Count);

// The driver of the controller's connection (its own connection on a server,
// else the process's driver) starts its speed adaptation and lag statistics
// afresh. False when there is no driver to reset.
bool ResetConnectionPing(APlayerController* Controller);
