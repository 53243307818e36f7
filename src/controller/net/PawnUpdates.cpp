/*
 * Works out, for each viewer on the server, what changed on a pawn since that viewer was last
 * told, and sends it. SendPawnUpdates walks the level's controllers and hands each remote viewer
 * to SendPawnUpdatesTo, which fetches the record kept for that pawn and viewer, has
 * BuildPawnUpdate compare and update it, then sends a correction, packed action words or nothing.
 * The records persist between calls, so a built update must be sent: the next comparison no longer
 * sees those changes.
 */
#include "controller/net/PawnUpdates.h"

#include "controller/net/RemoteFunctions.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/level/Level.h"

#include <algorithm>
#include <map>
#include <utility>

namespace ControllerNet
{
namespace
{
struct FKeyedViewRecord
{
    // Object indices of the pair the record was made for; they expose a new object at a reused
    // address, which the pointer key alone would match.
    int32_t PawnIndex = -1;
    int32_t ViewerIndex = -1;
    FPawnViewRecord Record;
};

std::map<std::pair<const APawn*, const APlayerController*>, FKeyedViewRecord>& ViewRecords()
{
    static std::map<std::pair<const APawn*, const APlayerController*>, FKeyedViewRecord> Map;
    return Map;
}

// A reference the viewer has not seen: a new value is only sent while it
// is not on its way out (a dying actor would arrive as nothing).
template <class T>
bool TakeReference(T* Now, T*& Seen)
{
    // A dying new value leaves Seen untouched, so the difference is tested again on the next call.
    // A change to null passes and is reported.
    if (Now == Seen || (Now && Now->IsBeingDeleted()))
        return false;
    Seen = Now;
    return true;
}

bool TakeVector(const FVector& Now, FVector& Seen)
{
    if (Now == Seen)
        return false;
    Seen = Now;
    return true;
}

// The actions the pawn started this frame: those replayed from its owner's
// report, then those the server queued itself; at most six, known ids only.
int32_t StartedActions(const APawn* Pawn, int32_t (&Ids)[6])
{
    int32_t Count = 0;
    const auto Take = [&](const int32_t* List, int32_t Listed)
    {
        // A negative count is clamped to zero, and an unknown id is skipped without using up a
        // slot.
        for (int32_t I = 0; I < std::clamp(Listed, 0, PawnActionListSize) && Count < PawnActionListSize; ++I)
            if (List[I] >= 0 && List[I] < PawnActionCount)
                Ids[Count++] = List[I];
    };
    // The minimum is taken while the count is still unsigned; a huge value cast first could turn
    // negative and drop the whole list.
    Take(Pawn->ActionValues, int32_t(std::min<uint32_t>(Pawn->ActionCount, 6u)));
    Take(Pawn->AuthorityActions, Pawn->AuthorityActionCount);
    return Count;
}

FPackedPawnActions PackIds(const APawn* Pawn, const int32_t* Ids, int32_t Count)
{
    FPackedPawnActions Words;
    const auto Id = [&](int32_t I) { return I < Count ? uint32_t(Ids[I]) & 0x1FFu : 0u; };
    // Nine bits per id, the count from bit 27 and the pawn's flag bit 22 at bit 30. Ids 5 and 300
    // give 5 + (300 << 9) + (2 << 27) = 268589061 with that flag clear, and B is 0. Empty slots
    // also hold 0, so only the count tells them from action 0.
    Words.A = Id(0) | Id(1) << 9 | Id(2) << 18 | (uint32_t(Count) & 7u) << 27 |
              ((Pawn->PawnFlags >> 22) & 1u) << 30;
    Words.B = Id(3) | Id(4) << 9 | Id(5) << 18;
    return Words;
}
} // namespace

EPawnUpdate BuildPawnUpdate(APawn* Pawn, FPawnViewRecord& Seen, FPawnStateCorrection& Out)
{
    Out = FPawnStateCorrection();
    if (!Pawn || Pawn->IsBeingDeleted())
        return EPawnUpdate::None;
    uint32_t Flags = 0;
    // The held pawn is sent when it changes either way: a release left
    // unsent would keep the other clients' copies holding it.
    if (TakeReference(Pawn->HeldPawn, Seen.PawnGrabbed))
        Flags |= 1u << 0;
    if (TakeReference<AActor>(Pawn->StrikeTarget, Seen.StrikeTarget))
        Flags |= 1u << 1;
    if (TakeReference(Pawn->PawnCoop, Seen.PawnCoop))
        Flags |= 1u << 2;
    if (TakeReference(Pawn->HackedActor, Seen.HackedActor))
        Flags |= 1u << 3;
    if (TakeVector(Pawn->LastHitMomentum, Seen.HitMomentum))
        Flags |= 1u << 4;
    if (TakeVector(Pawn->LeftHandIkLocation, Seen.LeftHandIk))
        Flags |= 1u << 5;
    if (TakeVector(Pawn->RightHandIkLocation, Seen.RightHandIk))
        Flags |= 1u << 6;
    // The physics mode has no bit of its own in Flags, so a change of mode alone still makes a
    // correction, with bits 0 to 6 clear.
    const bool bPhysicsChanged = Seen.Physics != Pawn->msPhysics.Physics;
    Seen.Physics = Pawn->msPhysics.Physics;

    Out.ActionCount = StartedActions(Pawn, Out.ActionIds);
    if (!Flags && !bPhysicsChanged)
        return Out.ActionCount > 0 ? EPawnUpdate::Actions : EPawnUpdate::None;

    // Every field is filled from the pawn, changed or not; bits 0 to 6 mark the ones that were
    // stale.
    Out.PawnGrabbed = Pawn->HeldPawn;
    Out.InteractionActor = Pawn->StrikeTarget;
    Out.PawnCoop = Pawn->PawnCoop;
    Out.HackedActor = Pawn->HackedActor;
    Out.InteractionPoint = Pawn->LastHitMomentum;
    Out.LeftHandIk = Pawn->LeftHandIkLocation;
    Out.RightHandIk = Pawn->RightHandIkLocation;
    Out.Location = Pawn->msPosition.Location;
    Out.GeometryElement = Pawn->iCurrentGE;
    // Only corrections advance the number; an update of actions alone returns earlier and leaves
    // no gap.
    Out.Sequence = ++Seen.Sequence;
    Out.PawnYaw = Pawn->msPosition.Rotation.Yaw;
    Out.GroundControl = Pawn->GroundControl;
    Out.Flags = Flags | ((Pawn->PawnFlags >> 22) & 1u) << 9;
    return EPawnUpdate::Correction;
}

EPawnUpdate SendPawnUpdatesTo(APlayerController* Viewer, APawn* Pawn)
{
    if (!Viewer || !Pawn)
        return EPawnUpdate::None;
    FPawnStateCorrection Record;
    const EPawnUpdate Update = BuildPawnUpdate(Pawn, PawnViewRecordOf(Viewer, Pawn), Record);
    if (Update == EPawnUpdate::Correction)
        SendStateCorrection(Viewer, Pawn, Record, true);
    else if (Update == EPawnUpdate::Actions)
        SendPawnActionWords(Viewer, Pawn, PackIds(Pawn, Record.ActionIds, Record.ActionCount), true);
    return Update;
}

void SendPawnUpdates(APlayerController* Owner)
{
    APawn* Pawn = Owner ? Owner->Pawn : nullptr;
    ULevel* Level = Pawn ? Pawn->OwningLevel : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    // Info is only set when the pawn and its level exist, so the pawn can be dereferenced here.
    if (!Info || Pawn->IsBeingDeleted())
        return;
    for (AController* C = Info->ControllerList; C; C = C->NextController)
    {
        auto* Other = Cast<APlayerController>(C);
        if (IsRemoteViewer(Other, Owner))
            SendPawnUpdatesTo(Other, Pawn);
    }
}

FPawnViewRecord& PawnViewRecordOf(APlayerController* Viewer, APawn* Pawn)
{
    FKeyedViewRecord& Keyed = ViewRecords()[{Pawn, Viewer}];
    const int32_t PawnIndex = Pawn ? Pawn->GetIndex() : -1;
    const int32_t ViewerIndex = Viewer ? Viewer->GetIndex() : -1;
    // A mismatch starts over with an empty record, so the sequence begins again at 1. A newly made
    // entry has -1 for both indices and takes this path too.
    if (Keyed.PawnIndex != PawnIndex || Keyed.ViewerIndex != ViewerIndex)
    {
        Keyed.Record = FPawnViewRecord();
        Keyed.PawnIndex = PawnIndex;
        Keyed.ViewerIndex = ViewerIndex;
    }
    return Keyed.Record;
}

void ResetPawnViewRecords()
{
    ViewRecords().clear();
}
} // namespace ControllerNet
