#pragma once
// Nodes 32 to 34 on the interaction points the controller knows (input 3):
// going to a point and using it, keeping off points another controller
// claims, and a glance at points not refreshed for a while.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 32 to 34; null for other indices.
std::unique_ptr<FStimulusNode> MakeInteractionPointNode(int32_t Index, uint32_t Kind);
