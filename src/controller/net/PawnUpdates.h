#pragma once
// The server's updates of a remote player's pawn to every other player's
// client, besides its positions: the actions the pawn started this frame,
// and a state correction whenever what the other clients hold of it went
// stale (the pawn it holds, its co-op partner, the actor it hacks, its strike
// target, the hit push, a hand position, or its physics mode). Each viewer
// keeps what it was last sent and its own sequence of corrections.
//
// This is the least the player controllers need of the pawn's network
// update; the pawn's own replication (its relevance and send rates per
// channel) takes these records over when it exists.

#include "controller/net/PawnCorrections.h"

#include <cstdint>

class APawn;
class APlayerController;

namespace ControllerNet
{
// What one viewer was last told of one pawn.
struct FPawnViewRecord
{
    APawn* PawnGrabbed = nullptr;
    AActor* StrikeTarget = nullptr;
    APawn* PawnCoop = nullptr;
    AActor* HackedActor = nullptr;
    FVector HitMomentum;
    FVector LeftHandIk;
    FVector RightHandIk;
    uint8_t Physics = 0;
    // The last sequence number sent (the first record goes out as 1).
    int32_t Sequence = 0;
};

enum class EPawnUpdate : uint8_t
{
    None,
    Actions,    // only actions started: the packed action words
    Correction, // a state correction (carrying the actions as well)
};

// Compares the pawn with what the viewer was told, brings Seen up to date
// and fills Out; the actions are those the pawn started this frame (the ones
// replayed from its owner's report, then the server's own), at most six.
EPawnUpdate BuildPawnUpdate(APawn* Pawn, FPawnViewRecord& Seen, FPawnStateCorrection& Out);

// Sends Viewer's client what it needs of Pawn this frame (corrections go
// reliably, action updates too: nothing else would repair a lost one).
EPawnUpdate SendPawnUpdatesTo(APlayerController* Viewer, APawn* Pawn);
// The same for every other remote player of the owner's level.
void SendPawnUpdates(APlayerController* Owner);

// What a viewer was told of a pawn (a fresh record for a new pawn or viewer).
FPawnViewRecord& PawnViewRecordOf(APlayerController* Viewer, APawn* Pawn);
void ResetPawnViewRecords();
} // namespace ControllerNet
