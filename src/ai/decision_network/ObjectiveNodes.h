#pragma once
// Nodes 45 to 47 on the objectives the controller knows: going to check
// one that is due, leaving one another controller claimed, and glancing at
// one not looked at for a while.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 45 to 47; null for other indices.
std::unique_ptr<FStimulusNode> MakeObjectiveNode(int32_t Index, uint32_t Kind);
