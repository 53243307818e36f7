#pragma once
// Doors in a mercenary's knowledge: where to stand to go through or use one,
// the corridor triangle in front of it and whether it is open, read from the
// door's script state. Doors are known from the start of the level (the
// population makes one entry per door); stimuli only refresh them.

#include "ai/knowledge/KnowledgeEntry.h"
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

// One choice of a device's state with its current stamp.
struct FStateStamp
{
    int32_t State = 0;
    float Stamp = 0.0f;
};

class FAIKBDoorEntry : public FAIKBInteractionEntry
{
public:
    explicit FAIKBDoorEntry(UAIKnowledgeBase* InOwner);

    // Open for the two opened states; every other script state (closing,
    // closed, none) counts as closed.
    static uint8_t StateFromName(FName Name);
    // The script states that make up a state number; false for an unknown one.
    static bool ListStateNames(int32_t InState, std::vector<FName>& Out);
    // While perceived: walking through (0) always, opening (13) a closed
    // door, closing (14) an open one, nothing else. Unseen: everything.
    bool AllowsAction(int32_t Action) const override;
    // The location stays where the door is approached; the state follows
    // the door's script state.
    void Perceive(AAIController* Controller, AActor* InObject, const FVector& InLocation, int32_t InStimulusFlags,
                  int32_t& Changed, int32_t Extra) override;
    FVector GetNavLocation() const override { return UseLocation; }
    std::unique_ptr<FAIKBEntry> Clone() const override;
    // Count stamps {i, -0.1}, the current state's +0.1.
    void InitChoices(int32_t Count, int32_t Current);

    FVector UseLocation;
    int32_t Usable = 1;
    uint8_t State = DoorStateClosed;
    uint8_t StateChanged = 0;
    int32_t CorridorTriangle = -1; // the navigation triangle in front of the door; -1: none
    std::vector<FStateStamp> StateStamps;
};

// The state number of the door's current script state (closed for an actor
// that runs no state).
uint8_t DoorStateOf(const AActor* Door);

// Places the door entry at Index of the door row: 90 units out from the
// leaf along the door's facing, the place to use it on the walkable mesh,
// the facing as its direction, the corridor triangle in front, the state
// and its choices.
void PlaceDoorEntry(UAIKnowledgeBase& KnowledgeBase, int32_t Index);
