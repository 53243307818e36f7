#pragma once
// The light statement of the map source: what a placed light actor gives
// off.
//
//   light <actor> [kind=<n>] [radius=<r>] [brightness=<b>] [cone=<n>] [color=<r>,<g>,<b>]
//
// kind: 0 point, 1 spot, 2 directional, 3 dynamic frustum, 4 dynamic point,
// 5 hemisphere, 6 dynamic hemisphere; radius in the light's radius units;
// cone 0 .. 255 (255 a quarter turn); colour bytes 0 .. 255. The actor must
// be placed before the statement.

#include "tools/mapbuild/MapSource.h"

#include <map>
#include <string>

class AActor;

// Reads the rest of a light statement's line into Out.Lights; false with Why.
bool ParseLightStatement(const std::string& Rest, FMapSource& Out, std::string& Why);
// Gives each lit actor its light; false with Error when one is not placed.
bool ApplyMapLights(const FMapSource& Source, const std::map<std::string, AActor*>& Placements, std::string& Error);
