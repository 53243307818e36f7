#pragma once
// The radial choice of the interaction manager: up to four detected
// interactive objects, each with its actions, and the stick direction that
// picks one action while the interaction button is held. Each quarter of the
// circle belongs to one object; within it the offset picks the action.

#include "core/Array.h"

#include <cstdint>

class APlayerInteractions;

inline constexpr int32_t MaxDetectedInteractions = 4;
// ManagerFlags bit 0: a single action chosen without direction.
inline constexpr uint32_t IMF_SingleChoice = 0x1;

struct FInteractionChoice
{
    uint8_t Action = 0;
    uint32_t ChoiceFlags = 0; // bit 0: available now
};

struct FDetectedInteraction
{
    APlayerInteractions* Point = nullptr;
    TArray<FInteractionChoice> Choices;
    int32_t AvailableCount = 0;
    uint32_t RecordFlags = 0; // bit 0: may be chosen
};

struct FInteractionSelection
{
    int32_t Record = -1;
    int32_t Action = -1;
    bool operator==(const FInteractionSelection& Other) const
    {
        return Record == Other.Record && Action == Other.Action;
    }
};

// The selection of the stick (X, Y) over the records; clears the single
// choice flag when more than one action is listed or the stick points into
// the lower half while the single choice is held.
FInteractionSelection ComputeInteractionSelection(const TArray<FDetectedInteraction>& Records, int32_t TotalActions,
                                                  uint32_t& ManagerFlags, float X, float Y);
