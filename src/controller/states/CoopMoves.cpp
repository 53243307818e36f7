// The co-op exchange: the server checks a request against both pawns, puts
// the partner into its half of the move and answers the requester; the
// requester's state handles the answer; and the co-op release frees the
// mate when one side of a move ends early.

#include "controller/states/CoopMoves.h"

#include "controller/core/ControllerMath.h"
#include "controller/player/RemoteCameras.h"
#include "controller/states/CoopLinks.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/StateBodies.h"
#include "controller/traversal/TraversalGraph.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/CordStates.h"

#include <cmath>

using namespace ControllerMath;

namespace CoopMoves
{
namespace
{
constexpr float PartnerSpotTolerance = 10.0f;
constexpr float FacingLimit = 0.996f;
constexpr uint8_t SpecialMoveCoop = 12;
constexpr uint8_t SpecialMoveBoosted = 15;
constexpr uint8_t SpecialMoveSlide = 14;
constexpr uint8_t SpecialMoveHoist = 17;
constexpr uint8_t CatchMoveType = 30;
// How far the catching mercenary stands out from the ledge's foot: one
// catch position (the near one) or two (the far one is used).
constexpr float CatchReachNear = 12.0f;
constexpr float CatchReachFar = 36.0f;

bool IsServer(const AActor* Actor)
{
    return Actor && Actor->msNetwork.Role == ROLE_Authority;
}

bool Alive(const APawn* Pawn)
{
    return Pawn && Pawn->Health > 0;
}

bool Between(int32_t V, int32_t Lo, int32_t Hi)
{
    return V >= Lo && V <= Hi;
}

void Refuse(AController* R, APawn* Partner)
{
    RaiseCoopAnswer(R, false, Partner, FVector(), 0.0f);
}

// The spot a partner takes on its element (the pawn's co-op placement puts
// it there): the foot of its location on the element's line, out along the
// element's direction by the hang distance. Heights differ by posture, so
// only the horizontal distance counts.
bool PartnerOnItsSpot(const APawn* P, const FVector& A, const FVector& B, const FVector& Dir)
{
    const FVector Line = B - A;
    const float Len2 = Dot(Line, Line);
    const FVector& L = P->msPosition.Location;
    const FVector Foot = Len2 > 0.0f ? A + Line * (Dot(L - A, Line) / Len2) : A;
    const float Hang = P->Level ? P->Level->LedgeHangDistance : 0.0f;
    return SizeXY(L - (Foot + Dir * Hang)) < PartnerSpotTolerance;
}

// Slides (1, 2) and hoists (3-6): the partner waits ready on its element.
void AskSlideOrHoist(AController* R, APawn* RP, APawn* P, const FCoopRequest& Q)
{
    const bool bHoist = Between(Q.Type, TypeHoistFirst, TypeHoistLast);
    const bool bReady = bHoist ? P->bReadyForHoistClimb != 0 : (P->TimedStateFlags & (1u << 3)) != 0;
    FVector A, B, Dir;
    if (P->iCurrentGE < 0 || !bReady || !P->OwningLevel ||
        !GetGeometryElementSegment(*P->OwningLevel, P->iCurrentGE, A, B, Dir))
        return Refuse(R, P);
    const FVector Facing = FlatForward(P->msPosition.Rotation.Yaw);
    const FVector ElementFacing = SafeUnit(Flat(Dir)) * (bHoist ? -1.0f : 1.0f);
    if (!PartnerOnItsSpot(P, A, B, SafeUnit(Flat(Dir))) || Dot(ElementFacing, Facing) <= FacingLimit)
        return Refuse(R, P);

    if (Q.bWalkTo)
    {
        // The partner stands still at its element, so its velocity gives no
        // direction: the walk-to spot is taken along the partner's facing,
        // reversed for hoists as the facing test reverses it.
        const FVector F = bHoist ? Facing * -1.0f : Facing;
        const FVector Target = bHoist
                                   ? P->msPosition.Location + F * HoistWalkOut - FVector(0, 0, HoistWalkDown)
                                   : P->msPosition.Location + F * (2.0f * RP->CollisionCylinder.CollisionRadius + 1.0f);
        const int32_t Yaw = YawOf(F);
        ALevelInfo* Info = RP->Level;
        const bool bCrouched = IsCrouched(RP);
        if (!Info || !ProbeTraversalAhead(bCrouched, *Info, RP->msPosition.Location, bCrouched, Target, *RP))
            return Refuse(R, P);
        RP->iCoopType = Q.Type;
        RP->PawnCoop = P;
        P->PawnCoop = RP;
        RaiseCoopAnswer(R, true, P, Target, float(Yaw));
        return;
    }

    if (IsCrouched(RP) && !CanStand(RP))
        return Refuse(R, P);
    RP->iPreviousGE = RP->iCurrentGE;
    RP->iCurrentGE = P->iCurrentGE;
    // The move's states read the mates' link: the server's copy of a
    // requester that left its walk-to by its client's word (not arriving
    // itself) cut the link the walk-to answer made, so it is made again.
    RP->PawnCoop = P;
    P->PawnCoop = RP;
    AController* PC = P->Controller;
    if (!bHoist)
    {
        if (PC)
        {
            SendChangeAction151(PC, SpecialMoveBoosted);
            SendChangeState(PC, u"SladF_Jump");
        }
        SendChangeAction151(R, SpecialMoveSlide);
        SendChangeAction(R, 160, false);
        SendChangeState(R, u"SladM_Jump");
        return;
    }
    if (PC)
        SendChangeAction151(PC, SpecialMoveBoosted);
    SendChangeAction151(R, SpecialMoveHoist);
    SendChangeAction(R, Q.Type <= 4 ? 173 : 172, false);
    SendChangeState(R, u"HoistM_Jump");
}

// The ledge catch (9, 10): a spy hanging on a ledge has an enemy below
// walk to the ledge's foot to be seized.
void AskLedgeCatch(AController* R, APawn* RP, APawn* P, const FCoopRequest& Q)
{
    AController* PC = P->Controller;
    const FName State = ControllerStateName(R);
    if (Q.Element < 0 || !PC || PC->Pawn != P ||
        (State != FName(u"SpyHangingOnLedge") && State != FName(u"GrabFromLedgeF_Wait")) ||
        (PC->ControlledByServer() && P->PawnValue == SpecialMoveCoop) || !CheckGrabFromLedgeTarget(RP, P, Q.Element))
        return Refuse(R, P);
    FVector A, B, N;
    if (!RP->OwningLevel || !RP->Level || !GetGeometryElementSegment(*RP->OwningLevel, Q.Element, A, B, N))
        return Refuse(R, P);
    FVector Toward = SafeUnit(Flat(Cross(B - A, FVector(0.0f, 0.0f, 1.0f))));
    if (Dot(Flat(RP->msPosition.Location - A), Toward) < 0.0f)
        Toward = Toward * -1.0f;
    const int32_t Positions = ProbeTraversalWithAnim(*P, *RP->Level, A, B, Toward, RP->msPosition.Location, Q.Type);
    if (Positions < 1)
        return Refuse(R, P);

    const FVector Line = B - A;
    const float Len2 = Dot(Line, Line);
    const FVector& L = RP->msPosition.Location;
    const FVector Foot = Len2 > 0.0f ? A + Line * (Dot(L - A, Line) / Len2) : A;
    // The caught pawn stands on the ledge's inner side, facing its open side
    // (the element's direction), as the pawn's catch places it.
    const FVector Open = SafeUnit(Flat(N));
    const float Reach = P->CollisionCylinder.CollisionRadius + (Positions >= 2 ? CatchReachFar : CatchReachNear);
    FVector Dest = Foot - Open * Reach;
    Dest.Z = P->msPosition.Location.Z;
    const int32_t Yaw = YawOf(Open);

    if (P->HeldPawn)
        DamageDeath::ReleaseHeld(PC);
    SendChangeAction151(PC, SpecialMoveCoop);
    PC->WalkToDest = Dest;
    PC->WalkToTarget = nullptr;
    PC->WalkToYaw = Yaw;
    PC->WalkToCheckYaw = 1;
    PC->WalkToTolerance = 1.0f;
    PC->WalkToMoveType = CatchMoveType;
    SendChangeState(PC, u"MercWalkTo");
    if (auto* Player = Cast<APlayerController>(PC); Player && RemoteCameras::RemoteCameraOf(Player))
    {
        RemoteCameras::ServerStopRemoteCamView(Player, RemoteCameras::RemoteCameraOf(Player));
        SendChangeAction(PC, 249, false);
    }
    SendChangeAction151(R, SpecialMoveCoop);
    SendChangeAction(R, Positions >= 2 ? 291 : 290, false);
    RP->PawnCoop = P;
    P->PawnCoop = RP;
    RaiseCoopAnswer(R, true, P, Dest, float(Yaw));
}

// --- The co-op release ---------------------------------------------------------

void Unlink(AController* C)
{
    if (C)
        CoopLinks::ReplicateCoopMate(C->Pawn, nullptr);
}

bool PlaysEither(const APawn* Pawn, FName A, FName B)
{
    const FName Playing = Traversal::ChannelAnimName(Pawn, 0);
    return !Playing.IsNone() && (Playing == A || Playing == B);
}

// Whether the gravity trace below the pawn finds ground within its height and a bit.
bool GroundBelow(APawn* Pawn)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return false;
    const FVector& L = Pawn->msPosition.Location;
    const FVector End = L - FVector(0.0f, 0.0f, Pawn->CollisionCylinder.CollisionHeight + 40.0f);
    FCheckHit Hit;
    return !Level->TraceFirstBlockingHit(Hit, Pawn, L, End, 5, FVector(), GMemoryStack);
}

void NotifyMateStopped(AController* M)
{
    MateStopped(M);
}
} // namespace

void ReleaseCoopMate(AController* C)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    APawn* Mate = Pawn ? Pawn->PawnCoop : nullptr;
    AController* M = Mate ? Mate->Controller : nullptr;
    if (!M)
        return;
    const FName S = ControllerStateName(C);
    const FName T = ControllerStateName(M);
    const auto Is = [](FName Name, const char16_t* Text) { return Name == FName(Text); };
    if (Is(S, u"OnCord") && Is(T, u"RaplF_Wait"))
    {
        SendChangeAction151(M, SpecialMoveCoop);
        SendChangeAction(M, 222, false);
        SendChangeAction152(M);
        Unlink(C);
    }
    else if ((Is(S, u"RaplF_Wait") && Is(T, u"OnCord")) ||
             (Is(S, u"RaplFWm_Wait") && (Is(T, u"Walk_To_Cord_Up") || Is(T, u"Walk_To_Cord_Dn"))))
    {
        SendChangeAction151(M, SpecialMoveCoop);
        SendChangeAction(M, GroundBelow(Mate) ? 237 : 238, false);
        SendChangeState(M, u"Cord_To_Fall");
        SendChangeAction152(M);
        Unlink(M);
    }
    else if (Is(S, u"RaplFWm_Wait") && Is(T, u"SpyWalkTo"))
    {
        NotifyMateStopped(M);
        Unlink(M);
    }
    else if ((Is(S, u"Walk_To_Cord_Up") || Is(S, u"Walk_To_Cord_Dn")) && Is(T, u"RaplFWm_Wait"))
    {
        SendChangeAction(M, 297, false);
        SendChangeState(M, u"SpyWalking");
        SendChangeAction152(M);
        Unlink(M);
    }
    else if (Is(S, u"MercWalkTo") && Is(T, u"GrabFromLedgeF_Wait"))
    {
        SendChangeAction(M, 27, false);
        SendChangeState(M, u"SpyHangingOnLedge");
        SendChangeAction152(M);
        Unlink(M);
    }
    else if (Is(S, u"GrabFromLedgeF_Wait") && Is(T, u"MercWalkTo"))
    {
        SendChangeState(M, u"MercWalking");
        SendChangeAction152(M);
        Unlink(M);
    }
    else if (Is(S, u"GrabFromLedgeF_Catch") && Is(T, u"GrabFromLedgeM_FallAboveRail"))
    {
        const FVector Momentum = FlatForward(Mate->msPosition.Rotation.Yaw) * 30.0f - FVector(0.0f, 0.0f, 15.0f);
        M->TakeDamage(Mate->Health, Pawn, Mate->msPosition.Location, Momentum, DamageDeath::Kind_Instant, 1, 0,
                      nullptr);
        if (Mate->LastQueuedAction != 240 && DecidesLocally(M))
            SendChangeAction(M, 240, false);
        FScriptEventCall Call(Mate, FName(u"SendRagDollConfig"));
        Call.Add(FScriptEventValue(1)).Add(Momentum).Call();
        Unlink(M);
    }
    else if (Is(S, u"GrabFromLedgeM_FallAboveRail") && Is(T, u"GrabFromLedgeF_Catch"))
        Unlink(M);
    else if (Is(S, u"SladF_Wait") || Is(S, u"SladF_Jump"))
    {
        if (Is(T, u"SpyWalkTo"))
            NotifyMateStopped(M);
        else if (Is(T, u"SladM_Jump"))
            Unlink(C);
    }
    else if (Is(S, u"SpyHangingOnLedge"))
    {
        if (PlaysEither(Pawn, Pawn->CoopAnims[4], Pawn->CoopAnims[8]) && Is(T, u"HoistM_Jump") &&
            PlaysEither(Mate, Mate->CoopAnims[1], Mate->CoopAnims[5]))
        {
            SendChangeAction(M, 20, false);
            SendChangeState(M, u"SpyInTheAir");
            SendChangeAction152(M);
        }
        else if (Traversal::ChannelAnimName(Pawn, 0) == Pawn->CoopAnims[0] && !Pawn->CoopAnims[0].IsNone() &&
                 Is(T, u"SpyWalkTo"))
            NotifyMateStopped(M);
    }
    else if (Is(S, u"HoistM_Jump"))
    {
        if (Is(T, u"SpyHangingOnLedge") && PlaysEither(Mate, Mate->CoopAnims[4], Mate->CoopAnims[8]))
        {
            SendChangeAction(M, 27, false);
            SendChangeAction152(M);
        }
        Unlink(C);
    }
    else if (Is(S, u"SpyWalkTo"))
        Unlink(M);
}

// --- Requests and answers ---------------------------------------------------------

void AskServerToStartCoopMove(AController* R, const FCoopRequest& Q)
{
    if (!R)
        return;
    APawn* RP = R->Pawn;
    APawn* P = Q.Partner;
    if (!RP || (RP->ActorFlags2 & CoopBlockedBit) || RP->WeaponLoaded != 1 || !Alive(RP) || !Alive(P) ||
        !Between(Q.Type, 1, 10))
        return Refuse(R, P);
    if (Between(Q.Type, TypeSlideFirst, TypeHoistLast))
        return AskSlideOrHoist(R, RP, P, Q);
    if (Between(Q.Type, TypeCatchFirst, TypeCatchLast))
        return AskLedgeCatch(R, RP, P, Q);
    Refuse(R, P); // 7 and 8 are never asked of the server
}

void SendCoopRequest(AController* C, const FCoopRequest& Q)
{
    FScriptEventCall Call(C, FName(u"AskServerToStartCoopMove"));
    if (Call.IsFound())
    {
        Call.Add(FScriptEventValue(static_cast<UObject*>(Q.Partner)))
            .Add(FScriptEventValue(Q.Type))
            .Add(FScriptEventValue(Q.Element))
            .Add(Q.Location)
            .Add(FScriptEventValue(Q.Yaw))
            .AddBool(Q.bWalkTo)
            .Call();
        return;
    }
    if (IsServer(C))
        AskServerToStartCoopMove(C, Q);
}

void RaiseCoopAnswer(AController* R, bool bAccepted, APawn* Partner, const FVector& Location, float Yaw)
{
    FScriptEventCall Call(R, FName(u"ServerAnswerToPerformCoopMove"));
    if (Call.IsFound())
    {
        Call.AddBool(bAccepted)
            .Add(FScriptEventValue(static_cast<UObject*>(Partner)))
            .Add(Location)
            .Add(FScriptEventValue(Yaw))
            .Call();
        return;
    }
    HandleCoopAnswer(R, bAccepted, Partner, Location, Yaw);
}

void RefuseCoopMove(AController* C)
{
    C->ControllerFlags &= ~CtrlFlag::CoopGranted;
    if (APawn* Pawn = C->Pawn)
    {
        Pawn->ActorFlags2 |= CoopRefusedBit;
        CoopLinks::UnlinkCoopMates(Pawn);
    }
}

void HandleCoopAnswer(AController* C, bool bAccepted, APawn*, const FVector& Location, float Yaw)
{
    if (!C)
        return;
    const FName State = ControllerStateName(C);
    if (State == FName(u"SpyWalkTo"))
    {
        if (!bAccepted)
        {
            RefuseCoopMove(C);
            SendChangeState(C, u"SpyWalking");
            return;
        }
        C->ControllerFlags |= CtrlFlag::CoopGranted;
        C->WalkToDest = Location;
        C->WalkToYaw = int32_t(Yaw);
        return;
    }
    const bool bLedge = State == FName(u"GrabFromLedgeF_Wait");
    if (bLedge || State == FName(u"HoistM_Jump") || State == FName(u"SladM_Jump"))
    {
        if (bAccepted)
        {
            C->ControllerFlags |= CtrlFlag::CoopGranted;
            return;
        }
        RefuseCoopMove(C);
        SendChangeState(C, bLedge ? u"SpyHangingOnLedge" : u"SpyWalking");
        return;
    }
    RefuseCoopMove(C); // a state without its own handling refuses whatever came
}

// --- Natives ----------------------------------------------------------------------

namespace
{
void execAskServerToStartCoopMove(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    FCoopRequest Q;
    Q.Partner = Cast<APawn>(P.Get<UObject*>());
    Q.Type = P.Get<int32_t>();
    Q.Element = P.Get<int32_t>();
    Q.Location = P.GetStruct<FVector>();
    Q.Yaw = P.Get<float>();
    Q.bWalkTo = P.GetBool();
    if (auto* C = Cast<AController>(Object); C && IsServer(C))
        AskServerToStartCoopMove(C, Q);
}

// One body for the default answer and the states' own: the state decides.
void execServerAnswer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const bool bAccepted = P.GetBool();
    APawn* Partner = Cast<APawn>(P.Get<UObject*>());
    const FVector Location = P.GetStruct<FVector>();
    const float Yaw = P.Get<float>();
    if (auto* C = Cast<AController>(Object))
        HandleCoopAnswer(C, bAccepted, Partner, Location, Yaw);
}

// The ledge wait's answer carries only the verdict.
void execLedgeWaitAnswer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const bool bAccepted = P.GetBool();
    if (auto* C = Cast<AController>(Object))
        HandleCoopAnswer(C, bAccepted, nullptr, FVector(), 0.0f);
}

} // namespace

const FNativeFunctionRow* GetRequestNativeRows(int32_t& Count)
{
    static const FNativeFunctionRow Rows[] = {
        {3092, &execAskServerToStartCoopMove, u"AController", u"execAskServerToStartCoopMove"},
        // The answer arrives through the one remote function whatever the
        // state: its body hands it to the state's handling, which refuses
        // in a state without its own (the default's refusal).
        {3093, &execServerAnswer, u"AController", u"execServerAnswerToPerformCoopMove"},
        {3091, &execServerAnswer, u"AController", u"execSpyWalkTo_ServerAnswerToPerformCoopMove"},
        {2052, &execLedgeWaitAnswer, u"AController", u"execGrabFromLedgeF_Wait_ServerAnswerToPerformCoopMove"},
        {2702, &execLedgeWaitAnswer, u"AController", u"execSladM_Jump_ServerAnswerToPerformCoopMove"},
        {2710, &execLedgeWaitAnswer, u"AController", u"execHoistM_Jump_ServerAnswerToPerformCoopMove"},
    };
    Count = int32_t(std::size(Rows));
    return Rows;
}
} // namespace CoopMoves
