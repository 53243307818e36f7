// The mercenary's takedown of a knocked-out spy: which spy can be taken down
// from where the mercenary stands, and the start of the walk to it while the
// server is asked for permission.

#include "controller/core/ControllerMath.h"
#include "controller/core/StateBodyNatives.h"
#include "controller/core/StateMachine.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/StateBodies.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnPostures.h"

#include <cmath>

using namespace ControllerMath;

namespace
{
// The most a takedown may climb or drop, after the crouch corrections.
constexpr float TakedownHeightTolerance = 30.0f;
// The client's reach for a takedown; the server checks again with more.
constexpr float ClientTakedownReach = 500.0f;
// StartTakedown writes this into WalkToMoveType and CantTerminate tests it, so a refusal ends only
// a walk that is still a takedown's.
constexpr uint8_t TakedownMoveType = 29;

// CollisionHeight is measured from the pawn's centre to its feet, so this less the current
// CollisionHeight is how far the centre rises when a crouched pawn stands up in place.
float StandingHalfHeight(const APawn* Pawn)
{
    return StandCylinder(Pawn).CollisionHeight;
}
} // namespace

// Runs the plain field tests first and leaves the sweep through the level for last. The client's
// search and the server's check both go through here and differ only in MaxDist, so a rule changed
// here changes on both ends.
bool CanTerminateTarget(APawn* Target, AController* Asker, float MaxDist)
{
    APawn* Own = Asker ? Asker->Pawn : nullptr;
    if (!Target || !Own || Target == Own || Target->Health <= 0 || Own->Health <= 0)
        return false;
    if (!Target->IsInStateNamed(FName(u"PawnKO")) || Target->msPhysics.Physics != PHYS_Walking)
        return false;
    // A target already held by the asker itself still passes, so asking again for the same victim
    // is not refused on that ground.
    if (Target->HoldingPawn && Target->HoldingPawn != Own)
        return false;
    FVector From = Own->msPosition.Location;
    const FVector To = Target->msPosition.Location;
    // Only the horizontal distance counts against MaxDist; the height has its own limit below.
    const float Distance = SizeXY(To - From);
    if (Distance > MaxDist)
        return false;
    // Heights compared as if both stood.
    float Dz = To.Z - From.Z;
    if (IsCrouched(Own))
    {
        // The takedown is done standing, so a crouched mercenary with no room to stand is refused
        // at once.
        if (!CanStand(Own))
            return false;
        // Standing up lifts the mercenary's centre by Rise, which brings a higher target closer in
        // height. With half heights of 90 standing and 60 crouched, Rise is 30 and a Dz of 20
        // becomes -10. From is lifted too, so the sweep below starts at the standing centre.
        const float Rise = StandingHalfHeight(Own) - Own->msCollision.CollisionHeight;
        Dz -= Rise;
        From.Z += Rise;
    }
    // The target's own rise counts the other way. When both are crouched with equal rises, the two
    // corrections cancel and Dz is the plain difference of the centres.
    if (IsCrouched(Target))
        Dz += StandingHalfHeight(Target) - Target->msCollision.CollisionHeight;
    if (std::fabs(Dz) > TakedownHeightTolerance)
        return false;
    // Nothing of the world between the two for the mercenary's cylinder
    // (the mercenary itself is never hit by its own sweep).
    ULevel* Level = Own->OwningLevel;
    // With the two within 0.1 of each other across there is no path to sweep, and the tests above
    // decide alone.
    if (Distance > 0.1f && Level)
    {
        const float Radius = Own->msCollision.CollisionRadius;
        FCheckHit Hit;
        // The trace answers false when something blocks the way, hence the negation.
        if (!Level->TraceFirstBlockingHit(Hit, Own, From, To, Own->PawnTraceFlags(),
                                          FVector(Radius, Radius, Own->msCollision.CollisionHeight), GMemoryStack))
            return false;
    }
    return true;
}

// Returns the first spy in the level's pawn list that passes, not the nearest, so with several in
// reach the list order decides.
APawn* FindTakedownVictim(AController* C)
{
    APawn* Own = C ? C->Pawn : nullptr;
    ULevel* Level = Own ? Own->OwningLevel : nullptr;
    if (!Level)
        return nullptr;
    // Held until the function returns, so it also covers the CanTerminateTarget calls made inside
    // the loop and the early return.
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    const TArray<AActor*>& Pawns = Level->Actors[ActorList_Pawns].Actors;
    for (int32_t I = 0; I < Pawns.Num(); ++I)
    {
        auto* Candidate = Cast<APawn>(Pawns[I]);
        if (Candidate && Candidate != Own && Candidate->IsA(APawnSpy::StaticClass()) &&
            CanTerminateTarget(Candidate, C, ClientTakedownReach))
            return Candidate;
    }
    return nullptr;
}

// Fills the walk-to record, enters the walk, and only then asks the server. The order matters
// because both answers, OkToTerminateAtPos and CantTerminate, are dropped unless the controller is
// already in MercWalkTo. A victim found implies that C and its pawn exist, so neither is tested
// again.
bool StartTakedown(AController* C)
{
    APawn* Victim = FindTakedownVictim(C);
    if (!Victim)
        return false;
    C->WalkToDest = Victim->msPosition.Location;
    // Clears a grant left by an earlier walk; only this request's answer may set the bit again.
    C->ControllerFlags &= ~CtrlFlag::WalkToGranted;
    C->WalkToTolerance = 1.0f;
    C->WalkToCheckYaw = 1;
    // A full turn is 65536, so adding 32768 faces the mercenary opposite to the victim's yaw:
    // 16384 gives 49152. The sum is not wrapped into one turn here.
    C->WalkToYaw = Victim->msPosition.Rotation.Yaw + 32768;
    C->WalkToMoveType = TakedownMoveType;
    C->EnterStateAtLabel(FName(u"MercWalkTo"), FName(), 0);
    // Only the mercenary's half of the link is set here. The victim's HoldingPawn is written by
    // AskPermissionToTerminate once the request is granted.
    C->Pawn->HeldPawn = Victim;
    // The server checks the pair again and answers with the spot or a refusal.
    SendActorEvent(C, FName(u"AskPermissionToTerminate"), Victim);
    return true;
}

// ----------------------------------------------------------------------------
// The permission exchange and the takedown's states.

namespace
{
// Shares ControllerFlags with the CtrlFlag bits, so a new flag there must not take bit 8. It is
// cleared when MercTerminateSpy begins and set when the pawn's TerminateAnim ends.
constexpr uint32_t TakedownAnimDone = 1u << 8;
constexpr uint8_t KindTakedownHit = 11;
constexpr float TakedownHitMomentum = 15.0f;
// A bit of ActionRequests, not of ControllerFlags.
constexpr uint32_t GrabDownRequest = 1u << 25;

// Looks the member up by its script name and answers an empty name when the pawn is null or has no
// such member.
FName PawnName(APawn* Pawn, const char16_t* Member)
{
    const FName* Value = Pawn ? ScriptMembers::MemberOf<UNameProperty, FName>(Pawn, Member) : nullptr;
    return Value ? *Value : FName();
}

APawn* TerminateVictimOf(APawn* Pawn)
{
    UObject** Victim = Pawn ? ScriptMembers::ObjectMember(Pawn, u"TerminateVictim") : nullptr;
    return Victim ? Cast<APawn>(*Victim) : nullptr;
}

// The victim: the pawn's takedown victim, else the pawn it holds.
APawn* VictimOf(APawn* Pawn)
{
    APawn* Victim = TerminateVictimOf(Pawn);
    return Victim ? Victim : (Pawn ? Pawn->HeldPawn : nullptr);
}

void SendPawnEvent(AController* C, const char16_t* Event, APawn* Pawn)
{
    FScriptEventCall Call(C, FName(Event));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Pawn))).Call();
}

// The victim's back link is cleared only while it still names this pawn, so a victim that another
// pawn has since taken hold of keeps its holder. Either argument may be null.
void Unlink(APawn* Pawn, APawn* Victim)
{
    if (Victim && Victim->HoldingPawn == Pawn)
        Victim->HoldingPawn = nullptr;
    if (Pawn)
        Pawn->HeldPawn = nullptr;
}

void BackToWalking(AController* C)
{
    SendChangeAction(C, 297);
    SendChangeState(C, u"MercWalking");
}

// Unlink comes last and clears HeldPawn, which MercWaitForTerminationKill_PawnMove tests before
// calling this. Without that, a dead victim still named by TerminateVictim would restart action
// 215 on each move.
void VictimDied(AController* C, APawn* Victim)
{
    SendChangeAction(C, 215, true);
    SendChangeState(C, u"MercWaitForTerminationKill");
    Unlink(C->Pawn, Victim);
}

bool MercTerminateSpy_BeginState(AController* C, const FStateEventArgs&)
{
    C->ControllerFlags &= ~TakedownAnimDone;
    if (IsLocalViewer(C))
        if (AEvolutionManager* Stats = EvolutionManagerOf(C))
            Stats->IncrementStatGroupD(8);
    // Only the authority arms the timer, and without the loop flag it fires once.
    // MercTerminateSpy_Tick reads a rate no longer above zero as expired, so a TakedownDelay of
    // zero brings the blow on the first tick.
    if (C->msNetwork.Role == ROLE_Authority)
    {
        C->TimerRate = C->TakedownDelay;
        C->TimerCounter = 0.0f;
        C->ActorFlags2 &= ~AF2_TimerLoop;
    }
    return false;
}

// Holds the mercenary still and picks the way out of the takedown: back to walking when no victim
// is left, the ending when the victim has died, or an early blow on the grab button. With none of
// these the state simply goes on until the authority's timer runs out.
bool MercTerminateSpy_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->MoveRequest = FVector();
    APawn* Victim = VictimOf(Pawn);
    if (!Victim)
    {
        BackToWalking(C);
        Pawn->HeldPawn = nullptr;
        return false;
    }
    if (Victim->Health <= 0)
    {
        VictimDied(C, Victim);
        return false;
    }
    // The button counts only after the takedown animation has ended; a press held from before is
    // then taken on the next move.
    if ((C->ControllerFlags & TakedownAnimDone) && (C->ActionRequests & GrabDownRequest))
    {
        FScriptEventCall Call(C, FName(u"AskPermissionToKillTerminated"));
        if (Call.IsFound())
            Call.Call();
        else
            KillTerminated(C);
        // KillTerminated sends this state too, but only when it really deals the blow. Sending it
        // here in every case keeps the request from being repeated on the next move.
        SendChangeState(C, u"MercWaitForTerminationKill");
    }
    return false;
}

bool MercTerminateSpy_Tick(AController* C, const FStateEventArgs&)
{
    // A native state has no script to receive its timer: the expired timer
    // (its rate cleared by the actor's step) deals the blow here.
    if (C->msNetwork.Role == ROLE_Authority && !(C->TimerRate > 0.0f))
        KillTerminated(C);
    return false;
}

bool MercTerminateSpy_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (Args.NodeName == FName(u"RootNode") && Args.Channel == 0 &&
        Args.SeqName == PawnName(C->Pawn, u"TerminateAnim"))
        C->ControllerFlags |= TakedownAnimDone;
    return false;
}

// Waits without moving. HeldPawn is still set until the death has been handled, so VictimDied runs
// once; after that the end animation, or the loss of the victim, leads back to walking.
bool MercWaitForTerminationKill_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->MoveRequest = FVector();
    APawn* Victim = VictimOf(Pawn);
    if (!Victim)
        BackToWalking(C);
    else if (Victim->Health <= 0 && Pawn->HeldPawn)
        VictimDied(C, Victim);
    return false;
}

// Either of the two end animations finishes the takedown, but only on the root node's channel 0
// and where this controller decides locally.
bool MercWaitForTerminationKill_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (!DecidesLocally(C) || Args.NodeName != FName(u"RootNode") || Args.Channel != 0)
        return false;
    if (Args.SeqName == PawnName(C->Pawn, u"TerminateEndAnim") ||
        Args.SeqName == PawnName(C->Pawn, u"TerminateEndAnimAlt"))
        BackToWalking(C);
    return false;
}

// Runs on the victim's controller: a spy that loses its floor during the takedown leaves it for
// the knocked-out fall.
bool SpyTermination_MyFalling(AController* C, const FStateEventArgs&)
{
    if (!DecidesLocally(C))
        return false;
    SendChangeAction(C, 138);
    SendChangeState(C, u"FallKO");
    return false;
}

// The victim's side ends by whichever animation finishes. The death animation leads to Dead; the
// knocked-out one puts a living spy back on the floor in KOOnTheFloor and raises the death of one
// whose health has run out meanwhile.
bool SpyTermination_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (!DecidesLocally(C) || Args.NodeName != FName(u"RootNode") || Args.Channel != 0 || !C->Pawn)
        return false;
    if (Args.SeqName == PawnName(C->Pawn, u"TerminatedDeathAnim"))
    {
        SendChangeAction151(C, 5);
        DamageDeath::RaiseDie(C, 0, FVector(), true);
        SendChangeState(C, u"Dead");
    }
    else if (Args.SeqName == PawnName(C->Pawn, u"TerminatedKOAnim"))
    {
        if (C->Pawn->Health > 0)
            SendChangeState(C, u"KOOnTheFloor");
        else
            DamageDeath::RaiseDie(C, 0, FVector(), false);
    }
    return false;
}

// One script entry for each native that takes a single pawn. An argument that is not a pawn
// reaches Body as null, so a body that uses its target has to test it first.
template <void (*Body)(AController*, APawn*)>
void execPawnNative(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    APawn* Target = Cast<APawn>(P.Get<UObject*>());
    if (auto* C = Cast<AController>(Object))
        Body(C, Target);
}

// Serves both the timer row and the AskPermissionToKillTerminated row, so the delay running out
// and the early request end in the same blow.
void execKillTerminated(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        KillTerminated(C);
}

// Lets script call the same bodies that the state rows register. The reads must follow the order
// of the event's parameters, and the branch is picked at compile time by Body. A new body that
// needs parameters must be added to a branch, or it runs with the default Args. The body's bool
// result is dropped here.
template <FStateBody Body>
void execTakedownBody(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FStateEventArgs Args;
    if (Params)
    {
        FNativeParams P(Params, Bits);
        if constexpr (Body == &MercTerminateSpy_SeqEnd || Body == &MercWaitForTerminationKill_SeqEnd ||
                      Body == &SpyTermination_SeqEnd)
        {
            Args.NodeName = P.Get<FName>(4);
            Args.Channel = P.Get<int32_t>();
            Args.SeqName = P.Get<FName>(4);
        }
        else if constexpr (Body == &MercTerminateSpy_PawnMove || Body == &MercWaitForTerminationKill_PawnMove)
            Args.DeltaTime = P.Get<float>();
    }
    if (auto* C = Cast<AController>(Object))
        Body(C, Args);
}

const FNativeFunctionRow TakedownNativeRows[] = {
    {2999, &execPawnNative<&AskPermissionToTerminate>, u"AController", u"execAskPermissionToTerminate"},
    {3031, &execWalkToGrant<&OkToTerminateAtPos>, u"AController", u"execMercWalkTo_OkToTerminateAtPos"},
    {3032, &execPawnNative<&CantTerminate>, u"AController", u"execMercWalkTo_CantTerminate"},
    {2996, &execPawnNative<&FailToTerminate>, u"AController", u"execFailToTerminate"},
    {3013, &execKillTerminated, u"AController", u"execMercTerminateSpy_Timer"},
    {3029, &execKillTerminated, u"AController", u"execMercTerminateSpy_AskPermissionToKillTerminated"},
    {3012, &execTakedownBody<&MercTerminateSpy_BeginState>, u"AController", u"execMercTerminateSpy_BeginState"},
    {3030, &execTakedownBody<&MercTerminateSpy_PawnMove>, u"AController", u"execMercTerminateSpy_PawnMove"},
    {3010, &execTakedownBody<&MercTerminateSpy_SeqEnd>, u"AController", u"execMercTerminateSpy_CtrlSeqAnimEnd"},
    {3539, &execTakedownBody<&MercWaitForTerminationKill_PawnMove>, u"AController",
     u"execMercWaitForTerminationKill_PawnMove"},
    {3001, &execTakedownBody<&MercWaitForTerminationKill_SeqEnd>, u"AController",
     u"execMercWaitForTerminationKill_CtrlSeqAnimEnd"},
    {3060, &execTakedownBody<&SpyTermination_MyFalling>, u"AController", u"execSpyTermination_MyFalling"},
    {3000, &execTakedownBody<&SpyTermination_SeqEnd>, u"AController", u"execSpyTermination_CtrlSeqAnimEnd"},
};

// These bodies are largely also reachable through the native table above, so a change to one has
// to hold for both ways in. MercTerminateSpy_Tick is registered only here.
const FStateBodyRow TakedownStateRows[] = {
    {u"MercTerminateSpy", EStateEvent::BeginState, &MercTerminateSpy_BeginState},
    {u"MercTerminateSpy", EStateEvent::PawnMove, &MercTerminateSpy_PawnMove},
    {u"MercTerminateSpy", EStateEvent::Tick, &MercTerminateSpy_Tick},
    {u"MercTerminateSpy", EStateEvent::CtrlSeqAnimEnd, &MercTerminateSpy_SeqEnd},
    {u"MercWaitForTerminationKill", EStateEvent::PawnMove, &MercWaitForTerminationKill_PawnMove},
    {u"MercWaitForTerminationKill", EStateEvent::CtrlSeqAnimEnd, &MercWaitForTerminationKill_SeqEnd},
    {u"SpyTermination", EStateEvent::MyFalling, &SpyTermination_MyFalling},
    {u"SpyTermination", EStateEvent::CtrlSeqAnimEnd, &SpyTermination_SeqEnd},
};
} // namespace

// Repeats the client's test on the server's own positions with a fifth more reach, so a
// TakedownReach of 500 would accept a pair up to 600 apart. That leaves room for movement while
// the request was under way. Each answer goes out as a script event when the controller has one
// and otherwise calls the native body directly.
void AskPermissionToTerminate(AController* C, APawn* Target)
{
    if (!C || !Target)
        return;
    if (!C->Pawn || !CanTerminateTarget(Target, C, C->TakedownReach * 1.2f))
    {
        Target->HoldingPawn = nullptr;
        FScriptEventCall Call(C, FName(u"CantTerminate"));
        if (Call.IsFound())
            Call.Add(FScriptEventValue(static_cast<UObject*>(Target))).Call();
        else
            CantTerminate(C, Target);
        return;
    }
    FScriptEventCall Ok(C, FName(u"OkToTerminateAtPos"));
    if (Ok.IsFound())
        Ok.Add(FScriptEventValue(static_cast<UObject*>(Target)))
            .Add(Target->msPosition.Location)
            .Add(FScriptEventValue(static_cast<UObject*>(nullptr)))
            .Call();
    else
        OkToTerminateAtPos(C, Target, Target->msPosition.Location, nullptr);
    if (Target->Controller)
        SendChangeAction151(Target->Controller, 2);
    // Both halves of the link are set together: HoldingPawn makes CanTerminateTarget refuse other
    // mercenaries, and HeldPawn lets VictimOf find the victim when TerminateVictim is not set.
    C->Pawn->HeldPawn = Target;
    Target->HoldingPawn = C->Pawn;
    if (AController* Victim = Target->Controller)
    {
        // The victim is told who holds it before it enters the state that plays the takedown.
        SendPawnEvent(Victim, u"SetGrabbingPawn", C->Pawn);
        SendChangeState(Victim, u"SpyTermination");
    }
}

// An answer that comes after the mercenary has left the walk is ignored. Otherwise the server's
// spot replaces the one StartTakedown guessed from the victim's position, and the granted bit is
// set.
void OkToTerminateAtPos(AController* C, APawn* Target, const FVector& Pos, AActor* Base)
{
    if (ControllerStateName(C) != FName(u"MercWalkTo"))
        return;
    C->ControllerFlags |= CtrlFlag::WalkToGranted;
    C->WalkToDest = Pos;
    C->WalkToTarget = Base;
    if (C->Pawn)
        C->Pawn->HeldPawn = Target;
}

// Ignores the target it is given and releases the pawn that StartTakedown put in HeldPawn. A late
// refusal, or one that meets a walk of another move type, changes nothing.
void CantTerminate(AController* C, APawn*)
{
    if (ControllerStateName(C) != FName(u"MercWalkTo") || C->WalkToMoveType != TakedownMoveType)
        return;
    if (C->Pawn)
        Unlink(C->Pawn, C->Pawn->HeldPawn);
    C->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
}

// Works from the victim alone, so it also frees a spy whose HoldingPawn is already null. A dead
// victim is unlinked but sent to no new state.
void FailToTerminate(AController*, APawn* Victim)
{
    if (!Victim)
        return;
    if (APawn* Holder = Victim->HoldingPawn)
        Holder->HeldPawn = nullptr;
    Victim->HoldingPawn = nullptr;
    if (Victim->Health > 0 && Victim->Controller)
        SendChangeState(Victim->Controller, u"KOOnTheFloor");
}

// May be reached more than once for one takedown, from the timer, the tick or the button. The
// health test turns later calls into nothing once the victim is dead, and a null controller or
// pawn ends here as well.
void KillTerminated(AController* C)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    APawn* Victim = TerminateVictimOf(Pawn);
    if (!Victim)
        Victim = Pawn ? Pawn->HeldPawn : nullptr;
    if (!Pawn || !Victim || Pawn->Health <= 0 || Victim->Health <= 0)
        return;
    SendChangeAction151(C, 2);
    SendChangeAction(C, 197, true);
    if (Victim->Controller)
    {
        // The push points from the mercenary to the victim with a fixed strength: a victim 60
        // ahead along X and one 20 ahead both get (15, 0, 0).
        const FVector Push = SafeUnit(Victim->msPosition.Location - Pawn->msPosition.Location) * TakedownHitMomentum;
        Victim->Controller->TakeDamage(0, Pawn, Victim->msPosition.Location, Push, KindTakedownHit, 0);
    }
    SendChangeState(C, u"MercWaitForTerminationKill");
    SendChangeAction152(C);
}

// The count is taken from the table's size, so a row added to the table is registered without a
// change here.
const FNativeFunctionRow* GetTakedownNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(TakedownNativeRows) / sizeof(TakedownNativeRows[0]));
    return TakedownNativeRows;
}

const FStateBodyRow* GetTakedownStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(TakedownStateRows) / sizeof(TakedownStateRows[0]));
    return TakedownStateRows;
}
