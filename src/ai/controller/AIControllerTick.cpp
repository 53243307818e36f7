// The AI controller's per-frame tick and its natives.

#include "ai/controller/AIControllerTick.h"

#include "ai/controller/AIAvoidance.h"
#include "ai/controller/AICombat.h"
#include "ai/controller/AIController.h"
#include "ai/controller/AILocomotion.h"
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

void SetBumpResult(void* Result, bool Handled)
{
    // Result can be null. The natives here call this only for a handled bump, so otherwise the
    // value behind Result stays as the script left it.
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
    // A null Other passes this test and is still reported as a bump.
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
    // A state without a bump body just skips this step; the report and the result follow either
    // way.
    if (const FStateBody Body = FindStateBody(FName(State), EStateEvent::NotifyBump, false))
        Body(Controller, Args);
    ReportBump(*Controller, Args.Other, 64);
    SetBumpResult(Result, true);
}
// Walking into a wall: a side-step along it.
void execWalkingHitWall(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // The parameters are read in sequence, so the normal must be taken before the wall.
    const FVector Normal = P.GetStruct<FVector>();
    auto* Wall = Cast<AActor>(P.Get<UObject*>());
    if (auto* Controller = Cast<AAIController>(Object))
        if (SideStepWall(*Controller, Normal, Wall))
            SetBumpResult(Result, true);
}

// Bumping into something while walking (or on a ladder): round it, or out
// of the other's way.
template <bool (*Avoid)(AAIController&, AActor*)>
void execAvoidBump(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* Other = Cast<AActor>(P.Get<UObject*>());
    // Avoid is WalkAround or GiveWayOnLadder. When it returns false the bump counts as not handled
    // and Result is left alone.
    if (auto* Controller = Cast<AAIController>(Object))
        if (Avoid(*Controller, Other))
            SetBumpResult(Result, true);
}

// Named arrays because a string literal cannot be a template argument, while an array with static
// storage can.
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
    // Starts the ten seconds that DeadTick waits before a respawn.
    Controller->DeathTime = LevelTime(*Controller);
    Controller->SetHalted(true);
    {
        // The order is shared with the thinking side, so it is reset only under its lock, as in
        // InitAIController.
        plat::ScopeLock Orders(*Kb.OrderLock);
        ResetAIOrder(Kb.Order);
    }
    // A mark left by a fall over a rail is kept, so the knowledge hears of the place where the
    // fall began and not of where the body landed. UpdateAIFromGameThread uses the mark up and
    // clears it.
    if (Controller->FallMarkLocation.IsNullVector())
        Controller->FallMarkLocation = PawnLocation(*Controller);
    Controller->DetourPoints.clear();
    Controller->DetourGoal = FVector();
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
        // The next pass of UpdateAIFromGameThread turns this mark into a noise zone. Until a
        // living pawn's pass sets the state back to 0, a death marks no fall.
        Controller->CatchMarkLocation = PawnLocation(*Controller);
        Controller->LedgeEventState = 1;
    }
}

void execCatchEndState(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Controller = Cast<AAIController>(Object))
    {
        // A catch that ends before the knowledge has seen it leaves no zone. The state 3 still
        // holds back the fall mark if the pawn dies before its next pass.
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

// --- The state ticks ------------------------------------------------------
// Set by every tick body, so that the controller's tick runs the state's
// body itself only when the script did not already call it.
bool GStateTickRan = false;

void WalkOnly(AAIController& Controller, float Dt)
{
    TickAILocomotion(Controller, Dt, false, false);
}

void CombatThenWalk(AAIController& Controller, float Dt)
{
    // Combat goes first so that the request bits it sets are already there when the locomotion
    // runs in the same frame.
    CombatTick(Controller);
    TickAILocomotion(Controller, Dt, true, true);
}

void Airborne(AAIController& Controller, float Dt)
{
    // The same locomotion as on the ground but without a combat tick, so nothing is asked of the
    // inventory in the air.
    TickAILocomotion(Controller, Dt, true, true);
}

// A scripted animation only fights while it finishes a console's use.
void PlayingAnimation(AAIController& Controller, float Dt)
{
    if (Controller.KnowledgeBase && Controller.KnowledgeBase->Order.Mode == 14)
        CombatTick(Controller);
    TickAILocomotion(Controller, Dt, false, false);
}

// On a ladder the way up or down is asked for as a player's stick would.
void Climbing(AAIController& Controller, float Dt)
{
    UpdatePortalPoint(Controller);
    uint32_t& Requests = Controller.ActionRequests;
    const FVector Here = PawnLocation(Controller);
    // A detour point wins over the path. It must lie more than 10 units above the pawn to mean up:
    // from a height of 100, a point at 115 asks for forward and one at 105 for back.
    if (!Controller.DetourPoints.empty())
        Requests |= Controller.DetourPoints.front().Z > Here.Z + 10.0f ? AIRequest::DirForward : AIRequest::DirBack;
    else if (Controller.KnowledgeBase && Controller.KnowledgeBase->Order.Path.size() > 1)
    {
        // Both bits are cleared first so that only one direction is asked for. With no detour and
        // fewer than two path points, no direction is added at all.
        Requests &= ~(AIRequest::DirForward | AIRequest::DirBack);
        Requests |= (Controller.PathFlags & AIPathFlag_PortalUpwards) ? AIRequest::DirForward : AIRequest::DirBack;
    }
    CombatTick(Controller);
    TickAILocomotion(Controller, Dt, true, true);
    // The direction holds for this frame only; left set, it would still be there after the ladder
    // and would mix with the next frame's choice.
    Requests &= ~(AIRequest::DirForward | AIRequest::DirBack);
}

void DeadTick(AAIController& Controller, float)
{
    // Only the authority respawns, and only with the option set and more than ten seconds after
    // death: a pawn that died at 100.0 still waits at 110.0.
    if (!Controller.KnowledgeBase || !(Controller.AIOptions & AIOption_AutoRespawn) ||
        Controller.msNetwork.Role != ROLE_Authority || LevelTime(Controller) - Controller.DeathTime <= 10.0f)
        return;
    ++Controller.RespawnCount;
    // Undoes the halt from the start of the Dead state, which would otherwise last into the new
    // life.
    Controller.SetHalted(false);
    SendChangeAction(&Controller, 153, true);
    SendChangeState(&Controller, u"Spectating");
}

// The states that use it need their rows in the table, since a state without a row gets WalkOnly
// and would run the locomotion.
void NoTick(AAIController&, float) {}

using FStateTick = void (*)(AAIController&, float);
struct FStateTickRow
{
    const char16_t* State;
    FStateTick Body;
};
// Each state here that also has a tick native in Rows has the same body in both places, so it acts
// alike whether the script calls its tick or TickAIController does.
const FStateTickRow StateTicks[] = {
    {u"MercWalking", &CombatThenWalk}, {u"MercSprint", &CombatThenWalk}, {u"MercBinocular", &CombatThenWalk},
    {u"MercInTheAir", &Airborne},      {u"IP_PlayAnim", &PlayingAnimation}, {u"IP_PlayAnimLoop", &PlayingAnimation},
    {u"OnLadder", &Climbing},          {u"Dead", &DeadTick},               {u"IP_MoveTo", &NoTick},
    {u"IP_TurnTo", &NoTick},
};

// The state's tick body; the class's own (locomotion without walking or
// turning) in a state without one.
FStateTick StateTickOf(FName State)
{
    for (const FStateTickRow& Row : StateTicks)
        if (State == FName(Row.State))
            return Row.Body;
    return &WalkOnly;
}

template <FStateTick Body>
void execStateTick(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // Stays 0 when the script passes no parameters.
    float Dt = 0.0f;
    if (Params)
    {
        FNativeParams P(Params, Bits);
        Dt = P.Get<float>();
    }
    // Set even when the object is no AI controller, since what counts is that the script made the
    // call.
    GStateTickRan = true;
    if (auto* Controller = Cast<AAIController>(Object))
        Body(*Controller, Dt);
}

// Catch and Grabbed share the body that begins them but not the one that ends them, because only
// the end of a catch drops its mark. The tick rows differ only in the body given to the template.
const FNativeFunctionRow Rows[] = {
    {1424, &execInitAIController, u"AAIController", u"execInitAIController"},
    {1906, &execDeadBeginState, u"AAIController", u"execDead_BeginState"},
    {1613, &execStateTick<&DeadTick>, u"AAIController", u"execDead_Tick"},
    {2263, &execStateTick<&WalkOnly>, u"AAIController", u"execTick"},
    {1612, &execStateTick<&CombatThenWalk>, u"AAIController", u"execMercWalking_Tick"},
    {1923, &execStateTick<&CombatThenWalk>, u"AAIController", u"execMercSprint_Tick"},
    {2041, &execStateTick<&CombatThenWalk>, u"AAIController", u"execMercBinocular_Tick"},
    {2273, &execStateTick<&Airborne>, u"AAIController", u"execMercInTheAir_Tick"},
    {3496, &execStateTick<&PlayingAnimation>, u"AAIController", u"execIP_PlayAnim_Tick"},
    {3497, &execStateTick<&PlayingAnimation>, u"AAIController", u"execIP_PlayAnimLoop_Tick"},
    {1644, &execStateTick<&Climbing>, u"AAIController", u"execOnLadder_Tick"},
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
    {1487, &execWalkingHitWall, u"AAIController", u"execMercWalking_NotifyHitWall"},
    {1488, &execAvoidBump<&WalkAround>, u"AAIController", u"execMercWalking_NotifyBump"},
    {1927, &execAvoidBump<&GiveWayOnLadder>, u"AAIController", u"execOnLadder_NotifyBump"},
};
} // namespace

void TickAIController(AAIController* Controller, float DeltaSeconds)
{
    if (!Controller || !Controller->Pawn)
        return;
    APawn& Pawn = *Controller->Pawn;
    // The eye is placed before the state's tick, so combat and locomotion work with this frame's
    // view.
    Controller->EyeLocation = EyeLocationOf(Pawn);
    UAIKnowledgeBase* Kb = Controller->KnowledgeBase;
    const FRotator Offset = Controller->ViewRotationOffset;
    // The direction comes from the controller's own rotation, not the pawn's, so the view can turn
    // apart from the body.
    Controller->EyeDirection = RotatorToDirection(Controller->msPosition.Rotation + Offset);
    if (Kb)
    {
        // Held only for this update, which also rebuilds the published cost map, and let go before
        // any script runs.
        plat::ScopeLock Orders(*Kb->OrderLock);
        UpdatePawnNavTriangle(*Controller);
    }
    FStateEventArgs Args;
    Args.DeltaTime = DeltaSeconds;
    // Must be cleared before the event, or a tick body run earlier for another controller would
    // keep this one from running its own.
    GStateTickRan = false;
    // An event can delete the controller, so the test is repeated before each of the following
    // steps that run state code.
    if (!Controller->IsBeingDeleted())
        RaiseStateEvent(Controller, EStateEvent::Tick, Args);
    // Without a script that called the state's tick, the state runs it here.
    if (!GStateTickRan && !Controller->IsBeingDeleted())
        StateTickOf(ControllerStateName(Controller))(*Controller, DeltaSeconds);
    if (!Controller->IsBeingDeleted())
        RaiseStateEvent(Controller, EStateEvent::ServerTick, Args);
    // Comes last so that the thinking starts from the position and state this frame ended with. It
    // checks the pawn again, which an event may have taken away.
    RequestThink(*Controller);
}

void NoteAIControllerDamaged(AAIController* Controller, APawn* InstigatedBy)
{
    UAIKnowledgeBase* Kb = Controller ? Controller->KnowledgeBase : nullptr;
    // Damage without an instigator, damage the pawn did to itself and damage from a pawn without
    // the listening flag tell the knowledge nothing.
    if (!Kb || !InstigatedBy || InstigatedBy == Controller->Pawn || !(InstigatedBy->ActorFlags3 & AF3_AIListened))
        return;
    // The stimulus lies where the instigator stands at the moment of the hit, not where the
    // damaged pawn is.
    Kb->PostStimulus(InstigatedBy, InstigatedBy->msPosition.Location, 1.0f, 4);
}

void InitAIControllerFromGame(AAIController& Controller)
{
    // Stays 0, the lowest skill, when there is no game or the game has no such member. Values
    // above 3 are limited later by SkillForDifficulty.
    int32_t Difficulty = 0;
    AGameInfo* Game = Controller.Level ? Controller.Level->Game : nullptr;
    if (const int32_t* Held = Game ? ScriptMembers::IntMember(Game, u"theBotsDifficulty") : nullptr)
        Difficulty = *Held;
    InitAIController(Controller, Difficulty);
}

const FNativeFunctionRow* GetAINativeBodies(int32_t& Count)
{
    // Taken from the table itself, so a new row is counted without a change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
