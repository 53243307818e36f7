#pragma once
// Nodes 27 to 31 on the friends the controller knows (input 2): a glance at
// one walking ahead, and inhibitors that hold back firing, throwing and
// shooting while a friend is in view or known for sure, and destinations
// near friends busy with an enemy.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 27 to 31; null for other indices.
std::unique_ptr<FStimulusNode> MakeFriendItemNode(int32_t Index, uint32_t Kind);
