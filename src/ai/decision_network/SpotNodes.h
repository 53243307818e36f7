#pragma once
// The destination nodes on the level's spots: node 48 sends a mercenary to
// the due spots of input 10, those no controller has visited or perceived
// for their period; nodes 53 and 55 to the contested and window spots of
// inputs 12 and 13.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 48, 53 and 55; null for other indices.
std::unique_ptr<FStimulusNode> MakeSpotNode(int32_t Index, uint32_t Kind);
