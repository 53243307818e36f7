/*
 * Takes a controller's pawn from a hit to its death and on to spectating. TakeDamage applies the
 * damage, records the kill cam's view and branches by kind into a reaction, a shock, a strike or
 * RaiseDie. Die frees held pawns and co-op mates, settles lives and enters Dead, whose tick waits
 * for the respawn delay and then sends the player to the kill cam or to spectating. Several steps
 * go through a script event first and fall back to the native body. Links between pawns are cut
 * around nested hits, since those hits can come back to the pawn that caused them.
 */
#include "controller/core/StateBodyNatives.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/CoopMoves.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/GeneralNatives.h"
#include "controller/core/StateMachine.h"
#include "controller/player/KillCamRecord.h"
#include "controller/states/DamageRules.h"
#include "controller/states/Spectating.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/camera/RemoteCam.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnClasses.h"
#include "controller/player/RemoteCameras.h"

#include <cmath>

using namespace ControllerMath;

namespace DamageDeath
{
namespace
{
// Health still above this after a hit marks an invulnerable pawn. A player at 9999 that drops to
// 9959 is therefore set back to 9999 and never wears down to 100.
constexpr float InvulnerableHealth = 100.0f;
constexpr int32_t HeldInvulnerableHealth = 9999;
constexpr uint8_t PawnState_Grabbed = 12;
constexpr uint8_t PawnState_GrabbedOnFloor = 26;
constexpr uint8_t Physics_HyperCrouch = 14;

// The result is null when the object has no such byte member, so callers test the pointer before
// they read it.
uint8_t* ByteMember(UObject* Object, const char16_t* Name)
{
    return ScriptMembers::MemberOf<UByteProperty, uint8_t>(Object, Name);
}

AController* ControllerOfPawn(APawn* Pawn)
{
    return Pawn ? Pawn->Controller : nullptr;
}

ALevelInfo* LevelInfoOf(AActor* Actor)
{
    return Actor && Actor->OwningLevel ? Actor->OwningLevel->GetLevelInfoActor() : nullptr;
}

bool IsAuthority(const AActor* Actor)
{
    return Actor->msNetwork.Role == ROLE_Authority;
}

// A missing info or member counts as no progress, and so never as complete.
float ProgressOf(APlayerReplicationInfo* Info)
{
    const float* Value = ScriptMembers::FloatMember(Info, u"ProgressValue");
    return Value ? *Value : 0.0f;
}

// The kill's statistics go to the killer's progression manager: the victim
// a spy, the instigator a mercenary with a controller that has one.
AEvolutionManager* SpyKillStats(APawn* Victim, APawn* Instigator)
{
    // Returns null for any other pairing, so callers can test the result alone and need no side
    // checks of their own.
    if (!Victim || !Instigator || !Victim->IsA(APawnSpy::StaticClass()) || !Instigator->IsA(APawnMerc::StaticClass()))
        return nullptr;
    return EvolutionManagerOf(ControllerOfPawn(Instigator));
}

// The camera drop of a crouched pawn: the level's posture cylinders of its
// side, standing against crouched (the level keeps no camera heights of its own).
float CrouchCorrection(APawn* Pawn)
{
    ALevelInfo* Info = LevelInfoOf(Pawn);
    // A standing pawn needs no correction. For a crouched one the height difference is doubled:
    // heights of 80 and 50 give 2 * 30 = 60, which FillView adds to the recorded Z.
    if (!Info || !IsCrouched(Pawn))
        return 0.0f;
    const bool bSpy = Pawn->IsA(APawnSpy::StaticClass());
    const FPostureCylinder& Stand = Info->Cylinder(bSpy ? EPostureCylinder::SpyStand : EPostureCylinder::MercStand);
    const FPostureCylinder& Crouch = Info->Cylinder(bSpy ? EPostureCylinder::SpyCrouch : EPostureCylinder::MercCrouch);
    return 2.0f * (Stand.CollisionHeight - Crouch.CollisionHeight);
}

void RaiseKillCamAnims(AController* C, APawn* Pawn, bool bKiller)
{
    FScriptEventCall Call(C, FName(u"clientGetKillCamAnims"));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Pawn))).AddBool(bKiller).Call();
}

void FillView(FKillCamView& View, AActor* Actor)
{
    // The plain fields are reset first, because the record is reused from death to death and a
    // killer that is not a pawn fills in nothing but its place and rotation.
    View.Location = Actor->msPosition.Location;
    View.Rotation = Actor->msPosition.Rotation;
    View.WeaponLoaded = 0;
    View.Variant = 0;
    View.PawnKind = 0;
    if (auto* Pawn = Cast<APawn>(Actor))
    {
        View.WeaponLoaded = Pawn->WeaponLoaded;
        if (const uint8_t* Variant = ByteMember(Pawn, u"PawnVariant"))
            View.Variant = *Variant;
        View.Location.Z += CrouchCorrection(Pawn);
    }
}

// What the kill cam needs of the moment of death.
void RecordKillCam(AController* C, APawn* Instigator, const FVector& HitLocation, uint8_t KillKind, AActor* Killer)
{
    FKillCamInfos& Record = C->LastKillCamInfos;
    Record.Kind = KillKind;
    // Two sources are used here: the instigator's controller gives the player info and the vision
    // mode, while the view comes from the killer actor, which need not be a pawn.
    AController* InstigatorController = ControllerOfPawn(Instigator);
    Record.Killer = InstigatorController ? InstigatorController->PlayerReplicationInfo : nullptr;
    FillView(Record.Victim, C->Pawn);
    RaiseKillCamAnims(C, C->Pawn, false);
    if (Killer)
    {
        FillView(Record.KillerView, Killer);
        if (auto* KillerPawn = Cast<APawn>(Killer))
            RaiseKillCamAnims(C, KillerPawn, true);
    }
    Record.KillerVisionMode = InstigatorController ? InstigatorController->VisionMode : 0;
    Record.HitLocation = HitLocation;
}

void RaisePlayAnimDmg(AController* C, int32_t HitZone, const FVector& Momentum)
{
    // The script's event carries the momentum in thousandths.
    const FVector Scaled = Momentum * 1000.0f;
    FScriptEventCall Call(C, FName(u"PlayAnimDmg"));
    if (!Call.IsFound())
    {
        // The native fallback takes the momentum unscaled. On the script's path execPlayAnimDmg
        // undoes the factor: 2.5 goes out as 2500 and comes back as 2.5.
        PlayHitReaction(C, HitZone, Momentum);
        return;
    }
    Call.Add(FScriptEventValue(HitZone)).Add(Scaled).Call();
}

void RaiseStickyShocked(AController* C, int32_t Damage, APawn* Instigator, int32_t HitZone)
{
    FScriptEventCall Call(C, FName(u"StickyShocked"));
    Call.Add(FScriptEventValue(Damage)).Add(FScriptEventValue(static_cast<UObject*>(Instigator)));
    Call.Add(FScriptEventValue(HitZone)).Call();
}

void RaiseDeadJingle(AController* C, int32_t Slot, bool bAlarm, bool bPawnSound, UObject* Sound)
{
    FScriptEventCall Call(C, FName(u"PlayDeadJingleOnClient"));
    Call.Add(FScriptEventValue(Slot)).Add(FScriptEventValue(Sound)).AddBool(bAlarm).AddBool(bPawnSound).Call();
}

void RaiseClientPlaySound(AController* C, UObject* Sound)
{
    FScriptEventCall Call(C, FName(u"ClientPlaySound"));
    Call.Add(FScriptEventValue(Sound)).AddBool(false).Add(FScriptEventValue(0.0f)).Add(FScriptEventValue(0)).Call();
}

UObject* PawnSound(APawn* Pawn, const char16_t* Name)
{
    UObject** Sound = ScriptMembers::ObjectMember(Pawn, Name);
    return Sound ? *Sound : nullptr;
}

// Damage to another controller with a grab link cut for the call.
void ShockThroughLink(APawn* Target, APawn*& Link, int32_t Damage, APawn* Instigator)
{
    AController* TargetController = ControllerOfPawn(Target);
    if (!TargetController)
        return;
    // With the link cut, a relay that returns to this pawn finds no partner and stops. Left in
    // place, a holder and its captive could pass the same shock back and forth. The link is put
    // back after the call.
    APawn* Saved = Link;
    Link = nullptr;
    TargetController->TakeDamage(Damage, Instigator, Target->msPosition.Location, FVector(0.0f, 0.0f, 1.0f),
                                 Kind_StickyShock, 1, 0, nullptr);
    Link = Saved;
}

// The sticky shock reaches the pawn held, the holder and a ledge-catch partner.
void RelayStickyShock(AController* C, int32_t Damage, APawn* Instigator)
{
    APawn* Pawn = C->Pawn;
    APawn* Held = Pawn->HeldPawn;
    // The captive is looked at first, and the holder only if there is no living captive in one of
    // the two grabbed states.
    if (Held && Held->Health > 0 &&
        (Held->PawnState == PawnState_Grabbed || Held->PawnState == PawnState_GrabbedOnFloor))
        ShockThroughLink(Held, Pawn->HeldPawn, Damage, Instigator);
    else if (APawn* Holder = Pawn->HoldingPawn;
             Holder && (Pawn->PawnState == PawnState_Grabbed || Pawn->PawnState == PawnState_GrabbedOnFloor))
        ShockThroughLink(Holder, Pawn->HoldingPawn, Damage, Instigator);
    // The ledge-catch part is the authority's. It raises the shock event on the partner directly
    // instead of dealing damage, so this relay does not run again from the partner's side.
    if (!IsAuthority(Pawn) || !Pawn->PawnCoop)
        return;
    AController* Partner = ControllerOfPawn(Pawn->PawnCoop);
    if (!Partner)
        return;
    const FName Catch(u"GrabFromLedgeF_Catch"), Fall(u"GrabFromLedgeM_FallAboveRail");
    const FName Own = ControllerStateName(C), Other = ControllerStateName(Partner);
    // Both orders are tested, since either of the two can be the one that was shocked.
    if ((Own == Catch && Other == Fall) || (Own == Fall && Other == Catch))
        RaiseStickyShocked(Partner, Damage, Instigator, 1);
}

// A released pawn takes a zero-damage hit of the same kind (its own reaction).
void ReleaseLinkedPawn(APawn*& Link, APawn* Instigator, const FVector& HitLocation, const FVector& Momentum,
                       uint8_t Kind, APawn* Self)
{
    APawn* Other = Link;
    if (!Other)
        return;
    // The other pawn's pointers back to this one go before the hit, so its own StrikeOrBump finds
    // no link through which to hit this pawn again.
    if (Other->HoldingPawn == Self)
        Other->HoldingPawn = nullptr;
    if (Other->HeldPawn == Self)
        Other->HeldPawn = nullptr;
    if (AController* OtherController = ControllerOfPawn(Other))
        OtherController->TakeDamage(0, Instigator, HitLocation, Momentum, Kind, 1, 0, nullptr);
    Link = nullptr;
}

void StrikeOrBump(AController* C, APawn* Instigator, const FVector& HitLocation, const FVector& Momentum,
                  uint8_t Kind, uint8_t HitZone, bool bSameTeam)
{
    APawn* Pawn = C->Pawn;
    // A strike by the pawn noted as the last striker is dropped before anything changes, so one
    // attack that connects twice counts once. Bumps have no such guard.
    if (Kind == Kind_Strike && Instigator == C->LastStriker)
        return;
    CoopMoves::ReleaseCoopMate(C);
    if (Kind == Kind_Strike)
        C->LastStriker = Instigator;
    // The co-op mate is already free at this point; a hit without an instigating controller goes
    // no further and costs no health.
    if (!ControllerOfPawn(Instigator))
        return;
    if (AEvolutionManager* Stats = SpyKillStats(Pawn, Instigator))
    {
        if (Pawn->HeldPawn)
            Stats->IncrementStatGroupD(4);
        if (Kind == Kind_Strike)
            Stats->IncrementStatGroupD(7);
    }
    // The loss comes from four values on the victim's controller, chosen by kind and team; the
    // Damage argument is not used here.
    const float Loss = Kind == Kind_Strike ? (bSameTeam ? C->StrikeDamageSameTeam : C->StrikeDamageOtherTeam)
                                           : (bSameTeam ? C->BumpDamageSameTeam : C->BumpDamageOtherTeam);
    // The result is cut to a whole number: 100 less 30.5 leaves 69, and 20 less 19.5 leaves 0,
    // which is a death below.
    Pawn->Health = int32_t(float(Pawn->Health) - Loss);
    if (Pawn->Health < 1)
    {
        RaiseDie(C, HitZone, Momentum, false);
        return;
    }
    ReleaseLinkedPawn(Pawn->HeldPawn, Instigator, HitLocation, Momentum, Kind, Pawn);
    ReleaseLinkedPawn(Pawn->HoldingPawn, Instigator, HitLocation, Momentum, Kind, Pawn);
    // A grabbed pawn does not get the knock-out reactions further down. It falls back when its
    // value is 1 and otherwise keeps its state.
    if (Pawn->PawnState == PawnState_Grabbed)
    {
        if (Pawn->Health > 0 && Pawn->PawnValue == 1)
        {
            SendChangeAction(C, 272);
            SendChangeState(C, u"GrbdFallBack");
        }
        return;
    }
    SendChangeAction151(C, 4);
    FRotator Facing = Pawn->msPosition.Rotation;
    // The pawn is turned against the push, so it faces the side the blow came from before the
    // reaction plays.
    Facing.Yaw = YawOf(Momentum * -1.0f);
    SetPawnRotation(Pawn, Facing);
    const float OpponentKO = Kind == Kind_Strike ? C->StrikeKOTime : C->BumpKOTime;
    if (Pawn->msPhysics.Physics == PHYS_Walking)
    {
        // A teammate's blow to a walking pawn gives a short reaction without a knock-out; an
        // opponent's sets KOTime before the state that follows.
        if (bSameTeam)
        {
            SendChangeAction(C, 137);
            SendChangeState(C, u"Striked");
            SendChangeAction152(C);
        }
        else
        {
            C->KOTime = OpponentKO;
            SendChangeAction(C, 136);
            SendChangeState(C, u"StrikeToKO");
        }
        return;
    }
    // Off the ground a teammate's hit does knock out, but with a KOTime of 1 instead of the
    // opponent's value.
    C->KOTime = bSameTeam ? 1.0f : OpponentKO;
    if (Pawn->msPhysics.Physics == Physics_HyperCrouch)
    {
        SendChangeAction(C, 126);
        SendChangeState(C, u"HyperCrouchKO");
    }
    else
    {
        SendChangeAction(C, 138);
        SendChangeState(C, u"FallKO");
    }
}

// The game replication info's mode allows the stinger for everybody: mode
// 1, or mode 2 with sub-mode 0, 2, 4 or 5.
bool StingerMode(APlayerController* P)
{
    AActor* Replication = P ? P->GameReplicationInfo : nullptr;
    const uint8_t* Mode = ByteMember(Replication, u"GameMode");
    if (!Mode)
        return false;
    if (*Mode == 1)
        return true;
    // Mode 2 needs a sub-mode; if the member is missing the answer is no.
    const uint8_t* Sub = ByteMember(Replication, u"GameSubMode");
    return *Mode == 2 && Sub && (*Sub == 0 || *Sub == 2 || *Sub == 4 || *Sub == 5);
}

APlayerController* AnyPlayer(AController* C, APawn* Instigator)
{
    // The victim's own controller is preferred and the instigator's is the fallback. The game
    // replication info is what StingerMode reads from it, so either player serves.
    if (auto* Own = Cast<APlayerController>(C))
        return Own;
    return Cast<APlayerController>(ControllerOfPawn(Instigator));
}

void DeathBookkeeping(AController* C, APawn* Instigator, bool bWasComplete)
{
    APawn* Pawn = C->Pawn;
    if (Pawn->HeldPawn)
        if (AEvolutionManager* Stats = SpyKillStats(Pawn, Instigator))
            Stats->IncrementStatGroupD(4);
    if (const float* FallScore = ScriptMembers::FloatMember(Pawn, u"FallDamageScore"); FallScore && *FallScore > 10.0f)
        if (AEvolutionManager* Stats = EvolutionManagerOf(ControllerOfPawn(Instigator)))
            Stats->IncrementStatGroupE(11);

    // Progress as it stood before the hit decides this. Here the witness sound goes to the players
    // with a pawn that names one, and the return skips the multi-kill sound and the personal
    // stingers below.
    if (bWasComplete && StingerMode(AnyPlayer(C, Instigator)))
    {
        if (ALevelInfo* Info = LevelInfoOf(C))
            for (AController* Each = Info->ControllerList; Each; Each = Each->NextController)
                if (Each->IsA(APlayerController::StaticClass()) && Each->Pawn)
                    if (UObject* Sound = PawnSound(Each->Pawn, u"DeathStingerWitness"))
                        RaiseDeadJingle(Each, 3, true, Each->Pawn == Instigator, Sound);
        return;
    }

    auto* Killer = Cast<APlayerController>(ControllerOfPawn(Instigator));
    if (Killer && Killer->IsSpy == 0 && C->IsSpy == 1 && Killer != C)
    {
        const int32_t Multi = DamageRules::CountSpyKill(Killer->RecentKillTimes, LevelTimeOf(C));
        // Exact counts: a third or fourth recent kill has a sound, while a second or a fifth has
        // none. This is for a mercenary that kills a spy.
        if (Multi == 3 || Multi == 4)
            if (UObject* Sound = PawnSound(Instigator, Multi == 3 ? u"KillSound3" : u"KillSound4"))
                RaiseClientPlaySound(Killer, Sound);
    }
    constexpr uint32_t StingerFlag = 1u << 2;
    if (Killer && (Killer->ControllerFlags & StingerFlag))
        if (UObject* Sound = PawnSound(Instigator, u"DeathStingerKiller"))
        {
            const uint8_t* KillerSide = ByteMember(Instigator, u"IsSpyPawn");
            const uint8_t* VictimSide = ByteMember(Pawn, u"IsSpyPawn");
            // The script's side byte is preferred and the pawn class is used where it is missing.
            // The killer's stinger plays only across sides; the victim's own, below, has no such
            // test.
            const bool bKillerSpy = KillerSide ? *KillerSide != 0 : Instigator->IsA(APawnSpy::StaticClass());
            const bool bVictimSpy = VictimSide ? *VictimSide != 0 : Pawn->IsA(APawnSpy::StaticClass());
            if (bKillerSpy != bVictimSpy)
                RaiseDeadJingle(Killer, 3, false, false, Sound);
        }
    if (C->ControllerFlags & StingerFlag)
        if (UObject* Sound = PawnSound(Pawn, u"DeathStingerVictim"))
            RaiseDeadJingle(C, 3, false, false, Sound);
}

// Releases the pawn G that the dying or leaving pawn holds (G's state decides how).
void ReleaseHeldPawn(AController* C, int32_t HitZone)
{
    APawn* Pawn = C->Pawn;
    APawn* Held = Pawn ? Pawn->HeldPawn : nullptr;
    if (!Held)
        return;
    AController* HeldController = ControllerOfPawn(Held);
    const bool bAlive = Held->Health > 0;
    // A captive that is already out of health dies through the usual path, with no momentum.
    auto DieHeld = [&] {
        if (HeldController)
            RaiseDie(HeldController, HitZone, FVector(), false);
    };
    // The captive's state decides what it does next. States not listed leave it and the links
    // untouched.
    switch (Held->PawnState)
    {
    case PawnState_Grabbed:
        // Both ends of the link are cut before anything is sent, so the captive's death or fall
        // starts without a holder.
        Held->HoldingPawn = nullptr;
        Pawn->HeldPawn = nullptr;
        if (!bAlive)
            DieHeld();
        else if (HeldController)
        {
            SendChangeAction(HeldController, 272, true);
            SendChangeState(HeldController, u"GrbdFallBack");
        }
        break;
    case 1:
        if (Held->PawnValue != 1)
            break;
        if (!bAlive)
            DieHeld();
        else if (HeldController)
        {
            SendChangeState(HeldController, u"MercWalking");
            SendChangeAction152(HeldController);
        }
        break;
    case PawnState_GrabbedOnFloor:
        // The floor grab applies at pawn value 2; with any other value the links stay as they are.
        if (Held->PawnValue != 2)
            break;
        if (!bAlive)
            DieHeld();
        else if (HeldController)
            SendChangeAction(HeldController, 216, true);
        Held->HoldingPawn = nullptr;
        Pawn->HeldPawn = nullptr;
        break;
    case 21:
        if (HeldController)
            SendChangeState(HeldController, u"KOOnTheFloor");
        Held->HoldingPawn = nullptr;
        Pawn->HeldPawn = nullptr;
        break;
    default: break;
    }
}

// ----------------------------------------------------------------------------
// The Dead states.

// The AI controller keeps a Dead state of its own (its knowledge forgets
// the order, its respawn waits on its own option).
bool IsAI(const AController* C)
{
    return C->IsA(AAIController::StaticClass());
}

bool Dead_BeginState(AController* C, const FStateEventArgs&)
{
    if (IsAI(C))
        return false;
    // The start of the respawn wait; DeadWaitOver measures from it. AI controllers return above
    // and do not use this wait.
    C->DeathTime = LevelTimeOf(C);
    if (C->Pawn)
        C->Pawn->MoveRequest = FVector();
    return false;
}

bool PlayerDead_BeginState(AController* C, const FStateEventArgs& Args)
{
    Dead_BeginState(C, Args);
    // The cast has no check, so the row with this body must reach player controllers alone. The
    // shared body runs first to note the time of death.
    auto* P = static_cast<APlayerController*>(C);
    RemoteCameras::StopClientView(P);
    constexpr uint8_t DeadCameraMode = 28;
    if (P->Pawn)
    {
        P->Pawn->CameraMode = DeadCameraMode;
        P->Pawn->bBinocularOn = 0;
    }
    // Bits 0, 1 and 13 are dropped, so a request still held at the moment of death does not carry
    // over into the dead state.
    constexpr uint32_t ClearedRequests = (1u << 0) | (1u << 1) | (1u << 13);
    P->ActionRequests &= ~ClearedRequests;
    return false;
}

// The dead pawn stands where it fell: nothing it was asked for or was
// moving with before the death carries it on.
bool Dead_PawnMove(AController* C, const FStateEventArgs& Args)
{
    DefaultPawnMove(C, Args);
    if (C->Pawn)
        C->Pawn->msPhysics.Velocity = FVector();
    return false;
}

int32_t RespawnDelay(AController* C)
{
    ALevelInfo* Info = LevelInfoOf(C);
    const int32_t* Delay = Info ? ScriptMembers::IntMember(Info->Game, u"RespawnDelay") : nullptr;
    // Without a game or the member the delay is zero, and the wait is over as soon as the level
    // time passes the time of death.
    return Delay ? *Delay : 0;
}

bool DeadWaitOver(AController* C)
{
    // A strict comparison on the authority: death at 100 with a delay of 5 is not over at 105.0
    // but is at 105.1. On clients it is never over, so they wait for the state to be sent.
    return IsAuthority(C) && LevelTimeOf(C) - C->DeathTime > float(RespawnDelay(C));
}

bool Dead_Tick(AController* C, const FStateEventArgs&)
{
    if (IsAI(C) || !DeadWaitOver(C))
        return false;
    SendChangeAction(C, 153);
    SendChangeState(C, u"Spectating");
    return false;
}

bool PlayerDead_Tick(AController* C, const FStateEventArgs&)
{
    if (!DeadWaitOver(C))
        return false;
    auto* P = static_cast<APlayerController*>(C);
    SendChangeAction(P, 154);
    const int32_t* Lives = ScriptMembers::IntMember(P->PlayerReplicationInfo, u"Lives");
    constexpr uint32_t ActorFlag_NoLivesLeft = 1u << 10;
    // Lives were already taken in Die, so 0 here means the last one is gone. A value below zero
    // counts the same.
    if (Lives && *Lives <= 0 && P->Pawn)
        P->Pawn->ActorFlags |= ActorFlag_NoLivesLeft;
    // The kind decides whether there is anything to show. TakeDamage clears it on a hit that
    // records no view, and a recorded hit with kill kind 0 also leads straight to spectating.
    if ((P->PlayerControllerFlags & Spectating::PCF_KillCamEnabled) && P->LastKillCamInfos.Kind != 0)
    {
        // A remote player's copy travels without the animation arrays.
        FKillCamInfos Copy = P->LastKillCamInfos;
        if (!IsLocalViewer(P))
        {
            Copy.Victim.Anims.Empty();
            Copy.KillerView.Anims.Empty();
        }
        SendClientGetKillCamInfos(P, Copy);
        SendChangeState(P, u"KillCam_Spectating");
        return false;
    }
    SendChangeState(P, u"Spectating");
    return false;
}

// ----------------------------------------------------------------------------
// Natives.

void execPlayerDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* P = Cast<APlayerController>(Object))
        PlayerDestroyed(P);
}

void execTakeDamage(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Damage = P.Get<int32_t>();
    APawn* Instigator = Cast<APawn>(P.Get<UObject*>());
    const FVector HitLocation = P.GetStruct<FVector>();
    const FVector Momentum = P.GetStruct<FVector>();
    const uint8_t Kind = P.Get<uint8_t>();
    const uint8_t Zone = P.Optional<uint8_t>(0);
    // Script hits carry no kill kind and no killer actor. The recorded kind is then 0, so a death
    // caused through this native is followed by spectating without a kill cam.
    if (auto* C = Cast<AController>(Object))
        TakeDamage(C, Damage, Instigator, HitLocation, Momentum, Kind, Zone, 0, nullptr);
}

void execDie(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Zone = P.Get<int32_t>();
    const FVector Momentum = P.GetStruct<FVector>();
    // A script bool travels as a 32-bit word, and bit 0 is the value. When omitted it is false, so
    // Die enters the Dead state itself.
    const bool bKeep = (P.Optional<uint32_t>(0u) & 1u) != 0;
    // Calls Die and not RaiseDie, which would raise the script's event of that name again.
    if (auto* C = Cast<AController>(Object))
        Die(C, Zone, Momentum, bKeep);
}

void execPlayAnimDmg(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Zone = P.Get<int32_t>();
    const FVector Momentum = P.GetStruct<FVector>();
    if (auto* C = Cast<AController>(Object))
        PlayHitReaction(C, Zone, Momentum * 0.001f);
}

void execDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        Destroyed(C);
}

// Destroyed, the Dead begin and the Dead tick have two rows, one for controllers and one for
// player controllers, with separate numbers. The Dead pawn move has a single row.
const FNativeFunctionRow NativeRows[] = {
    {1702, &execDestroyed, u"AController", u"execDestroyed"},
    {2408, &execPlayerDestroyed, u"APlayerController", u"execDestroyed"},
    {1300, &execTakeDamage, u"AController", u"execTakeDamage"},
    {1363, &execDie, u"AController", u"execDie"},
    {1292, &execPlayAnimDmg, u"AController", u"execPlayAnimDmg"},
    {1360, &execStateBody<&Dead_BeginState>, u"AController", u"execDead_BeginState"},
    {1361, &execStateBody<&Dead_Tick>, u"AController", u"execDead_Tick"},
    {1362, &execStateBody<&Dead_PawnMove>, u"AController", u"execDead_PawnMove"},
    {1373, &execStateBody<&PlayerDead_BeginState>, u"APlayerController", u"execDead_BeginState"},
    {3071, &execStateBody<&PlayerDead_Tick>, u"APlayerController", u"execDead_Tick"},
};

// The rows marked true carry the bodies that cast to a player controller without a check. Pawn
// movement has no such row, since its body needs nothing of a player.
const FStateBodyRow StateRows[] = {
    {u"Dead", EStateEvent::BeginState, &Dead_BeginState},
    {u"Dead", EStateEvent::Tick, &Dead_Tick},
    {u"Dead", EStateEvent::PawnMove, &Dead_PawnMove},
    {u"Dead", EStateEvent::BeginState, &PlayerDead_BeginState, true},
    {u"Dead", EStateEvent::Tick, &PlayerDead_Tick, true},
};
} // namespace

void ReleaseHeld(AController* C)
{
    if (C)
        ReleaseHeldPawn(C, 0);
}

// Missing controllers or player infos count as different teams, so such a hit is treated as an
// opponent's.
bool SameTeam(const AController* A, const AController* B)
{
    return A && B && A->PlayerReplicationInfo && B->PlayerReplicationInfo &&
           A->PlayerReplicationInfo->TeamIndex == B->PlayerReplicationInfo->TeamIndex;
}

void TakeDamage(AController* C, int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                const FVector& Momentum, uint8_t Kind, uint8_t HitZone, uint8_t KillKind, AActor* KillerActor)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    if (!Pawn)
        return;
    // A held spy that is already out of health dies on the next hit. This stands before the check
    // for dead bodies, which would otherwise return first; the link to the holder is cleared so
    // the path is not taken twice.
    if (Pawn->Health <= 0 && C->IsSpy == 1 && Pawn->HoldingPawn)
    {
        Pawn->HoldingPawn = nullptr;
        RaiseDie(C, HitZone, Momentum, false);
        return;
    }
    // A body that is dead already takes nothing more: each further hit
    // would die again, costing a life per bullet and starting the death
    // (and the kill cam after it) over.
    if (Pawn->Health < 1)
        return;
    // Read before the damage, so that nothing the death sets off can change the answer
    // DeathBookkeeping gets.
    const bool bWasComplete = ProgressOf(C->PlayerReplicationInfo) >= 100.0f;
    DamageRules::ApplyZoneDamage(Pawn, Damage, Kind, HitZone);

    if (float(Pawn->Health) > InvulnerableHealth)
    {
        // An invulnerable pawn: a player's is held at its mark; the heavy
        // kinds still show their reaction.
        if (C->IsA(APlayerController::StaticClass()))
            Pawn->Health = HeldInvulnerableHealth;
        if (Kind == Kind_Zero || Kind == Kind_Fall || Kind == Kind_MercWeapon || Kind == Kind_Silent ||
            Kind == Kind_Instant)
            RaisePlayAnimDmg(C, HitZone, Momentum);
        return;
    }

    // The view is taken ahead of the switch, while the pawn still has its pose from before the
    // death. A hit that records nothing clears the kind, so an older record cannot start a kill
    // cam later.
    if (Pawn->Health < 1 || Kind == Kind_Bookkeeping || Kind == Kind_MercWeapon)
        RecordKillCam(C, InstigatedBy, HitLocation, KillKind, KillerActor);
    else
        C->LastKillCamInfos.Kind = 0;

    AController* InstigatorController = ControllerOfPawn(InstigatedBy);
    const bool bSameTeam = InstigatorController && SameTeam(InstigatorController, C);
    switch (Kind)
    {
    case Kind_Zero:
        // With the health at zero, the fallthrough always ends in the death branch.
        Pawn->Health = 0;
        [[fallthrough]];
    case Kind_Normal:
    case Kind_AltZones:
        if (Pawn->Health <= 0)
        {
            if (AEvolutionManager* Stats = SpyKillStats(Pawn, InstigatedBy))
            {
                if (KillKind == 1 || KillKind == 2)
                    Stats->IncrementStatGroupD(KillKind);
                if (HitZone == 0)
                    Stats->IncrementStatGroupD(12);
                if (ProgressOf(Pawn->PlayerReplicationInfo) >= 100.0f)
                    Stats->IncrementStatGroupD(3);
            }
            RaiseDie(C, HitZone, Momentum, false);
        }
        else
            RaisePlayAnimDmg(C, HitZone, Momentum);
        break;
    // The opponents' shock stops at a teammate; for anyone else it acts like the plain sticky
    // shock.
    case Kind_StickyShockOpponent:
        if (bSameTeam)
            break;
        [[fallthrough]];
    case Kind_StickyShock:
        // Linked pawns get the shock before the victim's own event is raised, while the links and
        // states are still those of the moment of the hit.
        RelayStickyShock(C, Damage, InstigatedBy);
        RaiseStickyShocked(C, Damage, InstigatedBy, HitZone);
        break;
    case Kind_Fall:
    case Kind_Silent:
        if (Pawn->Health < 1)
            RaiseDie(C, HitZone, Momentum, false);
        break;
    case Kind_MercWeapon:
        if (AEvolutionManager* Stats = SpyKillStats(Pawn, InstigatedBy))
        {
            if (KillKind == 3)
                Stats->IncrementStatGroupF(2);
            else if (KillKind == 4)
                Stats->IncrementStatGroupF(4);
        }
        // This kind kills whatever the damage left. The push is stored on the pawn, where it has
        // the member, and Die gets a zero momentum.
        Pawn->Health = 0;
        if (FVector* Last = ScriptMembers::MemberOf<UStructProperty, FVector>(Pawn, u"LastDeathMomentum"))
            *Last = Momentum;
        SendChangeAction151(C, 6);
        SendChangeAction(C, 257);
        RaiseDie(C, HitZone, FVector(), false);
        break;
    case Kind_StatsOnly:
        if (AEvolutionManager* Stats = EvolutionManagerOf(InstigatorController);
            Stats && Pawn->IsA(APawnSpy::StaticClass()))
        {
            Stats->IncrementStatGroupB(11);
            auto* Own = Cast<APlayerController>(C);
            const uint8_t* Mode = Own ? ByteMember(Own->GameReplicationInfo, u"GameMode") : nullptr;
            // A missing mode lets the count through; modes 1 and 3 leave it out.
            if (bWasComplete && !(Mode && (*Mode == 1 || *Mode == 3)))
                Stats->IncrementStatGroupC(9);
        }
        break;
    case Kind_Strike:
    case Kind_Bump: StrikeOrBump(C, InstigatedBy, HitLocation, Momentum, Kind, HitZone, bSameTeam); break;
    case Kind_ZeroHealth: Pawn->Health = 0; break;
    case Kind_Instant:
        Pawn->Health = 0;
        SendChangeAction151(C, 5);
        // The state is sent here, so Die is told to keep it. It then skips its own state change,
        // action 240 and the ragdoll event, but still frees the partners and takes the life.
        SendChangeState(C, u"Dead");
        RaiseDie(C, HitZone, Momentum, true);
        break;
    default: break;
    }
    // The pawn is read again, because the calls in the switch can have taken it from the
    // controller. A living pawn gets here with the bookkeeping kind alone, which has no case in
    // the switch.
    if (!C->Pawn || (C->Pawn->Health > 0 && Kind != Kind_Bookkeeping))
        return;
    DeathBookkeeping(C, InstigatedBy, bWasComplete);
}

void Die(AController* C, int32_t HitZone, const FVector& Momentum, bool bKeepState)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    if (!Pawn)
        return;
    // Both releases come before the change to Dead below. The mate is freed according to the
    // controllers' states, so after that change the co-op state would no longer be seen.
    ReleaseHeldPawn(C, HitZone);
    CoopMoves::ReleaseCoopMate(C);
    if (!bKeepState)
        SendChangeAction151(C, 5);
    ALevelInfo* Info = LevelInfoOf(C);
    // The game hears of the death only on the authority and only for a spy with a player
    // controller; an AI's death is not reported here.
    if (C->IsA(APlayerController::StaticClass()) && IsAuthority(C) && Pawn->IsA(APawnSpy::StaticClass()) && Info &&
        Info->Game)
    {
        FScriptEventCall Call(Info->Game, FName(u"SpyDied"));
        Call.Add(FScriptEventValue(static_cast<UObject*>(C->PlayerReplicationInfo))).Call();
    }
    if (int32_t* Final = ScriptMembers::IntMember(C->PlayerReplicationInfo, u"FinalHealth"))
        *Final = Pawn->Health;
    if (IsAuthority(C))
    {
        // A count of 999 is left alone and does not go down. Any other drops by one per death, so
        // 3 becomes 2, and at 0 PlayerDead_Tick flags the pawn.
        if (int32_t* Lives = ScriptMembers::IntMember(C->PlayerReplicationInfo, u"Lives"); Lives && *Lives != 999)
            --*Lives;
        Pawn->JAM_state = 0;
    }
    if (!bKeepState)
    {
        SendChangeState(C, u"Dead");
        SendChangeAction(C, 240);
        FScriptEventCall Call(Pawn, FName(u"SendRagDollConfig"));
        Call.Add(FScriptEventValue(HitZone)).Add(Momentum).Call();
    }
}

void Destroyed(AController* C)
{
    // Only the authority lets go: a client's copy going away (its channel
    // closed) must not free the partners the server still links.
    if (!C || !IsAuthority(C))
        return;
    // Both releases read the controller's pawn and links, so they run before the controller is
    // removed.
    ReleaseHeldPawn(C, 1);
    CoopMoves::ReleaseCoopMate(C);
    RemoveController(C);
}

void PlayerDestroyed(APlayerController* P)
{
    if (!P)
        return;
    // The camera is told first, while the player still has its pawn and its other actors.
    if (auto* Cam = Cast<ARemoteCam>(RemoteCameras::RemoteCameraOf(P)))
        Cam->OnViewInterrupted(P);
    if (UObject** Hud = ScriptMembers::ObjectMember(P, u"MyHUD"))
    {
        // The HUD points back at its owner, so that pointer goes before the player's own slot; it
        // would otherwise outlast the player.
        if (auto* H = Cast<AHUD>(*Hud))
            H->PlayerOwner = nullptr;
        *Hud = nullptr;
    }
    // This needs P->Pawn to free the captive and the mate, which is why the pawn is the last thing
    // released below.
    Destroyed(P);
    // Each field is cleared before its actor goes, so nothing that runs
    // while it is destroyed reaches it back through this controller.
    ULevel* Level = P->OwningLevel;
    const auto Release = [Level](auto*& Slot)
    {
        // The slot is emptied even when there is no level or the actor is already on its way out;
        // the checks keep such an actor from being destroyed again.
        AActor* Owned = Cast<AActor>(static_cast<UObject*>(Slot));
        Slot = nullptr;
        if (Level && Owned && !Owned->IsBeingDeleted())
            Level->DestroyLevelActor(Owned);
    };
    for (const char16_t* Name : {u"HudSideActor", u"myEvolutionManager"})
        if (UObject** Slot = ScriptMembers::ObjectMember(P, Name))
            Release(*Slot);
    Release(P->MessageManager);
    P->PlayerInput = nullptr;
    P->PlayerInputHandler = nullptr;
    if (UObject** Slot = ScriptMembers::ObjectMember(P, u"MyInventoryManager"))
        Release(*Slot);
    Release(P->Pawn);
}

void RaiseDie(AController* C, int32_t HitZone, const FVector& Momentum, bool bKeepState)
{
    if (!C)
        return;
    FScriptEventCall Call(C, FName(u"Die"));
    // The script's event replaces the native death when it exists. Callers in this code use this
    // entry so that a script can take part; calling Die directly skips it.
    if (!Call.IsFound())
    {
        Die(C, HitZone, Momentum, bKeepState);
        return;
    }
    Call.Add(FScriptEventValue(HitZone)).Add(Momentum).AddBool(bKeepState).Call();
}

void PlayHitReaction(AController* C, int32_t HitZone, const FVector& Momentum)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    if (!Pawn)
        return;
    const int32_t Action =
        DamageRules::HitReactionAction(ForwardOf(Pawn->msPosition.Rotation), Momentum, HitZone);
    // A negative action means the rules found no reaction for this zone and direction, so nothing
    // is sent.
    if (Action >= 0)
        SendChangeAction(C, Action);
}

int32_t FallingDamage(AController* C, float FallStartZ)
{
    return DamageRules::ApplyFallingDamage(C, FallStartZ);
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(NativeRows) / sizeof(NativeRows[0]));
    return NativeRows;
}

const FStateBodyRow* GetStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(StateRows) / sizeof(StateRows[0]));
    return StateRows;
}
} // namespace DamageDeath
