#pragma once
// Building a map package from its source: a BSP model of the rooms (one zone
// per room, portals where rooms meet), the level with its level info, zone
// infos and actors, and the geometry elements; saved by the package writer.

#include "tools/mapbuild/MapSource.h"

#include <string>
#include <vector>

class ULevel;
class UModel;
class UObject;

// The BSP model of the rooms: the rooms' faces split space until every
// region is inside one room (its zone) or outside all (zone 0); walls are
// two-sided, each face knows the zone on either side, each node the zones
// beneath it, and each doorway is a portal node chained to its wall's node.
// Every solid leaf gets its hull (MapHulls.h), so that boxes stop at walls.
// Each wall piece (a rectangle with one room on one side) is a surface of
// its own, drawn with its room's entry of RoomMaterials (by room index;
// none when the list is shorter or the entry null).
// False with Error when a portal's rooms share no wall, the hulls do not
// build or the model does not check out.
bool BuildMapModel(const FMapSource& Source, UModel& Model, std::string& Error,
                   const std::vector<UObject*>& RoomMaterials = {});

// The package is named after the file (its name without folder and
// extension). False with Error set when a class is unknown, a portal's rooms
// do not touch, the model does not check out or the file cannot be written.
bool WriteMapPackage(const FMapSource& Source, const std::u16string& FileName, std::string& Error);

// A source of one room and Count actors spread over it (benchmarks).
FMapSource GeneratedMapSource(int Count);

// Starts the object system with every native class, over the real file
// service; StopMapObjectSystem ends it.
void StartMapObjectSystem();
void StopMapObjectSystem();
