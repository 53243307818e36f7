#pragma once
// Carrying out the pass's selections: the destination entry becomes the
// order's target and goal, the gaze at an entry its look, the action its
// mode and argument.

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
