#pragma once
// The navigation mesh of a map: the computer-controlled mercenaries walk on
// the rooms' floors, from room to room only through the doorways (portals),
// and patrol the points the source names.
//
//   patrol <x y z> [tag=<name>]
//   due <x y z> [period=<seconds>] [weight=<0..1>] [radius=<units>]
//   frag <x y z> [speed=<units a second>]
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
// they are reported.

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

// Fills Mesh from the rooms, portals, patrol points, due and frag spots.
// False with Error when one of those points lies over no room's floor.
bool BuildMapNavMesh(const FMapSource& Source, UNavMesh& Mesh, std::string& Error);

// Makes the level's navigation mesh "NavMesh" in its package, stored with
// the level (the AI takes it from there when the map loads). False with
// Error as above.
bool AddMapNavMesh(const FMapSource& Source, ULevel& Level, std::string& Error);
