#pragma once
// Which level points each pawn can see, checked a few at a time: the level
// tick hands each selected pawn a budget of line checks from its head over
// the objectives and the spots of lists B, C and D (one cursor shared by all
// pawns, so each call goes on where the last stopped), then stamps the
// points near the pawn that it sees now.

#include <cstdint>

class APawn;
class UNavMesh;

// Line checks one call may make.
inline constexpr int32_t PointVisibilityBudget = 10;

// Checks up to the budget of points from the pawn's head and records on
// each point whether the pawn sees it. Takes the mesh's RuntimeLock.
void ProcessNavMeshTimeSlice(UNavMesh& Mesh, APawn& Pawn);
// Stamps the level time on the points within 1,000 units that the pawn saw
// at their last check, and on the objectives it saw. Takes the RuntimeLock.
void UpdatePointSightings(APawn& Pawn, UNavMesh& Mesh);
// Forgets what the pawn saw of every point (the pawn is going away).
void ForgetPointObservations(UNavMesh& Mesh, const APawn* Pawn);
