#pragma once
// Carrying out the pass's selections: the destination entry becomes the
// order's target and goal, the gaze at an entry its look, the action its
// mode and argument.

#include <cstdint>

class FAIKBEntry;
class UAIKnowledgeBase;
struct FAIBrain;

// Writes the order from the brain's selections when the destination
// selection names a knowledge entry and returns true; returns false (the
// order untouched) when the network chose to stay where it is.
bool PublishSelectionOrders(FAIBrain& Brain);

// A target the controller sees with its own eyes: claimed with its
// intensity, and the team told.
void ClaimSeenTarget(UAIKnowledgeBase& Kb, FAIKBEntry& Target);

// The places whose claims the destination publishes: the level's spots,
// grenade spots and spy-move stations.
bool IsClaimablePlace(const FAIKBEntry& Entry);

// Claims the destination the controller sets out for: a seen enemy as
// above; a place with the destination's score (Q15, at most 1.0), also in
// a grenade spot's claim slots; the team is told when the claim is new or
// its score changed. Whatever the destination, the controller lets go of
// its slots at the other grenade spots.
void ClaimDestination(UAIKnowledgeBase& Kb, FAIKBEntry& Target, uint32_t Score);

// Before the order turns from its target to Next: a target this controller
// claimed is let go of (with its grenade-spot slot), and the team is told
// that it claims nothing now. A claim of Next posted afterwards takes the
// place of that word in the queue, and tells the team as much.
void LetGoOfPreviousTarget(UAIKnowledgeBase& Kb, const FAIKBEntry* Next);
