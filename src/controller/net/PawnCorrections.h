#pragma once
// What the server tells the other clients about a pawn besides its moves:
// the actions the pawn started (two packed words) and state corrections
// (interaction targets, hand positions, actions, traversal element and the
// place to snap to), each with a sequence number. Both run on the receiving
// client as natives of its player controller; a reliable update for a pawn
// that has not received its first replication yet waits in the level's
// deferred calls and runs when the pawn is complete.
//
// The pawn fields that only these updates keep (the last sequence, the
// simulated pawn's targets, the interaction point, the state kept at the
// moment the pawn left relevance) live in a side record per pawn.

#include "controller/core/StateMachine.h"
#include "controller/net/PositionRecordLog.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;
class APlayerController;
class UObject;

namespace ControllerNet
{
inline constexpr const char16_t* ReliableSendActions = u"ReliableSendActions";
inline constexpr const char16_t* UnReliableSendActions = u"UnReliableSendActions";
inline constexpr const char16_t* ReliableSendSTCR = u"ReliableSendSTCR";
inline constexpr const char16_t* UnReliableSendSTCR = u"UnReliableSendSTCR";
inline constexpr const char16_t* SendPawnPosition = u"SendPawnPosition";
inline constexpr const char16_t* SendPawnPositionWithBase = u"SendPawnPositionWithBase";

// Where another player's pawn is on the server, relayed to the other clients.
struct FPawnPositionUpdate
{
    FVector Location; // relative to the base in the variant with base
    FRotator Rotation;
    FVector Velocity;
    FVector AimPoint;
    uint8_t Posture = 0;
    uint32_t Flags = 0;
};

// The state correction record, field by field as it travels (after the pawn).
struct FPawnStateCorrection
{
    APawn* PawnGrabbed = nullptr;       // StcrFlags bit 0
    AActor* InteractionActor = nullptr; // bit 1
    APawn* PawnCoop = nullptr;          // bit 2
    AActor* HackedActor = nullptr;      // bit 3
    FVector InteractionPoint;           // bit 4 (bit 7: into the copy)
    FVector LeftHandIk;                 // bit 5
    FVector RightHandIk;                // bit 6
    FVector Location;                   // the snap on a change of physics mode
    int32_t ActionCount = 0;            // signed as it travels; at most six are run
    int32_t ActionIds[6] = {};
    int32_t GeometryElement = -1;
    int32_t Sequence = 0;
    int32_t PawnYaw = 0;
    float GroundControl = 1.0f;
    uint32_t Flags = 0; // bits 0-7 as above; bit 9: the pawn's action-sync flag
};

// The per-pawn fields of these updates.
struct FPawnNetState
{
    int32_t LastStcrSequence = 0;
    AActor* InteractionActor = nullptr;
    FVector InteractionPointLocation;
    FVector InteractionPointLocationCopy;
    FVector NetTargetLocation;
    FRotator NetTargetRotation;
    FVector NetCorrectionOffset;
    float NetActionTime = 0.0f;
    uint8_t PawnStateAtIrrelevance = 0;
    int32_t ElementAtIrrelevance = -1;
    float IrrelevanceTime = 0.0f;
    APawn* PawnGrabbedAtIrrelevance = nullptr;
    int32_t LastAction = 0;
    // The simulated pawn's last position update.
    FVector NetTargetVelocity;
    AActor* NetBase = nullptr;
    float NetLastTimeStamp = 0.0f;
    float NetUpdateTime = 0.0f;
    // On the server: the time stamp of the owner's report last relayed.
    float RelayedMoveTimeStamp = 0.0f;
    // On a client: the position records taken, and the state change
    // records that arrived (reliable ones and their unreliable copies).
    FPositionRecordLog PositionRecords;
    int32_t CorrectionsReceived = 0;
};

// The side record of a pawn (a fresh one for a pawn seen for the first time
// or for a new pawn at a freed address).
FPawnNetState& PawnNetStateOf(APawn* Pawn);
// The side record of a pawn when it has one (none made).
const FPawnNetState* FindPawnNetState(APawn* Pawn);
// Forgets every side record (tests; a level's end).
void ResetPawnNetStates();

// What a client does with a received update; true when it was applied now.
// A reliable one for a pawn still waiting for its first replication is
// deferred (through Controller's function of that name) and answers false.
bool ReceivePawnActions(APlayerController* Controller, APawn* Pawn, uint32_t WordA, uint32_t WordB,
                        int32_t GeometryElement, uint8_t GroundControlByte, bool bReliable);
bool ReceiveStateCorrection(APlayerController* Controller, APawn* Pawn, const FPawnStateCorrection& Record,
                            bool bReliable);

// A client's handling of a pawn's position (Base: the variant with base,
// which a missing base refuses); true when taken.
bool ReceivePawnPosition(APawn* Pawn, const FPawnPositionUpdate& Update, float TimeStamp, bool bWithBase,
                         AActor* Base);
// The client's own pawn, whose positions the server sends only while it
// decides for the player: the pawn goes to the taken position at once
// (moved, or placed when the way is blocked) with its yaw and velocity; its
// own movement goes on from there (it does not smooth toward the targets as
// another player's copy does).
void TakeServerPosition(APawn* Pawn, const FPawnPositionUpdate& Update);

// Another player's controller on the server, whose client shows the
// owner's pawn as a simulated copy.
bool IsRemoteViewer(APlayerController* Other, const APlayerController* Owner);

// The server's senders: the update goes to Receiver's client (the actions
// the pawn's list holds, or the words given).
void SendPawnActions(APlayerController* Receiver, APawn* Pawn, bool bReliable);
void SendPawnActionWords(APlayerController* Receiver, APawn* Pawn, const FPackedPawnActions& Words, bool bReliable);
void SendStateCorrection(APlayerController* Receiver, APawn* Pawn, const FPawnStateCorrection& Record,
                         bool bReliable);

void execReliableSendActions(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execUnReliableSendActions(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execReliableSendSTCR(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execUnReliableSendSTCR(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execSendPawnPosition(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execSendPawnPositionWithBase(UObject* Object, void* Params, void* Result, uint32_t* Bits);
} // namespace ControllerNet
