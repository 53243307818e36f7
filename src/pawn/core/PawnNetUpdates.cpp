/*
 * Decides, for one pawn and one viewer at a time, which updates go to that viewer's client, and
 * sends them as remote script calls. UpdateForViewer finds the record kept for the channel, and
 * SendNetUpdates compares the pawn with what that record holds, then writes through a counting
 * sink into the remote sink. Building or sending an update also moves the record on, so the next
 * comparison starts from the new values. Within a call the order is the echo, position, teleport,
 * the waiting reliable record, then the new state. The records live in one static map keyed by
 * channel.
 */
#include "pawn/core/PawnNetUpdates.h"

#include "core/math/Coords.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "object/objects/ObjectTable.h"
#include "object/script/ScriptEvents.h"
#include "object/script/ScriptVM.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_map>

namespace PawnNet
{
namespace
{
using ControllerNet::FPawnPositionUpdate;
using ControllerNet::FPawnStateCorrection;

// Change mask bits of the state change record.
constexpr uint32_t Stcr_PawnGrabbed = 0x1;
constexpr uint32_t Stcr_StrikeTarget = 0x2;
constexpr uint32_t Stcr_PawnCoop = 0x4;
constexpr uint32_t Stcr_HackedActor = 0x8;
constexpr uint32_t Stcr_HitMomentum = 0x10;
constexpr uint32_t Stcr_LeftHandIk = 0x20;
constexpr uint32_t Stcr_RightHandIk = 0x40;
constexpr uint32_t Stcr_NetExtraVector = 0x80;
constexpr uint32_t Stcr_SentReliably = 0x100;
constexpr uint32_t Stcr_AheadOfPhysics = 0x200;

constexpr float EchoDelay = 0.034f;
constexpr float MaxPositionInterval = 0.7f;

// An angle difference in 16-bit units, folded to 0..32768.
int32_t AngleDistance(int32_t A, int32_t B)
{
    // The mask makes the difference wrap: 100 and 65500 give 136, and 0 and 100 give 65436, folded
    // to 100.
    const int32_t D = (A - B) & 0xFFFF;
    return D > 32768 ? 65536 - D : D;
}

// The controller's pitch and yaw the records carry; the pawn's own without one.
FRotator ControllerView(const APawn* Pawn)
{
    const FRotator& Own = Pawn->msPosition.Rotation;
    if (!Pawn->Controller)
        return FRotator(Own.Pitch, Own.Yaw, Own.Roll);
    // With a controller the roll is dropped; SendPosition uses that field for the view yaw
    // instead.
    const FRotator& View = Pawn->Controller->msPosition.Rotation;
    return FRotator(View.Pitch, View.Yaw, 0);
}

FStoredRecord Store(const FPawnStateCorrection& Record)
{
    FStoredRecord Stored;
    Stored.Record = Record;
    // Object table slots are kept beside the pointers because a stored record can outlive the
    // objects. Resolve checks the references in this same order.
    const UObject* References[4] = {Record.PawnGrabbed, Record.InteractionActor, Record.PawnCoop, Record.HackedActor};
    for (int32_t I = 0; I < 4; ++I)
        Stored.ReferenceSlots[I] = References[I] ? References[I]->GetIndex() : -1;
    return Stored;
}

// The record with every reference that is no longer the object it was taken
// from (or is on its way out) sent as nothing.
FPawnStateCorrection Resolve(const FStoredRecord& Stored)
{
    FPawnStateCorrection Record = Stored.Record;
    const auto Check = [&](auto*& Reference, int32_t Slot)
    {
        // The table lookup has to come before IsBeingDeleted: the pointer may no longer lead to an
        // object, and until the slot confirms it, it can only be compared, not followed.
        if (Reference && (Slot < 0 || GetObjectAt(Slot) != Reference || Reference->IsBeingDeleted()))
            Reference = nullptr;
    };
    Check(Record.PawnGrabbed, Stored.ReferenceSlots[0]);
    Check(Record.InteractionActor, Stored.ReferenceSlots[1]);
    Check(Record.PawnCoop, Stored.ReferenceSlots[2]);
    Check(Record.HackedActor, Stored.ReferenceSlots[3]);
    return Record;
}

// Brings Seen up to date with Now when they differ (a reference only while
// it is null or not on its way out); with a slot, the value goes into the
// record with its mask bit. Whether the record took it.
template <class T, class U>
bool Take(T Now, T& Seen, U* Slot, uint32_t Bit, FPawnStateCorrection& Out)
{
    if constexpr (std::is_pointer_v<T>)
    {
        // A reference on its way out leaves Seen as it was, so it is never recorded as known to
        // the viewer.
        if (Now == Seen || (Now && Now->IsBeingDeleted()))
            return false;
    }
    else if (Now == Seen)
        return false;
    // Seen moves on even without a slot. A released pawn is thus remembered as released, and
    // grabbing the same pawn again counts as a change.
    Seen = Now;
    if (!Slot)
        return false;
    *Slot = Now;
    Out.Flags |= Bit;
    return true;
}

bool IsZero(const FVector& V)
{
    return V.X == 0.0f && V.Y == 0.0f && V.Z == 0.0f;
}

// Whether the pawn's movement since the last record is no longer what the
// viewer predicts from it.
bool PredictionFails(const APawn* Pawn, const FChannelRecord& R, float Dt, float Priority)
{
    // Falling adds a downward acceleration of 1500 to the prediction: after 0.2 s the speed is 300
    // lower and the height 750 x 0.04 = 30 lower. Other physics modes are predicted in a straight
    // line.
    const bool bFalling = Pawn->msPhysics.Physics == PawnPhysics::Falling;
    FVector V0 = R.Velocity;
    if (bFalling)
        V0.Z -= 1500.0f * Dt;
    const FVector& Velocity = Pawn->msPhysics.Velocity;
    // Higher priority tightens both limits: W is 1 at priority 0 and 0.2 at priority 1. The
    // velocity may then be off by about 45 % or 20 % of the current speed, as the comparison is
    // between squares.
    const float W = 1.0f / (4.0f * Priority + 1.0f);
    const float Speed2 = Velocity.SizeSquared();
    if ((V0 - Velocity).SizeSquared() > 0.2f * W * Speed2)
        return true;
    FVector Predicted = R.Location + R.Velocity * Dt;
    if (bFalling)
        Predicted.Z -= 750.0f * Dt * Dt;
    // This limit is squared too: a moving pawn may be off by about 5.5 units at priority 0 and 2.4
    // at priority 1, a nearly still one by 1 unit.
    const float Tolerance = Speed2 > 1.0f ? 30.0f * W : 1.0f;
    return (Pawn->msPosition.Location - Predicted).SizeSquared() > Tolerance;
}

void SendPosition(APawn* Pawn, FChannelRecord& R, const FViewerContext& C, FUpdateSink& Sink)
{
    const FRotator View = ControllerView(Pawn);
    FPawnPositionUpdate Update;
    Update.Location = Pawn->msPosition.Location;
    // The rotation carries three angles that are not one orientation: the view pitch, the body yaw
    // and, in the roll field, the view yaw. The angle test in SendNetUpdates reads them back the
    // same way.
    Update.Rotation = FRotator(View.Pitch, Pawn->msPosition.Rotation.Yaw, View.Yaw);
    Update.Velocity = Pawn->msPhysics.Velocity;
    Update.AimPoint = Pawn->AimPoint;
    Update.Posture = Pawn->Posture;
    Update.Flags = (Pawn->PawnFlags & 0x2u) ? 1u : 0u;
    Sink.Position(Pawn, Update, C.Now);
    // What was sent becomes the base of the next prediction, so these must be the values in
    // Update.
    R.Location = Update.Location;
    R.Rotation = Update.Rotation;
    R.Velocity = Update.Velocity;
    R.LastPositionTime = C.Now;
    Pawn->MoveFlags &= ~MoveFlag_ForcePosition;
}

// The actions the pawn started this frame: those the server replayed from
// its owner's report, then its own; at most six.
int32_t StartedActions(const APawn* Pawn, int32_t (&Ids)[6])
{
    int32_t Count = 0;
    const auto Take = [&](const int32_t* List, int32_t Listed)
    {
        for (int32_t I = 0; I < std::clamp(Listed, 0, 6) && Count < 6; ++I)
            Ids[Count++] = List[I];
    };
    // The count is capped while still unsigned, so a huge value cannot turn negative in the cast.
    // With four replayed and three own actions, the last own one is dropped.
    Take(Pawn->ActionValues, int32_t(std::min<uint32_t>(Pawn->ActionCount, 6u)));
    Take(Pawn->AuthorityActions, Pawn->AuthorityActionCount);
    return Count;
}

// The state change record, with R brought up to date; whether a reference
// or vector changed.
bool BuildRecord(APawn* Pawn, FChannelRecord& R, FPawnStateCorrection& Out)
{
    // The results are joined with |= so that each Take runs. A short-circuiting || would leave the
    // later fields of R out of date.
    bool Changed = false;
    // A release of the held pawn reaches clients through the property
    // replication: only a new one goes into the record.
    Changed |= Take(Pawn->HeldPawn, R.PawnGrabbed, Pawn->HeldPawn ? &Out.PawnGrabbed : nullptr, Stcr_PawnGrabbed, Out);
    Changed |= Take(Pawn->StrikeTarget, R.StrikeTarget, &Out.InteractionActor, Stcr_StrikeTarget, Out);
    Changed |= Take(Pawn->HackedActor, R.HackedActor, &Out.HackedActor, Stcr_HackedActor, Out);
    Changed |= Take(Pawn->PawnCoop, R.PawnCoop, &Out.PawnCoop, Stcr_PawnCoop, Out);
    // The extra vector and the hit push share a slot: the push wins.
    Changed |= Take(Pawn->NetExtraVector, R.NetExtraVector, &Out.InteractionPoint, Stcr_NetExtraVector, Out);
    // This has to follow the extra vector to win the slot. When both changed, both mask bits are
    // set although the point is the push.
    Changed |= Take(Pawn->LastHitMomentum, R.LastHitMomentum, &Out.InteractionPoint, Stcr_HitMomentum, Out);
    Changed |= Take(Pawn->LeftHandIkLocation, R.LeftHandIk, &Out.LeftHandIk, Stcr_LeftHandIk, Out);
    Changed |= Take(Pawn->RightHandIkLocation, R.RightHandIk, &Out.RightHandIk, Stcr_RightHandIk, Out);
    // From here on the fields describe the moment of sending and do not count as a change; the
    // caller weighs the started actions itself.
    Out.ActionCount = StartedActions(Pawn, Out.ActionIds);
    Out.Location = Pawn->msPosition.Location;
    Out.GeometryElement = Pawn->iCurrentGE;
    Out.Sequence = R.Sequence;
    Out.PawnYaw = Pawn->msPosition.Rotation.Yaw;
    Out.GroundControl = Pawn->SlowMotion;
    if (Pawn->MoveFlags & MoveFlag_ActionAheadOfPhysics)
        Out.Flags |= Stcr_AheadOfPhysics;
    return Changed;
}

// A value of 0.5 gives 127.5 and so 127, values from 1 up give 255 and negative ones 0. NaN and
// infinity are turned into 0 first, since NaN would pass through the clamp and its cast to a byte
// is undefined.
uint8_t SlowMotionByte(float SlowMotion)
{
    // The integer part of SlowMotion x 255, kept inside the byte.
    const float Scaled = std::isfinite(SlowMotion) ? SlowMotion * 255.0f : 0.0f;
    return uint8_t(std::clamp(Scaled, 0.0f, 255.0f));
}

void SendRecord(APawn* Pawn, FChannelRecord& R, const FViewerContext& C, FUpdateSink& Sink, bool bVisible,
                FPawnStateCorrection& Record)
{
    if (C.bReliableReady)
    {
        // The reliable copy goes out before the bit is set. The bit marks the unreliable copy sent
        // beside it and tells SendNetUpdates that an echo is due.
        Sink.StateChange(Pawn, Record, true);
        Record.Flags |= Stcr_SentReliably;
        R.LastReliable = Store(Record);
        R.LastReliableTime = C.Now;
        if (bVisible)
            Sink.StateChange(Pawn, Record, false);
    }
    else
    {
        // The references are stored with their slots because the record waits for a later call,
        // when they are checked again.
        R.Pending = Store(Record);
        R.bPending = true;
    }
    // The number belongs to the record and not to a send: the unreliable copy and the echo repeat
    // it, and a waiting record has used one up as well.
    ++R.Sequence;
}
} // namespace

// Each id takes 9 bits (0 to 511), three to a word; the count takes bits 27 to 29 of A and the
// flag bit 30. Ids 1, 2, 3 with a count of 3 give A = 1 + 1024 + 786432 + 402653184. Bit 31 stays
// clear, so the words remain positive as signed integers. Six slots are read whatever Count says,
// so the array must be filled.
FActionWords PackActionWords(const int32_t (&Ids)[6], int32_t Count, bool bAheadOfPhysics)
{
    const auto Id = [&](int32_t I) { return uint32_t(Ids[I]) & 0x1FFu; };
    FActionWords Words;
    Words.A = Id(0) | Id(1) << 9 | Id(2) << 18 | (uint32_t(Count) & 7u) << 27 | (bAheadOfPhysics ? 1u << 30 : 0u);
    Words.B = Id(3) | Id(4) << 9 | Id(5) << 18;
    return Words;
}

namespace
{
// Each viewer's facing is asked for again by every pawn it may see: the
// directions of the facings met last are kept (the same vector each time).
FVector FacingDirection(const FRotator& Facing)
{
    // One facing per entry. Roll is not part of the key, as turning about the direction does not
    // change it.
    struct FEntry
    {
        int32_t Pitch = 0, Yaw = 0;
        FVector Direction;
        bool bValid = false;
    };
    // Each thread has its own table, so no lock is needed. Facings that share an entry replace
    // each other: pitch 2 with yaw 1 and pitch 2 with yaw 65 both land on entry 33. The full
    // angles are compared before an entry is used.
    thread_local FEntry Kept[64];
    FEntry& Entry = Kept[(uint32_t(Facing.Yaw) * 31u + uint32_t(Facing.Pitch)) & 63u];
    if (!Entry.bValid || Entry.Pitch != Facing.Pitch || Entry.Yaw != Facing.Yaw)
    {
        Entry.Pitch = Facing.Pitch;
        Entry.Yaw = Facing.Yaw;
        Entry.Direction = RotatorToDirection(Facing);
        Entry.bValid = true;
    }
    return Entry.Direction;
}
} // namespace

FViewPriority ViewPriorityFor(const APawn* Pawn, APlayerController* Viewer)
{
    FViewPriority Out;
    if (!Pawn || !Viewer || !Viewer->Pawn)
        return Out;
    // A player whose view target is not set looks through its own pawn.
    const AActor* Target = Viewer->ViewTarget ? Viewer->ViewTarget : Viewer->Pawn;
    if (Target->IsBeingDeleted())
        return Out;
    // The viewer's own view target ranks above the 1.0 a near pawn can reach, and it skips the
    // distance and angle tests.
    if (Target == Pawn)
    {
        Out.Priority = 1.2f;
        return Out;
    }
    // A target with the controller flag is looked through along the controller's rotation, which
    // can differ from the way its body faces.
    const FRotator& Facing =
        (Target->ActorFlags & AF_ControllerChild) ? Viewer->msPosition.Rotation : Target->msPosition.Rotation;
    const FVector Dir = FacingDirection(Facing);
    const FVector D = Pawn->msPosition.Location - Target->msPosition.Location;
    const float Distance = D.Length();
    const float Along = Dir | D;
    // Between 500 and 2500 units the priority falls evenly from 1 to 0: at 1500 it is 0.5.
    if (Distance > 500.0f)
        Out.Priority = Distance > 2500.0f ? 0.0f : 1.0f - (Distance - 500.0f) * 0.0005f;
    // Behind the viewer (or far off its view axis) the pawn is out of view,
    // even straight behind it.
    if (Along + 200.0f < 0.7f * Distance)
    {
        // The added 200 units keep close pawns in view: one straight to the side is dropped beyond
        // about 286 units, one straight behind beyond about 118. Far away the limit nears a cosine
        // of 0.7, roughly 45 degrees off the axis.
        Out.Priority = 0.0f;
        Out.bVisible = false;
    }
    // The names are looked up once: this runs for every pawn and viewer.
    static const FName SpyBinocular(u"SpyBinocular");
    static const FName MercBinocular(u"MercBinocular");
    if (Distance > 500.0f)
    {
        // Binoculars replace the distance falloff: within about 32 degrees of the axis a pawn has
        // full priority however far it is, outside that none. The distance test above also keeps
        // the division away from zero.
        const FName State = CurrentStateName(Viewer);
        if (State == SpyBinocular || State == MercBinocular)
            Out.Priority = Along / Distance > 0.85f ? 1.0f : 0.0f;
    }
    return Out;
}

void SendNetUpdates(APawn* Pawn, FChannelRecord& R, const FViewerContext& C, FUpdateSink& Sink)
{
    if (!Pawn || Pawn->IsBeingDeleted())
        return;
    // Spare capacity is held to 0..1, which keeps the send interval below from leaving its range.
    const float L = std::clamp(C.SpareCapacity, 0.0f, 1.0f);
    const FViewPriority View = ViewPriorityFor(Pawn, C.Viewer);
    const float F = View.Priority;

    // The echo of the last reliable record, once.
    if ((R.LastReliable.Record.Flags & Stcr_SentReliably) && C.Now - R.LastReliableTime >= EchoDelay)
    {
        // The references are checked again because the objects may have gone during the delay. The
        // bit is cleared even when the pawn is out of view, so an echo missed that way is not sent
        // later.
        if (View.bVisible)
            Sink.StateChange(Pawn, Resolve(R.LastReliable), false);
        R.LastReliable.Record.Flags &= ~Stcr_SentReliably;
    }

    // Priority and spare capacity shorten the interval. With full capacity on a fast network it is
    // 0.05 s at priority 1 and 0.19 s at priority 0; without spare capacity it is 0.3 s whatever
    // the priority.
    const float K = C.bFastNetwork ? 0.14f * F + 0.11f : 0.167f * F + 0.05f;
    const float Interval = 0.3f - K * L;
    // The floor of 0.095 s holds for the angle test alone; the prediction test uses the unfloored
    // interval.
    const float MinInterval = std::max(Interval, 0.095f);

    const uint8_t Physics = Pawn->msPhysics.Physics;
    const bool Changed = Pawn->LastPhysics != Physics || Pawn->LastPosture != Pawn->Posture ||
                         (Pawn->MoveFlags & MoveFlag_ForcePosition) || Pawn->AuthorityActionCount > 0 ||
                         Pawn->ActionCount > 0;
    // A pawn in root motion or follow physics gets no position updates while nothing in Changed
    // applies, not even after the longest interval.
    if (Changed || (Physics != PawnPhysics::RootMotion && Physics != PawnPhysics::Follow))
    {
        const float Dt = C.Now - R.LastPositionTime;
        // Each test below runs only while Force is unset, so the cheap reasons spare the
        // prediction and angle work. After 0.7 s a position goes out even if nothing moved.
        bool Force = Changed || Dt >= MaxPositionInterval || (Pawn->MoveFlags & MoveFlag_ForcePosition);
        // A pawn that stops is sent at once.
        if (!Force && !(R.Velocity == Pawn->msPhysics.Velocity) && IsZero(Pawn->msPhysics.Velocity))
            Force = true;
        // A failed prediction is not looked for before the interval is over, which bounds how
        // often a swerving pawn is sent.
        if (!Force && Dt >= Interval)
            Force = PredictionFails(Pawn, R, Dt, F);
        if (!Force && L > 0.5f && Dt > MinInterval)
        {
            const bool bHasTarget = C.Viewer && (C.Viewer->ViewTarget || C.Viewer->Pawn);
            // The allowed turn is 1800 units (about 10 degrees) at priority 0 and 100 (about half
            // a degree) at priority 1. At 1.2 it is -240, which even an unchanged angle exceeds,
            // so the view target itself is sent each time the test is reached.
            const int32_t Allowed = bHasTarget ? int32_t(1800.0f - 1700.0f * F) : 100;
            const FRotator View2 = ControllerView(Pawn);
            Force = AngleDistance(R.Rotation.Yaw, Pawn->msPosition.Rotation.Yaw) > Allowed ||
                    AngleDistance(R.Rotation.Pitch, View2.Pitch) > Allowed ||
                    AngleDistance(R.Rotation.Roll, View2.Yaw) > Allowed;
        }
        if (Force)
            SendPosition(Pawn, R, C, Sink);
    }

    // The times are compared exactly: this holds just for calls made at the level time that was
    // stored with the teleport.
    if (Pawn->TeleportTime == C.Now)
        Sink.Teleport(Pawn, Pawn->TeleportRotation, Pawn->TeleportLocation);

    // The waiting record goes out before a new one is built, so the reliable records leave in the
    // order of their sequence numbers.
    if (C.bReliableReady && R.bPending)
    {
        Sink.StateChange(Pawn, Resolve(R.Pending), true);
        R.bPending = false;
    }

    FPawnStateCorrection Record;
    // This runs before the early returns because it also brings R up to date.
    const bool Changed2 = BuildRecord(Pawn, R, Record);
    const bool bRunning = (Pawn->MoveFlags & MoveFlag_ActionRunning) != 0;
    // Without a running action or a change, a full record is not worth sending: started actions
    // travel in two packed words and the sequence number is not used up.
    if (!bRunning && !Changed2)
    {
        if (Record.ActionCount > 0)
            Sink.Actions(Pawn, PackActionWords(Record.ActionIds, Record.ActionCount,
                                               (Pawn->MoveFlags & MoveFlag_ActionAheadOfPhysics) != 0),
                         Pawn->iCurrentGE, SlowMotionByte(Pawn->SlowMotion));
        return;
    }
    // A running action alone sends nothing; it takes a change or a newly started action to send
    // the full record.
    if (bRunning && !Changed2 && Record.ActionCount == 0)
        return;
    SendRecord(Pawn, R, C, Sink, View.bVisible, Record);
}

namespace
{
// The viewer's script functions (remote functions to its client), their
// parameters in declaration order; a vector or rotator travels as its three
// components.
class FRemoteCall
{
public:
    FRemoteCall(APlayerController* Viewer, const char16_t* Name, APawn* Pawn) : Call(Viewer, FName(Name), 1)
    {
        Call.Add(FScriptEventValue(static_cast<UObject*>(Pawn)));
    }
    FRemoteCall& Object(UObject* Value)
    {
        Call.Add(FScriptEventValue(Value));
        return *this;
    }
    // Bytes such as the slow motion value widen to a 32-bit integer here, so they reach the call
    // as integers.
    FRemoteCall& Int(int32_t Value)
    {
        Call.Add(FScriptEventValue(Value));
        return *this;
    }
    FRemoteCall& Float(float Value)
    {
        Call.Add(FScriptEventValue(Value));
        return *this;
    }
    // The chained calls append X, Y and Z in that order.
    FRemoteCall& Vector(const FVector& V) { return Float(V.X).Float(V.Y).Float(V.Z); }
    FRemoteCall& Rotator(const FRotator& R) { return Int(R.Pitch).Int(R.Yaw).Int(R.Roll); }
    void Send() { Call.Call(); }

private:
    FScriptEventCall Call;
};

class FRemoteSink final : public FUpdateSink
{
public:
    explicit FRemoteSink(APlayerController* InViewer) : Viewer(InViewer) {}

    void Position(APawn* Pawn, const FPawnPositionUpdate& U, float TimeStamp) override
    {
        FRemoteCall(Viewer, u"SendPawnPosition", Pawn)
            .Vector(U.Location)
            .Rotator(U.Rotation)
            .Vector(U.Velocity)
            .Vector(U.AimPoint)
            .Int(U.Posture)
            .Int(int32_t(U.Flags))
            .Float(TimeStamp)
            .Send();
    }
    void Teleport(APawn* Pawn, const FRotator& Rotation, const FVector& Location) override
    {
        // The script function takes the location first, the reverse of this method's own
        // parameters.
        FRemoteCall(Viewer, u"TeleportPawnTo", Pawn).Vector(Location).Rotator(Rotation).Send();
    }
    void StateChange(APawn* Pawn, const FPawnStateCorrection& R, bool bReliable) override
    {
        // Both functions get the same parameter list, so one sequence of calls serves either.
        FRemoteCall Call(Viewer, bReliable ? u"ReliableSendSTCR" : u"UnReliableSendSTCR", Pawn);
        Call.Object(R.PawnGrabbed)
            .Object(R.InteractionActor)
            .Object(R.PawnCoop)
            .Object(R.HackedActor)
            .Vector(R.InteractionPoint)
            .Vector(R.LeftHandIk)
            .Vector(R.RightHandIk)
            .Vector(R.Location)
            .Int(R.ActionCount);
        // The six ids are sent even when ActionCount is lower, since the parameters after them
        // have fixed places.
        for (const int32_t Id : R.ActionIds)
            Call.Int(Id);
        Call.Int(R.GeometryElement)
            .Int(R.Sequence)
            .Int(R.PawnYaw)
            .Float(R.GroundControl)
            .Int(int32_t(R.Flags))
            .Send();
    }
    void Actions(APawn* Pawn, const FActionWords& W, int32_t Element, uint8_t SlowMotion) override
    {
        FRemoteCall(Viewer, u"UnReliableSendActions", Pawn)
            .Int(int32_t(W.A))
            .Int(int32_t(W.B))
            .Int(Element)
            .Int(SlowMotion)
            .Send();
    }

private:
    APlayerController* Viewer;
};

// Counts what goes to the viewer on its way there.
class FCountingSink final : public FUpdateSink
{
public:
    // Both references are borrowed, so the next sink and the counts must outlive this object.
    FCountingSink(FUpdateSink& InNext, FSentCounts& InCounts) : Next(InNext), Counts(InCounts) {}

    void Position(APawn* Pawn, const FPawnPositionUpdate& U, float TimeStamp) override
    {
        ++Counts.Positions;
        Next.Position(Pawn, U, TimeStamp);
    }
    void Teleport(APawn* Pawn, const FRotator& Rotation, const FVector& Location) override
    {
        // Teleports are passed on without being counted.
        Next.Teleport(Pawn, Rotation, Location);
    }
    void StateChange(APawn* Pawn, const FPawnStateCorrection& R, bool bReliable) override
    {
        // The echo and the copy beside a reliable record both count as unreliable.
        ++(bReliable ? Counts.Reliable : Counts.Unreliable);
        Next.StateChange(Pawn, R, bReliable);
    }
    void Actions(APawn* Pawn, const FActionWords& W, int32_t Element, uint8_t SlowMotion) override
    {
        ++Counts.Actions;
        Next.Actions(Pawn, W, Element, SlowMotion);
    }

private:
    FUpdateSink& Next;
    FSentCounts& Counts;
};

// The slots and the pawn show whether a record still belongs to the same objects, which an address
// alone cannot, as it may be used again.
struct FKeyedRecord
{
    int32_t ChannelSlot = -1;
    const APawn* Pawn = nullptr;
    int32_t PawnSlot = -1;
    FChannelRecord Record;
};

// Growing this map does not move its elements, so a record pointer handed out stays good until
// that entry is erased.
std::unordered_map<const UObject*, FKeyedRecord>& Records()
{
    static std::unordered_map<const UObject*, FKeyedRecord> Map;
    return Map;
}

// Drops the records of channels that are gone (a channel is freed when it
// closes; its address may come back for another).
void PruneRecords()
{
    auto& Map = Records();
    for (auto It = Map.begin(); It != Map.end();)
        It = GetObjectAt(It->second.ChannelSlot) != It->first ? Map.erase(It) : std::next(It);
}

} // namespace

FChannelRecord* ChannelRecordOf(UObject* Channel, APawn* Pawn)
{
    if (!Channel || !Pawn)
        return nullptr;
    auto& Map = Records();
    // Pruning comes before the lookup, so it cannot erase the entry about to be returned. It can
    // end the life of record pointers from earlier calls.
    if (Map.size() > 4096)
        PruneRecords();
    FKeyedRecord& Keyed = Map[Channel];
    const int32_t ChannelSlot = Channel->GetIndex();
    const int32_t PawnSlot = Pawn->GetIndex();
    // A reused channel or pawn address fails one of these tests and starts from an empty record,
    // so the viewer is not compared with values another pawn had sent. The counts start over too.
    if (Keyed.ChannelSlot != ChannelSlot || Keyed.Pawn != Pawn || Keyed.PawnSlot != PawnSlot)
    {
        Keyed.Record = FChannelRecord();
        Keyed.ChannelSlot = ChannelSlot;
        Keyed.Pawn = Pawn;
        Keyed.PawnSlot = PawnSlot;
    }
    return &Keyed.Record;
}

void ResetChannelRecords()
{
    Records().clear();
}

void UpdateForViewer(APawn* Pawn, const FPawnViewerChannel& Channel)
{
    auto* Viewer = Cast<APlayerController>(Channel.Viewer);
    FChannelRecord* Recent = ChannelRecordOf(Channel.Channel, Pawn);
    // A null pawn yields no record, so this return also guards the uses of Pawn below.
    if (!Viewer || !Recent)
        return;
    FViewerContext Context;
    Context.Viewer = Viewer;
    Context.Now = Pawn->LevelTimeSeconds();
    Context.SpareCapacity = Channel.SpareCapacity;
    Context.bFastNetwork = Channel.bFastNetwork;
    Context.bReliableReady = Channel.bReliableReady;
    // Set anew each time, because a viewer can change pawns while its channel stays open.
    Recent->Sent.bOwnPlayer = Viewer->Pawn == Pawn;
    FRemoteSink Remote(Viewer);
    // The sinks last for this one call, while the counts they raise stay in the channel's record.
    FCountingSink Sink(Remote, Recent->Sent);
    SendNetUpdates(Pawn, *Recent, Context, Sink);
}

bool DescribeSentRecords(const APawn* Pawn, FString& Out)
{
    if (!Pawn)
        return false;
    FSentCounts Sum;
    bool bAny = false;
    // Closed channels count too: what they sent went out.
    for (const auto& [Channel, Keyed] : Records())
    {
        const FSentCounts& Sent = Keyed.Record.Sent;
        // The slot is compared as well, so counts of an earlier pawn at the same address are left
        // out. Updates to the pawn's own player are not summed.
        if (Keyed.Pawn != Pawn || Keyed.PawnSlot != Pawn->GetIndex() || Sent.bOwnPlayer)
            continue;
        bAny = true;
        Sum.Positions += Sent.Positions;
        Sum.Reliable += Sent.Reliable;
        Sum.Unreliable += Sent.Unreliable;
        Sum.Actions += Sent.Actions;
    }
    // Out is left untouched when no record matched; a match with zero counts still gives a line.
    if (bAny)
        Out = FString::FromFormat(u"sent positions %i reliable %i unreliable %i actions %i", Sum.Positions,
                                  Sum.Reliable, Sum.Unreliable, Sum.Actions);
    return bAny;
}
} // namespace PawnNet
