#pragma once
// Nodes 50 and 52 on the spy-move stations of input 11: going to a station,
// nearer the more spies it reports, and looking at a marked one.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Nodes 50 and 52; null for other indices.
std::unique_ptr<FStimulusNode> MakeSpyMoveStationNode(int32_t Index, uint32_t Kind);
