#pragma once
// Nodes 57 and 59 on the grenade spots the controller knows (input 14): go
// to a spot worth a throw, and throw from the spot it stands on.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 57 and 59; null for other indices.
std::unique_ptr<FStimulusNode> MakeFragSpotNode(int32_t Index, uint32_t Kind);
