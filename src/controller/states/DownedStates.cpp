#include "controller/core/StateBodyNatives.h"
#include "controller/states/DownedStates.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/player/PlayerFeedback.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "game/GameCalls.h"
#include "game/actors/DofManager.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnMesh.h"

#include <cmath>

using namespace ControllerMath;

namespace DownedStates
{
namespace
{
constexpr uint32_t ViewKeepsPawnPitch = 1u << 8;
constexpr uint32_t GestureAllowed = 1u << 6;
// Rotation units per radian.
constexpr float UnitsPerRadian = 10430.06f;
// The physics mode of a pawn carried along by another.
constexpr uint8_t FollowPhysics = 5;
// Progression group D's counter of rotative attacks.
constexpr int32_t RotativeAttackCounter = 6;
// The game message's switch that tells everybody a player is down.
constexpr uint8_t PlayerDownSwitch = 6;
// The knocked-out sight: its blur id, the near and far focus of each side,
// its blur, the time it takes to come, and the time the sight takes to clear.
constexpr uint8_t KnockOutBlurId = 210;
constexpr uint8_t KnockOutBlur = 250;
constexpr FDofSetting SpyKnockOutSight{2.5f, 2.6f, KnockOutBlur, KnockOutBlurId};
constexpr FDofSetting MercKnockOutSight{0.1f, 0.2f, KnockOutBlur, KnockOutBlurId};
constexpr float SpyKnockOutBlurTime = 1.0f;
constexpr float MercKnockOutBlurTime = 2.5f;
constexpr float KnockOutClearTime = 10.0f;

bool IsAuthority(const AActor* Actor)
{
    return Actor->msNetwork.Role == ROLE_Authority;
}

// Tells every player that this one is down (the game message, 10 s).
void BroadcastPlayerDown(AController* C)
{
    ALevelInfo* Info = C->OwningLevel ? C->OwningLevel->GetLevelInfoActor() : nullptr;
    if (!Info || !IsAuthority(C))
        return;
    UObject* Definition = UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"LocalMessage_GameMessage",
                                                    false);
    int32_t Steps = 0;
    for (AController* Each = Info->ControllerList; Each && Steps < 65536; Each = Each->NextController, ++Steps)
    {
        auto* Viewer = Cast<APlayerController>(Each);
        if (!Viewer || !Viewer->MessageManager)
            continue;
        FLocalMessageCall Message;
        Message.Definition = Definition;
        Message.Switch = PlayerDownSwitch;
        Message.Lifetime = 10.0f;
        Message.Related1 = C->PlayerReplicationInfo;
        SendToClientLocal(Viewer->MessageManager, Message);
    }
}

// Back to the walk of the pawn's side: a spy without a one-handed weapon
// walks two-handed.
void WalkAgain(AController* C)
{
    APawn* Pawn = C->Pawn;
    if (Pawn && Pawn->IsA(APawnSpy::StaticClass()))
        SendChangeState(C, Pawn->WeaponLoaded == 1 ? u"SpyWalking" : u"SpyWalking2H");
    else
        SendChangeState(C, u"MercWalking");
}

// ----------------------------------------------------------------------------
// The held mercenary.

bool Grabbed_BeginState(AController* C, const FStateEventArgs&)
{
    HoldPlayerView(C);
    return false;
}

// The held pawn stands still and faces its grabber.
bool Grabbed_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->MoveRequest = FVector();
    if (Pawn->msPhysics.Physics == FollowPhysics)
        return false;
    FRotator Facing = Pawn->msPosition.Rotation;
    if (APawn* Grabber = Pawn->HoldingPawn)
    {
        const FVector Away = Pawn->msPosition.Location - Grabber->msPosition.Location;
        Facing.Yaw = int32_t(std::atan2(Away.Y, Away.X) * UnitsPerRadian);
    }
    SetPawnRotation(Pawn, Facing);
    return false;
}

// The server's and the player's tick of these states run the pawn's move.
bool RunPawnMove(AController* C, const FStateEventArgs& Args)
{
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    return false;
}

// Let go of: the pawn keeps its own yaw under the controller's pitch and roll.
bool GrbdFallBack_PawnMove(AController* C, const FStateEventArgs&)
{
    if (APawn* Pawn = C->Pawn)
    {
        FRotator Rotation = C->msPosition.Rotation;
        Rotation.Yaw = Pawn->msPosition.Rotation.Yaw;
        SetPawnRotation(Pawn, Rotation);
    }
    return false;
}

bool GrabbedKilled_MyFalling(AController* C, const FStateEventArgs&)
{
    DamageDeath::RaiseDie(C, 1, FVector(), false);
    return false;
}

// ----------------------------------------------------------------------------
// Knock-outs.

// A knocked-out pawn that starts to fall: a dead one goes to Dead as a rag
// doll, a living one falls knocked out.
bool KnockedOut_MyFalling(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    if (Pawn->Health <= 0)
    {
        SendChangeState(C, u"Dead");
        SendChangeAction(C, 240);
        FScriptEventCall(Pawn, FName(u"SendRagDollConfig")).Add(FScriptEventValue(1)).Add(FVector()).Call();
        return false;
    }
    SendChangeAction(C, 138);
    SendChangeState(C, u"FallKO");
    return false;
}

bool HoldView_BeginState(AController* C, const FStateEventArgs&)
{
    HoldPlayerView(C);
    return false;
}

// A knocked-out fall that lands: its damage, then the floor.
bool FallKO_NotifyLanded(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || Pawn->Health <= 0)
        return true;
    DamageDeath::FallingDamage(C, Pawn->FallApexZ);
    if (!C->Pawn || C->Pawn->Health <= 0)
        return true;
    SendChangeAction(C, 106);
    SendChangeState(C, u"FallKO_To_FloorKO");
    return true;
}

// Dropped by a gadget or struck down: everybody hears of it.
bool Downed_BeginState(AController* C, const FStateEventArgs&)
{
    BroadcastPlayerDown(C);
    HoldPlayerView(C);
    return false;
}

// Dropped on the floor by a gadget: as struck down, with the blurred sight.
bool DropTeched_BeginState(AController* C, const FStateEventArgs& Args)
{
    Downed_BeginState(C, Args);
    StartKnockOutBlur(C);
    return false;
}

// Up from the floor: the sight clears.
bool OffTheFloor_EndState(AController* C, const FStateEventArgs&)
{
    StopKnockOutBlur(C);
    return false;
}

// Struck while falling: pushed back against the view and falling knocked out.
bool StrikeToKO_MyFalling(AController* C, const FStateEventArgs&)
{
    SendChangeAction(C, 138);
    if (APawn* Pawn = C->Pawn)
        Pawn->msPhysics.Velocity = ForwardOf(C->msPosition.Rotation) * -200.0f;
    SendChangeState(C, u"FallKO");
    return false;
}

// The mercenary's rotative attack holds the view like a knock-out; the
// local player's progression counts the attack.
bool MercRotativeAttack_BeginState(AController* C, const FStateEventArgs&)
{
    HoldPlayerView(C);
    if (IsLocalViewer(C))
        if (AEvolutionManager* Evolution = EvolutionManagerOf(C))
            Evolution->IncrementStatGroupD(RotativeAttackCounter);
    return false;
}

// The rotative attack's sequence (the first recovery sequence) strikes what
// it bumps into until 80 % of it has played; the server decides the strike.
constexpr float RotativeAttackReach = 0.8f;
constexpr float RotativeAttackPush = 10.0f;

bool MercRotativeAttack_NotifyBump(AController* C, const FStateEventArgs& Args)
{
    APawn* Own = C->Pawn;
    auto* Other = Cast<APawn>(Args.Other);
    if (!Own || !IsAuthority(C) || !Other || Other == Own || !Other->Controller)
        return true;
    const FAnimChannels* Channels = PawnChannels(Own);
    if (!ChannelPlays(Own, 0, Own->RecoverAnims[0], false) || !Channels ||
        Channels->ChannelPosition(0) > RotativeAttackReach)
        return true;
    const FVector Push = SafeUnit(Other->msPosition.Location - Own->msPosition.Location) * RotativeAttackPush;
    Other->Controller->TakeDamage(0, Own, Own->msPosition.Location, Push, DamageDeath::Kind_Strike, 1);
    return true;
}

// The attack is over (decided where the mercenary is driven): its time is
// kept for the delay before the next one, and he walks again.
bool MercRotativeAttack_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Own = C->Pawn;
    if (!Own || C->msNetwork.RemoteRole == ROLE_AutonomousProxy || Args.Channel != 0 ||
        Own->RecoverAnims[0].IsNone() || Args.SeqName != Own->RecoverAnims[0])
        return false;
    C->RotativeAttackTime = LevelTimeOf(C);
    SendChangeState(C, u"MercWalking");
    return false;
}

bool HyperCrouchKO_BeginState(AController* C, const FStateEventArgs&)
{
    C->KOStartTime = LevelTimeOf(C);
    return false;
}

// ----------------------------------------------------------------------------
// The ends of the downed states' sequences. The server decides every end
// that lays a pawn on the floor or kills it; the pawn's own deciding side
// (never the server's copy of a client's player) decides the ends that
// only get its own pawn up again.

// The pawn's knock-out sequences: [1] dropped on the floor, [4] struck down
// while hyper-crouched, [6..9] the wake-ups (crouched and standing, then
// the same with a spy's weapon), [11] the hyper-crouch wake-up, [12] the
// fall's landing on the floor, [13] the walk's collapse to the floor.
constexpr int32_t KOFloor = 1, KOHyperCrouchFloor = 4, KOWakeUpFirst = 6, KOWakeUpLast = 9, KOHyperCrouchWake = 11,
                  KOFallToFloor = 12, KOWalkToFloor = 13;
// The recovery sequences: [1] struck to the floor, [2] and [3] the stagger
// (crouched, standing).
constexpr int32_t RecoverStrikeToKO = 1, RecoverStaggerCrouched = 2, RecoverStaggerStanding = 3;

// Whether the end is channel 0's end of Sequence.
bool Ends(const FStateEventArgs& Args, FName Sequence)
{
    return Args.Channel == 0 && !Sequence.IsNone() && Args.SeqName == Sequence;
}

// The server's copy of a client's player leaves these ends to the client.
bool IsServerCopyOfClient(const AController* C)
{
    return C->msNetwork.RemoteRole == ROLE_AutonomousProxy;
}

// Dead for a pawn without health, else on to State.
void FloorOrDead(AController* C, const char16_t* State)
{
    SendChangeState(C, C->Pawn && C->Pawn->Health <= 0 ? u"Dead" : State);
}

bool FallKO_To_FloorKO_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (C->Pawn && IsAuthority(C) && Ends(Args, C->Pawn->KOAnims[KOFallToFloor]))
        FloorOrDead(C, u"KOOnTheFloor");
    return false;
}

bool Walk_To_FloorKO_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (C->Pawn && IsAuthority(C) && Ends(Args, C->Pawn->KOAnims[KOWalkToFloor]))
        SendChangeState(C, u"KOOnTheFloor");
    return false;
}

// Dropped by a gadget: the floor, or the hyper-crouch knock-out for a pawn
// that was hyper-crouched.
bool DropTeched_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !IsAuthority(C))
        return false;
    if (Ends(Args, Pawn->KOAnims[KOFloor]))
        FloorOrDead(C, u"KOOnTheFloor");
    else if (Ends(Args, Pawn->KOAnims[KOHyperCrouchFloor]))
        FloorOrDead(C, u"HyperCrouchKO");
    return false;
}

bool StrikeToKO_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (C->Pawn && IsAuthority(C) && Ends(Args, C->Pawn->RecoverAnims[RecoverStrikeToKO]))
        SendChangeState(C, u"KOOnTheFloor");
    return false;
}

// The stagger is over: back to the walk.
bool Striked_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || IsServerCopyOfClient(C))
        return false;
    if (Ends(Args, Pawn->RecoverAnims[RecoverStaggerCrouched]) || Ends(Args, Pawn->RecoverAnims[RecoverStaggerStanding]))
        WalkAgain(C);
    return false;
}

// Up from the knock-out: the crouched wake-ups end through action 298, the
// standing ones through 297; a spy who got up with his weapon walks
// two-handed.
bool WakeUp_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || IsServerCopyOfClient(C))
        return false;
    for (int32_t Index = KOWakeUpFirst; Index <= KOWakeUpLast; ++Index)
    {
        if (!Ends(Args, Pawn->KOAnims[Index]))
            continue;
        const bool bCrouched = (Index - KOWakeUpFirst) % 2 == 0;
        const bool bWeapon = Index >= KOWakeUpFirst + 2;
        SendChangeAction(C, bCrouched ? 298 : 297);
        if (bWeapon)
            SendChangeState(C, u"SpyWalking2H");
        else
            SendChangeState(C, Pawn->IsA(APawnSpy::StaticClass()) ? u"SpyWalking" : u"MercWalking");
        return false;
    }
    return false;
}

// The hyper-crouched knock-out: once its time is over and nobody holds the
// pawn, the wake-up starts (and is not started again for 5 seconds).
bool HyperCrouchKO_Tick(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !(LevelTimeOf(C) - C->KOStartTime > C->KOTime) || Pawn->HoldingPawn ||
        ChannelPlays(Pawn, 0, Pawn->KOAnims[KOHyperCrouchWake], false))
        return false;
    SendChangeAction(C, 125);
    C->KOStartTime = LevelTimeOf(C) + 5.0f;
    return false;
}

bool HyperCrouchKO_ServerTick(AController* C, const FStateEventArgs& Args)
{
    RunPawnMove(C, Args);
    return HyperCrouchKO_Tick(C, Args);
}

bool HyperCrouchKO_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !DecidesLocally(C))
        return false;
    if (Ends(Args, Pawn->KOAnims[KOHyperCrouchWake]))
    {
        SendChangeState(C, u"SpyHyperCrouch");
        SendChangeAction152(C);
    }
    else if (Ends(Args, Pawn->KOAnims[KOHyperCrouchFloor]))
    {
        if (Pawn->Health < 1)
            SendChangeState(C, u"Dead");
        C->KOStartTime = LevelTimeOf(C);
    }
    return false;
}

// Let go of by the grabber: the fall back ends in the walk.
bool GrbdFallBack_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !IsAuthority(C) || !Ends(Args, Pawn->Action272Anim))
        return false;
    SendChangeAction(C, 297);
    SendChangeState(C, u"MercWalking");
    SendChangeAction152(C);
    return false;
}

// Killed in the grab: the death sequence over, the pawn dies where it lies.
bool GrabbedKilled_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !IsAuthority(C) || !Ends(Args, Pawn->Action263Anim))
        return false;
    SendChangeAction151(C, 5);
    DamageDeath::RaiseDie(C, 1, FVector(), true);
    SendChangeState(C, u"Dead");
    return false;
}

// ----------------------------------------------------------------------------
// The sticky shock's time on the floor.

bool StickyShocked_BeginState(AController* C, const FStateEventArgs&)
{
    if (IsAuthority(C))
    {
        C->TimerRate = C->StickyShockTime;
        C->TimerCounter = 0.0f;
        C->ActorFlags2 &= ~AF2_TimerLoop;
    }
    return false;
}

void StickyShockOver(AController* C)
{
    SendChangeAction(C, 113);
    SendChangeAction(C, IsCrouched(C->Pawn) ? 298 : 297);
    WalkAgain(C);
    SendChangeAction152(C);
}

// A native state has no script to receive its timer: the expired timer (its
// rate cleared by the actor's step) ends the shock here.
bool StickyShocked_Tick(AController* C, const FStateEventArgs&)
{
    if (IsAuthority(C) && !(C->TimerRate > 0.0f))
        StickyShockOver(C);
    return false;
}

void execNotifyLanded(UObject* Object, void*, void* Result, uint32_t*)
{
    bool bHandled = false;
    if (auto* C = Cast<AController>(Object))
        bHandled = FallKO_NotifyLanded(C, FStateEventArgs());
    ReturnNativeBool(Result, bHandled);
}

void execStickyShockOver(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        StickyShockOver(C);
}

const FNativeFunctionRow NativeRows[] = {
    {1421, &execStateBody<&Grabbed_PawnMove>, u"AController", u"execGrabbed_PawnMove"},
    {1447, &execStateBody<&RunPawnMove>, u"AController", u"execGrabbed_ServerTick"},
    {2703, &execStateBody<&RunPawnMove>, u"AController", u"execGrbdFallBack_ServerTick"},
    {1423, &execStateBody<&RunPawnMove>, u"APlayerController", u"execGrabbed_PlayerTick"},
    {2294, &execPlainStateBody<&Grabbed_BeginState>, u"APlayerController", u"execGrabbed_BeginState"},
    {2704, &execStateBody<&GrbdFallBack_PawnMove>, u"AController", u"execGrbdFallBack_PawnMove"},
    {2862, &execPlainStateBody<&GrabbedKilled_MyFalling>, u"AController", u"execGrabbedKilled_MyFalling"},
    {2367, &execPlainStateBody<&KnockedOut_MyFalling>, u"AController", u"execKOOnTheFloor_MyFalling"},
    {2753, &execPlainStateBody<&KnockedOut_MyFalling>, u"AController", u"execFallKO_To_FloorKO_MyFalling"},
    {2364, &execPlainStateBody<&KnockedOut_MyFalling>, u"AController", u"execDropTechedOnTheFloor_MyFalling"},
    {2700, &execPlainStateBody<&HoldView_BeginState>, u"APlayerController", u"execFallKO_BeginState"},
    {1987, &execNotifyLanded, u"AController", u"execFallKO_NotifyLanded"},
    {2699, &execPlainStateBody<&DropTeched_BeginState>, u"APlayerController", u"execDropTechedOnTheFloor_BeginState"},
    {3697, &execPlainStateBody<&OffTheFloor_EndState>, u"APlayerController", u"execDropTechedOnTheFloor_EndState"},
    {3698, &execPlainStateBody<&OffTheFloor_EndState>, u"APlayerController", u"execKOOnTheFloor_EndState"},
    {2740, &execPlainStateBody<&Downed_BeginState>, u"APlayerController", u"execStrikeToKO_BeginState"},
    {2736, &execPlainStateBody<&StrikeToKO_MyFalling>, u"AController", u"execStrikeToKO_MyFalling"},
    {2738, &execPlainStateBody<&MercRotativeAttack_BeginState>, u"APlayerController", u"execMercRotativeAttack_BeginState"},
    {2721, &execStateEvent<EStateEvent::CtrlSeqAnimEnd>, u"AController", u"execMercRotativeAttack_CtrlSeqAnimEnd"},
    {2719, &execStateEvent<EStateEvent::NotifyBump>, u"AController", u"execMercRotativeAttack_NotifyBump"},
    {3427, &execPlainStateBody<&HyperCrouchKO_BeginState>, u"AController", u"execHyperCrouchKO_BeginState"},
    {1989, &execStateEvent<EStateEvent::CtrlSeqAnimEnd>, u"AController", u"execFallKO_To_FloorKO_CtrlSeqAnimEnd"},
    {1991, &execStateEvent<EStateEvent::CtrlSeqAnimEnd>, u"AController", u"execWalk_To_FloorKO_CtrlSeqAnimEnd"},
    {2735, &execStateEvent<EStateEvent::CtrlSeqAnimEnd>, u"AController", u"execStrikeToKO_CtrlSeqAnimEnd"},
    {2432, &execStateEvent<EStateEvent::CtrlSeqAnimEnd>, u"AController", u"execGrabbedKilled_CtrlSeqAnimEnd"},
    {3423, &execStateEvent<EStateEvent::CtrlSeqAnimEnd>, u"AController", u"execHyperCrouchKO_CtrlSeqAnimEnd"},
    {3425, &execStateBody<&HyperCrouchKO_ServerTick>, u"AController", u"execHyperCrouchKO_ServerTick"},
    {1449, &execPlainStateBody<&StickyShocked_BeginState>, u"AController", u"execStickyShockedOnTheFloor_BeginState"},
    {1468, &execStickyShockOver, u"AController", u"execStickyShockedOnTheFloor_Timer"},
    // On the floor, falling to it, shocked or spinning in an attack: the
    // state asks for no move of its own (the pawn's actions and animations
    // carry it), so nothing asked before the blow keeps pushing the pawn.
    {1448, &execStateBody<&DefaultPawnMove>, u"AController", u"execStickyShockedOnTheFloor_PawnMove"},
    {2365, &execStateBody<&DefaultPawnMove>, u"AController", u"execKOOnTheFloor_PawnMove"},
    {1990, &execStateBody<&DefaultPawnMove>, u"AController", u"execWalk_To_FloorKO_PawnMove"},
    {1988, &execStateBody<&DefaultPawnMove>, u"AController", u"execFallKO_To_FloorKO_PawnMove"},
    {1986, &execStateBody<&DefaultPawnMove>, u"AController", u"execFallKO_PawnMove"},
    {2361, &execStateBody<&DefaultPawnMove>, u"AController", u"execDropTechedOnTheFloor_PawnMove"},
    {2720, &execStateBody<&DefaultPawnMove>, u"AController", u"execMercRotativeAttack_PawnMove"},
    {3422, &execStateBody<&DefaultPawnMove>, u"AController", u"execHyperCrouchKO_PawnMove"},
};

const FStateBodyRow StateRows[] = {
    {u"Grabbed", EStateEvent::BeginState, &Grabbed_BeginState, true},
    {u"Grabbed", EStateEvent::PawnMove, &Grabbed_PawnMove},
    {u"Grabbed", EStateEvent::ServerTick, &RunPawnMove},
    {u"Grabbed", EStateEvent::PlayerTick, &RunPawnMove, true},
    {u"GrbdFallBack", EStateEvent::PawnMove, &GrbdFallBack_PawnMove},
    {u"GrbdFallBack", EStateEvent::ServerTick, &RunPawnMove},
    {u"GrabbedKilled", EStateEvent::MyFalling, &GrabbedKilled_MyFalling},
    {u"KOOnTheFloor", EStateEvent::MyFalling, &KnockedOut_MyFalling},
    {u"FallKO_To_FloorKO", EStateEvent::MyFalling, &KnockedOut_MyFalling},
    {u"DropTechedOnTheFloor", EStateEvent::MyFalling, &KnockedOut_MyFalling},
    {u"FallKO", EStateEvent::BeginState, &HoldView_BeginState, true},
    {u"FallKO", EStateEvent::NotifyLanded, &FallKO_NotifyLanded},
    {u"DropTechedOnTheFloor", EStateEvent::BeginState, &DropTeched_BeginState, true},
    {u"DropTechedOnTheFloor", EStateEvent::EndState, &OffTheFloor_EndState, true},
    {u"KOOnTheFloor", EStateEvent::EndState, &OffTheFloor_EndState, true},
    {u"StrikeToKO", EStateEvent::BeginState, &Downed_BeginState, true},
    {u"StrikeToKO", EStateEvent::MyFalling, &StrikeToKO_MyFalling},
    {u"MercRotativeAttack", EStateEvent::BeginState, &MercRotativeAttack_BeginState, true},
    {u"MercRotativeAttack", EStateEvent::NotifyBump, &MercRotativeAttack_NotifyBump},
    {u"MercRotativeAttack", EStateEvent::CtrlSeqAnimEnd, &MercRotativeAttack_SeqEnd},
    {u"HyperCrouchKO", EStateEvent::BeginState, &HyperCrouchKO_BeginState},
    {u"FallKO_To_FloorKO", EStateEvent::CtrlSeqAnimEnd, &FallKO_To_FloorKO_SeqEnd},
    {u"Walk_To_FloorKO", EStateEvent::CtrlSeqAnimEnd, &Walk_To_FloorKO_SeqEnd},
    {u"DropTechedOnTheFloor", EStateEvent::CtrlSeqAnimEnd, &DropTeched_SeqEnd},
    {u"StrikeToKO", EStateEvent::CtrlSeqAnimEnd, &StrikeToKO_SeqEnd},
    {u"Striked", EStateEvent::CtrlSeqAnimEnd, &Striked_SeqEnd},
    {u"WakeUpAfterKOOnTheFloor", EStateEvent::CtrlSeqAnimEnd, &WakeUp_SeqEnd},
    {u"HyperCrouchKO", EStateEvent::ServerTick, &HyperCrouchKO_ServerTick},
    {u"HyperCrouchKO", EStateEvent::Tick, &HyperCrouchKO_Tick},
    {u"HyperCrouchKO", EStateEvent::CtrlSeqAnimEnd, &HyperCrouchKO_SeqEnd},
    {u"GrbdFallBack", EStateEvent::CtrlSeqAnimEnd, &GrbdFallBack_SeqEnd},
    {u"GrabbedKilled", EStateEvent::CtrlSeqAnimEnd, &GrabbedKilled_SeqEnd},
    {u"StickyShockedOnTheFloor", EStateEvent::BeginState, &StickyShocked_BeginState},
    {u"StickyShockedOnTheFloor", EStateEvent::Tick, &StickyShocked_Tick},
    {u"StickyShockedOnTheFloor", EStateEvent::PawnMove, &DefaultPawnMove},
    {u"KOOnTheFloor", EStateEvent::PawnMove, &DefaultPawnMove},
    {u"Walk_To_FloorKO", EStateEvent::PawnMove, &DefaultPawnMove},
    {u"FallKO_To_FloorKO", EStateEvent::PawnMove, &DefaultPawnMove},
    {u"FallKO", EStateEvent::PawnMove, &DefaultPawnMove},
    {u"DropTechedOnTheFloor", EStateEvent::PawnMove, &DefaultPawnMove},
    {u"MercRotativeAttack", EStateEvent::PawnMove, &DefaultPawnMove},
    {u"HyperCrouchKO", EStateEvent::PawnMove, &DefaultPawnMove},
};
} // namespace

void HoldPlayerView(AController* C)
{
    if (auto* P = Cast<APlayerController>(C))
        P->PlayerControllerFlags = (P->PlayerControllerFlags | ViewKeepsPawnPitch) & ~GestureAllowed;
}

void StartKnockOutBlur(AController* C)
{
    if (!Cast<APlayerController>(C) || !IsLocalViewer(C))
        return;
    if (ADofManager* Dof = FindLevelDofManager(C))
    {
        const bool bSpy = C->Pawn && C->Pawn->IsA(APawnSpy::StaticClass());
        Dof->StartDofTransition(bSpy ? SpyKnockOutSight : MercKnockOutSight,
                                bSpy ? SpyKnockOutBlurTime : MercKnockOutBlurTime);
    }
}

void StopKnockOutBlur(AController* C)
{
    if (!Cast<APlayerController>(C) || !IsLocalViewer(C))
        return;
    if (ADofManager* Dof = FindLevelDofManager(C))
        Dof->ReturnToDefaultDof(KnockOutClearTime);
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
} // namespace DownedStates
