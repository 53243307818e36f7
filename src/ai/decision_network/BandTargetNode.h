#pragma once
// Node 62 on the entries of input 16: one coalition of a destination, a
// gaze, an action and a movement mode for an item at a fitting distance.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Node 62; null for other indices.
std::unique_ptr<FStimulusNode> MakeBandTargetNode(int32_t Index, uint32_t Kind);
