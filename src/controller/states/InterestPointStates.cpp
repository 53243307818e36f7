#include "controller/states/InterestPointStates.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateBodyNatives.h"
#include "controller/core/StateMachine.h"
#include "controller/player/InputMapper.h"
#include "controller/player/RemoteCameras.h"
#include "controller/states/StateBodies.h"
#include "core/LogOutput.h"
#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/LoggedNames.h"
#include "engine/actor/PlayerInteractions.h"
#include "engine/actor/ScriptMembers.h"
#include "game/gadgets/HealthNeedles.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace ControllerMath;

namespace InterestPointStates
{
namespace
{
// The code whose sequence is fixed by the point (one step, then the end):
// it starts no special move and an inventory holder may not ask for it.
constexpr uint8_t FixedSequenceCode = 54;
// The code of the health kit: it needs a usable kit in the inventory.
constexpr uint8_t HealthKitCode = 42;
// The pawn's special move while it uses a point.
constexpr uint8_t InteractionMove = 3;
// The walk-to move type of an interaction walk.
constexpr uint8_t InteractionWalk = 7;
constexpr float WalkSpeed = 250.0f;
constexpr float ArrivalTolerance = 10.0f;
constexpr float WalkTimeout = 3.0f;
// The turn: facing within this many units needs none; the rate a second.
constexpr int32_t FacingTolerance = 200;
constexpr float TurnRate = 150000.0f;
// The chance the end of the main loop plays its variation instead.
constexpr float VariationThreshold = 0.8f;
// PlayerControllerFlags bit 25: the stick has been let go during the interaction.
constexpr uint32_t StickReleased = 1u << 25;

bool IsAuthority(const AController* C)
{
    return C->msNetwork.Role == ROLE_Authority;
}

// Every state change of the interaction code is marked, so that leaving an
// IP state this way is not taken for an interruption.
void ChangeIpState(AController* C, const char16_t* State)
{
    C->ControllerFlags |= IpChangingState;
    SendChangeState(C, State);
    C->ControllerFlags &= ~IpChangingState;
}

// The controller's interaction hooks are empty operations: nothing answers them.
void InteractionHook(AController*, AInterestPoint*) {}

void RaiseClientLeaveIp(AController* C)
{
    FScriptEventCall(C, FName(u"clientLeaveIp")).Call();
}

// Frees the point and forgets the interaction.
void ClearInteraction(AController* C, AInterestPoint* Point)
{
    if (Point)
    {
        Point->SetUsedBySomeone(false);
        Point->InteractionStep = -1;
        Point->InteractionType = 0;
        Point->InteractionUser = nullptr;
    }
    C->CurrentInterestPoint = nullptr;
    C->IpActionCode = 0;
    C->IpStep = 0;
}

// The stance the pawn goes back to (standing or crouched).
void SendStanceBack(AController* C)
{
    SendChangeAction(C, C->Pawn && IsCrouched(C->Pawn) ? 298 : 297, false);
}

// The special move of the interaction ends with it.
void EndSpecialMove(AController* C)
{
    if (C->Pawn && C->Pawn->PawnValue == InteractionMove)
        SendChangeAction152(C);
}

bool IsSpyPawn(const AController* C)
{
    return C->Pawn && C->Pawn->bIsSpy;
}

void Finish(AController* C)
{
    AInterestPoint* Point = C->CurrentInterestPoint;
    InteractionHook(C, Point);
    ClearInteraction(C, Point);
    SendChangeAction(C, 157, false);
    if (C->ControlledByServer())
        SendStanceBack(C);
    RaiseClientLeaveIp(C);
    // A spy walks again where the server decides for it; so does one whose
    // own side decides (a local player's spy would otherwise stay in the
    // interaction's last state, since nobody else ends it).
    if (!IsSpyPawn(C))
        ChangeIpState(C, u"MercWalking");
    else if (C->ControlledByServer() || DecidesLocally(C))
        ChangeIpState(C, u"SpyWalking");
    EndSpecialMove(C);
}

void Interrupted(AController* C)
{
    AInterestPoint* Point = C->CurrentInterestPoint;
    InteractionHook(C, Point);
    if (Point)
        Point->EndInteraction(Point->InteractionUser);
    ClearInteraction(C, Point);
    SendChangeAction(C, 158, false);
    RaiseClientLeaveIp(C);
    EndSpecialMove(C);
}

// Busy and refused leave the point's own fields alone.
void Turned(AController* C, bool bBusy)
{
    AInterestPoint* Point = C->CurrentInterestPoint;
    if (bBusy || Point)
    {
        InteractionHook(C, Point);
        C->CurrentInterestPoint = nullptr;
    }
    C->IpActionCode = 0;
    C->IpStep = 0;
    RaiseClientLeaveIp(C);
}

bool InTwoHandedWalk(const AController* C)
{
    const FName State = ControllerStateName(C);
    return State == FName(u"SpyWalking2H") || State == FName(u"SpyWalkHacking");
}

// Abandoned (the point is told) or ended quietly (it is not).
void Ended(AController* C, bool bAbandoned)
{
    AInterestPoint* Point = C->CurrentInterestPoint;
    InteractionHook(C, Point);
    if (Point && bAbandoned)
        Point->EndInteraction(Point->InteractionUser);
    ClearInteraction(C, Point);
    SendChangeAction(C, 157, false);
    SendStanceBack(C);
    RaiseClientLeaveIp(C);
    if (!IsSpyPawn(C))
        ChangeIpState(C, u"MercWalking");
    else if (bAbandoned || InTwoHandedWalk(C))
        ChangeIpState(C, u"SpyWalking");
    EndSpecialMove(C);
}

// The yaw the point wants the pawn to face, else the controller's own.
int32_t InteractionYaw(AController* C, AInterestPoint* Point)
{
    int32_t Yaw = 0;
    return Point && Point->GetInteractionYaw(false, C->IpActionCode, Yaw) ? Yaw : C->msPosition.Rotation.Yaw;
}

void StandStill(APawn* Pawn)
{
    Pawn->DesiredSpeed = 0.0f;
    Pawn->DesiredVelocity = FVector();
}

// --- IP_MoveTo and IP_TurnTo ---------------------------------------------------------------

// The point's set-up and the yaw to face there; the controller walks for the point.
void PrepareToFace(AController* C, AInterestPoint* Point)
{
    Point->PrepareInteraction(C->IpActionCode);
    C->WalkToYaw = InteractionYaw(C, Point);
    C->WalkToMoveType = InteractionWalk;
}

// Standing, the pawn turns to the yaw; once it faces it the next step comes.
void FaceThenAdvance(AController* C, APawn* Pawn, float DeltaTime)
{
    StandStill(Pawn);
    if (!TurnPawnToward(Pawn, C->WalkToYaw, DeltaTime))
        Advance(C);
}

bool IP_MoveTo_BeginState(AController* C, const FStateEventArgs&)
{
    AInterestPoint* Point = C->CurrentInterestPoint;
    if (!IsAuthority(C) || !Point)
        return false;
    // One firing of the controller's timer ends a walk that never arrives.
    C->TimerRate = WalkTimeout;
    C->TimerCounter = 0.0f;
    C->ActorFlags2 &= ~AF2_TimerLoop;
    PrepareToFace(C, Point);
    FVector Spot;
    C->WalkToDest = Point->GetInteractionLocation(Spot);
    C->WalkToTolerance = ArrivalTolerance;
    return false;
}

bool IP_MoveTo_ServerTick(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    // The timer has fired (a script-less controller has no Timer event to run it).
    if (!(C->TimerRate > 0.0f) && C->WalkToMoveType == InteractionWalk)
    {
        CancelWalkTo(C, false);
        return false;
    }
    const FVector Across = Flat(C->WalkToDest - Pawn->msPosition.Location);
    const float Distance = SizeXY(Across);
    if (Distance > C->WalkToTolerance)
    {
        const FVector Direction = Across * (1.0f / Distance);
        Pawn->DesiredSpeed = WalkSpeed;
        Pawn->DesiredVelocity = Direction * WalkSpeed;
        TurnPawnToward(Pawn, int32_t(std::atan2(Direction.Y, Direction.X) * 10430.06f), Args.DeltaTime);
        return false;
    }
    FaceThenAdvance(C, Pawn, Args.DeltaTime);
    return false;
}

bool IP_TurnTo_BeginState(AController* C, const FStateEventArgs&)
{
    AInterestPoint* Point = C->CurrentInterestPoint;
    if (!IsAuthority(C) || !Point)
        return false;
    PrepareToFace(C, Point);
    return false;
}

bool IP_TurnTo_ServerTick(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    FaceThenAdvance(C, Pawn, Args.DeltaTime);
    return false;
}

// --- IP_PlayAnim and IP_PlayAnimLoop --------------------------------------------------------

// The set-up of a pose: the left hand (and with bBothHands the right) reaches for the point.
void ReachFor(AController* C, AInterestPoint* Point, bool bBothHands)
{
    Point->PrepareInteraction(C->IpActionCode);
    C->Pawn->LeftHandIkLocation = Point->GetHandIkLocation(1);
    if (bBothHands)
        C->Pawn->RightHandIkLocation = Point->GetHandIkLocation(0);
}

bool IP_PlayAnim_BeginState(AController* C, const FStateEventArgs&)
{
    AInterestPoint* Point = C->CurrentInterestPoint;
    if (!IsAuthority(C) || !C->Pawn || !Point)
        return false;
    C->Pawn->DesiredVelocity = FVector();
    switch (C->IpStep)
    {
    case 10: case 18: case 20: case 23: case 25:
        ReachFor(C, Point, false);
        SendChangeAction(C, 281, true);
        break;
    case 12:
        ReachFor(C, Point, true);
        SendChangeAction(C, 280, true);
        break;
    case 14:
        ReachFor(C, Point, true);
        SendChangeAction(C, 155, true);
        break;
    case 16:
        ReachFor(C, Point, false);
        SendChangeAction(C, 285, true);
        break;
    default: break;
    }
    return false;
}

bool IsInteractionNodeEnd(AController* C, const FStateEventArgs& Args)
{
    return IsAuthority(C) && C->Pawn && Args.Channel == 9 && Args.NodeName == FName(u"RootNode");
}

bool IP_PlayAnim_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    if (IsInteractionNodeEnd(C, Args))
        Advance(C);
    return false;
}

bool IP_PlayAnimLoop_BeginState(AController* C, const FStateEventArgs&)
{
    if (!IsAuthority(C) || !C->Pawn)
        return false;
    C->Pawn->DesiredVelocity = FVector();
    switch (C->IpStep)
    {
    case 11: SendChangeAction(C, 284, true); break;
    case 13: SendChangeAction(C, 282, true); break;
    case 15: SendChangeAction(C, 156, true); break;
    case 17: SendChangeAction(C, 286, true); break;
    default: break;
    }
    return false;
}

// The loop's sequences: the main loop and its variation, then two further
// pairs of loops that simply go on.
bool Names(FName Sequence, FName Candidate)
{
    return !Candidate.IsNone() && Sequence == Candidate;
}

bool IP_PlayAnimLoop_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    if (!IsInteractionNodeEnd(C, Args))
        return false;
    const FName* Anims = C->Pawn->InteractionAnims;
    if (Names(Args.SeqName, Anims[0]))
    {
        if (RandomUnitFloat() > VariationThreshold)
            SendChangeAction(C, 283, true);
    }
    else if (Names(Args.SeqName, Anims[1]))
        SendChangeAction(C, 282, true);
    else if (!Names(Args.SeqName, Anims[4]) && !Names(Args.SeqName, Anims[5]) && !Names(Args.SeqName, Anims[8]) &&
             !Names(Args.SeqName, Anims[9]))
        Advance(C);
    return false;
}

bool IP_StandStill_PawnMove(AController* C, const FStateEventArgs&)
{
    if (APawn* Pawn = C->Pawn)
    {
        Pawn->msPhysics.Velocity = FVector();
        Pawn->DesiredVelocity = FVector();
    }
    return false;
}

// Leaving an IP state other than through the interaction's own steps (a
// knock-out, a death) interrupts it.
bool IP_EndState(AController* C, const FStateEventArgs&)
{
    if (!(C->ControllerFlags & IpChangingState) && IsAuthority(C))
        EndWithStep(C, IpStep_Interrupted);
    return false;
}

// --- The player's side ----------------------------------------------------------------------

void TakeControlBack(AController* C)
{
    CancelWalkTo(C, false);
}

// The player asks to stop: a jump, the gesture or the secondary button, or
// the stick pushed again after it was let go.
bool IP_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    auto* P = Cast<APlayerController>(C);
    if (!P)
        return false;
    UpdateViewRotation(P, Args.DeltaTime, 0, 0);
    bool bWantsBack = (C->ActionRequests & (Request::Gesture | Request::Secondary | Request::Jump)) != 0;
    if (!bWantsBack)
    {
        if (P->PlayerControllerFlags & StickReleased)
            bWantsBack = C->InputMagnitude > 500.0f;
        else if (C->InputMagnitude < 50.0f)
            P->PlayerControllerFlags |= StickReleased;
    }
    if (!bWantsBack)
        return false;
    // The server's function; a controller without the script's form asks its own body.
    FScriptEventCall Call(C, FName(u"ClientWantsToTakeControlBack"));
    if (Call.IsFound())
        Call.Call();
    else if (IsAuthority(C))
        TakeControlBack(C);
    return false;
}

template <FStateBody Body>
bool PlayerBegin(AController* C, const FStateEventArgs& Args)
{
    if (auto* P = Cast<APlayerController>(C))
        P->PlayerControllerFlags &= ~StickReleased;
    return Body(C, Args);
}

// Positions on the two sides differ by a client's lag: the reach of a
// choice is the touch of the two cylinders and this much more.
constexpr float ChoiceReachSlack = 64.0f;

// Whether the pawn touches the point, or stands within the touch of their
// collision cylinders around the point's interaction location.
bool WithinChoiceReach(const APlayerInteractions& Point, const APawn& Pawn)
{
    if (Point.msCollision.PhysicsContacts.ContainsItem(const_cast<APawn*>(&Pawn)))
        return true;
    const FVector D = Pawn.msPosition.Location - Point.InteractionLocation;
    const float Across = std::max(Point.InteractionRadius, Point.msCollision.CollisionRadius) +
                         Pawn.msCollision.CollisionRadius + ChoiceReachSlack;
    const float Up = Point.msCollision.CollisionHeight + Pawn.msCollision.CollisionHeight + ChoiceReachSlack;
    return D.X * D.X + D.Y * D.Y <= Across * Across && std::abs(D.Z) <= Up;
}

// --- Natives ---------------------------------------------------------------------------------

// A player controller's IpDoAction is its player's own choice (sent by its
// client to the server); another controller's is the AI's.
void execIpDoAction(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    UObject* Named = P.Get<UObject*>();
    AInterestPoint* Point = Cast<AInterestPoint>(Named);
    const uint8_t Code = P.Get<uint8_t>();
    if (Cast<APlayerController>(Object))
        StartPlayerChoice(static_cast<AController*>(Object), Point, Code);
    else if (auto* C = Cast<AController>(Object))
        IpDoAction(C, Point, Code);
}

// The player's interaction choice opens again once its interaction ended.
void execPlayerClientLeaveIp(UObject* Object, void*, void*, uint32_t*)
{
    auto* Player = Cast<APlayerController>(Object);
    UObject** Member = Player ? ScriptMembers::ObjectMember(Player, u"InteractionManager") : nullptr;
    auto* Manager = Member ? Cast<AActor>(*Member) : nullptr;
    if (Manager && !Manager->IsBeingDeleted())
        Manager->EnterStateAtLabel(FName(u"s_IM_Detect", FNAME_Add), FName(), 0);
}

void execIpStopAnimLoop(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        Advance(C);
}

void execTakeControlBack(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        TakeControlBack(C);
}

void execTakeControlBackWithModem(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        EndWithStep(C, IpStep_Interrupted);
}

const FNativeFunctionRow Rows[] = {
    {1950, &execIpDoAction, u"AController", u"execIpDoAction"},
    {2881, &execPlayerClientLeaveIp, u"APlayerController", u"execclientLeaveIp"},
    {2079, &execIpStopAnimLoop, u"AController", u"execIpStopAnimLoop"},
    {2080, &execTakeControlBack, u"AController", u"execClientWantsToTakeControlBack"},
    {2301, &execTakeControlBack, u"AController", u"execIP_MoveTo_Timer"},
    {2873, &execTakeControlBackWithModem, u"AController", u"execClientWantsToTakeControlBackWithModem"},
    {1916, &execPlainStateBody<&IP_MoveTo_BeginState>, u"AController", u"execIP_MoveTo_BeginState"},
    {1917, &execStateBody<&IP_MoveTo_ServerTick>, u"AController", u"execIP_MoveTo_ServerTick"},
    {2961, &execPlainStateBody<&IP_TurnTo_BeginState>, u"AController", u"execIP_TurnTo_BeginState"},
    {2962, &execStateBody<&IP_TurnTo_ServerTick>, u"AController", u"execIP_TurnTo_ServerTick"},
    {1899, &execPlainStateBody<&IP_PlayAnim_BeginState>, u"AController", u"execIP_PlayAnim_BeginState"},
    {2498, &execSeqEndStateBody<&IP_PlayAnim_CtrlSeqAnimEnd>, u"AController", u"execIP_PlayAnim_CtrlSeqAnimEnd"},
    {1609, &execPlainStateBody<&IP_PlayAnimLoop_BeginState>, u"AController", u"execIP_PlayAnimLoop_BeginState"},
    {2499, &execSeqEndStateBody<&IP_PlayAnimLoop_CtrlSeqAnimEnd>, u"AController",
     u"execIP_PlayAnimLoop_CtrlSeqAnimEnd"},
    {1900, &execStateBody<&IP_StandStill_PawnMove>, u"AController", u"execIP_PlayAnim_PawnMove"},
    {1610, &execStateBody<&IP_StandStill_PawnMove>, u"AController", u"execIP_PlayAnimLoop_PawnMove"},
    {2924, &execPlainStateBody<&IP_EndState>, u"AController", u"execIP_PlayAnim_EndState"},
    {2925, &execPlainStateBody<&IP_EndState>, u"AController", u"execIP_PlayAnimLoop_EndState"},
    {2926, &execPlainStateBody<&IP_EndState>, u"AController", u"execIP_MoveTo_EndState"},
    {2963, &execPlainStateBody<&IP_EndState>, u"AController", u"execIP_TurnTo_EndState"},
    {2876, &execPlainStateBody<&PlayerBegin<&IP_MoveTo_BeginState>>, u"APlayerController",
     u"execIP_MoveTo_BeginState"},
    {2955, &execPlainStateBody<&PlayerBegin<&IP_PlayAnim_BeginState>>, u"APlayerController",
     u"execIP_PlayAnim_BeginState"},
    {2956, &execPlainStateBody<&PlayerBegin<&IP_PlayAnimLoop_BeginState>>, u"APlayerController",
     u"execIP_PlayAnimLoop_BeginState"},
    {1919, &execStateBody<&IP_PlayerTick>, u"APlayerController", u"execIP_MoveTo_PlayerTick"},
    {1918, &execStateBody<&IP_PlayerTick>, u"APlayerController", u"execIP_PlayAnim_PlayerTick"},
    {1615, &execStateBody<&IP_PlayerTick>, u"APlayerController", u"execIP_PlayAnimLoop_PlayerTick"},
};

// A player controller's server tick runs as its native state's tick (the
// authority's player tick runs it), an AI controller's as its server tick.
const FStateBodyRow StateRows[] = {
    {u"IP_MoveTo", EStateEvent::BeginState, &IP_MoveTo_BeginState},
    {u"IP_MoveTo", EStateEvent::BeginState, &PlayerBegin<&IP_MoveTo_BeginState>, true},
    {u"IP_MoveTo", EStateEvent::ServerTick, &IP_MoveTo_ServerTick},
    {u"IP_MoveTo", EStateEvent::Tick, &IP_MoveTo_ServerTick, true},
    {u"IP_MoveTo", EStateEvent::EndState, &IP_EndState},
    {u"IP_MoveTo", EStateEvent::PlayerTick, &IP_PlayerTick, true},
    {u"IP_TurnTo", EStateEvent::BeginState, &IP_TurnTo_BeginState},
    {u"IP_TurnTo", EStateEvent::ServerTick, &IP_TurnTo_ServerTick},
    {u"IP_TurnTo", EStateEvent::Tick, &IP_TurnTo_ServerTick, true},
    {u"IP_TurnTo", EStateEvent::EndState, &IP_EndState},
    {u"IP_PlayAnim", EStateEvent::BeginState, &IP_PlayAnim_BeginState},
    {u"IP_PlayAnim", EStateEvent::BeginState, &PlayerBegin<&IP_PlayAnim_BeginState>, true},
    {u"IP_PlayAnim", EStateEvent::CtrlSeqAnimEnd, &IP_PlayAnim_CtrlSeqAnimEnd},
    {u"IP_PlayAnim", EStateEvent::PawnMove, &IP_StandStill_PawnMove},
    {u"IP_PlayAnim", EStateEvent::EndState, &IP_EndState},
    {u"IP_PlayAnim", EStateEvent::PlayerTick, &IP_PlayerTick, true},
    {u"IP_PlayAnimLoop", EStateEvent::BeginState, &IP_PlayAnimLoop_BeginState},
    {u"IP_PlayAnimLoop", EStateEvent::BeginState, &PlayerBegin<&IP_PlayAnimLoop_BeginState>, true},
    {u"IP_PlayAnimLoop", EStateEvent::CtrlSeqAnimEnd, &IP_PlayAnimLoop_CtrlSeqAnimEnd},
    {u"IP_PlayAnimLoop", EStateEvent::PawnMove, &IP_StandStill_PawnMove},
    {u"IP_PlayAnimLoop", EStateEvent::EndState, &IP_EndState},
    {u"IP_PlayAnimLoop", EStateEvent::PlayerTick, &IP_PlayerTick, true},
};
} // namespace

void IpDoAction(AController* C, AInterestPoint* Point, uint8_t Code)
{
    if (!C)
        return;
    C->ControllerFlags &= ~IpChangingState;
    C->IpActionCode = Code;
    C->CurrentInterestPoint = Point;
    if (!Point)
        EndWithStep(C, IpStep_Refused);
    else if (Point->IsUsedBySomeone())
        EndWithStep(C, IpStep_Busy);
    else if (!Point->SupportsInteraction(Code) || !AcceptsInputKey(C, Code))
        EndWithStep(C, IpStep_Refused);
    else
    {
        if (Code != FixedSequenceCode)
            SendChangeAction151(C, InteractionMove);
        C->IpStep = IpStep_Fetching;
        Advance(C);
    }
}

EChoiceRefusal CheckPlayerChoice(const AController* C, AInterestPoint* Point)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    if (!Pawn || Pawn->IsBeingDeleted() || Pawn->Health <= 0)
        return EChoiceRefusal::NoPawn;
    auto* Offered = Cast<APlayerInteractions>(Point);
    if (!Offered || Offered->IsBeingDeleted() || Offered->OwningLevel != Pawn->OwningLevel)
        return EChoiceRefusal::NotAPoint;
    if (Offered->Owner == Pawn)
        return EChoiceRefusal::OwnPoint;
    if (!WithinChoiceReach(*Offered, *Pawn))
        return EChoiceRefusal::OutOfReach;
    return Offered->AcceptsPawn(Pawn) ? EChoiceRefusal::None : EChoiceRefusal::NotAccepted;
}

const char16_t* DescribeChoiceRefusal(EChoiceRefusal Refusal)
{
    switch (Refusal)
    {
    case EChoiceRefusal::None: return u"accepted";
    case EChoiceRefusal::NoPawn: return u"no living pawn";
    case EChoiceRefusal::NotAPoint: return u"not an interaction point";
    case EChoiceRefusal::OwnPoint: return u"the point follows the player's own pawn";
    case EChoiceRefusal::OutOfReach: return u"out of reach";
    case EChoiceRefusal::NotAccepted: return u"the point does not serve this pawn";
    }
    return u"refused";
}

void StartPlayerChoice(AController* C, AInterestPoint* Point, uint8_t Code)
{
    if (!C || C->CurrentInterestPoint)
        return;
    const EChoiceRefusal Refusal = CheckPlayerChoice(C, Point);
    if (Refusal == EChoiceRefusal::None)
    {
        IpDoAction(C, Point, Code);
        return;
    }
    FLogOutput::WriteFormatted(GLogOutput, u"Interaction: %s's choice of %s (action %i) refused: %s",
                               *ListedObjectName(C), *ListedObjectName(Point), int32_t(Code),
                               DescribeChoiceRefusal(Refusal));
    // Ended as a refusal without a point: the point is left as it is.
    IpDoAction(C, nullptr, Code);
}

void Advance(AController* C)
{
    if (!C || (C->IpStep >= IpStep_Interrupted && C->IpStep <= IpStep_Abandoned))
        return;
    AInterestPoint* Point = C->CurrentInterestPoint;
    // The point went away in the middle of its sequence: nothing to fetch from.
    if (!Point)
    {
        EndWithStep(C, IpStep_Refused);
        return;
    }
    C->IpStep = uint8_t(std::clamp(Point->NextInteractionStep(C, C->IpActionCode), 0, 255));
    Dispatch(C);
}

void EndWithStep(AController* C, uint8_t Step)
{
    if (!C)
        return;
    C->IpStep = Step;
    Dispatch(C);
}

void Dispatch(AController* C)
{
    if (!C || C->IpActionCode == 0)
        return;
    switch (C->IpStep)
    {
    case IpStep_Finish: Finish(C); break;
    case IpStep_Interrupted: Interrupted(C); break;
    case IpStep_Busy: Turned(C, true); break;
    case IpStep_Refused: Turned(C, false); break;
    case IpStep_EndQuiet: Ended(C, false); break;
    case IpStep_Abandoned: Ended(C, true); break;
    case IpStep_MoveTo: ChangeIpState(C, u"IP_MoveTo"); break;
    case IpStep_TurnTo: ChangeIpState(C, u"IP_TurnTo"); break;
    case 10: case 12: case 14: case 16: case 18: case 20: case 23: case 25: ChangeIpState(C, u"IP_PlayAnim"); break;
    case 11: case 13: case 15: case 17: ChangeIpState(C, u"IP_PlayAnimLoop"); break;
    case 21: case 24: case 26: Advance(C); break;
    default: break; // the steps that wait for the next advance or end
    }
}

bool AcceptsInputKey(AController* C, uint8_t Code)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    if (!Pawn || Pawn->Health <= 0)
        return false;
    // A player looking through a remote camera uses nothing in the world.
    if (auto* P = Cast<APlayerController>(C); P && RemoteCameras::RemoteCameraOf(P))
        return false;
    if (AInventoryManager* Manager = InventoryManagerOf(C))
    {
        const FName State = ControllerStateName(C);
        if (State != FName(u"SpyWalking") && State != FName(u"MercWalking"))
            return false;
        if (C->IsSpy == 1)
        {
            if (Pawn->WeaponLoaded != 1 || (Pawn->PawnFlags & PawnStatus::Rolling))
                return false;
            if (C->msNetwork.RemoteRole != ROLE_AutonomousProxy && !(Pawn->PawnFlags & PawnStatus::MayInteract))
                return false;
        }
        if (Code == HealthKitCode)
        {
            auto* Kit = Cast<AHealthNeedles>(Manager->FindItemOfClass(AHealthNeedles::StaticClass()));
            if (!Kit || !Kit->HasSecondaryAction() || Kit->GetCharge() < 1)
                return false;
        }
        if (Code == FixedSequenceCode)
            return false;
    }
    return Pawn->AllowedInteractionCodes.ContainsItem(Code);
}

bool CanDoInteractionAction(AController* C, uint8_t Code)
{
    return C && C->IpActionCode == 0 && AcceptsInputKey(C, Code);
}

bool TurnPawnToward(APawn* Pawn, int32_t Yaw, float DeltaTime)
{
    const int32_t D = Wrap16(int64_t(Yaw) - Pawn->msPosition.Rotation.Yaw);
    if (D >= -FacingTolerance && D <= FacingTolerance)
        return false;
    const int32_t Step = int32_t(TurnRate * DeltaTime);
    SetPawnYaw(Pawn, Pawn->msPosition.Rotation.Yaw + std::clamp(D, -Step, Step));
    return true;
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(std::size(Rows));
    return Rows;
}

const FStateBodyRow* GetStateRows(int32_t& Count)
{
    Count = int32_t(std::size(StateRows));
    return StateRows;
}
} // namespace InterestPointStates
