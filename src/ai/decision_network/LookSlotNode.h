#pragma once
// Node 35: glancing along the open look slots not looked along lately.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Node 35; null for other indices.
std::unique_ptr<FStimulusNode> MakeLookSlotNode(int32_t Index, uint32_t Kind);
