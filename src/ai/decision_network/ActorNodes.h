#pragma once
// The nodes on the actors the controller knows about (input 1): where to go
// to engage, search or throw at them (nodes 10, 13 and 14), what to do about
// them and where to look (nodes 11, 12, 15 to 17 and 23 to 25), and how to
// move while they are about (nodes 18 to 22 and 26).

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// The destination nodes 10, 13 and 14; null for other indices.
std::unique_ptr<FStimulusNode> MakeActorDestinationNode(int32_t Index, uint32_t Kind);
// The action and gaze nodes 11, 12, 15 to 17 and 23 to 25; null for other indices.
std::unique_ptr<FStimulusNode> MakeActorActionNode(int32_t Index, uint32_t Kind);
// The movement-mode nodes 19 to 22, the pursuit coalition 26 and the
// claimed-destination inhibitor 18; null for other indices.
std::unique_ptr<FStimulusNode> MakeActorMoveModeNode(int32_t Index, uint32_t Kind);
