#pragma once
// The material statement of the map source: what a room's walls, floor and
// ceiling are drawn with; and the surface statement: a material of the map
// package that actors' properties name.
//
//   material <room> color=<r>,<g>,<b> [specular=<intensity>] [power=<p>]
//   surface <name> color=<r>,<g>,<b> [opacity=<o>] [specular=<i>] [power=<p>]
//
// The room must be named before the statement, and only once. Each room so
// named gets a basic modern material of that diffuse colour (bytes 0 .. 255)
// in the map package; every wall piece of the room's box is a surface of its
// own drawn with it. A room without a statement keeps no material (the
// level's default draws it).
//
// A surface is a public basic modern material named <name> in the map
// package (the same settings); with an opacity (0 .. 1) it is translucent.
// Prop statements name it Material'<Map>.<name>' (a rain volume's sheets).

#include "tools/mapbuild/MapSource.h"

#include <string>
#include <vector>

class UObject;
class UPackage;

// Reads the rest of a material statement's line into Out.Materials; false with Why.
bool ParseMaterialStatement(const std::string& Rest, FMapSource& Out, std::string& Why);
// Reads the rest of a surface statement's line into Out.Surfaces; false with Why.
bool ParseSurfaceStatement(const std::string& Rest, FMapSource& Out, std::string& Why);
// The materials of the rooms, made in Package: one entry per room (null for
// a room without a statement); empty with Error when one cannot be made.
std::vector<UObject*> MakeRoomMaterials(const FMapSource& Source, UPackage* Package, std::string& Error);
// The named surfaces, made in Package after the rooms' materials; false
// with Error when one cannot be made or takes the name of another object
// the writer makes (a room's walls, an actor, an emitter, a sound).
bool MakeNamedSurfaces(const FMapSource& Source, UPackage* Package, std::string& Error);
