/*
 * Carries a grab from the request through the hold to the kill or the release, and handles the
 * knock-out and the sticky shock that can break it. A granted request links the pawns both ways,
 * HeldPawn on the grabber and HoldingPawn on the victim, and the state bodies, the kill and the
 * knock-out all work from those links. The walking spy takes the answer only in SpyWalkTo; in
 * SpyGrabbing the input or the expired timer kills, and the end of the animation returns him to
 * walking. The tables at the end bind the functions to script natives and to controller states.
 */
#include "controller/core/StateBodyNatives.h"
#include "controller/states/GrabKnockOut.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/DownedStates.h"
#include "controller/states/StateBodies.h"
#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/GrabStates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace ControllerMath;

namespace GrabKnockOut
{
namespace
{
// Applied to the height difference after the crouch adjustments in CanGrab; a difference of
// exactly 30 still passes.
constexpr float GrabHeightTolerance = 30.0f;
// Half the width of the box swept towards the target, so the way has to be clear 50 units to
// either side.
constexpr float GrabSweepRadius = 50.0f;
// The sweep ends this far short of the target's centre: with the pawns 100 apart it covers 64
// units across.
constexpr float GrabStandOff = 36.0f;
constexpr float StickyShockSeconds = 8.0f;
// ControllerFlags bit 5: the grab's start animation still plays.
constexpr uint32_t GrabStartPlaying = 1u << 5;
// ActionRequests bit 24: the grab input.
constexpr uint32_t GrabRequest = 1u << 24;
// The grabbing spy turns at most this many rotation units a second and
// walks the held pawn along at this speed.
constexpr float GrabTurnRate = 15000.0f;
constexpr float GrabWalkSpeed = 65.6f;

// A pawn without the named member reads as 0. With neither WakeUpTime nor GrabCooldown, CanGrab's
// cooldown test therefore passes as soon as the level time is above 0.
float PawnFloat(APawn* Pawn, const char16_t* Name)
{
    const float* Value = ScriptMembers::FloatMember(Pawn, Name);
    return Value ? *Value : 0.0f;
}

// The pawn's shock runs (its timed state, which the pawn's tick ends and
// tells its client about), or a package's own flag says so.
bool IsStickyShocking(APawn* Pawn)
{
    if (Pawn->TimedStateFlags & TimedState_StickyShocking)
        return true;
    // The member may be declared as a byte or as a bool, so it is looked up as both; a lookup that
    // finds nothing gives null and is skipped.
    const uint8_t* Shocking = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Pawn, u"bStickyShocking");
    const uint32_t* ShockingBool = ScriptMembers::MemberOf<UBoolProperty, uint32_t>(Pawn, u"bStickyShocking");
    return (Shocking && *Shocking) || (ShockingBool && (*ShockingBool & 1u));
}

void SendPawnEvent(AController* C, const char16_t* Event, APawn* Pawn)
{
    FScriptEventCall Call(C, FName(Event));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Pawn))).Call();
}

// Only an IsSpy of exactly 1 gives the spy's walking state; any other value gives the mercenary's.
void Walk(AController* C)
{
    SendChangeState(C, C->IsSpy == 1 ? u"SpyWalking" : u"MercWalking");
}

// A pawn let go of by a knock-out takes its own zero-damage bump.
void LetGo(APawn*& Link, APawn* Self)
{
    // Link is a reference to one of Self's own fields and is cleared below, so the other pawn is
    // kept in a local for the bump.
    APawn* Other = Link;
    if (!Other)
        return;
    // Each back link is cleared only if it names Self; a link from the other pawn to a third one
    // stays.
    if (Other->HeldPawn == Self)
        Other->HeldPawn = nullptr;
    if (Other->HoldingPawn == Self)
        Other->HoldingPawn = nullptr;
    // Both sides are unlinked before the damage call, so code reached from it no longer finds the
    // two pawns joined.
    Link = nullptr;
    if (Other->Controller)
        Other->Controller->TakeDamage(0, Other, Other->msPosition.Location, FVector(0.0f, 0.0f, 1.0f),
                                      DamageDeath::Kind_Bump, 1);
}

bool SpyGrabbing_BeginState(AController* C, const FStateEventArgs&)
{
    if (C->msNetwork.Role == ROLE_Authority)
    {
        // A one-shot timer over the longest hold. SpyGrabbing_Tick takes a rate that is no longer
        // above 0 as the expiry, so the loop flag has to be off, and a GrabHoldTime of 0 would
        // kill on the first tick.
        C->TimerRate = C->GrabHoldTime;
        C->TimerCounter = 0.0f;
        C->ActorFlags2 &= ~AF2_TimerLoop;
    }
    if (C->Pawn)
        C->Pawn->CameraMode = 20;
    return false;
}

bool SpyGrabbing_EndState(AController* C, const FStateEventArgs&)
{
    if (C->Pawn)
        C->Pawn->CameraMode = 0;
    return false;
}

// The held pawn is lost: the spy lets go.
void LoseHeld(AController* C, int32_t Action)
{
    // Changes only the action and the state; HeldPawn is left to the caller. Callers pass 271 when
    // the held pawn is gone or dead and 273 when the spy himself is shocked.
    SendChangeAction(C, Action);
    SendChangeState(C, u"SpyGrabWaitForFreeingAnim");
}

// The spy waiting for the kill of the pawn it holds stands still; once the
// kill animation no longer plays, a held pawn that is gone or dead is let go.
bool SpyWaitForGrabKill_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Own = C->Pawn;
    if (!Own)
        return false;
    Own->MoveRequest = FVector();
    // Nothing is decided while the kill animation still plays on channel 0, so a victim already at
    // 0 health stays linked until it has finished.
    if (ChannelPlays(Own, 0, Own->Action262Anim, false))
        return false;
    if (!Own->HeldPawn || Own->HeldPawn->Health <= 0)
    {
        LoseHeld(C, 271);
        Own->HeldPawn = nullptr;
    }
    return false;
}

// The end of the kill or of the letting go on channel 0 returns the spy to
// walking (the letting go through the get-up first); decided by the side
// that drives the pawn.
bool GrabWaitEnd(AController* C, const FStateEventArgs& Args, FName Sequence, bool bGetUp)
{
    // An autonomous remote role marks the server's copy of a client's player, where the client
    // decides instead. The None test keeps an unset animation name from matching an event that
    // carries no sequence.
    if (C->msNetwork.RemoteRole == ROLE_AutonomousProxy || Args.Channel != 0 || Sequence.IsNone() ||
        Args.SeqName != Sequence)
        return false;
    if (bGetUp)
        SendChangeAction(C, 297);
    SendChangeState(C, u"SpyWalking");
    return false;
}

bool SpyWaitForGrabKill_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    // After a kill the spy goes straight to walking, without action 297.
    return C->Pawn && GrabWaitEnd(C, Args, C->Pawn->Action262Anim, false);
}

bool SpyGrabWaitForFreeingAnim_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    // Looked up by name because the pawn's class may lack the member; the event is then ignored.
    const FName* Freeing = C->Pawn ? ScriptMembers::MemberOf<UNameProperty, FName>(C->Pawn, u"Action271Anim") : nullptr;
    return Freeing && GrabWaitEnd(C, Args, *Freeing, true);
}

// The grabbing spy: lets go of a held pawn that is gone or dead, asks for
// the kill on the grab input, passes a shocked held pawn's shock on to
// himself, and turns with the stick while walking the held pawn along.
bool SpyGrabbing_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Own = C->Pawn;
    if (!Own)
        return false;
    APawn* Held = Own->HeldPawn;
    if (!Held || Held->Health <= 0)
    {
        LoseHeld(C, 271);
        Own->HeldPawn = nullptr;
        return false;
    }
    // Until SpyGrabbing_SeqEnd clears this flag, neither input, shock nor stick has any effect;
    // only the loss of the held pawn is handled before it.
    if (C->ControllerFlags & GrabStartPlaying)
        return false;
    if (C->ActionRequests & GrabRequest)
    {
        // The spy's own shock wins over the input and makes him let go. If only the held pawn is
        // shocked, the input does nothing and this move ends without a kill.
        if (IsStickyShocking(Own))
            LoseHeld(C, 273);
        else if (!IsStickyShocking(Held))
        {
            // Without a script event to ask through, the authority kills directly. The asking has
            // to come before the state change below: execAskPermissionToKillGrabbed accepts the
            // request only while the controller is still in SpyGrabbing.
            FScriptEventCall Ask(C, FName(u"AskPermissionToKillGrabbed"));
            if (Ask.IsFound())
                Ask.Call();
            else if (C->msNetwork.Role == ROLE_Authority)
                KillGrabbed(C);
            // Entered without waiting for the answer, so the next move runs the waiting body and a
            // held button does not ask again.
            EnterControllerState(C, FName(u"SpyWaitForGrabKill"), FName(), false);
            Own->MoveRequest = FVector();
        }
        return false;
    }
    if (IsStickyShocking(Own))
    {
        LoseHeld(C, 273);
        return false;
    }
    // Repeated on each move while the held pawn is shocked; once the spy's own shock runs, the
    // test above makes him let go.
    if (IsStickyShocking(Held))
        C->TakeDamage(2, Held, C->msPosition.Location, FVector(0.0f, 0.0f, 1.0f), DamageDeath::Kind_StickyShock, 0);
    // The stick is read relative to the controller's view, not to the pawn's facing.
    const int32_t ViewYaw = C->msPosition.Rotation.Yaw;
    const FVector Push = FlatForward(ViewYaw) * C->InputForward + FlatRight(ViewYaw) * C->InputStrafe;
    // A weak stick counts as no input, and the second test keeps a push without direction out of
    // YawOf.
    if (C->InputMagnitude > 100.0f && SizeXY(Push) > 0.0f)
    {
        // Wrapping picks the shorter way round: from yaw 65000 to 1000 the plain difference is
        // -64000, which wraps to a turn of 1536.
        int32_t Delta = Wrap16(int64_t(YawOf(Push)) - Own->msPosition.Rotation.Yaw);
        // The limit scales with the frame: at 0.1 seconds it is 1500 units, so a wanted turn of
        // 4000 is spread over several moves.
        const int32_t MaxTurn = int32_t(GrabTurnRate * Args.DeltaTime);
        Delta = std::clamp(Delta, -MaxTurn, MaxTurn);
        SetPawnYaw(Own, Own->msPosition.Rotation.Yaw + Delta);
        // The walk follows the pawn's new facing, not the stick's direction, so the pair moves in
        // a curve until the turn is done. The speed does not depend on how far the stick is
        // pushed.
        Own->MoveRequest = FlatForward(Own->msPosition.Rotation.Yaw) * GrabWalkSpeed;
    }
    else
        Own->MoveRequest = FVector();
    return false;
}

// The grab's start sequence is over: the grab input may ask for the kill.
// Decided where the spy's pawn is driven, never on the server's copy of a
// client's spy.
bool SpyGrabbing_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    // The None test keeps an unset Action260Anim from matching an event without a sequence.
    if (C->Pawn && C->msNetwork.RemoteRole != ROLE_AutonomousProxy && Args.Channel == 0 &&
        !C->Pawn->Action260Anim.IsNone() && Args.SeqName == C->Pawn->Action260Anim)
        C->ControllerFlags &= ~GrabStartPlaying;
    return false;
}

// The grabbing spy loses the floor: he lets go into the fall.
bool SpyGrabbing_MyFalling(AController* C, const FStateEventArgs&)
{
    if (!DecidesLocally(C))
        return false;
    SendChangeAction(C, 145);
    SendChangeState(C, u"SpyInTheAir");
    return false;
}

// A native grabbing state has no script to receive its timer: the expired
// timer (its rate cleared by the actor's step) kills the held pawn here.
bool SpyGrabbing_Tick(AController* C, const FStateEventArgs&)
{
    // A kill moves the spy on to SpyWaitForGrabKill. If KillGrabbed finds no living held pawn it
    // returns early, and the next tick in this state tries again.
    if (C->msNetwork.Role == ROLE_Authority && !(C->TimerRate > 0.0f))
        KillGrabbed(C);
    return false;
}

bool KOOnTheFloor_BeginState(AController* C, const FStateEventArgs&)
{
    // The time on the floor counts from the entry into this state, not from GetKO, which sets
    // KOTime and first sends the pawn to DropTechedOnTheFloor.
    C->KOStartTime = LevelTimeOf(C);
    DownedStates::HoldPlayerView(C);
    DownedStates::StartKnockOutBlur(C);
    return false;
}

// The knocked-out pawn wakes once its time is over and nobody holds it.
bool KOOnTheFloor_ServerTick(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    // The comparison is strict: with a start at 100 and a KOTime of 5 the pawn wakes once the
    // level time is past 105. While HoldingPawn is set the wake-up is put off, so a stale link
    // would keep the pawn down.
    if (!Pawn || !(LevelTimeOf(C) - C->KOStartTime > C->KOTime) || Pawn->HoldingPawn)
        return false;
    SendChangeState(C, u"WakeUpAfterKOOnTheFloor");
    // Action 105 is for a pawn with room to stand up, 104 for one without.
    SendChangeAction(C, CanStand(Pawn) ? 105 : 104);
    SendChangeAction152(C);
    return false;
}

bool WakeUp_BeginState(AController* C, const FStateEventArgs&)
{
    // CanGrab measures the grab cooldown from this moment: woken at 50 with a cooldown of 3, the
    // pawn can't be grabbed again until the time is past 53.
    if (float* WakeUp = ScriptMembers::FloatMember(C->Pawn, u"WakeUpTime"))
        *WakeUp = LevelTimeOf(C);
    return false;
}

void execAskPermissionToGrab(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    APawn* Target = Cast<APawn>(P.Get<UObject*>());
    if (auto* C = Cast<AController>(Object))
        AskPermissionToGrab(C, Target);
}

// Runs on the held pawn's controller. An argument that is not a pawn becomes null in the cast and
// so clears the link.
void execSetGrabbingPawn(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    APawn* Grabber = Cast<APawn>(P.Get<UObject*>());
    if (auto* C = Cast<AController>(Object); C && C->Pawn)
        C->Pawn->HoldingPawn = Grabber;
}

// Works on the pawn passed in, not on the controller it is called on. A dead pawn is left alone,
// since a walking state would replace the one its death put it in.
void execFailToGrab(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    APawn* Target = Cast<APawn>(P.Get<UObject*>());
    if (!Target || Target->Health <= 0 || !Target->Controller)
        return;
    SendChangeAction(Target->Controller, 297);
    SendChangeState(Target->Controller, Target->IsA(APawnSpy::StaticClass()) ? u"SpyWalking" : u"MercWalking");
    SendChangeAction152(Target->Controller);
}

void execCantGrab(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        CantGrab(C);
}

void execKillGrabbed(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        KillGrabbed(C);
}

// The kill the grabbing spy asks for: only while grabbing (a request that
// arrives in any other state, the walk to the mercenary included, kills
// nobody).
void execAskPermissionToKillGrabbed(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object); C && ControllerStateName(C) == FName(u"SpyGrabbing"))
        KillGrabbed(C);
}

void execGetKO(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const float Seconds = P.Get<float>();
    if (auto* C = Cast<AController>(Object))
        GetKO(C, Seconds);
}

void execStickyShocked(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Damage = P.Get<int32_t>();
    if (auto* C = Cast<AController>(Object))
        StickyShocked(C, Damage);
}

// Bodies bound through execPlainStateBody do not read their event arguments. The timer's row
// points at the plain kill, while the player's request goes through the handler that checks the
// state first.
const FNativeFunctionRow NativeRows[] = {
    {1388, &execAskPermissionToGrab, u"AController", u"execAskPermissionToGrab"},
    {1405, &execWalkToGrant<&OkToGrabMercAtPos>, u"AController", u"execSpyWalkTo_OkToGrabMercAtPos"},
    {1420, &execCantGrab, u"AController", u"execSpyWalkTo_CantGrab"},
    {1404, &execSetGrabbingPawn, u"AController", u"execSetGrabbingPawn"},
    {1403, &execFailToGrab, u"AController", u"execFailToGrab"},
    {1431, &execPlainStateBody<&SpyGrabbing_BeginState>, u"AController", u"execSpyGrabbing_BeginState"},
    {1888, &execPlainStateBody<&SpyGrabbing_EndState>, u"AController", u"execSpyGrabbing_EndState"},
    {1432, &execKillGrabbed, u"AController", u"execSpyGrabbing_Timer"},
    {1433, &execStateBody<&SpyGrabbing_PawnMove>, u"AController", u"execSpyGrabbing_PawnMove"},
    {1435, &execAskPermissionToKillGrabbed, u"AController", u"execSpyGrabbing_AskPermissionToKillGrabbed"},
    {2430, &execStateEvent<EStateEvent::CtrlSeqAnimEnd>, u"AController", u"execSpyGrabbing_CtrlSeqAnimEnd"},
    {3468, &execPlainStateBody<&SpyGrabbing_MyFalling>, u"AController", u"execSpyGrabbing_MyFalling"},
    {2276, &execGetKO, u"AController", u"execGetKO"},
    {2368, &execPlainStateBody<&KOOnTheFloor_BeginState>, u"AController", u"execKOOnTheFloor_BeginState"},
    {2369, &execStateBody<&KOOnTheFloor_ServerTick>, u"AController", u"execKOOnTheFloor_ServerTick"},
    {2275, &execPlainStateBody<&WakeUp_BeginState>, u"AController", u"execWakeUpAfterKOOnTheFloor_BeginState"},
    {1446, &execStickyShocked, u"AController", u"execStickyShocked"},
};

// The same bodies, keyed by state and event for controllers that run them natively. KOOnTheFloor
// uses one body for both ServerTick and Tick, so the wake-up is checked on either event.
const FStateBodyRow StateRows[] = {
    {u"SpyGrabbing", EStateEvent::BeginState, &SpyGrabbing_BeginState},
    {u"SpyGrabbing", EStateEvent::EndState, &SpyGrabbing_EndState},
    {u"SpyGrabbing", EStateEvent::Tick, &SpyGrabbing_Tick},
    {u"SpyGrabbing", EStateEvent::PawnMove, &SpyGrabbing_PawnMove},
    {u"SpyGrabbing", EStateEvent::CtrlSeqAnimEnd, &SpyGrabbing_SeqEnd},
    {u"SpyGrabbing", EStateEvent::MyFalling, &SpyGrabbing_MyFalling},
    {u"SpyWaitForGrabKill", EStateEvent::PawnMove, &SpyWaitForGrabKill_PawnMove},
    {u"SpyWaitForGrabKill", EStateEvent::CtrlSeqAnimEnd, &SpyWaitForGrabKill_SeqEnd},
    {u"SpyGrabWaitForFreeingAnim", EStateEvent::CtrlSeqAnimEnd, &SpyGrabWaitForFreeingAnim_SeqEnd},
    {u"KOOnTheFloor", EStateEvent::BeginState, &KOOnTheFloor_BeginState},
    {u"KOOnTheFloor", EStateEvent::ServerTick, &KOOnTheFloor_ServerTick},
    {u"KOOnTheFloor", EStateEvent::Tick, &KOOnTheFloor_ServerTick},
    {u"WakeUpAfterKOOnTheFloor", EStateEvent::BeginState, &WakeUp_BeginState},
};
} // namespace

bool CanGrab(APawn* Target, AController* Grabber, float Range, int32_t YawTolerance, int32_t FacingTolerance)
{
    APawn* Own = Grabber ? Grabber->Pawn : nullptr;
    // These tests come first because everything below reads both pawns.
    if (!Target || !Own || Target == Own || Target->Health <= 0 || Own->Health <= 0 || !CanBeGrabbed(Target))
        return false;
    if (!(LevelTimeOf(Grabber) - PawnFloat(Target, u"WakeUpTime") > PawnFloat(Target, u"GrabCooldown")))
        return false;
    FVector From = Own->msPosition.Location;
    const FVector To = Target->msPosition.Location;
    const FVector Across = Flat(To - From);
    const float Distance = SizeXY(Across);
    if (Distance > Range)
        return false;
    // The yaw from the grabber to the target. With no offset, a target facing yaw 0 and approached
    // along yaw 0 shows its back, a difference of 0; approached from the front the yaw is 32768
    // and the difference is half a turn.
    const int32_t Approach = YawOf(Across);
    if (std::abs(Wrap16(int64_t(Target->msPosition.Rotation.Yaw) + Grabber->GrabYawOffset - Approach)) >
            YawTolerance ||
        std::abs(Wrap16(int64_t(Own->msPosition.Rotation.Yaw) - Approach)) > FacingTolerance)
        return false;
    float Dz = To.Z - From.Z;
    ALevelInfo* Info = Own->OwningLevel ? Own->OwningLevel->GetLevelInfoActor() : nullptr;
    const auto CrouchHeight = [Info](APawn* Pawn) {
        // Without a level info the pawn's own height is returned, which makes both crouch
        // adjustments below 0.
        if (!Info)
            return Pawn->msCollision.CollisionHeight;
        const bool bSpy = Pawn->IsA(APawnSpy::StaticClass());
        return Info->Cylinder(bSpy ? EPostureCylinder::SpyCrouch : EPostureCylinder::MercCrouch).CollisionHeight;
    };
    if (IsCrouched(Own))
    {
        // A crouched pawn with no room to stand up can neither grab nor be grabbed.
        if (!CanStand(Own))
            return false;
        const float Shift = CrouchHeight(Own) - Own->msCollision.CollisionHeight;
        // Dz falls by what From.Z gains, so it remains the difference to the sweep's raised start.
        Dz -= Shift;
        From.Z += Shift;
    }
    if (IsCrouched(Target))
    {
        if (!CanStand(Target))
            return false;
        // Only the compared height changes here; the sweep still ends at the target's actual
        // location.
        Dz += CrouchHeight(Target) - Target->msCollision.CollisionHeight;
    }
    if (std::fabs(Dz) > GrabHeightTolerance)
        return false;
    ULevel* Level = Own->OwningLevel;
    // Pawns practically on top of each other have no direction to sweep along, so the sweep is
    // skipped and the grab passes.
    if (Distance > 0.1f && Level)
    {
        // Through the level's geometry only: the two bodies are not in the way.
        const FVector End = FVector(To.X, To.Y, To.Z) - SafeUnit(Across) * GrabStandOff;
        FCheckHit Hit;
        constexpr uint32_t WorldGeometry = 0x4 | 0x80;
        if (!Level->TraceFirstBlockingHit(Hit, Own, From, End, WorldGeometry,
                                          FVector(GrabSweepRadius, GrabSweepRadius, Own->msCollision.CollisionHeight),
                                          GMemoryStack))
            return false;
    }
    return true;
}

void AskPermissionToGrab(AController* C, APawn* Target)
{
    if (!C || !Target)
        return;
    AController* Held = Target->Controller;
    // A target without a controller has no immunity to check.
    const bool bImmune = Held && Held->GrabImmuneUntil > LevelTimeOf(C);
    // The range and both angles are widened by half: a yaw tolerance of 8000 becomes 12000 here.
    if (bImmune || !C->Pawn ||
        !CanGrab(Target, C, C->GrabRange * 1.5f, int32_t(float(C->GrabYawTolerance) * 1.5f),
                 int32_t(float(C->GrabFacingTolerance) * 1.5f)))
    {
        // A refusal changes no link on this side; the asking controller clears its own candidate
        // in CantGrab.
        SendPawnEvent(C, u"CantGrab", Target);
        return;
    }
    // A target that holds somebody drops that pawn first. Otherwise the dropped pawn would keep a
    // HoldingPawn that no longer holds it, and a knocked-out one would not wake.
    if (Target->HeldPawn && Held)
    {
        APawn* Dropped = Target->HeldPawn;
        Dropped->HoldingPawn = nullptr;
        Target->HeldPawn = nullptr;
        if (Dropped->Controller)
            Walk(Dropped->Controller);
    }
    // The answer names the mercenary, the spot to walk to and no base: the
    // asking client's walk-to state takes it.
    FScriptEventCall Ok(C, FName(u"OkToGrabMercAtPos"));
    Ok.Add(FScriptEventValue(static_cast<UObject*>(Target)))
        .Add(Target->msPosition.Location)
        .Add(FScriptEventValue(static_cast<UObject*>(nullptr)))
        .Call();
    if (Held)
        SendChangeAction151(Held, 1);
    // Both directions are set together: the kill and the spy's moves read HeldPawn, the wake-up
    // test reads HoldingPawn, and LetGo clears both.
    C->Pawn->HeldPawn = Target;
    Target->HoldingPawn = C->Pawn;
    if (Held)
    {
        // The held pawn's controller is told its holder before it is sent to Grabbed.
        FScriptEventCall Call(Held, FName(u"SetGrabbingPawn"));
        if (Call.IsFound())
            Call.Add(FScriptEventValue(static_cast<UObject*>(C->Pawn))).Call();
        SendChangeState(Held, u"Grabbed");
    }
}

void OkToGrabMercAtPos(AController* C, APawn* Target, const FVector& Pos, AActor* Base)
{
    // A grant that arrives after the spy has left the walk is dropped.
    if (!C || ControllerStateName(C) != FName(u"SpyWalkTo"))
        return;
    // GrabStartPlaying is raised already here, so the first moves in SpyGrabbing wait for the
    // start animation to end.
    C->ControllerFlags |= CtrlFlag::WalkToGranted | GrabStartPlaying;
    C->WalkToDest = Pos;
    C->WalkToTarget = Base;
    if (C->Pawn)
        C->Pawn->HeldPawn = Target;
}

void CantGrab(AController* C)
{
    // Besides the state, the walk must be of type 1; a refusal does not disturb a walk of any
    // other type.
    if (!C || ControllerStateName(C) != FName(u"SpyWalkTo") || C->WalkToMoveType != 1)
        return;
    C->ControllerFlags |= CtrlFlag::WalkToDone;
    C->WalkToCheckYaw = 0;
    // The walk took the candidate as its grabbed pawn; a refused grab holds
    // nobody (the server linked nothing).
    if (C->Pawn)
        C->Pawn->HeldPawn = nullptr;
    C->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
}

void KillGrabbed(AController* C)
{
    APawn* Own = C ? C->Pawn : nullptr;
    APawn* Held = Own ? Own->HeldPawn : nullptr;
    // Also guards against a second kill: the first one leaves the held pawn at 0 health, so a
    // timer and a request that follow each other count once.
    if (!Own || !Held || Own->Health <= 0 || Held->Health <= 0)
        return;
    SendChangeAction151(C, 7);
    SendChangeAction(C, 262);
    if (AController* HeldController = Held->Controller)
    {
        // The call carries the killer but takes no health away, so Health is set to 0 by hand
        // afterwards, before the victim is sent to its killed state.
        HeldController->TakeDamage(0, Own, Own->msPosition.Location, FVector(), DamageDeath::Kind_Bookkeeping, 0, 6,
                                   Own);
        Held->Health = 0;
        SendChangeState(HeldController, u"GrabbedKilled");
    }
    else
        Held->Health = 0;
    // HeldPawn stays set here; the waiting state's move body clears it if it still runs after the
    // animation.
    SendChangeState(C, u"SpyWaitForGrabKill");
    SendChangeAction152(C);
}

void GetKO(AController* C, float Seconds)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    if (!Pawn)
        return;
    // A shorter time is raised to one second: 0.2 becomes 1.
    C->KOTime = std::max(1.0f, Seconds);
    // The pawn may be holding, held or both, so both links are let go. A remaining HoldingPawn
    // would block the wake-up in KOOnTheFloor_ServerTick.
    LetGo(Pawn->HeldPawn, Pawn);
    LetGo(Pawn->HoldingPawn, Pawn);
    SendChangeAction151(C, 9);
    SendChangeAction(C, 101);
    C->TakeDamage(0, Pawn, Pawn->msPosition.Location, FVector(0.0f, 0.0f, 1.0f), DamageDeath::Kind_StatsOnly, 1);
    SendChangeState(C, u"DropTechedOnTheFloor");
}

void StickyShocked(AController* C, int32_t Damage)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    if (!Pawn)
        return;
    const float Now = LevelTimeOf(C);
    // The visible effect needs more than 1 damage; a weaker shock only restarts the duration
    // below.
    if (Damage > 1)
    {
        if (float* Intensity = ScriptMembers::FloatMember(Pawn, u"StickyEffectIntensity"))
            *Intensity = 0.5f;
        if (float* End = ScriptMembers::FloatMember(Pawn, u"StickyEffectEndTime"))
            *End = Now + StickyShockSeconds;
    }
    // Written before the test for a running shock, so a new hit prolongs it: a shock begun at 100
    // would end at 108, and a hit at 105 moves that to 113.
    Pawn->StickyShockStartTime = Now;
    Pawn->StickyShockDuration = StickyShockSeconds;
    if (IsStickyShocking(Pawn))
        return;
    uint8_t* Shocking = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Pawn, u"bStickyShocking");
    // A spy waiting at the ledge falls back to hanging there and his living partner returns to
    // walking. This branch returns before the shock flag is set.
    if (ControllerStateName(C) == FName(u"GrabFromLedgeF_Wait"))
    {
        if (APawn* Partner = Pawn->PawnCoop; Partner && Partner->Health > 0 && Partner->Controller)
        {
            SendChangeState(Partner->Controller, u"MercWalking");
            SendChangeAction152(Partner->Controller);
        }
        if (Pawn->Health > 0)
        {
            SendChangeAction(C, 112, true);
            SendChangeAction(C, 27, false);
            SendChangeState(C, u"SpyHangingOnLedge");
            SendChangeAction152(C);
        }
        return;
    }
    // A controller run by the server has no client to tell, so it only gets the action.
    if (C->ControlledByServer())
    {
        SendChangeAction(C, 112, true);
        return;
    }
    FScriptEventCall Call(Pawn, FName(u"TellClientStickyShocked"));
    Call.Call();
    // The shock runs on the server too: the pawn's tick ends it after its
    // duration and tells the client (without it the client stayed shocked).
    Pawn->TimedStateFlags |= TimedState_StickyShocking;
    // A pawn without the byte member relies on TimedStateFlags, which IsStickyShocking tests
    // first.
    if (Shocking)
        *Shocking = 1;
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    // The count comes from the table itself, so a new row needs no other change.
    Count = int32_t(sizeof(NativeRows) / sizeof(NativeRows[0]));
    return NativeRows;
}

const FStateBodyRow* GetStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(StateRows) / sizeof(StateRows[0]));
    return StateRows;
}
} // namespace GrabKnockOut
