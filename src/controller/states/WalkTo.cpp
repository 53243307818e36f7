// The walk-to states: the pawn is steered to WalkToDest (turned to WalkToYaw
// when asked), then the state its move type names starts; a walk-to gives
// up after three seconds, on a jump, on falling and on the server's refusals.

#include "controller/core/ControllerMath.h"
#include "controller/player/InputMapper.h"
#include "controller/states/CoopLinks.h"
#include "controller/states/CoopMoves.h"
#include "controller/states/InterestPointStates.h"
#include "controller/states/StateBodies.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/ControllerRecords.h"
#include "game/versus/EvolutionManager.h"
#include "object/script/ScriptEvents.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
// What arrival does for a move type: actions (0 = none) and the next state.
struct FArrival
{
    uint8_t Type;
    bool bSpy;
    int32_t Action;
    const char16_t* State;
    bool bSendGE;
    bool bTurnToYaw;
    int32_t StatA = 0; // the progression counter of group A the arrival counts (0 none)
};
constexpr FArrival Arrivals[] = {
    {2, true, 193, u"GrabLadder_FromTop", false, false},
    {3, true, 95, u"SpyGrabPipeV_FromTop", false, false},
    {4, true, 94, u"SpyGrabPipeV_FromTop", false, false},
    {5, true, 97, u"SpyGrabPipeV_FromTop", false, false},
    {6, true, 96, u"SpyGrabPipeV_FromTop", false, false},
    {8, true, 163, u"SladF_Wait", false, false},
    {11, true, 128, u"SpyLedgeEscape", true, false},
    {15, true, 128, u"SpyLedgeEscape", true, false},
    {12, true, 129, u"SpyLedgeEscape", true, false},
    {16, true, 129, u"SpyLedgeEscape", true, false},
    {13, true, 130, u"SpyLedgeEscape", true, true},
    {14, true, 131, u"SpyLedgeEscape", true, false},
    {17, true, 219, u"RaplFWm_Wait", false, false},
    {21, true, 143, u"SpyRailJump", true, false, 1},
    {22, true, 159, u"SpyRailJump", true, false, 1},
    {23, true, 265, u"SpyRailJump", false, false, 2},
    {24, true, 266, u"SpyRailJump", false, false, 2},
    {25, true, 110, u"SpyRailEscape", false, true},
    {26, true, 108, u"SpyRailEscape", false, true},
    {27, true, 111, u"SpyRailEscape", false, true},
    {28, true, 109, u"SpyRailEscape", false, true},
    {33, true, 365, u"SpyLowEscape", false, false, 14},
    {34, true, 367, u"SpyLowEscape", false, false, 14},
    {35, true, 366, u"SpyLowEscape", false, false, 14},
    {36, true, 264, u"SpyHyperCrouch", false, false, 14},
    {2, false, 193, u"GrabLadder_FromTop", false, false},
    {20, false, 253, u"MercRailJump", false, false},
};

const char16_t* WalkingState(const AController* C)
{
    return C->IsSpy == 1 ? u"SpyWalking" : u"MercWalking";
}

void GotoState(AController* C, const char16_t* State)
{
    C->EnterStateAtLabel(FName(State), FName(), 0);
}

void Done(AController* C)
{
    C->ControllerFlags |= CtrlFlag::WalkToDone;
    C->WalkToCheckYaw = 0;
}

FVector Target(const AController* C)
{
    return C->WalkToTarget ? C->WalkToDest + C->WalkToTarget->msPosition.Location : C->WalkToDest;
}

// Steers the pawn toward T: arrives exactly on the point in the last step.
void SteerTo(AController* C, APawn* Pawn, const FVector& T, float D, float Dt)
{
    if (std::sqrt(Dot(C->DesiredAccel, C->DesiredAccel)) > 0.5f)
        Pawn->DesiredSpeed = Pawn->GroundSpeed * (IsCrouched(Pawn) ? 0.575f : 1.0f);
    else if (Pawn->DesiredSpeed < 1.0f)
        Pawn->DesiredSpeed = 200.0f;
    const float Step = Pawn->AccelScale * Pawn->GroundControl * Dt * Pawn->DesiredSpeed;
    const FVector Offset = Flat(T - Pawn->msPosition.Location);
    if (Step > D && Dt > 0.0f)
        Pawn->DesiredVelocity = Offset * (1.0f / Dt);
    else
        Pawn->DesiredVelocity =
            SafeUnit(Offset) * (Pawn->DesiredSpeed * Pawn->GroundControl * Pawn->AccelScale);
    Pawn->msPhysics.Acceleration = FVector();
}

// Cuts the co-op link on both pawns.
void CutCoopLink(APawn* Pawn)
{
    if (APawn* Mate = Pawn->PawnCoop)
        Mate->PawnCoop = nullptr;
    Pawn->PawnCoop = nullptr;
}

// Whether the sequence on the pawn's channel 0 has played out (or none plays).
bool ChannelZeroEnded(APawn* Pawn)
{
    FAnimChannels* Set = PawnChannels(Pawn);
    FAnimChannel* Channel = Set ? Set->GetChannel(0) : nullptr;
    if (!Channel || !Channel->IsPlaying())
        return true;
    if (Channel->Kind != ACK_Sequence)
        return false;
    const auto* Sequence = static_cast<const FAnimSequenceChannel*>(Channel);
    return !Sequence->IsLooping() && Sequence->Position >= Sequence->EndPosition;
}

// The mercenary at the ledge's foot waits for the hanging spy's wait
// sequence to end, then the spy's catch starts (which of its catches by
// the wait it played) and the mercenary is seized.
bool ArriveForLedgeCatch(AController* C, APawn* Pawn, uint8_t Type)
{
    Pawn->DesiredVelocity = FVector();
    APawn* Partner = Pawn->PawnCoop;
    AController* PC = Partner ? Partner->Controller : nullptr;
    if (!Partner || !ChannelZeroEnded(Partner))
        return false;
    const FName Wait = Traversal::ChannelAnimName(Partner, 0);
    const bool bFirst = !Wait.IsNone() && Wait == Partner->CoopMoveAnims[0];
    const bool bSecond = !Wait.IsNone() && Wait == Partner->CoopMoveAnims[1];
    int32_t Action = 0;
    if (Type == 30)
        Action = bFirst ? 293 : (bSecond ? 292 : 0);
    else if (bSecond)
        Action = 295;
    if (!Action)
        return false;
    if (PC)
        SendChangeAction(PC, Action, false);
    Done(C);
    if (Partner->Health > 0 && PC)
    {
        SendChangeState(PC, u"GrabFromLedgeF_Catch");
        SendChangeState(C, u"GrabFromLedgeM_FallAboveRail");
    }
    return true;
}

bool Arrive(AController* C, APawn* Pawn, bool bSpy)
{
    const uint8_t Type = C->WalkToMoveType;
    if (Type == 0)
    {
        Done(C);
        GotoState(C, WalkingState(C));
        return true;
    }
    if (bSpy && Type == 1)
    {
        Pawn->DesiredVelocity = FVector();
        if (!(C->ControllerFlags & CtrlFlag::WalkToGranted))
            return false;
        Done(C);
        SendChangeAction(C, 260, false);
        SendChangeState(C, u"SpyGrabbing");
        return true;
    }
    if (bSpy && (Type == 9 || Type == 10))
    {
        // The server answered with this spot; once granted, the move itself
        // is asked for (the partner's element, the spot and the yaw).
        Pawn->DesiredVelocity = FVector();
        if (!(C->ControllerFlags & CtrlFlag::CoopGranted) || !Pawn->PawnCoop)
            return false;
        Done(C);
        SendChangeState(C, Type == 9 ? u"SladM_Jump" : u"HoistM_Jump");
        CoopMoves::FCoopRequest Request;
        Request.Partner = Pawn->PawnCoop;
        Request.Type = Pawn->iCoopType;
        Request.Element = Pawn->PawnCoop->iCurrentGE;
        Request.Location = C->WalkToDest;
        Request.Yaw = float(C->WalkToYaw);
        CoopMoves::SendCoopRequest(C, Request);
        return true;
    }
    if (!bSpy && (Type == 30 || Type == 31))
        return ArriveForLedgeCatch(C, Pawn, Type);
    if (!bSpy && Type == 29)
    {
        Pawn->DesiredVelocity = FVector();
        if (!(C->ControllerFlags & CtrlFlag::WalkToGranted))
            return false;
        Done(C);
        SendChangeAction(C, 196, false);
        SendChangeState(C, u"MercTerminateSpy");
        return true;
    }
    if (bSpy && Type == 32)
    {
        // The vault: a jump along WalkToYaw high enough for the obstacle found.
        SetPawnRotation(Pawn, FRotator(0, C->WalkToYaw, 0));
        SendChangeAction(C, 18, false);
        const FVector Dir = FlatForward(C->WalkToYaw);
        Pawn->msPhysics.Velocity =
            Dir * Pawn->GroundSpeed + FVector(0, 0, std::sqrt(std::max(0.0f, Pawn->VaultHeight) * 3000.0f));
        Done(C);
        SendChangeState(C, u"SpyInTheAir");
        return true;
    }
    for (const FArrival& Row : Arrivals)
    {
        if (Row.Type != Type || Row.bSpy != bSpy)
            continue;
        if (Row.StatA)
            CountProgressA(C, Row.StatA);
        // The first two low escapes leave the pawn crawling out.
        if (Type == 33 || Type == 34)
            Pawn->PawnFlags |= PawnStatus::LowEscape;
        if (Row.bSendGE)
            PawnEvents::SendGEToServer(Pawn, Pawn->TraversalElement);
        Done(C);
        SendChangeAction(C, Row.Action, false);
        SendChangeState(C, Row.State);
        if (Row.bTurnToYaw)
            SetPawnYaw(Pawn, C->WalkToYaw);
        return true;
    }
    return false;
}

bool WalkTo_BeginState(AController* C, const FStateEventArgs&)
{
    C->WalkToStartTime = LevelTimeOf(C);
    C->ControllerFlags &= ~CtrlFlag::WalkToDone;
    return false;
}

bool WalkTo_EndState(AController* C, const FStateEventArgs&)
{
    C->WalkToTarget = nullptr;
    if (C->Pawn)
        C->Pawn->PawnFlags |= PawnStatus::MayInteract;
    if (!(C->ControllerFlags & CtrlFlag::WalkToDone))
        CancelWalkTo(C, true);
    return false;
}

bool WalkToJump(AController* C, APawn* Pawn, const char16_t* AirState)
{
    if (!(C->ActionRequests & Request::Jump) || (C->ActionRequests & (1u << 8)))
        return false;
    if (IsCrouched(Pawn) && !CanStand(Pawn))
        return false;
    CancelWalkTo(C, false);
    JumpFromGround(C, AirState);
    return true;
}

bool SpyWalkTo_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->PawnFlags &= ~PawnStatus::MayInteract;
    const uint8_t Type = C->WalkToMoveType;
    if (((C->ActionRequests & Request::Back) && Type >= 2 && Type <= 6) ||
        LevelTimeOf(C) - C->WalkToStartTime > 3.0f)
    {
        CancelWalkTo(C, false);
        SendChangeState(C, WalkingState(C));
        return false;
    }
    if (WalkToJump(C, Pawn, u"SpyInTheAir"))
        return false;
    if (Type == 0 && (C->ActionRequests & Request::Crouch))
    {
        if (!IsCrouched(Pawn))
            SendChangeAction(C, 2, false);
        else if (CanStand(Pawn))
            SendChangeAction(C, 1, false);
    }
    const FVector T = Target(C);
    const FVector Offset = T - Pawn->msPosition.Location;
    const float D = SizeXY(Offset);
    const int32_t PawnYaw = Pawn->msPosition.Rotation.Yaw;
    int32_t Y = PawnYaw;
    if (!C->WalkToCheckYaw)
    {
        const bool bAway = (Type == 21 || Type == 22) && Dot(Flat(Offset), FlatForward(C->WalkToYaw)) <= 0.0f;
        if (!bAway && std::sqrt(Dot(Offset, Offset)) > C->WalkToTolerance + 1.0f)
            Y = YawOf(Offset);
    }
    else if (Type == 16)
    {
        if (D > C->WalkToTolerance && std::sqrt(Dot(Offset, Offset)) > C->WalkToTolerance + 1.0f)
            Y = YawOf(Offset * -1.0f);
        else if (D <= C->WalkToTolerance)
            Y = C->WalkToYaw;
    }
    else
        Y = TurnAngleToward(PawnYaw, C->WalkToYaw, Pawn->DesiredSpeed * 6.4f);

    if (Type == 1 && !Pawn->HeldPawn)
    {
        SendChangeAction(C, 297, false);
        Done(C);
        SendChangeState(C, u"SpyWalking");
        return false;
    }
    if ((Type == 9 || Type == 10) && !Pawn->PawnCoop)
        CancelWalkTo(C, false);
    if (Type == 32 && C->IsA(APlayerController::StaticClass()))
    {
        const FMoveDirections Dir = ClassifyMoveDirection(C, C->InputForward, C->InputStrafe, C->InputMagnitude, 0.45f,
                                                          0.4f, 0.45f, FRotator(0, C->WalkToYaw, 0));
        if (C->InputMagnitude <= 150.0f || !Dir.Forward)
        {
            Done(C);
            SendChangeState(C, u"SpyWalking");
            return false;
        }
    }
    const bool bYawPending = C->WalkToCheckYaw && Unsigned16(Y) != Unsigned16(C->WalkToYaw);
    if (D > C->WalkToTolerance || bYawPending)
    {
        SetPawnYaw(Pawn, Y);
        SteerTo(C, Pawn, T, D, Args.DeltaTime);
        return false;
    }
    if (C->WalkToCheckYaw)
        SetPawnYaw(Pawn, Y);
    Pawn->DesiredVelocity = FVector();
    Arrive(C, Pawn, true);
    return false;
}

bool MercWalkTo_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !DecidesLocally(C))
        return false;
    const uint8_t Type = C->WalkToMoveType;
    if (LevelTimeOf(C) - C->WalkToStartTime > 3.0f)
    {
        CancelWalkTo(C, false);
        SendChangeState(C, WalkingState(C));
        return false;
    }
    Pawn->PawnFlags &= ~PawnStatus::MayInteract;
    if (WalkToJump(C, Pawn, u"MercInTheAir"))
        return false;
    if (Type == 29)
    {
        if (!Pawn->HeldPawn || Pawn->HeldPawn->IsBeingDeleted())
        {
            Done(C);
            SendChangeState(C, u"MercWalking");
            return false;
        }
        C->WalkToYaw = Pawn->HeldPawn->msPosition.Rotation.Yaw + 32768;
    }
    const FVector T = Target(C);
    const FVector Offset = T - Pawn->msPosition.Location;
    const float D = SizeXY(Offset);
    if (!C->WalkToCheckYaw)
    {
        SetPawnYaw(Pawn, YawOf(Offset));
        C->ViewRotation.Yaw = Pawn->msPosition.Rotation.Yaw;
    }
    else
    {
        float Step = std::max(Pawn->DesiredSpeed * 6.4f, 500.0f);
        if (Type == 20)
            Step = 500.0f;
        if (Type == 29)
            Step = D < 100.0f ? Pawn->DesiredSpeed * 4.8f + 1000.0f : 0.0f;
        if (Type == 29 && D >= 100.0f)
            SetPawnYaw(Pawn, YawOf(Offset));
        else
            SetPawnYaw(Pawn, TurnAngleToward(Pawn->msPosition.Rotation.Yaw, C->WalkToYaw, Step));
        C->ViewRotation.Yaw = TurnAngleToward(C->ViewRotation.Yaw, C->WalkToYaw, Step);
    }
    const bool bYawPending = C->WalkToCheckYaw && (Unsigned16(Pawn->msPosition.Rotation.Yaw) != Unsigned16(C->WalkToYaw) ||
                                                   Unsigned16(C->ViewRotation.Yaw) != Unsigned16(C->WalkToYaw));
    if (D > C->WalkToTolerance || bYawPending)
    {
        SteerTo(C, Pawn, T, D, Args.DeltaTime);
        return false;
    }
    Pawn->DesiredVelocity = FVector();
    Arrive(C, Pawn, false);
    return false;
}

// The server's tick of a walk it drives: the mercenary's turns the
// controller to its view first; both then move.
bool MercWalkTo_ServerTick(AController* C, const FStateEventArgs& Args)
{
    ApplyControllerRotation(C);
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    return false;
}
bool SpyWalkTo_ServerTick(AController* C, const FStateEventArgs& Args)
{
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    return false;
}

bool WalkTo_MyFalling(AController* C, const FStateEventArgs&)
{
    CancelWalkTo(C, false);
    if (C->Pawn && IsCrouched(C->Pawn) && CanStand(C->Pawn))
        SendChangeAction(C, 1, false);
    SendChangeAction(C, 20, false);
    SendChangeState(C, C->IsSpy == 1 ? u"SpyInTheAir" : u"MercInTheAir");
    return false;
}

bool SpyWalkTo_NotifyBump(AController* C, const FStateEventArgs& Args)
{
    if (DecidesLocally(C) && C->WalkToMoveType >= 11 && C->WalkToMoveType <= 16 && Args.Other &&
        Args.Other->IsA(APawn::StaticClass()))
    {
        CancelWalkTo(C, false);
        SendChangeState(C, u"SpyWalking");
    }
    return true;
}

const FStateBodyRow Rows[] = {
    {u"SpyWalkTo", EStateEvent::BeginState, &WalkTo_BeginState},
    {u"MercWalkTo", EStateEvent::BeginState, &WalkTo_BeginState},
    {u"SpyWalkTo", EStateEvent::EndState, &WalkTo_EndState},
    {u"MercWalkTo", EStateEvent::EndState, &WalkTo_EndState},
    {u"SpyWalkTo", EStateEvent::PawnMove, &SpyWalkTo_PawnMove},
    {u"MercWalkTo", EStateEvent::PawnMove, &MercWalkTo_PawnMove},
    {u"SpyWalkTo", EStateEvent::MyFalling, &WalkTo_MyFalling},
    {u"MercWalkTo", EStateEvent::MyFalling, &WalkTo_MyFalling},
    {u"SpyWalkTo", EStateEvent::NotifyBump, &SpyWalkTo_NotifyBump},
    {u"MercWalkTo", EStateEvent::ServerTick, &MercWalkTo_ServerTick},
    {u"SpyWalkTo", EStateEvent::ServerTick, &SpyWalkTo_ServerTick},
};
} // namespace

const FStateBodyRow* GetWalkToStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

void CountProgressA(AController* C, int32_t Counter)
{
    if (!IsLocalViewer(C))
        return;
    if (AEvolutionManager* Manager = EvolutionManagerOf(C))
        Manager->IncrementStatGroupA(Counter);
}

void StartWalkTo(AController* C)
{
    C->InteractionFlags &= ~1u;
    GotoState(C, C->IsSpy == 1 ? u"SpyWalkTo" : u"MercWalkTo");
}

void CancelWalkTo(AController* C, bool bQuiet)
{
    C->WalkToCheckYaw = 0;
    C->ControllerFlags |= CtrlFlag::WalkToDone;
    APawn* Pawn = C->Pawn;
    switch (C->WalkToMoveType)
    {
    case 1:
        if (Pawn && Pawn->HeldPawn)
        {
            FScriptEventCall Call(C, FName(u"FailToGrab"));
            Call.Add(FScriptEventValue(static_cast<UObject*>(Pawn->HeldPawn))).Call();
        }
        break;
    case 2: case 3: case 4: case 5: case 6: case 8: case 17: case 32:
        if (!bQuiet)
            SendChangeState(C, WalkingState(C));
        break;
    case 9: case 10:
        if (Pawn)
            CutCoopLink(Pawn);
        if (!bQuiet)
        {
            SendChangeAction(C, 297, false);
            SendChangeState(C, u"SpyWalking");
        }
        break;
    case 18: case 19:
        if (Pawn)
            CutCoopLink(Pawn);
        if (!bQuiet)
        {
            SendChangeAction(C, 20, false);
            SendChangeState(C, u"SpyInTheAir");
        }
        break;
    case 7: InterestPointStates::EndWithStep(C, InterestPointStates::IpStep_Abandoned); break;
    case 30: case 31:
        if (APawn* Partner = Pawn ? Pawn->PawnCoop : nullptr)
            if (AController* PC = Partner->Controller;
                PC && Partner->Health > 0 && PC->ControlledByServer() && Partner->PawnValue == 12)
            {
                SendChangeAction(PC, 27, false);
                SendChangeState(PC, u"SpyHangingOnLedge");
                SendChangeAction152(PC);
                CoopLinks::ReplicateCoopMate(Partner, nullptr);
            }
        if (Pawn && Pawn->Health > 0 && !bQuiet)
        {
            SendChangeState(C, u"MercWalking");
            SendChangeAction152(C);
        }
        break;
    case 29:
        if (Pawn && Pawn->HeldPawn)
        {
            FScriptEventCall Call(C, FName(u"FailToTerminate"));
            Call.Add(FScriptEventValue(static_cast<UObject*>(Pawn->HeldPawn))).Call();
            Pawn->HeldPawn = nullptr;
        }
        break;
    default: break;
    }
}
