#pragma once
// Static meshes too large for one collision tree: a tree's node and triangle
// indices are signed 16-bit, and a triangle its splitting planes cut is held
// (the part on that side) by a node on each side, so a rolling heightfield
// needs about 1.9 to 2.1 nodes a triangle and stops fitting at roughly
// 16,000 to 17,000 triangles (any mesh past 32,767). Such a mesh is built
// as several meshes over compact parts of its triangles, placed together.

#include "mesh_anim/static_mesh/StaticMesh.h"

#include <string>
#include <vector>

class UObject;

// Builds Triangles as static meshes inside Outer, drawn with Materials: one
// mesh named Name when one mesh holds them, else parts (Name, Name_1, ...)
// made by halving the triangles at the median of their centres along the
// longest axis until every part builds. False with Error when a single
// triangle does not build (a bad triangle; no part is kept then).
bool BuildMeshParts(UObject* Outer, const std::string& Name, const std::vector<FStaticMeshSourceTriangle>& Triangles,
                    const std::vector<FStaticMeshMaterial>& Materials, std::vector<UStaticMesh*>& Parts,
                    std::string& Error);
