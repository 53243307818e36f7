#pragma once
// Remote function calls of actors (RemoteCalls.cpp).

#include <cstdint>

class AActor;
class UFunction;
class UNetConnection;

// Nonzero when the call must not also run here (it went to a peer, or it
// runs only on the other side).
int32_t InterceptActorCall(AActor* Actor, UFunction* Function, void* Params);
// Writes one call on one connection (a server opens the actor's channel first when needed).
void SendRemoteCall(AActor* Actor, UNetConnection* Connection, UFunction* Function, void* Params, bool IsServer);
