#pragma once
// Nodes 35 and 44: glancing along the open look slots and at the look
// points not looked along or at lately.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 35 and 44; null for other indices.
std::unique_ptr<FStimulusNode> MakeLookSlotNode(int32_t Index, uint32_t Kind);
