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

// Pawn flag bits the end of the pass writes (APawn::PawnFlags): the action
// flag of the frame's actions, and the copy of bit 0 of its controller's
// "InputFlags".
inline constexpr uint32_t PawnFlag_FrameAction = 0x1;
inline constexpr uint32_t PawnFlag_ControllerInput = 0x2;

void TickNetServer(ULevel* Level, UNetDriver* Driver);
// The end of the pass: every pawn's frame actions (count and flag) are
// cleared, and a pawn with a controller of this machine (not a remote
// player's, whose client reports the bit) takes bit 0 of the controller's
// "InputFlags" as its PawnFlag_ControllerInput.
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
// sets bit 1 of its "InputFlags" does (with the viewer as it is).
void ServerTickPawnsForConnection(ULevel* Level, UNetConnection* Connection);
// A new actor channel for the actor on the connection (null when none can be made).
UActorChannel* OpenActorChannel(UNetConnection* Connection, AActor* Actor);
