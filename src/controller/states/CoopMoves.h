#pragma once
// Co-op moves between two players of one side: the server's check of a
// request (slide, hoist, the ledge catch), its answer and the requester's
// handling of a refusal, the release that frees a mate when the other side
// of the move ends, and the bodies of the paired states (cords, rappels,
// slides, hoists, the ledge catch).

#include "core/math/Vector.h"

#include <cstdint>

class AController;
class APawn;
struct FNativeFunctionRow;
struct FStateBodyRow;

namespace CoopMoves
{
// The pawn's second flag word (ActorFlags2): a pawn with the blocked bit may
// not start a co-op move; the refused bit marks the last request refused.
inline constexpr uint32_t CoopBlockedBit = 1u << 5;
inline constexpr uint32_t CoopRefusedBit = 1u << 9;

// Move types of a request.
inline constexpr int32_t TypeSlideFirst = 1, TypeSlideLast = 2;
inline constexpr int32_t TypeHoistFirst = 3, TypeHoistLast = 6;
inline constexpr int32_t TypeCatchFirst = 9, TypeCatchLast = 10;

// The walk-to a hoist asks for: this far out from the partner and this far
// below it.
inline constexpr float HoistWalkOut = 96.0f;
inline constexpr float HoistWalkDown = 306.17f;

struct FCoopRequest
{
    APawn* Partner = nullptr;
    int32_t Type = 0;
    int32_t Element = -1;
    FVector Location; // the client's own search result; the server does not read it
    float Yaw = 0.0f;
    bool bWalkTo = false; // answer with a walk-to spot instead of starting at once
};

// The server's check of a request from R's client; every outcome is
// answered on R (a start also puts the partner into its state).
void AskServerToStartCoopMove(AController* R, const FCoopRequest& Request);
// Sends the request to the server: the script's server function when the
// class has one, else (on the server itself) the check at once.
void SendCoopRequest(AController* C, const FCoopRequest& Request);
// Raises the answer on R: the script's client function when there is one,
// else the native handling of R's current state.
void RaiseCoopAnswer(AController* R, bool bAccepted, APawn* Partner, const FVector& Location, float Yaw);
// The handling of an answer by the controller's current state.
void HandleCoopAnswer(AController* C, bool bAccepted, APawn* Partner, const FVector& Location, float Yaw);
// The refusal: the granted bit cleared, the refused bit set, the mates unlinked.
void RefuseCoopMove(AController* C);
// Frees the mate of a move that ends on this side (death, destruction,
// strikes and bumps, a drop tech): by the two controllers' states.
void ReleaseCoopMate(AController* C);

// The mate's reaction when the other side of the move stopped: the script
// event, else the native body of the mate's state.
void MateStopped(AController* M);

// All natives of the co-op moves; the request and answer natives alone.
const FNativeFunctionRow* GetNativeRows(int32_t& Count);
const FNativeFunctionRow* GetRequestNativeRows(int32_t& Count);
const FStateBodyRow* GetStateRows(int32_t& Count);
} // namespace CoopMoves
