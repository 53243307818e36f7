#pragma once
// The script events the pawn raises on itself and on its controller. They
// go by name: a pawn or controller whose script lacks the event ignores it,
// which is how the subsystems not built yet (controller states, statistics,
// weapons) stay out of the way.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AController;
class APawn;

namespace PawnEvents
{
// The pawn's "ChangeAction" (action id, force); without that event the
// pawn's native action entry runs it.
void ChangeAction(APawn* Pawn, int32_t ActionId, bool bForce);
// A wall hit: the controller's "NotifyHitWall", and the pawn's "HitWall"
// unless the controller's script consumed it.
void HitWall(APawn* Pawn, const FVector& HitNormal, AActor* Wall);
// The controller's "MyFalling" with 0.0.
void RaiseMyFalling(APawn* Pawn);
// The controller's "NotifyLanded" (hit normal, remaining time, hit actor): its result word.
int32_t CallNotifyLanded(APawn* Pawn, AController* Controller, const FVector& HitNormal, float RemainingTime,
                         AActor* HitActor);
// The controller's "NotifyDropTech" with the pawn landed on.
void RaiseNotifyDropTech(AController* Controller, APawn* Other);
// The pawn's "ClientChangeSlowMotion" with the factor.
void ClientChangeSlowMotion(APawn* Pawn, float Factor);
// The pawn's "TellClientEndStickyShocked".
void TellClientEndStickyShocked(APawn* Pawn);
// The pawn's "ClientIsInSmoke" with a flag.
void ClientIsInSmoke(APawn* Pawn, bool bInSmoke);
// The pawn's "ServerCallExecuteActionOnClient" with the action id.
void ServerCallExecuteActionOnClient(APawn* Pawn, int32_t ActionId);
// The controller's "SendGEToServer" with the element index.
void SendGEToServer(APawn* Pawn, int32_t Element);
// The controller's "ChangeState" (state, 0, false); a controller whose
// script lacks it changes state at once through the controller work.
void ChangeControllerState(AController* Controller, FName State);
// The controller's "NoGE": its element is gone or cannot be held.
void RaiseNoGE(AController* Controller);
// The controller's "CoopHoldReleased" (the pawn that held it up let go); the
// co-op states of the controller answer it, a controller without them
// ignores it.
void RaiseCoopHoldReleased(AController* Controller, APawn* Holder);
} // namespace PawnEvents
