#pragma once
// The order the thinking thread publishes for its mercenary: where to go,
// where to look and what to do. It lives inside the knowledge base; the
// thinking step writes it and the game thread's locomotion reads it, both
// under the knowledge base's OrderLock.

#include "core/math/Vector.h"

#include <cstdint>
#include <vector>

class FAIKBEntry;
struct FNavCostMap;
namespace plat
{
class CriticalSection;
}

struct FAIOrder
{
    plat::CriticalSection* Lock = nullptr;   // the owning knowledge base's OrderLock
    FNavCostMap* PublishedCostMap = nullptr; // the cost map published with the order
    FAIKBEntry* Target = nullptr;            // the entry pursued
    FAIKBEntry* LookAt = nullptr;            // the entry looked at
    FAIKBEntry* ActionEntry = nullptr;       // the entry acted on
    // The pursued entry's actor once it is destroyed, until the knowledge
    // base's next synchronisation lets go of it: the entry still names it
    // until then, and its memory may already be gone.
    const void* DestroyedTargetObject = nullptr;
    int32_t Mode = 0;
    int32_t Action = 0;
    int32_t ModeArg = 0;     // the action's argument
    int32_t ModeDone = 0;    // the game thread carried the action out
    int32_t Stance = 0;      // the vision asked for (1, 2 or 4)
    int32_t StanceArg = 0;   // the game thread handled the vision request
    float SpeedFactor = 0.0f; // the decision's speed, 0..1 of the pawn's ground speed
    float Speed = 0.0f;       // units a second; the locomotion stops the pawn at 0
    FVector Goal;      // where to go
    FVector Direction; // the facing wanted at the goal
    FVector LookPoint;
    FVector LookVelocity;
    std::vector<int32_t> Path;       // triangles from the pawn's to the goal's
    std::vector<FVector> PathPoints; // the smoothed path, from the pawn to the goal
    int32_t PathGoalTriangle = -1;
    int32_t PathNextMacroNode = -1; // the first macro node the corridor does not reach yet
    int32_t Reached = 0;            // set by the locomotion at the end of the order
    uint32_t Serial = 0;            // counts published orders
    float PublishTime = 0.0f;
};

// Empties the order: no target, no path, no action.
void ResetAIOrder(FAIOrder& Order);
