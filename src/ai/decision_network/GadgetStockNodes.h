#pragma once
// Nodes 36 to 38 on the gadget stocks the controller knows: going to restock
// while short of grenades, taking from the stock it stands at, and a gaze
// that never runs.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 36 to 38; null for other indices.
std::unique_ptr<FStimulusNode> MakeGadgetStockNode(int32_t Index, uint32_t Kind);
