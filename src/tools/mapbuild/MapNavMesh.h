#pragma once
// The navigation mesh of a map: the computer-controlled mercenaries walk on
// the rooms' floors, from room to room only through the doorways (portals),
// and patrol the points the source names.
//
//   patrol <x y z> [tag=<name>]
//   due <x y z> [period=<seconds>] [weight=<0..1>] [radius=<units>]
//   frag <x y z> [speed=<units a second>]
//   contested <x y z> [weight=<0..1>] [period=<seconds>] [altperiod=<seconds>]
//   window <x y z> [weight=<0..1>] [period=<seconds>] [hold=<seconds>]
//   costly <x0 y0 x1 y1>
//
// The floors are cut into square cells of MapNavCellSize; a cell belongs to
// the first room whose floor holds its centre (that room is its region).
// Cells of two rooms meet only where a portal joins the rooms. Each room is a
// region; macro nodes lie on both sides of every doorway. The patrol points
// become the mesh's route points, in the source's order; the due spots its
// spots of list B (weight in hundredths, radius and period in their stored
// words), which the mercenaries visit again once their period has passed;
// the frag spots its zones of list E, each naming its room's region in its
// first data word (the region whose value a throw from there takes: the
// spot's speed, the same for every frag spot of a room, 0 when not given).
// The mercenaries know the zones from the start but weigh them only once
// they are reported. The contested spots become the spots of list D (weight
// in hundredths, period and alternative period in whole seconds), which the
// mercenaries hold while enemies are about; the window spots those of list C
// (weight, hold time in whole seconds, period), where a mercenary keeps watch
// for its hold time once it arrives. The floor cells whose centres lie in a
// costly rectangle have cost level 1: a mercenary standing there looks for
// the nearest free ground.

#include "tools/mapbuild/MapSource.h"

#include <string>

class UNavMesh;
class ULevel;

inline constexpr float MapNavCellSize = 64.0f;

// Reads the rest of a patrol statement's line into Out.PatrolPoints; false with Why.
bool ParsePatrolStatement(const std::string& Rest, FMapSource& Out, std::string& Why);
// The same for a due statement into Out.DueSpots (period >= 0, weight in
// [0, 1], radius >= 0).
bool ParseDueStatement(const std::string& Rest, FMapSource& Out, std::string& Why);
// The same for a frag statement into Out.FragSpots (a point, the speed a
// whole number in [0, 100000]).
bool ParseFragStatement(const std::string& Rest, FMapSource& Out, std::string& Why);

// The contested, window and costly statements, as above (whole numbers
// where the comment says whole seconds; a costly rectangle's first corner
// lies below and left of its second).
bool ParseContestedStatement(const std::string& Rest, FMapSource& Out, std::string& Why);
bool ParseWindowStatement(const std::string& Rest, FMapSource& Out, std::string& Why);
bool ParseCostlyStatement(const std::string& Rest, FMapSource& Out, std::string& Why);

// The parser of a navigation statement by its first word; null for any
// other word.
using FNavStatementParser = bool (*)(const std::string& Rest, FMapSource& Out, std::string& Why);
FNavStatementParser NavStatementParser(const std::string& Word);

// Fills Mesh from the rooms, portals, patrol points and the spots and
// costly ground above. False with Error when one of those points lies over
// no room's floor.
bool BuildMapNavMesh(const FMapSource& Source, UNavMesh& Mesh, std::string& Error);

// Makes the level's navigation mesh "NavMesh" in its package, stored with
// the level (the AI takes it from there when the map loads). False with
// Error as above.
bool AddMapNavMesh(const FMapSource& Source, ULevel& Level, std::string& Error);
