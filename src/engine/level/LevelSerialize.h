#pragma once
// The level's stored form in its map package, its after-load step, its nine
// actor groups, the variant choice by map name, the point below the world and
// the geometry query.
//
// Counts read from a package are outside input: each is checked against the
// bytes the stream still holds before anything is sized by it. A level whose
// stored form does not hold together sets the stream's error and keeps the
// reason in ULevel::LoadError, so map loading can refuse it by name.

#include "core/math/Vector.h"

#include <cstdint>

class FSerializer;
class ULevel;
class ULevelBase;
struct FActorGroup;

// The base record's part: list 0 of the actor lists and the URL.
void SerializeLevelBaseStoredForm(ULevelBase& Level, FSerializer& Ar);
// The level's own part after the base record's.
void SerializeLevelStoredForm(ULevel& Level, FSerializer& Ar);

// One group's defaults: the name and prefix, "Unknown" texts, no members.
void InitActorGroup(const char16_t* Prefix, FActorGroup& Group, const char16_t* Name);
// The nine groups in their stored order (Brushes first, AiEditorActor last).
void InitActorGroups(ULevel& Level);

// 0 when the map file name ends in "_OCC" before its extension (any case),
// else 1; names shorter than four characters answer 1.
int32_t MapNameVariantIndex(const char16_t* MapFileName);

// BelowWorldPoint: straight down from the origin in steps of 100 until the
// model locates no zone, then 50 lower. Bounded: a model whose zones never
// end stops after MaxBelowWorldSteps steps.
inline constexpr int32_t MaxBelowWorldSteps = 10000;
void FindBelowWorldPoint(ULevel& Level);

// The level's GeometryQuery: the active elements of the geometry set the box reaches.
void QueryGeometryElements(ULevel& Level, const FVector& BoxMin, const FVector& BoxMax);
