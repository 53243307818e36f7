#pragma once
// Doors in a mercenary's knowledge: where to stand to go through or use one,
// the corridor triangle in front of it and whether it is open, read from the
// door's script state. Doors are known from the start of the level (the
// population makes one entry per door); stimuli only refresh them.

#include "ai/knowledge/DeviceEntries.h"
#include "core/Names.h"

#include <vector>

class UAIKnowledgeBase;

// The door's state numbers.
inline constexpr uint8_t DoorStateOpen = 0;
inline constexpr uint8_t DoorStateClosed = 1;
// The usable-point value a door entry is made with.
inline constexpr int32_t DoorEntryValue = 9;
// How far in front of its leaf a door is approached.
inline constexpr float DoorApproachDistance = 90.0f;

class FAIKBDoorEntry : public FAIKBDeviceEntry
{
public:
    explicit FAIKBDoorEntry(UAIKnowledgeBase* InOwner);

    // Open for the two opened states; every other script state (closing,
    // closed, none) counts as closed. Open is made of the seven opening and
    // opened states, closed of closing and closed.
    const FDeviceStates& States() const override;
    // While perceived: walking through (0) always, opening (13) a closed
    // door, closing (14) an open one, nothing else. Unseen: everything.
    bool AllowsAction(int32_t Action) const override;
    std::unique_ptr<FAIKBEntry> Clone() const override;

    int32_t CorridorTriangle = -1; // the navigation triangle in front of the door; -1: none
};

// Places the door entry at Index of the door row: 90 units out from the
// leaf along the door's facing, the place to use it on the walkable mesh,
// the facing as its direction, the corridor triangle in front, the state
// and its choices.
void PlaceDoorEntry(UAIKnowledgeBase& KnowledgeBase, int32_t Index);
