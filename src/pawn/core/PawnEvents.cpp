/*
 * Raises named script events on a pawn or its controller, with native fallbacks for some of them.
 * The plain senders build the call, add the arguments in the event's parameter order and fire it.
 * Falling, landing and drop notices go to the controller hooks instead when the event is not found
 * or the controller is in a native state. Action and state changes fall back only when the event
 * is not found. The hooks pointer is shared by these fallbacks and may be null, so each use tests
 * it.
 */
#include "pawn/core/PawnEvents.h"

#include "engine/actor/ActorPhysics.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/ActionDispatch.h"

namespace
{
// A controller in a state of the controller work's own table: its bodies
// answer, not the class's script functions.
bool InNativeState(const AController* Controller)
{
    // Without installed hooks this is false even if a state name is set, so a script event that
    // exists is still called rather than lost.
    return GControllerHooks && !Controller->NativeStateName.IsNone();
}
} // namespace

namespace PawnEvents
{
// The leading :: in the fallback picks the global entry; this function has the same name and
// parameters.
void ChangeAction(APawn* Pawn, int32_t ActionId, bool bForce)
{
    FScriptEventCall Call(Pawn, FName(u"ChangeAction"));
    if (Call.IsFound())
    {
        Call.Add(FScriptEventValue(ActionId)).AddBool(bForce).Call();
        return;
    }
    // A pawn class without the script event: the native entry the event
    // leads to, as the controllers' requests do. Dropping the action would
    // leave a caught ledge or a started transfer without its action.
    ::ChangeAction(Pawn, ActionId, bForce);
}

void HitWall(APawn* Pawn, const FVector& HitNormal, AActor* Wall)
{
    // A true result from the controller ends the matter; without a controller the pawn's own event
    // is always sent.
    if (Pawn->Controller && SendNotifyHitWall(Pawn->Controller, HitNormal, Wall))
        return;
    SendHitWallEvent(Pawn, HitNormal, Wall);
}

void RaiseMyFalling(APawn* Pawn)
{
    if (!Pawn->Controller)
        return;
    FScriptEventCall Call(Pawn->Controller, FName(u"MyFalling"));
    if (!Call.IsFound() || InNativeState(Pawn->Controller))
    {
        // A controller without the script event: its state's native body.
        if (GControllerHooks)
            GControllerHooks->MyFalling(Pawn->Controller);
        return;
    }
    Call.Add(FScriptEventValue(0.0f)).Call();
}

int32_t CallNotifyLanded(APawn*, AController* Controller, const FVector& HitNormal, float RemainingTime,
                         AActor* HitActor)
{
    if (!Controller)
        return 0;
    FScriptEventCall Call(Controller, FName(u"NotifyLanded"));
    // The native body gets only the hit normal, not the remaining time or the hit actor, and its
    // answer is reduced to 1 or 0. The script path returns its result word unchanged, and a
    // missing controller gives 0.
    if (!Call.IsFound() || InNativeState(Controller))
        return GControllerHooks && GControllerHooks->NotifyLanded(Controller, HitNormal) ? 1 : 0;
    Call.Add(HitNormal).Add(FScriptEventValue(RemainingTime)).Add(FScriptEventValue(static_cast<UObject*>(HitActor)));
    Call.Call();
    return Call.ResultWord();
}

void RaiseNotifyDropTech(AController* Controller, APawn* Other)
{
    if (!Controller)
        return;
    FScriptEventCall Call(Controller, FName(u"NotifyDropTech"));
    if (!Call.IsFound() || InNativeState(Controller))
    {
        if (GControllerHooks)
            GControllerHooks->NotifyDropTech(Controller, Other);
        return;
    }
    Call.Add(FScriptEventValue(static_cast<UObject*>(Other))).Call();
}

void ClientChangeSlowMotion(APawn* Pawn, float Factor)
{
    FScriptEventCall Call(Pawn, FName(u"ClientChangeSlowMotion"));
    Call.Add(FScriptEventValue(Factor)).Call();
}

void TellClientEndStickyShocked(APawn* Pawn)
{
    FScriptEventCall Call(Pawn, FName(u"TellClientEndStickyShocked"));
    Call.Call();
}

void ClientIsInSmoke(APawn* Pawn, bool bInSmoke)
{
    FScriptEventCall Call(Pawn, FName(u"ClientIsInSmoke"));
    Call.AddBool(bInSmoke).Call();
}

void ServerCallExecuteActionOnClient(APawn* Pawn, int32_t ActionId)
{
    FScriptEventCall Call(Pawn, FName(u"ServerCallExecuteActionOnClient"));
    Call.Add(FScriptEventValue(ActionId)).Call();
}

void SendGEToServer(APawn* Pawn, int32_t Element)
{
    // A pawn without a controller sends nothing, though SetCurrentElement has already changed the
    // element locally.
    if (!Pawn->Controller)
        return;
    FScriptEventCall Call(Pawn->Controller, FName(u"SendGEToServer"));
    Call.Add(FScriptEventValue(Element)).Call();
}

void ChangeControllerState(AController* Controller, FName State)
{
    if (!Controller)
        return;
    FScriptEventCall Call(Controller, FName(u"ChangeState"));
    // The state name travels as its name index. Unlike the notices above, a native state does not
    // divert this call: a controller that has the event gets it in either case.
    if (Call.IsFound())
        Call.Add(FScriptEventValue(State.GetIndex())).Add(FScriptEventValue(0)).AddBool(false).Call();
    else if (GControllerHooks)
        GControllerHooks->EnterStateAtLabel(Controller, State, FName(), false);
}

void RaiseNoGE(AController* Controller)
{
    if (!Controller)
        return;
    FScriptEventCall Call(Controller, FName(u"NoGE"));
    Call.Call();
}

void RaiseCoopHoldReleased(AController* Controller, APawn* Holder)
{
    if (!Controller)
        return;
    FScriptEventCall Call(Controller, FName(u"CoopHoldReleased"));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Holder))).Call();
}
} // namespace PawnEvents
