/*
 * Carries a client's just-started actions onto the server's pawn, and the geometry element the
 * client says that pawn holds. The script natives at the end unpack a call's parameters into a
 * report, which the receiver checks, replays, and then compares by physics mode before and after.
 * A changed mode moves the pawn to the client's place in collision-tested steps. The per-player
 * move state is shared with the ordinary move reports, so both paths agree on the last accepted
 * time stamp and on placements the client has yet to take.
 */
#include "controller/net/ActionReplication.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/net/ClientMoves.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "object/script/NativeParams.h"

#include <algorithm>
#include <cmath>

namespace ControllerNet
{
namespace
{
bool Finite(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

// One move of the pawn; the part of Delta it did not make.
FVector MoveBy(APawn* Pawn, const FVector& Delta, const FRotator& Rotation, bool& bBlocked)
{
    // A hit time below 1 means the move stopped early. The remainder comes from the place actually
    // reached: asked for 40 up and stopped after 25, it answers 15.
    FMoveHit Hit;
    const FVector Start = Pawn->msPosition.Location;
    Pawn->OwningLevel->MoveActorAndAttached(Pawn, Delta, Rotation, Hit);
    if (Hit.Time < 1.0f)
        bBlocked = true;
    return Delta - (Pawn->msPosition.Location - Start);
}

// Moves the pawn to the client's place: a walking pawn vertically first
// (the jump or fall it just started), else in one move; when blocked, across,
// then up or down, then whatever is left.
void SnapToClient(APawn* Pawn, uint8_t PhysicsBefore, const FVector& D, const FRotator& Rotation)
{
    if (!Pawn->OwningLevel)
        return;
    bool bBlocked = false;
    FVector Left;
    if (PhysicsBefore == PawnPhysics::Walking)
    {
        Left = MoveBy(Pawn, FVector(0.0f, 0.0f, D.Z), Rotation, bBlocked);
        // The vertical remainder is kept beside the untouched horizontal part. With D = (30, 0,
        // 40) and a free rise, Left is (30, 0, 0); 900 exceeds 0.1, so the blocked mark is set
        // just to let the across move below run.
        Left = FVector(D.X, D.Y, Left.Z);
        if (Left.X * Left.X + Left.Y * Left.Y > 0.1f)
            bBlocked = true;
    }
    else
        Left = MoveBy(Pawn, D, Rotation, bBlocked);
    if (!bBlocked)
        return;
    bool bIgnored = false;
    // Each step adds back the component it did not attempt, so the next one works on the full
    // remainder. Whatever the last move cannot make is dropped.
    Left = MoveBy(Pawn, FVector(Left.X, Left.Y, 0.0f), Rotation, bIgnored) + FVector(0.0f, 0.0f, Left.Z);
    Left = MoveBy(Pawn, FVector(0.0f, 0.0f, Left.Z), Rotation, bIgnored) + FVector(Left.X, Left.Y, 0.0f);
    MoveBy(Pawn, Left, Rotation, bIgnored);
}

// Parameters are found by name in the declaration of the function called, so bWithBase has to
// match the native that received the call.
bool ReadReport(UObject* Object, void* Params, bool bWithBase, FActionReport& R)
{
    FParamBlock Block(
        FindRemoteFunction(Object, bWithBase ? ReplicateActionsToServerWithBase : ReplicateActionsToServer), Params);
    if (!Block.IsValid())
        return false;
    static constexpr const char16_t* IdNames[6] = {u"ActionIds0", u"ActionIds1", u"ActionIds2",
                                                   u"ActionIds3", u"ActionIds4", u"ActionIds5"};
    R.Location = Block.GetVector(u"ActionLocation");
    R.Velocity = Block.GetVector(u"ActionVelocity");
    for (int32_t I = 0; I < 6; ++I)
        R.Ids[I] = Block.GetInt(IdNames[I]);
    R.TimeStamp = Block.GetFloat(u"TimeStamp");
    R.PawnYaw = Block.GetInt(u"ActionPawnYaw");
    R.Count = Block.GetByte(u"ReportedActionCount");
    R.GroundControlByte = Block.GetByte(u"GroundControlByte");
    R.Flags = uint32_t(Block.GetInt(u"ActionFlags"));
    if (bWithBase)
        R.Base = Cast<AActor>(Block.GetObject(u"ActionBase"));
    return true;
}
} // namespace

bool ReceiveClientActions(APlayerController* P, const FActionReport& R)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn || P->ControlledByServer())
        return false;
    // Checked before the placement test, which itself updates state: a refused report changes
    // nothing but the counter. A NaN would also make the distance comparisons below come out
    // false.
    if (!Finite(R.Location) || !Finite(R.Velocity) || !std::isfinite(R.TimeStamp))
    {
        ++MoveStateOf(P).Refused;
        return false;
    }
    // A place the server gave the pawn itself stands until the client has it.
    if (TakeServerPlacement(P) || (P->PlayerControllerFlags & PCF_ResyncRequested) ||
        MoveStateOf(P).bAwaitingPlacement)
        return false;
    const float Now = LevelTimeOf(P);
    FMoveState& S = MoveStateOf(P);
    // The byte spans 0 to 1: 255 gives 1.0, 128 about 0.502.
    Pawn->GroundControl = float(R.GroundControlByte) / 255.0f;
    if (R.Flags & 1u)
    {
        Pawn->PawnFlags |= PawnFlag_ActionSync;
        P->PendingMoveDuration = 0.0f;
    }
    else
        Pawn->PawnFlags &= ~PawnFlag_ActionSync;
    // Taken before the replay, since the actions themselves may change the mode and the difference
    // decides whether the pawn is moved.
    const uint8_t PhysicsBefore = Pawn->msPhysics.Physics;
    P->ControllerFlags |= CF_ActionSyncPending;
    // The count comes from a peer: at most the six entries the report has,
    // and only ids the pawn's actions know.
    const int32_t Count = std::clamp(R.Count, 0, PawnActionListSize);
    int32_t Valid[6] = {};
    // Kept ids close up in their order: 12, -1, 7 with a count of 3 become 12, 7.
    int32_t Kept = 0;
    for (int32_t I = 0; I < Count; ++I)
        if (R.Ids[I] >= 0 && R.Ids[I] < PawnActionCount)
            Valid[Kept++] = R.Ids[I];
    ReplayPawnActions(Pawn, Valid, Kept);
    // An action may have deleted the pawn or given the player another one.
    if (P->Pawn != Pawn || Pawn->IsBeingDeleted())
        return true;

    const FVector ClientPlace = R.Location + (R.Base ? R.Base->msPosition.Location : FVector());
    // Measured after the replay, so whatever distance the actions already covered is not moved
    // twice.
    const FVector D = ClientPlace - Pawn->msPosition.Location;
    // The horizontal limit is a squared 150 units: an offset of (90, 120) gives 8100 + 14400 =
    // 22500 and counts as far.
    const bool bFar = D.X * D.X + D.Y * D.Y >= ActionSnapReachSquared || std::fabs(D.Z) >= ActionSnapReachZ;
    if (bFar && Pawn->msPhysics.Physics == PawnPhysics::RootMotion)
    {
        NoteServerSeen(P);
        return true;
    }
    if ((P->ControllerFlags & CF_ActionSyncPending) && PhysicsBefore != Pawn->msPhysics.Physics)
    {
        // Yaw comes from the client; pitch and roll stay the server's.
        const FRotator Rotation(Pawn->msPosition.Rotation.Pitch, R.PawnYaw, Pawn->msPosition.Rotation.Roll);
        SnapToClient(Pawn, PhysicsBefore, D, Rotation);
        Pawn->msPhysics.Velocity = R.Velocity;
        P->PendingMoveDesiredVelocity = R.Velocity;
        P->PendingMoveDuration = 0.0f;
        S.ReportedLocation = Pawn->msPosition.Location;
        // Move reports stamped at or before this one are now dropped as out of order, so an older
        // one cannot pull the pawn back.
        S.LastMoveTimeStamp = R.TimeStamp;
        S.ServerClientTime = R.TimeStamp;
        S.LastMoveReceiveTime = Now;
    }
    else
        Pawn->PawnFlags |= PawnFlag_ActionSync;
    P->ControllerFlags &= ~CF_ActionSyncPending;
    // The client's own actions moved the pawn (a posture's teleport among them).
    NoteServerSeen(P);
    return true;
}

bool ReceiveRequestedElement(AController* Controller, int32_t Element)
{
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (!Pawn || !Pawn->OwningLevel)
        return false;
    // -1 skips the lookup and is stored like a valid index.
    if (Element != -1 && !GetGeometryElementChecked(*Pawn->OwningLevel, Element))
        return false;
    if (Pawn->iCurrentGE != Element)
    {
        Pawn->iPreviousGE = Pawn->iCurrentGE;
        Pawn->iCurrentGE = Element;
    }
    return true;
}

void execSendGEToServer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Element = P.Get<int32_t>();
    if (auto* C = Cast<AController>(Object))
        ReceiveRequestedElement(C, Element);
}

void execReplicateActionsToServer(UObject* Object, void* Params, void*, uint32_t*)
{
    auto* P = Cast<APlayerController>(Object);
    FActionReport R;
    // The role is tested first, so the report is read and replayed on the authoritative side
    // alone.
    if (P && P->msNetwork.Role == ROLE_Authority && ReadReport(Object, Params, false, R))
        ReceiveClientActions(P, R);
}

void execReplicateActionsToServerWithBase(UObject* Object, void* Params, void*, uint32_t*)
{
    auto* P = Cast<APlayerController>(Object);
    FActionReport R;
    if (P && P->msNetwork.Role == ROLE_Authority && ReadReport(Object, Params, true, R))
        ReceiveClientActions(P, R);
}
} // namespace ControllerNet
