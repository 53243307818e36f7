#pragma once
// Geometric knowledge kept fresh by line traces besides the perception
// pass: whether the things a mercenary knows are in sight from its eye now
// (a few traces per kind and update, resuming where the last update
// stopped), how open the space is in its fourteen look directions (four a
// update), and whether a point would give a clear view of a target.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;
class UAIKnowledgeBase;

// Sight traces and open-space samples sweep a box of this half size.
inline constexpr float AISightTraceExtent = 16.0f;
// Known things farther than this are not in sight without a trace.
inline constexpr float AISightRefreshRange = 2000.0f;
// Traces one kind slot may spend per update.
inline constexpr int32_t AISightTracesPerSlot = 3;
// Look directions sampled per update.
inline constexpr int32_t AIOpenSpaceSamplesPerUpdate = 4;

// Marks every known, unclaimed entry of the refreshed kinds done (visible)
// or not and claimed for Key (the level's navigation data), spending at most
// three traces per kind slot; the enemy row has two slots.
void RefreshSightRoundRobin(UAIKnowledgeBase& Kb, void* Key);

// 1 when nothing blocks the line from Eye to Point (Subject's own collision
// left out, traced for Pawn); 0 without a trace (Traced 0) when Point is
// Range or more away.
int32_t TestLineOfSight(const FVector& Eye, AActor* Subject, const FVector& Point, float Range, int32_t& Traced,
                        APawn* Pawn);
// The same from the knowledge's eye for its own pawn.
int32_t TestLineOfSightFromEye(UAIKnowledgeBase& Kb, const FVector& Point, AActor* Subject, float Range,
                               int32_t& Traced);

// Refreshes the Weight (0 blocked .. 1 open) of the next group of look
// directions, relative to the walking direction (the body's rotation when
// standing).
void SampleOpenSpace(UAIKnowledgeBase& Kb);

// Whether standing at P (at the own eye height) would show Target: the
// target lies between the distance bounds (the lower one grows with the
// height difference), no real enemy entry other than Ignore stands within
// MinDistance of P, and a trace reaches the target (Precise: every contact
// of a multiple-hit trace is weighed). Traced, when given, is set when a
// trace was made.
int32_t TestVantagePoint(const FVector& P, UAIKnowledgeBase& Kb, const FVector& Target, float MinDistance,
                         float MaxDistance, AActor* Ignore, bool Precise, int32_t* Traced);
