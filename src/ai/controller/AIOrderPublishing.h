#pragma once
// Publishing the thinking step's order (AIOrder.cpp).

class UAIKnowledgeBase;
struct FAIOrder;

// Resolves the selected goal into a smoothed path on the level's navigation
// mesh and publishes the order under OrderLock; true when a mesh path was
// found (else the order holds the straight line).
bool PublishAIOrders(UAIKnowledgeBase& KnowledgeBase);

// Called on the thinking thread after each publication (the program logs it).
using FAIOrderLog = void (*)(const UAIKnowledgeBase& KnowledgeBase, const FAIOrder& Order);
extern FAIOrderLog GAIOrderLog;
