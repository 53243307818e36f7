#pragma once
// The projector statement of the map source: what a placed projector
// throws and onto what.
//
//   projector <actor> [flags=<n>] [fov=<degrees>] [trace=<units>] [blend=<n>]
//                     [tag=<name>] [image=<size>] [color=<r>,<g>,<b>]
//
// The actor must be a projector placed before the statement, named once.
// flags are the projector's flag bits (1 the BSP, 2 static meshes, 8 meshes,
// 16 never expires, 32 and 64 clip the BSP and static-mesh footprints, 4096
// builds static-mesh footprints); fov 0 .. 179 (0: orthographic); trace the
// reach beyond the near face; blend the projector's blend kind (0 .. 255);
// tag: only actors with that tag receive it. The image is drawn by the map
// compiler into the map package as <actor>Image: a square of <size> texels
// (a power of two, 8 .. 256; 64 without one) showing a ring round a cross
// in the colour (white without one), clear elsewhere and at the border.

#include "tools/mapbuild/MapSource.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class AActor;
class UPackage;

// Reads the rest of a projector statement's line into Out.Projectors; false with Why.
bool ParseProjectorStatement(const std::string& Rest, FMapSource& Out, std::string& Why);
// The RGBA texels of a projector's image (size x size, rows top down).
std::vector<uint8_t> BuildProjectorImage(int Size, const std::array<int, 3>& Color);
// Gives each projector its settings and its image (made in Package); false
// with Error when one is not placed or is no projector.
bool ApplyMapProjectors(const FMapSource& Source, UPackage* Package, const std::map<std::string, AActor*>& Placements,
                        std::string& Error);
