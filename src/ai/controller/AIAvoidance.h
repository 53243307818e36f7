#pragma once
// What the AI does when its pawn runs into something: the knowledge learns
// who was bumped into, and a local way round is put before the path as
// detour points (a side-step along a wall, a walk around another pawn,
// giving way on a ladder).

class AActor;
class AAIController;
struct FVector;

// The knowledge learns of the bump when the AI listens for that actor: a
// pawn where its body is (with PawnFlags), anything else where it stands.
void ReportBump(AAIController& Controller, AActor* Other, int PawnFlags);

// The walking pawn ran into a wall: a detour point beside it and back from
// it. True when handled.
bool SideStepWall(AAIController& Controller, const FVector& HitNormal, AActor* Wall);
// The walking pawn bumped into something: around it, away from it, or a
// stop when the other stands on the end of the path. True when handled.
bool WalkAround(AAIController& Controller, AActor* Other);
// Two pawns meet on a ladder: the one that should give way leaves by its
// exit and walks off. True when handled.
bool GiveWayOnLadder(AAIController& Controller, AActor* Other);
