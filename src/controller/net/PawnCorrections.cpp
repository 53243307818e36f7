/*
 * Carries pawn actions, state corrections and pawn positions to a client's player controller and
 * applies them to that client's copy of the pawn. The send functions fill a named parameter block
 * and call the remote function on the receiving controller; on the client the exec natives read
 * the block back and pass typed values to the receive functions. These share one network state per
 * pawn, which holds the last sequence number, the last time stamp, the target place and the
 * remaining offset. Calls that outrun a pawn's first replication are dropped or deferred until it
 * is complete. For the client's own pawn, ReceivePawnPosition must run before TakeServerPosition,
 * which uses up the offset it computed.
 */
#include "controller/net/PawnCorrections.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/net/ActionReplication.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/actor/ActorModules.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "net/ReplicationPass.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnSmoothing.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ControllerNet
{
namespace
{
// Pairs a pawn's state with the object index it was made for, because the map key is a bare
// address that a later pawn may reuse. A differing index marks the state as belonging to an
// earlier pawn.
struct FKeyedNetState
{
    int32_t ObjectIndex = -1;
    FPawnNetState State;
};

// Owns the states of the pawns seen so far. Inserting other pawns does not move existing elements
// of an unordered_map, so a state reference stays valid while dispatched actions touch other
// pawns; clearing the map ends it.
std::unordered_map<const APawn*, FKeyedNetState>& NetStates()
{
    static std::unordered_map<const APawn*, FKeyedNetState> Map;
    return Map;
}

constexpr const char16_t* StcrIdNames[6] = {u"StcrActionIds0", u"StcrActionIds1", u"StcrActionIds2",
                                            u"StcrActionIds3", u"StcrActionIds4", u"StcrActionIds5"};

// Counts a pawn marked for deletion as gone although its pointer is still set. Callers repeat this
// test after dispatching actions, since an action may get the pawn deleted.
bool IsGone(const APawn* Pawn)
{
    return !Pawn || Pawn->IsBeingDeleted();
}

// Still waiting for its first replication: its values are not all in yet.
bool WaitsForInitialReplication(const APawn* Pawn)
{
    return (Pawn->msNetwork.NetFlags & NF_PendingActor) != 0;
}

// Out of this client's relevance (its channel closed).
bool IsNetIrrelevant(const APawn* Pawn)
{
    return (Pawn->ActorFlags & AF_OutsideLists) != 0;
}

// Queues the call to run once the pawn is complete; false when it cannot wait.
bool Defer(APlayerController* Controller, APawn* Pawn, const char16_t* Name, const void* Params)
{
    UFunction* Function = FindRemoteFunction(Controller, Name);
    ULevel* Level = Pawn->OwningLevel;
    if (!Function || !Level)
        return false;
    Level->PendingActors.DeferFunctionCall(Pawn, Function, Controller, Params, nullptr);
    return true;
}

// Moves the old element to iPreviousGE only on a real change, so a repeated report keeps the
// history. With current 5 and previous 3, receiving 5 again leaves 3, while receiving 8 makes the
// previous 5.
void SetElement(APawn* Pawn, int32_t Element)
{
    if (Pawn->iCurrentGE != Element)
        Pawn->iPreviousGE = Pawn->iCurrentGE;
    Pawn->iCurrentGE = Element;
}

void SetActionSync(APawn* Pawn, bool bOn)
{
    Pawn->PawnFlags = bOn ? (Pawn->PawnFlags | PawnFlag_ActionSync) : (Pawn->PawnFlags & ~PawnFlag_ActionSync);
}

// Starts the listed actions in order and remembers the last one started. An unknown id is skipped
// without ending the list, but the loop stops as soon as an action leaves the pawn gone.
void Dispatch(APawn* Pawn, FPawnNetState& S, const int32_t* Ids, int32_t Count)
{
    // The count comes from a peer: at most the six entries there are, and
    // only ids the pawn's actions know.
    Count = std::clamp(Count, 0, PawnActionListSize);
    for (int32_t I = 0; I < Count && !IsGone(Pawn); ++I)
    {
        if (Ids[I] < 0 || Ids[I] >= PawnActionCount)
            continue;
        DispatchAction(Pawn, Ids[I]);
        S.LastAction = Ids[I];
    }
}

// Places the pawn at Location (raised a little off the floor) facing Yaw.
void SnapTo(APawn* Pawn, const FVector& Location, int32_t Yaw)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return;
    // The place is set first and the turn follows as a move of zero length, which keeps the pawn's
    // own pitch and roll and replaces just the yaw.
    Level->PlaceActorAt(Pawn, Location + FVector(0.0f, 0.0f, 0.15f));
    FMoveHit Hit;
    const FRotator Rotation(Pawn->msPosition.Rotation.Pitch, Yaw, Pawn->msPosition.Rotation.Roll);
    Level->MoveActorAndAttached(Pawn, FVector(), Rotation, Hit);
}

// Keeps what the pawn was doing when a reliable message reached it outside this client's
// relevance. Callers run it after the dispatch, so PawnState already reflects the actions just
// started.
void NoteIrrelevance(APawn* Pawn, FPawnNetState& S, int32_t Element, float Now)
{
    S.PawnStateAtIrrelevance = Pawn->PawnState;
    S.ElementAtIrrelevance = Element;
    S.IrrelevanceTime = Now;
}

// The action words are cast to signed integers for the block and cast back in ExecActions, which
// keeps their bits. Ground control is squeezed into a byte: 0.5 becomes 127 and arrives as about
// 0.498. Without the clamp, a value such as 1.2 would give 306, which a byte cannot hold.
void FillActions(FParamBlock& Block, APawn* Pawn, const FPackedPawnActions& Words)
{
    Block.SetObject(u"Pawn", Pawn);
    Block.SetInt(u"ActionWordA", int32_t(Words.A));
    Block.SetInt(u"ActionWordB", int32_t(Words.B));
    Block.SetInt(u"iCurrentGE", Pawn->iCurrentGE);
    Block.SetByte(u"GroundControlByte", uint8_t(std::clamp(Pawn->GroundControl, 0.0f, 1.0f) * 255.0f));
}

// Must stay in step with ReadCorrection, name for name and type for type. The pawn itself is not
// part of the record; ExecCorrection reads it from the block separately.
void FillCorrection(FParamBlock& Block, APawn* Pawn, const FPawnStateCorrection& R)
{
    Block.SetObject(u"Pawn", Pawn);
    Block.SetObject(u"StcrPawnGrabbed", R.PawnGrabbed);
    Block.SetObject(u"StcrInteractionActor", R.InteractionActor);
    Block.SetObject(u"StcrPawnCoop", R.PawnCoop);
    Block.SetObject(u"StcrHackedActor", R.HackedActor);
    Block.SetVector(u"StcrInteractionPoint", R.InteractionPoint);
    Block.SetVector(u"StcrLeftHandIk", R.LeftHandIk);
    Block.SetVector(u"StcrRightHandIk", R.RightHandIk);
    Block.SetVector(u"StcrLocation", R.Location);
    Block.SetInt(u"StcrActionCount", R.ActionCount);
    for (int32_t I = 0; I < 6; ++I)
        Block.SetInt(StcrIdNames[I], R.ActionIds[I]);
    Block.SetInt(u"StcrGeometryElement", R.GeometryElement);
    Block.SetInt(u"StcrSequence", R.Sequence);
    Block.SetInt(u"StcrPawnYaw", R.PawnYaw);
    Block.SetFloat(u"StcrGroundControl", R.GroundControl);
    Block.SetInt(u"StcrFlags", int32_t(R.Flags));
}

// Rebuilds the record without judging it: object references of another class become null through
// the casts, and the action count and ids stay as received until Dispatch bounds them.
FPawnStateCorrection ReadCorrection(const FParamBlock& Block)
{
    FPawnStateCorrection R;
    R.PawnGrabbed = Cast<APawn>(Block.GetObject(u"StcrPawnGrabbed"));
    R.InteractionActor = Cast<AActor>(Block.GetObject(u"StcrInteractionActor"));
    R.PawnCoop = Cast<APawn>(Block.GetObject(u"StcrPawnCoop"));
    R.HackedActor = Cast<AActor>(Block.GetObject(u"StcrHackedActor"));
    R.InteractionPoint = Block.GetVector(u"StcrInteractionPoint");
    R.LeftHandIk = Block.GetVector(u"StcrLeftHandIk");
    R.RightHandIk = Block.GetVector(u"StcrRightHandIk");
    R.Location = Block.GetVector(u"StcrLocation");
    R.ActionCount = Block.GetInt(u"StcrActionCount");
    for (int32_t I = 0; I < 6; ++I)
        R.ActionIds[I] = Block.GetInt(StcrIdNames[I]);
    R.GeometryElement = Block.GetInt(u"StcrGeometryElement");
    R.Sequence = Block.GetInt(u"StcrSequence");
    R.PawnYaw = Block.GetInt(u"StcrPawnYaw");
    R.GroundControl = Block.GetFloat(u"StcrGroundControl");
    R.Flags = uint32_t(Block.GetInt(u"StcrFlags"));
    return R;
}

// Runs on the client's own controller only (the server's copies send).
bool RunsHere(const APlayerController* P)
{
    return P && P->msNetwork.Role < ROLE_Authority;
}

// The block must be laid over Params with the same function the call was made for, so bReliable
// picks the name here as it does in SendPawnActionWords. A missing function leaves the block
// invalid and the call is ignored.
void ExecActions(UObject* Object, void* Params, bool bReliable)
{
    auto* P = Cast<APlayerController>(Object);
    if (!RunsHere(P))
        return;
    FParamBlock Block(FindRemoteFunction(P, bReliable ? ReliableSendActions : UnReliableSendActions), Params);
    if (!Block.IsValid())
        return;
    ReceivePawnActions(P, Cast<APawn>(Block.GetObject(u"Pawn")), uint32_t(Block.GetInt(u"ActionWordA")),
                       uint32_t(Block.GetInt(u"ActionWordB")), Block.GetInt(u"iCurrentGE"),
                       Block.GetByte(u"GroundControlByte"), bReliable);
}

void ExecCorrection(UObject* Object, void* Params, bool bReliable)
{
    auto* P = Cast<APlayerController>(Object);
    if (!RunsHere(P))
        return;
    FParamBlock Block(FindRemoteFunction(P, bReliable ? ReliableSendSTCR : UnReliableSendSTCR), Params);
    if (!Block.IsValid())
        return;
    auto* Pawn = Cast<APawn>(Block.GetObject(u"Pawn"));
    // Every arrival counts, the echoes of a record already taken as well:
    // they are what the server chose to send this viewer.
    if (Pawn && !Pawn->IsBeingDeleted())
        ++PawnNetStateOf(Pawn).CorrectionsReceived;
    ReceiveStateCorrection(P, Pawn, ReadCorrection(Block), bReliable);
}
void ExecPosition(UObject* Object, void* Params, bool bWithBase)
{
    auto* P = Cast<APlayerController>(Object);
    if (!RunsHere(P))
        return;
    FParamBlock Block(FindRemoteFunction(P, bWithBase ? SendPawnPositionWithBase : SendPawnPosition), Params);
    if (!Block.IsValid())
        return;
    FPawnPositionUpdate U;
    U.Location = Block.GetVector(u"Location");
    U.Rotation = Block.GetRotator(u"Rotation");
    U.Velocity = Block.GetVector(u"Velocity");
    U.AimPoint = Block.GetVector(u"AimPoint");
    U.Posture = Block.GetByte(u"Posture");
    U.Flags = uint32_t(Block.GetInt(u"Flags"));
    auto* Pawn = Cast<APawn>(Block.GetObject(u"Pawn"));
    // Any pawn gets its targets and smoothing error from the update, but the pawn this client
    // controls is also moved at once. A refused update must not reach TakeServerPosition, which
    // would apply an offset that does not belong to it.
    if (ReceivePawnPosition(Pawn, U, Block.GetFloat(u"TimeStamp"), bWithBase,
                            bWithBase ? Cast<AActor>(Block.GetObject(u"Base")) : nullptr) &&
        P->Pawn == Pawn)
        TakeServerPosition(Pawn, U);
}

bool Finite(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}
} // namespace

// Finds or creates the pawn's state, and starts it afresh when the stored index is not this
// pawn's. The reference must not be kept across ResetPawnNetStates.
FPawnNetState& PawnNetStateOf(APawn* Pawn)
{
    FKeyedNetState& Keyed = NetStates()[Pawn];
    const int32_t Index = Pawn ? Pawn->GetIndex() : -1;
    if (Keyed.ObjectIndex != Index)
    {
        Keyed.State = FPawnNetState();
        Keyed.ObjectIndex = Index;
    }
    return Keyed.State;
}

// Looks the state up without creating or resetting it. Null means the pawn is null, has no entry,
// or the entry was made for an earlier object at the same address.
const FPawnNetState* FindPawnNetState(APawn* Pawn)
{
    const auto& States = NetStates();
    const auto Found = States.find(Pawn);
    if (Found == States.end() || !Pawn || Found->second.ObjectIndex != Pawn->GetIndex())
        return nullptr;
    return &Found->second.State;
}

void ResetPawnNetStates()
{
    NetStates().clear();
}

// Applies a batch of actions with the element and ground control that go with it. Returns true
// once the batch was dispatched, even if an action left the pawn gone, and false when it was
// dropped or put off.
bool ReceivePawnActions(APlayerController* Controller, APawn* Pawn, uint32_t WordA, uint32_t WordB,
                        int32_t GeometryElement, uint8_t GroundControlByte, bool bReliable)
{
    if (IsGone(Pawn))
        return false;
    if (WaitsForInitialReplication(Pawn))
    {
        // A reliable batch is rebuilt under the names ExecActions reads and queued for when the
        // pawn is complete. An unreliable one is simply lost.
        if (bReliable)
        {
            FParamBlock Block(FindRemoteFunction(Controller, ReliableSendActions));
            if (Block.IsValid())
            {
                Block.SetObject(u"Pawn", Pawn);
                Block.SetInt(u"ActionWordA", int32_t(WordA));
                Block.SetInt(u"ActionWordB", int32_t(WordB));
                Block.SetInt(u"iCurrentGE", GeometryElement);
                Block.SetByte(u"GroundControlByte", GroundControlByte);
                Defer(Controller, Pawn, ReliableSendActions, Block.GetData());
            }
        }
        return false;
    }
    // Outside relevance an unreliable batch is dropped, while a reliable one still runs and has
    // its result noted below.
    if (!bReliable && IsNetIrrelevant(Pawn))
        return false;
    FPawnNetState& S = PawnNetStateOf(Pawn);
    const float Now = LevelTimeOf(Pawn);
    SetElement(Pawn, GeometryElement);
    Pawn->GroundControl = float(GroundControlByte) / 255.0f;
    const FUnpackedPawnActions Actions = UnpackPawnActions(FPackedPawnActions{WordA, WordB});
    SetActionSync(Pawn, Actions.bFlag);
    // Taken before the dispatch because the actions themselves may change the physics mode, and
    // the comparison below needs the mode from before them.
    const uint8_t PhysicsBefore = Pawn->msPhysics.Physics;
    Dispatch(Pawn, S, Actions.Ids, Actions.Count);
    if (!bReliable || IsGone(Pawn))
        return true;
    if (IsNetIrrelevant(Pawn))
        NoteIrrelevance(Pawn, S, GeometryElement, Now);
    if (Pawn->PawnFlags & PawnFlag_ActionSync)
        S.NetActionTime = Now;
    if (PhysicsBefore != Pawn->msPhysics.Physics)
    {
        // A changed physics mode makes the copy's own place a poor start, so it is put at the last
        // received target. The old offset was measured from the place just left and is cleared
        // with it.
        SnapTo(Pawn, S.NetTargetLocation, S.NetTargetRotation.Yaw);
        S.NetCorrectionOffset = FVector();
        S.NetActionTime = Now;
    }
    return true;
}

// Applies a full state record: links, hand and interaction points, element and actions. Unlike a
// plain action batch it is ordered by sequence number, and it brings its own location for the snap
// after a physics change.
bool ReceiveStateCorrection(APlayerController* Controller, APawn* Pawn, const FPawnStateCorrection& R,
                            bool bReliable)
{
    if (IsGone(Pawn))
        return false;
    // This comes before the sequence check and leaves LastStcrSequence alone, so the queued record
    // is not taken for a repeat when it runs later.
    if (WaitsForInitialReplication(Pawn))
    {
        // Both kinds wait, as the reliable one.
        FParamBlock Block(FindRemoteFunction(Controller, ReliableSendSTCR));
        if (Block.IsValid())
        {
            FillCorrection(Block, Pawn, R);
            Defer(Controller, Pawn, ReliableSendSTCR, Block.GetData());
        }
        return false;
    }
    FPawnNetState& S = PawnNetStateOf(Pawn);
    // Wrapping difference: a newer record is ahead of the last one.
    const int32_t Ahead = int32_t(uint32_t(R.Sequence) - uint32_t(S.LastStcrSequence));
    // A reliable record may skip ahead, an unreliable one must be the direct successor. After
    // sequence 7, a reliable 10 is taken, an unreliable 8 is taken and an unreliable 9 is refused;
    // 7 again is refused either way. The unsigned subtraction keeps this right when the number
    // wraps.
    if (bReliable ? Ahead <= 0 : Ahead != 1)
        return false;
    S.LastStcrSequence = R.Sequence;

    const float Now = LevelTimeOf(Pawn);
    // Bits 0 to 6 say which fields the record carries. A set bit with a null object clears the
    // link on the pawn, while a clear bit leaves the present value untouched.
    if (R.Flags & (1u << 0))
        Pawn->HeldPawn = R.PawnGrabbed;
    if (R.Flags & (1u << 1))
        S.InteractionActor = R.InteractionActor;
    if (R.Flags & (1u << 2))
        Pawn->PawnCoop = R.PawnCoop;
    if (R.Flags & (1u << 3))
        Pawn->HackedActor = R.HackedActor;
    // Bit 4 says that a point was sent, and bit 7 chooses which of the two stored points it
    // replaces.
    if (R.Flags & (1u << 4))
        ((R.Flags & (1u << 7)) ? S.InteractionPointLocationCopy : S.InteractionPointLocation) = R.InteractionPoint;
    if (R.Flags & (1u << 5))
        Pawn->LeftHandIkLocation = R.LeftHandIk;
    if (R.Flags & (1u << 6))
        Pawn->RightHandIkLocation = R.RightHandIk;
    Pawn->GroundControl = R.GroundControl;
    SetElement(Pawn, R.GeometryElement);
    SetActionSync(Pawn, (R.Flags & (1u << 9)) != 0);
    const uint8_t PhysicsBefore = Pawn->msPhysics.Physics;
    Dispatch(Pawn, S, R.ActionIds, R.ActionCount);
    if (IsGone(Pawn))
        return true;
    if (IsNetIrrelevant(Pawn))
    {
        NoteIrrelevance(Pawn, S, Pawn->iCurrentGE, Now);
        S.PawnGrabbedAtIrrelevance = Pawn->HeldPawn;
    }
    if (Pawn->PawnFlags & PawnFlag_ActionSync)
        S.NetActionTime = Now;
    // Physics mode 0 is left out here, so a pawn whose actions switched it to that mode stays
    // where it is. Otherwise the record's place becomes both the pawn's position and the target
    // kept for later action batches.
    if (PhysicsBefore != Pawn->msPhysics.Physics && Pawn->msPhysics.Physics != 0)
    {
        SnapTo(Pawn, R.Location, R.PawnYaw);
        S.NetCorrectionOffset = FVector();
        S.NetActionTime = Now;
        S.NetTargetRotation.Yaw = R.PawnYaw;
        S.NetTargetLocation = R.Location;
    }
    return true;
}

void SendPawnActions(APlayerController* Receiver, APawn* Pawn, bool bReliable)
{
    if (Pawn)
        SendPawnActionWords(Receiver, Pawn, PackPawnActions(Pawn), bReliable);
}

// Takes words that are already packed, so a caller can send the same words to several receivers
// without reading the pawn's action list again.
void SendPawnActionWords(APlayerController* Receiver, APawn* Pawn, const FPackedPawnActions& Words, bool bReliable)
{
    if (!Receiver || !Pawn)
        return;
    FParamBlock Block(FindRemoteFunction(Receiver, bReliable ? ReliableSendActions : UnReliableSendActions));
    if (!Block.IsValid())
        return;
    FillActions(Block, Pawn, Words);
    Block.CallOn(Receiver);
}

void SendStateCorrection(APlayerController* Receiver, APawn* Pawn, const FPawnStateCorrection& Record,
                         bool bReliable)
{
    if (!Receiver || !Pawn)
        return;
    FParamBlock Block(FindRemoteFunction(Receiver, bReliable ? ReliableSendSTCR : UnReliableSendSTCR));
    if (!Block.IsValid())
        return;
    FillCorrection(Block, Pawn, Record);
    Block.CallOn(Receiver);
}

// Checks a position update, stores its targets and hands them to the copy's smoothing. It does not
// move the pawn to the received location itself. Returns false for an update that is refused,
// which leaves the stored targets as they were.
bool ReceivePawnPosition(APawn* Pawn, const FPawnPositionUpdate& U, float TimeStamp, bool bWithBase, AActor* Base)
{
    // A based location is relative to the base, so it means nothing when the base could not be
    // resolved on this client.
    if (IsGone(Pawn) || (bWithBase && !Base))
        return false;
    // From a peer: a non-finite place would poison the pawn's movement.
    if (!std::isfinite(TimeStamp) || !Finite(U.Location) || !Finite(U.Velocity) || !Finite(U.AimPoint))
        return false;
    FPawnNetState& S = PawnNetStateOf(Pawn);
    // Late and repeated updates are dropped, since an older place would pull the pawn backwards.
    if (TimeStamp <= S.NetLastTimeStamp)
        return false;
    S.NetLastTimeStamp = TimeStamp;
    S.PositionRecords.Add(TimeStamp);
    // This is the local level's clock, while NetLastTimeStamp holds the sender's; the two are kept
    // apart.
    S.NetUpdateTime = LevelTimeOf(Pawn);
    S.NetTargetLocation = U.Location;
    S.NetTargetRotation = U.Rotation;
    S.NetTargetVelocity = U.Velocity;
    // The size does not travel: a copy that arrived without one stands in
    // its side's standing cylinder, as the server's body does.
    if (Pawn->CollisionCylinder.CollisionHeight <= 0.0f || Pawn->CollisionCylinder.CollisionRadius <= 0.0f)
    {
        Pawn->CollisionCylinder = StandCylinder(Pawn);
        Pawn->ApplyCollisionCylinder();
        if (Pawn->OwningLevel && Pawn->OwningLevel->CollisionHash)
            Pawn->OwningLevel->CollisionHash->UpdateActor(Pawn);
    }
    // A following pawn records the targets but takes no correction from them, and
    // TakeServerPosition leaves it alone for the same reason.
    if (Pawn->msPhysics.Physics == PawnPhysics::Follow)
    {
        S.NetCorrectionOffset = FVector();
        return true;
    }
    // Both places must be in the same frame before they are subtracted. With the base at X 1000,
    // the pawn at 1050 and a received 60, Here is 50 and the offset 10, which can be added to the
    // world location directly.
    const FVector Here = bWithBase ? Pawn->msPosition.Location - Base->msPosition.Location : Pawn->msPosition.Location;
    S.NetCorrectionOffset = U.Location - Here;
    // A dead pawn stays where it lies on this client: no offset to work off, no velocity to go on
    // with, and its present place as the target.
    if (Pawn->Health <= 0)
    {
        S.NetCorrectionOffset = FVector();
        S.NetTargetVelocity = FVector();
        S.NetTargetLocation = Here;
    }
    S.NetBase = bWithBase ? Base : nullptr;
    if (bWithBase)
        Pawn->SetBase(Base, FVector(0.0f, 0.0f, 1.0f), 0);
    Pawn->AimPoint = U.AimPoint;
    Pawn->PawnFlags = (U.Flags & 1u) ? (Pawn->PawnFlags | PawnFlag_ControllerInput)
                                     : (Pawn->PawnFlags & ~PawnFlag_ControllerInput);
    // The copy's tick works the error off (or places the copy when it is
    // large or the way is blocked), goes on at the received velocity and
    // turns toward the received rotations: (controller pitch, pawn yaw,
    // controller yaw).
    Pawn->SmoothingError = S.NetCorrectionOffset;
    Pawn->ReplicatedVelocity = S.NetTargetVelocity;
    Pawn->CoopMoveStartLocation = U.Location;
    Pawn->NetViewPitch = U.Rotation.Pitch;
    Pawn->NetYaw = U.Rotation.Yaw;
    Pawn->NetViewYaw = U.Rotation.Roll;
    SetPostureWithCollision(Pawn, U.Posture);
    return true;
}

// Moves the client's own pawn by the offset ReceivePawnPosition left, in one step instead of
// through smoothing.
void TakeServerPosition(APawn* Pawn, const FPawnPositionUpdate& U)
{
    if (IsGone(Pawn) || Pawn->msPhysics.Physics == PawnPhysics::Follow || !Pawn->OwningLevel)
        return;
    FPawnNetState& S = PawnNetStateOf(Pawn);
    const FVector Offset = S.NetCorrectionOffset;
    // The offset is used up here, and the smoothing error with it; left in place, the pawn's tick
    // would work off the same error a second time.
    S.NetCorrectionOffset = FVector();
    Pawn->SmoothingError = FVector();
    if (Pawn->Health <= 0)
        return;
    // Moved there, or placed when something stands between the two places
    // (a wall the server's body went round).
    ULevel* Level = Pawn->OwningLevel;
    // Computed before the move, which changes the pawn's location. If the pawn is at X 100 with an
    // offset of 10 and is stopped halfway at 105, adding the offset afterwards would give 115
    // instead of 110.
    const FVector Target = Pawn->msPosition.Location + Offset;
    const FRotator& Rotation = Pawn->msPosition.Rotation;
    FMoveHit Hit;
    // A hit time below 1 means the move ended early, so the pawn is then placed at the target
    // outright. Only the yaw is taken from the update; pitch and roll remain the pawn's own.
    if (!Level->MoveActorAndAttached(Pawn, Offset, FRotator(Rotation.Pitch, U.Rotation.Yaw, Rotation.Roll), Hit) ||
        Hit.Time < 1.0f)
        Level->PlaceActorAt(Pawn, Target);
    Pawn->msPhysics.Velocity = U.Velocity;
}

// True for a connected player on another machine, other than Owner, whose controller is not being
// deleted. A null Other gives false, so callers need not test it first.
bool IsRemoteViewer(APlayerController* Other, const APlayerController* Owner)
{
    return Other && Other != Owner && Other->Player && !Other->IsLocalController() &&
           Other->msNetwork.RemoteRole == ROLE_AutonomousProxy && !Other->IsBeingDeleted();
}

// This and the five natives below are the entry points listed in the native table; each just fixes
// the flag that picks its variant in the shared Exec function.
void execSendPawnPosition(UObject* Object, void* Params, void*, uint32_t*)
{
    ExecPosition(Object, Params, false);
}

void execSendPawnPositionWithBase(UObject* Object, void* Params, void*, uint32_t*)
{
    ExecPosition(Object, Params, true);
}

void execReliableSendActions(UObject* Object, void* Params, void*, uint32_t*)
{
    ExecActions(Object, Params, true);
}

void execUnReliableSendActions(UObject* Object, void* Params, void*, uint32_t*)
{
    ExecActions(Object, Params, false);
}

void execReliableSendSTCR(UObject* Object, void* Params, void*, uint32_t*)
{
    ExecCorrection(Object, Params, true);
}

void execUnReliableSendSTCR(UObject* Object, void* Params, void*, uint32_t*)
{
    ExecCorrection(Object, Params, false);
}
} // namespace ControllerNet
