#pragma once
// The nodes on the actors the controller knows about (input 1): where to go
// to engage, search or throw at them (nodes 10, 13, 14), and what to do
// about them and where to look (nodes 11, 12, 15, 16).

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// The destination nodes 10, 13 and 14; null for other indices.
std::unique_ptr<FStimulusNode> MakeActorDestinationNode(int32_t Index, uint32_t Kind);
// The action and gaze nodes 11, 12, 15 and 16; null for other indices.
std::unique_ptr<FStimulusNode> MakeActorActionNode(int32_t Index, uint32_t Kind);
