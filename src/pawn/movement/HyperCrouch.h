#pragma once
// Physics mode 14: a spy lying flat and crawling. The lying capsule turns by
// sweeping its two ends (a blocked turn stops part-way and is pushed out),
// the crawl slides along walls, and a short check keeps the pawn on the
// floor. The companion probe tells the controller whether there is room to
// lie down or to get up.

class APawn;

void PhysHyperCrouching(APawn* Pawn, float DeltaTime);
// bGettingUp: room above to rise; otherwise room ahead to lie down.
bool CanChangeHyperCrouch(APawn* Pawn, bool bGettingUp);
