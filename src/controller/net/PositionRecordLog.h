#pragma once
// What a client received of another player's pawn's position records: how
// many, and the server's time stamps of the latest ones. The stamps show the
// rate the server chose for this viewer (it sends more often for a near pawn
// in view than for a far one or one out of view), whatever the loss and the
// client's own frame rate.

#include "core/String.h"

#include <cstdint>

class AActor;
class APawn;

namespace ControllerNet
{
struct FPositionRecordLog
{
    static constexpr int32_t Kept = 32;

    // A record stamped ServerTime was taken (stamps only grow: the receiver
    // refuses an older one).
    void Add(float ServerTime);

    struct FSummary
    {
        int32_t Count = 0;         // stamps within the window
        float MeanInterval = 0.0f; // between them; 0 with fewer than two
        float LargestGap = 0.0f;
    };
    // The stamps within Window seconds before the latest one (at most the
    // kept ones).
    FSummary Recent(float Window) const;

    int32_t Total = 0;
    float Stamps[Kept] = {};
};

// The detail of the level's "PAWNNET" listing for Actor: the position
// records this machine took of it and the state change records that came,
// then what it sent of the pawn to the other players (a server); false when
// none of that happened.
bool DescribePositionRecords(AActor& Actor, FString& Out);
} // namespace ControllerNet
