#pragma once
// Area alerts: word that an enemy is somewhere in an area (an alarm, a
// classified noise) rather than at a point. The alert adjusts what the
// mercenary already believes about the enemy (forgetting places outside the
// alarmed ring, raising its confidence in the rest) and spreads a handful of
// search points through the ring: new enemy entries for the same pawn at
// route points and at wall points of navigation triangles, which the search
// and the decision side then send mercenaries to check.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class UAIKnowledgeBase;
class UNavMesh;

// Stimulus flags of an alert.
inline constexpr int32_t AIAlert_Weak = 0x80;
inline constexpr int32_t AIAlert_Strong = 0x100;
// At most this many places are believed for a pawn after an alert.
inline constexpr int32_t AIAlertMaxPlaces = 6;

struct FAreaAlert
{
    UAIKnowledgeBase* Kb = nullptr;
    AActor* Source = nullptr; // the enemy pawn the alert is about
    FVector AlertPoint;
    int32_t AlertTriangle = -1; // -1: none
    float InnerRadius = 0.0f;   // 0: no inner bound
    float OuterRadius = 0.0f;
    int32_t Flags = AIAlert_Weak;
    float Intensity = 0.0f; // 0..1
    AActor* Anchor = nullptr; // an objective the alert is tied to
};

// Values the alerts read that belong to the level: the margin around the
// ring within which recently sighted route points are searched first, and
// how long after losing a pawn its recent sightings still steer the search.
struct FAIAreaAlertTuning
{
    float RouteMargin = 0.0f;
    float LostWindow = 10.0f;
};
extern FAIAreaAlertTuning GAIAreaAlertTuning;

void RaiseAreaAlert(FAreaAlert Alert);
// Turns the knowledge's pending alert records into area alerts whose ring
// follows the own pawn's alert radii (nothing without radii or with an
// alert level of 0); each record is raised once.
void RaisePendingAlerts(UAIKnowledgeBase& Kb);

// The kind of place a wall point is.
enum class EWallPointKind : int32_t
{
    Centre = 0, // no wall near: the triangle's centre
    Wall = 1,   // on a wall edge, or a corner a neighbour shares with one
    Corner = 2, // between two wall edges of the triangle
};
// The point of the triangle nearest a wall (for a search point: a pawn
// hides against walls).
EWallPointKind WallPointOfTriangle(const UNavMesh& Mesh, FVector& OutPoint, int32_t Triangle);
