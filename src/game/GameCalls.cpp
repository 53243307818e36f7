/*
 * Raises script events by name and answers small questions about the local player, class ancestry
 * and a controller's helper actors. Each sender builds an FScriptEventCall, adds its arguments in
 * a fixed order and then fires it. The two distance helpers share one lookup that demands both a
 * controller and its pawn.
 */
#include "game/GameCalls.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/actors/LocalPlayer.h"
#include "object/objects/Class.h"
#include "pawn/core/PawnClasses.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>

namespace
{
// The local player controller and its pawn, or false without both.
bool LocalPlayerAndPawn(const AActor* Actor, AController*& Controller, APawn*& Pawn)
{
    // Controller is written even when the result is false, as for a player without a pawn, so
    // callers have to test the result and not the pointer.
    Controller = Cast<AController>(LocalPlayerControllerOf(Actor));
    Pawn = Controller ? Controller->Pawn : nullptr;
    return Pawn != nullptr;
}

float PlanarDistance(const FVector& A, const FVector& B)
{
    return std::sqrt((A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y));
}
} // namespace

void SendToClientLocal(UObject* Target, const FLocalMessageCall& Message)
{
    if (!Target)
        return;
    FScriptEventCall Call(Target, FName(u"ToClientLocal"));
    // Arguments are positional: swapping two Adds of the same type would still compile and hand
    // the script the wrong values.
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
    Call.Add(FScriptEventValue(static_cast<UObject*>(Impact.ImpactType)))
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

float PlanarDistanceToLocalPlayer(const AActor* Actor)
{
    AController* Controller = nullptr;
    APawn* Pawn = nullptr;
    if (!LocalPlayerAndPawn(Actor, Controller, Pawn))
        return 0.0f;
    const FVector& Here = Actor->msPosition.Location;
    // With the actor at (0, 0), the pawn at (3, 4) and the controller at (6, 8), the distances are
    // 5 and 10 and the result is 5.
    return std::min(PlanarDistance(Here, Pawn->msPosition.Location),
                    PlanarDistance(Here, Controller->msPosition.Location));
}

float HeightDifferenceToLocalPlayer(const AActor* Actor)
{
    AController* Controller = nullptr;
    APawn* Pawn = nullptr;
    if (!LocalPlayerAndPawn(Actor, Controller, Pawn))
        return 0.0f;
    return std::fabs(Pawn->msPosition.Location.Z - Actor->msPosition.Location.Z);
}

void CallScriptTick(AActor* Actor, float DeltaTime)
{
    if (!Actor || Actor->IsBeingDestroyed())
        return;
    FScriptEventCall Call(Actor, FName(u"Tick"));
    Call.Add(FScriptEventValue(DeltaTime));
    Call.Call();
}

UObject* CastToClassNamed(UObject* Object, const char16_t* ClassName)
{
    if (!Object)
        return nullptr;
    const FName Wanted(ClassName);
    // The walk starts at the object's own class and ends when there is no further super class, so
    // an exact match and an inherited one count alike.
    for (UClass* Class = Object->GetClass(); Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == Wanted)
            return Object;
    return nullptr;
}

AActor* ControllerCompanion(AActor* Controller, const char16_t* Member, UClass* Class)
{
    if (!Controller || !Class)
        return nullptr;
    // Having the member settles the matter: if it holds null or an object of another class, the
    // answer is null and the level is not searched.
    if (UObject** Held = ScriptMembers::ObjectMember(Controller, Member))
        return *Held && (*Held)->IsA(Class) ? static_cast<AActor*>(*Held) : nullptr;
    if (!Controller->OwningLevel)
        return nullptr;
    // The first match in list order wins. Entries can be null, and an actor already being deleted
    // is passed over even if it still names this owner.
    for (AActor* Actor : Controller->OwningLevel->Actors[ActorList_All].Actors)
        if (Actor && Actor->IsA(Class) && Actor->Owner == Controller && !Actor->IsBeingDeleted())
            return Actor;
    return nullptr;
}
