#include "game/GameCalls.h"

#include "object/script/ScriptEvents.h"

void SendToClientLocal(UObject* Target, const FLocalMessageCall& Message)
{
    if (!Target)
        return;
    FScriptEventCall Call(Target, FName(u"ToClientLocal"));
    Call.Add(FScriptEventValue(Message.Definition))
        .Add(FScriptEventValue(int32_t(Message.Switch)))
        .Add(FScriptEventValue(int32_t(Message.Index)))
        .Add(FScriptEventValue(int32_t(Message.Kind)))
        .Add(FScriptEventValue(Message.Lifetime))
        .Add(FScriptEventValue(Message.Related1))
        .Add(FScriptEventValue(Message.Related2))
        .Add(FScriptEventValue(Message.Related3))
        .AddBool(Message.bPlaySound);
    Call.Call();
}

void SendAddImpact(UObject* Target, const FImpactCall& Impact)
{
    if (!Target)
        return;
    FScriptEventCall Call(Target, FName(u"AddImpact"));
    Call.Add(FScriptEventValue(Impact.ImpactType))
        .Add(FScriptEventValue(int32_t(Impact.SurfaceKind)))
        .Add(FScriptEventValue(int32_t(Impact.MaterialKind)))
        .Add(Impact.HitLocation)
        .Add(Impact.HitNormal)
        .Add(Impact.ShotDirection)
        .Add(FScriptEventValue(Impact.Instigator));
    Call.Call();
}

void SendServerReloadAllCharge(UObject* Target, int32_t Value)
{
    if (!Target)
        return;
    FScriptEventCall Call(Target, FName(u"serverReloadAllCharge"));
    Call.Add(FScriptEventValue(Value));
    Call.Call();
}
