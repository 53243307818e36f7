// The AI controller's per-frame tick and its natives.

#include "ai/controller/AIControllerTick.h"

#include "ai/controller/AIController.h"
#include "ai/controller/AIOrder.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "controller/core/StateMachine.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "object/script/NativeParams.h"

namespace
{
// The eye: the "Head" bone's origin drawn back 10 units along the bone's Y
// axis (bone 0 when the mesh has no head); the pawn's location without a
// skeletal mesh.
FVector EyeLocationOf(APawn& Pawn)
{
    FMeshServices* Meshes = GEngineServices.Meshes;
    UObject* Instance = Meshes ? Meshes->GetSkeletalInstance(&Pawn) : nullptr;
    if (!Instance)
        return Pawn.msPosition.Location;
    int32_t Bone = Meshes->BoneIndexByName(Instance, FName(u"Head", FNAME_Add));
    if (Bone < 0)
        Bone = 0;
    const FCoords Coords = Meshes->BoneCoords(Instance, Bone, true);
    return Coords.Origin - Coords.YAxis * 10.0f;
}

// A bone's origin of the actor's skeleton; the actor's location without
// one.
FVector BoneOrigin(AActor& Actor, int32_t Bone)
{
    FMeshServices* Meshes = GEngineServices.Meshes;
    UObject* Instance = Meshes ? Meshes->GetSkeletalInstance(&Actor) : nullptr;
    return Instance ? Meshes->BoneCoords(Instance, Bone, true).Origin : Actor.msPosition.Location;
}

// The pawn's knowledge learns what it bumped into, when that is something
// the AI listens for: a pawn where its body is (with PawnFlags), anything
// else where it stands (as a touch).
void ReportBump(AAIController& Controller, AActor* Other, int32_t PawnFlags)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Kb || !Other || !(Other->ActorFlags3 & AF3_AIListened))
        return;
    if (Cast<APawn>(Other))
        Kb->PostStimulus(Other, BoneOrigin(*Other, 3), 1.0f, PawnFlags);
    else
        Kb->PostStimulus(Other, Other->msPosition.Location, 1.0f, 4);
}

void SetBumpResult(void* Result, bool Handled)
{
    if (Result)
        *static_cast<uint32_t*>(Result) = Handled ? 1u : 0u;
}

// A bump outside any state with a bump of its own: the knowledge learns of
// it; a bump into something the own body carries is no bump.
void execNotifyBump(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* Other = Cast<AActor>(P.Get<UObject*>());
    auto* Controller = Cast<AAIController>(Object);
    if (!Controller || (Other && Controller->Pawn && Other->Owner == Controller->Pawn))
        return;
    ReportBump(*Controller, Other, 4);
    SetBumpResult(Result, true);
}

// Sprinting or in a rotative attack, the state's own bump handling runs
// first; the knowledge then learns of the bumped pawn as a hard contact.
template <const char16_t* State>
void execAttackBump(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    FStateEventArgs Args;
    Args.Other = Cast<AActor>(P.Get<UObject*>());
    auto* Controller = Cast<AAIController>(Object);
    if (!Controller)
        return;
    if (const FStateBody Body = FindStateBody(FName(State), EStateEvent::NotifyBump, false))
        Body(Controller, Args);
    ReportBump(*Controller, Args.Other, 64);
    SetBumpResult(Result, true);
}
constexpr char16_t MercSprintState[] = u"MercSprint";
constexpr char16_t MercRotativeAttackState[] = u"MercRotativeAttack";

void execInitAIController(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Controller = Cast<AAIController>(Object))
        InitAIControllerFromGame(*Controller);
}

float LevelTime(const AAIController& Controller)
{
    return Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
}

FVector PawnLocation(const AAIController& Controller)
{
    return Controller.Pawn ? Controller.Pawn->msPosition.Location : FVector();
}

// Dead: the body stops, the order is dropped and the place of death is
// handed to the knowledge once.
void execDeadBeginState(UObject* Object, void*, void*, uint32_t*)
{
    auto* Controller = Cast<AAIController>(Object);
    if (!Controller || !Controller->KnowledgeBase)
        return;
    UAIKnowledgeBase& Kb = *Controller->KnowledgeBase;
    Kb.ControllerValues.DeathTime = LevelTime(*Controller);
    Controller->AIFlags |= 1u; // halted
    {
        plat::ScopeLock Orders(*Kb.OrderLock);
        ResetAIOrder(Kb.Order);
    }
    if (Controller->FallMarkLocation.IsNullVector())
        Controller->FallMarkLocation = PawnLocation(*Controller);
}

// An AI that respawns by itself comes back 10 s after its death.
void execDeadTick(UObject* Object, void*, void*, uint32_t*)
{
    auto* Controller = Cast<AAIController>(Object);
    if (!Controller || !Controller->KnowledgeBase || !(Controller->AIOptions & 1) ||
        Controller->msNetwork.Role != ROLE_Authority ||
        LevelTime(*Controller) - Controller->KnowledgeBase->ControllerValues.DeathTime <= 10.0f)
        return;
    ++Controller->RespawnCount;
    Controller->AIFlags &= ~1u;
    SendChangeAction(Controller, 153, true);
    SendChangeState(Controller, u"Spectating");
}

void execFallAboveRailBeginState(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Controller = Cast<AAIController>(Object))
        Controller->FallMarkLocation = PawnLocation(*Controller);
}

void execCatchBeginState(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Controller = Cast<AAIController>(Object))
    {
        Controller->CatchMarkLocation = PawnLocation(*Controller);
        Controller->LedgeEventState = 1;
    }
}

void execCatchEndState(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Controller = Cast<AAIController>(Object))
    {
        Controller->CatchMarkLocation = FVector();
        Controller->LedgeEventState = 3;
    }
}

void execGrabbedEndState(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Controller = Cast<AAIController>(Object))
        Controller->LedgeEventState = 3;
}

// The pawn shows the binoculars up (a replicated flag of the body's class)
// while the mercenary looks through them.
void SetPawnInBinocular(UObject* Object, bool Up)
{
    auto* Controller = Cast<AAIController>(Object);
    if (Controller && Controller->Pawn)
        ScriptMembers::SetBoolMember(Controller->Pawn, u"bInBinocular", Up);
}

void execBinocularBeginState(UObject* Object, void*, void*, uint32_t*)
{
    SetPawnInBinocular(Object, true);
}

void execBinocularEndState(UObject* Object, void*, void*, uint32_t*)
{
    SetPawnInBinocular(Object, false);
}

const FNativeFunctionRow Rows[] = {
    {1424, &execInitAIController, u"AAIController", u"execInitAIController"},
    {1906, &execDeadBeginState, u"AAIController", u"execDead_BeginState"},
    {1613, &execDeadTick, u"AAIController", u"execDead_Tick"},
    {2282, &execFallAboveRailBeginState, u"AAIController", u"execGrabFromLedgeM_FallAboveRail_BeginState"},
    {3481, &execCatchBeginState, u"AAIController", u"execGrabFromLedgeF_Catch_BeginState"},
    {3479, &execCatchBeginState, u"AAIController", u"execGrabbed_BeginState"},
    {3486, &execCatchEndState, u"AAIController", u"execGrabFromLedgeF_Catch_EndState"},
    {3480, &execGrabbedEndState, u"AAIController", u"execGrabbed_EndState"},
    {2564, &execBinocularBeginState, u"AAIController", u"execMercBinocular_BeginState"},
    {2582, &execBinocularEndState, u"AAIController", u"execMercBinocular_EndState"},
    {1946, &execNotifyBump, u"AAIController", u"execNotifyBump"},
    {2278, &execAttackBump<MercSprintState>, u"AAIController", u"execMercSprint_NotifyBump"},
    {2274, &execAttackBump<MercRotativeAttackState>, u"AAIController", u"execMercRotativeAttack_NotifyBump"},
};
} // namespace

void TickAIController(AAIController* Controller, float DeltaSeconds)
{
    if (!Controller || !Controller->Pawn)
        return;
    APawn& Pawn = *Controller->Pawn;
    Controller->EyeLocation = EyeLocationOf(Pawn);
    UAIKnowledgeBase* Kb = Controller->KnowledgeBase;
    const FRotator Offset = Kb ? Kb->ControllerValues.ViewRotationOffset : FRotator();
    Controller->EyeDirection = RotatorToDirection(Controller->msPosition.Rotation + Offset);
    if (Kb)
    {
        plat::ScopeLock Orders(*Kb->OrderLock);
        UpdatePawnNavTriangle(*Controller);
    }
    FStateEventArgs Args;
    Args.DeltaTime = DeltaSeconds;
    if (!Controller->IsBeingDeleted())
        RaiseStateEvent(Controller, EStateEvent::Tick, Args);
    if (!Controller->IsBeingDeleted())
        RaiseStateEvent(Controller, EStateEvent::ServerTick, Args);
    RequestThink(*Controller);
}

void InitAIControllerFromGame(AAIController& Controller)
{
    int32_t Difficulty = 0;
    AGameInfo* Game = Controller.Level ? Controller.Level->Game : nullptr;
    if (const int32_t* Held = Game ? ScriptMembers::IntMember(Game, u"theBotsDifficulty") : nullptr)
        Difficulty = *Held;
    InitAIController(Controller, Difficulty);
}

const FNativeFunctionRow* GetAINativeBodies(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
