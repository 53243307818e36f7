#pragma once
// Building the renderer content package from its source: light volume
// meshes as static meshes, curves as curve objects, textures as true-colour
// textures, each under its group inside the package named after the file.

#include "core/math/Vector.h"
#include "tools/rendercontent/RenderContentSource.h"

#include <array>
#include <string>
#include <vector>

class UObject;

using FVolumeTriangle = std::array<FVector, 3>;

// The closed triangles of a unit volume: every face turned outwards (its
// corners clockwise seen from outside). A frustum is the pyramid from the
// origin to the square x = 1, -0.5 <= y, z <= 0.5; a sphere and a hemisphere
// (x >= 0, closed by a disc at x = 0) are pushed out just enough that every
// curved face lies cos 15 degrees or more from the centre, since the light
// passes scale them by radius / cos 15 degrees to enclose the light's reach.
// The package stores them turned inside out, as the light passes draw them.
std::vector<FVolumeTriangle> BuildVolumeTriangles(const FRenderVolumeSource& Volume);

// The texels (RGBA bytes, rows top first) of a texture: electric streaks in
// the source's colour over a dark ground, brightest at the centre and clear
// at the border, the same for the same seed.
std::vector<uint8_t> BuildEffectTexels(const FRenderTextureSource& Texture);

// Makes every object of the source inside Package. False with Error when an
// object cannot be made or a mesh does not build.
bool BuildRenderContent(const FRenderContentSource& Source, UObject* Package, std::string& Error);

// The package is named after the file (its name without folder and
// extension). False with Error when building or writing fails.
bool WriteRenderContentPackage(const FRenderContentSource& Source, const std::u16string& FileName,
                               std::string& Error);
