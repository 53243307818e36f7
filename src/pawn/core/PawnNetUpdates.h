#pragma once
// The server's per-viewer updates of a pawn beside its property replication:
// position records at a rate chosen by the pawn's distance from the viewer's
// view target and whether the viewer looks at it, teleports, state change
// records (reliable, with an unreliable echo while the pawn is in view) and
// packed action words. Each channel that carries the pawn to a viewer keeps
// its own record of what it last sent; nothing is written to the class
// defaults.

#include "controller/net/PawnCorrections.h"
#include "core/String.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;
class APlayerController;
class UObject;
struct FPawnViewerChannel;

namespace PawnNet
{
// The two packed action words (three 9-bit ids each; the count and the
// ahead-of-physics flag in the first). Every id is masked to its nine bits.
struct FActionWords
{
    uint32_t A = 0;
    uint32_t B = 0;
};
FActionWords PackActionWords(const int32_t (&Ids)[6], int32_t Count, bool bAheadOfPhysics);

// A state change record kept for a later send: the references are held with
// the object slots they were taken from, so that one destroyed meanwhile
// goes out as nothing.
struct FStoredRecord
{
    ControllerNet::FPawnStateCorrection Record;
    int32_t ReferenceSlots[4] = {-1, -1, -1, -1};
};

// How many records of each kind a channel sent of its pawn (the server's
// "PAWNNET" listing reads them: what the server chose to send, before the
// transport thins the unreliable ones).
struct FSentCounts
{
    int32_t Positions = 0;
    int32_t Reliable = 0;   // state change records
    int32_t Unreliable = 0; // their unreliable copies and echoes
    int32_t Actions = 0;    // packed action words
    bool bOwnPlayer = false; // the viewer controls the pawn
};

// What one channel last sent of its pawn.
struct FChannelRecord
{
    // The last position record: the rotation holds (controller pitch, pawn
    // yaw, controller yaw).
    FVector Location;
    FRotator Rotation;
    FVector Velocity;
    float LastPositionTime = 0.0f;
    int32_t Sequence = 0;
    // The references and vectors the viewer was last told of.
    APawn* PawnGrabbed = nullptr;
    APawn* StrikeTarget = nullptr;
    APawn* PawnCoop = nullptr;
    AActor* HackedActor = nullptr;
    FVector NetExtraVector;
    FVector LastHitMomentum;
    FVector LeftHandIk;
    FVector RightHandIk;
    // A record that waits for the channel to allow reliable sends.
    FStoredRecord Pending;
    bool bPending = false;
    // The last reliable record and when it went; echoed once unreliably.
    FStoredRecord LastReliable;
    float LastReliableTime = 0.0f;
    FSentCounts Sent;
};

// How one update of one channel sees its connection.
struct FViewerContext
{
    APlayerController* Viewer = nullptr;
    float Now = 0.0f;
    float SpareCapacity = 1.0f; // 0 (saturated) to 1 (idle)
    bool bFastNetwork = true;   // the network speed setting is above 10000
    bool bReliableReady = true; // the channel may queue a reliable send
};

// Where the updates go (the viewer's script functions in a game; tests
// record them).
class FUpdateSink
{
public:
    virtual void Position(APawn* Pawn, const ControllerNet::FPawnPositionUpdate& Update, float TimeStamp) = 0;
    virtual void Teleport(APawn* Pawn, const FRotator& Rotation, const FVector& Location) = 0;
    virtual void StateChange(APawn* Pawn, const ControllerNet::FPawnStateCorrection& Record, bool bReliable) = 0;
    virtual void Actions(APawn* Pawn, const FActionWords& Words, int32_t Element, uint8_t SlowMotionByte) = 0;

protected:
    ~FUpdateSink() = default;
};

// The priority of the pawn for the viewer (1.2 for its own view target, 0
// out of view or beyond 2500 units) and whether it is in view.
struct FViewPriority
{
    float Priority = 1.0f;
    bool bVisible = true;
};
FViewPriority ViewPriorityFor(const APawn* Pawn, APlayerController* Viewer);

// One update of one channel (what the net code calls for each pawn and
// each viewer with a pawn of its own).
void SendNetUpdates(APawn* Pawn, FChannelRecord& Recent, const FViewerContext& Context, FUpdateSink& Sink);

// The engine's entry: the channel that carries Pawn to a connection.
void UpdateForViewer(APawn* Pawn, const FPawnViewerChannel& Channel);

// The record of a channel (fresh for a channel seen the first time or for
// another channel or pawn at a freed address); null for a non-channel.
FChannelRecord* ChannelRecordOf(UObject* Channel, APawn* Pawn);
void ResetChannelRecords();

// The records sent of Pawn to the viewers of the other players, summed over
// their channels ("sent positions N reliable N unreliable N actions N");
// false when no such channel carried it.
bool DescribeSentRecords(const APawn* Pawn, FString& Out);
} // namespace PawnNet
