#pragma once
// Action replication from the owning client to the server: the client tells
// the server which actions its pawn just started, with its place; the server
// replays them on its pawn and, when they changed the pawn's physics mode,
// moves its pawn to the client's place (so a landing or a jump decided on
// the client happens where the client had it).

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AController;
class APlayerController;
class UObject;

namespace ControllerNet
{
// ControllerFlags bit: the actions just replayed may move the pawn to the
// client's place (an action handler may clear it to refuse the move).
inline constexpr uint32_t CF_ActionSyncPending = 1u << 9;
// PawnFlags bit the action reports carry.
inline constexpr uint32_t PawnFlag_ActionSync = 1u << 22;
// A pawn in root motion this far from the client's place is not moved.
inline constexpr float ActionSnapReachSquared = 22500.0f;
inline constexpr float ActionSnapReachZ = 150.0f;

struct FActionReport
{
    FVector Location; // relative to Base when Base is set
    FVector Velocity;
    int32_t Ids[6] = {};
    float TimeStamp = 0.0f;
    int32_t PawnYaw = 0;
    int32_t Count = 0; // as received; the replay takes at most six
    uint8_t GroundControlByte = 0;
    uint32_t Flags = 0;
    AActor* Base = nullptr;
};

// The server's replay of a client's actions; false when the report was
// refused (non-finite values).
bool ReceiveClientActions(APlayerController* Controller, const FActionReport& Report);

// The element a client's pawn took (its grab, decided on the client) on the
// server's copy: the replayed grab action then works on the same element.
// An index the level does not hold is refused (false); the same element
// again changes nothing, so a local call after the pawn's own change keeps
// the previous element.
bool ReceiveRequestedElement(AController* Controller, int32_t Element);

void execSendGEToServer(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execReplicateActionsToServer(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execReplicateActionsToServerWithBase(UObject* Object, void* Params, void* Result, uint32_t* Bits);
} // namespace ControllerNet
