/*
 * Turns typed native calls into script events: each function builds a call from the receiver and
 * the event's name, appends the arguments in the order the script function takes them, and runs
 * it. Most results are dropped; the team change reads its answer back, and the state change falls
 * back to native code when the script function is not found.
 */
#include "engine/maps/GameInfoEvents.h"

#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "object/script/ScriptEvents.h"

namespace
{
FName EventName(const char16_t* Text)
{
    return FName(Text, FNAME_Add);
}

void SendPlain(UObject* Receiver, const char16_t* Event)
{
    // A null receiver ends here, so the reset and start events may be sent for an object that does
    // not exist.
    if (Receiver)
        FScriptEventCall(Receiver, EventName(Event)).Call();
}
} // namespace

bool SendChangeTeamEvent(AGameInfo* Game, AController* Controller, int32_t Team)
{
    FScriptEventCall Call(Game, EventName(u"ChangeTeam"));
    // Must be tested before the result is read: without a script function nothing would have
    // written an answer.
    if (!Call.IsFound())
        return true;
    Call.Add(FScriptEventValue(static_cast<UObject*>(Controller))).Add(FScriptEventValue(Team)).AddBool(false);
    Call.Call();
    // The script bool is the lowest bit of the result word, so the other bits are masked off.
    return (Call.ResultWord() & 1) != 0;
}

void SendSetPawnClassEvent(AController* Controller, FName PawnClass)
{
    // The name is passed as its index, not as text.
    FScriptEventCall(Controller, EventName(u"SetPawnClass")).Add(FScriptEventValue(PawnClass.GetIndex())).Call();
}

void SendSetStartSpotOnClientEvent(AController* Controller, AActor* Start)
{
    FScriptEventCall(Controller, EventName(u"SetStartSpotOnClient"))
        .Add(FScriptEventValue(static_cast<UObject*>(Start)))
        .Call();
}

void SendClientResetEvent(AController* Controller)
{
    SendPlain(Controller, u"ClientReset");
}

void SendClientResetHudEvent(AController* Controller)
{
    SendPlain(Controller, u"clientResetHud");
}

void SendStartGameEvent(UObject* Receiver)
{
    SendPlain(Receiver, u"startGame");
}

void SendChangeStateEvent(AController* Controller, FName State)
{
    // The native fallback below calls through the controller, so null has to stop here.
    if (!Controller)
        return;
    FScriptEventCall Call(Controller, EventName(u"ChangeState"));
    if (Call.IsFound())
    {
        Call.Add(FScriptEventValue(State.GetIndex()))
            .Add(FScriptEventValue(static_cast<UObject*>(nullptr)))
            .AddBool(false)
            .Call();
        // Leaving here keeps the native change below from entering the state a second time.
        return;
    }
    // A class without the script event changes state natively, so the
    // state's begin (the round start's camera and view) still runs.
    if (!GControllerHooks || !GControllerHooks->ChangeState(Controller, State, FName(), false))
        Controller->EnterStateAtLabel(State, FName(), 0);
}

void SendChangeActionEvent(AActor* Pawn, int32_t Action, bool Flag)
{
    FScriptEventCall(Pawn, EventName(u"ChangeAction")).Add(FScriptEventValue(Action)).AddBool(Flag).Call();
}

void SendClientSetViewTargetEvent(AController* Controller, AActor* Target)
{
    FScriptEventCall(Controller, EventName(u"ClientSetViewTarget"))
        .Add(FScriptEventValue(static_cast<UObject*>(Target)))
        .Call();
}
