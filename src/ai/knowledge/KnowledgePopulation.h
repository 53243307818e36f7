#pragma once
// The knowledge a mercenary starts a level with: an entry for every lasting
// thing of the level (objectives, usable points, the navigation mesh's
// route points, spots and zones), the teammates as seen, a tactical record
// for every other pawn, each entry placed on the mesh once for good, and
// the spread of the distances between the objectives.

class UAIKnowledgeBase;

// Once per knowledge base, under its ThinkLock.
void PopulateKnowledge(UAIKnowledgeBase& Kb);
// ObjectiveDistanceMin and ObjectiveDistanceMid from the path distances
// between every two objectives (both -1 with fewer than two).
void MeasureObjectiveDistances(UAIKnowledgeBase& Kb);
