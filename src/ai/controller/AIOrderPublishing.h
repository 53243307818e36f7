#pragma once
// Publishing the thinking step's order (AIOrder.cpp).

#include <cstdint>
#include <vector>

class UAIKnowledgeBase;
struct FAIOrder;

// Resolves the selected goal into a smoothed path on the level's navigation
// mesh and publishes the order under OrderLock; true when a mesh path was
// found (else the order holds the straight line).
bool PublishAIOrders(UAIKnowledgeBase& KnowledgeBase);

// After a change of the cost map (its Dirty flag): the blocked triangles are
// taken, every path request starts afresh and the order's path is searched
// and smoothed again on the new costs. Without a change only the map's
// Rebuilt flag is cleared.
void ReplanAfterCostMapChange(UAIKnowledgeBase& KnowledgeBase, const std::vector<int32_t>& Blocked);

// Called on the thinking thread after each publication (the program logs it).
using FAIOrderLog = void (*)(const UAIKnowledgeBase& KnowledgeBase, const FAIOrder& Order);
extern FAIOrderLog GAIOrderLog;
