#pragma once
// Nodes 39 to 42 on the consoles (ECC) the controller knows: the claim
// inhibitor, the use action at a console that is not running, the visit of
// one that is off or hacked, and the repair of one in system error.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 39 to 42; null for other indices.
std::unique_ptr<FStimulusNode> MakeECCNode(int32_t Index, uint32_t Kind);
