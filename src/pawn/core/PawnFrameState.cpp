/*
 * Keeps the side records in one map keyed by pawn address, created on first request.
 */
#include "pawn/core/PawnFrameState.h"

#include "engine/actor/ControllerRecords.h"

#include <unordered_map>

namespace
{
struct FKeyedFrameState
{
    int32_t ObjectIndex = -1;
    FPawnFrameState State;
};

std::unordered_map<const APawn*, FKeyedFrameState>& FrameStates()
{
    static std::unordered_map<const APawn*, FKeyedFrameState> Map;
    return Map;
}
} // namespace

// The reference outlives later insertions into the map, but not a forget or reset call.
FPawnFrameState& PawnFrameStateOf(const APawn* Pawn)
{
    FKeyedFrameState& Keyed = FrameStates()[Pawn];
    const int32_t Index = Pawn ? Pawn->GetIndex() : -1;
    // A new entry holds -1, so a real pawn's first request also passes through here.
    if (Keyed.ObjectIndex != Index)
    {
        Keyed.State = FPawnFrameState();
        Keyed.ObjectIndex = Index;
    }
    return Keyed.State;
}

void ForgetPawnFrameState(const APawn* Pawn)
{
    FrameStates().erase(Pawn);
}

void ResetPawnFrameStates()
{
    FrameStates().clear();
}
