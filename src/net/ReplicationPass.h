#pragma once
// The server's replication pass over its client connections (see
// ReplicationPass.cpp) and the relevance test it asks of each actor.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class ULevel;
class UNetConnection;
class UNetDriver;
class UActorChannel;

// Network flags the pass reads (AActor::msNetwork.NetFlags).
inline constexpr uint32_t NF_OwnerRelevantOnly = 0x20;
inline constexpr uint32_t NF_SkipIdleChannel = 0x40;

// Pawn flag bits (APawn::PawnFlags): the action flag of the frame's actions
// (the end of the pass clears it), and the controller-input bit a client
// reports with its moves and the server relays with the pawn's positions.
inline constexpr uint32_t PawnFlag_FrameAction = 0x1;
inline constexpr uint32_t PawnFlag_ControllerInput = 0x2;

void TickNetServer(ULevel* Level, UNetDriver* Driver);
// The end of the pass: every pawn's frame actions (count and flag) are
// cleared, and its controller keeps a copy of its ControlledByServer bit for
// the next pass (AController::CopyServerControl).
void EndPawnFrames(ULevel* Level);
// The actors updated for the connection this tick.
int32_t ServerTickClient(ULevel* Level, UNetConnection* Connection);
// A class's own relevance rule, installed by the gameplay work: 1 relevant,
// 0 not, -1 when the actor's class has none (the common rule then decides).
using FActorRelevancyRule = int32_t (*)(AActor* Actor, AActor* RealViewer, AActor* Viewer, const FVector& ViewLocation);
extern FActorRelevancyRule GActorRelevancyRule;
// Pawns keep their answer for the level time and the pair of viewers.
bool IsActorNetRelevantFor(AActor* Actor, AActor* RealViewer, AActor* Viewer, const FVector& ViewLocation);
// Lets each pawn carried on a relevant channel of the connection refresh its
// state for the viewer (the pawn of the connection's player). Without a
// viewer pawn, and for the viewer's own pawn, only a pawn whose controller
// the server decided for at the end of the last pass does (with the viewer
// as it is): the player's client then follows the server's moves and
// actions of its own pawn.
void ServerTickPawnsForConnection(ULevel* Level, UNetConnection* Connection);
// A new actor channel for the actor on the connection (null when none can be made).
UActorChannel* OpenActorChannel(UNetConnection* Connection, AActor* Actor);
